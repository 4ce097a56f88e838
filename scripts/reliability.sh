#!/bin/sh
# Reliability runs of the host build, each from its own preset:
#   1. the whole host suite under ASan+UBSan (host-asan), the reliability
#      tests run once directly so that their figures print;
#   2. the concurrency and crash tests under TSan (host-tsan);
#   3. every fuzz target for FUZZ_SECONDS (default 60) from its seed corpus
#      (fuzz); new corpus entries go to a temporary directory, not the tree.
# Prints the figures docs/reliability.md quotes; exits non-zero on any failure
# or finding.
set -eu
cd "$(dirname "$0")/.."
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
JOBS=${JOBS:-2}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
figures="$work/figures"
: >"$figures"

step() { printf '\n== %s (%ss)\n' "$1" "$(($(date +%s) - started))"; }
started=$(date +%s)
reliability_figures='^(fault matrix|bad input|threads|processes|crash)[: ]'

step "ASan+UBSan: build"
cmake --preset host-asan >/dev/null
cmake --build --preset host-asan -j "$JOBS"
step "ASan+UBSan: host suite"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --preset host-asan -j "$JOBS" -LE reliability || status=1
if build/host-asan/tests/reliability/zevr_reliability_tests --gtest_brief=1 >"$work/asan.log" 2>&1; then
    grep -E "$reliability_figures" "$work/asan.log" | sed 's/^/asan: /' >>"$figures"
else
    cat "$work/asan.log"
    status=1
fi
tail -n 3 "$work/asan.log"
unset ASAN_OPTIONS UBSAN_OPTIONS

step "TSan: build"
cmake --preset host-tsan >/dev/null
cmake --build --preset host-tsan -j "$JOBS"
step "TSan: concurrency and crash tests"
if TSAN_OPTIONS=halt_on_error=1 build/host-tsan/tests/reliability/zevr_reliability_tests \
        --gtest_brief=1 --gtest_filter='Concurrency.*:Crash.*' >"$work/tsan.log" 2>&1; then
    grep -E "$reliability_figures" "$work/tsan.log" | sed 's/^/tsan: /' >>"$figures"
else
    cat "$work/tsan.log"
    status=1
fi
tail -n 3 "$work/tsan.log"

step "fuzz: build"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$JOBS"
for target in open transfer port_config; do
    step "fuzz: $target for ${FUZZ_SECONDS}s"
    mkdir -p "$work/corpus/$target"
    log="$work/fuzz-$target.log"
    if build/fuzz/tests/fuzz/fuzz_$target -max_total_time="$FUZZ_SECONDS" -print_final_stats=1 \
            -artifact_prefix="$work/" "$work/corpus/$target" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        cov=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | sed 's/.*cov: \([0-9]*\) ft: \([0-9]*\).*/cov \1, ft \2/')
        echo "fuzz $target: $runs executions in ${FUZZ_SECONDS}s, $cov, 0 findings" >>"$figures"
    else
        tail -n 40 "$log"
        echo "fuzz $target: FINDING (see above)" >>"$figures"
        status=1
    fi
done

step "figures"
cat "$figures"
exit $status
