// Cutting the sample cars in two on the sample grid and welding them back:
// the pieces' masses, shapes and models, the triggers in a collision's
// contacts, wasting, the spare halves' recycling, and the refused cuts that
// leave a car whole.
#include "cars/crush/split_car.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "cars/car_physics.h"
#include "cars/crush/car_splitting.h"
#include "cars/crush/net_crush_items.h"
#include "cars/crush/welding.h"
#include "cars/crush_set_up.h"
#include "cars/crush_settings.h"
#include "frontend/replay/replay_fixture.h"
#include "frontend/replay/replay_kinds.h"
#include "game/hooks/up_calls.h"
#include "game/net/net_body_packing.h"
#include "game/net/net_items.h"
#include "game/net/net_messages.h"
#include "game/net/network.h"
#include "game/records/net_mode.h"
#include "game/replay/replay_recording.h"
#include "game/roster/non_car_list.h"
#include "services/binary_io.h"
#include "services/memory_classes.h"
#include "services/random.h"
#include "sound/game_sound.h"
#include "support/driving_world.h"
#include "support/engine_fixture.h"
#include "support/sample_grid.h"
#include "support/zolt_faces.h"

namespace {

// Cuts cars in two by a plane, welds them back and checks masses, shapes, models and lists on both
// sides of the change. The first tests try the mass division and the shape cutting alone; the rest
// load four cars into a physics world, where Split finds a plane and hands it to SplitCar, and
// WeldCarHalves undoes the result. Cuts also arrive through network items, replay chunks and
// collision contacts. The half slots, the active list and the faces are shared globals, so SetUp
// clears the faces and list, and TearDown welds the cars before the pools are freed.
constexpr float kEps = 1e-4f;

// Signed distance from the plane for a unit normal: with {1, 0, 0, 0.2} a point at x 0.5 gives
// 0.3. The car keeps the positive side and the half gets the negative one.
float SideOf(const float plane[4], const qv_vector3& p) {
  return plane[0] * p.v[0] + plane[1] * p.v[1] + plane[2] * p.v[2] - plane[3];
}

// A polyhedron shape of the given points, prepared (hull, bounds).
tCollision_shape* NewShape(const std::vector<qv_vector3>& points, int room = 0) {
  // The larger of the two counts is taken, so a room of 0 means just enough for the points and the
  // copy below cannot overrun.
  tCollision_shape* s = ZoltNewPolyhedronShape(std::max(room, int(points.size())), kMem_crush_data);
  for (size_t i = 0; i < points.size(); ++i) s->hull.points[i] = points[i];
  // The count has to be set before ZoltPrepareShape, which prepares the shape from the points it
  // covers.
  s->hull.point_count = int(points.size());
  ZoltPrepareShape(s);
  return s;
}

// The corners of the box from lo to hi.
std::vector<qv_vector3> Box(qv_vector3 lo, qv_vector3 hi) {
  // The bits of c choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. So c = 5 gives high x,
  // low y and high z.
  std::vector<qv_vector3> out;
  for (int c = 0; c < 8; ++c)
    out.push_back({{c & 1 ? hi.v[0] : lo.v[0], c & 2 ? hi.v[1] : lo.v[1], c & 4 ? hi.v[2] : lo.v[2]}});
  return out;
}

// A prism of two rings of n points round the y axis, at heights y0 and y1.
std::vector<qv_vector3> Prism(int n, float radius, float y0, float y1) {
  std::vector<qv_vector3> out;
  for (float y : {y0, y1})
    for (int i = 0; i < n; ++i) {
      // Dividing by n leaves the last point one step short of the first, so no point is doubled;
      // the two rings together hold 2n points, 18 for n = 9.
      const float a = 6.2831853f * float(i) / float(n);
      out.push_back({{radius * std::cos(a), y, radius * std::sin(a)}});
    }
  return out;
}

// A crush shape over the points, its work shape with room for work_room points
// (the crush set-up's n + 8 when 0).
struct TestCrushShape {
  tCrush_shape crush{};
  explicit TestCrushShape(const std::vector<qv_vector3>& points, int work_room = 0) {
    crush.shape = NewShape(points);
    // Taken from the prepared shape, so the crush data agrees with the hull it describes.
    crush.point_count = crush.shape->hull.point_count;
    crush.capacity = crush.point_count + kCrush_shape_room;
    // A work_room below capacity makes the work shape smaller than the crush data says, which the
    // refusal test uses with a room of 4.
    crush.work_shape = ZoltNewPolyhedronShape(work_room ? work_room : crush.capacity, kMem_crush_data);
  }
  // The wrapper owns both shapes. Tests copy out its crush member alone, and such a copy is good
  // only while the wrapper lives.
  ~TestCrushShape() {
    ZoltFreeShape(crush.shape);
    ZoltFreeShape(crush.work_shape);
  }
};

TEST(DivideMassAtCut, SharesMassAndCentresAlongTheCut) {
  struct Case {
    float m, lo, hi, g, c;
    float low_mass, low_centre, high_centre;
  } cases[] = {
      {100, -1, 1, 0, 0, 50, -0.5f, 0.5f},             // a uniform body cut in the middle
      {100, 0, 4, 2, 1, 25, 0.5f, 2.5f},               // a quarter of its length
      {100, -1, 1, 0, 0.01f, 50.5f, -0.495f, 0.505f},  // just off the middle
      {100, 0, 1, 0.5f, 0.01f, 1, -0.0045f, 0.505f},   // a thin piece: its centre 0.1 m off the cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c);
    // Mass is shared by length: 100 spread from 0 to 4 and cut at 1 puts 25 below the cut, with
    // the centres halfway along the pieces at 0.5 and 2.5.
    const tSplit_masses m = DivideMassAtCut(c.m, c.lo, c.hi, c.g, c.c);
    EXPECT_NEAR(m.low_mass, c.low_mass, 1e-3f);
    // Whatever share goes to the low piece, the two must add up to the whole, or a cut would
    // create or destroy mass.
    EXPECT_NEAR(m.low_mass + m.high_mass, c.m, 1e-3f);
    EXPECT_NEAR(m.low_centre, c.low_centre, 1e-4f);
    EXPECT_NEAR(m.high_centre, c.high_centre, 1e-4f);
  }
}

class SplitShape : public EngineTest {};

TEST_F(SplitShape, ACubeCutByAPlaneGivesEachSideItsPointsAndTheEdgePoints) {
  TestCrushShape cube(Box({{-0.5f, -0.5f, -0.5f}}, {{0.5f, 0.5f, 0.5f}}));
  tCollision_shape* half = ZoltNewPolyhedronShape(kCrush_half_shape_points, kMem_crush_data);
  // At x = 0.2 the cube has four corners on each side, and its four long edges cross the plane.
  // Each crossing gives a point to both sides, hence 4 + 4 = 8 kept and 8 lost.
  const float plane[4] = {1, 0, 0, 0.2f};
  tSplit_counts counts;
  ASSERT_EQ(CountSplitPoints(&cube.crush, plane, &counts), 1);
  EXPECT_EQ(counts.kept, 8);
  EXPECT_EQ(counts.lost, 8);
  ASSERT_EQ(SplitCrushShape(&cube.crush, cube.crush.work_shape, half, plane), 1);
  EXPECT_EQ(cube.crush.work_shape->hull.point_count, 8);
  EXPECT_EQ(half->hull.point_count, 8);
  for (int i = 0; i < 8; ++i) {
    // Points made on the cut are set back from the plane by kSplit_point_offset on either side, so
    // the two new hulls leave a gap and do not share a face.
    EXPECT_GE(SideOf(plane, cube.crush.work_shape->hull.points[i]), kSplit_point_offset - kEps);
    EXPECT_LE(SideOf(plane, half->hull.points[i]), -kSplit_point_offset + kEps);
  }
  // A corner on the plane is lost; a side left with fewer than four points is empty.
  const float at_corners[4] = {1, 0, 0, -0.5f};
  ASSERT_EQ(CountSplitPoints(&cube.crush, at_corners, &counts), 1);
  EXPECT_EQ(counts.kept, 8);
  EXPECT_EQ(counts.lost, 8);
  // The cube ends at x = -0.5, so this plane misses it. The call still returns 1 with an empty
  // half; refusing a cut that yields no half is left to SplitCar.
  const float past[4] = {1, 0, 0, -0.6f};
  ASSERT_EQ(SplitCrushShape(&cube.crush, cube.crush.work_shape, half, past), 1);
  EXPECT_EQ(cube.crush.work_shape->hull.point_count, 8);
  EXPECT_EQ(half->hull.point_count, 0);
  EXPECT_EQ(half->hull.face_count, 0);
  // More than sixteen points, or more than the half's room, are refused untouched.
  TestCrushShape many(Prism(9, 0.5f, -0.5f, 0.5f));
  ASSERT_EQ(many.crush.shape->hull.point_count, 18);
  EXPECT_EQ(CountSplitPoints(&many.crush, plane, &counts), 0);
  EXPECT_EQ(SplitCrushShape(&many.crush, many.crush.work_shape, half, past), 0);
  // Sixteen points pass the first limit, but the level cut leaves eight corners and at least eight
  // edge points on each side, more than the half has room for.
  TestCrushShape ring(Prism(8, 0.5f, -0.5f, 0.5f));
  const float across[4] = {0, 1, 0, 0};
  EXPECT_EQ(SplitCrushShape(&ring.crush, ring.crush.work_shape, half, across), 0);
  // The 0 remains from the plane that missed the cube; a refused split must not have written any
  // points into the half.
  EXPECT_EQ(half->hull.point_count, 0);
  ZoltFreeShape(half);
}

// The sample race's four cars on the grid, in a physics world, with the crush
// pools made.
class SplitCarTest : public SampleGridTest {
 protected:
  void SetUp() override {
    SampleGridTest::SetUp();
    // Installs FacesInBox as the source of world faces and keeps the former callbacks, which
    // TearDown needs to put them back.
    BeginCarTickWorld(FacesInBox, &saved_world_, &saved_physics_);
    AllocateCrushPools();
    ResetCrushForRace();
    ClearActiveNonCars();
    gFaces.clear();
    // A fatal failure inside LoadGrid would only leave LoadGrid itself; the wrapper ends SetUp as
    // well.
    ASSERT_NO_FATAL_FAILURE(LoadGrid());
  }
  void TearDown() override {
    // Halves live in the crush pools, so cars still cut are welded before FreeCrushPools. A car
    // already whole is no trouble, as welding it just returns 0.
    for (int row = 0; row < gRace_info.opponent_count; ++row)
      if (tCar_spec* car = Car(row)) WeldCarHalves(car);
    ClearActiveNonCars();
    FreeCrushPools();
    EndCarTickWorld(saved_world_, saved_physics_);
    SampleGridTest::TearDown();
  }

