#!/bin/sh
# run-under-wine.sh - run one Windows program in a fresh Wine prefix of its own.
#
# Usage: run-under-wine.sh [options] [--] PROGRAM.exe [ARG...]
#   --com-pair A:B      link COM<A> and COM<B> to the two ends of one socat pty
#                       pair, so the program can be its own peer (repeatable)
#   --driver SYS        install and start the simulated driver SYS in the prefix
#                       with sim/driver/wine-install-driver.sh
#   --version EXE=VER   Windows version Wine reports to EXE (win95, win98,
#                       nt40, ...; repeatable); copy a program under another name
#                       to give it another version
#   --timeout SECONDS   end the program after this long (default 600)
#   --keep              keep the prefix (its path is printed) for a post-mortem
#
# With ZEVR_WINE_TEMPLATE naming a booted prefix (scripts/wine/prefix.sh boot),
# the run's prefix is a copy of it instead of a fresh boot.
#
# The exit status is the program's, 2 for a set-up failure and 124 for a
# time-out. The script ends only what it started: its own socat processes by
# process id and the wineserver of its own prefix.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

com_pairs=""
driver=""
versions=""
timeout_s=600
keep=0

fail() { echo "run-under-wine: $*" >&2; exit 2; }

while [ $# -gt 0 ]; do
    case "$1" in
        --com-pair) com_pairs="$com_pairs $2"; shift 2 ;;
        --driver) driver=$2; shift 2 ;;
        --version) versions="$versions $2"; shift 2 ;;
        --timeout) timeout_s=$2; shift 2 ;;
        --keep) keep=1; shift ;;
        --) shift; break ;;
        -*) fail "unknown option $1" ;;
        *) break ;;
    esac
done
[ $# -ge 1 ] || fail "no program given"
program=$1
shift
[ -f "$program" ] || fail "no such program: $program"

command -v wine >/dev/null || fail "wine is not installed (scripts/setup.sh installs it)"
if [ -n "$com_pairs" ]; then
    command -v socat >/dev/null || fail "socat is not installed (scripts/setup.sh installs it)"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/zevr-wine.XXXXXX")
export WINEPREFIX="$work/prefix"
# Wine keeps its server's socket folder there: it goes with the run.
export TMPDIR="$work"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono/Gecko install dialogs
socat_pids=""
program_pid=""

# shellcheck disable=SC2317 # run by the trap
cleanup() {
    status=$?
    set +e
    # Finish the clean-up even when whoever started us has gone away.
    trap '' HUP INT TERM PIPE
    [ -z "$program_pid" ] || kill "$program_pid" 2>/dev/null
    for pid in $socat_pids; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    if [ -d "$WINEPREFIX" ]; then
        wineserver -k >/dev/null 2>&1
        wineserver -w >/dev/null 2>&1
    fi
    if [ "$keep" = 1 ]; then
        echo "run-under-wine: prefix kept in $WINEPREFIX" >&2
    else
        rm -rf "$work"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# ---- a CPU of its own ---------------------------------------------------------
# A test that asks ctest for a CPU (RESOURCE_GROUPS "cpus:1", with the
# resource file of scripts/test.sh) keeps the program, wineserver and the
# driver host on it. Every request to the driver is a handful of wake-ups of
# one of them by another: plain switches on one CPU, wake-ups of another CPU
# across two, where a 2 GiB transfer took two to three times as long and up
# to twice the processor time.
cpu=$(printf '%s' "${CTEST_RESOURCE_GROUP_0_CPUS:-}" | sed -n 's/^id:\([0-9][0-9]*\),.*/\1/p')
if [ -n "$cpu" ] && command -v taskset >/dev/null; then
    taskset -pc "$cpu" $$ >/dev/null || fail "cannot keep the run on CPU $cpu"
fi

# ---- the prefix -------------------------------------------------------------
started=$(date +%s)
if [ -n "${ZEVR_WINE_TEMPLATE:-}" ]; then
    sh "$here/prefix.sh" copy "$ZEVR_WINE_TEMPLATE" "$WINEPREFIX" || fail "cannot copy the prefix"
else
    sh "$here/prefix.sh" boot "$WINEPREFIX" || fail "cannot make the prefix"
fi
echo "run-under-wine: prefix ready in $(( $(date +%s) - started ))s" >&2

# ---- COM ports over pty pairs -----------------------------------------------
for pair in $com_pairs; do
    ends="$work/pty-com${pair%%:*}-com${pair#*:}"
    socat "pty,raw,echo=0,link=$ends.a" "pty,raw,echo=0,link=$ends.b" 2>"$ends.log" &
    socat_pids="$socat_pids $!"
    tries=0
    while [ ! -e "$ends.a" ] || [ ! -e "$ends.b" ]; do
        tries=$((tries + 1))
        [ $tries -le 100 ] || { cat "$ends.log" >&2; fail "socat made no pty pair for $pair"; }
        sleep 0.05
    done
done

# ---- registry: port devices and Windows versions ------------------------------
# Wine's mount manager rewrites dosdevices/comN from HKLM\Software\Wine\Ports
# (and from the machine's own serial devices) whenever the prefix starts, so
# the pty ends are named there; one import sets everything.
reg="$work/settings.reg"
printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n' >"$reg"
for pair in $com_pairs; do
    ends="$work/pty-com${pair%%:*}-com${pair#*:}"
    printf '"COM%s"="%s"\r\n' "${pair%%:*}" "$(readlink -f "$ends.a")" >>"$reg"
    printf '"COM%s"="%s"\r\n' "${pair#*:}" "$(readlink -f "$ends.b")" >>"$reg"
done
for setting in $versions; do
    printf '\r\n[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\%s]\r\n"Version"="%s"\r\n' \
        "${setting%%=*}" "${setting#*=}" >>"$reg"
done
if [ -n "$com_pairs$versions" ]; then
    wine reg import "$reg" >/dev/null 2>&1 || fail "could not import $reg"
    # Written out when the server stops; the next start reads the ports.
    wineserver -w
    for pair in $com_pairs; do
        ends="$work/pty-com${pair%%:*}-com${pair#*:}"
        ln -sfn "$(readlink -f "$ends.a")" "$WINEPREFIX/dosdevices/com${pair%%:*}"
        ln -sfn "$(readlink -f "$ends.b")" "$WINEPREFIX/dosdevices/com${pair#*:}"
    done
fi
# One server for the rest of the run: every later wine start is quicker.
wineserver -p >"$work/wineserver.log" 2>&1

# ---- the driver fixture -----------------------------------------------------
if [ -n "$driver" ]; then
    installer="$repo/sim/driver/wine-install-driver.sh"
    [ -f "$installer" ] || fail "no driver installer at $installer"
    [ -f "$driver" ] || fail "no driver at $driver"
    sh "$installer" "$WINEPREFIX" "$driver" || fail "driver installation failed"
fi

# ---- the program --------------------------------------------------------------
# In the background, so that a signal to this script is acted on at once; the
# script's own input goes with it.
exec 3<&0
timeout "$timeout_s" wine "$program" "$@" <&3 &
program_pid=$!
set +e
wait "$program_pid"
status=$?
set -e
program_pid=""
[ $status -ne 124 ] || echo "run-under-wine: $program timed out after ${timeout_s}s" >&2
exit $status
