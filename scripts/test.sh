#!/bin/sh
# Installs what is missing, builds the host and both Windows presets and runs
# every test: the host suite, the 32-bit and 64-bit DLLs under Wine, then the
# reliability runs (sanitizers, concurrency, crashes, fuzzing).
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
status=0
ctest --preset host -j2 || status=1
ctest --preset windows || status=1
ctest --preset windows64 || status=1
scripts/reliability.sh || status=1
exit $status
