// World faces: the segment and point tests with their skins, barycentric
// edges, one- and two-sided and special faces, and the gathering of faces
// from actor trees into the room given.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/qv_material.h"
#include "physics_fixture.h"
#include "support/scene_fixture.h"

namespace {

// The floor triangle (0,0,0) (0,0,1) (1,0,0), facing up, at height y.
tCollision_face FacesFloor(float y = 0, qv_material* material = nullptr) {
  // The corner order sets the facing: from the first corner the edges are (0,0,1) and (1,0,0), and
  // their cross product is (0,1,0). Swapping two corners would turn the floor over and reverse
  // which side the one-sided tests see.
  return Face(V(0, y, 0), V(0, y, 1), V(1, y, 0), material);
}

// The identifier keeps the pointer to name rather than a copy, so name must outlive the material.
// The callers pass string literals, which is why nothing may write through this pointer or free
// it.
qv_material Material(const char* name, uint32_t flags = 0) {
  qv_material m{};
  m.identifier = const_cast<char*>(name);
  m.flags = flags;
  return m;
}

class ZoltFaceTest : public ::testing::Test {
 protected:
  // The special-face switch outlives a single test. Setting it back here lets the next test start
  // with special faces excluded, which SpecialFacesAreSkippedWhileExcluded checks before it
  // changes anything.
  void TearDown() override { ZoltExcludeSpecialFaces(); }
};

// The cases bracket two tolerances. A segment may stop 0.002 short of the plane and still hit but
// not 0.004, and a barycentric coordinate may be -0.00005 but not -0.0002. The last two cases show
// that the skin does not help a segment that starts behind the plane or runs parallel to it.
TEST_F(ZoltFaceTest, SegmentsEndingWithinTheSkinHitAndBarycentricEdgesAreLenient) {
  struct Case {
    const char* what;
    qv_vector3 start, vector;
    float t;  // 100 = miss
  };
  const Case cases[] = {
      {"through the middle", V(0.25f, 1, 0.25f), V(0, -2, 0), 0.5f},
      {"ending 0.002 short of the plane", V(0.25f, 1, 0.25f), V(0, -0.998f, 0), 1},
      {"ending 0.004 short of the plane", V(0.25f, 1, 0.25f), V(0, -0.996f, 0), 100},
      {"0.00005 outside an edge (barycentric -0.00005)", V(-0.00005f, 1, 0.5f), V(0, -2, 0), 0.5f},
      {"0.0002 outside an edge", V(-0.0002f, 1, 0.5f), V(0, -2, 0), 100},
      {"starting behind the plane", V(0.25f, -0.001f, 0.25f), V(0, -1, 0), 100},
      {"along the plane", V(0.25f, 0.001f, 0.25f), V(1, 0, 0), 100},
  };
  tCollision_face f = FacesFloor();
  for (const Case& c : cases) {
    qv_vector3 n{}, p{};
    // No case expects -1, so a call that failed to write t would show up as a failure instead of
    // passing on a leftover value.
    qv_scalar t = -1;
    ZoltSegmentHitsFace(&f, &c.start, &c.vector, &n, &t, &p);
    EXPECT_NEAR(t, c.t, 1e-6) << c.what;
    // On a hit the point must lie on the segment at t, not on the plane. For the segment ending
    // 0.002 short, t is held at 1 and the point's height is 1 - 0.998 = 0.002, the segment's own
    // end.
    if (c.t != 100) {
      EXPECT_EQ(n.v[1], 1.0f) << c.what;
      EXPECT_NEAR(p.v[1], c.start.v[1] + c.t * c.vector.v[1], 1e-6) << c.what;
    }
  }
}

TEST_F(ZoltFaceTest, OnlyTwoSidedMaterialsAreHitFromBehindAndTheNormalIsNegated) {
  // The segment climbs from y -1 to y 1 and so meets the floor from behind at t = 0.5. A hit turns
  // the floor's upward normal to -1, which makes it face the side the segment came from.
  qv_vector3 start = V(0.25f, -1, 0.25f), up = V(0, 2, 0), n{}, p{};
  qv_scalar t;
  struct Case {
    const char* what;
    uint32_t flags;
    float t;
  };
  const Case cases[] = {
      {"one-sided", 0, 100}, {"two-sided", QV_MATF_TWO_SIDED, 0.5f}, {"always visible", QV_MATF_ALWAYS_VISIBLE, 0.5f}};
  for (const Case& c : cases) {
    qv_material m = Material("ROAD", c.flags);
    tCollision_face f = FacesFloor(0, &m);
    ZoltSegmentHitsFace(&f, &start, &up, &n, &t, &p);
    EXPECT_EQ(t, c.t) << c.what;
    if (c.t != 100) {
      EXPECT_EQ(n.v[1], -1.0f) << c.what;
    }
  }
  tCollision_face plain = FacesFloor();  // no material: one-sided
  ZoltSegmentHitsFace(&plain, &start, &up, &n, &t, &p);
  EXPECT_EQ(t, 100);
}

TEST_F(ZoltFaceTest, SpecialFacesAreSkippedWhileExcluded) {
  qv_material water = Material("!WATER"), mark = Material("?MARK"), road = Material("ROAD");
  // The segment falls from y 1 to y -1, so it crosses water at t = 0.25, mark at 0.375 and road at
  // 0.5. Road comes first in the array but last in time, so the answers depend on distance and not
  // on array order.
  tCollision_face faces[3] = {FacesFloor(0, &road), FacesFloor(0.5f, &water), FacesFloor(0.25f, &mark)};
  qv_vector3 start = V(0.25f, 1, 0.25f), down = V(0, -2, 0), n, p;
  qv_scalar t;
  EXPECT_EQ(ZoltSpecialFacesExcluded(), 1);
  // Both special faces are nearer than the road, so getting the road at 0.5 proves that the '!'
  // and the '?' material are each passed over.
  EXPECT_EQ(FindNearestFaceContact(&start, &down, &n, &t, &p, faces, 3), &faces[0]);
  EXPECT_FLOAT_EQ(t, 0.5f);
  ZoltIncludeSpecialFaces();
  EXPECT_EQ(FindNearestFaceContact(&start, &down, &n, &t, &p, faces, 3), &faces[1]);
  EXPECT_FLOAT_EQ(t, 0.25f);
  // Culled faces are skipped; nothing crossed leaves t at 2.0.
  faces[1].flags = faces[2].flags = kZolt_face_culled;
  // Special faces are still included here, so it is the culled flag alone that brings the road
  // back as the nearest face.
  EXPECT_EQ(FindNearestFaceContact(&start, &down, &n, &t, &p, faces, 3), &faces[0]);
  // At x 5, z 5 the segment passes outside the triangles, which reach no further than 1. The 2.0
  // left in t lies beyond the segment's end at 1, so it cannot be mistaken for a hit.
  qv_vector3 away = V(5, 1, 5);
  EXPECT_EQ(FindNearestFaceContact(&away, &down, &n, &t, &p, faces, 3), nullptr);
  EXPECT_EQ(t, 2.0f);
}

// The fourth argument lifts the point before the look downwards. With the face at y 1, a point at
// 0.8 finds nothing unlifted, but lifted by 0.5 it looks from 1.3 and finds the face.
TEST_F(ZoltFaceTest, AFaceBelowIsFoundAndARaiseLooksJustAbove) {
  tCollision_face f = FacesFloor(1.0f);
  qv_vector3 point = V(0.2f, 1.5f, 0.2f), hit{};
  EXPECT_EQ(ZoltFindFaceBelowPoint(&point, &f, 1, 0, &hit), &f);
  EXPECT_FLOAT_EQ(hit.v[1], 1.0f);
  qv_vector3 under = V(0.2f, 0.8f, 0.2f);
  EXPECT_EQ(ZoltFindFaceBelowPoint(&under, &f, 1, 0, &hit), nullptr);
  EXPECT_EQ(ZoltFindFaceBelowPoint(&under, &f, 1, 0.5f, &hit), &f);
  // Lifted by 0.5 this point is still at -2.5, well under the face, so the raise is a limited
  // reach upwards and not a search in both directions.
  qv_vector3 far_below = V(0.2f, -3, 0.2f);
  EXPECT_EQ(ZoltFindFaceBelowPoint(&far_below, &f, 1, 0.5f, &hit), nullptr);
}

// One vector is shared by the batch, and each point gets its own time while a single normal is
// written. Unlike the segment test, a point slightly behind the plane counts: -0.0005 gives a
// small negative time, while -0.002 is beyond the tolerance and gives 100. The last point misses
// because it lies outside the triangle.
TEST_F(ZoltFaceTest, PointsCrossingAFaceEachGetTheirTime) {
  tCollision_face f = FacesFloor();
  const qv_vector3 points[4] = {V(0.2f, 0.5f, 0.2f), V(0.2f, -0.0005f, 0.2f), V(0.2f, -0.002f, 0.2f), V(2, 0.5f, 2)};
  qv_vector3 down = V(0, -1, 0), n{};
  qv_scalar t[4];
  ZoltPointsCrossFace(4, &f, points, &down, &n, t);
  EXPECT_FLOAT_EQ(t[0], 0.5f);
  EXPECT_NEAR(t[1], -0.0005f, 1e-7);  // a point just behind the plane still counts
  EXPECT_EQ(t[2], 100);
  EXPECT_EQ(t[3], 100);
  EXPECT_EQ(n.v[1], 1.0f);
}

// Gathering faces from actor trees.
class ZoltGatherTest : public SceneTest {
 protected:
  // The base fixture is set up first, then the matrix that Box uses by default, which must hold an
  // identity before a box is prepared with it.
  void SetUp() override {
    SceneTest::SetUp();
    QvMatrix34Identity(&identity_);
  }
  // A query box from min to max in world coordinates (identity frame).
  tFace_query_box Box(qv_vector3 min, qv_vector3 max, const qv_matrix34* m = nullptr) {
    // The box keeps a pointer to its matrix, so a matrix passed in must live as long as the box.
    // The frame and local corners have to be set before the prepare call, which derives the
    // radius, the world centre and the world bounds from them.
    tFace_query_box b{};
    b.matrix = m ? m : &identity_;
    b.local_min = min;
    b.local_max = max;
    ZoltPrepareFaceQueryBox(&b);
    return b;
  }
  qv_matrix34 identity_;
  tCollision_face out_[64];
};

// The callbacks take no context argument, so they record into globals. These survive from one
// query and one test to the next, and a test that counts entries must clear them first.
std::vector<std::string> gTaken;
int gFound_answer;
std::vector<qv_actor*> gFound;
void Taken(qv_actor* actor, int n) { gTaken.push_back(std::string(actor->identifier) + " " + std::to_string(n)); }
// The answer decides what happens to the actor's faces: 0 lets the collector take them, 1 leaves
// them out.
int Found(qv_actor* actor) {
  gFound.push_back(actor);
  return gFound_answer;
}

TEST_F(ZoltGatherTest, TheQueryBoxKnowsItsCentreRadiusAndWorldBounds) {
  qv_matrix34 m;
  QvMatrix34RotateY(&m, 0x4000);  // a quarter turn
  QvMatrix34PostTranslate(&m, 10, 0, 0);
  // The half diagonal is sqrt(4 + 4 + 16) / 2, about 2.45. The turn carries local z to world x and
  // local x to world -z, so the centre (1,1,2) lands at x 10 + 2 = 12 and z -1, and the 2 by 4
  // footprint becomes 4 wide in x and 2 in z.
  tFace_query_box b = Box(V(0, 0, 0), V(2, 2, 4), &m);
  EXPECT_NEAR(b.radius, std::sqrt(24.0) / 2, 1e-5);
  EXPECT_NEAR(b.world_centre.v[0], 12, 1e-5);
  EXPECT_NEAR(b.world_centre.v[2], -1, 1e-5);
  EXPECT_NEAR(b.world_bounds.min.v[0], 10, 1e-5);
  EXPECT_NEAR(b.world_bounds.max.v[0], 14, 1e-5);
  EXPECT_NEAR(b.world_bounds.min.v[2], -2, 1e-5);
  EXPECT_NEAR(b.world_bounds.max.v[2], 0, 1e-5);
}

TEST_F(ZoltGatherTest, FacesTouchingTheBoxAreTakenWithinTheRoomWithTheirMaterials) {
  qv_material* grass = QvMaterialAllocate("5GRASS");
  qv_material* inherited = QvMaterialAllocate("INHERITED");
  qv_model* floor = MakeFloorModel("floor", 4, 1, 0, 0, 0, grass);              // 32 faces on 0..4
  qv_model* plain = MakeFloorModel("plain", 1, 2, 0.5f, 0.5f, -0.5f, nullptr);  // 2 faces below
  qv_actor* root = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  MakeModelActor(floor, root, "floor");
  MakeModelActor(plain, root, "plain");
  // A box over the square (1..2, 1..2), from y -1 to 0.5.
  tFace_query_box box = Box(V(1.1f, -1, 1.1f), V(1.9f, 0.5f, 1.9f));
  // The collector returns the room left, not the number taken: 60 of 64 means four faces. The
  // material passed in goes to faces whose model has none, while the floor's own grass is kept.
  int left = ZoltCollectFacesInTree(&box, root, nullptr, inherited, out_, 64, nullptr, nullptr);
  int n = 64 - left;
  ASSERT_EQ(n, 4);  // the plain square, then the floor's square (children newest first)
  EXPECT_EQ(out_[0].material, inherited);
  EXPECT_EQ(out_[2].material, grass);
  EXPECT_STREQ(out_[2].actor->identifier, "floor");
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(out_[i].normal.v[1], 1, 1e-6);
    // With the normal straight up, the plane's offset is simply the height of its corners.
    EXPECT_NEAR(out_[i].offset, out_[i].corners[0].v[1], 1e-6);
    EXPECT_EQ(out_[i].flags, 0u);        // every edge drawn
    EXPECT_NE(out_[i].map[0], nullptr);  // the prepared u, v
    EXPECT_EQ(out_[i].group, -1);        // the models keep their source faces
  }
  // Never more than the room.
  EXPECT_EQ(ZoltCollectFacesInTree(&box, root, nullptr, inherited, out_, 3, nullptr, nullptr), 0);
  EXPECT_EQ(ZoltCollectFacesInTree(&box, root, nullptr, inherited, out_, 0, nullptr, nullptr), 0);
}

