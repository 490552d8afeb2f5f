#!/usr/bin/env bash
# The player's car leaves the far straight's racing line for the pavement and
# runs into the people there. Those it kills are paid for, burst into
# giblets, and those it knocks over fall as ragdolls that lie on the ground
# within a few seconds of the car leaving them, never below it. With the car
# electrified, everybody on the pavement dies as it comes along, many within
# a second of each other (announced, the combos among them), and killing the
# last of them ends the race for that reason.
#
# Where a person flees as the car comes hangs on the pedestrians' random
# numbers (the panic move, the scream and the steering away each draw), so
# in the test's copy the people walk and run on the spot (still_people): the
# car meets those that stand in its line, whatever they draw. Those of the
# second race stand all across the pavement, most out of the car's line, so
# there the pickup that the car takes on the start straight electrifies it
# (pickup_gives): each person dies as the car comes within reach, wherever
# it stands. The copy has no van, which draws the race's random numbers and
# might nudge the player's car off its line.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
still_people "$tmp/DATA"
no_traffic "$tmp/DATA"

# The swerve comes 0.45 s after the shared route's (anywhere from 0.05 s to
# 1 s later does as well). At the shared time a body sliding along the
# pavement shoves one that died standing where it was, which then counts as
# knocked over though it never fell.
crowd_keys "$tmp/keys.txt" 450

