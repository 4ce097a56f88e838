# shellcheck shell=sh
# runtime.sh - sourced by the kit's build scripts, which set here to tests/kit.
# Debian has no Visual C++ runtime or SDK, so mingw-w64's C headers stand in
# for the SDK's and the objects of this folder for the runtime (made as LLVM
# makes import libraries, so SafeSEH-clean too).
#   msvc_runtime ARCH OUT_DIR   builds the runtime once into OUT_DIR/.msvc-runtime-ARCH:
#                               crt_start.obj (a program's entry), dll_start.obj (a
#                               DLL's), dll_main_default.lib (the DllMain of a DLL
#                               without one) and msvcrt.lib
#   msvc_target ARCH            clang's target for ARCH
#   msvc_compile ARCH SOURCE OBJECT KIT   compiles as Visual C++ would, warnings as errors
msvc_target() {
    case $1 in x86) echo i686-pc-windows-msvc ;; x64) echo x86_64-pc-windows-msvc ;; esac
}

msvc_runtime() {
    rt=$2/.msvc-runtime-$1
    [ -f "$rt/msvcrt.lib" ] && return 0
    mkdir -p "$rt"
    case $1 in x86) machine=i386 ;; x64) machine=i386:x86-64 ;; esac
    # shellcheck disable=SC2154 # here is set by the script that sources this one
    src=$here/msvc_runtime
    clang --target="$(msvc_target "$1")" -O2 -c "$src/crt_start.c" -o "$rt/crt_start.obj" &&
        clang --target="$(msvc_target "$1")" -O2 -c "$src/dll_start.c" -o "$rt/dll_start.obj" &&
        clang --target="$(msvc_target "$1")" -O2 -c "$src/dll_main_default.c" -o "$rt/dll_main_default.obj" &&
        llvm-lib /nologo /out:"$rt/dll_main_default.lib" "$rt/dll_main_default.obj" &&
        llvm-dlltool -m "$machine" -d "$src/msvcrt.def" -l "$rt/msvcrt.lib"
}

msvc_compile() {
    clang --target="$(msvc_target "$1")" -D__USE_MINGW_ANSI_STDIO=0 -isystem /usr/share/mingw-w64/include \
        -O2 -Wall -Werror -I"$4/include" -c "$2" -o "$3"
}
