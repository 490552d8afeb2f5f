#!/usr/bin/env bash
# Two programs on the real clock play "Last Car Standing" (network game type
# 0, the command line's default), hosted and joined from the command line.
# The joiner, started once the host's network is up, plays at a player's
# pace with no wait-skipping switch: Return through the introduction, the
# menus up to the game's start (each once it shows) and the loading picture,
# then it drives until the host has seen its car move. It then sends a taunt from its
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
network_pair "$prog"
# The host waits for nobody at its pictures and presses no key.
: > "$tmp/host.keys"
# The joiner's steps wait on what it shows (each screen's first picture in
# its shots folder) and on what the test sees it do (the files the test makes
# then), not on the real clock's time, which a loaded machine stretches.
shots="$tmp/join/shots"
{
  tap 2000 Return  # the introduction (it ends by itself after 10 s too)
  echo "2500 wait $shots/screen01.bmp"
  tap 3000 Return  # main menu: new game
  echo "3500 wait $shots/screen02.bmp"
  tap 4000 Return  # new game: the driver's name, then on
  tap 5500 Return
  echo "6000 wait $shots/screen03.bmp"
  tap 6500 Return  # difficulty; the program then joins the host's game
  echo "7000 wait $tmp/joined"
  tap 7500 Return  # the loading picture (its 20 s end it too)
  echo "8000 wait $tmp/racing"
  # The accelerator held until the host has seen the car move (the script's
  # time stands still while it waits for the file, the key staying held).
  printf '%d key down Up\n%d wait %s\n%d key up Up\n' 8500 9000 "$tmp/quit" 9500
  # A taunt from the chat line: its key, keypad 1 (the first line of
  # ABUSE.TXT), Return.
  tap 11200 '`'
  tap 12000 'Keypad 1'
  tap 12800 Return
  # Ctrl+Q; Return on the question ("Quit" lit first) and on each closing picture.
  printf '%d key down Left Ctrl\n%d key down Q\n%d key up Q\n%d key up Left Ctrl\n' 15000 15200 15450 15500
  taps Return 17000 50000
} | sort -n -s -k1,1 > "$tmp/join.keys"

export ROADMANGLER_LOG=1 ROADMANGLER_FRAMES=200000
limit=240
start=$SECONDS
(cd "$tmp/host" && ROADMANGLER_NO_WAITS=1 ROADMANGLER_INPUT_SCRIPT="$tmp/host.keys" ROADMANGLER_TRACE="$tmp/host/trace" \
  exec timeout --foreground -k 30 $((limit + 60)) ./roadmangler2 -host > out 2>&1) &
host=$!
# The joiner looks for a game for 30 s from its start-up: it starts once the
# host's network is up (the host makes its game straight after).
until grep -q '^PDNetInitialise: local address' "$tmp/host/out" 2> /dev/null; do
  kill -0 "$host" 2> /dev/null && [ $((SECONDS - start)) -lt "$limit" ] || break
  sleep 0.2
done
mkdir "$shots"
(cd "$tmp/join" && ROADMANGLER_SCREEN_SHOTS="$shots" ROADMANGLER_NO_WAITS=0 ROADMANGLER_INPUT_SCRIPT="$tmp/join.keys" ROADMANGLER_TRACE="$tmp/join/trace" \
  exec timeout --foreground -k 30 $((limit + 60)) ./roadmangler2 -join -name Vera -nocutscenes > out 2>&1) &
join=$!

both_alive() { kill -0 "$host" 2> /dev/null && kill -0 "$join" 2> /dev/null && [ $((SECONDS - start)) -lt "$limit" ]; }
# sees FILE LINE: once the joiner's output holds a line beginning with LINE, FILE.
sees() {
  until grep -q "^$2" "$tmp/join/out"; do both_alive || break; sleep 0.5; done
  touch "$1"
}
sees "$tmp/joined" 'Network: joined'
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
