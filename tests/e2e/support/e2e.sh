# Helpers the end-to-end scripts source: a temporary folder, a copy of the
# installation to change, and the check that a screenshot shows the race's scene.

e2e_support="$(dirname "${BASH_SOURCE[0]}")"
. "$e2e_support/../../support/test_ports.sh"

# Awk functions for reading trace lines, put before a program's text
# (awk "$trace_awk"'...'): field(NAME, K), the Kth value after the line's
# first field NAME ("" when it has none); replaying(), 1 when the frame ended
# with the replay on (the last value of "view m v r").
trace_awk='
  function field(name, k,   f) { for (f = 1; f <= NF; f++) if ($f == name) return $(f + k); return "" }
  function replaying() { return field("view", 3) + 0 }
'

# Every program a script starts is bounded: each run under `timeout -k 30 N`
# (a program stuck outside its event loop takes a quit signal only as a note
# for that loop, so the time-out's signal alone would not end it), and a
# program started without a time-out is waited for with wait_at_most.

# wait_at_most SECONDS PID: waits for PID, a child of this shell, to end; one
# still running after SECONDS is killed (saying so). Returns its exit status
# (137 when it was killed).
wait_at_most() {
  local end=$((SECONDS + $1))
  while kill -0 "$2" 2> /dev/null && [ $SECONDS -lt $end ]; do sleep 0.2; done
  if kill -0 "$2" 2> /dev/null; then
    echo "process $2 still ran $1 s on: killed"
    kill -KILL "$2" 2> /dev/null
  fi
  wait "$2"
}

# tap TIME KEY: a script's press of KEY at TIME ms, held $tap_hold ms (100
# unless the script sets it).
tap() { printf '%d key down %s\n%d key up %s\n' "$1" "$2" $(($1 + ${tap_hold:-100})) "$2"; }

# run_on_laps NAME FRAMES [VAR=VALUE ...]: the program ($prog) races the
# two-lap script for FRAMES race frames, seeded, on the stepped clock and with
# the log on, with any further settings given; its trace, last picture and
# output go to $tmp/NAME.trace, NAME.bmp and NAME.out. A failed run ends the
# script.
run_on_laps() {
  local name="$1" frames="$2"
  shift 2
  env ROADMANGLER_NO_WAITS=1 ROADMANGLER_FRAME_MS=40 ROADMANGLER_SEED=1 ROADMANGLER_FRAMES="$frames" ROADMANGLER_LOG=1 \
    ROADMANGLER_INPUT_SCRIPT="$e2e_support/two_laps.keys" ROADMANGLER_TRACE="$tmp/$name.trace" \
    ROADMANGLER_SCREENSHOT="$tmp/$name.bmp" "$@" timeout -k 30 400 "$prog" > "$tmp/$name.out" 2>&1
  local rc=$?
  if [ "$rc" -ne 0 ]; then echo "roadmangler2 exited $rc:"; tail -n 20 "$tmp/$name.out"; exit 1; fi
}

# crowd_keys FILE [LATER]: the two-lap script's first lap to the far corner,
# then a swerve onto the far straight's pavement (the car runs towards -x, so
# left is towards the pavement at z 13 to 14) and straight on along it,
# through the people there. The swerve comes LATER ms later (default 0).
crowd_keys() {
  local later=${2:-0}
  {
    awk '!/^#/ && NF && $1 < 36000' "$e2e_support/two_laps.keys"
    printf '%d  key %s\n' $((36200 + later)) 'down Left' $((37200 + later)) 'up Left' \
      $((37600 + later)) 'down Right' $((38600 + later)) 'up Right'
    echo '46000  key up Up'
  } > "$1"
}

# use_temp_dir: a fresh folder in $tmp, removed when the script ends.
use_temp_dir() {
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
}

