#!/usr/bin/env bash
# The program's pictures (the introduction, the loading screens and the
# closing pictures) are converted from their TIFF sources on the first run,
# which writes the PIX16 cache; the second run reads the cache and leaves it
# as it was.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
stepped_clock
fail=0
caches="intro6 LOADSCRN intro5 outro1"
# The pictures are the front end's, in its mode's folder.
pictures="$tmp/DATA/32X20X8/PIXELMAP"
# The pictures' caches go; the images shipped only as PIX16 files stay.
for n in $caches; do rm -f "$pictures/PIX16/$n.PIX" "$pictures/PIX8/$n.PIX"; done

ROADMANGLER_FRAMES=3 timeout -k 30 300 "$tmp/roadmangler2" 2> "$tmp/err"
rc=$?
if [ "$rc" -ne 0 ]; then echo "first run exited $rc"; cat "$tmp/err"; exit 1; fi
for n in $caches; do
  f="$pictures/PIX16/$n.PIX"
  if [ ! -s "$f" ]; then echo "first run wrote no $n.PIX"; fail=1; continue; fi
  # The game's own conversions write the cache uncompressed: a binary datafile.
  if [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" != "00000012" ]; then echo "$n.PIX is not a plain datafile"; fail=1; fi
done
[ "$fail" -eq 0 ] || exit 1
# A rewrite shows as a new inode (a file replaced) or a new time to the
# nanosecond (one written over), so the second run may follow at once.
before=$(cd "$pictures/PIX16" && stat -c '%n %i %.9Y %s' *.PIX)

ROADMANGLER_FRAMES=3 timeout -k 30 300 "$tmp/roadmangler2" 2> "$tmp/err"
rc=$?
if [ "$rc" -ne 0 ]; then echo "second run exited $rc"; cat "$tmp/err"; exit 1; fi
after=$(cd "$pictures/PIX16" && stat -c '%n %i %.9Y %s' *.PIX)
if [ "$before" != "$after" ]; then echo "the second run rewrote the cache:"; echo "$before"; echo "$after"; fail=1; fi

# Without its sources the program still starts from the cache alone.
rm -rf "$tmp/DATA/PIXELMAP/TIFFRGB" "$tmp/DATA/PIXELMAP/TIFFX" "$pictures/TIFFRGB"
ROADMANGLER_FRAMES=3 timeout -k 30 300 "$tmp/roadmangler2" 2> "$tmp/err"
rc=$?
if [ "$rc" -ne 0 ]; then echo "cache-only run exited $rc"; cat "$tmp/err"; fail=1; fi
exit $fail
