#!/bin/sh
# Installs what is missing, builds every preset and runs every test: the host
# suite, the 32-bit and 64-bit DLLs under Wine, the release kit
# (scripts/kit-test.sh), the reliability runs (sanitizers, concurrency,
# crashes, fuzzing), the model of the shared table's protocol
# (scripts/model-check.sh), the static analysis of the shell scripts and of
# the C and C++ (scripts/lint-shell.sh, scripts/lint-cpp.sh). The test steps
# below run at the same time, each with its own log, printed whole when the
# step ends; the steps of scripts/reliability.sh build their own presets,
# beside the other steps' tests. The Wine runs copy one prefix, booted while
# the build runs. Last, the project may have left nothing in /dev/shm or the
# temporary folders.
#
# ZEVR_JOBS (default: the number of cores) sizes the builds and ctest runs.
set -eu
cd "$(dirname "$0")/.."
. scripts/steps.sh
started=$(date +%s)
jobs=${ZEVR_JOBS:-$(nproc)}
half=$(((jobs + 1) / 2))   # the two Wine presets run side by side
# A Wine test spends much of its time waiting on the server and its peers: at
# least two at a time, so that the long ones overlap on a small machine too.
wine_jobs=$((half > 2 ? half : 2))

scripts/setup.sh

run=$(mktemp -d "${TMPDIR:-/tmp}/zevr-test.XXXXXX")
mkdir "$run/logs" "$run/tmp"
# shellcheck disable=SC2317 # run by the trap
cleanup() {
    status=$?
    set +e
    trap '' HUP INT TERM
    stop_steps "$run/logs"
    [ -z "${boot_pid:-}" ] || { kill -TERM "-$boot_pid" 2>/dev/null; wait "$boot_pid"; }
    rm -rf "$run"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
scripts/leftovers.sh snapshot "$run/before"
# Every temporary file of the run goes here, so that the check at the end
# can tell what was left.
export TMPDIR="$run/tmp"

setsid sh scripts/wine/prefix.sh boot "$run/wine-prefix" >"$run/logs/prefix.log" 2>&1 &
boot_pid=$!
scripts/build.sh host windows windows64
if wait "$boot_pid"; then
    export ZEVR_WINE_TEMPLATE="$run/wine-prefix"
else
    cat "$run/logs/prefix.log"
    echo "test: no Wine prefix to copy; each Wine run boots its own"
fi
boot_pid=""

# The Wine tests that want a CPU of their own get one of their preset's half
# of the CPUs (scripts/wine/run-under-wine.sh says why).
python3 scripts/ctest_cpus.py 0 2 "$run/cpus-windows.json"
python3 scripts/ctest_cpus.py 1 2 "$run/cpus-windows64.json"

status=0
# The steps that run at the same time, one a line: name and command.
run_steps "$run/logs" <<EOF || status=1
host       ctest --preset host -j $jobs
windows    ctest --preset windows -j $wine_jobs --resource-spec-file $run/cpus-windows.json
windows64  ctest --preset windows64 -j $wine_jobs --resource-spec-file $run/cpus-windows64.json
kit        scripts/kit-test.sh
asan       scripts/reliability.sh asan
tsan       scripts/reliability.sh tsan
fuzz       scripts/reliability.sh fuzz
shell      scripts/lint-shell.sh
cpp-lint   scripts/lint-cpp.sh
model      scripts/model-check.sh && scripts/model-check.sh --known-faults
format     scripts/format-check.sh
EOF

printf '\n== left behind\n'
scripts/leftovers.sh check "$run/before" "$TMPDIR" || status=1

printf '\n== summary (%ss in all, %s jobs)\n' "$(($(date +%s) - started))" "$jobs"
cat "$run/logs/summary"
grep -hE '^(asan|tsan): |^fuzz ' "$run/logs/asan.log" "$run/logs/tsan.log" "$run/logs/fuzz.log" || true
exit $status
