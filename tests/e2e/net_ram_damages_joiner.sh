#!/usr/bin/env bash
# Two programs on the real clock play a network game started from the command
# line. The host's car starts on the grid behind the joiner's, facing it;
# once both races run, the joiner drives a little way up the straight and
# stops, and the host drives into it. A joiner deals no damage when another
# car hits its own: the ram's damage reaches it in the host's car states,
# and goes back to the host in the joiner's. The joiner's damage shows the
# ram on both machines (each trace gives it: the joiner's for its own car,
# the host's for its copy of the joiner's car), alike once the states have
# gone round.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
network_pair "$prog"
# The sample cars accelerate gently: a ram over the few units between them
# would hardly dent them. In both copies of the data the car-to-car damage
# factor A of the network game types is raised fiftyfold, so that it does
# (the first touch wastes the joiner's car, and the game, a last car
# standing, ends: both programs then end by themselves);
# and no blow twists a car, as a twist damages the twisted car on every
# machine, the joiner's own included, which would hide whether the ram's
# damage came through.
for who in host join; do
  general="$tmp/$who/DATA/GENERAL.TXT"
  sed -i 's/^0\.001,0\.001,0\.001,0\.001,0\.001,0\.001,0\.001$/0.05,0.05,0.05,0.05,0.05,0.05,0.05/' "$general"
  awk '/^# Twist threshold, twist chance/ { print; getline; print; getline; print 0; next } { print }' "$general" \
    > "$tmp/general" && mv "$tmp/general" "$general"
  grep -q '^0\.05,0\.05,' "$general" && grep -A2 '^# Twist threshold' "$general" | tail -1 | grep -qx 0 ||
    { echo "no network car-to-car damage factors or twist chance to change in $general"; exit 1; }
done

# The keys wait for both races to run (the test sees the countdowns end in
# the traces): the joiner drives up the straight for 3 s and holds its
# handbrake there; 1.5 s later the host drives into it from its grid place
# behind. The host holds the accelerator until the test sees the ram's
# damage in a trace, not for a fixed time: under
# the sanitizers on a machine loaded by other tests, a fixed 8 s once ended
# with the cars still apart.
{
  echo "1000 wait $tmp/racing"
  echo "1500 key down Up"
  echo "4500 key up Up"
  echo "4500 key down Space"
} > "$tmp/join.keys"
{
  echo "1000 wait $tmp/racing"
  echo "6000 key down Up"
  echo "6000 wait $tmp/rammed"
  echo "6000 key up Up"
} > "$tmp/host.keys"

export ROADMANGLER_LOG=1 ROADMANGLER_FRAMES=200000 ROADMANGLER_NO_WAITS=1
limit=300
start_pair "$limit"

# From a trace's last whole line (a running program writes it in blocks):
# the countdown, the player's car's x (along the start straight, in
# hundredths) and damage, and the other player's car's damage ("net N x y z
# damage D"); a countdown of -1 while there is no line yet.
last_line() { head -n "$(wc -l 2> /dev/null < "$1" || echo 0)" "$1" 2> /dev/null | tail -n 1; }
read_trace() {  # read_trace WHO: sets countdown, x, own and other
  read -r countdown x own other < <(last_line "$tmp/$1/trace" | awk '
    { for (i = 1; i < NF; ++i) {
        if ($i == "countdown") c = $(i + 1)
        if ($i == "car" && x == "") x = $(i + 1)
        if ($i == "damage" && d == "") d = $(i + 1)
        if ($i == "net" && $(i + 5) == "damage") n = $(i + 6) } }
    END { printf "%d %d %d %d\n", (c == "" ? -1 : c), x * 100, d, n }')
}

start=$SECONDS
while [ $((SECONDS - start)) -lt "$limit" ]; do
  kill -0 "$host" 2> /dev/null && kill -0 "$join" 2> /dev/null || break
  read_trace host
  host_countdown=$countdown host_x=$x joiner_on_host=$other
  read_trace join
  [ "$host_countdown" -eq 0 ] && [ "$countdown" -eq 0 ] && touch "$tmp/racing"
  { [ "$own" -gt 0 ] || [ "$joiner_on_host" -gt 0 ]; } && touch "$tmp/rammed"
  # Done once both have had the same damage for two looks running (while
  # the host's car pushes the joiner's the damage still grows).
  if [ "$own" -gt 0 ] && [ "$own" -eq "$joiner_on_host" ]; then
    [ "$own" = "${agreed:-}" ] && break
    agreed=$own
  else
    agreed=
  fi
  sleep 1
done
sleep 1
quit_pair

# The figures the two programs last traced, read once both have ended (the
# game ends soon after the ram, between two of the loop's looks at the
# latest lines): the joiner's own car's x and damage, and the host's last
# figure for the joiner's car.
read -r x own < <(awk '{ x = ""; d = ""
    for (i = 1; i < NF; ++i) { if ($i == "car" && x == "") x = $(i + 1); if ($i == "damage" && d == "") d = $(i + 1) }
    if (d != "") { lx = x; ld = d } } END { printf "%d %d\n", lx * 100, ld }' "$tmp/join/trace")
joiner_on_host=$(awk '{ for (i = 1; i < NF; ++i) if ($i == "net" && $(i + 5) == "damage") n = $(i + 6) }
    END { print n + 0 }' "$tmp/host/trace")

check_pair_joined
# The joiner's car stays well short of the straight's far end (x 22): the
# host's car is all it hit.
[ "$x" -lt 1800 ] || { echo "the joiner's car was pushed on to x $((x / 100)), into the far end"; fail=1; }
if [ "$own" -le 0 ]; then
  echo "the joiner's car took no damage from the ram (the host has it at $joiner_on_host;" \
    "countdowns $host_countdown and $countdown, the cars at x $((host_x / 100)) and $((x / 100)))"
  fail=1
elif [ "$own" -ne "$joiner_on_host" ]; then
  echo "the joiner has its car at damage $own, the host at $joiner_on_host"
  fail=1
fi
check_pair_logs_clean
exit $fail