race() {
  env ROADMANGLER_OPPONENTS_STOPPED=1 ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 \
    ROADMANGLER_FRAMES="${2:-1250}" ROADMANGLER_LOG=1 ROADMANGLER_INPUT_SCRIPT="${3:-$tmp/keys.txt}" \
    ROADMANGLER_TRACE="$tmp/$1.trace" \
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
earned() { awk '{ print $20 }' "$1" | sed -n '1p;$p' | awk 'NR == 1 { a = $1 } NR == 2 { print $1 - a }'; }
# Those the car knocks over leave the spot where they stood (the rest, their
# limbs gone in one blow, stand dead where they were: the sample's dead move
# is its standing one). A body the car still shoves along the pavement ahead
# of its nose cannot lie down: its few seconds count from the last time the
# car's centre was within reach of it (half the car's length and a body's).
read -r kills paid burst knocked lying below < <(awk -v reach=0.5 '
  FNR == NR { for (i = 1; i < NF; ++i) if ($i == "car") { cx[$4] = $(i + 1); cz[$4] = $(i + 3) }; next }
  /spawned on/ { sx[$2] = $5; sz[$2] = $7 }
  /killed by the player.s car/ { killed[$2] = 1; kills++; paid += $8 }
  / bursts into [0-9]+ giblets/ { if ($2 in killed) burst++ }
  /^Ped [0-9]+ time [0-9]+ at / {
    id = $2
    t = $4
    if ($7 < -0.01) below++
    if ($10 != 6) next
    if ((sx[id] - $6) ^ 2 + (sz[id] - $8) ^ 2 > 0.0001) moved[id] = 1
    if (!(id in left)) left[id] = t
    if (t in cx && (cx[t] - $6) ^ 2 + (cz[t] - $8) ^ 2 < reach * reach) left[id] = t
    if ($7 < 0.1 && t - left[id] <= 3000) lies[id] = 1
  }
  END {
    for (id in killed) if (id in moved) { knocked++; if (id in lies) lying++ }
    print kills + 0, paid + 0, burst + 0, knocked + 0, lying + 0, below + 0
  }' "$tmp/crowd.trace" "$tmp/crowd.out")
earned=$(earned "$tmp/crowd.trace")
echo "run down: killed $kills (credits $paid), $burst giblet bursts, $knocked knocked over, $lying lying, earned $earned"
if [ "$kills" -eq 0 ]; then echo "the car killed nobody"; fail=1; fi
if [ "$earned" -lt "$paid" ]; then echo "the player earned $earned credits, the kills paid $paid"; fail=1; fi
if [ "$burst" -eq 0 ]; then echo "nobody the car killed burst into giblets"; fail=1; fi
if [ "$knocked" -eq 0 ]; then echo "the car knocked over none of those it killed"; fail=1; fi
if [ "$lying" -ne "$knocked" ]; then echo "only $lying of $knocked knocked over lie on the ground within 3 s of the car leaving them"; fail=1; fi
if [ "$below" -ne 0 ]; then echo "$below positions of people are below the ground"; fail=1; fi

# The action replay over the people just run down, their limbs still
# flying: the throttle let go (the replay's keys act only with no other key
# held), R, ',' (backwards) to before the first blow, '.' (forwards) to the
# end, R again. The race then goes on as it does with the replay entered and
# left at once: at each time both races have after it, the same random
# numbers, cars, people and limbs.
replayed() {
  local name="$1" t
  shift
  { cat "$tmp/keys.txt"; printf '%s\n' '40400 key up Up'; for t in "$@"; do tap "${t%% *}" "${t#* }"; done; } |
    sort -n -s -k1,1 > "$tmp/$name.keys"
}
replayed watched '40500 R' '40800 ,' '42800 .' '45000 R'
replayed unwatched '40500 R' '40800 R'
race watched 1160 "$tmp/watched.keys"
race unwatched 1060 "$tmp/unwatched.keys"
awk "$trace_awk"'
  function things(kind, n,   s, f, k) { s = ""; for (f = 1; f <= NF; f++) if ($f == kind) { s = s " " kind; for (k = 1; k <= n; k++) s = s " " $(f + k) }; return s }
  function state() { return things("random", 1) things("car", 3) things("body", 13) things("ped", 4) things("limb", 4) }
  FNR == 1 { file++; left = 0 }
  file == 1 && !first_limb && / limb / { first_limb = $4 }
  replaying() { left = 1; if (file == 2 && (!lowest || $4 < lowest)) lowest = $4; next }
  !left { next }
  file == 1 { race[$4] = state(); next }
  !($4 in race) { next }
  { frames++ }
  state() != race[$4] && !bad { printf "at %d ms after the replay the race differs; watched:\n%s\nunwatched:\n%s\n", $4, state(), race[$4]; bad = 1 }
  END {
    if (!first_limb || lowest >= first_limb) { printf "the replay went back to %d ms, not before the first limb flew (%d ms)\n", lowest, first_limb; bad = 1 }
    if (frames < 90) { printf "%d frames after the replay compared\n", frames; bad = 1 }
    printf "replayed back to %d ms (the first limb flew at %d ms): %d frames after it compared\n", lowest, first_limb, frames
    exit bad
  }' "$tmp/unwatched.trace" "$tmp/watched.trace" || fail=1

# Fewer people, so that the sample's figures can all be simulated at once
# (30 at the most): the track's spawn density (the third line after the
# pavement's material) from 38 to 20 per 1000 square metres; and the
# electrified car. Everybody dies as the car comes along, many within a
# second of each other. (The last death ends the race before that kill is
# paid, so the credits are checked in the first race alone.)
track="$tmp/DATA/RACES/TRACK1/TRACK1.TXT"
awk '$0 == "PAVEMENT.MAT" { n = 4 } n && !--n { $0 = 20 } { print }' "$track" > "$track.new" && mv "$track.new" "$track"
# Handler 31 gives the car a radius within which it electrocutes people.
pickup_gives "$tmp/DATA" "Shock field" 0 31 3
race shocked
spawned=$(sed -n 's/^Pedestrians: \([0-9]*\) spawned/\1/p' "$tmp/shocked.out" | tail -n 1)
read -r dead kills announced combos < <(awk '
  /killed by the player.s car/ { kills++; if ($11 + 0 >= 0) announced++; if ($13 + 0 > 1) combos++ }
  /^Ped [0-9]+ time [0-9]+ at / && $10 == 6 { dead[$2] = 1 }
  END { n = 0; for (id in dead) n++; print n, kills + 0, announced + 0, combos + 0 }' "$tmp/shocked.out")
echo "electrified: $dead of $spawned dead, $kills killed by the car ($announced announced, $combos in combos)"
if [ "$dead" -ne "$spawned" ]; then echo "$dead of the $spawned people died"; fail=1; fi
if [ "$announced" -eq 0 ] || [ "$combos" -eq 0 ]; then echo "no kill was announced or none made a combo"; fail=1; fi
# Trace: $12 the race-over countdown, $14 the reason (1: every person dead).
awk '$14 != -1 { reason = $14; over = $12; exit } END {
  if (reason != 1 || over <= 0) { printf "the race ended with reason %s, not 1 (every person dead)\n", reason; exit 1 } }' \
  "$tmp/shocked.trace" || fail=1
exit $fail
