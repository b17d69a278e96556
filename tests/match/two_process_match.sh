# Sourced by the two-process match tests. One match in its own folder: match NAME PORT SECONDS [options
# both sides get], with $game, $assets and $matchTimeout (the wall-clock bound of each process) set. The
# joiner starts first: it must keep trying the hub until the host brings it up.
match() {
    local name="$1" p="$2" seconds="$3"
    shift 3
    mkdir -p "$name"
    (
        cd "$name"
        timeout "$matchTimeout" "$game" --assets "$assets" --join --fast --hub-port "$p" --seconds "$seconds" "$@" >join.log 2>&1 &
        join=$!
        sleep 5
        timeout "$matchTimeout" "$game" --assets "$assets" --host --fast --hub-port "$p" --seconds "$seconds" "$@" >host.log 2>&1
        echo $? >host.rc
        wait "$join"
        echo $? >join.rc
    )
}
