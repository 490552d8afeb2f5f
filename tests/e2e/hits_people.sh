#!/usr/bin/env bash
# The player's car leaves the far straight's racing line for the pavement and
# runs into the people there. Those it kills are paid for and announced (the
# combos among them), burst into giblets, and fall as ragdolls that lie on the
# ground within a few seconds of the car leaving them, never below it. On a copy of the sample race
# whose pavement holds only three people, killing all three ends the race for
# that reason.
#
# The three flee the car as it comes, and where each runs hangs on the
# pedestrians' random numbers (the panic move and the scream each draw one).
# On the crowd's line one of the three runs back past the car's side; the
# run of three swerves 200 ms earlier, which catches all three with the
# numbers the seeded race draws (swerves from 35950 to 36020 ms do).
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

crowd_keys "$tmp/keys.txt"

race() {
  env ROADMANGLER_OPPONENTS_STOPPED=1 ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 \
    ROADMANGLER_FRAMES=1250 ROADMANGLER_LOG=1 ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" ROADMANGLER_TRACE="$tmp/$1.trace" \
    timeout -k 30 300 "$prog" > "$tmp/$1.out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/$1.out"; exit 1; fi
}

fail=0
race crowd
# The log: "Ped N killed by the player's car: C credits, announcement A,
# combo K", "Ped N time T bursts into G giblets" and, twice a second for each
# person simulated, "Ped N time T at X Y Z state S" (state 6: dead). The
# trace's $4 is the time, $20 the player's credits.
earned=$(awk '{ print $20 }' "$tmp/crowd.trace" | sed -n '1p;$p' | awk 'NR == 1 { a = $1 } NR == 2 { print $1 - a }')
# A body the car still shoves along the pavement ahead of its nose cannot lie
# down: its few seconds count from the last time the car's centre was within
# reach of it (half the car's length and a body's).
read -r kills paid announced combos burst lying below < <(awk -v reach=0.5 '
  FNR == NR { for (i = 1; i < NF; ++i) if ($i == "car") { cx[$4] = $(i + 1); cz[$4] = $(i + 3) }; next }
  /killed by the player.s car/ { killed[$2] = 1; kills++; paid += $8; if ($11 + 0 >= 0) announced++; if ($13 + 0 > 1) combos++ }
  / bursts into [0-9]+ giblets/ { if ($2 in killed) burst++ }
  /^Ped [0-9]+ time [0-9]+ at / {
    id = $2
    t = $4
    if ($7 < -0.01) below++
    if ($10 != 6) next
    if (!(id in left)) left[id] = t
    if (t in cx && (cx[t] - $6) ^ 2 + (cz[t] - $8) ^ 2 < reach * reach) left[id] = t
    if ($7 < 0.1 && t - left[id] <= 3000) lies[id] = 1
  }
  END {
    for (id in killed) if (id in lies) lying++
    print kills + 0, paid + 0, announced + 0, combos + 0, burst + 0, lying + 0, below + 0
  }' "$tmp/crowd.trace" "$tmp/crowd.out")
echo "killed $kills (credits $paid, $announced announced, $combos in combos), $burst giblet bursts, $lying lying, earned $earned"
if [ "$kills" -lt 2 ]; then echo "the car killed $kills people, not a crowd"; fail=1; fi
if [ "$earned" -lt "$paid" ]; then echo "the player earned $earned credits, the kills paid $paid"; fail=1; fi
if [ "$announced" -eq 0 ] || [ "$combos" -eq 0 ]; then echo "no kill was announced or none made a combo"; fail=1; fi
if [ "$burst" -eq 0 ]; then echo "nobody the car killed burst into giblets"; fail=1; fi
if [ "$lying" -ne "$kills" ]; then echo "only $lying of $kills killed lie on the ground within 3 s of the car leaving them"; fail=1; fi
if [ "$below" -ne 0 ]; then echo "$below positions of people are below the ground"; fail=1; fi

# Three people on the pavement: the track's spawn density (the third line
# after the pavement's material) from 38 to 4 per 1000 square metres.
track="$tmp/DATA/RACES/TRACK1/TRACK1.TXT"
awk '$0 == "PAVEMENT.MAT" { n = 4 } n && !--n { $0 = 4 } { print }' "$track" > "$track.new" && mv "$track.new" "$track"
crowd_keys "$tmp/keys.txt" 36000
race three
spawned=$(sed -n 's/^Pedestrians: \([0-9]*\) spawned/\1/p' "$tmp/three.out" | tail -n 1)
if [ "$spawned" != 3 ]; then echo "the copy holds $spawned people, not 3"; exit 1; fi
# Trace: $12 the race-over countdown, $14 the reason (1: every person dead).
awk '
  /^Ped [0-9]+ time [0-9]+ at / && $10 == 6 { dead[$2] = 1 }
  END { n = 0; for (id in dead) n++; if (n != 3) { printf "%d of the 3 people died\n", n; exit 1 } }' "$tmp/three.out" || fail=1
awk '$14 != -1 { reason = $14; over = $12; exit } END {
  if (reason != 1 || over <= 0) { printf "the race ended with reason %s, not 1 (every person dead)\n", reason; exit 1 } }' \
  "$tmp/three.trace" || fail=1
exit $fail
