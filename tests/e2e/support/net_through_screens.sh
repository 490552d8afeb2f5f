# Two programs set up a network game through the screens on the real clock,
# keys at a player's pace, with no wait-skipping switch: the host chooses the
# network game, hosts from the join screen, starts from the game-type screen
# and takes its car; the joiner chooses the network game, joins the game
# found and takes its car. One of them then presses no key on the loading
# picture and waits out its full 20 s; the other passes it at once. The host
# presses Return on its start screen until the race starts (refused until the
# joiner waits there too). Both race once both race loops run (the scripts
# wait for the test to see both traces begin), the host backing up and the
# joiner driving forward, each until the other has seen its car move in its
# race trace. Then the host quits as a player does (Ctrl+Q, Return on the
# question, a key now and then through the closing pictures); the joiner is
# told the host ended the game, passes the closing pictures with Return, and
# both end with 0. Sourced by the scripts of the two orders,
# after e2e.sh.
#   race_through_screens SLOW   (SLOW: host or join, who waits)

# tap TIME KEY: a press of 250 ms, long enough for a screen's pass under the
# sanitizers on a loaded machine, short of the 300 ms key repeat.
tap_hold=250
# taps KEY FROM TO: KEY pressed every 1.5 s from FROM to TO.
taps() {
  local t
  for t in $(seq "$2" 1500 "$3"); do tap "$t" "$1"; done
}
# hold KEY FROM TO: KEY held 1.4 s of every 2 s from FROM to TO (the race's
# start waits until no key is held).
hold() {
  local t
  for t in $(seq "$2" 2000 "$3"); do printf '%d key down %s\n%d key up %s\n' "$t" "$1" $((t + 1400)) "$1"; done
}

# drive_until_seen KEY WHO (within a script's keys, after its wait for the
# race loops, at $drive): KEY held from drive + 500 ms until the test has
# seen WHO's car move in the other copy's trace (it then makes $tmp/WHO_seen;
# the script's time stands still while it waits, the key staying held).
drive_until_seen() {
  printf '%d key down %s\n%d wait %s\n%d key up %s\n' $((drive + 500)) "$1" $((drive + 1000)) "$tmp/$2_seen" \
    $((drive + 1500)) "$1"
}

# The loading picture's hold, as the log says it.
held_ms() { sed -n 's/^Loading picture held \([0-9]*\) ms$/\1/p' "$1" | head -1; }

# moved_in_trace TRACE PLAYER: how far (the larger of x and z) player's car
# got in the trace from where the trace first showed it. A running program
# writes its trace in blocks, so the last line read may be cut short, a
# number cut to a few digits faking a move: only whole lines are read.
moved_in_trace() {
  head -n "$(wc -l 2> /dev/null < "$1" || echo 0)" "$1" 2> /dev/null |
    awk -v p="$2" '{ for (i = 1; i + 4 <= NF; ++i) if ($i == "net" && $(i + 1) == p) {
                     x = $(i + 2); z = $(i + 4)
                     if (!seen) { x0 = x; z0 = z; seen = 1 }
                     d = x - x0; if (d < 0) d = -d; e = z - z0; if (e < 0) e = -e; if (e > d) d = e
                     if (d > far) far = d } }
         END { print far + 0 }'
}

# await_ends SECONDS WHO...: waits up to SECONDS in all for each program
# named (host, join: PIDs $host and $join, output in out of their folders) to
# end by itself; one still running then is told to quit. Sets fail to 0, or
# to 1 (saying so, with the last lines the program wrote) when one had to be
# told or did not end with 0.
await_ends() {
  local end=$((SECONDS + $1)) who rc
  shift
  fail=0
  for who in "$@"; do
    while kill -0 "${!who}" 2> /dev/null && [ $SECONDS -lt $end ]; do sleep 1; done
    if kill -0 "${!who}" 2> /dev/null; then
      echo "the $who did not end by itself:"; grep -v '^Network: \(car\|state\) of' "$tmp/$who/out" | tail -20
      kill -TERM "${!who}" 2> /dev/null
      fail=1
    fi
    wait "${!who}"
    rc=$?
    [ "$rc" -eq 0 ] && continue
    echo "the $who exited $rc:"; grep -v '^Network: \(car\|state\) of' "$tmp/$who/out" | tail -20
    fail=1
  done
}