# start_xvfb SCREEN: a virtual X server with one screen of SCREEN (WIDTHxHEIGHTxDEPTH)
# on a display number the server finds free itself, so that runs side by side
# never share one; once it takes clients, DISPLAY names it. The server ends
# with the script ($tmp is removed then as well). Fails, saying so, when it
# did not come up within 30 s.
start_xvfb() {
  # The server writes its display number (and a newline) to descriptor 3 once
  # it listens.
  Xvfb -displayfd 3 -screen 0 "$1" 3> "$tmp/display" > /dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2> /dev/null; rm -rf "$tmp"' EXIT
  local i
  for i in $(seq 300); do
    [ "$(wc -l < "$tmp/display")" -ge 1 ] && break
    kill -0 "$xvfb" 2> /dev/null || break
    sleep 0.1
  done
  if [ "$(wc -l < "$tmp/display")" -lt 1 ]; then echo "Xvfb did not come up"; return 1; fi
  export DISPLAY=":$(head -n 1 "$tmp/display")"
}

# copy_installation PROG: a fresh $tmp (as use_temp_dir) holding a copy of the
# program, its driver images, the engine's configuration, the chat's taunts
# and the data folder.
copy_installation() {
  use_temp_dir
  local bin
  bin="$(dirname "$1")"
  cp "$1" "$bin"/*.so "$bin/Zandrix.ini" "$bin/ABUSE.TXT" "$tmp/" && cp -r "$bin/DATA" "$tmp/DATA"
}

# own_installation PROG: copy_installation, and prog names the copy. What a
# run writes beside itself (OPTIONS.TXT at every normal end, the pictures'
# caches) then stays its own while other tests run the same build.
own_installation() {
  copy_installation "$1"
  prog="$tmp/roadmangler2"
}

# stepped_clock: the program's clock moves only as the game moves it (40 ms a
# race frame), so the pauses start-up and the race's beginning hold by design
# (the replay buffer's second, the wait before the first frame, the palette
# fades) take no real time. For runs whose checks do not hang on real time.
stepped_clock() {
  export ROADMANGLER_FRAME_MS=40
}

# scene_pixels BMP: how many pixels of a 24-bit BMP have red in them, not
# counting white and yellow (red and green near full). The cleared screen and
# the 3D view's clear colour are blue and green only; the track's textures
# are not.
scene_pixels() {
  od -An -v -tu1 -w15 -j54 "$1" |
    awk '{ for (i = 1; i + 2 <= NF; i += 3) if ($(i + 2) > 0 && !($(i + 2) >= 240 && $(i + 1) >= 240)) n++ }
         END { print n + 0 }'
}

# check_scene_shown BMP: the screenshot is the 640x480 screen and at least 1%
# of it shows the scene. Prints what is wrong and fails otherwise.
check_scene_shown() {
  local bmp="$1"
  if [ ! -s "$bmp" ]; then echo "no screenshot written to $bmp"; return 1; fi
  local magic size bits
  magic=$(head -c 2 "$bmp")
  size=$(od -An -tu4 -j18 -N8 "$bmp" | awk '{ print $1 "x" $2 }')
  bits=$(od -An -tu2 -j28 -N2 "$bmp" | tr -d ' ')
  if [ "$magic" != "BM" ] || [ "$size" != "640x480" ] || [ "$bits" != "24" ]; then
    echo "screenshot is not a 640x480 24-bit BMP ($magic, $size, $bits bits)"
    return 1
  fi
  local n
  n=$(scene_pixels "$bmp")
  if [ "$n" -lt 3072 ]; then
    echo "the scene is missing from the screen: $n pixels show it, expected at least 3072"
    return 1
  fi
}

# check_track_shown BMP: the screenshot shows the sample track from its start
# point: the grey road ahead (all three channels alike, 64 to 144) over at
# least a tenth of the screen and the red walls over at least a twentieth.
check_track_shown() {
  check_scene_shown "$1" || return 1
  local road wall
  read -r road wall < <(od -An -v -tu1 -w15 -j54 "$1" |
    awk '{ for (i = 1; i + 2 <= NF; i += 3) {
             b = $i; g = $(i + 1); r = $(i + 2)
             if (r >= 64 && r <= 144 && g >= r - 12 && g <= r + 12 && b >= r - 12 && b <= r + 20) road++
             if (r >= 140 && g <= 90 && b <= 90) wall++ } }
         END { print road + 0, wall + 0 }')
  if [ "$road" -lt 30720 ]; then echo "the road is missing: $road grey pixels, expected at least 30720"; return 1; fi
  if [ "$wall" -lt 15360 ]; then echo "the walls are missing: $wall red pixels, expected at least 15360"; return 1; fi
}

# check_sky_clear BMP: the top tenth of a 640x480 screenshot taken from behind
# the player's car lies above the horizon, so at most a tenth of it may be
# grass or wall colours (room for the head-up display, whose backdrops are
# grey). When nothing clears the view there, earlier frames' grass and walls
# stay in it.
check_sky_clear() {
  local world
  world=$(od -An -v -tu1 -w15 -j$((54 + 432 * 1920)) "$1" |
    awk '{ for (i = 1; i + 2 <= NF; i += 3) {
             b = $i; g = $(i + 1); r = $(i + 2)
             if (g > r + 40 && g > b + 40) n++
             else if (r >= 140 && g <= 90 && b <= 90) n++ } }
         END { print n + 0 }')
  if [ "$world" -gt 3072 ]; then
    echo "the world shows above the horizon: $world of the top 30720 pixels are grass or wall"
    return 1
  fi
}

# check_sky_shown BMP: above the horizon, between the walls (rows 64 to 159,
# columns 280 to 359 of a 640x480 screenshot from behind the player's car),
# the sample track's sky shows: blue, clearly bluer than it is red, in at
# least nine tenths of those pixels.
check_sky_shown() {
  local sky
  sky=$(count_pixels "$1" $((479 - 159)) 96 280 360 'b >= 96 && b > r + 40')
  if [ "$sky" -lt 6912 ]; then
    echo "the sky is missing: $sky of 7680 pixels above the horizon are sky blue"
    return 1
  fi
}

# pixel_rgb BMP X Y: "r g b" of a pixel of a 640x480 24-bit BMP (rows bottom up).
pixel_rgb() {
  od -An -tu1 -j$((54 + (479 - $3) * 1920 + $2 * 3)) -N3 "$1" | awk '{ print $3, $2, $1 }'
}

# count_pixels BMP FIRST_ROW ROWS X0 X1 TEST: how many pixels of a 640x480
# 24-bit BMP (rows counted from the bottom, as the file stores them) in
# columns X0 to X1 - 1 pass TEST, an awk condition on r, g and b. One od reads
# all the rows: a process a row cost more than the race the picture came from.
count_pixels() {
  od -An -v -tu1 -w1920 -j$((54 + $2 * 1920)) -N$(($3 * 1920)) "$1" |
    awk -v x0="$4" -v x1="$5" "{ for (x = x0; x < x1; ++x) { b = \$(3 * x + 1); g = \$(3 * x + 2); r = \$(3 * x + 3)
                                                             if ($6) n++ } } END { print n + 0 }"
}

# bmp_rows BMP Y0 Y1 X0 X1: rows Y0 to Y1 (from the top) of a 640x480 24-bit
# BMP, columns X0 to X1, one line a row from the top: its y, then b g r of
# each pixel. One od for them all, as in count_pixels.
bmp_rows() {
  od -An -v -tu1 -w1920 -j$((54 + (479 - $3) * 1920)) -N$((($3 - $2 + 1) * 1920)) "$1" |
    awk -v y1="$3" -v x0="$4" -v x1="$5" '{ line[NR] = y1 - NR + 1
                                            for (x = x0; x <= x1; ++x) line[NR] = line[NR] " " $(3 * x + 1) " " $(3 * x + 2) " " $(3 * x + 3) }
                                          END { for (i = NR; i >= 1; --i) print line[i] }'
}

# set_damage_multiplier CAR_FILE VALUE: the car file's damage multiplier (1.0
# as shipped) becomes VALUE in this installation's copy.
set_damage_multiplier() {
  sed -i "s/^1\.0\( *\/\/ damage multiplier\)\$/$2\1/" "$1"
  grep -q "^$2 .*damage multiplier" "$1" || { echo "no damage multiplier to change in $1"; exit 1; }
}

# two_way_race_path DATA_DIR: the sample circuit's race path in this
# installation's copy runs both ways, as it did when the pursuit tests were
# scripted: an opponent getting near the player then plans a route that turns
# back on the straight it is on, towards a player behind it, and is rammed as
# it comes back. (The circuit as shipped is one way round.)
two_way_race_path() {
  local track="$1/RACES/TRACK1/TRACK1.TXT"
  sed -i '/^START OF OPPONENT PATHS$/,/^END OF OPPONENT PATHS$/ s/, 1001$/, 1/' "$track"
  grep -q ', 1001$' "$track" && { echo "the race path in $track is still one way"; exit 1; }
  return 0
}

# no_traffic DATA_DIR: the sample circuit has no van in this installation's
# copy (its drone path places none), for tests whose routes were scripted
# round the opponents alone: the van waits on the far end, where a pursuer
# following the player would meet it.
no_traffic() {
  local track="$1/RACES/TRACK1/TRACK1.TXT"
  sed -i '/^START OF DRONE PATHS$/,/^END OF DRONE PATHS$/ s/^VAN$/NONE/' "$track"
  grep -q '^VAN$' "$track" && { echo "the drone path in $track still places a van"; exit 1; }
  return 0
}

# no_people DATA_DIR: nobody on the sample circuit's pavement in this
# installation's copy (the pavement's spawn density, the third line after its
# material, becomes 0), for tests whose routes were scripted round the cars
# alone: a car that meets the people, or their bodies, takes another line.
no_people() {
  local track="$1/RACES/TRACK1/TRACK1.TXT"
  awk '$0 == "PAVEMENT.MAT" { n = 4 } n && !--n { $0 = 0 } { print }' "$track" > "$track.new" && mv "$track.new" "$track"
}

# still_people DATA_DIR: the sample's people walk and run on the spot in this
# installation's copy (the stride of their walking and running moves, 30 and
# 40, becomes 0): each stays where it was spawned, turning and fleeing as it
# draws but never moving off, until something knocks it over. For tests whose
# car must meet the people whatever they draw.
still_people() {
  local moves="$1/PEDS/MOVES/BLOKE.TXT"
  awk '/^START OF MOVES$/ { n = 0; on = 1; print; next }
       /^END OF MOVES$/ { on = 0 }
       on && !/^\/\// { if (n % 4 == 0) id = $1; else if (n % 4 == 1 && (id == 30 || id == 40)) { $0 = 0; ++changed }; ++n }
       { print }
       END { exit changed != 2 }' "$moves" > "$moves.new" && mv "$moves.new" "$moves" ||
    { echo "no stride of moves 30 and 40 to change in $moves"; exit 1; }
}

# pickup_gives DATA_DIR NAME SECONDS HANDLER [FLOAT...]: the pickup on the
# start straight (power-up 1, ten seconds of invulnerability as shipped)
# gives in this installation's copy the power-up NAME for SECONDS (0: the
# rest of the race), run by the power-up handler HANDLER with the floats given.
pickup_gives() {
  local file="$1/POWERUP.TXT" name="$2" seconds="$3" handler="$4"
  shift 4
  local floats="$*"
  awk -v name="$name" -v s="$seconds" -v h="$handler" -v n="$#" -v f="${floats// /,}" '
    $0 == "Invulnerability" {
      printf "%s\nINVULN\n0\n%s\n0\n%s\n%d\n", name, s, h, n
      if (n) print f
      printf "0\n0\n-1\n0\n"
      skip = 10
      next
    }
    skip { --skip; next }
    { print }' "$file" > "$file.new" && mv "$file.new" "$file"
  grep -qx "$name" "$file" || { echo "no power-up 1 to change in $file"; exit 1; }
}

# quiet_ford DATA_DIR: the ford's water makes no sound in this installation's
# copy (its volume's sound line becomes NONE), for tests whose races were
# scripted on the random numbers of a silent ford: each splash draws its
# interval, pitch and sound from the game's random numbers, and so moves what
# the people and the opponents draw after it.
quiet_ford() {
  local track="$1/RACES/TRACK1/TRACK1.TXT"
  sed -i '/^SATURATED /,/^5400$/c\NONE' "$track"
  grep -q '^SATURATED ' "$track" && { echo "the ford in $track still sounds"; exit 1; }
  return 0
}

# smoke_off: the options a normal end wrote into $tmp's installation switch
# smoke and flames off for the next run.
smoke_off() {
  sed -i 's/^SmokeOn 1$/SmokeOn 0/' "$tmp/DATA/OPTIONS.TXT" && grep -q '^SmokeOn 0$' "$tmp/DATA/OPTIONS.TXT" ||
    { echo "no SmokeOn option to switch off"; exit 1; }
}

# check_headup_frame BMP: the head-up frame of the sample's pictures is drawn
# through the 2D camera: the grey top panel (0x505860) at the top right, the
# rim of the first curve (0x6080B0) at the top of its middle, and the race
# view (not the picture's black) in the curve's corner above the rim; and the
# speedometer's yellow needle, a line from its inner radius to its outer, on
# its dial (578,356 to 633,411).
check_headup_frame() {
  local r g b needle
  needle=$(count_pixels "$1" $((479 - 411)) 56 578 634 'r > 200 && g > 200 && b < 120')
  if [ "$needle" -lt 8 ]; then echo "the speedometer's needle is missing ($needle pixels)"; return 1; fi
  read -r r g b < <(pixel_rgb "$1" 630 110)
  if [ $(((r - 80) ** 2 + (g - 88) ** 2 + (b - 96) ** 2)) -gt 192 ]; then
    echo "the grey top panel is missing at 630,110: $r $g $b"; return 1
  fi
  read -r r g b < <(pixel_rgb "$1" 132 422)
  if [ $(((r - 96) ** 2 + (g - 128) ** 2 + (b - 176) ** 2)) -gt 192 ]; then
    echo "the head-up curve's rim is missing at 132,422: $r $g $b"; return 1
  fi
  read -r r g b < <(pixel_rgb "$1" 6 423)
  if [ $((r + g + b)) -eq 0 ]; then echo "the curve's corner hides the race view at 6,423"; return 1; fi
}

# network_pair PROG: as copy_installation, but two installations of the
# program, $tmp/host and $tmp/join, that find each other on a socket number
# (and so a port range) that no other test uses meanwhile.
network_pair() {
  copy_installation "$1"
  mkdir "$tmp/host"
  mv "$tmp"/roadmangler2 "$tmp"/*.so "$tmp/Zandrix.ini" "$tmp/ABUSE.TXT" "$tmp/DATA" "$tmp/host/"
  cp -r "$tmp/host" "$tmp/join"
  local socket who
  take_port_range || exit 1
  socket=$(printf '%X' "$port_base")
  for who in host join; do printf '[Network]\nIPXSocket=%s\n' "$socket" > "$tmp/$who/NETWORK.INI"; done
}

# start_pair LIMIT: starts the two programs of a network_pair from the
# command line, the host ("-host") and half a second later the joiner
# ("-join"), each on its keys ($tmp/host.keys, $tmp/join.keys) with its
# trace and output in its folder (trace, out), bounded by LIMIT + 60 s; their
# PIDs in $host and $join.
start_pair() {
  local who
  for who in host join; do
    [ "$who" = join ] && sleep 0.5
    (cd "$tmp/$who" && ROADMANGLER_INPUT_SCRIPT="$tmp/$who.keys" ROADMANGLER_TRACE="$tmp/$who/trace" \
      exec timeout --foreground -k 30 $(($1 + 60)) ./roadmangler2 "-$who" > out 2>&1) &
    if [ "$who" = host ]; then host=$!; else join=$!; fi
  done
}

# quit_pair: tells the two programs of a network_pair (PIDs $host and $join,
# output in out of their folders; each under timeout --foreground, which
# passes the quit on once, where a plain timeout sends it to its whole process
# group as well and a second quit during the shutdown ends the program with 8)
# to quit, as closing the window does, and
# waits for them. Sets fail to 0, or to 1 (saying so, with the last lines
# the program wrote) when one did not end with exit code 0.
quit_pair() {
  kill -TERM "$host" "$join" 2> /dev/null
  local who rc
  fail=0
  for who in host join; do
    if [ "$who" = host ]; then wait "$host"; else wait "$join"; fi
    rc=$?
    [ "$rc" -eq 0 ] && continue
    echo "the $who exited $rc:"
    grep -v '^Network: \(car\|state\) of' "$tmp/$who/out" | tail -20
    fail=1
  done
}

# check_pair_joined: the host of a network_pair had its second player and
# the joiner joined; sets fail to 1, saying so, when not.
check_pair_joined() {
  grep -q 'Network: hosting, 2 players' "$tmp/host/out" || { echo "the host had no second player"; fail=1; }
  grep -q 'Network: joined, 2 players, we are player 1' "$tmp/join/out" || { echo "the joiner did not join"; fail=1; }
}

# check_pair_logs_clean: neither program of a network_pair logged an error
# or a dropped message or item; sets fail to 1, with the first such lines,
# when one did.
check_pair_logs_clean() {
  local who
  for who in host join; do
    if grep -qi 'error\|dropped' "$tmp/$who/out"; then
      echo "the $who logged:"; grep -i 'error\|dropped' "$tmp/$who/out" | head -5; fail=1
    fi
  done
}

# Network runs log "Network: car of player N at X,Z" for each car state received.
# moved OUT PLAYER: how far (the larger of x and z) the positions received
# for that player's car got from the first one received.
moved() {
  sed -n "s/^Network: car of player $2 at \([-0-9.]*\),\([-0-9.]*\)$/\1 \2/p" "$1" |
    awk 'NR == 1 { x = $1; z = $2 }
         { d = $1 - x; if (d < 0) d = -d; e = $2 - z; if (e < 0) e = -e; if (e > d) d = e; if (d > far) far = d }
         END { print far + 0 }'
}
far_enough() { awk -v d="$1" 'BEGIN { exit !(d >= 2) }'; }

# pulsed_drive FILE: the accelerator held from 8 s on, let go for 600 ms
# every 2 s; the race's countdown holds the cars for its first seconds. The
# start-up waits until no key is held, reading the keys at most every half
# second, so a shorter let-go could be missed every time and hold a slow
# start-up for minutes; the pictures' waits are skipped so that start-up is
# over well before 8 s.
pulsed_drive() {
  local t
  for t in $(seq 8000 2000 400000); do printf '%d key down Up\n%d key up Up\n' "$t" $((t + 1400)); done > "$1"
}

# race_pair LIMIT: waits, at most LIMIT seconds, until each of a network
# pair (PIDs $host and $join) has seen the other's car move, or one ended;
# then tells both to quit (quit_pair) and checks that the host had its
# second player, the joiner joined and each saw the other's car move. Sets
# fail as quit_pair does, saying what went wrong.
race_pair() {
  local start=$SECONDS d
  while [ $((SECONDS - start)) -lt "$1" ]; do
    kill -0 "$host" 2> /dev/null && kill -0 "$join" 2> /dev/null || break
    far_enough "$(moved "$tmp/host/out" 1)" && far_enough "$(moved "$tmp/join/out" 0)" && break
    sleep 1
  done
  quit_pair
  check_pair_joined
  d=$(moved "$tmp/host/out" 1)
  far_enough "$d" || { echo "the host never saw the joiner's car move (it got $d from its first place)"; fail=1; }
  d=$(moved "$tmp/join/out" 0)
  far_enough "$d" || { echo "the joiner never saw the host's car move (it got $d from its first place)"; fail=1; }
}
