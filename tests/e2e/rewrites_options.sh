#!/usr/bin/env bash
# The program loads the game's text files at start-up and rewrites OPTIONS.TXT
# when it quits, keeping what it read.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
copy_installation "$prog"
stepped_clock
rm -f "$tmp/DATA/OPTIONS.TXT"
fail=0

timeout -k 30 300 "$tmp/roadmangler2" 2> "$tmp/err"
rc=$?
if [ "$rc" -ne 0 ]; then echo "first run: exited $rc"; cat "$tmp/err"; fail=1; fi
if ! grep -q '^PlayerName 0$' "$tmp/DATA/OPTIONS.TXT" 2> /dev/null; then echo "no OPTIONS.TXT written"; fail=1; fi

# A changed name and volume survive the next run; the map render rectangle is reset.
sed -i -e '/^PlayerName 1$/{n;s/.*/ZORBA/}' -e 's/^EVolume .*/EVolume 2/' -e 's/^MapRenderX .*/MapRenderX 1.0/' \
  "$tmp/DATA/OPTIONS.TXT"
chmod a-w "$tmp/DATA/OPTIONS.TXT"
timeout -k 30 300 "$tmp/roadmangler2" 2> "$tmp/err"
rc=$?
if [ "$rc" -ne 0 ]; then echo "second run: exited $rc"; cat "$tmp/err"; fail=1; fi
for line in ZORBA 'EVolume 2' 'MapRenderX 80.000000'; do
  if ! grep -qx "$line" "$tmp/DATA/OPTIONS.TXT"; then echo "second run: no line '$line'"; fail=1; fi
done

# A missing start-up file ends the program with its message.
rm "$tmp/DATA/TEXT.TXT"
timeout -k 30 300 "$tmp/roadmangler2" 2> "$tmp/err"
rc=$?
if [ "$rc" -ne 15 ]; then echo "no TEXT.TXT: exited $rc, expected 15"; fail=1; fi
if ! grep -q "Can't open TEXT.TXT file" "$tmp/err"; then echo "no TEXT.TXT: no message"; cat "$tmp/err"; fail=1; fi
exit $fail
