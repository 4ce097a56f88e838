#!/bin/sh
# check_header.sh - zevrlink.h compiled by every compiler at hand (the build
# machine's gcc and clang, mingw-w64 for x86 and x64, clang for Visual C++ on
# x86 and x64) as C89, C99, C11 and C++, and zevrlink.hpp as C++17 and C++20
# by the same compilers, all warnings errors; then the result helpers run on
# the build machine, built as C89 and as C++.
#   check_header.sh INCLUDE_DIR WORK_DIR
set -eu
include=$1
work=$2
here=$(cd "$(dirname "$0")" && pwd)
mingw_headers=/usr/share/mingw-w64/include
strict="-Wall -Wextra -pedantic -Werror"
export_list=$here/../../src  # exports.h, which header_compiles.c checks the header against
failed=0

compile_source() {  # source, then the compiler and its options
    source=$1
    shift
    # shellcheck disable=SC2086 # one word a flag
    if ! "$@" $strict -I"$include" -I"$export_list" -c -o "$work/header.o" "$source" 2>"$work/header.log"; then
        echo "check_header: FAILED: $* $(basename "$source")"; cat "$work/header.log"; failed=1
    fi
}
compile() { compile_source "$here/header_compiles.c" "$@"; }
compile_cpp() { compile_source "$here/header_compiles.cpp" "$@"; }

# Debian has no Visual C++ standard library: for zevrlink.hpp in the Visual
# C++ dialect, clang reads mingw-w64's libstdc++ and C headers, which want
# the GNU version macros (-fgnuc-version), the strict-ANSI macro that -std=c++NN
# defines elsewhere, and on x86 the processor macro that mingw's gcc defines.
msvc_cpp() {  # arch (i686 or x86_64)
    lib=$(find /usr/lib/gcc/"$1"-w64-mingw32 -mindepth 3 -maxdepth 3 -path '*/include/c++' | sort -V | tail -n 1)
    if [ "$1" = i686 ]; then x86=-D_X86_; else x86=; fi
    echo "clang++ --target=$1-pc-windows-msvc -fgnuc-version=$(gcc -dumpversion) -D__STRICT_ANSI__ $x86" \
        "-isystem $lib -isystem $lib/$1-w64-mingw32 -isystem $mingw_headers"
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
for std in c++17 c++20; do
    compile_cpp g++ -std=$std
    compile_cpp clang++ -std=$std
    compile_cpp i686-w64-mingw32-g++ -std=$std
    compile_cpp x86_64-w64-mingw32-g++ -std=$std
    # shellcheck disable=SC2046 # the compiler and its options, one word each
    compile_cpp $(msvc_cpp i686) -std=$std
    # shellcheck disable=SC2046 # the compiler and its options, one word each
    compile_cpp $(msvc_cpp x86_64) -std=$std
done

for build in "gcc -std=c89" "g++ -x c++ -std=c++17"; do
    # shellcheck disable=SC2086 # one word a flag
    if $build $strict -I"$include" -o "$work/result_names" "$here/result_names.c" 2>"$work/header.log"; then
        "$work/result_names" || failed=1
    else
        echo "check_header: FAILED: $build result_names.c"; cat "$work/header.log"; failed=1
    fi
done
[ $failed = 0 ] && echo "check_header: zevrlink.h and zevrlink.hpp compile cleanly everywhere; the result helpers pass"
exit $failed
