#!/bin/sh
# check_dll_tables.sh - the export and import tables of ZEVRLINK.DLL and the
# names in its import libraries (Visual C++ and mingw-w64), against the
# export list: the rows of src/exports.h, and DllMain.
# Usage: check_dll_tables.sh ZEVRLINK.DLL ZEVRLINK.lib libZEVRLINK.dll.a exports.h OBJDUMP NM [x86|x64]
set -eu
dll=$1
msvc_lib=$2
mingw_lib=$3
export_list=$4
objdump=$5
nm=$6
arch=${7:-x86}

# The image format each build must produce, and how C names are spelt in its
# import library: with a leading underscore on 32-bit only.
case "$arch" in
    x86) format=pei-i386; c_prefix=_ ;;
    x64) format=pei-x86-64; c_prefix= ;;
    *) echo "unknown architecture $arch"; exit 2 ;;
esac

# A row of the list starts "X(Name," for the export ZEVORComm<Name>.
exports=$({ echo DllMain; sed -n 's/^[[:space:]]*X(\([A-Za-z]*\),.*/ZEVORComm\1/p' "$export_list"; } | sort)
count=$(printf '%s\n' "$exports" | wc -l)
[ "$count" -gt 1 ] || { echo "no exports listed in $export_list"; exit 2; }

failed=0
tables=$(mktemp)
expected=$(mktemp)
trap 'rm -f "$tables" "$expected"' EXIT
printf '%s\n' "$exports" >"$expected"
"$objdump" -p "$dll" >"$tables"

if ! "$objdump" -f "$dll" | grep -q "file format $format\$"; then
    echo "$dll is not a $format image:"
    "$objdump" -f "$dll"
    failed=1
fi

# Export name table rows look like "	[   3] ZEVORCommInfo".
found=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' "$tables" |
        sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' | sort)
if [ "$found" != "$exports" ]; then
    echo "exports differ from the expected $count names:"
    printf '%s\n' "$found" | diff -u "$expected" - || true
    failed=1
fi

# Only the system's own DLLs may be needed at run time.
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' "$tables" | sort -u)
for name in $imports; do
    case "$name" in
        KERNEL32.dll|msvcrt.dll) ;;
        *) echo "unexpected import: $name"; failed=1 ;;
    esac
done
printf '%s\n' "$imports" | grep -qx KERNEL32.dll || { echo "no import from KERNEL32.dll"; failed=1; }

# Visual C++ resolves a __cdecl call to ZEVORCommOpen as _ZEVORCommOpen (and
# __imp__ZEVORCommOpen through the import table); a 64-bit caller as
# ZEVORCommOpen and __imp_ZEVORCommOpen.
symbols=$("$nm" "$msvc_lib")
for name in $exports; do
    [ "$name" = DllMain ] && continue
    for symbol in "$c_prefix$name" "__imp_$c_prefix$name"; do
        printf '%s\n' "$symbols" | grep -q " [TI] $symbol\$" ||
            { echo "ZEVRLINK.lib lacks $symbol"; failed=1; }
    done
done

# DllMain is exported but offered by neither import library: a caller's DLL
# without one of its own would otherwise link ZEVRLINK's as its entry.
for lib in "$msvc_lib" "$mingw_lib"; do
    if "$nm" "$lib" | grep -q DllMain; then
        echo "$(basename "$lib") offers DllMain to a linker:"
        "$nm" "$lib" | grep DllMain
        failed=1
    fi
done

if [ $failed = 0 ]; then
    echo "$format: $(printf '%s\n' "$found" | wc -l) exports as expected; imports: $(printf '%s\n' "$imports" | paste -sd ' ' -)"
fi
exit $failed