TEST_F(ZoltGatherTest, AFaceWithinTheRadiusButClippedAwayByTheBoxIsNotTaken) {
  // One triangle (0,0,0) (0,0,1) (1,0,0); a thin box just across its long edge.
  qv_model* m = MakeTriangleModel();
  // The hypotenuse is the line x + z = 1, and the box's long side runs parallel to it. Centred at
  // 0.65, 0.65 the box is about 0.21 beyond that line with a half depth of 0.05, so it misses
  // although the two world bounds overlap. At 0.45, 0.45 it is about 0.07 inside, and one face is
  // taken.
  qv_actor* a = MakeModelActor(m);
  // The box's axis-aligned bounds hold corners of the triangle, but the box
  // (turned 45 degrees about y) lies beyond the hypotenuse.
  const float h = 0.70710678f;
  qv_matrix34 turn{{{h, 0, -h}, {0, 1, 0}, {h, 0, h}, {0.65f, 0, 0.65f}}};
  tFace_query_box beyond = Box(V(-0.5f, -0.1f, -0.05f), V(0.5f, 0.1f, 0.05f), &turn);
  EXPECT_EQ(ZoltCollectFacesInTree(&beyond, a, nullptr, nullptr, out_, 8, nullptr, nullptr), 8);
  turn.m[3][0] = turn.m[3][2] = 0.45f;
  tFace_query_box across = Box(V(-0.5f, -0.1f, -0.05f), V(0.5f, 0.1f, 0.05f), &turn);
  EXPECT_EQ(ZoltCollectFacesInTree(&across, a, nullptr, nullptr, out_, 8, nullptr, nullptr), 7);
}

