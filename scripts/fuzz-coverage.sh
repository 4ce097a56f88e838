#!/bin/sh
# Line coverage of the library by the union of the fuzz corpora: every input
# of tests/fuzz/corpus/<target>, one folder a target (and of
# FUZZ_CORPUS/<target>, the long runs' corpus, when it exists; FUZZ_TARGETS
# names some targets only) run once by its target built with clang's
# source-based coverage (preset fuzz-coverage), then one llvm-cov report over
# src/ and sim/standin/. Prints the report of the library's logic (src/ but
# platform/win32), then the stand-in's (sim/standin); then the figures
# docs/reliability.md quotes: the inputs run, the lines, functions and regions
# reached, and every line of the library no input reached, as file:line and
# its text (also written to build/fuzz-coverage/unreached.txt). ZEVR_JOBS
# (default: the number of cores) sizes the build and the runs of the inputs.
#
# llvm-cov warns of "mismatched data" for an inline function that one target
# compiles and never calls: that target has no counts for it, the others do.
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

objects="" inputs=0 per_target=""
for target in $TARGETS; do
    program="$out/tests/fuzz/fuzz_$target"
    # llvm-cov takes the first program alone, the others after -object.
    objects="${objects:+$objects -object }$program"
    # One process per input, so that an input that fails still counts the
    # rest; the profiles merge into a pool of four files as they end.
    count=0
    for dir in "tests/fuzz/corpus/$target" "$CORPUS/$target"; do
        [ -d "$dir" ] || continue
        count=$((count + $(find "$dir/" -type f | wc -l)))
        # shellcheck disable=SC2016 # the inner shell expands $0 and $1
        find "$dir/" -type f -print0 |
            LLVM_PROFILE_FILE="$out/profiles/$target-%4m.profraw" xargs -0 -r -n 1 -P "$jobs" \
                sh -c '"$0" "$1" >/dev/null 2>&1 || echo "coverage: $(basename "$0") fails on $1" >&2' "$program"
    done
    inputs=$((inputs + count))
    per_target="${per_target:+$per_target, }$target $count"
done
"$PROFDATA" merge -sparse "$out"/profiles/*.profraw -o "$out/fuzz.profdata"
# shellcheck disable=SC2086
report() { "$COV" report -instr-profile="$out/fuzz.profdata" $objects "$@"; }
library='/(tests|sim|platform/win32)/|/usr/'
# The TOTAL row of a report as reached of all: lines, functions, regions.
totals() {
    awk '$1 == "TOTAL" {
        printf "%d of %d lines (%s), %d of %d functions, %d of %d regions\n",
            $8 - $9, $8, $10, $5 - $6, $5, $2 - $3, $2
    }'
}
echo "== the library's logic (src/ but platform/win32)"
report -ignore-filename-regex="$library" "$PWD/src" | tee "$out/library.txt"
echo "== the stand-in (sim/standin)"
report "$PWD/sim/standin" | tee "$out/standin.txt"
# Every line of the library with a count of 0: file:line, then its text.
# shellcheck disable=SC2086
"$COV" show -instr-profile="$out/fuzz.profdata" $objects -show-line-counts -use-color=false \
    -ignore-filename-regex="$library" "$PWD/src" |
    awk -v top="$PWD/" '
        /^\/.*:$/ { file = substr($0, length(top) + 1, length($0) - length(top) - 1) }
        /^ *[0-9]+\| *0\|/ {
            split($0, column, "|")
            text = substr($0, length(column[1]) + length(column[2]) + 3)
            sub(/^[ \t]+/, "", text)
            printf "%s:%d: %s\n", file, column[1], text
        }' >"$out/unreached.txt"
echo "fuzz coverage: $inputs inputs ($per_target)"
echo "fuzz coverage of the library's logic: $(totals <"$out/library.txt")"
echo "fuzz coverage of the stand-in: $(totals <"$out/standin.txt")"
echo "lines of the library no input reached: $(wc -l <"$out/unreached.txt") (also in $out/unreached.txt)"
cat "$out/unreached.txt"
