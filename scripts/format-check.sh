#!/bin/sh
# format-check.sh - clang-format over the project's C and C++ files: every
# .c, .cpp, .h and .hpp under src/, include/, tools/, sim/, tests/, bench/ and
# examples/, in the style of .clang-format (sim/.clang-format for the C
# simulator). Fails, naming each file that is not formatted and its count of
# differing lines; with --fix, formats the files in place instead. Layout
# that must stay as written (tables) sits between "// clang-format off" and
# "// clang-format on", with the reason on the line above.
set -eu
cd "$(dirname "$0")/.."

fix=false
case "${1:-}" in
    --fix) fix=true ;;
    "") ;;
    *) echo "usage: scripts/format-check.sh [--fix]" >&2; exit 2 ;;
esac

# The style files are written for clang-format 14 (Debian's); other versions
# break some lines differently.
format=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$format" ] || { echo "format-check: no clang-format (scripts/setup.sh installs it)"; exit 1; }

files=$(find src include tools sim tests bench examples -type f \
             \( -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) | sort)
[ -n "$files" ] || { echo "format-check: FAILED: no files found"; exit 1; }
count=$(printf '%s\n' "$files" | wc -l)
echo "format-check: $("$format" --version | sed 's/.*clang-format version /clang-format /') over $count files"

if $fix; then
    printf '%s\n' "$files" | tr '\n' '\0' | xargs -0 "$format" -i
    echo "format-check: formatted in place"
    exit 0
fi

formatted=$(mktemp "${TMPDIR:-/tmp}/format-check.XXXXXX")
trap 'rm -f "$formatted"' EXIT
bad=0
for file in $files; do
    "$format" "$file" >"$formatted" || { echo "format-check: FAILED: clang-format could not read $file"; exit 1; }
    if ! cmp -s "$file" "$formatted"; then
        lines=$(diff "$file" "$formatted" | grep -c '^[<>]' || true)
        echo "  $file: $lines lines differ"
        bad=$((bad + 1))
    fi
done

if [ "$bad" -ne 0 ]; then
    echo "format-check: FAILED: $bad of $count files are not formatted (see one with: clang-format FILE | diff FILE -)"
    echo "format-check: fix them with: scripts/format-check.sh --fix"
    exit 1
fi
echo "format-check: every file formatted"
