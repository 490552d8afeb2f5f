#!/usr/bin/env bash
# A race in which the player's car runs down people on the far straight's
# pavement (one at least loses a limb and dies), drives on round the near
# corner and breaks a glass pane of the near end's outer wall into shards,
# while the van of traffic drives its loop. Then the action replay: wound to
# its start, played forwards at normal speed to the end, then backwards at
# normal speed to its start. The dead, their giblets and the car's sparks
# (it scrapes along the far straight's outer wall) fill a buffer of the
# game's size with the race's last half minute or less, which may begin after
# the first limb flew; a buffer of 3.2 MB holds the race from before it. How
# many seconds it holds hangs on the race the random numbers make.
# At every time the live race had, the replay shows each severed limb, each
# shard and the van where the race had it, within 0.05 units.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

# Milliseconds of the stepped clock: the first lap to the far corner, onto
# the pavement into the people (crowd_keys' route), on along the far
# straight's outer wall, off the throttle for a moment well before its end
# to turn right round the near corner (not into its end wall) and on along
# the near end some 4 units off its outer wall, and a long swerve left into
# the panes near its end (broken at about 60.8 s; the shards fly for 2 to
# 3 s).
# Everything let go at 68 s, R (the replay key), Home (to its start),
# '.' (forwards) and 68 s later ',' (backwards): the replay holds no more than
# the race, so it has reached its end and waits there; then as long again,
# for the way back to its start.
{
  awk '!/^#/ && NF && $1 < 36000' "$(dirname "$0")/support/two_laps.keys"
  cat <<'KEYS'
36200  key down Left
37200  key up Left
37600  key down Right
38600  key up Right
40000  key down Right
40400  key up Right
40800  key down Left
41200  key up Left
49100  key up Up
49800  key down Right
50300  key down Up
52300  key up Right
58450  key down Left
60350  key up Left
68000  key up Up
68200  key down R
68300  key up R
68600  key down Home
68700  key up Home
69000  key down .
69100  key up .
137000 key down ,
137100 key up ,
KEYS
} > "$tmp/keys.txt"

env ROADMANGLER_OPPONENTS_STOPPED=1 ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 \
  ROADMANGLER_REPLAY_BYTES=3200000 ROADMANGLER_FRAMES=5200 ROADMANGLER_LOG=1 ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" \
  ROADMANGLER_TRACE="$tmp/trace" \
  timeout -k 30 500 "$prog" > "$tmp/out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/out"; exit 1; fi

fail=0
if ! grep -q '^Smashed tile GLASS' "$tmp/out"; then echo "no pane was broken"; fail=1; fi
if ! grep -q 'killed by the player.s car' "$tmp/out"; then echo "nobody was killed"; fail=1; fi

