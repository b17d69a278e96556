#!/usr/bin/env bash
# One online match between two game processes on this machine: --host runs the hub service and hosts,
# --join finds and joins the lobby. Both must come back to the menu with exit code 0 within the bound, and
# both must show the same health for the elder after the host's damage, the same arrival of every player
# after their walk and the same place for the toddler's crossbow bolt.
# --fast: the frames do not wait for real time (the bound of 45 s is game time; `timeout` bounds the wall).
set -u
game="$1"
assets="$2"
# A port of its own per run: other runs of this test may share the machine.
port="${3:-$((20000 + RANDOM % 20000))}"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cd "$dir"
# The joiner starts first: it must keep trying the hub until the host brings it up.
timeout 50 "$game" --assets "$assets" --join --fast --hub-port "$port" --seconds 45 >join.log 2>&1 &
join=$!
sleep 5
timeout 50 "$game" --assets "$assets" --host --fast --hub-port "$port" --seconds 45 >host.log 2>&1
hostrc=$?
wait "$join"
joinrc=$?
# Each peer's "arrived at" line of each player, in player order.
arrivals() { grep -o '\[pilot\] Player [0-9]* ([A-Za-z]*) arrived at .*' "$1" | sort; }
# Each peer's line of where the toddler's crossbow bolt stuck on its own copy.
bolts() { grep -o '\[pilot\] a bolt from Player [0-9]* stuck at .*' "$1"; }
echo "---- host (exit $hostrc)"; cat host.log
echo "---- join (exit $joinrc)"; cat join.log
[ "$hostrc" -eq 0 ] && [ "$joinrc" -eq 0 ] && grep -q 'trying again' join.log &&
    grep -q '\[pilot\] released' join.log && grep -q '\[pilot\] back in the menu' join.log &&
    grep -q "\[pilot\] the elder's health is 88" host.log && grep -q "\[pilot\] the elder's health is 88" join.log &&
    [ "$(arrivals host.log | wc -l)" -eq 2 ] && [ "$(arrivals host.log)" = "$(arrivals join.log)" ] &&
    [ "$(bolts host.log | wc -l)" -eq 1 ] && [ "$(bolts host.log)" = "$(bolts join.log)" ]
