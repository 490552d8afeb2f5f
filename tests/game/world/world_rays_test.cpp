// Rays through the rendered world: the box and face tests, the traces above
// and below a point, the ground height, picking and billboards.
#include "game/world/world_rays.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/records/program_state.h"
#include "game/world/track_columns.h"
#include "services/memory_classes.h"
#include "support/scene_fixture.h"
#include "support/vector_literal.h"
#include "world_fixture.h"

namespace {

// A square of half size h about (x, z) at height y, facing up (+y) or down.
qv_model* Square(float x, float y, float z, float h, bool up = true, qv_material* material = nullptr) {
  qv_model* m = QvModelAllocate("square", 4, 2);
  m->vertices[0].p = V(x - h, y, z - h), m->vertices[1].p = V(x - h, y, z + h);
  m->vertices[2].p = V(x + h, y, z - h), m->vertices[3].p = V(x + h, y, z + h);
  // Corners 0, 1, 2 run from (-h, -h) to (-h, +h) to (+h, -h) in x and z, which makes the normal
  // point to +y. Swapping the last two corners of both triangles reverses the winding and turns
  // the square to face down.
  uint16_t f[2][3] = {{0, 1, 2}, {2, 1, 3}};
  for (int i = 0; i < 2; ++i) {
    m->faces[i].vertices[0] = f[i][0];
    m->faces[i].vertices[1] = up ? f[i][1] : f[i][2];
    m->faces[i].vertices[2] = up ? f[i][2] : f[i][1];
    m->faces[i].material = material;
  }
  m->flags = QV_MODF_UPDATEABLE;
  QvModelUpdate(m, QV_MODU_ALL);
  return m;
}

qv_actor* ModelActor(qv_actor* parent, qv_model* model) {
  qv_actor* a = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  a->model = model;
  QvActorAdd(parent, a);
  return a;
}

struct FaceHit {
  qv_scalar t;
  int face, edge, vertex;
  qv_vector3 hit;
  qv_vector2 map;
};

// Appends each reported face to the vector passed as user. The hit point and map coordinates are
// copied by value, so the tests can read them after the ray call has returned. The 0 it returns is
// also what the test expects back from RayModelFaces.
int RecordFace(qv_model*, qv_material*, const qv_vector3*, const qv_vector3*, qv_scalar t, int face, int edge,
               int vertex, const qv_vector3* hit, const qv_vector2* map, void* user) {
  static_cast<std::vector<FaceHit>*>(user)->push_back({t, face, edge, vertex, *hit, *map});
  return 0;
}

}  // namespace

// The world actor (freed by the fixture) has no numbers: one cell.
class WorldRaysTest : public WorldTest {
 protected:
  // The base fixture is set up first, then the pick camera and the world actor. TearDown goes the
  // other way and disposes of the camera before the base fixture cleans up.
  void SetUp() override {
    WorldTest::SetUp();
    MakePickCamera();
    world_ = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    world_->identifier = QvResStrDup(world_, "WORLD");
    gTrack_columns.world_actor = world_;
  }
  void TearDown() override {
    DisposePickCamera();
    WorldTest::TearDown();
  }
  qv_actor* world_ = nullptr;
};

TEST(RayBoxInterval, SlabsClipTheRay) {
  // The unit box spans 0 to 1 on each axis. From y = 5 straight down, the ray enters at y = 1
  // after 4 and leaves at y = 0 after 5. The diagonal from (-1, 2) enters both the x and y slabs
  // at 1 and leaves both at 2. In the nearly parallel case a plain division would give an exit
  // near 5e7, but that axis must not clip at all, so far stays at the FLT_MAX passed in.
  const qv_bounds3 box{{{0, 0, 0}}, {{1, 1, 1}}};
  const qv_vector3 down = V(0, -1, 0);
  struct {
    qv_vector3 origin, direction;
    float t1;
    int hit;
    float near, far;
  } cases[] = {
      {V(0.5f, 5, 0.5f), down, FLT_MAX, 1, 4, 5},
      {V(2, 5, 0.5f), down, FLT_MAX, 0, 0, 0},      // parallel to the x slab, outside it
      {V(0.5f, -5, 0.5f), down, FLT_MAX, 0, 0, 0},  // the box lies behind
      {V(0.5f, 5, 0.5f), down, 3, 0, 0, 0},         // beyond the interval asked for
      {V(-1, 2, 0.5f), V(1, -1, 0), FLT_MAX, 1, 1, 2},
      {V(0.5f, 0.5f, 0.5f), V(0, 1e-8f, 0), FLT_MAX, 1, 0, FLT_MAX},  // nearly parallel: inside every slab
  };
  for (const auto& c : cases) {
    float near = -1, far = -1;
    EXPECT_EQ(RayBoxInterval(&box, &c.origin, &c.direction, 0, c.t1, &near, &far), c.hit);
    if (c.hit) {
      EXPECT_FLOAT_EQ(near, c.near);
      EXPECT_FLOAT_EQ(far, c.far);
    }
  }
}