TEST_F(ZoltGatherTest, HiddenEdgesAndSourceFacesAreRecorded) {
  qv_model* m = MakeFloorModel("floor", 1, 1, 0, 0, 0, nullptr);
  m->faces[0].flags = QV_FACEF_HIDE_EDGE_12;
  qv_actor* a = MakeModelActor(m);
  tFace_query_box box = Box(V(0, -1, 0), V(1, 1, 1));
  ASSERT_EQ(ZoltCollectFacesInTree(&box, a, nullptr, nullptr, out_, 8, nullptr, nullptr), 6);
  // A model keeping its source faces names them and takes their flags byte.
  EXPECT_EQ(out_[0].group, -1);
  // The two faces may come in either order. Their numbers adding up to 1 shows that one is face 0
  // and the other face 1, and the next check picks out whichever is face 0.
  EXPECT_EQ(out_[0].face + out_[1].face, 1);
  EXPECT_EQ(out_[out_[0].face == 0 ? 0 : 1].flags, uint32_t(kZolt_face_skip_edge_12));
  // A prepared-only model (its source faces dropped) takes its edge numbers: 0 hides an edge.
  m->flags &= ~QV_MODF_UPDATEABLE;
  // The updateable flag has to be cleared before this call, because that is what lets the update
  // drop the source faces.
  QvModelUpdate(m, QV_MODU_ALL);
  ASSERT_EQ(ZoltCollectFacesInTree(&box, a, nullptr, nullptr, out_, 8, nullptr, nullptr), 6);
  EXPECT_EQ(out_[0].group, 0);
  EXPECT_EQ(out_[0].face, 0);
  // Joining the flags of both faces accepts the hidden edge on either of them, yet still fails if
  // another edge is hidden too.
  EXPECT_EQ(out_[0].flags | out_[1].flags, uint32_t(kZolt_face_skip_edge_12));
}

