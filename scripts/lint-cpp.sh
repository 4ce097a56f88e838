#!/bin/sh
# lint-cpp.sh - static analysis of the C and C++ under src/, tools/ and sim/:
#   clang-tidy (Debian's, 14) with the checks of .clang-tidy, over every
#     source the host build compiles and every source only the 32-bit
#     Windows build compiles (the Win32 platform and tool files, the demo
#     programs, the simulators' Windows programs and driver), from the two
#     builds' compile databases (scripts/lint_cpp_database.py);
#   cppcheck, over the whole host build, the whole 32-bit Windows build and
#     the same again as 64-bit Windows, each with its system's defines, with
#     .cppcheck-suppressions.
# Prints what it checked and every finding (once, however many sources include
# the header it is in), and fails on any finding. A finding that is wrong gets
# "// NOLINT(check): why" or "// cppcheck-suppress id ; why" where it is.
# The host and windows presets are configured first where they have no
# compile database yet. ZEVR_JOBS (default: the number of cores) sizes the runs.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${ZEVR_JOBS:-$(nproc)}
tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
[ -n "$tidy" ] || { echo "lint-cpp: no clang-tidy (scripts/setup.sh installs it)"; exit 1; }
command -v cppcheck >/dev/null || { echo "lint-cpp: no cppcheck (scripts/setup.sh installs it)"; exit 1; }

for preset in host windows; do
    [ -f "build/$preset/compile_commands.json" ] || cmake --preset "$preset" >/dev/null
done
work=$(mktemp -d "${TMPDIR:-/tmp}/zevr-lint-cpp.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 scripts/lint_cpp_database.py . build/host/compile_commands.json \
    build/windows/compile_commands.json "$work" >"$work/sources"

echo "lint-cpp: $("$tidy" --version | sed -n 's/.*LLVM version /clang-tidy /p') over $(wc -l <"$work/sources") sources, $jobs at a time:"
awk '{ printf "  %-8s %s\n", $1, $2 }' "$work/sources"
mkdir "$work/tidy-out"
# Each source's findings to a file of its own; clang-tidy's exit status with them.
# shellcheck disable=SC2016 # the inner shell expands its own arguments
awk '{ print $2 }' "$work/sources" | xargs -P "$jobs" -n 1 sh -c '
    out="$3/$(printf %s "$5" | tr / _)"
    "$1" -p "$2" --quiet --header-filter="^$4/(src|tools|sim|include)/" "$5" >"$out.txt" 2>"$out.err" ||
        { rc=$?; echo "$5: clang-tidy exit $rc"; cat "$out.err"; } >>"$out.txt"
' lint-cpp "$tidy" "$work/tidy" "$work/tidy-out" "$root"

[ "$(find "$work/tidy-out" -name '*.txt' | wc -l)" -eq "$(wc -l <"$work/sources")" ] ||
    { echo "lint-cpp: FAILED: clang-tidy did not check every source"; exit 1; }
# One block a finding: its line and the notes and source lines under it,
# printed the first time it is met.
awk '
    /^[^ ].*:[0-9]+:[0-9]+: (warning|error): / { keep = !seen[$0]++ }
    /: clang-tidy exit [0-9]+$/ { keep = 1 }
    keep
' "$work"/tidy-out/*.txt | sed "s|^$root/||" >"$work/tidy-findings"

# cppcheck_run NAME DATABASE OPTION...: findings to $work/cppcheck-NAME.txt.
cppcheck_run() {
    name=$1
    database=$2
    shift 2
    cppcheck --project="$work/cppcheck-$database.json" -j "$jobs" --quiet \
        --enable=warning,style,performance,portability --inline-suppr \
        --suppressions-list=.cppcheck-suppressions --error-exitcode=1 \
        --template='{file}:{line}:{column}: {severity}: {message} [{id}]\n{code}' \
        "$@" >/dev/null 2>"$work/cppcheck-$name.txt" ||
        [ -s "$work/cppcheck-$name.txt" ] || echo "cppcheck ($name) failed" >"$work/cppcheck-$name.txt"
}
echo "lint-cpp: $(cppcheck --version) over the host build ($(grep -c '"file"' "$work/cppcheck-host.json") sources)" \
    "and the Windows build ($(grep -c '"file"' "$work/cppcheck-windows.json") sources) as 32-bit and as 64-bit"
cppcheck_run host host --library=posix --platform=unix64 -D__GNUC__ -D__linux__
cppcheck_run windows windows --library=windows --platform=win32A -D__GNUC__ -D_WIN32 -D__MINGW32__
cppcheck_run windows64 windows --library=windows --platform=win64 -D__GNUC__ -D_WIN32 -D_WIN64 -D__MINGW32__ -D__MINGW64__
# Each finding once: a header's is reported for every build that reads it.
awk '
    /^[^ ].*:[0-9]+:[0-9]+: [a-z]+: .*\[[A-Za-z0-9_]+\]$/ { keep = !seen[$0]++ }
    keep
' "$work/cppcheck-host.txt" "$work/cppcheck-windows.txt" "$work/cppcheck-windows64.txt" |
    sed "s|^$root/||" >"$work/cppcheck-findings"

status=0
for checker in tidy cppcheck; do
    if [ -s "$work/$checker-findings" ]; then
        cat "$work/$checker-findings"
        status=1
    fi
done
tidy_count=$(grep -cE '^[^ ].*:[0-9]+:[0-9]+: (warning|error): ' "$work/tidy-findings" || true)
cppcheck_count=$(grep -cE '^[^ ].*:[0-9]+:[0-9]+: [a-z]+: ' "$work/cppcheck-findings" || true)
if [ "$status" -eq 0 ]; then
    echo "lint-cpp: no findings"
else
    echo "lint-cpp: FAILED: $tidy_count clang-tidy and $cppcheck_count cppcheck findings above"
fi
exit "$status"