TEST_F(WorldRaysTest, FaceHitsInterpolateTextureAndCullBackFaces) {
  // The map coordinates are chosen so that u equals x and v equals z over the whole triangle. The
  // ray at x = 0.25, z = 0.125 must therefore give the map (0.25, 0.125). Corner 0 has the largest
  // weight there, 0.625, and the side along z = 0 is the nearest, only 0.125 away.
  qv_model* m = QvModelAllocate("tri", 3, 1);
  m->vertices[0].p = V(0, 0, 0), m->vertices[1].p = V(0, 0, 1), m->vertices[2].p = V(1, 0, 0);
  m->vertices[1].map = {{0, 1}}, m->vertices[2].map = {{1, 0}};
  m->faces[0].vertices[0] = 0, m->faces[0].vertices[1] = 1, m->faces[0].vertices[2] = 2;
  m->flags = QV_MODF_UPDATEABLE;
  QvModelUpdate(m, QV_MODU_ALL);
  std::vector<FaceHit> hits;
  qv_vector3 above = V(0.25f, 5, 0.125f), down = V(0, -1, 0);
  EXPECT_EQ(RayModelFaces(m, nullptr, &above, &down, 0, 10, RecordFace, &hits), 0);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_FLOAT_EQ(hits[0].t, 5);
  EXPECT_FLOAT_EQ(hits[0].hit.v[0], 0.25f);
  EXPECT_FLOAT_EQ(hits[0].map.v[0], 0.25f);
  EXPECT_FLOAT_EQ(hits[0].map.v[1], 0.125f);
  EXPECT_EQ(hits[0].vertex, 0);
  EXPECT_EQ(hits[0].edge, 2);  // corner 2 back to corner 0, along z = 0
  hits.clear();
  EXPECT_EQ(RayModelFaces(m, nullptr, &above, &down, 0, 4.9f, RecordFace, &hits), 0);
  EXPECT_TRUE(hits.empty());  // out of the interval
  qv_vector3 below = V(0.25f, -5, 0.125f), up = V(0, 1, 0);
  RayModelFaces(m, nullptr, &below, &up, 0, 10, RecordFace, &hits);
  EXPECT_TRUE(hits.empty());  // from behind
  // The face has no material of its own, so the material passed to RayModelFaces decides about
  // culling. The same ray from below that found nothing with a null material now hits.
  qv_material* two_sided = QvMaterialAllocate("BOTH");
  two_sided->flags |= QV_MATF_TWO_SIDED;
  RayModelFaces(m, two_sided, &below, &up, 0, 10, RecordFace, &hits);
  EXPECT_EQ(hits.size(), 1u);
  // Here x + z is 1.5, past the slanted side where x + z = 1, yet still inside the square around
  // the triangle. A test against the bounds alone would accept this point.
  qv_vector3 outside = V(0.75f, 5, 0.75f);
  hits.clear();
  RayModelFaces(m, nullptr, &outside, &down, 0, 10, RecordFace, &hits);
  EXPECT_TRUE(hits.empty());
}

TEST_F(WorldRaysTest, TraceWorldRayFindsTheFacesAboveAndBelow) {
  qv_scalar above = 0, below = 0;
  qv_model *above_model = nullptr, *below_model = nullptr;
  int above_face = 0, below_face = 0;
  qv_vector3 p = V(0, 5, 0);
  // With no models in the world the trace must still write its outputs: heights of 30000 and
  // -30000, null models and face -1. The variables start at 0 so that an output left untouched
  // would show.
  TraceWorldRay(&p, world_, 20, &above, &below, &above_model, &below_model, &above_face, &below_face);
  EXPECT_FLOAT_EQ(above, 30000);
  EXPECT_FLOAT_EQ(below, -30000);
  EXPECT_EQ(above_model, nullptr);
  EXPECT_EQ(below_face, -1);
  qv_model* floor = Square(0, 0, 0, 5);
  qv_model* low = Square(0, -3, 0, 5);
  qv_model* roof = Square(0, 10, 0, 5);
  qv_model* high = Square(0, 12, 0, 5);
  // The squares face up, so the roof at 10 is seen from its back by a point at 5 and must still
  // count. Of 10 and 12 the lower one is the nearest above.
  for (qv_model* m : {floor, low, roof, high}) ModelActor(world_, m);
  qv_actor* car = ModelActor(world_, Square(0, 7, 0, 5));
  gProgram_state.player_car.main_model_actor = car;  // never counted
  qv_actor* moved = ModelActor(world_, Square(0, 0, 0, 5));
  moved->t.type = QV_TRANSFORM_TRANSLATION;
  moved->t.t.translate.t = V(0, 4, 0);  // a face at world height 4
  // The results are world heights, not distances: the roof is 5 away but reported as 10. The car's
  // square at 7 would be nearer and is passed over, and the moved square wins below because its
  // translation lifts it to 4, above the floor at 0.
  TraceWorldRay(&p, world_, 20, &above, &below, &above_model, &below_model, &above_face, &below_face);
  EXPECT_FLOAT_EQ(above, 10);
  EXPECT_EQ(above_model, roof);
  EXPECT_FLOAT_EQ(below, 4);
  EXPECT_EQ(below_model, moved->model);
  EXPECT_GE(below_face, 0);
}

