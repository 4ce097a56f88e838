#!/bin/sh
# bench.sh - builds and runs every benchmark and prints the figures: the
# library against the driver requests it stands for, on the host stand-in
# (Google Benchmark) and through ZEVRLINK.DLL under Wine against the test
# driver; the library's own instructions per chunk and per call (callgrind),
# what the call recorder's hook adds to them, and what zevrlink.hpp adds to a call; its stack use per export (GCC call graphs); the shared region's size; the
# command-line tool's send against one library call, and its peak memory.
#
# Usage: scripts/bench.sh [--quick] [--no-wine]
#   --quick    fewer repetitions: a check that everything runs, not figures
#   --no-wine  the host side only
#
# Builds in build/bench-host, build/bench-host-untraced (the recorder's switch
# compiled out) and build/bench-windows (ZEVR_BENCH_BUILD moves them) with ZEVR_JOBS jobs (default: the number of cores). The timed runs
# are pinned to one CPU (ZEVR_BENCH_CPU chooses it; default the last one this
# shell may use), the Wine program, wineserver and the driver host together,
# so that both sides of every pair run on the same core. Everything printed is also kept in <build>/bench-results.md.
# Not part of scripts/test.sh: benchmarks are run on purpose, not on every
# change.
set -eu
cd "$(dirname "$0")/.."
repo=$(pwd)

host_reps=15
wine_reps=31
# A framed sample of 16 or 64 MiB is one or two calls of 0.1 to 0.7 s: half a
# second a sample and 31 repetitions let their intervals resolve.
wine_transfer_ms=500
wine_cli_reps=7
wine=1
for arg in "$@"; do
    case "$arg" in
        --quick) host_reps=3; wine_reps=3; wine_transfer_ms=100; wine_cli_reps=1 ;;
        --no-wine) wine=0 ;;
        *) echo "usage: $0 [--quick] [--no-wine]" >&2; exit 2 ;;
    esac
done

build=${ZEVR_BENCH_BUILD:-$repo/build}
jobs=${ZEVR_JOBS:-$(nproc)}
host_dir=$build/bench-host
untraced_dir=$build/bench-host-untraced
win_dir=$build/bench-windows
mkdir -p "$build"
results=$build/bench-results.md
: >"$results"

say() { printf '%s\n' "$*" | tee -a "$results"; }
step() { printf '\n== %s\n' "$*" >&2; }

