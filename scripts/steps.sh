# shellcheck shell=sh
# steps.sh - run a list of commands at the same time, each with a log of its
# own, and print each log whole when its command ends. Sourced (sh).
#
#   run_steps LOGDIR <<EOF
#   name      command line, run by sh -c
#   EOF
#   stop_steps LOGDIR     end the steps still running (for a trap)
#
# Blank lines and lines starting with # are skipped. Each step runs in a
# session of its own: stop_steps ends it and everything it started through
# its process group, and nothing else. run_steps returns non-zero when any
# step failed, and leaves one line a step ("name passed 12s") in
# LOGDIR/summary.

run_steps() {
    _steps_dir=$1
    _steps_names=""
    while read -r _steps_name _steps_command; do
        case "$_steps_name" in '' | \#*) continue ;; esac
        _steps_names="$_steps_names $_steps_name"
        (
            started=$(date +%s)
            set +e
            # The session leader writes its id: that is the group to end.
            # shellcheck disable=SC2016 # the inner shell expands $$, $1 and $2
            setsid sh -c 'echo $$ >"$1"; exec sh -c "$2"' step "$_steps_dir/$_steps_name.pid" \
                "$_steps_command" </dev/null >"$_steps_dir/$_steps_name.log" 2>&1
            echo "$? $(($(date +%s) - started))" >"$_steps_dir/$_steps_name.tmp"
            mv "$_steps_dir/$_steps_name.tmp" "$_steps_dir/$_steps_name.result"
        ) &
    done

    _steps_status=0
    _steps_pending=$_steps_names
    while [ -n "$_steps_pending" ]; do
        _steps_left=""
        for _steps_name in $_steps_pending; do
            if [ ! -f "$_steps_dir/$_steps_name.result" ]; then
                _steps_left="$_steps_left $_steps_name"
                continue
            fi
            read -r _steps_rc _steps_seconds <"$_steps_dir/$_steps_name.result"
            _steps_verdict=passed
            if [ "$_steps_rc" != 0 ]; then
                _steps_verdict="FAILED (exit $_steps_rc)"
                _steps_status=1
            fi
            printf '\n== %s: %s in %ss\n' "$_steps_name" "$_steps_verdict" "$_steps_seconds"
            cat "$_steps_dir/$_steps_name.log"
            echo "$_steps_name $_steps_verdict ${_steps_seconds}s" >>"$_steps_dir/summary"
        done
        _steps_pending=$_steps_left
        [ -z "$_steps_pending" ] || sleep 1
    done
    wait
    return $_steps_status
}

stop_steps() {
    for _steps_pidfile in "$1"/*.pid; do
        [ -f "$_steps_pidfile" ] || continue
        [ -f "${_steps_pidfile%.pid}.result" ] && continue
        _steps_pid=$(cat "$_steps_pidfile")
        case "$_steps_pid" in '' | *[!0-9]*) continue ;; esac
        kill -TERM "-$_steps_pid" 2>/dev/null || true
    done
    wait
}