TEST_F(WorldRaysTest, GroundHeightSkipsSpecialFacesAndRetriesHigher) {
  // The two materials differ only in their names, so it is the name that makes the ground search
  // pass over the water at 0.8 and settle on the road at 0.5.
  qv_material* water = QvMaterialAllocate("!WATER");
  qv_material* road = QvMaterialAllocate("ROAD");
  qv_actor* cell = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  QvActorAdd(world_, cell);
  ModelActor(cell, Square(0, 0.5f, 0, 5, true, road));
  ModelActor(cell, Square(0, 0.8f, 0, 5, true, water));
  ModelActor(cell, Square(20, 2.5f, 0, 5, true, road));
  // The columns are extracted only after the models hang in the world, since the height queries
  // below rely on them.
  ExtractTrackColumns(&gTrack_columns, "T.ACT");
  qv_vector3 p = V(0, 1, 0);
  EXPECT_FLOAT_EQ(GroundHeightAt(&p), 0.5f);
  // From height 0 both squares at x = 0 lie above the point, so GroundHeightAt finds nothing and
  // answers -FLT_MAX. GroundHeightUnder starts again from higher up and reaches the road.
  p = V(0, 0, 0);
  EXPECT_EQ(GroundHeightAt(&p), -FLT_MAX);
  EXPECT_NEAR(GroundHeightUnder(&p), 0.5f, 1e-5);  // found from 0.6
  p = V(20, 0, 0);
  EXPECT_EQ(GroundHeightUnder(&p), -FLT_MAX);  // 2.5 lies above the last try at 2.0
  p = V(100, 5, 0);
  EXPECT_EQ(GroundHeightUnder(&p), -FLT_MAX);
}

TEST_F(WorldRaysTest, PickAtScreenPointFollowsThePixel) {
  qv_actor* camera = QvActorAllocate(QV_ACTOR_CAMERA, nullptr);
  QvActorAdd(world_, camera);
  auto* c = static_cast<qv_camera*>(camera->type_data);
  c->field_of_view = 12743, c->aspect = 1;
  camera->t.type = QV_TRANSFORM_TRANSLATION;
  camera->t.t.translate.t = V(0, 0, 10);  // looking along -z at the origin
  qv_model* m = QvModelAllocate("wall", 4, 2);
  // The corners run counterclockwise as seen from +z, so the wall faces the camera. At distance 10
  // a pixel covers 0.14 units, so the wall's half width of 2 reaches about 14 pixels from the
  // centre.
  const qv_vector3 corners[] = {V(-2, -2, 0), V(2, -2, 0), V(-2, 2, 0), V(2, 2, 0)};
  for (int i = 0; i < 4; ++i) m->vertices[i].p = corners[i];
  m->faces[0].vertices[0] = 0, m->faces[0].vertices[1] = 1, m->faces[0].vertices[2] = 2;
  m->faces[1].vertices[0] = 2, m->faces[1].vertices[1] = 1, m->faces[1].vertices[2] = 3;
  m->flags = QV_MODF_UPDATEABLE;
  QvModelUpdate(m, QV_MODU_ALL);
  qv_actor* wall = ModelActor(world_, m);
  qv_pixelmap* view = QvPixelmapAllocate(QV_PMT_RGB_565, 100, 100, nullptr, 0);
  // Accepts an actor whose near distance is about 10, and its 1 comes back as the result of the
  // pick. The tolerance also covers the slanted ray through (5, -5), which is about 10.05 long at
  // the wall.
  auto picked = [](qv_actor* actor, qv_model*, qv_material*, const qv_vector3*, const qv_vector3*, qv_scalar near,
                   qv_scalar, void*) { return actor && near > 9.9f && near < 10.1f ? 1 : 0; };
  EXPECT_EQ(PickAtScreenPoint(world_, camera, view, 0, 0, picked, nullptr), 1);
  EXPECT_EQ(PickAtScreenPoint(world_, camera, view, 5, -5, picked, nullptr), 1);  // 0.7 off centre at the wall
  EXPECT_EQ(PickAtScreenPoint(world_, camera, view, 40, 0, picked, nullptr), 0);  // 5.6 off: beside it
  // The centre pixel gave 1 before, so the 0 that follows comes from the render style alone: an
  // actor that is not drawn is not picked.
  wall->render_style = QV_RSTYLE_NONE;
  EXPECT_EQ(PickAtScreenPoint(world_, camera, view, 0, 0, picked, nullptr), 0);
  QvPixelmapFree(view);
}
