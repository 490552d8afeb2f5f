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
exit $fail
