#!/usr/bin/env bash
# A partial installation starts only when the CD its PATHS.TXT names is there.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
copy_installation "$prog"
stepped_clock
printf '# partial installation\r\nCDROM\r\nx\r\nPartial\r\n' > "$tmp/DATA/PATHS.TXT"
fail=0

timeout -k 30 300 "$tmp/roadmangler2" 2> "$tmp/err"
rc=$?
if [ "$rc" -ne 15 ]; then echo "missing CD: exited $rc, expected 15"; fail=1; fi
if ! grep -q "Can't find the Roadmangler CD" "$tmp/err"; then echo "missing CD: no message on stderr"; cat "$tmp/err"; fail=1; fi

mkdir "$tmp/CDROM"
timeout -k 30 300 "$tmp/roadmangler2" 2> "$tmp/err"
rc=$?
if [ "$rc" -ne 0 ]; then echo "CD present: exited $rc, expected 0"; cat "$tmp/err"; fail=1; fi

# The CD line may hold an absolute path of this system (a single '/' does
# not make it a comment); a CD that is not there is named with its line.
printf '# partial installation\r\n%s/MISSING\r\nx\r\nPartial\r\n' "$tmp" > "$tmp/DATA/PATHS.TXT"
timeout -k 30 300 "$tmp/roadmangler2" 2> "$tmp/err"
rc=$?
if [ "$rc" -ne 15 ]; then echo "absolute CD path missing: exited $rc, expected 15"; fail=1; fi
if ! grep -qF "Can't find the Roadmangler CD '$tmp/MISSING' named in DATA/PATHS.TXT (line 2)" "$tmp/err"; then
  echo "absolute CD path missing: the message does not name the path and its line"; cat "$tmp/err"; fail=1
fi
for install in Partial Full; do
  printf '# %s installation\r\n%s/CDROM\r\nx\r\n%s\r\n' "$install" "$tmp" "$install" > "$tmp/DATA/PATHS.TXT"
  timeout -k 30 300 "$tmp/roadmangler2" 2> "$tmp/err"
  rc=$?
  if [ "$rc" -ne 0 ]; then echo "$install installation, absolute CD path: exited $rc, expected 0"; cat "$tmp/err"; fail=1; fi
done

# A debris actor file kept only on the CD is read from there, as the other data files are.
mkdir -p "$tmp/CDROM/DATA/RACES/TRACK1"
cp "$tmp/DATA/GENERAL.TXT" "$tmp/CDROM/DATA/"
mv "$tmp/DATA/RACES/TRACK1/SIGNBITS.ACT" "$tmp/CDROM/DATA/RACES/TRACK1/"
printf '# partial installation\r\nCDROM\r\nx\r\nPartial\r\n' > "$tmp/DATA/PATHS.TXT"
timeout -k 30 300 "$tmp/roadmangler2" 2> "$tmp/err"
rc=$?
if [ "$rc" -ne 0 ]; then echo "debris actors on the CD: exited $rc, expected 0"; cat "$tmp/err"; fail=1; fi
exit $fail
