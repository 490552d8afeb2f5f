// Convex hulls: solid, flat and degenerate point sets, the point cap, the
// spread pick and the vertex budget.
#include <cmath>
#include <set>

#include "physics_fixture.h"
#include "services/random.h"

namespace {

// Other tests append to this list and rely on these four being its first entries and its only hull
// points.
const std::vector<qv_vector3> kTetrahedron = {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)};

std::vector<qv_vector3> CubeCorners(float s = 1) {
  std::vector<qv_vector3> c;
  for (int i = 0; i < 8; ++i) c.push_back(V(i & 1 ? s : -s, i & 2 ? s : -s, i & 4 ? s : -s));
  return c;
}

// Every point of a finished hull is used by an edge, and V - E + F = 2 for a solid one.
void ExpectWellFormed(const tConvex_hull& h) {
  // Indices below the point count, together with as many distinct ones as there are points, prove
  // that no point is left without an edge.
  std::set<int> used;
  for (int e = 0; e < h.edge_count; ++e) {
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_LT(h.edges[e][0], h.point_count);
    ASSERT_LT(h.edges[e][1], h.point_count);
    used.insert(h.edges[e][0]);
    used.insert(h.edges[e][1]);
  }
  EXPECT_EQ(int(used.size()), h.point_count);
  // Flat hulls must not be passed in: an octagon ring has 8 - 8 + 1 = 1.
  EXPECT_EQ(h.point_count - h.edge_count + h.face_count, 2);
  for (int f = 0; f < h.face_count; ++f) {
    // The normal must have unit length for PlaneSide to give true distances.
    EXPECT_NEAR(
        std::sqrt(h.faces[f][0] * h.faces[f][0] + h.faces[f][1] * h.faces[f][1] + h.faces[f][2] * h.faces[f][2]), 1.0,
        1e-5);
  }
}

TEST(BuildConvexHull, TetrahedronHasFourFacesAllFacingInward) {
  HullPtr h = HullOf(kTetrahedron);
  ASSERT_EQ(BuildConvexHull(h.get()), kZolt_hull_solid);
  EXPECT_EQ(h->point_count, 4);
  EXPECT_EQ(h->edge_count, 6);
  EXPECT_EQ(h->face_count, 4);
  ExpectWellFormed(*h);
  // Each face holds three points and has the fourth strictly inside.
  for (int f = 0; f < 4; ++f) {
    int on = 0, inside = 0;
    for (int p = 0; p < 4; ++p) {
      double s = PlaneSide(*h, f, h->points[p]);
      on += std::fabs(s) < 1e-6;
      // Positive is the inner side of a plane, because the face normals point into the hull.
      inside += s > 1e-6;
    }
    EXPECT_EQ(on, 3);
    EXPECT_EQ(inside, 1);
  }
}

TEST(BuildConvexHull, PointsInsideOrOnAFaceChangeNothing) {
  std::vector<qv_vector3> points = kTetrahedron;
  // The coordinates sum to 0.6, less than the 1 of the slanted face, so the point is strictly
  // inside.
  points.push_back(V(0.2f, 0.2f, 0.2f));        // inside
  points.push_back(V(0.3f, 0.3f, 0.0000005f));  // within 1e-6 of the face z = 0
  HullPtr h = HullOf(points);
  ASSERT_EQ(BuildConvexHull(h.get()), kZolt_hull_solid);
  EXPECT_EQ(h->point_count, 4);
  EXPECT_EQ(h->edge_count, 6);
  EXPECT_EQ(h->face_count, 4);
  for (int i = 0; i < 4; ++i) {
    // The comparison is exact: the surviving points keep their input order and their values are
    // not recomputed.
    EXPECT_EQ(h->points[i].v[0], kTetrahedron[i].v[0]);
    EXPECT_EQ(h->points[i].v[1], kTetrahedron[i].v[1]);
    EXPECT_EQ(h->points[i].v[2], kTetrahedron[i].v[2]);
  }
}