  static tCar_spec* Car(int row) { return gRace_info.opponents[row].car; }

  // Cuts car by the plane FindSplitPlane makes of input; the plane into plane.
  static int Split(tCar_spec* car, int mode, std::initializer_list<float> input, float plane[4]) {
    float in[3] = {0, 0, 0};
    std::copy(input.begin(), input.end(), in);
    if (!FindSplitPlane(car, mode, in, plane)) return -1;
    return SplitCar(car, plane);
  }

  // The half is reached through the type_data of the car's half actor, which is null once another
  // car has taken the half. The car must have crush data.
  static tNon_car_spec* HalfOf(const tCar_spec* car) {
    return static_cast<tNon_car_spec*>(car->crush_data->half_actor->type_data);
  }

  // Only the first gActive_non_car_count entries count; what lies beyond them in the array is
  // ignored.
  static bool IsActive(const tNon_car_spec* object) {
    return std::find(gActive_non_car_list, gActive_non_car_list + gActive_non_car_count, object) !=
           gActive_non_car_list + gActive_non_car_count;
  }

  // Hands out gFaces whatever box is asked for, cut off at the caller's room, so each test decides
  // exactly which faces the world has.
  static int FacesInBox(tFace_query_box*, tCollision_face* faces, int room, tWorld_callbacks*) {
    const int n = std::min(room, int(gFaces.size()));
    std::copy(gFaces.begin(), gFaces.begin() + n, faces);
    return n;
  }

