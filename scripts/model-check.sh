#!/bin/sh
# Checks the shared table's protocol with the SPIN model checker: every
# model of model/ (each a model file with its switches) explored exhaustively,
# no state left out (no bitstate hashing; pan's state compression only).
#
#   scripts/model-check.sh                  every model; the last line counts
#                                           the models, their states and errors
#   scripts/model-check.sh --known-faults   the variants that keep the faults a
#                                           review found: each must give a
#                                           counterexample
#   ... --keep DIR                          keeps each model's work folder (its
#                                           trail, and a script that replays it)
#
# ZEVR_JOBS (default: the cores this process may use, at most 4) models at a
# time. pan's work files go to a temporary folder, removed at the end.
set -eu
cd "$(dirname "$0")/.."
repo=$(pwd)

# name      model       kind    switches
# kind: safety (assertions, invalid end states), ltl (the claim attach_ends
# with weak fairness), fault (a known fault: a shortest counterexample).
models() {
    # The largest first, so that the others run beside them.
    cat <<'EOF'
table-usb           table.pml   safety  -DMAXDEATHS=2
table-mixed         table.pml   safety  -DDEVICES=2
attach              attach.pml  safety  -DTHREADS0=2 -DMAXDEATHS=1 -DMAXTAG=2 -DMAXHANGS=0
table-port-threads  table.pml   safety  -DKIND0=kPortDriver -DTHREADS0=2 -DOPENS1=0
attach-deaths       attach.pml  safety  -DTHREADS0=1 -DMAXDEATHS=2 -DMAXTAG=3 -DMAXHANGS=0
attach-three        attach.pml  safety  -DP=3 -DTHREADS0=1 -DMAXDEATHS=1 -DMAXTAG=1 -DMAXHANGS=0
attach-ends         attach.pml  ltl     -DTHREADS0=1 -DMAXDEATHS=1 -DMAXTAG=2 -DMAXHANGS=1
attach-ends-threads attach.pml  ltl     -DTHREADS0=2 -DMAXDEATHS=1 -DMAXTAG=1 -DMAXHANGS=1
table-three-opens   table.pml   safety  -DN=3 -DP=3 -DMAXDEATHS=0 -DMAXREFS=1 -DROUNDS=1
EOF
}

known_faults() {
    cat <<'EOF'
stalled-initialiser   attach.pml  fault  -DKNOWN_FAULT_STALLED_INITIALISER -DTHREADS0=2 -DMAXDEATHS=1 -DMAXTAG=2 -DMAXHANGS=0
reused-id             table.pml   fault  -DKNOWN_FAULT_REUSED_ID -DMAXDEATHS=2
share-before-publish  table.pml   fault  -DKNOWN_FAULT_SHARE_BEFORE_PUBLISH -DKIND0=kPortDriver -DTHREADS0=2 -DOPENS1=0
EOF
}

# Runs one model in its own folder under $2: spin, the C compiler, pan. pan's
# output goes to pan.out, the verdict to verdict (states, errors, depth).
run_one() {
    name=$1 work=$2 file=$3 kind=$4
    shift 4
    dir="$work/$name"
    mkdir -p "$dir"
    cd "$dir"
    if ! spin -a "$@" "$repo/model/$file" >spin.out 2>&1; then
        cat spin.out >pan.out
        echo "0 1 0" >verdict
        return 0
    fi
    # The state vectors stay in memory compressed; 4 GB at most per model.
    flags="-O2 -w -DCOLLAPSE -DMEMLIM=4096"
    case $kind in
        safety) flags="$flags -DSAFETY -DNOCLAIM"; run="./pan -m3000000" ;;
        ltl) run="./pan -a -f -N attach_ends -m3000000" ;;
        fault) flags="$flags -DBFS -DSAFETY -DNOCLAIM"; run="./pan" ;;
    esac
    # shellcheck disable=SC2086  # the flags are words
    if ! cc $flags -o pan pan.c >cc.out 2>&1; then
        cat cc.out >pan.out
        echo "0 1 0" >verdict
        return 0
    fi
    $run >pan.out 2>&1 || true
    # A counterexample: its steps, replayed by spin (--keep keeps them).
    if [ -f "$file.trail" ]; then
        # shellcheck disable=SC2016  # expanded when the replay runs
        printf 'cd "$(dirname "$0")" && spin -t -k %s -p -g %s %s\n' "$file.trail" "$*" "$repo/model/$file" >replay
    fi
    states=$(awk '/states, stored/ { printf "%.0f", $1 }' pan.out)
    errors=$(sed -n 's/.*errors: \([0-9]*\).*/\1/p' pan.out | head -n 1)
    depth=$(sed -n 's/.*(at depth \([0-9]*\)).*/\1/p' pan.out | head -n 1)
    # A search cut short proves nothing.
    if grep -q -e 'max search depth too small' -e 'out of memory' -e 'Search not completed' pan.out &&
        [ "$kind" != fault ]; then
        errors=${errors:-0}
        [ "$errors" -gt 0 ] || errors=1
    fi
    echo "${states:-0} ${errors:-1} ${depth:-0}" >verdict
}

if [ "${1:-}" = --run-one ]; then
    shift
    run_one "$@"
    exit 0
fi

mode=models
keep=""
while [ $# -gt 0 ]; do
    case $1 in
        --known-faults) mode=known_faults ;;
        --keep) keep=${2:?--keep needs a folder}; shift ;;
        *) echo "usage: scripts/model-check.sh [--known-faults] [--keep DIR]" >&2; exit 2 ;;
    esac
    shift
done

if ! command -v spin >/dev/null 2>&1; then
    echo "model-check: spin is not installed (scripts/setup.sh installs it)" >&2
    exit 1
fi

started=$(date +%s)
work=$(mktemp -d "${TMPDIR:-/tmp}/zevr-model.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

jobs=${ZEVR_JOBS:-$(nproc)}
[ "$jobs" -le 4 ] || jobs=4
$mode >"$work/list"
# One model per line, as many at a time as jobs.
while read -r name file kind switches; do
    # shellcheck disable=SC2086  # the switches are words
    printf '%s\n' "$name $work $file $kind $switches"
done <"$work/list" | xargs -P "$jobs" -L 1 sh "$repo/scripts/model-check.sh" --run-one

count=0 total=0 failed=0 found=""
while read -r name file kind switches; do
    count=$((count + 1))
    read -r states errors depth <"$work/$name/verdict"
    total=$((total + states))
    echo "== $name: model/$file $switches"
    # pan's own lines: the search, the verdict, the size, the memory and the time.
    grep -E '^pan:|^error|^State-vector|states, stored|^Full statespace|never claim|acceptance +cycles|assertion violations|invalid end states|total actual memory usage|^spin:|error:' \
        "$work/$name/pan.out" | grep -v '^pan: wrote' || true
    if [ "$mode" = known_faults ]; then
        if [ "$errors" -gt 0 ] && [ "$depth" -gt 0 ]; then
            found="$found
known fault $name: found (trail of $depth steps)"
        else
            found="$found
known fault $name: NOT found"
            failed=$((failed + 1))
        fi
    else
        failed=$((failed + errors))
    fi
    if [ -n "$keep" ]; then
        mkdir -p "$keep"
        rm -rf "${keep:?}/$name"
        cp -r "$work/$name" "$keep/$name"
    fi
done <"$work/list"

echo "model-check: $(($(date +%s) - started)) s, $jobs models at a time"
if [ "$mode" = known_faults ]; then
    printf '%s\n' "${found#?}"
else
    echo "model-check: $count models, $total states, $failed errors"
fi
[ "$failed" -eq 0 ]