race_through_screens() {
  local slow="$1"
  network_pair "$prog"
  unset ROADMANGLER_NO_WAITS
  # Both copies start together. Each script waits for its main menu (its
  # first screen's picture), however long start-up and the introduction
  # picture take on a loaded machine. The race set-up before the loading
  # picture takes a few seconds; the slow copy's keys come back 25 s (a slow
  # set-up on a loaded machine) plus the picture's 20 s after its car.
  local menu=2000 setup=25000 picture=20000 car_h car_j drive quit limit=360
  car_h=$((menu + 10000))
  car_j=$((menu + 23000))
  # The host's start screen takes Return until after the slow copy's picture.
  # At drive both scripts wait until both race loops run (the loading picture
  # is behind them, so a key held no longer stops it), then each holds its
  # key until the other copy has seen its car move: the cars are free only
  # some seconds after the loops begin, and on a loaded machine a fixed
  # spell of driving was once too short to back 2 units away. Each car stops
  # as soon as it has been seen, well short of the walls. quit is then the
  # scripts' time of the quit.
  drive=$((car_j + setup + picture + 5000))
  quit=$((drive + 3000))
  {
    echo "0 wait $tmp/host/shots/screen01.bmp"
    tap $menu Down
    tap $((menu + 1000)) Return        # main menu: network game
    tap $((menu + 4000)) Return        # join screen: host a game
    tap $((menu + 7000)) Return        # game type: start
    # The car: the first of the list (the joiner takes the last; a car the
    # other player took is marked taken and refused).
    for i in 0 1 2 3 4 5; do tap $((car_h - 2500 + i * 350)) Up; done
    tap $car_h Return
    # The loading picture, then the start screen until the joiner is ready
    # there too.
    if [ "$slow" = host ]; then taps Return $((car_h + setup + picture)) $((drive - 1000)); else taps Return $((car_h + 3000)) $((drive - 1000)); fi
    echo "$drive wait $tmp/racing"
    drive_until_seen Down host
    echo "$quit wait $tmp/quit"
    # Ctrl+Q; Return on the question ("Quit" lit first) and on each closing
    # picture.
    printf '%d key down Left Ctrl\n%d key down Q\n%d key up Q\n%d key up Left Ctrl\n' \
      $((quit + 500)) $((quit + 700)) $((quit + 950)) $((quit + 1000))
    taps Return $((quit + 2500)) $((quit + 30000))
  } | sort -n -s -k1,1 > "$tmp/host.keys"
  # The joiner's join screen takes Return 3 s after the host hosts, its game
  # listed by then; the car chooser comes once the host said which cars are
  # taken. The joiner joins while the host sets its race up.
  {
    echo "0 wait $tmp/join/shots/screen01.bmp"
    tap $menu Down
    tap $((menu + 1000)) Return        # main menu: network game
    echo "$((menu + 13000)) wait $tmp/hosting"
    tap $((menu + 16000)) Return       # join screen: the host's game, selected once listed
    for i in 0 1 2 3 4 5; do tap $((car_j - 2500 + i * 350)) Down; done
    tap $car_j Return                  # the car: the last of the list
    # The loading picture; on the start screen the joiner waits for the host
    # (Return is refused there; the accelerator would light "Leave").
    if [ "$slow" = join ]; then
      hold Up $((car_j + setup + picture)) $((drive - 2000))
    else
      taps Return $((car_j + 2000)) $((car_j + 14000))
      hold Up $((car_j + 16000)) $((drive - 2000))
    fi
    echo "$drive wait $tmp/racing"
    drive_until_seen Up join
    echo "$quit wait $tmp/quit"
    # Told that the host ended the game (3 s), then the closing pictures:
    # Return now and then.
    taps Return $((quit + 6000)) $((quit + 45000))
  } | sort -n -s -k1,1 > "$tmp/join.keys"

  export ROADMANGLER_LOG=1 ROADMANGLER_FRAMES=200000
  local start=$SECONDS who
  start_copy() {
    mkdir "$tmp/$1/shots"
    (cd "$tmp/$1" && ROADMANGLER_INPUT_SCRIPT="$tmp/$1.keys" ROADMANGLER_SCREEN_SHOTS="$tmp/$1/shots" \
      ROADMANGLER_SCREENSHOT="$tmp/$1/race.bmp" ROADMANGLER_TRACE="$tmp/$1/trace" \
      exec timeout --foreground -k 30 $((limit + 60)) ./roadmangler2 -nocutscenes > out 2>&1) &
  }
  start_copy host
  host=$!
  start_copy join
  join=$!
  both_alive() { kill -0 "$host" 2> /dev/null && kill -0 "$join" 2> /dev/null && [ $((SECONDS - start)) -lt "$limit" ]; }
  until grep -q '^Network: hosting' "$tmp/host/out"; do both_alive || break; sleep 0.5; done
  touch "$tmp/hosting"
  # The race loops run once their traces begin.
  until [ -s "$tmp/host/trace" ] && [ -s "$tmp/join/trace" ]; do both_alive || break; sleep 1; done
  touch "$tmp/racing"
  until [ -e "$tmp/join_seen" ] && [ -e "$tmp/host_seen" ]; do
    both_alive || break
    far_enough "$(moved_in_trace "$tmp/host/trace" 1)" && touch "$tmp/join_seen"
    far_enough "$(moved_in_trace "$tmp/join/trace" 0)" && touch "$tmp/host_seen"
    sleep 1
  done
  for who in host join; do cp "$tmp/$who/out" "$tmp/$who/before_quit"; done
  touch "$tmp/quit"
  # Both end by themselves: the host through its quit, the joiner once told.
  await_ends 120 host join
  grep -q '^Network: hosting, 1 players' "$tmp/host/out" || { echo "the host did not host"; fail=1; }
  grep -q '^Network: joined, 2 players, we are player 1' "$tmp/join/out" || { echo "the joiner did not join"; fail=1; }
  # Each saw the other's car move, in its race trace and in the car states it
  # received.
  local d
  d=$(moved_in_trace "$tmp/host/trace" 1)
  far_enough "$d" || { echo "the host's trace never showed the joiner's car move (it got $d from its first place)"; fail=1; }
  d=$(moved_in_trace "$tmp/join/trace" 0)
  far_enough "$d" || { echo "the joiner's trace never showed the host's car move (it got $d from its first place)"; fail=1; }
  d=$(moved "$tmp/host/out" 1)
  far_enough "$d" || { echo "the host never received the joiner's car moving (it got $d)"; fail=1; }
  d=$(moved "$tmp/join/out" 0)
  far_enough "$d" || { echo "the joiner never received the host's car moving (it got $d)"; fail=1; }
  # The slow copy waited out the picture, the other passed it at once.
  local held_slow held_fast fast
  fast=$([ "$slow" = host ] && echo join || echo host)
  held_slow=$(held_ms "$tmp/$slow/out")
  held_fast=$(held_ms "$tmp/$fast/out")
  [ "${held_slow:-0}" -ge $((picture - 100)) ] || { echo "the $slow held the loading picture ${held_slow:-no} ms, not 20 s"; fail=1; }
  [ -n "$held_fast" ] && [ "$held_fast" -lt 10000 ] || { echo "the $fast held the loading picture ${held_fast:-no} ms"; fail=1; }
  # Until the quit nobody left or was dropped, and neither was told the game
  # ended; then the joiner was told the host ended it.
  for who in host join; do
    if grep -q '^Message: \|left the game' "$tmp/$who/before_quit"; then
      echo "the $who fell out of the game:"; grep '^Message: \|left the game' "$tmp/$who/before_quit"; fail=1
    fi
  done
  grep -q '^Message: The host has ended the game$' "$tmp/join/out" ||
    { echo "the joiner was not told the host ended the game:"; grep '^Message: ' "$tmp/join/out"; fail=1; }
  if [ -n "${RM_KEEP_SHOTS:-}" ]; then
    for who in host join; do
      mkdir -p "$RM_KEEP_SHOTS/$who" && cp "$tmp/$who"/shots/*.bmp "$tmp/$who"/race.bmp "$tmp/$who/out" "$tmp/$who/trace" "$RM_KEEP_SHOTS/$who/"
    done
  fi
}
