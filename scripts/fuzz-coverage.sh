#!/bin/sh
# Line coverage of the library by the union of the fuzz corpora: every input
# of tests/fuzz/corpus/<target>, one folder a target (and of
# FUZZ_CORPUS/<target>, the long runs' corpus, when it exists; FUZZ_TARGETS
# names some targets only) run once by its target built with clang's
# source-based coverage (preset fuzz-coverage), then one llvm-cov report over
# src/ and sim/standin/. Prints the report of the library's logic (src/ but
# platform/win32), then the stand-in's (sim/standin), and writes the lines no
# input reached to build/fuzz-coverage/unreached.txt. ZEVR_JOBS (default: the
# number of cores) sizes the build and the runs of the inputs.
set -eu
cd "$(dirname "$0")/.."
. scripts/fuzz-targets.sh
TARGETS=${FUZZ_TARGETS:-$(fuzz_targets)}
CORPUS=${FUZZ_CORPUS:-$HOME/.cache/zevrlink-fuzz}
jobs=${ZEVR_JOBS:-$(nproc)}
PROFDATA=$(command -v llvm-profdata-14 || command -v llvm-profdata)
COV=$(command -v llvm-cov-14 || command -v llvm-cov)
out=build/fuzz-coverage
cmake --preset fuzz-coverage >/dev/null
cmake --build --preset fuzz-coverage -j "$jobs" >/dev/null
rm -rf "$out/profiles"
mkdir -p "$out/profiles"

objects=""
for target in $TARGETS; do
    program="$out/tests/fuzz/fuzz_$target"
    # llvm-cov takes the first program alone, the others after -object.
    objects="${objects:+$objects -object }$program"
    # One process per input, so that an input that fails still counts the
    # rest; the profiles merge into a pool of four files as they end.
    for dir in "tests/fuzz/corpus/$target" "$CORPUS/$target"; do
        [ -d "$dir" ] || continue
        # shellcheck disable=SC2016 # the inner shell expands $0 and $1
        find "$dir/" -type f -print0 |
            LLVM_PROFILE_FILE="$out/profiles/$target-%4m.profraw" xargs -0 -r -n 1 -P "$jobs" \
                sh -c '"$0" "$1" >/dev/null 2>&1 || echo "coverage: $(basename "$0") fails on $1" >&2' "$program"
    done
done
"$PROFDATA" merge -sparse "$out"/profiles/*.profraw -o "$out/fuzz.profdata"
# shellcheck disable=SC2086
report() { "$COV" report -instr-profile="$out/fuzz.profdata" $objects "$@"; }
echo "== the library's logic (src/ but platform/win32)"
report -ignore-filename-regex='/(tests|sim|platform/win32)/|/usr/' "$PWD/src"
echo "== the stand-in (sim/standin)"
report "$PWD/sim/standin" | tail -n 1
# shellcheck disable=SC2086
"$COV" show -instr-profile="$out/fuzz.profdata" $objects -show-line-counts -use-color=false \
    -ignore-filename-regex='/(tests|sim|platform/win32)/|/usr/' "$PWD/src" |
    awk '/^\/.*:$/ { file = $0 } /^ *[0-9]+\| *0\|/ { print file " " $0 }' >"$out/unreached.txt"
echo "lines no input reached: $out/unreached.txt ($(wc -l <"$out/unreached.txt"))"
