#!/bin/sh
# lint-shell.sh - shellcheck over the project's shell scripts: every .sh
# under scripts/, tests/ and sim/driver/. Prints the scripts it checked, and
# fails with shellcheck's findings. Sourced files are followed (-x) from the
# top of the tree, where the scripts source them from. A finding that is wrong
# gets "# shellcheck disable=SCxxxx # why" on the line above it.
set -eu
cd "$(dirname "$0")/.."
command -v shellcheck >/dev/null || { echo "lint-shell: no shellcheck (scripts/setup.sh installs it)"; exit 1; }

scripts=$(find scripts tests sim/driver -type f -name '*.sh' | sort)
[ -n "$scripts" ] || { echo "lint-shell: FAILED: no scripts found"; exit 1; }
echo "lint-shell: $(shellcheck --version | sed -n 's/^version: /shellcheck /p') over $(printf '%s\n' "$scripts" | wc -l) scripts:"
printf '%s\n' "$scripts" | sed 's/^/  /'

if findings=$(printf '%s\n' "$scripts" | tr '\n' '\0' | xargs -0 shellcheck -x 2>&1); then
    echo "lint-shell: no findings"
else
    printf '%s\n' "$findings"
    echo "lint-shell: FAILED: shellcheck's findings above"
    exit 1
fi
