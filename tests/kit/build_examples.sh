#!/bin/sh
# build_examples.sh - the kit's example, share/doc/ZEVRLINK/examples/
# send_and_read_back.c, built against the kit each way a user builds it (the
# lines of examples/README.md, for both processors), every program in a folder
# of its own with the DLL of its processor beside it; the mingw-w64 and CMake
# ways also build send_and_read_back.cpp (zevrlink.hpp) as
# send_and_read_back_cpp.exe beside it:
#   vc-x86, vc-x64      clang for Visual C++ and lld-link at its default
#                       settings (SafeSEH on x86), with ZEVRLINK.lib
#   mingw-x86           mingw-w64 with the flags pkg-config gives
#   mingw-x64           mingw-w64 with -L and -lZEVRLINK
#   cmake-x86, -x64     the example's CMake project, find_package(ZEVRLINK
#                       CONFIG REQUIRED), with the toolchain files beside it
#
#   build_examples.sh KIT_DIR OUT_DIR [VARIANT...]   (default: all six)
set -eu
kit=$(cd "$1" && pwd)
out=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
examples=$kit/share/doc/ZEVRLINK/examples
example=$examples/send_and_read_back.c
example_cpp=$examples/send_and_read_back.cpp
variants=${*:-vc-x86 vc-x64 mingw-x86 mingw-x64 cmake-x86 cmake-x64}

# shellcheck source=SCRIPTDIR/msvc_runtime/runtime.sh
. "$here/msvc_runtime/runtime.sh"

# shellcheck disable=SC2317 # run by name: "build_$way"
build_vc() {  # arch dir
    msvc_runtime "$1" "$out" || return 1
    rt=$out/.msvc-runtime-$1
    msvc_compile "$1" "$example" "$2/send_and_read_back.obj" "$kit" || return 1
    lld-link /nologo "$2/send_and_read_back.obj" "$kit/lib/$1/ZEVRLINK.lib" \
        "$rt/crt_start.obj" "$rt/msvcrt.lib" /out:"$2/send_and_read_back.exe"
}

# shellcheck disable=SC2317 # run by name: "build_$way"
build_mingw() {  # arch dir
    case $1 in
    x86)
        flags=$(PKG_CONFIG_LIBDIR="$kit/lib/x86/pkgconfig" pkg-config --cflags --libs zevrlink)
        # shellcheck disable=SC2086 # one word a flag
        i686-w64-mingw32-gcc -O2 -Wall -Werror "$example" $flags -o "$2/send_and_read_back.exe" &&
            i686-w64-mingw32-g++ -std=c++17 -O2 -Wall -Werror -static "$example_cpp" $flags \
                -o "$2/send_and_read_back_cpp.exe" ;;
    x64)
        x86_64-w64-mingw32-gcc -O2 -Wall -Werror -I"$kit/include" "$example" -L"$kit/lib/x64" -lZEVRLINK \
            -o "$2/send_and_read_back.exe" &&
            x86_64-w64-mingw32-g++ -std=c++17 -O2 -Wall -Werror -static -I"$kit/include" "$example_cpp" \
                -L"$kit/lib/x64" -lZEVRLINK -o "$2/send_and_read_back_cpp.exe" ;;
    esac
}

# shellcheck disable=SC2317 # run by name: "build_$way"
build_cmake() {  # arch dir
    case $1 in x86) toolchain=mingw-i686.cmake ;; x64) toolchain=mingw-x86_64.cmake ;; esac
    cmake -S "$examples" -B "$2/build" -G Ninja --toolchain "$examples/$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DZEVRLINK_DIR="$kit/lib/cmake/ZEVRLINK" >"$2/configure.log" ||
        { cat "$2/configure.log"; return 1; }
    cmake --build "$2/build" >"$2/build.log" || { cat "$2/build.log"; return 1; }
    cp "$2/build/send_and_read_back.exe" "$2/build/send_and_read_back_cpp.exe" "$2/build/ZEVRLINK.DLL" "$2/"
}

failed=0
for variant in $variants; do
    way=${variant%-*}
    arch=${variant#*-}
    dir=$out/$variant
    rm -rf "$dir" && mkdir -p "$dir"
    if "build_$way" "$arch" "$dir"; then
        [ -f "$dir/ZEVRLINK.DLL" ] || cp "$kit/bin/$arch/ZEVRLINK.DLL" "$dir/"
        echo "build_examples: $variant built"
    else
        echo "build_examples: FAILED: $variant"
        failed=1
    fi
done
exit $failed