TEST(BuildConvexHull, CubeKeepsItsEightCornersWithInwardFaces) {
  std::vector<qv_vector3> points = CubeCorners();
  points.push_back(V(0, 0, 0));
  HullPtr h = HullOf(points);
  ASSERT_EQ(BuildConvexHull(h.get()), kZolt_hull_solid);
  EXPECT_EQ(h->point_count, 8);
  // Split into triangles, the cube would have 12 faces and 18 edges. Merging coplanar ones leaves
  // 6 and 12, and 8 - 12 + 6 = 2 still holds.
  EXPECT_EQ(h->face_count, 6);  // corners in a face's plane extend it
  EXPECT_EQ(h->edge_count, 12);
  ExpectWellFormed(*h);
  EXPECT_TRUE(AllInside(*h, CubeCorners(), 1e-6));
  for (int f = 0; f < h->face_count; ++f) EXPECT_NEAR(PlaneSide(*h, f, V(0, 0, 0)), 1.0, 1e-5);  // every plane 1 away
}

TEST(BuildConvexHull, CoplanarPointsGiveACounterClockwiseRing) {
  // An octagon in the plane x + y + z = 1 with its centre and a point on an edge.
  qv_vector3 n = V(1 / std::sqrt(3.f), 1 / std::sqrt(3.f), 1 / std::sqrt(3.f));
  // Both are unit vectors at right angles to n and to each other, so (a, b) below are plain
  // coordinates within the plane.
  qv_vector3 u = V(1 / std::sqrt(2.f), -1 / std::sqrt(2.f), 0),
             w = V(1 / std::sqrt(6.f), 1 / std::sqrt(6.f), -2 / std::sqrt(6.f));
  std::vector<qv_vector3> points;
  // The base point n / sqrt(3) is (1/3, 1/3, 1/3), whose coordinates sum to 1; adding multiples of
  // the two in-plane vectors does not change that sum.
  auto on_plane = [&](float a, float b) {
    return V(n.v[0] / std::sqrt(3.f) + a * u.v[0] + b * w.v[0], n.v[1] / std::sqrt(3.f) + a * u.v[1] + b * w.v[1],
             n.v[2] / std::sqrt(3.f) + a * u.v[2] + b * w.v[2]);
  };
  points.push_back(on_plane(0, 0));
  // Eight corners at radius 2, one every 45 degrees. With the centre that makes nine input points,
  // of which eight remain.
  for (int k = 0; k < 8; ++k) points.push_back(on_plane(2 * std::cos(k * 0.785398f), 2 * std::sin(k * 0.785398f)));
  HullPtr h = HullOf(points);
  ASSERT_EQ(BuildConvexHull(h.get()), kZolt_hull_flat);
  ASSERT_EQ(h->point_count, 8);
  EXPECT_EQ(h->edge_count, 8);
  EXPECT_EQ(h->face_count, 1);
  EXPECT_EQ(h->edges[7][0], 7);
  EXPECT_EQ(h->edges[7][1], 0);  // the ring closes at point 0
  qv_vector3 normal = V(h->faces[0][0], h->faces[0][1], h->faces[0][2]);
  for (const qv_vector3& p : points) EXPECT_NEAR(PlaneSide(*h, 0, p), 0.0, 1e-5);
  for (int i = 0; i < 8; ++i) {
    const qv_vector3 &a = h->points[i], &b = h->points[(i + 1) % 8], &c = h->points[(i + 2) % 8];
    qv_vector3 ab = V(b.v[0] - a.v[0], b.v[1] - a.v[1], b.v[2] - a.v[2]);
    qv_vector3 bc = V(c.v[0] - b.v[0], c.v[1] - b.v[1], c.v[2] - b.v[2]), x;
    // The cross product of two successive sides points along the face normal at a left turn. It
    // would be zero for three points in a line, so the strict test also rules out a leftover point
    // on a side.
    QvVector3Cross(&x, &ab, &bc);
    EXPECT_GT(QvVector3Dot(&x, &normal), 0) << "turn at ring point " << i + 1;
  }
}

