#!/bin/sh
# demo.sh - see a link work: builds the library and the zevrlink tool, starts
# the simulated tool (the test driver, in a Wine prefix of its own) and runs a
# short session through the real ZEVRLINK.DLL: identification, probe, a 4 MiB
# image sent and received back, a control request, a transport reset, the USB
# time-out changed and read back, and the throughput. Then the same tool on
# the host build.
#
# Usage: scripts/demo.sh [--no-host]
#
# ZEVR_BUILD_ROOT puts the build trees elsewhere (default: build/, where
# the presets put them). ZEVR_DEMO_ARCH picks the DLL of the Wine session:
# x86 (the default, the 32-bit build), x64 (the 64-bit build) or both (one
# session each).
#
# Installs missing packages first (scripts/setup.sh). Exits non-zero when any
# step fails. Ends only what it started: the harness ends the wineserver of
# its own prefix and removes it; the host part removes its own shared region.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"

with_host=1
case "${1:-}" in
    "") ;;
    --no-host) with_host=0 ;;
    *) echo "usage: scripts/demo.sh [--no-host]" >&2; exit 2 ;;
esac
case "${ZEVR_DEMO_ARCH:-x86}" in
    x86) windows_trees=windows ;;
    x64) windows_trees=windows64 ;;
    both) windows_trees="windows windows64" ;;
    *) echo "demo: ZEVR_DEMO_ARCH is x86, x64 or both" >&2; exit 2 ;;
esac

started=$(date +%s)
phase_started=$started
phase() {
    now=$(date +%s)
    echo "demo: $1 ($((now - phase_started)) s)"
    phase_started=$now
}
fail() {
    echo "demo: FAILED: $*" >&2
    exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/zevr-demo.XXXXXX")
shared_name="/zevr-demo-$$"
cleanup() {
    status=$?
    rm -rf "$work"
    rm -f "/dev/shm$shared_name" "/dev/shm$shared_name.lock"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- packages and builds ------------------------------------------------------
scripts/setup.sh
phase "packages in place"

# Only what the demo runs, so that it stays quick on a fresh tree;
# scripts/build.sh builds everything, tests included.
build_root=${ZEVR_BUILD_ROOT:-$repo/build}
cmake --preset host -B "$build_root/host" >/dev/null
cmake --build "$build_root/host" --target zevrlink_cli
for tree in $windows_trees; do
    cmake --preset "$tree" -B "$build_root/$tree" >/dev/null
    cmake --build "$build_root/$tree" --target zevrlink_cli zevrsim_driver zevrsim-probe \
        zevrlink-demo-tool zevrlink-demo-user
done
phase "host and $(echo "$windows_trees" | sed 's/ / and /') builds ready"

host_cli=$build_root/host/tools/zevrlink/zevrlink
[ -f "$host_cli" ] || fail "the build made no $host_cli"

# The image: 4 MiB of random bytes, so that a lost or moved chunk shows.
image=$work/image.bin
back=$work/image-back.bin
head -c 4194304 /dev/urandom >"$image"

# ---- the session under Wine ---------------------------------------------------
# Windows sees the machine's file system as drive Z:.
# shellcheck disable=SC1003 # '\\' is tr's escape for one backslash
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }

# wine_session TREE: the session with the programs and DLL of one Windows build
# (the test driver is the 32-bit one in both).
wine_session() {
win_cli=$build_root/$1/tools/zevrlink/zevrlink.exe
demo_tool=$build_root/$1/tools/demo/zevrlink-demo-tool.exe
demo_user=$build_root/$1/tools/demo/zevrlink-demo-user.exe
driver=$build_root/$1/sim/driver/zevrsim.sys
for file in "$win_cli" "$demo_tool" "$demo_user" "$driver"; do
    [ -f "$file" ] || fail "the build made no $file"
done
case "$1" in windows64) bits=64 ;; *) bits=32 ;; esac
rm -f "$back"
session=$work/session.bat
{
    line() { printf '%s\n' "$*"; }  # no echo: sh's echo would eat the backslashes
    line "@echo off"
    step=0
    # step TITLE COMMAND...: one numbered step that must succeed.
    step() {
        step=$((step + 1))
        title=$1
        shift
        line "echo."
        line "echo --- $step. $title"
        line "$*"
        line "if errorlevel 1 goto failed"
    }
    cli="\"$(winpath "$win_cli")\""
    tool="\"$(winpath "$demo_tool")\""
    user="\"$(winpath "$demo_user")\""
    step "the simulated tool" "$tool" setup
    step "identification" "$cli" info
    step "probe: every connection name, units 0 to 3" "$cli" probe
    step "a 4 MiB image to address 0x1000, unit size 2" \
        "$cli" send tovusb-0 0x1000 "\"$(winpath "$image")\"" --unit 2
    step "the image received back" \
        "$cli" receive tovusb-0 0x1000 4M "\"$(winpath "$back")\"" --unit 2
    step "a control request and its status bytes" "$cli" control tovusb-0
    step "a transport reset" "$cli" reset tovusb-0
    step "the USB time-out changed to 250 ms and read back" \
        "$cli" config tovusb-0 --usb-timeout 250
    step "throughput, 4 MiB each way, checked" "$cli" bench tovusb-0 --size 4M --unit 2
    step "status and trace: a program of yours holds the tool, zevrlink looks from outside" \
        "$user" "$cli"
    step "what the tool saw" "$tool" state
    line "exit /b 0"
    line ":failed"
    line "echo demo step failed"
    line "exit /b 1"
} | sed 's/$/\r/' >"$session"

