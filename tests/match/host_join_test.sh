#!/usr/bin/env bash
# Online matches between two game processes on this machine: --host runs the hub service and hosts,
# --join finds and joins the lobby. Both must come back to the menu with exit code 0 within the bound.
# The default match: both must show the same health for the elder after the host's damage and after she
# takes the health pickup, the same arrival of every player after their walk and the locked door passing
# through the same states to open once the toddler has used its key, and the same place for the bolt of
# the toddler's crossbow; when she dies both must
# give the toddlers the match, and the dead elder must spectate. The match won by tasks (--elder-wins, played
# beside it on a port of its own): both logs show the elder's pills, tasks, progress and her win. The match
# played to the elder's death (--elder-dies, beside them): the toddler takes items and throws them at her,
# both sides see the same hits and the same health figures in the same order, and both give the toddlers
# the match. The punch (--punch, 5 s of play so that a joiner whose level comes up late still has time for
# it): the house fire knocks the elder down, the toddler punches her, and both sides show the same knock-out.
# The kick (--kick, beside them): the elder kicks the toddler through the breakable door and the toddler
# throws the grenade at her; both sides show the door's states and the elder's health alike, and the
# press of her kick key (her interaction key too) leaves the door shut until the flying toddler smashes it.
# The steroid rip (--rip): the elder takes the steroids and rips the toddler in half; both sides show her
# 200 hit points, the rip and her win with no toddler left.
# In the default match both sides also list the level's spawned population and see the fire the host lights.
# The real level (--level 1): the elder works through the first level's tasks, both logs show the same
# tasks in the same order and the level's ending, each side with its own end text.
# --fast: the frames do not wait for real time (the bounds are game time; `timeout` bounds the wall).
set -u
game="$1"
assets="$2"
# Ports of their own per run: other runs of this test may share the machine.
port="${3:-$((20000 + RANDOM % 20000))}"
tasksPort=$((port + 1))
throwsPort=$((port + 2))
punchPort=$((port + 3))
kickPort=$((port + 4))
ripPort=$((port + 5))
levelPort=$((port + 6))
matchTimeout=70
source "$(dirname "$0")/two_process_match.sh"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cd "$dir"
match plain "$port" 45 &
match tasks "$tasksPort" 60 --elder-wins &
match throws "$throwsPort" 60 --elder-dies &
match punch "$punchPort" 45 --punch --play-seconds 5 &
match kick "$kickPort" 45 --kick --play-seconds 5 &
match rip "$ripPort" 45 --rip --play-seconds 5 &
wait
# After the others: one more pair beside them slows every process enough to shift the timing they compare.
match level "$levelPort" 60 --level 1
ok=0
# A failed check names its line, so that a failure in the log says which comparison it was.
failed() { echo "host_join_test.sh: the check ending on line $1 failed"; ok=1; }
for name in plain tasks throws punch kick rip level; do
    for side in host join; do
        echo "---- $name $side (exit $(cat "$name/$side.rc"))"
        cat "$name/$side.log"
        [ "$(cat "$name/$side.rc")" -eq 0 ] || failed $LINENO
    done
done
grep -q 'trying again' plain/join.log && grep -q '\[pilot\] released' plain/join.log &&
    grep -q '\[pilot\] back in the menu' plain/join.log &&
    grep -q "\[pilot\] the elder's health is 88" plain/host.log && grep -q "\[pilot\] the elder's health is 88" plain/join.log ||
    failed $LINENO
# Each peer's "arrived at" line of each player, in player order.
arrivals() { grep -o '\[pilot\] Player [0-9]* ([A-Za-z]*) arrived at .*' "$1" | sort; }
[ "$(arrivals plain/host.log | wc -l)" -eq 2 ] && [ "$(arrivals plain/host.log)" = "$(arrivals plain/join.log)" ] || failed $LINENO
grep -q "\[pilot\] the health pickup is used up; the elder's health is 100" plain/host.log &&
    grep -q "\[pilot\] every elder is dead: the toddlers have won" plain/host.log &&
    grep -q "\[pilot\] the dead elder spectates" plain/host.log || failed $LINENO
# Each peer's states of the locked door, in order.
doorstates() { grep -o '\[pilot\] door Door [0-9]* is .*' "$1"; }
grep -q '\[pilot\] Player [0-9]* steps to the key' plain/join.log &&
    doorstates plain/host.log | tail -1 | grep -q 'is open, unlocked, 0 locks' &&
    [ "$(doorstates plain/host.log)" = "$(doorstates plain/join.log)" ] || failed $LINENO
# Each peer's bolts, where they stuck.
bolts() { grep -o '\[pilot\] a bolt from Player [0-9]* stuck at .*' "$1"; }
[ "$(bolts plain/host.log | wc -l)" -eq 1 ] && [ "$(bolts plain/host.log)" = "$(bolts plain/join.log)" ] || failed $LINENO
for side in host join; do
    log="plain/$side.log"
    grep -q "PlayerTaskController: Player [0-9]* is healed by 25 from 88 to 100" "$log" &&
        grep -q "PlayerTaskController: Player [0-9]* takes 100 damage from 100 to 0" "$log" &&
        grep -q "PlayerTaskController: every elder is dead; the toddlers win" "$log" || failed $LINENO
