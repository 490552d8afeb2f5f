// Swept contact primitives: tables of segment and sphere cases against
// boxes, spheres, hull planes and edges (start inside, grazes, the skins).
#include <cmath>
#include <vector>

#include "physics_fixture.h"

namespace {

using ::testing::ExitedWithCode;

const qv_bounds3 kCube{V(-1, -1, -1), V(1, 1, 1)};

// The tolerance is absolute and applies to each axis separately, not to the length of the
// difference.
void ExpectVec(const qv_vector3& got, const qv_vector3& want, const char* what, double tol = 1e-5) {
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(got.v[a], want.v[a], tol) << what << " axis " << a;
}

HullPtr CubeHull() {
  std::vector<qv_vector3> c;
  // The three low bits of i choose the signs of x, y and z: i = 5 gives (1, -1, 1).
  for (int i = 0; i < 8; ++i) c.push_back(V(i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f));
  HullPtr h = HullOf(c);
  // EXPECT is used because the function returns a value; gtest's ASSERT macros return early
  // without one and compile only in void functions.
  EXPECT_EQ(BuildConvexHull(h.get()), kZolt_hull_solid);
  return h;
}

struct Segment_case {
  const char* name;
  qv_vector3 start, end;
  // -1 means the start is already inside, 0 a miss, and 64 an end point just outside the surface
  // but within the skin. Other positive values name the face or plane entered. The sphere table
  // uses 2 for its skin.
  int result;  // of the Enters test; the Hits test gives 0 for 2 and 64
  float t;
  // Normals point into the solid, against its outward direction: entering through the minimum x
  // face gives (1, 0, 0).
  qv_vector3 point, normal;
};

TEST(ZoltSegmentEntersBox, Cases) {
  // Entering at x = -1 on the way from -3 to 3 gives t = 2 / 6 = 1/3. In the edge case both axes
  // are over by 0.0028, a distance of about 0.00396, which is still within the skin; the point is
  // then clamped onto the edge and the normal is the unit diagonal.
  const Segment_case cases[] = {
      {"start inside", V(0, 0, 0), V(5, 0, 0), -1, 0, V(0, 0, 0), V(0, 0, 0)},
      {"through the minimum x face", V(-3, 0, 0), V(3, 0, 0), 5, 1 / 3.f, V(-1, 0, 0), V(1, 0, 0)},
      {"through the maximum y face", V(0.5f, 3, 0), V(0.5f, -3, 0), 2, 1 / 3.f, V(0.5f, 1, 0), V(0, -1, 0)},
      {"grazing a corner at t = 1", V(3, 3, 0), V(1, 1, 0), 1, 1, V(1, 1, 0), V(-1, 0, 0)},
      {"ending 0.004 outside", V(3, 0.5f, 0), V(1.004f, 0.5f, 0), 64, 1, V(1, 0.5f, 0), V(-1, 0, 0)},
      {"ending 0.004 off an edge", V(3, 3, 0), V(1.0028f, 1.0028f, 0), 64, 1, V(1, 1, 0),
       V(-0.7071068f, -0.7071068f, 0)},
      {"ending 0.006 outside", V(3, 0, 0), V(1.006f, 0, 0), 0, 0, {}, {}},
      {"passing beside", V(-3, 2, 0), V(3, 2, 0), 0, 0, {}, {}},
  };
  for (const Segment_case& c : cases) {
    qv_vector3 point{}, normal{};
    // No case expects -7, so a t that was left unwritten on a hit shows up as a failure.
    qv_scalar t = -7;
    EXPECT_EQ(ZoltSegmentEntersBox(&c.start, &c.end, &kCube, &point, &normal, &t), c.result) << c.name;
    qv_vector3 hit_point{};
    qv_scalar hit_t = -7;
    int hits = ZoltSegmentHitsBox(&c.start, &c.end, &kCube, &hit_point, &hit_t);
    // The Hits test has no skin, so an end point just outside is a plain miss for it.
    EXPECT_EQ(hits, c.result == 64 ? 0 : c.result) << c.name;
    // After a miss the outputs are not compared, so callers should not rely on them.
    if (c.result == 0) continue;
    EXPECT_NEAR(t, c.t, 1e-6) << c.name;
    ExpectVec(point, c.point, c.name);
    // A start inside crosses no face, so there is no normal to compare.
    if (c.result > 0) ExpectVec(normal, c.normal, c.name);
  }
}

TEST(ZoltPointNearBox, ClampsThePointIntoTheBox) {
  qv_vector3 clamped, inside = V(0.5f, -0.5f, 0), outside = V(2, 0, -3);
  EXPECT_EQ(ZoltPointNearBox(&kCube, &inside, 0, &clamped), 1);
  ExpectVec(clamped, inside, "inside");
  // The limit is a squared distance and is inclusive. The point clamps to (1, 0, -1), which is 1
  // and 2 away on x and z, so 1 + 4 = 5: a limit of 4.9 fails and 5.0 passes.
  EXPECT_EQ(ZoltPointNearBox(&kCube, &outside, 4.9f, &clamped), 0);
  EXPECT_EQ(ZoltPointNearBox(&kCube, &outside, 5.0f, &clamped), 1);
  ExpectVec(clamped, V(1, 0, -1), "outside");
}

TEST(ZoltSegmentEntersSphere, Cases) {
  // The last member is the square of the first, the radius; the 0.5 spheres below carry 0.25. Both
  // have to be set together.
  tZolt_sphere sphere{1, V(0, 0, 0), 1};
  // For the off-centre path, the surface at y = 0.6 lies at x = -sqrt(1 - 0.36) = -0.8, so t = (3
  // - 0.8) / 6. The skin is relative to the radius: 0.001 outside counts as a touch at t = 1 and
  // 0.01 does not.
  const Segment_case cases[] = {
      {"start inside", V(0.5f, 0, 0), V(5, 0, 0), -1, 0, V(0.5f, 0, 0), {}},
      {"through the centre", V(-3, 0, 0), V(3, 0, 0), 1, 1 / 3.f, V(-1, 0, 0), V(1, 0, 0)},
      {"off-centre", V(-3, 0.6f, 0), V(3, 0.6f, 0), 1, (3 - 0.8f) / 6, V(-0.8f, 0.6f, 0), V(0.8f, -0.6f, 0)},
      {"ending 0.1% of the radius outside", V(-3, 0, 0), V(-1.001f, 0, 0), 2, 1, V(-1, 0, 0), V(1, 0, 0)},
      {"ending 1% outside", V(-3, 0, 0), V(-1.01f, 0, 0), 0, 0, {}, {}},
      {"too short a motion", V(-1.0001f, 0, 0), V(-1.0f + 0.0001f, 0, 0), 0, 0, {}, {}},
      {"passing beside", V(-3, 1.1f, 0), V(3, 1.1f, 0), 0, 0, {}, {}},
  };
  for (const Segment_case& c : cases) {
    qv_vector3 point{}, normal{};
    qv_scalar t = -7;
    EXPECT_EQ(ZoltSegmentEntersSphere(&c.start, &c.end, &sphere, &point, &normal, &t), c.result) << c.name;
    // The Hits test accepts a null normal. Like the box version it reports the skin case as a
    // miss.
    EXPECT_EQ(ZoltSegmentHitsSphere(&c.start, &c.end, &sphere, &point, nullptr, &t), c.result == 2 ? 0 : c.result)
        << c.name;
    if (c.result == 0) continue;
    // The Hits call wrote to the same point and t, so the Enters test is run again before its
    // outputs are compared.
    ZoltSegmentEntersSphere(&c.start, &c.end, &sphere, &point, &normal, &t);
    EXPECT_NEAR(t, c.t, 1e-5) << c.name;
    ExpectVec(point, c.point, c.name);
    if (c.result > 0) ExpectVec(normal, c.normal, c.name);
  }
}

TEST(ZoltSegmentEntersPlanes, Cases) {
  HullPtr cube = CubeHull();
  tCollision_shape shape{};
  shape.kind = kZolt_shape_polyhedron;
  shape.hull = *cube;
  // In the last case the path crosses y = 1 on its way out at t = 1 / 3.5, about 0.29, but reaches
  // x = -1 only at t = 2/3. It has left one plane before entering the other, so it misses. The
  // skin case keeps the end point at 1.004, where the box test clamps it to 1.
  const Segment_case cases[] = {
      {"start inside", V(0, 0, 0), V(5, 0, 0), -1, 0, V(0, 0, 0), {}},
      {"through the minimum x face", V(-3, 0.2f, 0), V(3, 0.2f, 0), 1, 1 / 3.f, V(-1, 0.2f, 0), V(1, 0, 0)},
      {"ending 0.004 outside", V(3, 0.5f, 0), V(1.004f, 0.5f, 0), 64, 1, V(1.004f, 0.5f, 0), V(-1, 0, 0)},
      {"ending 0.006 outside", V(3, 0, 0), V(1.006f, 0, 0), 0, 0, {}, {}},
      {"parallel outside a face", V(-3, 2, 0), V(3, 2, 0), 0, 0, {}, {}},
      {"leaving before entering", V(-3, 0, 0), V(0, 3.5f, 0), 0, 0, {}, {}},
  };
  for (const Segment_case& c : cases) {
    qv_vector3 point{}, normal{};
    qv_scalar t = -7;
    int r = ZoltSegmentEntersPlanes(&c.start, &c.end, &shape, &point, &normal, &t);
    // Plane numbers stay below 64, so they can be folded to 1 without hiding the skin result.
    EXPECT_EQ(r > 0 && r < 64 ? 1 : r, c.result) << c.name;  // the plane's number depends on the build
    int hits = ZoltSegmentHitsPlanes(&c.start, &c.end, cube.get(), &point, 0, &t);
    EXPECT_EQ(hits > 0 ? 1 : hits, c.result == 64 ? 0 : c.result) << c.name;
    if (c.result == 0) continue;
    // This repeats the Enters call because the Hits call has overwritten point and t.
    ZoltSegmentEntersPlanes(&c.start, &c.end, &shape, &point, &normal, &t);
    EXPECT_NEAR(t, c.t, 1e-5) << c.name;
    ExpectVec(point, c.point, c.name);
    if (c.result > 0) ExpectVec(normal, c.normal, c.name);
  }
  // A tolerance moves every plane outwards.
  qv_vector3 start = V(-3, 0, 0), end = V(-1.05f, 0, 0), point;
  qv_scalar t;
  EXPECT_EQ(ZoltSegmentHitsPlanes(&start, &end, cube.get(), &point, 0, &t), 0);
  // The end at -1.05 stops 0.05 short of the face at -1. With a tolerance of 0.1 that plane moves
  // to -1.1 and the path crosses it, which is also where the reported point lies.
  EXPECT_GT(ZoltSegmentHitsPlanes(&start, &end, cube.get(), &point, 0.1f, &t), 0);
  EXPECT_NEAR(point.v[0], -1.1f, 1e-5);
}

TEST(ZoltSegmentHitsShape, ChoosesTheTestByKind) {
  qv_vector3 start = V(-3, 0, 0), end = V(3, 0, 0), point, normal;
  qv_scalar t;
  tCollision_shape box{};
  box.kind = kZolt_shape_box;
  box.bounds = kCube;
  // 5 is the minimum x face number from the box table, passed through unchanged by the dispatch.
  EXPECT_EQ(ZoltSegmentHitsShape(&start, &end, &box, &point, &t, &normal), 5);
  ExpectVec(normal, V(1, 0, 0), "box normal");
  tCollision_shape sphere{};
  sphere.kind = kZolt_shape_sphere;
  sphere.sphere = {0.5f, V(0, 0, 0), 0.25f};
  EXPECT_EQ(ZoltSegmentHitsShape(&start, &end, &sphere, &point, &t, nullptr), 1);
  EXPECT_NEAR(point.v[0], -0.5f, 1e-6);
  tCollision_shape wire{};
  wire.kind = kZolt_shape_wire_frame;
  EXPECT_EQ(ZoltSegmentHitsShape(&start, &end, &wire, &point, &t, &normal), 0);
  // The two dispatchers take their last arguments in different orders: Hits wants t and then the
  // normal, Enters the normal and then t. For a wire frame both return 0, even on this path
  // through the origin.
  EXPECT_EQ(ZoltSegmentEntersShape(&start, &end, &wire, &point, &normal, &t), 0);
  EXPECT_EQ(ZoltSegmentEntersShape(&start, &end, &box, &point, &normal, &t), 5);
}

TEST(ZoltSegmentHitsShapeDeathTest, AnUnknownKindIsError1) {
  qv_vector3 start = V(-3, 0, 0), end = V(3, 0, 0), point, normal;
  qv_scalar t;
  tCollision_shape odd{};
  // Neither dispatcher accepts kind 5. Both end the process with exit code 1, which EXPECT_EXIT
  // observes in a child process so that the test run goes on.
  odd.kind = 5;
  EXPECT_EXIT(ZoltSegmentHitsShape(&start, &end, &odd, &point, &t, &normal), ExitedWithCode(1), "");
  EXPECT_EXIT(ZoltSegmentEntersShape(&start, &end, &odd, &point, &normal, &t), ExitedWithCode(1), "");
}

struct Sweep_case {
  const char* name;
  qv_vector3 start, end;
  // The sweeps return no code. They write 100 to t for a miss, so a caller must check t <= 1
  // before using the normal or the point.
  float t;  // 100: no hit
  qv_vector3 normal;
};

TEST(ZoltSweepSphereSphere, Cases) {
  tZolt_sphere a{1, V(0, 0, 0), 1}, b{1, V(0, 0, 0), 1};
  // The radii add up to 2. Head on, the centres close from 5 to 2 over a path of 5, so t = 3 / 5 =
  // 0.6. The skin ends between 0.001 and 0.003, and even a motion of zero length inside it reports
  // a touch at t = 1. Spheres that overlap at the start give no hit, whether they close in or
  // part.
  const Sweep_case cases[] = {
      {"head on", V(5, 0, 0), V(0, 0, 0), 0.6f, V(-1, 0, 0)},
      {"ending R + 0.001 apart", V(5, 0, 0), V(2.001f, 0, 0), 1, V(-1, 0, 0)},
      {"ending R + 0.003 apart", V(5, 0, 0), V(2.003f, 0, 0), 100, {}},
      {"overlapping at the start", V(1, 0, 0), V(0.5f, 0, 0), 100, {}},
      {"leaving an overlap", V(1.5f, 0, 0), V(3, 0, 0), 100, {}},
      {"resting R + 0.001 apart", V(0, 2.001f, 0), V(0, 2.001f, 0), 1, V(0, -1, 0)},
      {"passing by", V(5, 2.1f, 0), V(-5, 2.1f, 0), 100, {}},
  };
  for (const Sweep_case& c : cases) {
    qv_vector3 normal{};
    qv_scalar t = -7;
    ZoltSweepSphereSphere(&a, &b, &c.start, &c.end, &normal, &t);
    EXPECT_NEAR(t, c.t, 1e-5) << c.name;
    if (c.t <= 1) ExpectVec(normal, c.normal, c.name);
  }
}

TEST(ZoltSweepSphereEdge, Cases) {
  tZolt_sphere s{0.5f, V(0, 0, 0), 0.25f};
  qv_vector3 e0 = V(-1, 0, 0), e1 = V(1, 0, 0);
  struct Case {
    const char* name;
    qv_vector3 start, end;
    // 1 lets the sphere also touch the end points of the edge; 0 limits contacts to the span
    // between them.
    int corners;
    float t;
    qv_vector3 point;
  } cases[] = {
      {"across the middle", V(0, 3, 0), V(0, 0, 0), 1, 2.5f / 3, V(0, 0, 0)},
      {"past the end corner, corners tested", V(1.3f, 3, 0), V(1.3f, -3, 0), 1, (3 - 0.4f) / 6, V(1, 0, 0)},
      {"past the end corner, corners not tested", V(1.3f, 3, 0), V(1.3f, -3, 0), 0, 100, {}},
      {"ending within the skin", V(0, 3, 0), V(0, 0.501f, 0), 0, 1, V(0, 0, 0)},
      {"ending beyond the skin", V(0, 3, 0), V(0, 0.51f, 0), 0, 100, {}},
      {"along the edge", V(-3, 0.501f, 0), V(0, 0.501f, 0), 0, 1, V(0, 0, 0)},
  };
  for (const Case& c : cases) {
    qv_vector3 point{}, normal{};
    qv_scalar t = -7;
    // The same flag goes into both of the last arguments, so no case sets them differently.
    ZoltSweepSphereEdge(&e0, &e1, &c.start, &c.end, &s, &point, &normal, &t, c.corners, c.corners);
    // At x = 1.3 the path runs 0.3 beside the end corner, so the touch comes at height sqrt(0.25 -
    // 0.09) = 0.4 and t = (3 - 0.4) / 6. With the corners off, the same path misses.
    EXPECT_NEAR(t, c.t, 1e-4) << c.name;
    if (c.t > 1) continue;
    ExpectVec(point, c.point, c.name, 1e-4);
    // The table holds no normals, so only the unit length is checked.
    EXPECT_NEAR(QvVector3Length(&normal), 1, 1e-5) << c.name;
  }
}

TEST(ZoltSweepSpherePoint, TouchesAtTheFirstRoot) {
  tZolt_sphere s{0.5f, V(0, 0, 0), 0.25f};
  // The third vector is a displacement, not an end position, unlike the start and end pairs of the
  // other sweeps.
  qv_vector3 target = V(0, 0, 0), start = V(0, 2, 0), motion = V(0, -2, 0), point{}, normal{};
  qv_scalar t;
  ZoltSweepSpherePoint(&target, &start, &motion, &s, &point, &normal, &t);
  // The centre starts 2 away and touches at the radius, 0.5, so it covers 1.5 of its 2 units: t =
  // 0.75.
  EXPECT_NEAR(t, 0.75f, 1e-6);
  ExpectVec(normal, V(0, -1, 0), "normal");
  qv_vector3 inside = V(0, 0.2f, 0);
  ZoltSweepSpherePoint(&target, &inside, &motion, &s, &point, &normal, &t);
  // Starting 0.2 from the point, inside the radius, counts as no hit even though the sphere is
  // moving through it.
  EXPECT_EQ(t, 100);
}

TEST(ZoltSweepSpherePolyhedron, Cases) {
  HullPtr cube = CubeHull();
  tZolt_sphere s{0.5f, V(0, 0, 0), 0.25f};
  // The face is at x = 1 and the radius is 0.5, so the centre touches at 1.5, halfway from 3 to 0.
  // A centre starting at 1.2 is already past that position and gives no hit.
  const Sweep_case cases[] = {
      {"into a face", V(3, 0, 0), V(0, 0, 0), 0.5f, V(-1, 0, 0)},
      {"sliding within 0.002 of a face", V(1.501f, -0.5f, 0), V(1.501f, 0.5f, 0), 1, V(-1, 0, 0)},
      {"sliding 0.003 away", V(1.503f, -0.5f, 0), V(1.503f, 0.5f, 0), 100, {}},
      {"already inside the face's plane", V(1.2f, 0, 0), V(0, 0, 0), 100, {}},
  };
  for (const Sweep_case& c : cases) {
    qv_vector3 point{}, normal{};
    qv_scalar t = -7;
    ZoltSweepSpherePolyhedron(&s, cube.get(), &c.start, &c.end, &point, &normal, &t);
    EXPECT_NEAR(t, c.t, 1e-5) << c.name;
    if (c.t <= 1) ExpectVec(normal, c.normal, c.name);
  }
}

TEST(ZoltSweepSphereBox, Cases) {
  tZolt_sphere s{0.5f, V(0, 0, 0), 0.25f};
  // In the corner case the centre reaches x = 1.5 and y = 1.5 together, outside the extent of
  // either face. Only contacts that land on a face count here, so the result is 100 although the
  // sphere ends overlapping the box edge.
  const Sweep_case cases[] = {
      {"into the maximum x face", V(3, 0, 0), V(0, 0, 0), 0.5f, V(-1, 0, 0)},
      {"into the minimum z face", V(0, 0.5f, -3), V(0, 0.5f, 0), 0.5f, V(0, 0, 1)},
      {"sliding within 0.002", V(-0.5f, 1.501f, 0), V(0.5f, 1.501f, 0), 1, V(0, -1, 0)},
      {"diagonally onto a corner", V(3, 3, 0), V(1.2f, 1.2f, 0), 100, {}},
      {"moving away", V(0, 3, 0), V(0, 5, 0), 100, {}},
  };
  for (const Sweep_case& c : cases) {
    qv_vector3 point{}, normal{};
    qv_scalar t = -7;
    ZoltSweepSphereBox(&s, &kCube, &c.start, &c.end, &point, &normal, &t);
    EXPECT_NEAR(t, c.t, 1e-5) << c.name;
    if (c.t <= 1) ExpectVec(normal, c.normal, c.name);
  }
  // The contact point of a face hit lies on the face.
  qv_vector3 start = V(3, 0.2f, 0), end = V(0, 0.2f, 0), point, normal;
  qv_scalar t;
  ZoltSweepSphereBox(&s, &kCube, &start, &end, &point, &normal, &t);
  // This is the touching point on the box at x = 1, not the sphere's centre, which is at x = 1.5
  // at that moment.
  ExpectVec(point, V(1, 0.2f, 0), "point");
}

}  // namespace