# ---- the machine ------------------------------------------------------------
if command -v taskset >/dev/null; then
    cpu=${ZEVR_BENCH_CPU:-$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//')}
    pin="taskset -c $cpu"
else
    cpu="any"
    pin=""
fi
model=$(lscpu | sed -n 's/^Model name: *//p' | head -n 1)
say "# ZEVRLINK benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC')"
say ""
say "Machine: $model, $(nproc) CPUs usable ($(lscpu | sed -n 's/^CPU(s): *//p') online), load average" \
    "$(cut -d' ' -f1-3 /proc/loadavg) at the start; timed runs pinned to CPU $cpu."
say "Commit: $(git rev-parse --short HEAD 2>/dev/null || echo unknown)$(git diff --quiet 2>/dev/null || echo ' (with local changes)')"

# ---- builds -----------------------------------------------------------------
step "building the host benchmarks (RelWithDebInfo, as the host preset)"
cmake -S . -B "$host_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEVR_BUILD_TESTS=OFF >/dev/null
cmake --build "$host_dir" -j "$jobs" --target zevr_host_bench zevr_instruction_probe zevr_stack_usage zevrlink_cli >/dev/null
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
fi

# ---- host: library against the direct requests ---------------------------------
step "host benchmarks ($host_reps repetitions)"
$pin "$host_dir/bench/zevr_host_bench" --benchmark_repetitions="$host_reps" >"$build/bench-host.txt" 2>&1 || {
    cat "$build/bench-host.txt" >&2
    exit 1
}
say ""
say "## Host build, stand-in platform"
sed -n '/^Side by side/,$p' "$build/bench-host.txt" | tee -a "$results"

# ---- instructions -------------------------------------------------------------
say ""
say "## The library's own instructions (callgrind, host build)"
say ""
if command -v valgrind >/dev/null; then
    step "counting instructions with callgrind"
    python3 bench/instructions.py "$host_dir/bench/zevr_instruction_probe" | tee -a "$results" || true
    say ""
    say "What the call recorder's hook costs a call while nobody traces: the library's instructions against"
    say "the same tree with its switch compiled out"
    say ""
    python3 bench/instructions.py --hook-cost "$host_dir/bench/zevr_instruction_probe" \
        "$untraced_dir/bench/zevr_instruction_probe" | tee -a "$results" || true
    say ""
    say "What zevrlink.hpp adds to a framed send: the same call from C and through zevr::Channel"
    say ""
    python3 bench/instructions.py --wrapper-cost "$host_dir/bench/zevr_instruction_probe" | tee -a "$results" || true
else
    say "valgrind is not installed (scripts/setup.sh installs it): no instruction counts."
fi

# ---- stack and shared region --------------------------------------------------
say ""
say "## Stack use per export (library frames, GCC -fcallgraph-info=su)"
say ""
say "Host build (x86-64):"
say ""
python3 bench/stack_usage.py "$host_dir/bench/CMakeFiles/zevr_stack_usage.dir" | tee -a "$results" || true
if [ "$wine" = 1 ]; then
    say ""
    say "ZEVRLINK.DLL (i686):"
    say ""
    python3 bench/stack_usage.py "$win_dir/bench/CMakeFiles/zevr_stack_usage.dir" | tee -a "$results" || true
fi
say ""
say "$("$host_dir/bench/zevr_instruction_probe" sizes); the same layout in both builds."

# ---- Wine: the real DLL against DeviceIoControl ---------------------------------
if [ "$wine" = 1 ]; then
    step "ZEVRLINK.DLL under Wine against the test driver ($wine_reps repetitions)"
    say ""
    say "## ZEVRLINK.DLL under Wine, test driver"
    $pin sh scripts/wine/run-under-wine.sh --driver "$win_dir/sim/driver/zevrsim.sys" \
        "$win_dir/bench/wine/zevr_wine_bench.exe" --reps "$wine_reps" --sample-ms 100 \
        --transfer-sample-ms "$wine_transfer_ms" >"$build/bench-wine.txt" 2>&1 || {
        cat "$build/bench-wine.txt" >&2
        exit 1
    }
    sed -n '/^Side by side/,$p' "$build/bench-wine.txt" | tee -a "$results"
fi

# ---- the command-line tool: streaming against one call, peak memory ------------
step "zevrlink: peak memory on the host"
say ""
say "## zevrlink, the command-line tool"
say ""
say "Host build, a send of a sparse image of each size:"
say ""
python3 bench/cli_host_memory.py "$host_dir/tools/zevrlink/zevrlink" 1048576 268435456 4294967295 |
    tee -a "$results"
if [ "$wine" = 1 ]; then
    step "zevrlink.exe send against one ZEVORCommSendData under Wine ($wine_cli_reps repetitions)"
    images=$(mktemp -d "${TMPDIR:-/tmp}/zevr-cli-bench.XXXXXX")
    trap 'rm -rf "$images"' EXIT
    head -c 268435456 /dev/urandom >"$images/image.bin"
    truncate -s 2148000000 "$images/sparse.bin"
    # shellcheck disable=SC1003 # '\\' is tr's escape for one backslash
    winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
    say ""
    $pin sh scripts/wine/run-under-wine.sh --driver "$win_dir/sim/driver/zevrsim.sys" \
        "$win_dir/bench/wine/zevr_cli_bench.exe" "$(winpath "$win_dir/tools/zevrlink/zevrlink.exe")" \
        "$(winpath "$images/image.bin")" --reps "$wine_cli_reps" \
        --memory-image "$(winpath "$images/sparse.bin")" >"$build/bench-cli.txt" 2>&1 || {
        cat "$build/bench-cli.txt" >&2
        exit 1
    }
    sed -n '/^Tool against one call/,$p' "$build/bench-cli.txt" | tee -a "$results"
    rm -rf "$images"
fi

say ""
say "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
echo "bench: results in $results" >&2
