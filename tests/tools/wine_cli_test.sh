#!/bin/sh
# zevrlink.exe with the real ZEVRLINK.DLL and the test driver, in a Wine
# prefix of the harness's own: a send and receive round trip (the receive in
# progress-bar pieces), JSON output, a failure in words and an argument error.
#
#   wine_cli_test.sh HARNESS DRIVER.sys zevrlink.exe zevrlink-demo-tool.exe
set -eu
[ $# -eq 4 ] || { echo "usage: $0 HARNESS DRIVER.sys zevrlink.exe zevrlink-demo-tool.exe" >&2; exit 2; }
harness=$1
driver=$2
cli=$3
tool=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/zevr-cli-wine.XXXXXX")
trap 'rm -rf "$work"' EXIT

winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
fail() { echo "wine_cli_test: FAILED: $*" >&2; exit 1; }

size=1573816  # three progress pieces and a part chunk
head -c $size /dev/urandom >"$work/image.bin"
w_cli="\"$(winpath "$cli")\""
w_work=$(winpath "$work")
{
    printf '%s\n' "@echo off" \
        "\"$(winpath "$tool")\" setup" \
        "if errorlevel 1 exit /b 10" \
        "$w_cli send tovusb-0 0x1000 \"$w_work\\image.bin\" --unit 2" \
        "if errorlevel 1 exit /b 11" \
        "$w_cli --progress receive tovusb-0 0x1000 $size \"$w_work\\back.bin\" --unit 2 2>\"$w_work\\progress.txt\"" \
        "if errorlevel 1 exit /b 12" \
        "$w_cli --json probe >\"$w_work\\probe.json\"" \
        "if errorlevel 1 exit /b 13" \
        "$w_cli --json send tovusb-9 0 \"$w_work\\image.bin\" >\"$w_work\\absent.json\" 2>\"$w_work\\absent.txt\"" \
        "if not errorlevel 1 exit /b 14" \
        "if errorlevel 2 exit /b 14" \
        "$w_cli send tovusb-0 2>\"$w_work\\usage.txt\"" \
        "if not errorlevel 2 exit /b 15" \
        "if errorlevel 3 exit /b 15" \
        "exit /b 0"
} | sed 's/$/\r/' >"$work/session.bat"

sh "$harness" --timeout 120 --driver "$driver" "$work/session.bat" ||
    fail "the session under Wine stopped with status $?"

cmp -s "$work/image.bin" "$work/back.bin" || fail "the image came back different"
grep -q "100%" "$work/progress.txt" || fail "no progress bar with --progress"
grep -q "missing arguments" "$work/usage.txt" || fail "no reason for the argument error"
grep -q "usage: zevrlink send" "$work/usage.txt" || fail "no usage after the argument error"
grep -q "ZEVR_ERR_OPEN" "$work/absent.txt" || fail "the failure was not put in words"
python3 - "$work/probe.json" "$work/absent.json" <<'PY' || fail "the JSON output is wrong"
import json, sys
probe = json.load(open(sys.argv[1]))
states = {c["name"]: c["state"] for c in probe["connections"]}
assert probe["ok"] and states["tovusb-0"] == "opened" and states["tovparallel"] == "opened", states
absent = json.load(open(sys.argv[2]))
error = absent["error"]
assert not absent["ok"] and error["result"] == -4 and error["systemError"] == 2, absent
# The system's own text, from its message table.
assert error["systemErrorText"] and error["systemErrorText"] != "unknown system error", error
PY
echo "wine_cli_test: passed"
