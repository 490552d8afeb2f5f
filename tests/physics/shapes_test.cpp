// Shapes and their bounds, body bounds and radius, joint records, the
// workspace and the fatal error path.
#include <cmath>
#include <cstdio>
#include <vector>

#include "physics_fixture.h"

namespace {

using ::testing::ExitedWithCode;

// Builds small shapes, prepares them and checks what preparing derives: bounds, squared radius,
// reduced hulls and a changed kind. Bad input is fatal in the library, so those cases run in child
// processes and are recognised by exit status and printed text. The later tests unite shape bounds
// into body bounds, copy joint records and walk the workspace's bump area. The error callback and
// the workspace are shared by the whole process, so tests that set the callback clear it again,
// and the workspace blocks are static.
struct ShapeFree {
  void operator()(tCollision_shape* s) const { ZoltFreeShapeList(s); }
};
using ShapeHandle = std::unique_ptr<tCollision_shape, ShapeFree>;

constexpr uint8_t kClass = QV_MEMORY_APPLICATION;

// For a box the bounds are the input, so they are set before preparing.
ShapeHandle Box(qv_vector3 lo, qv_vector3 hi) {
  ShapeHandle s(ZoltNewBoxShape(kClass));
  s->bounds = {lo, hi};
  ZoltPrepareShape(s.get());
  return s;
}

ShapeHandle Sphere(float r, qv_vector3 c) {
  ShapeHandle s(ZoltNewSphereShape(kClass));
  s->sphere.radius = r;
  s->sphere.centre = c;
  ZoltPrepareShape(s.get());
  return s;
}

// Unlike Box and Sphere this returns the shape unprepared. Preparing may drop points, change the
// kind or end the program, so the caller decides where it happens, in a death test inside the
// child process.
ShapeHandle Polyhedron(const std::vector<qv_vector3>& points) {
  ShapeHandle s(ZoltNewPolyhedronShape(int(points.size()), kClass));
  for (size_t i = 0; i < points.size(); ++i) s->hull.points[i] = points[i];
  s->hull.point_count = int(points.size());
  return s;
}

void ExpectBounds(const qv_bounds3& b, qv_vector3 lo, qv_vector3 hi) {
  for (int a = 0; a < 3; ++a) {
    EXPECT_FLOAT_EQ(b.min.v[a], lo.v[a]) << "axis " << a;
    EXPECT_FLOAT_EQ(b.max.v[a], hi.v[a]) << "axis " << a;
  }
}

TEST(ZoltPrepareShape, GivesEachKindItsBounds) {
  ShapeHandle sphere = Sphere(2, V(1, 0, 0));
  // Centre 1 and radius 2 give x from 1 - 2 = -1 to 1 + 2 = 3.
  ExpectBounds(sphere->bounds, V(-1, -2, -2), V(3, 2, 2));
  EXPECT_FLOAT_EQ(sphere->sphere.radius_squared, 4);

  ShapeHandle box = Box(V(-1, -2, -3), V(1, 2, 0.5f));
  ExpectBounds(box->bounds, V(-1, -2, -3), V(1, 2, 0.5f));

  // The last point is inside the slanted face x/2 + y/3 - z = 1: 0.05 + 0.033 + 0.1 is about 0.18,
  // less than 1.
  ShapeHandle tetra = Polyhedron({V(0, 0, 0), V(2, 0, 0), V(0, 3, 0), V(0, 0, -1), V(0.1f, 0.1f, -0.1f)});
  ZoltPrepareShape(tetra.get());
  EXPECT_EQ(tetra->kind, kZolt_shape_polyhedron);
  EXPECT_EQ(tetra->hull.point_count, 4);  // the inner point is dropped
  ExpectBounds(tetra->bounds, V(0, 0, -1), V(2, 3, 0));

  ShapeHandle wire(ZoltNewWireFrameShape(3, 2, kClass));
  EXPECT_EQ(wire->wire.point_count, 3);
  EXPECT_EQ(wire->wire.edge_count, 2);
  wire->wire.points[0] = V(1, 1, 1);
  wire->wire.points[1] = V(-1, 4, 0);
  wire->wire.points[2] = V(0, 0, 5);
  // Writes an edge after the points are filled, then reads the last point back: an edge table
  // placed too early in the block would overwrite it.
  wire->wire.edges[1][0] = 1;  // the tables do not overlap
  EXPECT_EQ(wire->wire.points[2].v[2], 5);
  ZoltPrepareShape(wire.get());
  ExpectBounds(wire->bounds, V(-1, 0, 0), V(1, 4, 5));

  ShapeHandle polygon(ZoltNewPolygonShape(4, kClass));
  EXPECT_EQ(polygon->hull.point_count, 4);
  // The corners are not in ring order: the first two are opposite ends of a diagonal.
  qv_vector3 square[] = {V(0, 1, 0), V(1, 1, 1), V(1, 1, 0), V(0, 1, 1)};
  for (int i = 0; i < 4; ++i) polygon->hull.points[i] = square[i];
  ZoltPrepareShape(polygon.get());
  EXPECT_EQ(polygon->hull.edge_count, 4);
  EXPECT_EQ(polygon->hull.face_count, 1);
  ExpectBounds(polygon->bounds, V(0, 1, 0), V(1, 1, 1));
}

TEST(ZoltPrepareShape, AFlatPolyhedronBecomesAPolygon) {
  std::vector<qv_vector3> octagon;
  // Eight steps of about 45 degrees make one full turn, all at y = 0.5, so the points span no
  // volume.
  for (int k = 0; k < 8; ++k) octagon.push_back(V(std::cos(k * 0.785398f), 0.5f, std::sin(k * 0.785398f)));
  ShapeHandle s = Polyhedron(octagon);
  ZoltPrepareShape(s.get());
  EXPECT_EQ(s->kind, kZolt_shape_polygon);
  EXPECT_EQ(s->hull.point_count, 8);
  EXPECT_EQ(s->hull.face_count, 1);
  EXPECT_FLOAT_EQ(s->bounds.min.v[1], 0.5f);
  EXPECT_FLOAT_EQ(s->bounds.max.v[1], 0.5f);
}

// The error callback prints its arguments, so a death test can read them.
void PrintError(int code, const char* text) {
  // This returns, so the exit status in the tests below comes from the library itself. The text
  // may be null, as with error 3, and is then printed as "none".
  std::fprintf(stderr, "physics error %d [%s]\n", code, text ? text : "none");
}

TEST(ZoltPrepareShapeDeathTest, BadShapesEndTheProgramWithTheirCode) {
  ZoltSetErrorCallback(PrintError);
  // Three points cannot enclose a volume. The brackets are escaped because the expected output is
  // a regular expression.
  EXPECT_EXIT(ZoltPrepareShape(Polyhedron({V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}).get()), ExitedWithCode(3),
              "physics error 3 \\[none\\]");
  EXPECT_EXIT(
      {
        ShapeHandle s(ZoltNewPolygonShape(2, kClass));
        ZoltPrepareShape(s.get());
      },
      ExitedWithCode(4), "physics error 4");
  EXPECT_EXIT(
      {
        ShapeHandle s(ZoltNewWireFrameShape(0, 0, kClass));
        ZoltPrepareShape(s.get());
      },
      ExitedWithCode(2), "physics error 2");
  EXPECT_EXIT(
      {
        ShapeHandle s(ZoltNewBoxShape(kClass));
        s->kind = 5;
        ZoltPrepareShape(s.get());
      },
      ExitedWithCode(1), "physics error 1");
  // The world tests hold 64 points of a shape: more, or an edge past the points, is refused.
  EXPECT_EXIT(
      {
        ShapeHandle s(ZoltNewWireFrameShape(65, 1, kClass));
        ZoltPrepareShape(s.get());
      },
      ExitedWithCode(13), "physics error 13");
  // Three points have the indices 0 to 2, so an edge to 3 is the first one past them.
  EXPECT_EXIT(
      {
        ShapeHandle s(ZoltNewWireFrameShape(3, 1, kClass));
        s->wire.edges[0][1] = 3;
        ZoltPrepareShape(s.get());
      },
      ExitedWithCode(13), "physics error 13 \\[Shape has more than 64 points or an edge past its points\\]");
  {
    ShapeHandle s(ZoltNewWireFrameShape(64, 1, kClass));
    // 63 is the last index of 64 points, so both limits are met exactly.
    s->wire.edges[0][1] = 63;
    ZoltPrepareShape(s.get());  // 64 points fit
  }
  // With no callback set, the error still ends the process with its code as the status.
  ZoltSetErrorCallback(nullptr);
  EXPECT_EXIT(ZoltRaiseError(11, ""), ExitedWithCode(11), "");
}

TEST(ZoltPrepareShapeDeathTest, AnUnusablePolyhedronIsAFatalError) {
  std::vector<qv_vector3> sphere;
  for (int i = 0; i < 100; ++i) {
    // z runs from 0.99 down to -0.99 in steps of 0.02, and r puts each point on the unit sphere.
    // None lies inside the hull of the others, so none can be dropped to make the hull simpler.
    float z = 1 - 2 * (i + 0.5f) / 100, r = std::sqrt(1 - z * z), a = 2.39996323f * i;
    sphere.push_back(V(r * std::cos(a), r * std::sin(a), z));
  }
  // The status is 15, not the 13 that a wire frame of 65 points gets.
  EXPECT_EXIT(ZoltPrepareShape(Polyhedron(sphere).get()), ExitedWithCode(15), "This polyhedron is too wierd for me");
}

// Points from outside are tested before a shape takes them: whatever would
// end the program in ZoltPrepareShape is refused, and the shape is untouched.
TEST(ZoltShapePointsUsable, RefusesWhatPreparingWouldEndTheProgramFor) {
  std::vector<qv_vector3> box, octagon, sphere;
  // The low three bits of i choose the signs: i = 5 gives (1, -1, 1).
  for (int i = 0; i < 8; ++i) box.push_back(V(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1));
  for (int k = 0; k < 8; ++k) octagon.push_back(V(std::cos(k * 0.785398f), 0.5f, std::sin(k * 0.785398f)));
  for (int i = 0; i < 100; ++i) {
    float z = 1 - 2 * (i + 0.5f) / 100, r = std::sqrt(1 - z * z), a = 2.39996323f * i;
    sphere.push_back(V(r * std::cos(a), r * std::sin(a), z));
  }
  const std::vector<qv_vector3> same(8, V(0.5f, 0.5f, 0.5f));
  const std::vector<qv_vector3> line = {V(0, 0, 0), V(1, 0, 0), V(2, 0, 0), V(3, 0, 0)};
  const std::vector<qv_vector3> three = {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)};
  ShapeHandle hull = Polyhedron(box);
  ZoltPrepareShape(hull.get());
  ShapeHandle polygon = Polyhedron(octagon);
  ZoltPrepareShape(polygon.get());
  ASSERT_EQ(polygon->kind, kZolt_shape_polygon);
  // The shape asked decides the answer: the same points on a line are refused for the polyhedron
  // but usable for the polygon.
  struct Case {
    const char* what;
    const tCollision_shape* shape;
    const std::vector<qv_vector3>* points;
    int usable;
  } const cases[] = {
      {"a box", hull.get(), &box, 1},
      {"a flat ring (becomes a polygon)", hull.get(), &octagon, 1},
      {"three points", hull.get(), &three, 0},
      {"one point eight times", hull.get(), &same, 0},
      {"points on a line", hull.get(), &line, 0},
      {"a hull too complex", hull.get(), &sphere, 0},
      {"a polygon's ring", polygon.get(), &octagon, 1},
      {"a polygon of points on a line", polygon.get(), &line, 1},
  };
  // Kept from before the queries, to show afterwards that they changed nothing in the shape.
  const qv_bounds3 bounds = hull->bounds;
  for (const Case& c : cases)
    EXPECT_EQ(ZoltShapePointsUsable(c.shape, c.points->data(), int(c.points->size())), c.usable) << c.what;
  EXPECT_EQ(hull->hull.point_count, 8);
  EXPECT_EQ(hull->kind, kZolt_shape_polyhedron);
  EXPECT_EQ(hull->bounds.max.v[0], bounds.max.v[0]);
  // Only the first two of the three points are passed, too few even for a polygon.
  EXPECT_EQ(ZoltShapePointsUsable(polygon.get(), three.data(), 2), 0);
}

