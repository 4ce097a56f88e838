#!/bin/sh
# Reliability runs of the host build, each from its own preset:
#   asan  the whole host suite under ASan+UBSan (host-asan), the reliability
#         tests run once directly so that their figures print;
#   tsan  the concurrency and crash tests under TSan (host-tsan);
#   fuzz  every fuzz target (one a folder of tests/fuzz/corpus) from its seed
#         corpus for FUZZ_SECONDS (default 60), all at the same time, on idle
#         processors only; new corpus entries go to a temporary directory,
#         not the tree, and the inputs of a finding to build/fuzz/findings.
#
# Usage: scripts/reliability.sh [asan] [tsan] [fuzz]
# With no argument all three run at the same time (scripts/steps.sh). Prints
# the figures docs/reliability.md quotes; exits non-zero on any failure or
# finding. ZEVR_JOBS (default: the number of cores) sizes builds and ctest.
set -eu
cd "$(dirname "$0")/.."
. scripts/fuzz-targets.sh
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
jobs=${ZEVR_JOBS:-$(nproc)}
reliability_figures='^(fault matrix|bad input|threads|processes|crash)[: ]'
suite_times='^\[(=+|-+)\] [0-9]+ tests? from .*ms total\)$'

work=$(mktemp -d "${TMPDIR:-/tmp}/zevr-reliability.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ $# -eq 0 ]; then
    . scripts/steps.sh
    trap 'stop_steps "$work"; rm -rf "$work"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    run_steps "$work" <<EOF
asan  scripts/reliability.sh asan
tsan  scripts/reliability.sh tsan
fuzz  scripts/reliability.sh fuzz
EOF
    exit
fi

# Called in an || list, where set -e does not act: every step says how it went.
# shellcheck disable=SC2317 # used by the parts, which the loop at the end runs by name
build() {
    cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"
}

# Runs a reliability test program; on success prints, with a tag, its total,
# the time each suite of tests took and its figures.
# shellcheck disable=SC2317 # used by the parts, which the loop at the end runs by name
reliability_run() {
    tag=$1
    shift
    if "$@" >"$work/$tag.log" 2>&1; then
        grep -E "$suite_times" "$work/$tag.log" | sed -e 's/^\[-*\] //' -e "s/^/$tag: /"
        grep -E "$reliability_figures" "$work/$tag.log" | sed "s/^/$tag: /"
    else
        cat "$work/$tag.log"
        return 1
    fi
}

# shellcheck disable=SC2317 # run by name from the loop at the end
asan() {
    build host-asan || return 1
    export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    failed=0
    ctest --preset host-asan -j "$jobs" -LE reliability || failed=1
    reliability_run asan build/host-asan/tests/reliability/zevr_reliability_tests || failed=1
    unset ASAN_OPTIONS UBSAN_OPTIONS
    return "$failed"
}

# shellcheck disable=SC2317 # run by name from the loop at the end
tsan() {
    build host-tsan || return 1
    export TSAN_OPTIONS=halt_on_error=1
    reliability_run tsan build/host-tsan/tests/reliability/zevr_reliability_tests \
        --gtest_filter='Concurrency.*:Crash.*'
}

# shellcheck disable=SC2317 # run by name from the loop at the end
fuzz() {
    build fuzz || return 1
    failed=0
    targets=""
    if chrt -i 0 true 2>/dev/null; then idle="chrt -i 0"; else idle="nice -n 19"; fi
    for target in $(fuzz_targets); do
        corpus=tests/fuzz/corpus/$target/
        program=build/fuzz/tests/fuzz/fuzz_$target
        if [ ! -x "$program" ]; then
            echo "fuzz $target: no program $program (is it among the fuzz preset's targets?)"
            failed=1
            continue
        fi
        targets="$targets $target"
        mkdir -p "$work/corpus/$target" "$work/artifacts/$target"
        # Only on idle processors (SCHED_IDLE; the lowest nice value where chrt
        # cannot): a fuzzer works for a time, not an amount, so it takes what
        # the runs beside it leave and never slows them.
        $idle "$program" -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 \
            -artifact_prefix="$work/artifacts/$target/" "$work/corpus/$target" "$corpus" \
            >"$work/fuzz-$target.log" 2>&1 &
        echo $! >"$work/fuzz-$target.pid"
    done
    for target in $targets; do
        log="$work/fuzz-$target.log"
        if wait "$(cat "$work/fuzz-$target.pid")"; then
            runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
            rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
            cov=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" |
                sed 's/.*cov: \([0-9]*\) ft: \([0-9]*\).*/cov \1, ft \2/')
            echo "fuzz $target: $runs executions in ${FUZZ_SECONDS}s ($rate/s), $cov, 0 findings"
        else
            tail -n 40 "$log"
            mkdir -p build/fuzz/findings
            cp -r "$work/artifacts/$target" build/fuzz/findings/ 2>/dev/null || true
            echo "fuzz $target: FINDING (see above; its input is in build/fuzz/findings/$target)"
            failed=1
        fi
    done
    return "$failed"
}

status=0
for part in "$@"; do
    case "$part" in
        asan | tsan | fuzz) "$part" || status=1 ;;
        *) echo "usage: $0 [asan] [tsan] [fuzz]" >&2; exit 2 ;;
    esac
done
exit $status
