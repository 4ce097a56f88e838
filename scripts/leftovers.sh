#!/bin/sh
# leftovers.sh - what the project's programs leave in /dev/shm and /tmp.
#
# Usage: leftovers.sh snapshot FILE         note the project's names there now
#        leftovers.sh check FILE [DIR...]   fail on a project name that is there
#                                           now, was not in FILE and is in no
#                                           live process's use, or on anything
#                                           inside a DIR (folders of one run only)
#
# The project's names are those with "zevr" in them (shared regions and their
# locks, test folders and files). A name that a live process holds (open, in
# its memory map or its working folder), or that is gone ten seconds later,
# belongs to a program still running, another session's run of the project
# say, and is not counted; what another program of the project left behind
# during the run is, so the check may blame a run for another's leftovers,
# never the other way round.
set -eu

project_names() {
    for place in /dev/shm /tmp; do
        [ -d "$place" ] || continue
        find "$place" -mindepth 1 -maxdepth 1 -iname '*zevr*' || true
    done | sort
}

# Every path a live process holds: its open files, mapped files and folder.
paths_in_use() {
    {
        find /proc/[0-9]*/fd /proc/[0-9]*/cwd -maxdepth 1 -type l -printf '%l\n' 2>/dev/null || true
        cat /proc/[0-9]*/maps 2>/dev/null | sed -n 's|^.* \(/[^ ]*\)\( (deleted)\)\{0,1\}$|\1|p' || true
    } | sort -u
}

# The project's names now that FILE lacks and no live process holds.
unheld_new_names() {
    in_use=$(paths_in_use)
    for name in $(project_names | comm -13 "$1" -); do
        printf '%s\n' "$in_use" | grep -q -e "^$name\$" -e "^$name/" || echo "$name"
    done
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
        left=$(unheld_new_names "$before")
        if [ -n "$left" ]; then
            # A name that goes within seconds was another program's, at work.
            sleep 10
            left=$(unheld_new_names "$before" | grep -Fx -e "$left" || true)
        fi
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