done
# Without an ending option nobody works on the tasks.
! grep -q 'TaskManager: .* the elder wins\|TaskManager: .* the toddlers win' plain/host.log plain/join.log || failed $LINENO
for side in host join; do
    log="tasks/$side.log"
    [ "$(grep -c 'VorlaTaskManager: the pill interlude started' "$log")" -ge 4 ] &&
        grep -q 'VorlaTaskManager: task 3 (TaskFetchTheLantern) started' "$log" &&
        grep -q 'PickUpItemsTask: TaskFindTheGlasses has 2 of 2 items' "$log" &&
        grep -q 'VorlaTaskManager: the elder has done her last task: the elder wins' "$log" &&
        grep -q '\[pilot\] back in the menu' "$log" || failed $LINENO
done
grep -q "VorlaTaskManager: mission text 'I can't remember what I have to do" tasks/host.log &&
    grep -q "PickUpItemsTask: progress text '1/2'" tasks/host.log || failed $LINENO
grep -q '\[pilot\] took Item' throws/join.log && grep -q '\[pilot\] threw Item' throws/join.log &&
    hit="$(grep -o '\[pilot\] Item [0-9]* hit Player [0-9]* (Vorla)' throws/host.log | head -1)" && [ -n "$hit" ] &&
    grep -qF "$hit" throws/join.log &&
    [ "$(grep -o "the elder's health is .*" throws/host.log)" = "$(grep -o "the elder's health is .*" throws/join.log)" ] &&
    grep -q "PlayerTaskController: every elder is dead; the toddlers win" throws/host.log &&
    grep -q "PlayerTaskController: every elder is dead; the toddlers win" throws/join.log &&
    grep -q "\[pilot\] the dead elder spectates" throws/host.log || failed $LINENO
for side in host join; do
    grep -q "\[pilot\] the elder's knock-out is 4 s (get-up delay 4 s)" "punch/$side.log" || failed $LINENO
done
# The breakable door's states and the elder's health, in order, on each side; the grenade's damage comes
# after the host's 12.5.
kickdoor() { grep -o '\[pilot\] breakable door Door [0-9]* is .*' "$1"; }
kickhealth() { grep -o "\[pilot\] the elder's health is .*" "$1"; }
grep -q '\[pilot\] the elder kicks the toddler' kick/host.log && ! grep -q 'DoorScript: Door [0-9]* opened' kick/host.log &&
    grep -q '\[pilot\] the toddler throws the grenade at the elder' kick/join.log &&
    kickdoor kick/host.log | tail -1 | grep -q 'is smashed' &&
    [ "$(kickdoor kick/host.log)" = "$(kickdoor kick/join.log)" ] &&
    grep -q '\[pilot\] the grenade Item [0-9]* went off' kick/host.log &&
    grep -q '\[pilot\] the grenade Item [0-9]* went off' kick/join.log &&
    [ "$(kickhealth kick/host.log)" = "$(kickhealth kick/join.log)" ] &&
    kickhealth kick/host.log | sed -n '/ 88$/,$p' | tail -n +2 | grep -q . || failed $LINENO
for side in host join; do
    grep -q "\[pilot\] the elder is on steroids: 200 hit points at most" "rip/$side.log" &&
        grep -q "SteroidGrabScript: .* ripped .* in half; 0 toddlers left" "rip/$side.log" &&
        grep -q "SteroidGrabScript: no toddler is left; .* wins" "rip/$side.log" &&
        grep -q "\[pilot\] the toddler is ripped in half" "rip/$side.log" || failed $LINENO
done
# No command of the match is refused (a peer-to-peer session the joiner asks for after the host closed its
# server is turned away at the door, which is no command).
! grep "refused" rip/host.log | grep -qv "^P2P session .* refused: no server running" || failed $LINENO
# The level's population: the server filled it, and both sides list the same spawned objects; the fire the
# host lights in the flammable room burns on both sides.
population() { grep -o '\[pilot\] spawned .*\|\[pilot\] the level holds .*' "$1"; }
grep -q 'SpawnManager: spawned ' plain/host.log && ! grep -q 'SpawnManager: spawned ' plain/join.log &&
    [ "$(population plain/host.log | wc -l)" -gt 10 ] && [ "$(population plain/host.log)" = "$(population plain/join.log)" ] &&
    grep -q '\[pilot\] 1 fire burns in the house' plain/host.log && grep -q '\[pilot\] 1 fire burns in the house' plain/join.log ||
    failed $LINENO
tasksOf() { grep -o 'VorlaTaskManager: task [0-9]* ([A-Za-z]*) started' "$1"; }
[ "$(tasksOf level/host.log | wc -l)" -ge 3 ] && [ "$(tasksOf level/host.log)" = "$(tasksOf level/join.log)" ] &&
    grep -q '\[pilot\] the match is played on level 1 (Level1)' level/host.log &&
    grep -q "Level1Script: end text 'Vorla wins! That kid sucks ass!'" level/host.log &&
    grep -q "Level1Script: end text 'Vorla won. You didn't kill her in time...'" level/join.log || failed $LINENO
for side in host join; do
    grep -q 'Level1Script: the elder wins' "level/$side.log" && grep -q '\[pilot\] back in the menu' "level/$side.log" || failed $LINENO
done
exit $ok
