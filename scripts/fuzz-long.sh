#!/bin/sh
# Long fuzzing runs of every fuzz target (one a folder of tests/fuzz/corpus)
# at once, FUZZ_WORKERS processes each (default 1, sharing the target's
# corpus), for MINUTES (default 30). The corpus grows in FUZZ_CORPUS (default
# $HOME/.cache/zevrlink-fuzz), outside the tree, so later runs go on from it;
# the seeds in tests/fuzz/corpus/ are read, never written.
#
# A finding is reproduced (the target run again on the input alone) and
# minimised; its input, the minimised input and the log stay in
# FUZZ_CORPUS/findings. Prints executions and exec/s per target (summed over
# its workers) and its coverage (edges and features, the best worker's);
# exits non-zero on any finding.
#
#   scripts/fuzz-long.sh [MINUTES]
#   FUZZ_TARGETS="open region" scripts/fuzz-long.sh 5    # some targets only
#   FUZZ_MERGE=1 scripts/fuzz-long.sh 0                   # merge only: see below
#
# FUZZ_MERGE=1 afterwards merges the corpus entries that add coverage into
# tests/fuzz/corpus/<target> (libFuzzer -merge=1 keeps the smallest inputs
# that reach each feature). ZEVR_JOBS (default: the number of cores) sizes
# the build.
set -eu
cd "$(dirname "$0")/.."
. scripts/fuzz-targets.sh
MINUTES=${1:-30}
TARGETS=${FUZZ_TARGETS:-$(fuzz_targets)}
CORPUS=${FUZZ_CORPUS:-$HOME/.cache/zevrlink-fuzz}
jobs=${ZEVR_JOBS:-$(nproc)}
WORKERS=${FUZZ_WORKERS:-1}
findings="$CORPUS/findings/$(date -u +%Y%m%dT%H%M%SZ)"
mkdir -p "$findings"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" >/dev/null

fuzzer() { echo "build/fuzz/tests/fuzz/fuzz_$1"; }
seconds=$((MINUTES * 60))
pids=""
if [ "$seconds" -gt 0 ]; then
    for target in $TARGETS; do
        mkdir -p "$CORPUS/$target"
        rm -f "$CORPUS/$target".*.log
        worker=1
        while [ "$worker" -le "$WORKERS" ]; do
            "$(fuzzer "$target")" -max_total_time="$seconds" -print_final_stats=1 -timeout=20 -rss_limit_mb=2560 \
                -artifact_prefix="$findings/$target-" "$CORPUS/$target" "tests/fuzz/corpus/$target" \
                >"$CORPUS/$target.$worker.log" 2>&1 &
            pids="$pids $!"
            worker=$((worker + 1))
        done
    done
    # A finding ends its own target only; wait for every one of ours.
    for pid in $pids; do wait "$pid" || true; done
fi

status=0
printf '%-12s %14s %9s %6s %7s %s\n' target executions exec/s cov ft findings
for target in $TARGETS; do
    ls "$CORPUS/$target".*.log >/dev/null 2>&1 || continue
    sum() { sed -n "s/^stat::$1: *//p" "$CORPUS/$target".*.log | awk '{ n += $1 } END { print n }'; }
    best() { cat "$CORPUS/$target".*.log | grep -Eo "$1: [0-9]+" | cut -d' ' -f2 | sort -n | tail -n 1; }
    runs=$(sum number_of_executed_units)
    rate=$(sum average_exec_per_sec)
    cov=$(best cov)
    ft=$(best ft)
    found=0
    for input in "$findings/$target-"*; do
        [ -f "$input" ] || continue
        case "$input" in *.min) continue ;; esac
        found=$((found + 1))
        status=1
        # Reproduce alone, then minimise; both outputs kept beside the input.
        if "$(fuzzer "$target")" "$input" >"$input.reproduced" 2>&1; then
            echo "$target: $input did not reproduce alone (see $input.reproduced)"
        else
            "$(fuzzer "$target")" -minimize_crash=1 -max_total_time=60 -exact_artifact_path="$input.min" \
                "$input" >"$input.minimising" 2>&1 || true
            echo "$target: finding $input (minimised: $input.min)"
            grep -E 'check failed|ERROR|runtime error' "$input.reproduced" | head -n 3
        fi
    done
    printf '%-12s %14s %9s %6s %7s %s\n' "$target" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$found"
done

if [ "${FUZZ_MERGE:-0}" = 1 ]; then
    for target in $TARGETS; do
        "$(fuzzer "$target")" -merge=1 "tests/fuzz/corpus/$target" "$CORPUS/$target" >"$CORPUS/$target-merge.log" 2>&1
        echo "merged $target: $(grep -Eo 'MERGE-OUTER: [0-9]+ new files' "$CORPUS/$target-merge.log" | tail -n 1)"
    done
fi
exit $status
