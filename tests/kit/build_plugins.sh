#!/bin/sh
# build_plugins.sh - a front end's plug-in (plugin/zevr_plugin.c, a DLL with
# no DllMain of its own) linked against each import library of an installed
# kit, with plugin/plugin_host.c, which loads and unloads it, beside it and
# the DLL of its processor; run_examples.sh runs them. No import library may
# make ZEVRLINK's DllMain the plug-in's own: its import table must not name it.
#   vc-x86, vc-x64      clang for Visual C++ and lld-link, with ZEVRLINK.lib
#   mingw-x86, -x64     mingw-w64 with -L and -lZEVRLINK (libZEVRLINK.dll.a)
# Each goes into OUT_DIR/plugin-VARIANT.
#
#   build_plugins.sh KIT_DIR OUT_DIR [VARIANT...]   (default: all four)
set -eu
kit=$(cd "$1" && pwd)
out=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
variants=${*:-vc-x86 vc-x64 mingw-x86 mingw-x64}

# shellcheck source=SCRIPTDIR/msvc_runtime/runtime.sh
. "$here/msvc_runtime/runtime.sh"

mingw_prefix() {
    case $1 in x86) echo i686-w64-mingw32 ;; x64) echo x86_64-w64-mingw32 ;; esac
}

# shellcheck disable=SC2317 # run by name: "build_$way"
build_vc() {  # arch dir
    msvc_runtime "$1" "$out" || return 1
    rt=$out/.msvc-runtime-$1
    msvc_compile "$1" "$here/plugin/zevr_plugin.c" "$2/zevr_plugin.obj" "$kit" || return 1
    lld-link /nologo /dll "$2/zevr_plugin.obj" "$kit/lib/$1/ZEVRLINK.lib" \
        "$rt/dll_start.obj" "$rt/dll_main_default.lib" /out:"$2/zevr_plugin.dll"
}

# shellcheck disable=SC2317 # run by name: "build_$way"
build_mingw() {  # arch dir
    "$(mingw_prefix "$1")-gcc" -shared -O2 -Wall -Werror -I"$kit/include" "$here/plugin/zevr_plugin.c" \
        -L"$kit/lib/$1" -lZEVRLINK -o "$2/zevr_plugin.dll"
}

failed=0
for variant in $variants; do
    way=${variant%-*}
    arch=${variant#*-}
    dir=$out/plugin-$variant
    rm -rf "$dir" && mkdir -p "$dir"
    if ! "build_$way" "$arch" "$dir" ||
        ! "$(mingw_prefix "$arch")-gcc" -O2 -Wall -Werror -I"$kit/include" "$here/plugin/plugin_host.c" \
            -o "$dir/plugin_host.exe"; then
        echo "build_plugins: FAILED: $variant"
        failed=1
        continue
    fi
    cp "$kit/bin/$arch/ZEVRLINK.DLL" "$dir/"
    if "$(mingw_prefix "$arch")-objdump" -p "$dir/zevr_plugin.dll" | grep -q DllMain; then
        echo "build_plugins: FAILED: $variant: the plug-in imports DllMain:"
        "$(mingw_prefix "$arch")-objdump" -p "$dir/zevr_plugin.dll" | grep -B 3 DllMain
        failed=1
    else
        echo "build_plugins: $variant built; the plug-in imports no DllMain"
    fi
done
exit $failed
