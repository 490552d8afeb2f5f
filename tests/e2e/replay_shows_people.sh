#!/usr/bin/env bash
# The first lap along the far straight, past the van of traffic and the
# people on the pavement, into the near corner, where the car scrapes the wall
# and throws sparks and shrapnel; then, those still flying, the action replay:
# a second back at normal speed, wound back to the start, and forwards at
# normal speed to the end. At every time the live race had, the replay shows
# the same people (those with a figure in the world) where they stood, and the
# van shown or hidden as it was. Then the replay is left and the race goes on
# as it does when the replay is entered and left at once: frame for frame its
# random numbers, its cars and its effects are those of that race, and its
# people stand where they stand there.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

# Milliseconds of the stepped clock: everything let go at 46.1 s, R (the
# replay key), ',' (play backwards), PageUp (wind back) to the start, then
# '.' (play forwards) to the end, where it stands from about 100 s; R again
# leaves it.
awk '!/^#/ && NF && $1 < 46100' "$(dirname "$0")/support/two_laps.keys" > "$tmp/race.keys"
cat >> "$tmp/race.keys" <<'KEYS'
46100  key up Up
46100  key up Down
46100  key up Left
46100  key up Right
KEYS
{
  cat "$tmp/race.keys"
  cat <<'KEYS'
46300  key down R
46400  key up R
46600  key down ,
46700  key up ,
47600  key down PageUp
56000  key up PageUp
56400  key down .
56500  key up .
101500 key down R
101600 key up R
KEYS
} > "$tmp/keys.txt"

env ROADMANGLER_OPPONENTS_STOPPED=1 ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 \
  ROADMANGLER_FRAMES=2600 ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" ROADMANGLER_TRACE="$tmp/trace" \
  timeout -k 30 300 "$prog" > "$tmp/out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/out"; exit 1; fi

# The trace: $4 the game time (the replay's clock while it plays), "ped i x y
# z" for each person with a figure, "drone i x y z state s shown k" for each
# drone. The live race runs until the time first goes back. Played forwards
# from the start, every person stands within 0.1 of where it stood (a step of
# its move at most). Played backwards, a move that began blended from another
# is not taken back, nor is a turn, so a person may walk off until its next
# recorded placement: there nine in ten stand within 0.05 and all are
# compared. "view m v r" ends with 1 while the replay plays: the frames
# after it was left are the race's again.
fail=0
awk "$trace_awk"'
  function people(   s, f) { s = ""; for (f = 1; f <= NF; f++) if ($f == "ped") s = s " " $(f + 1) ":" $(f + 2) ":" $(f + 3) ":" $(f + 4); return s }
  function shown(   s, f) { s = ""; for (f = 1; f <= NF; f++) if ($f == "drone") s = s " " $(f + 1) ":" $(f + 8); return s }
  {
    t = $4
    if (!replay && seen && t < last) replay = 1
    if (replay && !replaying()) next
    if (!replay) { if (!seen) first = t; live[t] = people(); drones[t] = shown(); last = t; seen = 1; next }
    if (t < lowest || !frames) lowest = t
    if (frames && t > previous) forwards = 1
    previous = t
    frames++
    if (!(t in live)) next
    if (frames > 1 && shown() != last_shown) toggled = 1
    last_shown = shown()
    if (drones[t] != shown()) { printf "at %d ms the replay shows the drones%s, the race had%s\n", t, shown(), drones[t]; bad = 1 }
    n = split(live[t], a); m = split(people(), b)
    if (n != m) { printf "at %d ms the replay shows %d people, the race had %d\n", t, m, n; bad = 1; next }
    for (i = 1; i <= n; i++) {
      split(a[i], x, ":"); split(b[i], y, ":")
      d = (x[2] - y[2]) ^ 2 + (x[3] - y[3]) ^ 2 + (x[4] - y[4]) ^ 2
      if (x[1] != y[1] || (forwards && d > 0.01)) {
        printf "at %d ms the replay shows person %s, the race had %s\n", t, b[i], a[i]; bad = 1
      }
      if (forwards) { ahead++; continue }
      back++
      if (d <= 0.0025) back_close++
    }
  }
  END {
    if (!frames) { print "the replay never played"; exit 1 }
    if (lowest > first + 40) { printf "the replay went back to %d ms, not to the start (%d ms)\n", lowest, first; bad = 1 }
    if (ahead < 1000 || back < 200) { printf "only %d people compared forwards and %d backwards\n", ahead, back; bad = 1 }
    if (back_close < back * 0.9) { printf "backwards only %d of %d people within 0.05\n", back_close, back; bad = 1 }
    if (!toggled) { print "the van was never shown and hidden again in the replay"; bad = 1 }
    printf "%d replay frames; people compared: %d forwards, %d backwards (%d within 0.05)\n", frames, ahead, back, back_close
    exit bad
  }
