#!/usr/bin/env bash
# The program starts its sound layer on the sample data's bank and, where no
# audio device opens, plays on silently and still ends normally.
set -u
prog="$1"
. "$(dirname "$0")/support/e2e.sh"
own_installation "$prog"
stepped_clock
fail=0

out=$(ROADMANGLER_LOG=1 timeout -k 30 300 "$prog" 2>&1)
rc=$?
if [ "$rc" -ne 0 ]; then echo "with the dummy audio device: exited $rc"; echo "$out"; fail=1; fi
case "$out" in
  *"Sound: on"*) ;;
  *) echo "with the dummy audio device: sound did not start:"; echo "$out"; fail=1 ;;
esac

out=$(SDL_AUDIODRIVER=no-such-device ROADMANGLER_LOG=1 timeout -k 30 300 "$prog" 2>&1)
rc=$?
if [ "$rc" -ne 0 ]; then echo "without an audio device: exited $rc"; echo "$out"; fail=1; fi
case "$out" in
  *"Sound: off"*) ;;
  *) echo "without an audio device: sound was not off:"; echo "$out"; fail=1 ;;
esac
# The diagnostic log is silent by default: a machine without sound says nothing.
err=$(SDL_AUDIODRIVER=no-such-device timeout -k 30 300 "$prog" 2>&1 >/dev/null)
rc=$?
if [ "$rc" -ne 0 ]; then echo "without an audio device, log off: exited $rc"; fail=1; fi
if [ -n "$err" ]; then echo "without an audio device, log off: printed:"; echo "$err"; fail=1; fi
exit $fail
