#!/bin/sh
# Installs and starts the test driver zevrsim.sys in a Wine prefix, then waits
# until its devices open.
#
#   wine-install-driver.sh WINEPREFIX PATH/zevrsim.sys [PATH/zevrsim-probe.exe]
#
# The probe defaults to zevrsim-probe.exe next to the driver. A missing prefix
# is created. Reinstalling into a prefix where the driver runs restarts it
# (its state starts afresh). Touches only that prefix.
#
# Wine ends the driver host a few seconds after the prefix's last program
# ends, so the script leaves the probe running in --hold mode: the driver and
# its state then live until `WINEPREFIX=... wineserver -k`, which the caller
# must run when done. Set WINE to use another wine command, ZEVRSIM_WAIT for
# the seconds to wait for the devices (default 30).
set -eu

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: $0 WINEPREFIX PATH/zevrsim.sys [PATH/zevrsim-probe.exe]" >&2
    exit 2
fi
prefix=$1
sys=$2
probe=${3:-$(dirname "$sys")/zevrsim-probe.exe}
wine=${WINE:-wine}
wait_seconds=${ZEVRSIM_WAIT:-30}

fail() {
    echo "wine-install-driver: $*" >&2
    exit 1
}

[ -f "$sys" ] || fail "no driver at $sys"
[ -f "$probe" ] || fail "no probe at $probe"

WINEPREFIX=$(cd "$(dirname "$prefix")" 2>/dev/null && pwd)/$(basename "$prefix") ||
    fail "the parent of $prefix does not exist"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"

if [ ! -d "$WINEPREFIX/drive_c/windows" ]; then
    # No Mono or Gecko prompts for a prefix that only runs test programs.
    WINEDLLOVERRIDES="mscoree,mshtml=" "$wine" wineboot --init >/dev/null 2>&1 ||
        fail "cannot create the prefix $WINEPREFIX"
    # Let the set-up's server end: a program started while it shuts down can
    # bring up a second services.exe, and the two answer service requests in
    # turn.
    wineserver -w
fi

# Start the holder before any service request: were the prefix's server to
# begin its shutdown in between, services.exe could miss a service just made.
# No inherited descriptors, so a caller reading our output need not wait.
"$wine" "$probe" --hold </dev/null >/dev/null 2>&1 &
holder=$!
fail() {
    echo "wine-install-driver: $*" >&2
    kill "$holder" 2>/dev/null || true
    exit 1
}

# A 32-bit driver in a 64-bit prefix is loaded from the 32-bit system folder.
if [ -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
    drivers=$WINEPREFIX/drive_c/windows/syswow64/drivers
else
    drivers=$WINEPREFIX/drive_c/windows/system32/drivers
fi
mkdir -p "$drivers"

# A running copy would keep the old image: stop it (no error when absent).
"$wine" sc stop zevrsim >/dev/null 2>&1 || true
cp "$sys" "$drivers/zevrsim.sys" || fail "cannot copy the driver into $drivers"

if ! "$wine" sc query zevrsim >/dev/null 2>&1; then
    out=$("$wine" sc create zevrsim type= kernel start= demand \
        binPath= 'C:\windows\system32\drivers\zevrsim.sys' 2>&1) ||
        fail "sc create failed: $out"
fi
out=$("$wine" sc start zevrsim 2>&1) || fail "sc start failed: $out"

"$wine" "$probe" "$wait_seconds" || fail "the driver's devices do not open"
