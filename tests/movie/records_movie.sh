#!/usr/bin/env bash
# A race of a few seconds, then the action replay rewound to its start and
# played for 5 s while Ctrl+R records it; leaving the replay ends the movie.
# DATA/MOVIE000.MOV is then a movie of the animation codec, 640x480, with
# the banner's 48 frames of 41 ms at both ends and a frame for each replay
# frame recorded, lasting its period; no temporary file is left.
set -u
prog="$1"
probe="$2"
. "$(dirname "$0")/../e2e/support/e2e.sh"
own_installation "$prog"
# The options file of the build's folder may name that folder's paths (a run
# there writes its defaults): this copy's movie paths are its own.
awk -v dir="$tmp/DATA" '
  skip { skip = 0; next }
  /^QuickTimeTempPath / { print; print dir "/QTTMP"; skip = 1; next }
  /^QuickTimeMoviePathStub / { print; print dir "/MOVIE"; skip = 1; next }
  { print }
' "$tmp/DATA/OPTIONS.TXT" > "$tmp/options" && mv "$tmp/options" "$tmp/DATA/OPTIONS.TXT"

# Game milliseconds (race frame 0 at 2181 ms): throttle, R at 9000; Home
# rewinds; Ctrl+R (Ctrl first) starts the movie at 9960; "." plays; R at
# 15000 leaves the replay after 125 frames played.
cat > "$tmp/keys.txt" <<'KEYS'
8000   key down Up
8900   key up Up
9000   key down R
9100   key up R
9400   key down Home
9500   key up Home
9880   key down Left Ctrl
9960   key down R
10040  key up R
10080  key up Left Ctrl
10120  key down .
10200  key up .
15000  key down R
15100  key up R
KEYS

env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_FRAMES=340 \
  ROADMANGLER_INPUT_SCRIPT="$tmp/keys.txt" ROADMANGLER_LOG=1 timeout 300 "$prog" > "$tmp/out" 2>&1
rc=$?
if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/out"; exit 1; fi

movie="$tmp/DATA/MOVIE000.MOV"
if [ ! -s "$movie" ]; then echo "no movie written: $(ls "$tmp/DATA" | tr '\n' ' ')"; exit 1; fi
if [ -e "$tmp/DATA/QTTMP" ]; then echo "the temporary movie was left behind"; exit 1; fi
facts=$("$probe" "$movie" 41) || { echo "libavformat cannot read the movie"; exit 1; }
echo "$facts" | tr '\n' ' '; echo
value() { echo "$facts" | sed -n "s/^$1=//p"; }
fail=0
[ "$(value codec)" = qtrle ] || { echo "codec $(value codec), not the animation codec"; fail=1; }
[ "$(value width)x$(value height)" = 640x480 ] || { echo "size $(value width)x$(value height)"; fail=1; }
frames=$(value frames)
replayed=$((frames - 96))
# About 5 s of replay at 40 ms a frame, between the two banners.
if [ "$replayed" -lt 115 ] || [ "$replayed" -gt 135 ]; then echo "$replayed replay frames recorded, not about 125"; fail=1; fi
[ "$(value leading) $(value trailing)" = "48 48" ] || { echo "banner frames of 41 ms: $(value leading) first, $(value trailing) last"; fail=1; }
# Each replay frame lasts the frame's period: 40 ms while it plays (less in
# the few paused frames before "." is pressed).
duration=$(value duration_ms)
if [ "$duration" -gt $((96 * 41 + 40 * replayed)) ] || [ "$duration" -lt $((96 * 41 + 40 * (replayed - 8))) ]; then
  echo "duration $duration ms for 96 banner frames of 41 ms and $replayed of at most 40 ms"; fail=1
fi
exit $fail
