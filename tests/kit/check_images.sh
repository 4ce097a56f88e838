#!/bin/sh
# check_images.sh - the installed images of one processor: the DLL at most
# 48 KiB, no debug sections in the DLL or zevrlink.exe but a debug link to a
# .debug file beside each that holds the symbols; no unwind tables in the
# library's own objects; a version resource in zevrlink.exe.
#   check_images.sh KIT_DIR x86|x64 BUILD_DIR OBJDUMP
set -eu
kit=$1
arch=$2
build=$3
objdump=$4
limit=49152
failed=0
fail() { echo "check_images ($arch): FAILED: $*"; failed=1; }

dll=$kit/bin/$arch/ZEVRLINK.DLL
exe=$kit/bin/$arch/zevrlink.exe
size=$(wc -c <"$dll")
[ "$size" -le $limit ] || fail "ZEVRLINK.DLL is $size bytes, more than $limit"

for image in "$dll" "$exe"; do
    name=$(basename "$image")
    sections=$("$objdump" -h "$image")
    if printf '%s\n' "$sections" | grep -q ' \.debug_'; then fail "$name keeps debug sections"; fi
    printf '%s\n' "$sections" | grep -q ' \.gnu_debuglink ' || fail "$name has no debug link"
    [ -s "$image.debug" ] || fail "no $name.debug beside $name"
    "$objdump" -h "$image.debug" | grep -q ' \.debug_info ' || fail "$name.debug holds no debug information"
done

# The DLL's own objects carry no DWARF unwind tables (whatever .eh_frame the
# x86 image has comes from the mingw runtime's start-up code, which registers
# it itself); on x64 every object with code keeps the system's unwind table.
objects=$(cat "$build/zevrlink_objects.txt")
[ -n "$objects" ] || fail "no objects listed in $build/zevrlink_objects.txt"
for object in $objects; do
    headers=$("$objdump" -h "$object")
    name=$(basename "$object")
    if printf '%s\n' "$headers" | grep -q ' \.eh_frame '; then fail "$name has an .eh_frame"; fi
    if [ "$arch" = x64 ] && printf '%s\n' "$headers" | grep -q ' \.text ' &&
        ! printf '%s\n' "$headers" | grep -q ' \.pdata '; then
        fail "$name has code but no .pdata"
    fi
done

python3 - "$exe" <<'PY' || fail "zevrlink.exe has no version resource naming its version"
import sys
image = open(sys.argv[1], "rb").read()
for text in ("VS_VERSION_INFO", "FileVersion", "1.40.00 (222)", "zevrlink.exe"):
    assert text.encode("utf-16-le") in image, text
PY

[ $failed = 0 ] && echo "check_images ($arch): ZEVRLINK.DLL $size bytes; images stripped with debug links; version resource present"
exit $failed
