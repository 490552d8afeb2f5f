# Writes a seeded script of random player keys (see README "Scripted input"):
#   awk -v seed=N -v from=MS -v to=MS -f random_keys.awk
# Stretches of driving (throttle or reverse, steering, the handbrake), coasting,
# camera changes, the in-car view, the recovery key and visits to the action
# replay (winding, playing both ways, pausing, its cameras), until `to` game ms.
# Its own random numbers (the minimal standard generator, exact in awk's
# doubles) give the same script on every awk.
function next_random() { state = (state * 48271) % 2147483647; return state }
function pick(n) { return next_random() % n }
function between(lo, hi) { return lo + pick(hi - lo + 1) }
function step(at, what, key) { printf "%d  key %s %s\n", at, what, key }
function tap(at, key) { step(at, "down", key); step(at + 100, "up", key); return at + 100 }
function hold(at, ms, key) { step(at, "down", key); step(at + ms, "up", key); return at + ms }
BEGIN {
  state = seed % 2147483646 + 1
  t = from
  while (t < to) {
    r = pick(100)
    if (r < 55) {
      # Drive: throttle or reverse, perhaps steering, perhaps the handbrake.
      ms = between(400, 4000)
      pedal = pick(10) < 7 ? "Up" : "Down"
      s = pick(3)
      steer = s == 0 ? "" : s == 1 ? "Left" : "Right"
      brake = pick(8) == 0
      step(t, "down", pedal)
      if (steer != "") step(t, "down", steer)
      if (brake) step(t, "down", "Space")
      t += ms
      step(t, "up", pedal)
      if (steer != "") step(t, "up", steer)
      if (brake) step(t, "up", "Space")
    } else if (r < 65) {
      t = tap(t, "Tab")
    } else if (r < 70) {
      t = tap(t, "4")
    } else if (r < 78) {
      # The replay: a few of its keys, then back to the race.
      t = tap(t, "R") + 200
      n = between(1, 4)
      for (i = 0; i < n; i++) {
        k = pick(6)
        if (k == 0) t = hold(t, between(300, 2500), "PageUp")
        else if (k == 1) t = hold(t, between(300, 2500), "PageDown")
        else if (k == 2) t = tap(t, ",")
        else if (k == 3) t = tap(t, ".")
        else if (k == 4) t = tap(t, "Keypad *")
        else t = tap(t, "Space")
        t += between(200, 2500)
      }
      t = tap(t, "R")
    } else if (r < 81) {
      t = tap(t, "Insert")
    } else {
      t += between(200, 2000)
    }
    t += 100
  }
}
