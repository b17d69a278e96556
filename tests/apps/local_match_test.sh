#!/usr/bin/env bash
# The whole eight-player match in one process (--players 8 --level 1), twice: every peer plays to the
# elder's win by her tasks, shows its side's end text and comes back to the menu, nothing is logged as an
# error, the host reports how much faster than real time it ran, and the two runs print the same lines
# (the peers step side by side on threads, but the hub and the printing keep their order).
set -u
game="$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cd "$dir"
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

for run in 1 2; do
    timeout 600 "$game" --players 8 --level 1 >"run$run.log" 2>&1
    rc=$?
    [ "$rc" -eq 0 ] || { fail "run $run exited with $rc"; tail -n 20 "run$run.log"; }
done

log=run1.log
grep -qF "[host] [pilot] hosting a public lobby for eight, for 8 players" "$log" || fail "the host did not open a lobby for eight"
for peer in host client1 client2 client3 client4 client5 client6 client7; do
    grep -qF "[$peer] [pilot] all 8 players are here" "$log" || fail "$peer did not see all eight players"
    grep -qF "[$peer] [pilot] back in the menu" "$log" || fail "$peer did not come back to the menu"
done
grep -qF "[host] Level1Script: end text 'Vorla wins! That kid sucks ass!'" "$log" || fail "the host showed no elder's win"
[ "$(grep -cF "Level1Script: end text 'Vorla won. You didn't kill her in time...'" "$log")" -eq 7 ] ||
    fail "not every toddler showed the elder's win"
grep -qE "^\[host\] The match took .* with 8 players: .* times faster than real time$" "$log" || fail "no speed report"
if grep -q "error: " "$log"; then
    fail "errors were logged"
    grep "error: " "$log" | head -n 10
fi
if ! diff <(grep -v "times faster than real time" run1.log) <(grep -v "times faster than real time" run2.log) >diff.txt; then
    fail "the two runs printed different lines"
    head -n 20 diff.txt
fi
[ "$failed" -eq 0 ] && echo "the eight-player match played alike twice"
exit "$failed"