  // Static because the callback is a plain function without a fixture to reach; it therefore
  // outlives a test and SetUp has to clear it.
  static inline std::vector<tCollision_face> gFaces;
  tWorld_callbacks saved_world_{};
  tPhysics_callbacks saved_physics_{};
};

TEST_F(SplitCarTest, AHeightCutDividesTheCarAndWeldingPutsItBack) {
  tCar_spec* car = Car(0);
  tCar_crush* crush = car->crush_data;
  tCollision_object* body = car->collision_object;
  const float mass = body->mass;
  const qv_vector3 inertia = body->inertia;
  // The head of the shape list is kept to prove later that welding brings back the very same
  // shapes and not rebuilt ones.
  tCollision_shape* const shapes = body->shapes;
  qv_model* const whole = LodTableOf(car->car_model_actor)->models[0];
  float plane[4];
  ASSERT_EQ(Split(car, 1, {crush->split_height}, plane), 1);

  EXPECT_EQ(crush->split, 1);
  EXPECT_EQ(car->pristine, 0);
  // The plane must face the keep point, since the sign of the distance decides which piece remains
  // the car.
  EXPECT_GT(SideOf(plane, crush->keep_point), 0);
  EXPECT_EQ(car->no_wheel_physics, 0);  // a level cut leaves the wheels driving
  tNon_car_spec* half = HalfOf(car);
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->owner_car, car);
  EXPECT_GE(half->car_ID, kFirst_part_body_id);
  EXPECT_TRUE(IsActive(half));
  EXPECT_EQ(ZoltGetBodyState(half->collision_object), kZolt_state_moving);
  EXPECT_NEAR(body->mass + half->collision_object->mass, mass, mass * 1e-4f);
  // The uncut model is kept aside in the crush data; welding puts this pointer back and empties
  // the entry.
  EXPECT_EQ(crush->uncut_models[0], whole);
  EXPECT_NE(car->car_model_actor->model, whole);
  EXPECT_NE(crush->half_model_actor->model, nullptr);
  // The cut shows the car's insides.
  ASSERT_GT(whole->nfaces, 0);
  qv_material* material = whole->faces[0].material;
  ASSERT_NE(material, nullptr);
  EXPECT_NE(material->flags & QV_MATF_TWO_SIDED, 0u);
  // Each body's shapes lie on its own side of the cut.
  for (auto [b, sign] : {std::pair{body, 1.0f}, std::pair{half->collision_object, -1.0f}}) {
    int polyhedra = 0;
    for (const tCollision_shape* s = b->shapes; s; s = s->next) {
      // Wire frames are the wheel lines, not cut polyhedra, so their points may lie on either
      // side.
      if (s->kind == kZolt_shape_wire_frame) continue;
      ++polyhedra;
      for (int i = 0; i < s->hull.point_count; ++i)
        EXPECT_GE(sign * SideOf(plane, s->hull.points[i]), kSplit_point_offset - kEps);
    }
    // Without this count the loop above would pass on a body with no polyhedra at all.
    EXPECT_GT(polyhedra, 0);
  }
  // Cut again while cut: refused.
  EXPECT_EQ(Split(car, 1, {crush->split_height}, plane), -1);

