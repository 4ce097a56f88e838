#!/bin/sh
# bench.sh - builds and runs every benchmark and prints the figures: the
# library against the driver requests it stands for, on the host stand-in
# (Google Benchmark) and through ZEVRLINK.DLL under Wine against the test
# driver; the library's own instructions per chunk and per call (callgrind),
# what the call recorder's hook adds to them, and what zevrlink.hpp adds to a
# call; its stack use per export (GCC call graphs); the shared region's size;
# the no-allocation test; the command-line tool's send against one library
# call, and its peak memory. Then the machine and run, and a summary with a
# verdict on every target (bench/results.py makes the text from the outputs).
#
# Usage: scripts/bench.sh [--quick] [--no-wine] [--write-doc]
#   --quick      fewer repetitions: a check that everything runs, not figures
#   --no-wine    the host side only
#   --write-doc  then puts the results into docs/performance.md, in place of
#                the block of the run before (bench/results_doc.py); a full
#                run only
#
# Builds in build/bench-host, build/bench-host-untraced (the recorder's switch
# compiled out) and build/bench-windows (ZEVR_BENCH_BUILD moves them) with
# ZEVR_JOBS jobs (default: the number of cores). The timed runs are pinned to
# one CPU (ZEVR_BENCH_CPU chooses it; default the last one this shell may
# use), the Wine program, wineserver and the driver host together, so that
# both sides of every pair run on the same core. Each part's output is kept
# in <build>/bench-<part>.txt; the results in <build>/bench-results.md. The
# tool's image is written in a folder of TMPDIR (default /tmp), whose file
# system the results name. Not part of scripts/test.sh: benchmarks are run on
# purpose, not on every change.
set -eu
cd "$(dirname "$0")/.."
repo=$(pwd)

host_reps=15
wine_reps=31
# A framed sample of 16 or 64 MiB is one or two calls of 0.1 to 0.7 s: half a
# second a sample and 31 repetitions let their intervals resolve.
wine_transfer_ms=500
wine_cli_reps=7
mode=full
wine=1
write_doc=0
for arg in "$@"; do
    case "$arg" in
        --quick) mode=quick; host_reps=3; wine_reps=3; wine_transfer_ms=100; wine_cli_reps=1 ;;
        --no-wine) wine=0 ;;
        --write-doc) write_doc=1 ;;
        *) echo "usage: $0 [--quick] [--no-wine] [--write-doc]" >&2; exit 2 ;;
    esac
done
if [ "$write_doc" = 1 ] && { [ "$mode" != full ] || [ "$wine" = 0 ]; }; then
    echo "bench: --write-doc takes a full run, with Wine: the document shows every figure" >&2
    exit 2
fi
command -v valgrind >/dev/null || { echo "bench: no valgrind (scripts/setup.sh installs it)" >&2; exit 1; }

build=${ZEVR_BENCH_BUILD:-$repo/build}
jobs=${ZEVR_JOBS:-$(nproc)}
host_dir=$build/bench-host
untraced_dir=$build/bench-host-untraced
win_dir=$build/bench-windows
mkdir -p "$build"
results=$build/bench-results.md
rm -f "$build"/bench-*.txt "$build"/bench-*.log "$results"

