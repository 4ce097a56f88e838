#!/bin/sh
# run_examples.sh - every built example under Wine, in one prefix with the test
# driver, against the simulated tool that zevrlink-demo-tool sets up: each must
# exit 0, print the status records and say the block came back identical; each
# plug-in host (a variant plugin-*, build_plugins.sh) must exit 0 and say the
# device opened again. Every program runs even when one before it fails.
#   run_examples.sh HARNESS DRIVER.sys zevrlink-demo-tool.exe OUT_DIR VARIANT...
set -eu
harness=$1
driver=$2
tool=$3
out=$(cd "$4" && pwd)
shift 4

# shellcheck disable=SC1003 # '\\' is tr's escape for one backslash
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
program() {  # variant
    case $1 in plugin-*|*/plugin-*) echo plugin_host.exe ;; *) echo send_and_read_back.exe ;; esac
}
passed() {  # variant run.txt
    case $1 in
    plugin-*|*/plugin-*) grep -q "opened again" "$2" ;;
    *) grep -q "read back: identical" "$2" && grep -q "^receive status:" "$2" ;;
    esac
}
{
    printf '%s\n' "@echo off" "\"$(winpath "$tool")\" setup" "if errorlevel 1 exit /b 10"
    for variant in "$@"; do
        dir=$(winpath "$out/$variant")
        printf '%s\n' "\"$dir\\$(program "$variant")\" tovusb-0 >\"$dir\\run.txt\"" \
            ">\"$dir\\status.txt\" echo %errorlevel%"
    done
    echo "exit /b 0"
} | sed 's/$/\r/' >"$out/examples.bat"

status=0
sh "$harness" --timeout 180 --driver "$driver" "$out/examples.bat" || status=$?
failed=0
for variant in "$@"; do
    run=$out/$variant/run.txt
    exit_status=$(tr -d '\r ' <"$out/$variant/status.txt" 2>/dev/null || echo none)
    if [ "$exit_status" = 0 ] && passed "$variant" "$run"; then
        echo "run_examples: $variant: $(tail -n 1 "$run" | tr -d '\r')"
    else
        echo "run_examples: FAILED: $variant (exit status $exit_status)"; cat "$run" 2>/dev/null || true; failed=1
    fi
done
[ $status = 0 ] || { echo "run_examples: the Wine session ended with status $status"; failed=1; }
exit $failed