  gProgram_state.credits = 5000;
  ResetGameSound();  // sound off, its numbers from their start
  EXPECT_EQ(WeldCarHalves(car), 1);
  EXPECT_EQ(gProgram_state.credits, 5000 - kWelding_cost);
  uint32_t first = 1;
  // The sound's random numbers start at seed 1. If welding had drawn a pitch, the next draw would
  // be the second number of that sequence and would differ from this first one.
  EXPECT_EQ(SoundRandomInt(0, 32767), RandomIntOf(&first, 0, 32767)) << "no weld sound, no pitch drawn";
  EXPECT_EQ(crush->split, 0);
  EXPECT_EQ(body->shapes, shapes);
  EXPECT_FLOAT_EQ(body->mass, mass);
  for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(body->inertia.v[a], inertia.v[a]);
  EXPECT_EQ(LodTableOf(car->car_model_actor)->models[0], whole);
  EXPECT_EQ(car->car_model_actor->model, whole);
  EXPECT_EQ(crush->uncut_models[0], nullptr);
  EXPECT_EQ(crush->half_model_actor->model, nullptr);
  EXPECT_EQ(material->flags & QV_MATF_TWO_SIDED, 0u);
  EXPECT_EQ(crush->half_actor->parent, nullptr);
  EXPECT_EQ(half->driver, kDriver_free);
  EXPECT_FALSE(IsActive(half));
  EXPECT_EQ(ZoltGetBodyState(half->collision_object), 0);
  // A whole car costs nothing.
  EXPECT_EQ(WeldCarHalves(car), 0);
  EXPECT_EQ(gProgram_state.credits, 5000 - kWelding_cost);
}

// A car cut in two during the frame's step: its half joins the tick's list
// at once, and the step's end gives it a direction like every other body.
TEST_F(SplitCarTest, AHalfCutOffDuringTheStepIsTreatedLikeTheOthersAtItsEnd) {
  // Static so that the lambda below can use it without a capture, which keeps the lambda usable as
  // a plain function pointer.
  static tCar_spec* cut;
  cut = Car(0);
  // Clearing the direction in all slots means that a length of 1 at the end can only come from
  // this step.
  for (tNon_car_spec* half : gCrush_half_slots) half->direction = {};
  const tAi_calls saved = gAi_calls;
  // This call is used as a hook that runs inside RunCarPhysics. The test of split makes the cut
  // happen once, even if the hook runs again.
  gAi_calls.advance_drone_frame_counter = [] {
    float plane[4];
    const float height[3] = {cut->crush_data->split_height, 0, 0};
    if (!cut->crush_data->split && FindSplitPlane(cut, 1, height, plane)) SplitCar(cut, plane);
  };
  RunCarPhysics(0, 40);
  // Put back before the checks, so a failed assertion cannot leave the cutting hook installed for
  // later tests.
  gAi_calls = saved;
  ASSERT_EQ(cut->crush_data->split, 1);
  const tNon_car_spec* half = HalfOf(cut);
  ASSERT_NE(half, nullptr);
  EXPECT_NEAR(QvVector3Length(&half->direction), 1, 1e-4f);
}

TEST_F(SplitCarTest, AnUprightCutStopsTheWheelsAndWastesOnlyAnOpponent) {
  struct Case {
    int row, mode;
    float input[3];
    bool upright, wasted;
  } cases[] = {
      {1, 0, {0, 1, 0}, true, true},        // an opponent cut across: out of the race
      {2, 1, {0.12f, 0, 0}, false, false},  // cut level: still racing
      {0, 0, {0, 1, 0}, true, false},       // the player is never wasted by a cut
  };
  // Rows 1 and 0 get the same cut across the car, so the difference in wasted comes from who
  // drives and not from the plane.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    tCar_spec* car = Car(c.row);
    float plane[4];
    ASSERT_EQ(Split(car, c.mode, {c.input[0], c.input[1], c.input[2]}, plane), 1);
    EXPECT_EQ(car->no_wheel_physics, c.upright ? 1 : 0);
    EXPECT_EQ(car->wasted != 0, c.wasted);
    // Axis 1 is the height, so a plane along it is a level cut and any other axis means an upright
    // one.
    EXPECT_EQ(SplitAxisOf(plane) != 1, c.upright);
  }
}

