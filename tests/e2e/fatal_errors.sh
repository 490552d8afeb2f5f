#!/usr/bin/env bash
# A fatal error ends the program with 15 and its text on stderr; one raised
# while the shutdown runs ends it with 8. The program's test hook raises them.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
stepped_clock
fail=0

err=$(ROADMANGLER_TEST_FATAL=running timeout -k 30 300 "$prog" 2>&1 >/dev/null)
rc=$?
if [ "$rc" -ne 15 ]; then echo "fatal error: exited $rc, expected 15"; fail=1; fi
case "$err" in
  *"Roadmangler Fatal Error: Can't open 'TEST_HOOK.TXT'"*) ;;
  *) echo "fatal error: text not on stderr: $err"; fail=1 ;;
esac

ROADMANGLER_TEST_FATAL=shutdown timeout -k 30 300 "$prog" 2>/dev/null
rc=$?
if [ "$rc" -ne 8 ]; then echo "fatal error in shutdown: exited $rc, expected 8"; fail=1; fi
exit $fail
