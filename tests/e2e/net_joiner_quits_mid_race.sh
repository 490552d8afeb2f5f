#!/usr/bin/env bash
# Two programs on the real clock play "Last Car Standing" (network game type
# 0, the command line's default), hosted and joined from the command line.
# The joiner plays at a player's pace with no wait-skipping switch: Return
# through the introduction, the loading picture and the start screen, then it
# drives until the host has seen its car move. It then sends a taunt from its
# chat line, which the host shows, and quits as a player does: Ctrl+Q, Return
# on the question. The host's car stays on its grid place behind the joiner's:
# driving on, it once rammed the joiner's car into the wall ahead and won
# the game before the joiner could quit. The host is told (the joiner's
# text shows on its head-up display and it drops the joiner from the game),
# the last car in the game wins it, and the host's race ends with the network
# win (race-over reason 7); both programs end by themselves with 0.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
. "$(dirname "$0")/support/net_through_screens.sh"
network_pair "$prog" 5000
# The host waits for nobody at its pictures and presses no key.
: > "$tmp/host.keys"
{
  taps Return 2000 30000  # the introduction, the loading picture, the start screen
  echo "31000 wait $tmp/racing"
  # The accelerator held until the host has seen the car move (the script's
  # time stands still while it waits for the file, the key staying held).
  printf '%d key down Up\n%d wait %s\n%d key up Up\n' 31500 32000 "$tmp/quit" 32500
  # A taunt from the chat line: its key, keypad 1 (the first line of
  # ABUSE.TXT), Return.
  tap 34200 '`'
  tap 35000 'Keypad 1'
  tap 35800 Return
  # Ctrl+Q; Return on the question ("Quit" lit first) and on each closing picture.
  printf '%d key down Left Ctrl\n%d key down Q\n%d key up Q\n%d key up Left Ctrl\n' 38000 38200 38450 38500
  taps Return 40000 73000
} | sort -n -s -k1,1 > "$tmp/join.keys"

export ROADMANGLER_LOG=1 ROADMANGLER_FRAMES=200000
limit=240
(cd "$tmp/host" && ROADMANGLER_NO_WAITS=1 ROADMANGLER_INPUT_SCRIPT="$tmp/host.keys" ROADMANGLER_TRACE="$tmp/host/trace" \
  exec timeout --foreground $((limit + 60)) ./roadmangler2 -host > out 2>&1) &
host=$!
sleep 0.5
(cd "$tmp/join" && ROADMANGLER_NO_WAITS=0 ROADMANGLER_INPUT_SCRIPT="$tmp/join.keys" ROADMANGLER_TRACE="$tmp/join/trace" \
  exec timeout --foreground $((limit + 60)) ./roadmangler2 -join -name Vera -nocutscenes > out 2>&1) &
join=$!

start=$SECONDS
both_alive() { kill -0 "$host" 2> /dev/null && kill -0 "$join" 2> /dev/null && [ $((SECONDS - start)) -lt "$limit" ]; }
until [ -s "$tmp/join/trace" ]; do both_alive || break; sleep 1; done
touch "$tmp/racing"
until far_enough "$(moved_in_trace "$tmp/host/trace" 1)"; do both_alive || break; sleep 1; done
cp "$tmp/host/out" "$tmp/host/before_quit"
touch "$tmp/quit"
# Both end by themselves: the joiner through its quit, the host once its game is won.
await_ends 90 join host
grep -q '^Network: joined, 2 players, we are player 1' "$tmp/join/out" || { echo "the joiner did not join"; fail=1; }
# Network play read the chat's taunts beside the program.
for who in host join; do
  grep -q '^Taunts: 10 lines$' "$tmp/$who/out" || { echo "the $who has no taunts:"; grep '^Taunts' "$tmp/$who/out"; fail=1; }
done
d=$(moved_in_trace "$tmp/host/trace" 1)
far_enough "$d" || { echo "the host never saw the joiner's car move (it got $d from its first place)"; fail=1; }
if grep -q 'left the game' "$tmp/host/before_quit"; then echo "the joiner left before it quit"; fail=1; fi
taunt=$(head -n 1 "$tmp/join/ABUSE.TXT" | tr -d '\r')
grep -qxF "Network text shown: Vera: $taunt" "$tmp/host/out" ||
  { echo "the host did not see the joiner's taunt \"$taunt\":"; grep '^Network text' "$tmp/host/out"; fail=1; }
grep -q '^Network text shown: Vera has left the game$' "$tmp/host/out" ||
  { echo "the host was not told the joiner left:"; grep '^Network text' "$tmp/host/out"; fail=1; }
grep -q '^Network: Vera left the game, 1 players$' "$tmp/host/out" || { echo "the host kept the joiner in its game"; fail=1; }
reason=$(tail -n 1 "$tmp/host/trace" | sed -n 's/.* reason \(-\{0,1\}[0-9]*\) .*/\1/p')
[ "$reason" = 7 ] || { echo "the host's race did not end won (its race-over reason is ${reason:-none})"; fail=1; }
exit $fail
