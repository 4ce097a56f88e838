#!/bin/sh
# Installs what is missing, builds both presets and runs every test (host and
# Windows under Wine).
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
status=0
ctest --preset host -j2 || status=1
ctest --preset windows || status=1
exit $status
