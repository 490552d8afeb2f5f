#!/usr/bin/env bash
# The sound key (F8) turns the game's sound off: from then on nothing is
# played, so nothing is recorded into the action replay either. The player
# drives into the outer wall beside the grid after the countdown; without F8
# the crash's sounds are recorded, with F8 pressed before the race starts no
# sound is recorded after it (the countdown's are, before the press).
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"

cp "$e2e_support/into_the_wall.keys" "$tmp/crash.txt"
# F8 before the race starts (the countdown ends at about 8660 ms).
{ printf '8500 key down F8\n8600 key up F8\n'; cat "$tmp/crash.txt"; } > "$tmp/silent.txt"

# run NAME: 400 race frames with the keys of NAME.txt; the replay's groups in NAME.out.
run() {
  env ROADMANGLER_OPPONENTS_STOPPED=1 ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAMES=400 ROADMANGLER_FRAME_MS=40 \
    ROADMANGLER_SEED=1 ROADMANGLER_REPLAY_DUMP=1 ROADMANGLER_LOG=1 ROADMANGLER_INPUT_SCRIPT="$tmp/$1.txt" \
    timeout -k 10 300 "$prog" > "$tmp/$1.out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/$1.out"; exit 1; fi
}
# sounds_after NAME MS: the sound groups the replay holds after its first
# frame at MS or later.
sounds_after() {
  awk -v from="$2" '$1 == "replay" && $2 == "group" {
      if ($3 == "kind=0") { t = $6; sub(/^time=/, "", t); if (t + 0 >= from) late = 1 }
      if ($3 == "kind=2" && late) n++
    } END { print n + 0 }' "$tmp/$1.out"
}

fail=0
run crash
run silent
grep -q '^Sound: on' "$tmp/crash.out" || { echo "the race had no sound to turn off"; exit 1; }
heard=$(sounds_after crash 8600)
[ "$heard" -gt 0 ] || { echo "the crash recorded no sound, so the test shows nothing"; fail=1; }
after=$(sounds_after silent 8600)
[ "$after" -eq 0 ] || { echo "with the sound off the replay still recorded $after sounds"; fail=1; }
exit $fail
