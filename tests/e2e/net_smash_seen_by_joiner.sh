#!/usr/bin/env bash
# Two programs play a network game started from the command line. The host's
# car, driven by script, hits the sign standing in the start straight's inner
# lane; the joiner's car stands still. The sign goes on both machines alike:
# the joiner makes the host's smash at the host's point of contact (unless
# its copy of the host's car hit the sign first), and takes on the three
# chunks the host makes of it. Both programs end well and log no error.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
network_pair "$prog"

# The host's car starts in the straight's inner lane a few units ahead of the
# sign (the network start point the seeded draw gives it), facing away from
# it. The countdown ends on the real clock, whenever the race set-up is over
# (after about 10 s plainly, 25 s under the sanitizers on a loaded machine,
# and on a machine loaded more, later still); the drive begins well after it,
# so that its path does not hang on when that was: from 45 s on the car
# reverses straight back into the sign for 6 s. Should the countdown still
# run then, the car reverses again every 30 s until it has hit the sign (the
# loop below ends once the joiner has the sign's chunks). No key is held
# before or between, so the start-up never waits on one.
drive=45000 again=30000 last=225000
for t in $(seq $drive $again $last); do printf '%d key down Down\n%d key up Down\n' "$t" $((t + 6000)); done > "$tmp/host.keys"
: > "$tmp/join.keys"

export ROADMANGLER_LOG=1 ROADMANGLER_FRAMES=200000 ROADMANGLER_NO_WAITS=1
limit=300
start_pair "$limit"

# The joiner makes the smash 40 ms of physics time after the host; the three
# chunks follow as the host makes them.
smashed() { sed -n 's/^Smashed &SIGN|00.ACT at \(.*\), [0-9]* ms$/\1/p' "$1"; }
received() { sed -n 's/^Network smash of &SIGN|00.ACT at //p' "$tmp/join/out"; }
# Where the sign broke on the joiner: at the host's point by the host's item,
# or (when the joiner's copy of the host's car got there first) by that copy.
join_smash() { [ -n "$(received)" ] && received || smashed "$tmp/join/out"; }
start=$SECONDS
while [ $((SECONDS - start)) -lt "$limit" ]; do
  kill -0 "$host" 2> /dev/null && kill -0 "$join" 2> /dev/null || break
  [ -n "$(join_smash)" ] && [ "$(grep -c '^Non-car &10!.* is physical' "$tmp/join/out")" -ge 3 ] && break
  [ $((SECONDS - start)) -gt $((last / 1000 + 30)) ] && [ -z "$(smashed "$tmp/host/out")" ] && break
  sleep 1
done
sleep 1
quit_pair

check_pair_joined
host_smash=$(smashed "$tmp/host/out")
if [ -z "$host_smash" ]; then
  # Where the host's car started, and the countdown when it first moved
  # (trace fields: $10 the countdown, after "car" its x and z).
  awk '{ for (i = 1; i < NF; ++i) if ($i == "car") { x = $(i + 1); z = $(i + 3) } }
       NR == 1 { x0 = x; z0 = z; print "the host'"'"'s car never hit the sign; it started at " x ", " z }
       !moved && (x != x0 || z != z0) { moved = 1; print "it first moved with the countdown at " $10 ", at " x ", " z }
       END { print "and ended at " x ", " z }' "$tmp/host/trace"
  fail=1
elif [ -z "$(join_smash)" ]; then
  echo "the host smashed the sign at $host_smash, the joiner never broke it"
  fail=1
elif [ -n "$(received)" ] && [ "$(received)" != "$host_smash" ]; then
  echo "the host smashed the sign at $host_smash, the joiner made '$(received)' of it"
  fail=1
fi
# The sign breaks once on each machine (on the joiner by the host's item, or
# before it by the joiner's copy of the host's car): it is gone on both.
for who in host join; do
  n=$(grep -c '^Smashed ' "$tmp/$who/out")
  [ "$n" -eq 1 ] || { echo "the $who smashed $n times:"; grep '^Smashed ' "$tmp/$who/out"; fail=1; }
done
# The chunks the host made are the joiner's objects under the same numbers
# (an object at rest that is pushed again becomes physical again).
chunks() { sed -n 's/^Non-car \(&10!.*\) is physical$/\1/p' "$1" | sort -u; }
if [ "$(chunks "$tmp/host/out" | wc -l)" -ne 3 ] || [ "$(chunks "$tmp/host/out")" != "$(chunks "$tmp/join/out")" ]; then
  echo "the host made the chunks $(chunks "$tmp/host/out" | tr '\n' ' '), the joiner has $(chunks "$tmp/join/out" | tr '\n' ' ')"
  fail=1
fi
# Only the host's car paid for the sign.
join_credits=$(awk '{ c[$20]++ } END { for (k in c) n++; print n + 0 }' "$tmp/join/trace")
[ "$join_credits" -le 1 ] || { echo "the joiner's credits changed though its car stood still"; fail=1; }
check_pair_logs_clean
exit $fail