// Both actors share one model and carry the same translation, so only the '&' in the name sets
// them apart. The moved one yields corners in world coordinates at x 10 and up, and the other's
// faces stay at the origin.
TEST_F(ZoltGatherTest, OwnTransformActorsPlaceTheirFacesAndReportThem) {
  qv_model* m = MakeFloorModel("tile", 1, 1, 0, 0, 0, nullptr);
  qv_actor* root = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  qv_actor* moved = MakeModelActor(m, root, "&MOVED");
  QvMatrix34Translate(&moved->t.t.mat, 10, 2, 0);
  qv_actor* plain = MakeModelActor(m, root, "PLAIN");  // taken where its model is: no transform applied
  QvMatrix34Translate(&plain->t.t.mat, 10, 2, 0);
  gTaken.clear();
  tWorld_callbacks cb{};
  cb.faces_taken = Taken;
  tFace_query_box box = Box(V(10, 1, 0), V(11, 3, 1));
  ASSERT_EQ(ZoltCollectFacesInTree(&box, root, nullptr, nullptr, out_, 8, nullptr, &cb), 6);
  EXPECT_EQ(out_[0].actor, moved);
  EXPECT_NEAR(out_[0].corners[0].v[1], 2, 1e-6);
  EXPECT_NEAR(out_[0].offset, 2, 1e-6);
  EXPECT_GE(out_[0].corners[0].v[0], 10);
  ASSERT_EQ(gTaken.size(), 1u);
  EXPECT_EQ(gTaken[0], "&MOVED 2");
  // The plain actor's faces at the origin are found by a box there.
  tFace_query_box origin = Box(V(0, -1, 0), V(1, 1, 1));
  ASSERT_EQ(ZoltCollectFacesInTree(&origin, root, nullptr, nullptr, out_, 8, nullptr, &cb), 6);
  EXPECT_EQ(out_[0].actor, plain);
}