TEST(ZoltCalcBodyBounds, UnitesTheShapesAndTakesTheRadiusFromTheFarthestCorner) {
  // The radius is measured from the body's origin to the farthest corner of the united box, not
  // from the box's centre. In the second case that corner is (-2, 3, 1), so the radius is the root
  // of 4 + 9 + 1 = 14, although neither box reaches it: the farther one ends at (-2, 3, 0.5), with
  // 13.25.
  struct Case {
    std::vector<qv_bounds3> boxes;
    qv_bounds3 bounds;
    float radius;
  } cases[] = {
      {{{V(-1, -2, -3), V(1, 2, 0.5f)}}, {V(-1, -2, -3), V(1, 2, 0.5f)}, 3.7416574f},
      {{{V(0, 0, 0), V(1, 1, 1)}, {V(-2, 0.5f, 0), V(0, 3, 0.5f)}}, {V(-2, 0, 0), V(1, 3, 1)}, std::sqrt(14.f)},
      {{{V(1, 1, 1), V(2, 2, 2)}}, {V(1, 1, 1), V(2, 2, 2)}, std::sqrt(12.f)},
  };
  for (const Case& c : cases) {
    BodyWithActor b;
    std::vector<ShapeHandle> shapes;
    for (const qv_bounds3& box : c.boxes) shapes.push_back(Box(box.min, box.max));
    // The links own nothing; each handle owns its shape. ShapeFree frees a whole list, so the
    // links must be cut before the handles go, or the later shapes would be freed twice.
    for (size_t i = 0; i + 1 < shapes.size(); ++i) shapes[i]->next = shapes[i + 1].get();
    b->shapes = shapes[0].get();
    ZoltCalcBodyBounds(b.get());
    for (size_t i = 0; i + 1 < shapes.size(); ++i) shapes[i]->next = nullptr;  // freed one by one
    ExpectBounds(b->local_bounds, c.bounds.min, c.bounds.max);
    ExpectBounds(b->query_bounds, c.bounds.min, c.bounds.max);
    EXPECT_FLOAT_EQ(b->radius, c.radius);
    EXPECT_FLOAT_EQ(b->radius_squared, c.radius * c.radius);
  }
  // A body without shapes keeps the radius it had.
  BodyWithActor none;
  none->radius = 7;
  ZoltCalcBodyBounds(none.get());
  EXPECT_EQ(none->radius, 7);
}

