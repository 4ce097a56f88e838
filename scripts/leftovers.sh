#!/bin/sh
# leftovers.sh - what the project's programs leave in /dev/shm and /tmp.
#
# Usage: leftovers.sh snapshot FILE         note the project's names there now
#        leftovers.sh check FILE [DIR...]   fail on a project name that is there
#                                           now and not in FILE, or on anything
#                                           inside a DIR (folders of one run only)
#
# The project's names are those with "zevr" in them (shared regions and their
# locks, test folders and files). Another program of the project running at
# the same time can add names of its own: the check then names them too, so it
# may blame a run for what another left, never the other way round.
set -eu

project_names() {
    for place in /dev/shm /tmp; do
        [ -d "$place" ] || continue
        ls -A "$place" | grep -i zevr | sed "s|^|$place/|" || true
    done | sort
}

case "${1:-}" in
    snapshot)
        [ $# -eq 2 ] || { echo "usage: $0 snapshot FILE" >&2; exit 2; }
        project_names >"$2"
        ;;
    check)
        [ $# -ge 2 ] || { echo "usage: $0 check FILE [DIR...]" >&2; exit 2; }
        before=$2
        shift 2
        left=$(project_names | comm -13 "$before" -)
        for dir in "$@"; do
            [ ! -d "$dir" ] || left="$left
$(find "$dir" -mindepth 1 -maxdepth 1)"
        done
        left=$(printf '%s\n' "$left" | sed '/^$/d')
        if [ -n "$left" ]; then
            echo "left behind:"
            printf '%s\n' "$left" | sed 's/^/  /'
            exit 1
        fi
        echo "nothing of the project left in /dev/shm or /tmp${*:+, nothing in $*}"
        ;;
    *)
        echo "usage: $0 snapshot FILE | check FILE [DIR...]" >&2
        exit 2
        ;;
esac
