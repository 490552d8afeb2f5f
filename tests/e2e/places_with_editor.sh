#!/usr/bin/env bash
# The placement editor in a race with the edit keys allowed: in the
# "Accessories" mode a lamp post is dropped at the player's car, moved two
# units along x and the layer saved; in the "Special Volumes" mode a volume of
# the first template is dropped at the car and moved one unit up. The race's
# end writes the layer's autosave; on the next start of the same track the
# lamp post stands where it was left, and SPECSAVE.TXT holds the moved volume.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
data="$tmp/DATA"

# The sample key map: L the edit mode, M edit key 0 (the first drop), O edit
# key 1, F12 edit key 11 (move along x), 0 edit key 12 (move along y), K
# edit key 16 (with Ctrl and Alt: save the layer). The race's first frame is
# at about 2.2 s; the car stands on the grid.
press() { printf '%d key down %s\n%d key up %s\n' "$1" "$2" $(($1 + 100)) "$2"; }
{
  press 3000 L          # Accessories
  press 3400 M          # drop LAMPPOST.ACT
  press 3800 F12
  press 4200 F12
  printf '4600 key down Left Ctrl\n4600 key down Left Alt\n'
  press 4700 K          # save the layer
  printf '4900 key up Left Alt\n4900 key up Left Ctrl\n'
  press 5200 L          # Powerups
  press 5600 L          # Special Volumes
  press 6000 O          # drop template 1
  press 6400 0
} > "$tmp/keys.txt"

env ROADMANGLER_FRAMES=180 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_LOG=1 ROADMANGLER_EDIT_KEYS=1 \
  ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" timeout -k 30 200 "$prog" > "$tmp/edit.out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/edit.out"; exit 1; fi

fail=0
read -r dx dy dz < <(sed -n 's/^Dropped LAMPPOST.ACT at \([-0-9.]*\),\([-0-9.]*\),\([-0-9.]*\)$/\1 \2 \3/p' "$tmp/edit.out")
read -r vx vy vz < <(sed -n 's/^Dropped special volume #[0-9]* at \([-0-9.]*\),\([-0-9.]*\),\([-0-9.]*\)$/\1 \2 \3/p' "$tmp/edit.out")
if [ -z "${dx:-}" ]; then echo "no lamp post was dropped:"; tail -n 5 "$tmp/edit.out"; exit 1; fi
if [ -z "${vx:-}" ]; then echo "no special volume was dropped:"; tail -n 5 "$tmp/edit.out"; exit 1; fi
for f in "ACTORS/TRACK1X.ACT" "MODELS/TRACK1X.DAT" "ACTORS/TRACK1X.ACT autosave" "MODELS/TRACK1X.DAT autosave" \
  "SPECSAVE.TXT"; do
  [ -s "$data/$f" ] || { echo "$f was not written"; fail=1; }
done
# The moved volume's translation row (the fourth after BOX): one unit above
# where it was dropped.
cp "$data/SPECSAVE.TXT" "$tmp/specsave.txt" 2>/dev/null
grep -q "^BOX$" "$tmp/specsave.txt" || { echo "SPECSAVE.TXT holds no box"; fail=1; }
awk -F', *' -v x="$vx" -v y="$vy" -v z="$vz" 'BEGIN { row = 4 }
  /^BOX$/ { row = 0; next }
  row < 4 { if (++row == 4 && ($1 - x)^2 + ($2 - y - 1)^2 + ($3 - z)^2 < 1e-5) found = 1 }
  END { exit !found }' "$tmp/specsave.txt" ||
  { echo "SPECSAVE.TXT lacks the moved volume at $vx,$vy+1,$vz:"; cat "$tmp/specsave.txt"; fail=1; }

# The next start of the same track, without the edit keys.
env ROADMANGLER_FRAMES=3 ROADMANGLER_FRAME_MS=40 ROADMANGLER_LOG=1 timeout -k 30 300 "$prog" > "$tmp/again.out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "the second start exited $rc:"; tail -n 20 "$tmp/again.out"; exit 1; fi
read -r name ax ay az < <(sed -n 's/^Additional actor \(@[^ ]*\) at \([-0-9.]*\),\([-0-9.]*\),\([-0-9.]*\)$/\1 \2 \3 \4/p' \
  "$tmp/again.out" | head -n 1)
if [ -z "${name:-}" ]; then
  echo "the second start loaded no placed lamp post:"; grep -i additional "$tmp/again.out"; fail=1
elif ! awk -v a="$ax" -v b="$az" -v x="$dx" -v z="$dz" 'BEGIN { exit !((a - x - 2)^2 < 1e-4 && (b - z)^2 < 1e-4) }'; then
  echo "the lamp post $name stands at $ax,$az, not two units along x from $dx,$dz"; fail=1
fi
cmp -s "$data/SPECSAVE.TXT" "$tmp/specsave.txt" || { echo "SPECSAVE.TXT changed on the second start"; fail=1; }
exit $fail
