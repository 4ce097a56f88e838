#!/bin/sh
# check_header.sh - zevrlink.h compiled by every compiler at hand (the build
# machine's gcc and clang, mingw-w64 for x86 and x64, clang for Visual C++ on
# x86 and x64) as C89, C99, C11 and C++, all warnings errors; then the result
# helpers run on the build machine, built as C89 and as C++.
#   check_header.sh INCLUDE_DIR WORK_DIR
set -eu
include=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
mingw_headers=/usr/share/mingw-w64/include
strict="-Wall -Wextra -pedantic -Werror"
failed=0

compile() {  # compiler and its options; the source comes last
    # shellcheck disable=SC2086 # one word a flag
    if ! "$@" $strict -I"$include" -c -o "$work/header.o" "$here/header_compiles.c" 2>"$work/header.log"; then
        echo "check_header: FAILED: $*"; cat "$work/header.log"; failed=1
    fi
}

for std in c89 c99 c11; do
    compile gcc -std=$std
    compile clang -std=$std
    compile i686-w64-mingw32-gcc -std=$std
    compile x86_64-w64-mingw32-gcc -std=$std
    compile clang --target=i686-pc-windows-msvc -isystem $mingw_headers -std=$std
    compile clang --target=x86_64-pc-windows-msvc -isystem $mingw_headers -std=$std
done
for std in c++98 c++11 c++17; do
    compile g++ -x c++ -std=$std
    compile clang++ -x c++ -std=$std
    compile i686-w64-mingw32-g++ -x c++ -std=$std
    compile clang++ --target=x86_64-pc-windows-msvc -isystem $mingw_headers -x c++ -std=$std
done

for build in "gcc -std=c89" "g++ -x c++ -std=c++17"; do
    # shellcheck disable=SC2086 # one word a flag
    if $build $strict -I"$include" -o "$work/result_names" "$here/result_names.c" 2>"$work/header.log"; then
        "$work/result_names" || failed=1
    else
        echo "check_header: FAILED: $build result_names.c"; cat "$work/header.log"; failed=1
    fi
done
[ $failed = 0 ] && echo "check_header: zevrlink.h compiles cleanly everywhere; the result helpers pass"
exit $failed