step() { printf '\n== %s\n' "$*" >&2; }
# The facts of the run, one "key=value" a line, for bench/results.py.
machine=$build/bench-machine.txt
fact() { printf '%s=%s\n' "$1" "$2" >>"$machine"; }
# The first line the C++ compiler of a build says about itself.
compiler_of() {
    "$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$1"/CMakeFiles/*/CMakeCXXCompiler.cmake | head -n 1)" \
        --version | head -n 1
}
# run_part [--may-miss] PART COMMAND...: the command's output into
# <build>/bench-PART.txt, its errors into bench-PART.log; on failure both are
# shown and the run ends. With --may-miss, exit status 1 without a word on
# stderr is a target missed, which the output shows, not a failure.
run_part() {
    may_miss=0
    [ "$1" != --may-miss ] || { may_miss=1; shift; }
    part=$1
    shift
    out=$build/bench-$part.txt
    log=$build/bench-$part.log
    "$@" >"$out" 2>"$log" && return 0 || status=$?
    [ "$may_miss" = 0 ] || [ "$status" != 1 ] || [ -s "$log" ] || return 0
    cat "$out" "$log" >&2
    echo "bench: $part failed (exit status $status)" >&2
    exit 1
}

# ---- the machine ------------------------------------------------------------
if command -v taskset >/dev/null; then
    cpu=${ZEVR_BENCH_CPU:-$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')}
    pinned() { taskset -c "$cpu" "$@"; }
else
    cpu="any"
    pinned() { "$@"; }
fi
fact mode "$mode"
fact host_reps "$host_reps"
fact wine_reps "$wine_reps"
fact cli_reps "$wine_cli_reps"
fact wine "$wine"
fact started "$(date -u '+%Y-%m-%d %H:%M:%S')"
fact load_start "$(cut -d' ' -f1-3 /proc/loadavg)"
fact commit "$(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
# (The page the run may write is not a change of what it measures.)
fact local_changes "$(git diff --quiet HEAD -- . ':(exclude)docs/performance.md' 2>/dev/null && echo no || echo yes)"
fact cpu_model "$(lscpu | sed -n 's/^Model name: *//p' | head -n 1)"
fact hypervisor "$(lscpu | sed -n 's/^Hypervisor vendor: *//p' | head -n 1)"
fact cpus_online "$(lscpu | sed -n 's/^CPU(s): *//p' | head -n 1)"
fact cpus_usable "$(nproc)"
fact caches "$(lscpu | sed -n 's/^\(L[23]\) cache: *\(.*\)/\1 \2/p' | paste -sd ';' -)"
fact memory_kib "$(sed -n 's/^MemTotal: *\([0-9]*\) kB/\1/p' /proc/meminfo)"
fact kernel "$(uname -sr)"
fact return_mitigation "$(cat /sys/devices/system/cpu/vulnerabilities/spec_rstack_overflow 2>/dev/null || echo unknown)"
fact pinned_cpu "$cpu"
fact wine_version "$(wine --version 2>/dev/null || echo none)"
fact valgrind_version "$(valgrind --version)"
fact benchmark_version "$(dpkg-query -W -f '${Version}' libbenchmark-dev 2>/dev/null || echo unknown)"

# ---- builds -----------------------------------------------------------------
step "building the host benchmarks and the host tests (RelWithDebInfo, as the host preset)"
cmake -S . -B "$host_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEVR_BUILD_TESTS=ON >/dev/null
cmake --build "$host_dir" -j "$jobs" \
    --target zevr_host_bench zevr_instruction_probe zevr_stack_usage zevrlink_cli zevr_host_tests >/dev/null
fact host_compiler "$(compiler_of "$host_dir")"
step "building the instruction probe once more, the call recorder's switch compiled out"
cmake -S . -B "$untraced_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEVR_BUILD_TESTS=OFF \
    -DZEVR_RECORDER_COMPILED_OUT=ON >/dev/null
cmake --build "$untraced_dir" -j "$jobs" --target zevr_instruction_probe >/dev/null

if [ "$wine" = 1 ]; then
    step "building ZEVRLINK.DLL, the test driver and the Wine benchmark (Release, as the windows preset)"
    cmake -S . -B "$win_dir" -G Ninja --toolchain "$repo/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DZEVR_BUILD_TESTS=OFF >/dev/null
    cmake --build "$win_dir" -j "$jobs" --target zevr_wine_bench zevr_wine_bench_dll zevrsim_driver zevrsim-probe \
        zevr_stack_usage zevr_cli_bench zevrlink_cli >/dev/null
    fact dll_compiler "$(compiler_of "$win_dir")"
fi

# ---- host: library against the direct requests ---------------------------------
step "host benchmarks ($host_reps repetitions)"
run_part host pinned "$host_dir/bench/zevr_host_bench" --benchmark_repetitions="$host_reps"

# ---- instructions, stack, shared region, allocations ----------------------------
step "counting instructions with callgrind"
probe=$host_dir/bench/zevr_instruction_probe
run_part --may-miss instructions python3 bench/instructions.py "$probe"
run_part --may-miss hook-cost python3 bench/instructions.py --hook-cost "$probe" \
    "$untraced_dir/bench/zevr_instruction_probe"
run_part --may-miss wrapper-cost python3 bench/instructions.py --wrapper-cost "$probe"

step "stack use per export, the shared region, the no-allocation test"
# (A frame without a fixed bound: the output names it.)
run_part --may-miss stack-host python3 bench/stack_usage.py "$host_dir/bench/CMakeFiles/zevr_stack_usage.dir"
[ "$wine" = 0 ] ||
    run_part --may-miss stack-dll python3 bench/stack_usage.py "$win_dir/bench/CMakeFiles/zevr_stack_usage.dir"
run_part sizes "$probe" sizes
run_part --may-miss no-allocation "$host_dir/tests/host/zevr_host_tests" --gtest_filter='NoAllocationTest.*'

# ---- Wine: the real DLL against DeviceIoControl ---------------------------------
if [ "$wine" = 1 ]; then
    step "ZEVRLINK.DLL under Wine against the test driver ($wine_reps repetitions)"
    run_part wine pinned sh scripts/wine/run-under-wine.sh --driver "$win_dir/sim/driver/zevrsim.sys" \
        "$win_dir/bench/wine/zevr_wine_bench.exe" --reps "$wine_reps" --sample-ms 100 \
        --transfer-sample-ms "$wine_transfer_ms"
fi

# ---- the command-line tool: streaming against one call, peak memory ------------
step "zevrlink: peak memory on the host"
run_part cli-host python3 bench/cli_host_memory.py "$host_dir/tools/zevrlink/zevrlink" 1048576 268435456 4294967295
if [ "$wine" = 1 ]; then
    step "zevrlink.exe send against one ZEVORCommSendData under Wine ($wine_cli_reps repetitions)"
    images=$(mktemp -d "${TMPDIR:-/tmp}/zevr-cli-bench.XXXXXX")
    trap 'rm -rf "$images"' EXIT
    # Where the image lies and how it was written move the tool's reads by a
    # few per cent: both go into the results.
    dd if=/dev/urandom of="$images/image.bin" bs=256M count=1 iflag=fullblock status=none
    fact image_folder "$images"
    fact image_file_system "$(stat -f -c %T "$images")"
    fact image_written "in one piece (dd bs=256M count=1 from /dev/urandom)"
    truncate -s 2148000000 "$images/sparse.bin"
    # shellcheck disable=SC1003 # '\\' is tr's escape for one backslash
    winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
    run_part cli pinned sh scripts/wine/run-under-wine.sh --driver "$win_dir/sim/driver/zevrsim.sys" \
        "$win_dir/bench/wine/zevr_cli_bench.exe" "$(winpath "$win_dir/tools/zevrlink/zevrlink.exe")" \
        "$(winpath "$images/image.bin")" --reps "$wine_cli_reps" \
        --memory-image "$(winpath "$images/sparse.bin")"
    rm -rf "$images"
fi

fact ended "$(date -u '+%Y-%m-%d %H:%M:%S')"
fact load_end "$(cut -d' ' -f1-3 /proc/loadavg)"
python3 bench/results.py "$build" >"$results"
cat "$results"
echo "bench: results in $results" >&2
if [ "$write_doc" = 1 ]; then
    python3 bench/results_doc.py splice "$results" docs/performance.md
fi