TEST(ZoltFreeShapeList, FreesEveryLinkedShape) {
  tCollision_shape* a = ZoltNewBoxShape(kClass);
  a->next = ZoltNewSphereShape(kClass);
  a->next->next = ZoltNewPolyhedronShape(10, kClass);
  ZoltFreeShapeList(a);  // the sanitizer build reports anything left
}

TEST(ZoltTransformBounds, BoundsTheTurnedBox) {
  qv_matrix34 m;
  QvMatrix34RotateZ(&m, 16384);  // a quarter turn: x -> y, y -> -x
  m.m[3][0] = 10;
  qv_bounds3 box{V(0, 0, 0), V(2, 1, 1)}, out;
  ZoltTransformBounds(&out, &box, &m);
  // The new x is 10 - y, so y from 0 to 1 gives 9 to 10; the new y is the old x, 0 to 2; z stays.
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(out.min.v[a], (qv_vector3{{9, 0, 0}}).v[a], 1e-5);
    EXPECT_NEAR(out.max.v[a], (qv_vector3{{10, 2, 1}}).v[a], 1e-5);
  }
}

TEST(ZoltJoints, HoldTheLimitsAskedForAndCopiesKeepEveryOne) {
  tPhysics_joint* j = ZoltNewJoint(2, kClass);
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(j->limit_count, 2);
  j->kind = kZolt_joint_hinge;
  // Fills the last limit, which a copy of the bare record or of the first limit alone would lose.
  ZoltJointLimits(j)[1] = {kZolt_limit_twist, 0.5f, V(1, 0, 0), V(0, 1, 0)};
  tPhysics_joint* copy = ZoltCopyJoint(j, kClass);
  EXPECT_EQ(copy->kind, kZolt_joint_hinge);
  EXPECT_EQ(ZoltJointLimits(copy)[1].kind, kZolt_limit_twist);
  EXPECT_EQ(ZoltJointLimits(copy)[1].threshold, 0.5f);
  EXPECT_EQ(ZoltJointLimits(copy)[1].partner_axis.v[1], 1);
  ZoltFreeJoint(copy);
  ZoltFreeJoint(j);
  EXPECT_EQ(sizeof(tZolt_joint_limit), 32u);
  // As many limits as asked for, up to what one engine allocation holds.
  tPhysics_joint* many = ZoltNewJoint(1000, kClass);
  ASSERT_NE(many, nullptr);
  EXPECT_EQ(many->limit_count, 1000);
  ZoltFreeJoint(many);
  // A negative count, or one too large to allocate, gives null and not a fatal error.
  EXPECT_EQ(ZoltNewJoint(-1, kClass), nullptr);
  EXPECT_EQ(ZoltNewJoint(INT32_MAX, kClass), nullptr);
}

