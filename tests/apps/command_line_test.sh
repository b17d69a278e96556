#!/usr/bin/env bash
# The game program's exits on command lines it cannot carry out, run as a user would from another folder.
set -u
game="$1"
port="${2:-$((20000 + RANDOM % 20000))}"  # a port of its own per run
dir="$(mktemp -d)"
host=""
trap '[ -n "$host" ] && kill "$host" 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
failed=0

# expect CODE FRAGMENT ARGS...: the run exits with CODE and its output holds FRAGMENT.
expect() {
    local code="$1" fragment="$2"
    shift 2
    timeout 60 "$game" "$@" >out.log 2>&1
    local rc=$?
    if [ "$rc" -ne "$code" ] || ! grep -qF -- "$fragment" out.log; then
        echo "FAIL: kettlewisp $* -> exit $rc (wanted $code and \"$fragment\")"
        tail -n 5 out.log
        failed=1
    fi
}

expect 2 'unknown option "--secnds"' --secnds 1
expect 2 '--seconds wants' --seconds inf
expect 2 '--frame-time wants' --frame-time 1e-30
expect 2 '--seed wants' --seed abc
expect 2 '--hub-port wants a port from 0 to 65535' --host --hub-port 70000
expect 2 '+connect_lobby wants a lobby id' +connect_lobby --seconds 1
expect 0 'usage: kettlewisp' --help

# A folder named as the store is refused and left as it was.
mkdir folder && echo mine >folder/file.txt
expect 2 'is not a settings file' --store folder --seconds 0.1
[ -d folder ] && [ "$(cat folder/file.txt)" = mine ] && [ ! -e folder.damaged ] || { echo "FAIL: the folder was touched"; failed=1; }

# A relative store is read from this folder: its damaged copy is set aside here.
echo 'not json' >here.json
expect 0 'set aside as' --store here.json --seconds 0.1
[ -f here.json.damaged ] || { echo "FAIL: here.json was not read from the working folder"; failed=1; }

# --hub-port 0 reports the port it chose.
expect 3 'Hosting the hub service on 127.0.0.1:' --host --hub-port 0 --seconds 1

# A second host on a taken port stops at once.
timeout 60 "$game" --host --hub-port "$port" --seconds 40 >first.log 2>&1 &
host=$!
for _ in $(seq 100); do grep -q 'Hosting the hub service' first.log && break; sleep 0.2; done
expect 1 'Cannot host the hub service' --host --hub-port "$port" --seconds 5
kill "$host" 2>/dev/null
wait "$host" 2>/dev/null
host=""

# Without a hub, the joiner tries again until its time is out.
expect 3 'trying again' --join --hub-port "$port" --seconds 8
grep -q 'No hub service answered' out.log || { echo "FAIL: no final line for the missing hub"; failed=1; }
expect 1 'Cannot reach the hub service' --online-hub "127.0.0.1:$port" +connect_lobby 5 --seconds 1

exit "$failed"
