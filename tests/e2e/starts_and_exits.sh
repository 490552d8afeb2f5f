#!/usr/bin/env bash
# The program starts on the sample data (a full installation) and ends normally.
set -u
prog="$1"
"$prog"
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc"; exit 1; fi