TEST(BuildConvexHull, CollinearPointsHaveNoHull) {
  HullPtr h = HullOf({V(0, 0, 0), V(1, 1, 1), V(2, 2, 2), V(3, 3, 3), V(-1, -1, -1)});
  EXPECT_EQ(BuildConvexHull(h.get()), kZolt_hull_collinear);
  // Two points span no plane and get the same result as a longer line.
  HullPtr two = HullOf({V(0, 0, 0), V(1, 0, 0)});
  EXPECT_EQ(BuildConvexHull(two.get()), kZolt_hull_collinear);
}

// Clouds of up to 60 points: spread, flattened, on a grid (many exactly
// coplanar points), with repeated points, and on a sphere.
std::vector<qv_vector3> RandomCloud(int kind) {
  int n = RandomInt(4, 60);
  std::vector<qv_vector3> points;
  for (int i = 0; i < n; ++i) {
    switch (kind) {
      case 0:
        points.push_back(V(RandomFloatPlusMinus(1), RandomFloatPlusMinus(1), RandomFloatPlusMinus(1)));
        break;
      case 1:
        points.push_back(V(RandomFloatPlusMinus(1), RandomFloatPlusMinus(0.01f), RandomFloatPlusMinus(1)));
        break;
      case 2:
        // There are at most 5 x 5 x 5 = 125 places, so repeats and large coplanar groups are
        // common.
        points.push_back(V(float(RandomInt(-2, 2)), float(RandomInt(-2, 2)), float(RandomInt(-2, 2))));
        break;
      case 3:
        // The first four points are drawn fresh and each later one copies an earlier entry, so the
        // cloud has at most four distinct positions.
        if (i < 4) {
          points.push_back(V(RandomFloatPlusMinus(1), RandomFloatPlusMinus(1), RandomFloatPlusMinus(1)));
        } else {
          points.push_back(points[RandomInt(0, i - 1)]);
        }
        break;
      default: {
        // With r = sqrt(1 - z * z) the point satisfies r * r + z * z = 1, so it lies on the unit
        // sphere at any angle.
        float a = RandomFloat(0, 6.2831853f), z = RandomFloatPlusMinus(1), r = std::sqrt(1 - z * z);
        points.push_back(V(r * std::cos(a), r * std::sin(a), z));
      }
    }
  }
  return points;
}

TEST(BuildConvexHull, RandomCloudsEndInsideTheirHull) {
  // The fixed seed makes a failing trial number repeatable.
  RandomSeed(19);
  for (int trial = 0; trial < 1000; ++trial) {
    // The five kinds take turns, giving 200 trials of each.
    std::vector<qv_vector3> points = RandomCloud(trial % 5);
    HullPtr h = HullOf(points);
    int r = BuildConvexHull(h.get());
    if (r == kZolt_hull_collinear || r == kZolt_hull_flat) continue;  // a grid cloud can be flat
    // A refusal as too complex fails here: no cloud has more than 60 points, which is under the
    // hull's cap.
    ASSERT_EQ(r, kZolt_hull_solid) << "trial " << trial;
    ExpectWellFormed(*h);
    EXPECT_TRUE(AllInside(*h, points)) << "trial " << trial;
    EXPECT_LE(h->point_count, kZolt_max_hull_points);
  }
}