TEST_F(SplitCarTest, TheFourthCutRecyclesTheOldestHalfAndKeepsItsJointedPart) {
  // The first pass has room in the lost-parts list of the first car; the second fills that list
  // beforehand.
  for (bool full : {false, true}) {
    SCOPED_TRACE(full);
    float plane[4];
    for (int row = 0; row < 3; ++row) ASSERT_EQ(Split(Car(row), 1, {0.12f}, plane), 1);
    tCar_crush* first = Car(0)->crush_data;
    tNon_car_spec* oldest = HalfOf(Car(0));
    // After three cuts the slot index has come round to the oldest half. The fourth cut takes that
    // slot and moves the index on to 1.
    ASSERT_EQ(oldest, gCrush_half_slots[gNext_half_slot]);
    // A part hangs on the oldest half by a joint.
    tNon_car_spec* slot = gPart_slots[0];
    // A jointed part is made up by hand: the slot is marked and given its owner, and its body
    // becomes a child of the half's body.
    slot->driver = kPart_slot_jointed;
    slot->owner_car = Car(0);
    tCollision_object* part = slot->collision_object;
    qv_actor* part_actor = QvActorAdd(gMoving_actors_root, QvActorAllocate(QV_ACTOR_NONE, nullptr));
    part->actor = part_actor;
    ZoltAttachChildBody(oldest->collision_object, part);
    // Empty actors fill the list up to kMax_lost_parts, so the part on the recycled half finds no
    // entry.
    while (full && first->lost_count < kMax_lost_parts)
      first->lost_parts[first->lost_count++] = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    const int lost_before = first->lost_count;

    ASSERT_EQ(Split(Car(3), 1, {0.12f}, plane), 1);
    EXPECT_EQ(HalfOf(Car(3)), oldest);
    EXPECT_EQ(HalfOf(Car(0)), nullptr);
    EXPECT_EQ(first->split, 1);  // still cut, its half gone
    EXPECT_EQ(first->half_actor->parent, nullptr);
    EXPECT_EQ(gNext_half_slot, 1);
    EXPECT_EQ(slot->driver, kDriver_free);
    EXPECT_EQ(part->parent, nullptr);
    if (!full) {
      // Recorded as lost: back on the car when it is welded.
      ASSERT_EQ(first->lost_count, lost_before + 1);
      EXPECT_EQ(first->lost_parts[lost_before], part_actor);
      EXPECT_EQ(part_actor->parent, nullptr);
    } else {
      // No room to record it: it stays in the scene.
      EXPECT_EQ(first->lost_count, kMax_lost_parts);
      EXPECT_EQ(part_actor->parent, gMoving_actors_root);
      // In this pass no list has taken the actor, so the test removes it from the scene and frees
      // it itself.
      QvActorRemove(part_actor);
      QvActorFree(part_actor);
    }
    // The slot's body must not keep the actor into the next pass; in the full pass it has just
    // been freed.
    part->actor = nullptr;
    for (int row = 0; row < 4; ++row) WeldCarHalves(Car(row));
    EXPECT_EQ(gActive_non_car_count, 0);
    // The second pass again expects the index to end at 1, so the slots have to start from the
    // beginning once more.
    ResetCrushForRace();
  }
}

TEST_F(SplitCarTest, CutsTheCarCannotHoldAreRefusedAndLeaveItWhole) {
  tCar_spec* car = Car(0);
  tCar_crush* crush = car->crush_data;
  // The level cut at 0.15 keeps the car below it.
  const float plane[4] = {0, -1, 0, -0.15f};
  // The box reaches from 0.05 to 0.25 and the plane goes through its middle. By itself it can be
  // cut, so its cases fail only for the number of boxes or the small work shape.
  const auto box = Box({{-0.1f, 0.05f, -0.1f}}, {{0.1f, 0.25f, 0.1f}});
  struct Case {
    const char* what;
    std::vector<std::vector<qv_vector3>> shapes;
    int work_room;
  } cases[] = {
      {"more shapes than a half has", {box, box, box, box, box}, 0},
      {"more points on the half's side than its shapes hold", {Prism(8, 0.1f, 0.05f, 0.25f)}, 0},
      {"points past the sixteenth", {Prism(9, 0.1f, 0.05f, 0.25f)}, 0},
      {"more points than the work shape holds", {box}, 4},
      {"nothing on the half's side", {Box({{-0.1f, 0.02f, -0.1f}}, {{0.1f, 0.1f, 0.1f}})}, 0},
  };
  tCollision_shape* const shapes = car->collision_object->shapes;
  qv_model* const model = car->car_model_actor->model;
  const int active = gActive_non_car_count;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This vector owns the shapes and list holds plain copies pointing to them, so it must live
    // until the car has its own shapes back.
    std::vector<std::unique_ptr<TestCrushShape>> made;
    std::vector<tCrush_shape> list;
    for (const auto& points : c.shapes) {
      made.push_back(std::make_unique<TestCrushShape>(points, c.work_room));
      list.push_back(made.back()->crush);
    }
    tCrush_shape* saved = crush->shapes;
    const int saved_count = crush->shape_count;
    crush->shapes = list.data();
    crush->shape_count = int(list.size());
    EXPECT_EQ(SplitCar(car, plane), 0);
    // Put back before any check, because the borrowed list ends with this pass while the car goes
    // on to the next.
    crush->shapes = saved;
    crush->shape_count = saved_count;
    EXPECT_EQ(crush->split, 0);
    EXPECT_EQ(car->collision_object->shapes, shapes);
    EXPECT_EQ(car->car_model_actor->model, model);
    EXPECT_EQ(gActive_non_car_count, active);
    // A refusal must come before any change: even the pristine mark is still set, as if no cut had
    // been tried.
    EXPECT_EQ(car->pristine, 1);
  }
}

// A client in a network game where player 0x1234 drives the first car.
class NetSplitHalf : public SplitCarTest {
 protected:
  // The base comes first, since Car(0) exists only once the grid is loaded.
  void SetUp() override {
    SplitCarTest::SetUp();
    gNet_mode = eNet_mode_client;
    gNumber_of_net_players = 1;
    gNet_players[0] = {};
    gNet_players[0].id = kId;
    gNet_players[0].car = Car(0);
  }
  // The player record and network mode are cleared before the base welds the cars, so that the
  // welding runs outside a network game.
  void TearDown() override {
    gNet_players[0] = {};
    gNumber_of_net_players = 0;
    gNet_mode = eNet_mode_none;
    SplitCarTest::TearDown();
  }
  static constexpr uint32_t kId = 0x1234;
  // Item 40 for player id's car: time 1200, flags, the plane and body's tree.
  static std::vector<uint8_t> Item(uint32_t id, uint16_t flags, const float plane[4], const tCollision_object& body) {
    // The item is a fixed head followed by the body tree, whose size depends on the body, so the
    // buffer is measured before anything is written.
    std::vector<uint8_t> b(kNet_split_half_head_size + size_t(GetBodyTreePhysicsSize(&body)));
    tByte_writer w = WriterToMemory(b);
    // The header keeps the length in one byte, so the whole item has to stay within 255 bytes.
    WriteNetItemHeader(&w, uint8_t(b.size()), kNet_item_split_half);
    WriteU32(&w, id);
    WriteU32(&w, 1200);
    WriteU16(&w, flags);
    PackSplitPlane(&w, plane);
    PackBodyTreePhysics(&body, std::span(b).subspan(kNet_split_half_head_size));
    return b;
  }
  static void Receive(const std::vector<uint8_t>& b) { NetApplySplitHalf({b, kId, 0, nullptr, nullptr, 0}); }
};

