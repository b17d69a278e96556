#!/usr/bin/env bash
# The third and fourth online levels between two game processes (--host and --join --fast --level N),
# side by side on ports of their own. Level 3 is played to the elder's win by her tasks: both logs show her
# insanity from the scene's hooks (the second with the grab in place of the kick), the same tasks in the
# same order and each side's end text of the level. Level 4 is played to the demon's judgement: the elder
# bakes, carries and offers four cookies, the demon kicks its way to the toddler and kills it, and both
# logs show the same offering, judgement, smashed door, kill and end text. Both processes must come back to the menu with exit
# code 0.
set -u
game="$1"
assets="$2"
port="${3:-$((20000 + RANDOM % 20000))}"
matchTimeout=100
source "$(dirname "$0")/two_process_match.sh"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cd "$dir"
match level3 "$port" 60 --level 3 &
match level4 "$((port + 1))" 120 --level 4 &
wait
ok=0
failed() { echo "level_matches_test.sh: the check ending on line $1 failed"; ok=1; }
for name in level3 level4; do
    for side in host join; do
        echo "---- $name $side (exit $(cat "$name/$side.rc"))"
        cat "$name/$side.log"
        [ "$(cat "$name/$side.rc")" -eq 0 ] || failed $LINENO
        grep -q '\[pilot\] back in the menu' "$name/$side.log" || failed $LINENO
        grep -q "\[pilot\] the match is played on level ${name#level} (Level${name#level})" "$name/$side.log" || failed $LINENO
    done
done
tasksOf() { grep -o 'VorlaTaskManager: task [0-9]* ([A-Za-z]*) started' "$1"; }
insanity() { grep -o 'Level3Script: Player [0-9]* goes insane.*' "$1"; }
[ "$(tasksOf level3/host.log | wc -l)" -eq 3 ] && [ "$(tasksOf level3/host.log)" = "$(tasksOf level3/join.log)" ] &&
    [ "$(insanity level3/host.log | wc -l)" -eq 2 ] && [ "$(insanity level3/host.log)" = "$(insanity level3/join.log)" ] &&
    insanity level3/host.log | tail -1 | grep -q 'goes insane and grabs in place of kicking$' &&
    grep -q "Level3Script: end text 'Yay! You killed your grandson!'" level3/host.log &&
    grep -q "Level3Script: end text 'Vorla killed you...'" level3/join.log || failed $LINENO
for side in host join; do
    grep -q 'Level3Script: ending VorlaWon' "level3/$side.log" || failed $LINENO
done
# What every peer of the fourth level sees of the ending, in order (each peer runs its own oven clock, so
# the oven's figures stay out).
judgement() { grep -o 'Level4Script: .* is offered with .*\|Level4Script: an offering .*\|BreakableDoor: .* smashed\|DemonAI: Demon killed .*\|Level4Script: the demon spares the elder\|Level4Script: end text .*' "$1"; }
[ "$(tasksOf level4/host.log | wc -l)" -eq 5 ] && [ "$(tasksOf level4/host.log)" = "$(tasksOf level4/join.log)" ] &&
    judgement level4/host.log | grep -q "Level4Script: end text 'Vorla wins!'" &&
    judgement level4/host.log | grep -q 'is offered with 4 cookies' &&
    judgement level4/host.log | grep -q 'DemonAI: Demon killed Player' &&
    [ "$(judgement level4/host.log)" = "$(judgement level4/join.log)" ] || failed $LINENO
for side in host join; do
    grep -q 'Level4Script: the oven counts down from 15' "level4/$side.log" &&
        grep -q "\[pilot\] the level has ended here: 'Vorla wins!'" "level4/$side.log" || failed $LINENO
done
exit $ok