' "$tmp/trace" || fail=1

# The same race with the replay entered and at once left again, nothing
# watched, to past 50.5 s.
cat "$tmp/race.keys" - > "$tmp/unwatched.keys" <<'KEYS'
46300  key down R
46400  key up R
46600  key down R
46700  key up R
KEYS
env ROADMANGLER_OPPONENTS_STOPPED=1 ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 \
  ROADMANGLER_FRAMES=1210 ROADMANGLER_INPUT_SCRIPT="$tmp/unwatched.keys" ROADMANGLER_TRACE="$tmp/unwatched" \
  timeout -k 30 300 "$prog" > "$tmp/unwatched.out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 without the replay watched exited $rc:"; tail -n 20 "$tmp/unwatched.out"; exit 1; fi

# Once the replay is left the race goes on as if nothing had been watched:
# at each time both races had after it, the trace's random state, the
# player's car, every car's body (its axes and position) and the effects
# alive are the same, and the same people have a figure, each in its place
# there. The replay was entered with sparks or smoke alive ("effects" counts
# the sparks first, the smoke third), which the race goes on to move and draw.
awk "$trace_awk"'
  function people(   s, f) { s = ""; for (f = 1; f <= NF; f++) if ($f == "ped") s = s " " $(f + 1) ":" $(f + 2) ":" $(f + 3) ":" $(f + 4); return s }
  function cars(   s, f, k) {
    s = ""
    for (f = 1; f <= NF; f++) {
      if ($f == "car") s = s " car " $(f + 1) " " $(f + 2) " " $(f + 3)
      if ($f == "body") for (k = 0; k <= 13; k++) s = s " " $(f + k)
    }
    return s
  }
  function alive(   k, s) { s = ""; for (k = 1; k <= 5; k++) s = s " " field("effects", k); return s }
  FNR == 1 { file++; entered = 0 }
  replaying() {
    if (file == 2 && !entered && field("effects", 1) + field("effects", 3) == 0) { print "no sparks nor smoke alive as the replay was entered"; bad = 1 }
    entered = 1; next
  }
  !entered { next }
  file == 1 { unwatched[$4] = people(); random[$4] = field("random", 1); moved[$4] = cars(); effects[$4] = alive(); next }
  !($4 in unwatched) { next }
  {
    frames++
    if (field("random", 1) != random[$4]) { printf "at %d ms after the replay the random state is %s, without it %s\n", $4, field("random", 1), random[$4]; bad = 1 }
    if (alive() != effects[$4]) { printf "at %d ms after the replay the effects alive are%s, without it%s\n", $4, alive(), effects[$4]; bad = 1 }
    if (cars() != moved[$4]) { printf "at %d ms after the replay the cars stand at\n%s\nwithout it\n%s\n", $4, cars(), moved[$4]; bad = 1 }
    n = split(unwatched[$4], a); m = split(people(), b)
    if (n != m) { printf "at %d ms after the replay %d people have a figure, without it %d\n", $4, m, n; bad = 1 }
    for (i = 1; i <= n && n == m; i++) {
      if (a[i] != b[i]) { printf "at %d ms after the replay a person stands at %s, without it %s\n", $4, b[i], a[i]; bad = 1 }
    }
    if (bad) exit 1
  }
  END {
    if (!bad && frames < 30) { printf "only %d frames after the replay compared\n", frames; bad = 1 }
    exit bad
  }
' "$tmp/unwatched" "$tmp/trace" || fail=1
exit $fail
