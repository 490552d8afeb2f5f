#!/usr/bin/env bash
# The player's car runs into the people on the far straight's pavement (the
# route of hits_people.sh, the people as shipped). A body that comes to rest
# dead gets, most times but not always, a pool of blood that spreads on the
# ground under it: of the first ten people killed, some lie in a pool and
# some do not.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

crowd_keys "$tmp/keys.txt"

env ROADMANGLER_OPPONENTS_STOPPED=1 ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 \
  ROADMANGLER_FRAMES=1250 ROADMANGLER_LOG=1 ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" timeout -k 30 300 "$prog" \
  > "$tmp/pools.out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/pools.out"; exit 1; fi

# The log: twice a second for each person simulated "Ped N time T at X Y Z
# state S" (state 6: dead), and "Spill N time T at X Y Z" as a spill starts
# to spread. A pool forms under a body when a spill starts within 0.2 units
# (across the ground) of where the body lay dead within a second of it.
read -r killed pooled < <(awk '
  /^Ped [0-9]+ time [0-9]+ at / && $10 == 6 {
    id = $2
    if (!(id in first)) { first[id] = $4; order[++n] = id }
    k = ++seen[id]; t[id, k] = $4; x[id, k] = $6; z[id, k] = $8
  }
  /^Spill [0-9]+ time [0-9]+ at / { ++s; st[s] = $4; sx[s] = $6; sz[s] = $8 }
  END {
    for (i = 1; i <= n && i <= 10; ++i) {
      id = order[i]
      for (j = 1; j <= s && !(id in pool); ++j)
        for (k = 1; k <= seen[id]; ++k)
          if ((t[id, k] - st[j]) ^ 2 <= 1000 ^ 2 && (x[id, k] - sx[j]) ^ 2 + (z[id, k] - sz[j]) ^ 2 < 0.04) pool[id] = 1
      if (id in pool) pooled++
    }
    print (n < 10 ? n : 10), pooled + 0
  }' "$tmp/pools.out")
echo "$pooled of the first $killed people killed lie in a pool of blood"
fail=0
if [ "$killed" -lt 10 ]; then echo "the car killed $killed people, not ten"; fail=1; fi
if [ "$pooled" -eq 0 ]; then echo "no pool formed under a body"; fail=1; fi
if [ "$pooled" -ge "$killed" ]; then echo "a pool formed under every body"; fail=1; fi
exit $fail
