#!/bin/sh
# check-includes.sh - the library under src/ includes nothing from outside
# src/ and include/: the simulators, tools and tests lie above it, never below.
#
# Every #include "X" of a file under src/ must name src/X, include/X or X
# beside the file; an #include <X> must not name a header of the project's
# other folders (sim/, tools/, tests/, bench/, examples/). Prints each one
# that does and fails; run by the host build's tests (src_includes).
set -eu
cd "$(dirname "$0")/.."

# The project's headers outside src/ and include/, by the name an include
# with the folder on its search path would give.
outside=$(find sim tools tests bench examples -type f \( -name '*.h' -o -name '*.hpp' \) \
    -exec basename {} \; 2>/dev/null | sort -u)

bad=0
for file in $(find src -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.in' \) | sort); do
    dir=$(dirname "$file")
    # One "kind name" pair a line: q for "quoted", a for <angled>.
    includes=$(sed -n -e 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/q \1/p' \
        -e 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*<\([^>]*\)>.*/a \1/p' "$file")
    [ -n "$includes" ] || continue
    while read -r kind name; do
        case $kind in
            q)
                [ -f "src/$name" ] || [ -f "include/$name" ] || [ -f "$dir/$name" ] || {
                    echo "check-includes: $file includes \"$name\", which is neither in src/ nor in include/"
                    bad=1
                }
                case $name in ../*|*/../*)
                    echo "check-includes: $file includes \"$name\": a path up, out of its folder"
                    bad=1
                    ;;
                esac
                ;;
            a)
                if printf '%s\n' "$outside" | grep -qxF "$(basename "$name")" && [ ! -f "include/$name" ]; then
                    echo "check-includes: $file includes <$name>, a header of the project outside src/ and include/"
                    bad=1
                fi
                ;;
        esac
    done <<EOF
$includes
EOF
done
if [ "$bad" -ne 0 ]; then
    echo "check-includes: FAILED: src/ may include only from src/ and include/"
    exit 1
fi
echo "check-includes: every include under src/ stays within src/ and include/"
