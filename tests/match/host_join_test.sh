#!/usr/bin/env bash
# One online match between two game processes on this machine: --host runs the hub service and hosts,
# --join finds and joins the lobby. Both must come back to the menu with exit code 0 within the bound.
set -u
game="$1"
assets="$2"
port="${3:-31499}"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cd "$dir"
timeout 50 "$game" --assets "$assets" --host --hub-port "$port" --seconds 45 >host.log 2>&1 &
host=$!
sleep 1
timeout 50 "$game" --assets "$assets" --join --hub-port "$port" --seconds 45 >join.log 2>&1
join=$?
wait "$host"
hostrc=$?
echo "---- host (exit $hostrc)"; grep -v '^CheckToStartGame$' host.log
echo "---- join (exit $join)"; grep -v '^CheckToStartGame$' join.log
[ "$hostrc" -eq 0 ] && [ "$join" -eq 0 ] && grep -q '\[pilot\] released' join.log && grep -q '\[pilot\] back in the menu' join.log
