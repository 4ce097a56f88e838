#!/bin/sh
# Configures and builds the host and Windows presets.
set -eu
cd "$(dirname "$0")/.."
for preset in host windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