# The trace: $4 the game time (the replay's clock while it plays), "drone i
# x y z ..." for the van, "limb p.b x y z" for each limb person p lost,
# "debris k x y z" for each piece of smash k's debris. The live race runs
# until the time first goes back; the replay plays back, forwards (the time
# rising), then backwards. The replay's oldest frame lost the groups recorded
# before its time when the buffer wrapped: it shows the places of the next
# frame, and is not compared.
awk '
  function distance(a, b,   x, y) { split(a, x, ":"); split(b, y, ":"); return (x[1] - y[1]) ^ 2 + (x[2] - y[2]) ^ 2 + (x[3] - y[3]) ^ 2 }
  function near(a, b, d) { return distance(a, b) <= d * d }
  # Every thing of a kind in this line, as "name=x:y:z" words.
  function things(kind,   s, f) {
    s = ""
    for (f = 1; f <= NF; f++) if ($f == kind) s = s " " $(f + 1) "=" $(f + 2) ":" $(f + 3) ":" $(f + 4)
    return s
  }
  # Each thing of the live list has one of the same name in the replayed
  # list within 0.05 (pieces of one smash are matched to the nearest not
  # yet matched), and the counts agree.
  function compare(what, live_list, shown,   n, m, a, b, i, j, x, y, used, best, found) {
    n = split(live_list, a, " "); m = split(shown, b, " ")
    if (n != m) { printf "%s at %d ms: %d in the replay, %d in the race\n", what, t, m, n; return 0 }
    for (i = 1; i <= n; i++) {
      split(a[i], x, "="); found = 0
      for (j = 1; j <= m; j++) {
        if (j in used) continue
        split(b[j], y, "=")
        if (x[1] == y[1] && near(x[2], y[2], 0.05) && (!found || distance(x[2], y[2]) < best)) {
          found = j; best = distance(x[2], y[2])
        }
      }
      if (found) used[found] = 1
      if (!found) { printf "%s at %d ms: %s is not where the race had it (replay:%s)\n", what, t, a[i], shown; return 0 }
    }
    return n
  }
  FNR == NR { if (!r && s && $4 < l) r = 1; if (r && (!oldest || $4 < oldest)) oldest = $4; l = $4; s = 1; next }
  {
    t = $4
    if (!replay && seen && t < last) replay = 1
    if (!replay) {
      if (!seen) first = t
      limbs[t] = things("limb"); debris[t] = things("debris"); van[t] = things("drone")
      if (limbs[t] != "" && limbs[t] != last_limbs) { limb_moves++; if (!first_limb) first_limb = t }
      if (debris[t] != "") shard_frames++
      if (seen && van[t] != last_van) van_moves++
      last_limbs = limbs[t]; last_van = van[t]; last = t; seen = 1
      next
    }
    if (t < lowest || !frames) lowest = t
    if (frames && t < previous) backwards = 1
    if (backwards && t == lowest) back_at_start = 1
    if (frames && t > previous && !backwards) forwards = 1
    previous = t
    frames++
    if (!(t in van) || t == oldest) next
    dir = backwards ? "back" : forwards ? "fwd" : ""
    if (dir == "") next
    ok = compare("limbs", limbs[t], things("limb")); if (limbs[t] != "" && ok) limb_ok[dir]++
    if (limbs[t] != "" && !ok) bad = 1
    ok = compare("debris", debris[t], things("debris")); if (debris[t] != "" && ok) shard_ok[dir]++
    if (debris[t] != "" && !ok) bad = 1
    if (!compare("the van", van[t], things("drone"))) bad = 1
    else van_ok[dir]++
  }
  END {
    if (!frames) { print "the replay never played"; exit 1 }
    if (limb_moves < 10) { printf "the live race had %d frames of flying limbs\n", limb_moves; bad = 1 }
    if (shard_frames < 25) { printf "the live race had %d frames of shards\n", shard_frames; bad = 1 }
    if (van_moves < 100) { printf "the van moved in %d frames of the race\n", van_moves; bad = 1 }
    if (lowest >= first_limb) { printf "the replay went back to %d ms, not before the first limb flew (%d ms)\n", lowest, first_limb; bad = 1 }
    if (!back_at_start) { printf "the replay did not play backwards to where it began (%d ms)\n", lowest; bad = 1 }
    if (limb_ok["fwd"] < 100 || limb_ok["back"] < 100) { printf "limbs matched in %d frames forwards, %d backwards\n", limb_ok["fwd"], limb_ok["back"]; bad = 1 }
    if (shard_ok["fwd"] < 25 || shard_ok["back"] < 25) { printf "shards matched in %d frames forwards, %d backwards\n", shard_ok["fwd"], shard_ok["back"]; bad = 1 }
    if (van_ok["fwd"] < 700 || van_ok["back"] < 700) { printf "the van matched in %d frames forwards, %d backwards\n", van_ok["fwd"], van_ok["back"]; bad = 1 }
    printf "%d replay frames; matched forwards and backwards: limbs %d %d, shards %d %d, the van %d %d\n", frames, limb_ok["fwd"], limb_ok["back"], shard_ok["fwd"], shard_ok["back"], van_ok["fwd"], van_ok["back"]
    exit bad
  }
' "$tmp/trace" "$tmp/trace" || fail=1
exit $fail
