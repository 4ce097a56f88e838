#!/bin/sh
# Configures and builds the host preset and both Windows presets. The 64-bit
# tree comes after the 32-bit one: its mixed-bitness test runs the 32-bit
# build's peer program beside its own.
set -eu
cd "$(dirname "$0")/.."
for preset in host windows windows64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