TEST_F(ZoltGatherTest, GameObjectsAreAskedForOnlyWhenTheyMeetTheBox) {
  qv_model* m = MakeFloorModel("crate", 1, 1, 0, 0, 0, nullptr);
  qv_actor* root = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  qv_actor* object = MakeModelActor(m, root, "&01CRATE");
  QvMatrix34Translate(&object->t.t.mat, 5, 0, 0);
  tWorld_callbacks cb{};
  cb.actor_found = Found;
  gFound.clear();
  gFound_answer = 0;
  tFace_query_box near = Box(V(5, -1, 0), V(6, 1, 1));
  // The crate's faces span x 5 to 6. The actor is offered once for this query, and an answer of 0
  // leaves its two faces to be taken as ordinary world faces.
  EXPECT_EQ(ZoltCollectFacesInTree(&near, root, nullptr, nullptr, out_, 8, nullptr, &cb), 6);
  ASSERT_EQ(gFound.size(), 1u);
  gFound_answer = 1;  // the game made a body of it: its faces are left out
  EXPECT_EQ(ZoltCollectFacesInTree(&near, root, nullptr, nullptr, out_, 8, nullptr, &cb), 8);
  tFace_query_box away = Box(V(8, -1, 0), V(9, 1, 1));
  gFound.clear();
  EXPECT_EQ(ZoltCollectFacesInTree(&away, root, nullptr, nullptr, out_, 8, nullptr, &cb), 8);
  EXPECT_TRUE(gFound.empty());
}

