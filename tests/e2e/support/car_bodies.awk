# Reads the race trace's car bodies for the checks of random_races.sh (see
# the README's trace description): each "body K" field holds the car's
# matrix (its three axes, then its position) and its box in its own frame.
# read_bodies() fills, for body j = 1..bodies of the current line: body_id[j],
# body_m[j, 0..11] and body_box[j, 0..5] (min x y z, max x y z).
function read_bodies(   f, i) {
  bodies = 0
  for (f = 29; f + 20 <= NF; f++) {
    if ($f != "body" || $(f + 14) != "box") continue
    body_id[++bodies] = $(f + 1)
    for (i = 0; i < 12; i++) body_m[bodies, i] = $(f + 2 + i)
    for (i = 0; i < 6; i++) body_box[bodies, i] = $(f + 15 + i)
    f += 20
  }
}

# inside_body(j, x, y, z, margin): 1 when the world point lies in body j's box
# grown by margin on every side.
function inside_body(j, x, y, z, margin,   dx, dy, dz, a, along) {
  dx = x - body_m[j, 9]; dy = y - body_m[j, 10]; dz = z - body_m[j, 11]
  for (a = 0; a < 3; a++) {
    along = dx * body_m[j, 3 * a] + dy * body_m[j, 3 * a + 1] + dz * body_m[j, 3 * a + 2]
    if (along <= body_box[j, a] - margin || along >= body_box[j, a + 3] + margin) return 0
  }
  return 1
}