TEST_F(NetSplitHalf, HostileItemsAreDroppedAndLeaveTheCarWhole) {
  tCar_spec* car = Car(0);
  float plane[4];
  const float height[3] = {car->crush_data->split_height, 0, 0};
  ASSERT_TRUE(FindSplitPlane(car, 1, height, plane));
  tCollision_object body{}, child{};
  QvMatrix34Identity(&body.matrix);
  const std::vector<uint8_t> good = Item(kId, 0, plane, body);
  // Changes one byte in a copy of a good item, so each such case is wrong in one place only.
  // Offset 4 falls in the player id, just after the four-byte header.
  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = good;
    b[at] = value;
    return b;
  };
  std::vector<uint8_t> trailing = good;
  trailing.push_back(0);
  // The length byte is raised to match, so the extra byte itself is the cause of the refusal and
  // not a wrong length.
  trailing[0] = uint8_t(trailing.size());
  // The child is hung on only after the good item was packed; the same body now gives a larger
  // tree for the case below.
  body.child = &child;  // a tree of two free bodies: 80 bytes
  const struct Case {
    const char* what;
    std::vector<uint8_t> item;
    int mode;
  } cases[] = {
      {"short of its head", std::vector<uint8_t>(good.begin(), good.begin() + 21), eNet_mode_client},
      {"a tree beyond 72 bytes", Item(kId, 0, plane, body), eNet_mode_client},
      {"a byte after the tree", trailing, eNet_mode_client},
      {"a joint kind above 3", with(kNet_split_half_head_size, 7), eNet_mode_client},
      {"a child's tree", with(kNet_split_half_head_size + 1, 5), eNet_mode_client},
      {"a player nobody knows", with(4, 0x99), eNet_mode_client},
      {"sent to the host", good, eNet_mode_host},
  };
  const int active = gActive_non_car_count;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set for each case, since the last one sends the good item unchanged and relies on the host
    // mode alone for its refusal.
    gNet_mode = eNet_mode(c.mode);
    Receive(c.item);
    EXPECT_EQ(car->crush_data->split, 0);
    EXPECT_EQ(gActive_non_car_count, active);
  }
}

TEST_F(NetSplitHalf, AWholeCarIsCutByTheItemsPlaneAndItsHalfTakesTheItemsPhysics) {
  tCar_spec* car = Car(0);
  tCar_crush* crush = car->crush_data;
  float plane[4];
  const float height[3] = {crush->split_height, 0, 0};
  ASSERT_TRUE(FindSplitPlane(car, 1, height, plane));
  tCollision_object body{};
  QvMatrix34Identity(&body.matrix);
  // Three different coordinates, so that an exchanged axis would show in the checks below.
  body.matrix.m[3][0] = 1;
  body.matrix.m[3][1] = 2;
  body.matrix.m[3][2] = 3;

  // Moving: the state waits for the sub-step of its time.
  Receive(Item(kId, 0, plane, body));
  ASSERT_EQ(crush->split, 1);
  // The plane loses some precision when packed, hence a tolerance and not an exact comparison.
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(crush->split_plane[k], plane[k], 2e-4f);
  tNon_car_spec* half = HalfOf(car);
  // The state is only stored in the half here, with its type, time and tree; the body is still
  // awake and takes it later.
  EXPECT_EQ(half->net_state_pending, kNet_item_split_half);
  EXPECT_EQ(half->net_state_time, 1200u);
  ASSERT_EQ(half->net_state_tree_size, kNet_free_record_size);
  EXPECT_EQ(half->net_state_tree[0], 0);
  EXPECT_EQ(half->collision_object->asleep, 0);

  // At rest, naming another plane: the car stays cut as it is and the half
  // takes the place at once and sleeps.
  half->net_state_pending = 0;
  const float other[4] = {0, -1, 0, -0.1f};
  float cut[4];
  // A copy of the plane in use, because comparing split_plane with itself could not reveal that
  // the second item had replaced it.
  std::copy(crush->split_plane, crush->split_plane + 4, cut);
  // Flags of 2 mark the half as being at rest, where the item before had 0 for a moving one.
  Receive(Item(kId, 2, other, body));
  EXPECT_TRUE(std::equal(cut, cut + 4, crush->split_plane));
  EXPECT_EQ(HalfOf(car), half);
  EXPECT_EQ(half->net_state_pending, 0);
  EXPECT_FLOAT_EQ(half->collision_object->matrix.m[3][2], 3);
  // The actor must follow the body, or the half would be drawn away from where it lies.
  EXPECT_FLOAT_EQ(crush->half_actor->t.t.mat.m[3][1], 2);
  EXPECT_NE(half->collision_object->asleep, 0);
}