TEST(ZoltWorkspace, LaysOutTheAreasAndTheBumpArea) {
  // Static because the library keeps using the block after the call, and it must outlive the test.
  static std::vector<uint8_t> block(170000);
  ZoltInitWorkspace(block.data(), block.size());
  // WorkspaceAlloc only hands out the current position; WorkspaceReserve moves it. That is why the
  // 10 bytes here do not shift the next address, while the reservation of 10 moves it by 16.
  void* first = WorkspaceAlloc(10);
  EXPECT_EQ(first, block.data() + 120000);
  WorkspaceReserve(10);
  EXPECT_EQ(WorkspaceAlloc(1), block.data() + 120016);  // reservations keep 16-byte steps
  // 16 bytes are already reserved, so this brings the position to 49984. The last 16 bytes then
  // end exactly at 170000, the end of the block.
  WorkspaceReserve(49984 - 16);
  EXPECT_EQ(WorkspaceAlloc(16), block.data() + 169984);
  ZoltResetWorkspace();
  EXPECT_EQ(WorkspaceAlloc(50000), block.data() + 120000);
  // The solver areas hold a 100 x 100 matrix each.
  EXPECT_GE(kZolt_workspace_area_size, 100 * 100 * sizeof(qv_scalar));
}

TEST(ZoltWorkspaceDeathTest, RefusesASmallBlockAndAnExhaustedBumpArea) {
  ZoltSetErrorCallback(PrintError);
  static std::vector<uint8_t> block(170000);
  // One byte less than the smallest block accepted.
  EXPECT_EXIT(ZoltInitWorkspace(block.data(), 169999), ExitedWithCode(12),
              "physics error 12 \\[Physics workspace too small\\]");
  ZoltInitWorkspace(block.data(), block.size());
  EXPECT_EXIT(WorkspaceAlloc(50001), ExitedWithCode(6), "physics error 6");
  // 49990 rounds up to 50000 in 16-byte steps, the whole bump area, so nothing is left for 20
  // more.
  EXPECT_EXIT(
      {
        WorkspaceReserve(49990);
        WorkspaceReserve(20);
      },
      ExitedWithCode(6), "physics error 6");
  ZoltSetErrorCallback(nullptr);
}

}  // namespace
