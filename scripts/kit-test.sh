#!/bin/sh
# kit-test.sh - the release kit as a user gets it, from the built windows and
# windows64 trees (scripts/build.sh): the header under every compiler and
# language level, the API reference free of Doxygen warnings, both trees
# installed into one folder and then moved (the kit must not care where it
# lies), the installed images, the example built six ways against it, the
# command blocks of the READMEs run as written (the kit's own from the kit), each
# release archive unpacked into an empty folder with the example built against
# it, a plug-in DLL linked against each import library, and every example and
# plug-in run under Wine against the simulated tool.
set -eu
cd "$(dirname "$0")/.."
repo=$(pwd)
build86=$repo/build/windows
build64=$repo/build/windows64
for tree in "$build86" "$build64"; do
    [ -f "$tree/CMakeCache.txt" ] || { echo "kit-test: $tree is not built (run scripts/build.sh)"; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zevr-kit.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
step() { echo "--- kit-test: $*"; }

step "the header"
mkdir -p "$work/header"
sh tests/kit/check_header.sh "$repo/include" "$work/header" || failed=1

step "the API reference"
cmake --build "$build86" --target docs >/dev/null || failed=1
if [ -s "$build86/docs/api/warnings.log" ] || [ ! -f "$build86/docs/api/html/index.html" ]; then
    echo "kit-test: FAILED: Doxygen warned or wrote no pages:"; cat "$build86/docs/api/warnings.log"; failed=1
fi

step "install both trees, then move the kit"
cmake --install "$build86" --prefix "$work/staging" >/dev/null
cmake --install "$build64" --prefix "$work/staging" >/dev/null
mv "$work/staging" "$work/kit"
sh tests/kit/check_images.sh "$work/kit" x86 "$build86" i686-w64-mingw32-objdump || failed=1
sh tests/kit/check_images.sh "$work/kit" x64 "$build64" x86_64-w64-mingw32-objdump || failed=1

step "the example against the installed kit"
mkdir -p "$work/run/installed"
sh tests/kit/build_examples.sh "$work/kit" "$work/run/installed" || failed=1

step "every command block of the READMEs, as written"
python3 tests/kit/doc_lines.py --kit "$work/kit" --work "$work/doc-lines" --build "$repo/build" \
    --strict "$work/kit/share/doc/ZEVRLINK/README.md" --strict "$work/kit/share/doc/ZEVRLINK/examples/README.md" \
    README.md || failed=1

step "a plug-in without a DllMain of its own against each import library"
sh tests/kit/build_plugins.sh "$work/kit" "$work/run/installed" || failed=1

step "the release archives"
layout="bin/ARCH/ZEVRLINK.DLL bin/ARCH/ZEVRLINK.DLL.debug bin/ARCH/zevrlink.exe
lib/ARCH/ZEVRLINK.lib lib/ARCH/libZEVRLINK.dll.a lib/ARCH/pkgconfig/zevrlink.pc include/zevrlink.h
include/zevrlink.hpp lib/cmake/ZEVRLINK/ZEVRLINKConfig.cmake lib/cmake/ZEVRLINK/ZEVRLINKConfigVersion.cmake
share/doc/ZEVRLINK/README.md share/doc/ZEVRLINK/LICENSE share/doc/ZEVRLINK/CHANGELOG.md
share/doc/ZEVRLINK/api/index.html
share/doc/ZEVRLINK/examples/send_and_read_back.c share/doc/ZEVRLINK/examples/send_and_read_back.cpp"
mkdir -p "$work/run/archive"
for arch in x86 x64; do
    case $arch in x86) tree=$build86; way=vc ;; x64) tree=$build64; way=cmake ;; esac
    (cd "$tree" && cpack -G ZIP -B "$work/package-$arch" >/dev/null) || { echo "kit-test: FAILED: cpack $arch"; failed=1; continue; }
    zip=$(ls "$work/package-$arch"/ZEVRLINK-*-$arch.zip)
    mkdir "$work/unpacked-$arch"
    unzip -q "$zip" -d "$work/unpacked-$arch"
    kit=$(ls -d "$work/unpacked-$arch"/ZEVRLINK-*)
    for file in $(echo "$layout" | sed "s/ARCH/$arch/g"); do
        [ -f "$kit/$file" ] || { echo "kit-test: FAILED: $(basename "$zip") lacks $file"; failed=1; }
    done
    sh tests/kit/build_examples.sh "$kit" "$work/run/archive" "$way-$arch" || failed=1
    echo "kit-test: $(basename "$zip"): $(unzip -l "$zip" | tail -n 1 | awk '{print $2}') files, the layout of the README"
done

step "every example and plug-in under Wine"
variants=$(cd "$work/run" && ls -d -- */*-x86 */*-x64)
# shellcheck disable=SC2086 # one word a variant folder
sh tests/kit/run_examples.sh scripts/wine/run-under-wine.sh "$build86/sim/driver/zevrsim.sys" \
    "$build86/tools/demo/zevrlink-demo-tool.exe" "$work/run" $variants || failed=1

if [ $failed = 0 ]; then echo "kit-test: SUCCESS"; else echo "kit-test: FAILED"; fi
exit $failed