TEST_F(NetSplitHalf, ANewHalfTakesNoStateLeftForItsSlotsLastHalf) {
  // All slots are marked, so the test does not depend on which one the cut takes. A time of 0
  // would make the leftover state due right away if it survived.
  for (tNon_car_spec* slot : gCrush_half_slots) {
    slot->net_state_pending = kNet_item_split_half;
    slot->net_state_time = 0;
  }
  float plane[4];
  ASSERT_EQ(Split(Car(0), 1, {Car(0)->crush_data->split_height}, plane), 1);
  EXPECT_EQ(HalfOf(Car(0))->net_state_pending, 0);
}

// A cut car's crush-sample block carries the points of its body's first
// crush shape, which the wheel lines stand in front of, and a block received
// puts them back there.
TEST_F(SplitCarTest, ACutCarsCrushBlockCarriesItsFirstCrushShape) {
  tCar_spec* car = Car(0);
  float plane[4];
  ASSERT_EQ(Split(car, 1, {car->crush_data->split_height}, plane), 1);
  tCollision_shape* shape = car->collision_object->shapes;
  ASSERT_EQ(shape->kind, kZolt_shape_wire_frame);
  while (shape->kind != kZolt_shape_polyhedron) shape = shape->next;
  // The wire frames were passed over first, as the block carries the polyhedron's points and not
  // the wheel lines.
  const int count = shape->hull.point_count;
  std::vector<uint8_t> block(size_t(std::max(CalcCrushStateNetSize(car), 1)));
  tByte_writer w = WriterToMemory(block);
  PackCrushState(&w, car);
  // One byte for the count and six for each point, two for each coordinate: eight points would
  // take 49 bytes.
  ASSERT_EQ(block.size(), size_t(1 + 6 * count));
  ASSERT_EQ(block[0], count);
  const std::vector<qv_vector3> sent(shape->hull.points, shape->hull.points + count);
  // The live points are drawn in to half their distance, so the check at the end fails if
  // unpacking writes nothing.
  for (int p = 0; p < count; ++p) QvVector3Scale(&shape->hull.points[p], &sent[size_t(p)], 0.5f);
  ASSERT_TRUE(UnpackCrushState(car, block));
  for (int p = 0; p < count; ++p)
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(shape->hull.points[p].v[a], sent[size_t(p)].v[a], 2e-4f) << p;
}

// A recorded cut played backwards shows the car whole, forwards cut again.
TEST_F(SplitCarTest, TheReplayShowsARecordedCutUndoneAndAgain) {
  using namespace replay_test;
  Memory().assign(1 << 18, 0xEE);
  // The buffer has to be available before InitReplayRecording, which is followed by a check that
  // it was obtained.
  SetPipeBufferSource(TestBuffer);
  gGame_clock.race_running = 1;
  InitReplayRecording(PipeChunkTypes());
  ASSERT_TRUE(IsReplayBufferAllocated());
  tCar_spec* car = Car(0);
  qv_model* const whole = LodTableOf(car->car_model_actor)->models[0];
  float plane[4];
  ASSERT_EQ(Split(car, 1, {car->crush_data->split_height}, plane), 1);
  const uint8_t* cut = nullptr;
  const tPipe_view v = GetPipeView();
  // Walks the recorded groups from the oldest to the newest and keeps the last cut found; a null
  // group ends the walk early.
  for (const uint8_t* g = v.oldest; g && g != v.newest; g = NextPipeGroup(g))
    if (PipeGroupKind(g) == ePipe_chunk_car_cut) cut = PipeGroupChunks(g);
  ASSERT_NE(cut, nullptr);
  const auto kinds = PipeChunkTypes();
  const tPipe_chunk_type& kind = kinds[ePipe_chunk_car_cut];
  // Undo and apply are called directly with the recorded chunk, so the change of models rests on
  // what was recorded and not on a new cut.
  kind.undo(cut, nullptr);
  EXPECT_EQ(car->car_model_actor->model, whole);
  EXPECT_EQ(car->crush_data->half_model_actor->model, nullptr);
  kind.undo(cut, nullptr);  // already whole: nothing
  EXPECT_EQ(car->car_model_actor->model, whole);
  kind.apply(cut);
  EXPECT_NE(car->car_model_actor->model, whole);
  EXPECT_EQ(car->crush_data->uncut_models[0], whole);
  EXPECT_NE(car->crush_data->half_model_actor->model, nullptr);
  // Welding must still work after the replay has taken the cut back and made it again, so the
  // uncut model has to survive both.
  WeldCarHalves(car);
  EXPECT_EQ(car->car_model_actor->model, whole);
  // The recording is closed while its buffer source is still set; only then is the source taken
  // away.
  DisposeReplayRecording();
  SetPipeBufferSource(nullptr);
  ResetActionReplay();
  gGame_clock.race_running = 0;
}