TEST(BuildConvexHull, PointsAtTheToleranceNeverGiveAWrongHull) {
  // Grid points moved by about the coplanarity tolerance: the hull is built
  // (and then holds every point) or refused as too complex.
  RandomSeed(7);
  int refused = 0;
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<qv_vector3> points;
    // The count is drawn once, in the loop's initialiser, and then runs down to zero.
    for (int i = RandomInt(8, 60); i > 0; --i) {
      // x moves by up to 1e-6 and z by up to 2e-6 while y stays on the grid, so points fall on
      // both sides of the tolerance.
      points.push_back(V(float(RandomInt(-2, 2)) + RandomFloatPlusMinus(1e-6f), float(RandomInt(-2, 2)),
                         float(RandomInt(-2, 2)) + RandomFloatPlusMinus(2e-6f)));
    }
    HullPtr h = HullOf(points);
    int r = BuildConvexHull(h.get());
    if (r == kZolt_hull_too_complex) {
      ++refused;
      // A refused hull must come back empty, not partly built.
      EXPECT_EQ(h->face_count, 0);
      continue;
    }
    if (r != kZolt_hull_solid) continue;
    ExpectWellFormed(*h);
    // The allowance of 1e-4 is far above the jitter, so only a point really left outside fails.
    EXPECT_TRUE(AllInside(*h, points, 1e-4)) << "trial " << trial;
  }
  // Without this bound a builder that refused every cloud would pass; fewer than one in five of
  // the 300 may be refused.
  EXPECT_LT(refused, 60);
}

TEST(BuildConvexHull, HullsBeyondSixtyFourPointsAreRefused) {
  std::vector<qv_vector3> sphere;
  for (int i = 0; i < 100; ++i) {  // a spiral over the sphere: every point is on the hull
    // z steps evenly from 0.99 down to -0.99, never reaching a pole, so r stays above zero and no
    // two points coincide.
    float z = 1 - 2 * (i + 0.5f) / 100, r = std::sqrt(1 - z * z), a = 2.39996323f * i;
    sphere.push_back(V(r * std::cos(a), r * std::sin(a), z));
  }
  HullPtr h = HullOf(sphere);
  EXPECT_EQ(BuildConvexHull(h.get()), kZolt_hull_too_complex);
  EXPECT_EQ(h->point_count, 0);
  EXPECT_EQ(h->edge_count, 0);
  EXPECT_EQ(h->face_count, 0);
}

TEST(BuildConvexHull, TakesAtMostThreeHundredPoints) {
  std::vector<qv_vector3> points = kTetrahedron;
  while (points.size() < 300) points.push_back(V(0.1f, 0.1f, 0.1f));
  // This point lies well outside the tetrahedron and would become a fifth hull point if it were
  // read. The fillers before it are inside, their coordinates summing to 0.3, so a count of 4
  // proves the limit.
  points.push_back(V(5, 5, 5));  // the 301st is never read
  HullPtr h = HullOf(points);
  ASSERT_EQ(BuildConvexHull(h.get()), kZolt_hull_solid);
  EXPECT_EQ(h->point_count, 4);
}

TEST(PickSpreadVertices, RefusesATargetNotBelowTheCount) {
  TestModel m(kTetrahedron);
  int out[4];
  EXPECT_EQ(PickSpreadVertices(&m.model, 4, out), kZolt_hull_target_not_below);
  EXPECT_EQ(PickSpreadVertices(&m.model, 5, out), kZolt_hull_target_not_below);
}

TEST(PickSpreadVertices, DropsOneOfTwoCoincidentVerticesFirst) {
  TestModel m({V(0, 0, 0), V(5, 0, 0), V(0, 5, 0), V(5, 0, 0), V(0, 0, 5)});
  int out[4];
  ASSERT_EQ(PickSpreadVertices(&m.model, 4, out), 0);
  std::set<int> kept(out, out + 4);
  // Vertices 1 and 3 share a position and one vertex has to go. A sum of 1 means it was one of
  // that pair, whichever it was.
  EXPECT_EQ(kept.count(1) + kept.count(3), 1u);
  // The picked indices come back in ascending order.
  EXPECT_TRUE(std::is_sorted(out, out + 4));
}

