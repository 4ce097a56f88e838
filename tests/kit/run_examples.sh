#!/bin/sh
# run_examples.sh - every built example under Wine, in one prefix with the test
# driver, against the simulated tool that zevrlink-demo-tool sets up: each must
# exit 0, print the status records and say the block came back identical; each
# plug-in host (a variant plugin-*, build_plugins.sh) must exit 0 and say the
# device opened again. Every program runs even when one before it fails. A
# variant's folder holds send_and_read_back.exe and, where built,
# send_and_read_back_cpp.exe, or plugin_host.exe.
#   run_examples.sh HARNESS DRIVER.sys zevrlink-demo-tool.exe OUT_DIR VARIANT...
set -eu
harness=$1
driver=$2
tool=$3
out=$(cd "$4" && pwd)
shift 4

# shellcheck disable=SC1003 # '\\' is tr's escape for one backslash
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
passed() {  # VARIANT/PROGRAM output
    case $1 in
    */plugin_host) grep -q "opened again" "$2" ;;
    *) grep -q "read back: identical" "$2" && grep -q "^receive status:" "$2" ;;
    esac
}
# The programs to run, as VARIANT/PROGRAM.
programs=""
for variant in "$@"; do
    for program in send_and_read_back send_and_read_back_cpp plugin_host; do
        if [ -f "$out/$variant/$program.exe" ]; then programs="$programs $variant/$program"; fi
    done
done
{
    printf '%s\n' "@echo off" "\"$(winpath "$tool")\" setup" "if errorlevel 1 exit /b 10"
    for run in $programs; do
        base=$(winpath "$out/$run")
        printf '%s\n' "\"$base.exe\" tovusb-0 >\"$base.run.txt\"" ">\"$base.status.txt\" echo %errorlevel%"
    done
    echo "exit /b 0"
} | sed 's/$/\r/' >"$out/examples.bat"

status=0
sh "$harness" --timeout 180 --driver "$driver" "$out/examples.bat" || status=$?
failed=0
for variant in "$@"; do
    case " $programs " in *" $variant/"*) ;; *) echo "run_examples: FAILED: $variant (nothing built)"; failed=1 ;; esac
done
for run in $programs; do
    output=$out/$run.run.txt
    exit_status=$(tr -d '\r ' <"$out/$run.status.txt" 2>/dev/null || echo none)
    if [ "$exit_status" = 0 ] && passed "$run" "$output"; then
        echo "run_examples: $run: $(tail -n 1 "$output" | tr -d '\r')"
    else
        echo "run_examples: FAILED: $run (exit status $exit_status)"; cat "$output" 2>/dev/null || true; failed=1
    fi
done
[ $status = 0 ] || { echo "run_examples: the Wine session ended with status $status"; failed=1; }
exit $failed