echo
echo "=== $bits-bit ZEVRLINK.DLL under Wine, with the simulated tool (test driver zevrsim.sys)"
sh scripts/wine/run-under-wine.sh --timeout 100 --driver "$driver" "$session" ||
    fail "the $bits-bit session under Wine"
cmp -s "$image" "$back" || fail "the image received back differs from the one sent"
echo "the image received back is identical to the one sent"
phase "$bits-bit session under Wine done"
}
for tree in $windows_trees; do
    wine_session "$tree"
done

# ---- the same on the host build -----------------------------------------------
if [ "$with_host" = 1 ]; then
    echo
    echo "=== the host build, with its simulated world"
    mkdir "$work/memory"
    export ZEVR_SHARED_NAME="$shared_name"
    export ZEVR_SIM_MEMORY_DIR="$work/memory"
    "$host_cli" info || fail "host: info"
    "$host_cli" probe --units 0 || fail "host: probe"
    "$host_cli" send tovusb-0 0x1000 "$image" --unit 2 || fail "host: send"
    "$host_cli" receive tovusb-0 0x1000 4M "$work/host-back.bin" --unit 2 || fail "host: receive"
    cmp -s "$image" "$work/host-back.bin" || fail "host: the image came back different"
    "$host_cli" bench tovusb-0 --size 8M --unit 2 || fail "host: bench"
    # Another program's calls as they happen: the tracer runs beside them.
    "$host_cli" trace --count 8 --seconds 30 2>"$work/trace.err" &
    tracer=$!
    tries=0
    until grep -q tracing "$work/trace.err" 2>/dev/null; do
        tries=$((tries + 1))
        [ $tries -lt 200 ] || fail "host: trace did not start"
        sleep 0.05
    done
    "$host_cli" control tovusb-0 >/dev/null || fail "host: control"
    "$host_cli" config tovusb-0 --usb-timeout 300 >/dev/null || fail "host: config"
    wait "$tracer" || fail "host: trace"
    "$host_cli" status || fail "host: status"
    phase "host session done"
fi

echo
echo "demo: SUCCESS: the link works (ZEVRLINK.DLL under Wine$([ "$with_host" = 1 ] && echo ' and the host build')), $(($(date +%s) - started)) s in all"
