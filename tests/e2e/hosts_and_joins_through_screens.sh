#!/usr/bin/env bash
# Two programs on one machine set up a network game through the front end's
# screens, each with its own scripted player. The host chooses the network
# game in the main menu, hosts from the join screen, turns the text messages
# off in the network options, starts from the game-type screen, takes its car
# and waits on the start screen. The joiner chooses the network game, finds
# the host's game in the join list and joins it, takes its car and waits for
# the host. Once the host sees two players it starts the race; both race, and
# the host sees the joiner's car drive off. The screens' first pictures are
# kept (ROADMANGLER_SCREEN_SHOTS).
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
network_pair "$prog"
unset ROADMANGLER_NO_WAITS

# tap TIME KEY: a press of 250 ms. A key pressed and let go between two reads
# of the keyboard is never seen; on a loaded machine a screen's pass takes
# longer than a 100 ms press. 250 ms stays short of the 300 ms key repeat.
tap_hold=250
# Real time: the programs talk over the network while they wait. The
# introduction picture ends by itself 10 s after start-up; the main menu then
# waits 30 s for a key before it shows the introduction again. Each copy's
# first key comes 30 s after it starts (35 s for the host, started alone
# first), so that a start-up of anything up to about 20 s (a loaded machine,
# the sanitizers) still meets the menu. No other screen is left idle for 20 s,
# when the attract films would start.
{
  tap 35000 Down; tap 36000 Return   # main menu: network game
  tap 39000 Return                   # join screen: host a game
  tap 41000 Up; tap 42000 Return     # game type: the options
  tap 44000 Down; tap 45000 Right    # the first row: no text messages
  tap 46000 Up; tap 47000 Return     # accept
  tap 49000 Return                   # game type: start
  tap 52000 Return                   # the car
  # The loading picture, then the start screen: refused while alone.
  for t in $(seq 55000 1500 400000); do tap "$t" Return; done
} | sort -n -s -k1,1 > "$tmp/host.keys"
{
  tap 30000 Down; tap 31000 Return   # main menu: network game
  tap 37000 Return                   # join screen: the host's game, selected once listed
  # The car (again should the host have taken it), the loading picture, the
  # start screen (refused: the host starts).
  for t in $(seq 40000 1500 55000); do tap "$t" Return; done
  # The accelerator held, let go for 600 ms every 2 s (the race's start
  # waits until no key is held).
  for t in $(seq 57000 2000 400000); do printf '%d key down Up\n%d key up Up\n' "$t" $((t + 1400)); done
} | sort -n -s -k1,1 > "$tmp/join.keys"

export ROADMANGLER_LOG=1 ROADMANGLER_FRAMES=200000
limit=400
start=$SECONDS
start_program() {
  mkdir "$tmp/$1/shots"
  (cd "$tmp/$1" && ROADMANGLER_INPUT_SCRIPT="$tmp/$1.keys" ROADMANGLER_SCREEN_SHOTS="$tmp/$1/shots" \
    exec timeout --foreground -k 30 $((limit + 60)) ./roadmangler2 -nocutscenes > out 2>&1) &
}
start_program host
host=$!
# The host's race set-up does not answer the network: the joiner starts
# once the host waits on its start screen, its seventh screen.
while [ "$(ls "$tmp/host/shots" | wc -l)" -lt 7 ] && [ $((SECONDS - start)) -lt 200 ] && kill -0 "$host" 2> /dev/null; do
  sleep 1
done
start_program join
join=$!

while [ $((SECONDS - start)) -lt "$limit" ]; do
  kill -0 "$host" 2> /dev/null && kill -0 "$join" 2> /dev/null || break
  far_enough "$(moved "$tmp/host/out" 1)" && grep -q '^Network: car of player 0 at' "$tmp/join/out" && break
  sleep 1
done
quit_pair
grep -q '^Network: hosting, 1 players' "$tmp/host/out" || { echo "the host did not host"; fail=1; }
grep -q '^Network: joined, 2 players, we are player 1' "$tmp/join/out" || { echo "the joiner did not join"; fail=1; }
d=$(moved "$tmp/host/out" 1)
far_enough "$d" || { echo "the host never saw the joiner's car move (it got $d from its first place)"; fail=1; }
grep -q '^Network: car of player 0 at' "$tmp/join/out" || { echo "the joiner never raced with the host"; fail=1; }
# The options screen's change reached the game type's record.
sed -n '/^NETSETTINGS 0$/,+2p' "$tmp/host/DATA/OPTIONS.TXT" | grep -q '^0 // Allow' ||
  { echo "the host's options change was not kept:"; sed -n '/^NETSETTINGS 0$/,+3p' "$tmp/host/DATA/OPTIONS.TXT"; fail=1; }
# Host: main menu, join, game type, options, game type, car, start screen;
# joiner: main menu, join, car, start screen.
for who in host join; do
  n=$(ls "$tmp/$who/shots" | wc -l)
  [ "$n" -ge 4 ] || { echo "the $who saw only $n screens"; fail=1; }
done
if [ -n "${RM_KEEP_SHOTS:-}" ]; then
  for who in host join; do mkdir -p "$RM_KEEP_SHOTS/$who" && cp "$tmp/$who"/shots/*.bmp "$tmp/$who/out" "$RM_KEEP_SHOTS/$who/"; done
fi
exit $fail