TEST(PickSpreadVertices, KeepsTheOutlyingVertices) {
  // Corners of a big cube and a tight cluster near its centre: four picks
  // never take two points of the cluster.
  std::vector<qv_vector3> points = CubeCorners(10);
  // The cluster takes indices 8 to 13 and spans only 0.05, against 20 between neighbouring
  // corners.
  for (int i = 0; i < 6; ++i) points.push_back(V(0.01f * i, 0, 0));
  TestModel m(points);
  int out[8];
  ASSERT_EQ(PickSpreadVertices(&m.model, 8, out), 0);
  int from_cluster = 0;
  for (int i : out) from_cluster += i >= 8;
  // Eight vertices are picked, so at least seven of them must be corners of the cube.
  EXPECT_LE(from_cluster, 1);
}

std::vector<qv_vector3> SphereVertices(int n) {
  std::vector<qv_vector3> v;
  for (int i = 0; i < n; ++i) {
    float z = 1 - 2 * (i + 0.5f) / float(n), r = std::sqrt(1 - z * z), a = 2.39996323f * i;
    v.push_back(V(r * std::cos(a), r * std::sin(a), z));
  }
  return v;
}

TEST(ZoltBuildHullWithVertexBudget, ChecksItsArguments) {
  HullPtr h(ZoltNewConvexHull(8));
  int out[8];
  TestModel m(kTetrahedron);
  EXPECT_EQ(ZoltBuildHullWithVertexBudget(h.get(), nullptr, 8, 8, out), kZolt_hull_no_model);
  // The last number is the maximum and the one before it the wanted count. A maximum of 2 is
  // refused because three vertices are the least a polygon needs.
  EXPECT_EQ(ZoltBuildHullWithVertexBudget(h.get(), &m.model, 8, 2, out), kZolt_hull_maximum_below_3);
}

TEST(ZoltBuildHullWithVertexBudget, EndsNearTheWantedCountWithinSixtyFourPoints) {
  TestModel m(SphereVertices(200));
  HullPtr h(ZoltNewConvexHull(kZolt_max_hull_points));
  // The maximum passed below is 200, more than a hull can hold, so the hull and the index list are
  // sized by the cap instead.
  int out[kZolt_max_hull_points];
  int r = ZoltBuildHullWithVertexBudget(h.get(), &m.model, 8, 200, out);
  ASSERT_EQ(r, kZolt_hull_solid);
  EXPECT_GE(h->point_count, 4);
  EXPECT_LE(h->point_count, kZolt_max_hull_points);
  EXPECT_EQ(h->point_count, 8);  // on a sphere every picked vertex is a hull point
  ExpectWellFormed(*h);
  // The hull's points are model vertices, and the listed ones.
  std::vector<qv_vector3> picked;
  // The index list refers to the model's vertices, not to the hull's points, so positions are
  // looked up in the model. Reading eight entries relies on the count of 8 checked above.
  for (int i = 0; i < 8; ++i) picked.push_back(m.vertices[out[i]].p);
  EXPECT_TRUE(AllInside(*h, picked));

  int target = -1;
  // The measuring call takes no hull from the caller. It returns the same kind of result code,
  // writes the vertex target and fills the index list; -1 beforehand shows that the target was
  // written.
  EXPECT_EQ(ZoltMeasureHullVertexTarget(&target, out, &m.model, 8, 200), kZolt_hull_solid);
  EXPECT_EQ(target, 8);
}

TEST(ZoltBuildHullWithVertexBudget, FlatModelsGiveAPolygonAndSmallOnesUseEveryVertex) {
  TestModel flat({V(0, 0, 0), V(1, 0, 0), V(1, 0, 1), V(0, 0, 1), V(0.5f, 0, 0.5f)});
  HullPtr h(ZoltNewConvexHull(8));
  int out[8];
  EXPECT_EQ(ZoltBuildHullWithVertexBudget(h.get(), &flat.model, 8, 8, out), kZolt_hull_flat);
  EXPECT_EQ(h->point_count, 4);
  // Five vertices are fewer than the eight wanted, so all are taken in order. The list still names
  // the centre, index 4, although the polygon leaves it out and has four points.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], i);
}

}  // namespace