TEST_F(ZoltGatherTest, HiddenActorsAndMissedBoundsActorsKeepTheirSubtrees) {
  qv_model* m = MakeFloorModel("tile", 1, 1, 0, 0, 0, nullptr);
  qv_bounds3 far{V(50, 50, 50), V(60, 60, 60)};
  // The actor reads its bounds through this pointer, so far must outlive it. That is also why
  // changing far later in the test is enough to bring the subtree back.
  qv_actor* bounds = QvActorAllocate(QV_ACTOR_BOUNDS, &far);
  MakeModelActor(m, bounds);
  qv_actor* hidden = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  hidden->render_style = QV_RSTYLE_NONE;
  MakeModelActor(m, hidden);
  tFace_query_box box = Box(V(0, -1, 0), V(1, 1, 1));
  // The tile below this actor does lie in the box, but bounds at 50 to 60 miss it and the child is
  // not visited. Bounds that fail to enclose their subtree would therefore lose faces.
  EXPECT_EQ(ZoltCollectFacesInTree(&box, bounds, nullptr, nullptr, out_, 8, nullptr, nullptr), 8);
  EXPECT_EQ(ZoltCollectFacesInTree(&box, hidden, nullptr, nullptr, out_, 8, nullptr, nullptr), 8);
  far = {V(-1, -1, -1), V(2, 2, 2)};
  EXPECT_EQ(ZoltCollectFacesInTree(&box, bounds, nullptr, nullptr, out_, 8, nullptr, nullptr), 6);
}

tCollision_face* gFaces_surface;
qv_actor* gWorld;
int TreeFaces(tFace_query_box* query, tCollision_face* out, int room, tWorld_callbacks* callbacks) {
  // The callback has to return how many faces it wrote, so the collector's remaining room is
  // subtracted from the room given. The query is prepared first, as Box does for the direct calls.
  ZoltPrepareFaceQueryBox(query);
  return room - ZoltCollectFacesInTree(query, gWorld, nullptr, nullptr, out, room, nullptr, callbacks);
}
// The callback also comes with a null face when no special face was taken, which is how the old
// surface gets cleared.
void NoteFacesSurface(tCollision_object*, tCollision_face* face) { gFaces_surface = face; }

TEST_F(ZoltGatherTest, TheLastSpecialFaceTakenIsTheBodysSurface) {
  ZoltResetWorld();
  qv_material* water = QvMaterialAllocate("!WATER");
  gWorld = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  MakeModelActor(MakeFloorModel("floor", 1, 4, -2, -2, 0, nullptr), gWorld);
  MakeModelActor(MakeFloorModel("water", 1, 4, -2, -2, 0.3f, water), gWorld);
  BodyWithActor b;
  b->query_bounds = {V(-0.25f, -0.25f, -0.25f), V(0.25f, 0.25f, 0.25f)};
  // The body's box then spans y -0.05 to 0.45 and so touches the floor at 0 and the water at 0.3,
  // two faces each.
  qv_matrix34 at = Translation(0, 0.2f, 0);  // between the floor and the water
  ZoltSetBodyAndActorMatrix(b.get(), &at);
  tWorld_callbacks cb{};
  cb.faces_in_box = TreeFaces;
  cb.surface = NoteFacesSurface;
  gFaces_surface = nullptr;
  ZoltGatherWorldFaces(b.get(), &cb);
  EXPECT_EQ(b->face_last - b->face_first, 4);
  ASSERT_NE(gFaces_surface, nullptr);
  EXPECT_EQ(gFaces_surface->material, water);
  // Lifted clear of both, the next query takes nothing and there is no surface.
  at = Translation(0, 3, 0);
  ZoltSetBodyAndActorMatrix(b.get(), &at);
  // The recorder still holds the water face from the first gather, so finding null afterwards
  // proves that the callback was called again.
  ZoltGatherWorldFaces(b.get(), &cb);
  EXPECT_EQ(b->face_last - b->face_first, 0);
  EXPECT_EQ(gFaces_surface, nullptr);
  ZoltResetWorld();
}

}  // namespace