TEST_F(SplitCarTest, ARunOfBlowsAboveTheSplitHeightCutsTheCar) {
  tCar_spec* car = Car(0);
  tCollision_object* body = car->collision_object;
  // Contact points are measured from the centre of mass, so the split height is moved into the
  // same terms.
  const float line = car->crush_data->split_height - body->centre_of_mass.v[1];
  // The impulse needed grows with the car's mass and falls as the damage multiplier or split_ease
  // rises.
  const float threshold =
      body->mass * gCrush_settings.height_split_factor / (car->damage_multiplier * car->crush_data->split_ease);
  struct Case {
    const char* what;
    std::vector<float> heights;  // above the line: +, below: -
    float share;                 // of the threshold, per contact
    int cut;
  } cases[] = {
      {"two blows above summing past the threshold", {1, 1}, 0.6f, 1},
      {"a blow below cancels the run", {1, 1, -1, 1}, 0.6f, 0},
      {"a run starting below", {-1, 1, 1}, 0.6f, 0},
      {"a sum at the threshold", {1, 1}, 0.5f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<tCollision_contact> contacts(c.heights.size());
    // Two blows of 0.6 sum to 1.2 thresholds and cut, while two of 0.5 only reach 1.0, which is
    // not past it. In the second case the first two also reach 1.2, yet the later blow below the
    // line still cancels the cut.
    std::vector<float> impulses(c.heights.size(), threshold * c.share);
    for (size_t i = 0; i < contacts.size(); ++i) {
      contacts[i].body = body;
      contacts[i].kind = kZolt_contact_vertex_face;
      // One centimetre above or below the line, enough to settle the side.
      contacts[i].point_a.v[1] = line + c.heights[i] * 0.01f;
    }
    EXPECT_EQ(CheckSplitFromContacts(contacts.data(), impulses.data(), int(contacts.size())), c.cut);
    EXPECT_EQ(car->crush_data->split, c.cut);
    if (c.cut) {
      float sum = 0;
      for (float f : impulses) sum += f;
      // The impulses are lowered in place: the 1.2 thresholds given come back as no more than 1.0,
      // within rounding.
      EXPECT_LE(sum, threshold * (1 + 1e-5f));  // capped
    }
    // Makes the car whole for the next case; where nothing was cut this changes nothing.
    WeldCarHalves(car);
  }
}

TEST_F(SplitCarTest, ABlowOnASharpWorldEdgeCutsTheCarAlongIt) {
  tCar_spec* car = Car(0);
  tCollision_object* body = car->collision_object;
  const qv_matrix34& m = body->matrix;
  // A post's edge standing upright beside the car's right side, halfway along.
  const qv_vector3 at = {{m.m[3][0], 0, m.m[3][2]}};
  // Turns a point given in the car's axes into the world and adds the car's x and z but not its
  // height, as at has 0 for y.
  auto world = [&](float x, float y, float z) {
    qv_vector3 local{{x, y, z}}, out;
    QvMatrix34ApplyVector(&out, &local, &m);
    QvVector3Accumulate(&out, &at);
    return out;
  };
  const float threshold =
      body->mass * gCrush_settings.edge_split_factor / (car->damage_multiplier * car->crush_data->split_ease);
  struct Case {
    const char* what;
    float turn;  // the second face's turn from the first (radians)
    float share;
    int cut;
  } cases[] = {
      {"a corner", 1.5708f, 1.0f, 1},
      {"faces meeting at five degrees", 0.0873f, 1.0f, 0},
      {"a weak blow", 1.5708f, 0.9f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const qv_vector3 top = world(0.2f, 0.3f, 0), bottom = world(0.2f, 0, 0);
    // The two faces share the upright edge, named in opposite directions. A turn of 0 would put
    // the second third point at z -1, straight on from the first face as a flat wall; 1.5708 puts
    // it at x 1.2, a square corner.
    gFaces = {Face(bottom, top, world(0.2f, 0, 1)),
              Face(top, bottom, world(0.2f + std::sin(c.turn), 0, -std::cos(c.turn)))};
    body->face_stamp = 0;
    ZoltGatherWorldFaces(body, &gWorld_callbacks);
    // The edge's sharpness comes from two faces, so a case is worth judging only if both have been
    // gathered.
    ASSERT_EQ(body->face_last - body->face_first, 2);
    tCollision_contact contact{};
    contact.body = body;
    contact.kind = kZolt_contact_edge_edge;
    contact.point_b = world(0.2f, 0.1f, 0);
    // The same spot as point_b but in the car's axes, with height and length taken from the centre
    // of mass.
    contact.point_a = {{0.2f, 0.1f - body->centre_of_mass.v[1], -body->centre_of_mass.v[2]}};
    contact.normal_a = {{-1, 0, 0}};
    // A blow equal to the threshold is enough here, whereas the run of blows above the split
    // height has to exceed its own.
    float impulse = threshold * c.share;
    EXPECT_EQ(CheckEdgeSplitFromContacts(&contact, &impulse, 1), c.cut);
    if (c.cut) {
      EXPECT_EQ(SplitAxisOf(car->crush_data->split_plane), 2);  // across the car, through the edge
      // Dividing by the z part of the normal gives the z where the plane crosses the car's axis,
      // whichever way the normal points. The edge stands at z 0, so the result must be within 0.03
      // of it.
      EXPECT_NEAR(car->crush_data->split_plane[3] / car->crush_data->split_plane[2], 0, 0.03f);
    }
    WeldCarHalves(car);
  }
}

}  // namespace
