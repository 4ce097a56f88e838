#!/bin/sh
# Configures and builds the given presets, one after another, each with
# ZEVR_JOBS jobs (default: the number of cores); with none, the host preset and
# both Windows presets. The 64-bit tree comes after the 32-bit one: its
# mixed-bitness test runs the 32-bit build's peer program beside its own.
#
# Usage: scripts/build.sh [PRESET...]
set -eu
cd "$(dirname "$0")/.."
jobs=${ZEVR_JOBS:-$(nproc)}
[ $# -gt 0 ] || set -- host windows windows64
for preset in "$@"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
