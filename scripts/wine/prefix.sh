#!/bin/sh
# prefix.sh - make Wine prefixes for the test runs.
#
# Usage: prefix.sh boot DIR            a fresh prefix in DIR (about 12 s)
#        prefix.sh copy TEMPLATE DIR   DIR as a copy of a booted prefix (well under 1 s)
#
# A copy has its own wineserver (Wine keys the server on the prefix folder), so
# runs from one template stay apart. The system's program images are linked,
# not copied: Wine maps them read-only and nothing rewrites them once the boot
# is done, so a copy costs no 1.3 GB of disk. Everything else (registry, ini
# files, folders) is the copy's own.
set -eu

fail() { echo "prefix: $*" >&2; exit 2; }

boot() {
    [ ! -e "$1" ] || fail "$1 exists already"
    mkdir -p "$(dirname "$1")"
    WINEPREFIX=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
    export WINEPREFIX
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono/Gecko install dialogs
    # Wine keeps its server's socket folder in TMPDIR: one of our own, removed
    # with the server.
    boot_tmp=$(mktemp -d "${TMPDIR:-/tmp}/zevr-wineboot.XXXXXX")
    export TMPDIR="$boot_tmp"
    trap 'wineserver -k >/dev/null 2>&1 || true; wineserver -w || true; rm -rf "$boot_tmp"' EXIT
    trap 'exit 143' TERM
    trap 'exit 130' INT
    if ! timeout 300 wineboot --init >"$boot_tmp/wineboot.log" 2>&1; then
        cat "$boot_tmp/wineboot.log" >&2
        fail "wineboot failed"
    fi
    # The registry is written out when the server ends.
    wineserver -w
}

copy() {
    [ -d "$1/drive_c/windows" ] || fail "$1 is no booted prefix"
    [ ! -e "$2" ] || fail "$2 exists already"
    dest=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
    cp -al "$1" "$dest" || fail "cannot link $1 to $dest"
    (cd "$1" && find . -type f ! \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.sys' \
            -o -iname '*.drv' -o -iname '*.nls' -o -iname '*.ocx' -o -iname '*.cpl' \
            -o -iname '*.acm' -o -iname '*.vxd' -o -iname '*.tlb' \) \
        -exec cp -p --remove-destination --parents -t "$dest" {} +) ||
        fail "cannot copy the files of $1 to $dest"
}

[ $# -ge 2 ] || fail "usage: $0 boot DIR | copy TEMPLATE DIR"
case "$1" in
    boot) [ $# -eq 2 ] || fail "usage: $0 boot DIR"; boot "$2" ;;
    copy) [ $# -eq 3 ] || fail "usage: $0 copy TEMPLATE DIR"; copy "$2" "$3" ;;
    *) fail "unknown command $1" ;;
esac
