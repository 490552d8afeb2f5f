# Reads the race trace's car bodies for the checks of random_races.sh (see
# the README's trace description): each "body K" field holds the car's
# matrix (its three axes, then its position), its box in its own frame and
# the points of its hull. read_bodies() fills, for body j = 1..bodies of the
# current line: body_id[j], body_m[j, 0..11], body_box[j, 0..5] (min x y z,
# max x y z), body_hull_n[j] and body_hull[j, 0..3n-1] (x y z of each point).
function read_bodies(   f, i) {
  bodies = 0
  for (f = 29; f + 20 <= NF; f++) {
    if ($f != "body" || $(f + 14) != "box") continue
    body_id[++bodies] = $(f + 1)
    for (i = 0; i < 12; i++) body_m[bodies, i] = $(f + 2 + i)
    for (i = 0; i < 6; i++) body_box[bodies, i] = $(f + 15 + i)
    body_hull_n[bodies] = 0
    if ($(f + 23) == "hull") {
      body_hull_n[bodies] = $(f + 24)
      for (i = 0; i < 3 * body_hull_n[bodies]; i++) body_hull[bodies, i] = $(f + 25 + i)
      f += 24 + 3 * body_hull_n[bodies]
    } else {
      f += 20
    }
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

# wall_depth(j): how far body j's hull reaches past the sample circuit's
# walls (0 when it lies wholly on the road's side of them): its points (the
# box's corners for a body traced without a hull) against the outer walls'
# planes (|x| = 22, |z| = 14) and the infield's (|x| = 18, |z| = 10), the
# point farthest in. The hull, not the box: a crushed corner gives way, and
# the box's corner on that side then stands out of the car into the wall.
function wall_depth(j,   c, n, a, k, x, z, ax, az, d, deepest) {
  deepest = 0
  n = body_hull_n[j] ? body_hull_n[j] : 8
  for (c = 0; c < n; c++) {
    x = body_m[j, 9]; z = body_m[j, 11]
    for (a = 0; a < 3; a++) {
      k = body_hull_n[j] ? body_hull[j, 3 * c + a] : body_box[j, a + (int(c / 2 ^ a) % 2 ? 3 : 0)]
      x += k * body_m[j, 3 * a]; z += k * body_m[j, 3 * a + 2]
    }
    ax = x < 0 ? -x : x; az = z < 0 ? -z : z
    d = ax - 22; if (az - 14 > d) d = az - 14
    if (ax < 18 && az < 10) { d = 18 - ax; if (10 - az < d) d = 10 - az }
    if (d > deepest) deepest = d
  }
  return deepest
}

# note_wall_depths(): after read_bodies(), each car's deepest reach past the
# walls so far (wall_deepest[id], at frame wall_deepest_at[id]) and its reach
# in the newest frame (wall_last[id]).
function note_wall_depths(   j, k, d) {
  for (j = 1; j <= bodies; j++) {
    k = body_id[j]; d = wall_depth(j)
    if (d > wall_deepest[k]) { wall_deepest[k] = d; wall_deepest_at[k] = $2 }
    wall_last[k] = d
  }
}

# walls_crossed(label): prints each car that went more than 0.1 into a wall
# in any frame (beyond the contacts' skin while scraping) or ends more than
# 0.01 inside one; 1 if any did.
function walls_crossed(label,   k, bad) {
  for (k in wall_deepest) {
    if (wall_deepest[k] > 0.1) { printf "%s: car %s went %.3f into a wall at frame %s\n", label, k, wall_deepest[k], wall_deepest_at[k]; bad = 1 }
    if (wall_last[k] > 0.01) { printf "%s: car %s ends %.3f inside a wall\n", label, k, wall_last[k]; bad = 1 }
  }
  return bad
}
