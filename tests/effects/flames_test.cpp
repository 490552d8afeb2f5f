// Flames: who shows flame sprites, the ring of ten records, a weaker fire
// cutting the stronger ones short, weak gravity, dousing and stopping, the
// smoke of a thrown object's fire, a fire on the half a cut car lost, and a
// car leaving the race.
#include "effects/particles/flames.h"

#include <gtest/gtest.h>

#include <memory>

#include "cars/crush/impact_crush.h"
#include "cars/crush_data.h"
#include "effects/effects_hooks.h"
#include "effects/particles/effects_state.h"
#include "engine/render/qv_prepared_model.h"
#include "game/data/render_options.h"
#include "game/hooks/up_calls.h"
#include "game/records/car.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/world/special_volumes.h"
#include "physics/zolt/zolt_types.h"
#include "services/random.h"
#include "support/game_fixture.h"
#include "support/scene_fixture.h"

namespace {

class FlamesTest : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    ResetEffectsState();
    SetSmokeOn(1);
    player_ = std::make_unique<tCar_spec>();
    player_->driver = kDriver_local_player;
    rival_ = std::make_unique<tCar_spec>();
    rival_->driver = kDriver_opponent;
  }
  void TearDown() override {
    ResetEffectsState();
    GameDataTest::TearDown();
  }
  int FiresOf(const tCar_spec* car) const {
    int n = 0;
    for (int i = 0; i < kMax_flames; ++i) n += gEffects.flames.InUse(i) && gEffects.flames.slots[i].car == car;
    return n;
  }

  std::unique_ptr<tCar_spec> player_, rival_;
};

TEST_F(FlamesTest, TheFlameFramesAreExactlyTwenty) {
  for (int frames : {19, 21}) {
    FlameFrames(frames);
    EXPECT_EXIT(LoadFlames(), testing::ExitedWithCode(15), "FLAMES.PIX") << frames << " frames";
  }
  FlameFrames(20);
  LoadFlames();
  DisposeFlames();
}

TEST_F(FlamesTest, OnlyThePlayersFiercestFireShowsFlames) {
  BurnDamagedCar(player_.get(), 0, 0);
  BurnDamagedCar(rival_.get(), 0, 0);
  EXPECT_EQ(gEffects.flames.slots[0].smoke_colour, 0);
  EXPECT_EQ(gEffects.flames.slots[1].smoke_colour, 1);  // smoke only
  EXPECT_EQ(gEffects.flames.slots[0].time_left, 10000000u);
}

TEST_F(FlamesTest, AWeakerFireIsRefusedAndAFiercerOneCutsTheOldToTwoSeconds) {
  BurnDamagedCar(rival_.get(), 0, 2);
  BurnDamagedCar(rival_.get(), 1, 2);  // as strong: nothing new
  EXPECT_EQ(FiresOf(rival_.get()), 1);
  BurnDamagedCar(rival_.get(), 1, 1);
  EXPECT_EQ(FiresOf(rival_.get()), 2);
  EXPECT_EQ(gEffects.flames.slots[0].time_left, 2000u);
  EXPECT_EQ(gEffects.flames.slots[1].smoke_colour, 1);
}

TEST_F(FlamesTest, EleventhFireTakesTheFirstRecord) {
  for (int i = 0; i < 10; ++i) SetCarBurning(1, nullptr, rival_.get(), 1, 0, 5000);
  SetCarBurning(1, nullptr, player_.get(), 1, 0, 5000);
  EXPECT_EQ(gEffects.flames.slots[0].car, player_.get());
  EXPECT_EQ(gEffects.flames.ring, 1);
  EXPECT_EQ(FiresOf(rival_.get()), 9);
}

// A smash starts every fire its data gives; past the ten records the later
// ones take over the first.
TEST_F(FlamesTest, ASmashStartsAllItsFiresTheLaterTakingOverTheFirst) {
  qv_actor object{};
  StartSmashFires(0, &object, nullptr, 100, 12, 1, 1);
  EXPECT_EQ(gEffects.flames.ring, 2);
  EXPECT_EQ(gEffects.flames.mask, 0x3FFu);
}

TEST_F(FlamesTest, NoFireInWeakGravityOrWithSmokeOff) {
  tSpecial_volume volume{};
  volume.gravity_multiplier = 0.5f;
  tCollision_object body{};
  body.special_volume = &volume;
  rival_->collision_object = &body;
  BurnWastedCar(rival_.get(), 0, 0, 20000);
  BurnDamagedCar(rival_.get(), 0, 1);
  EXPECT_EQ(gEffects.flames.mask, 0u);
  rival_->collision_object = nullptr;
  SetSmokeOn(0);
  BurnWastedCar(rival_.get(), 0, 0, 20000);
  EXPECT_EQ(gEffects.flames.mask, 0u);
}

TEST_F(FlamesTest, DousedFiresBurnTwoMoreSecondsAndStoppedOnesEndAtTheNextUpdate) {
  BurnWastedCar(rival_.get(), 0, 0, 180000);
  BurnWastedCar(player_.get(), 0, 0, 1000);
  DouseCarFlames(rival_.get());
  DouseCarFlames(player_.get());
  EXPECT_EQ(gEffects.flames.slots[0].time_left, 2000u);
  EXPECT_EQ(gEffects.flames.slots[1].time_left, 1000u);  // less than two seconds left already
  StopCarFlames(rival_.get());
  UpdateFlames(40);
  EXPECT_FALSE(IsCarBurning(rival_.get()));
  EXPECT_TRUE(IsCarBurning(player_.get()));
}

// A thrown object's smoke moves with its body while its object record holds
// it; once the record has gone to another object, the smoke only rises.
TEST_F(FlamesTest, AThrownObjectsSmokeFollowsItsBodyWhileItsRecordHoldsIt) {
  qv_actor object{}, other{};
  QvMatrix34Identity(&object.t.t.mat);
  tCollision_object body{};
  body.velocity = {{1, 0, 0}};
  tNon_car_spec record{};
  record.driver = kDriver_non_car;
  record.collision_object = &body;
  record.car_master_actor = &object;
  SetCarBurning(2, &object, &record, 1, 0, 100000);
  EXPECT_FALSE(IsCarBurning(rival_.get()));
  const auto puff_speed_x = [] {
    gEffects.smoke.mask = 0;
    gEffects.smoke.ring = 0;
    UpdateFlames(250);
    EXPECT_TRUE(gEffects.smoke.InUse(0));
    return gEffects.smoke.slots[0].velocity.v[0];
  };
  EXPECT_FLOAT_EQ(puff_speed_x(), 1.0f);
  record.car_master_actor = &other;
  EXPECT_FLOAT_EQ(puff_speed_x(), 0.0f);
  record.car_master_actor = &object;
  record.driver = kDriver_free;
  EXPECT_FLOAT_EQ(puff_speed_x(), 0.0f);
}

// The cars that have lost their rear (z below 0) to a cut.
const tCar_spec* gCut_car = nullptr;
int gSide_asked = 0;
int BeyondCutAtRear(const tCar_spec* car, const qv_vector3* point) {
  ++gSide_asked;
  return car == gCut_car && point->v[2] < 0;
}

TEST_F(FlamesTest, AFireOnTheHalfACutCarLostGoesOut) {
  // Each car's fire sits on a vertex of its model, a triangle: the player's
  // at the rear, the rival's at the front. Adding a model prepares it.
  AddRendererDrivers();
  ASSERT_EQ(QvRendererBegin(nullptr, nullptr), QV_OK);
  qv_model* rear = QvModelAllocate("rear", 3, 1);
  qv_model* front = QvModelAllocate("front", 3, 1);
  for (qv_model* m : {rear, front}) {
    const float z = m == rear ? -1.0f : 1.0f;
    m->vertices[0].p = {{0, 0.1f, z}};
    m->vertices[1].p = {{0.2f, 0.1f, z}};
    m->vertices[2].p = {{0, 0.3f, z}};
    m->faces[0].vertices[0] = 0, m->faces[0].vertices[1] = 1, m->faces[0].vertices[2] = 2;
    m->flags |= QV_MODF_UPDATEABLE;
    QvModelAdd(m);
    ASSERT_NE(m->prepared, nullptr);
  }
  qv_actor player_body{}, player_model{}, rival_body{}, rival_model{};
  for (qv_actor* a : {&player_body, &player_model, &rival_body, &rival_model}) {
    a->t.type = QV_TRANSFORM_MATRIX34;
    QvMatrix34Identity(&a->t.t.mat);
  }
  player_model.model = rear;
  rival_model.model = front;
  player_->car_master_actor = &player_body;
  player_->main_model_actor = &player_model;
  rival_->car_master_actor = &rival_body;
  rival_->main_model_actor = &rival_model;
  gEffects_hooks.is_point_beyond_split_plane = BeyondCutAtRear;
  gCut_car = player_.get();

  BurnWastedCar(player_.get(), 0, 0, 100000);
  BurnWastedCar(rival_.get(), 0, 0, 100000);
  qv_actor object{};
  QvMatrix34Identity(&object.t.t.mat);
  SetCarBurning(0, &object, nullptr, 1, 0, 100000);  // a smashed object: no car to be cut
  gSide_asked = 0;
  UpdateFlames(40);
  EXPECT_EQ(gSide_asked, 2);
  EXPECT_EQ(gEffects.flames.slots[0].time_left, 0u);
  UpdateFlames(40);
  EXPECT_FALSE(IsCarBurning(player_.get()));
  EXPECT_TRUE(IsCarBurning(rival_.get()));  // the rival is whole
  EXPECT_TRUE(gEffects.flames.InUse(2));

  gEffects_hooks.is_point_beyond_split_plane = nullptr;
  gCut_car = nullptr;
  for (qv_model* m : {rear, front}) {
    QvModelRemove(m);
    QvModelFree(m);
  }
  QvRendererEnd();
}

// A pulsing car's colours ramp up at each render; a dent made meanwhile is
// left by the crush code to the pulse's render, which prepares the model
// once, and its ramp leaves the race's random numbers alone. Stopping the
// pulse clears the colours and has the model prepared at its next render
// rather than at once.
TEST_F(FlamesTest, APulseRampsItsColoursAndPreparesADentedModelAtItsRender) {
  AddRendererDrivers();
  ASSERT_EQ(QvRendererBegin(nullptr, nullptr), QV_OK);
  qv_model* m = QvModelAllocate("pulse", 3, 1);
  m->vertices[1].p = {{0.2f, 0, 0}};
  m->vertices[2].p = {{0, 0.2f, 0}};
  m->faces[0].vertices[0] = 0, m->faces[0].vertices[1] = 1, m->faces[0].vertices[2] = 2;
  m->flags |= QV_MODF_UPDATEABLE;
  QvModelAdd(m);
  ASSERT_NE(m->prepared, nullptr);
  tCrush_vertex vertices[3]{};
  tCrush_model table{0, vertices, 3, 0};
  m->user = &table;
  m->render_callback = PulseModelRender;
  m->flags |= QV_MODF_CUSTOM_RENDER;
  gEffects_hooks.defer_model_update = DeferModelUpdate;
  gEffects_hooks.take_model_update = TakeDeferredModelUpdate;
  const qv_prepared_group& group = m->prepared->groups[0];
  auto dented = [&] {
    bool moved = false;
    for (int v = 0; v < group.nvertices; ++v) moved |= group.vertices[v].p.v[2] == -0.25f;
    return moved;
  };

  m->vertices[0].p.v[2] = -0.25f;
  DeferModelUpdate(m);
  EXPECT_EQ(m->render_callback, PulseModelRender);
  ASSERT_EQ(table.update_pending, 1);
  EXPECT_FALSE(dented());
  RandomSeed(4321);
  m->render_callback(nullptr, m, nullptr, nullptr, 0, 0);
  EXPECT_EQ(RandomState(), 4321u);
  EXPECT_TRUE(dented());
  EXPECT_EQ(table.update_pending, 0);
  for (int v = 0; v < group.nvertices; ++v) {
    const uint32_t t = group.vertex_colours[v] >> 24;
    EXPECT_TRUE(t >= 10 && t <= 20 && t % 2 == 0) << t;  // up by 10 to 20, still even
    EXPECT_EQ(m->vertices[group.vertex_map[v]].colour[0], t);
  }

  qv_actor body{};
  body.model = m;
  player_->main_model_actor = &body;
  StopCarPulse(player_.get());
  for (int v = 0; v < group.nvertices; ++v) {
    EXPECT_EQ(group.vertex_colours[v], 0u);
    EXPECT_EQ(m->vertices[group.vertex_map[v]].colour[0], 0);
  }
  EXPECT_EQ(m->render_callback, DeferredModelRender);
  EXPECT_TRUE(m->flags & QV_MODF_CUSTOM_RENDER);

  gEffects_hooks.defer_model_update = nullptr;
  gEffects_hooks.take_model_update = nullptr;
  m->user = nullptr;
  QvModelRemove(m);
  QvModelFree(m);
  QvRendererEnd();
}

// A car that asks for a second scorch point darkens the paint round one of
// its fire vertices besides the fire's own; one that does not, only round
// the fire.
TEST_F(FlamesTest, ASecondScorchPointDarkensAFireVertexBesidesTheFiresOwn) {
  AddRendererDrivers();
  ASSERT_EQ(QvRendererBegin(nullptr, nullptr), QV_OK);
  // Two small triangles 10 apart: the fire's at the origin, the other far off.
  qv_model* m = QvModelAllocate("scorched", 6, 2);
  for (int i = 0; i < 6; ++i)
    m->vertices[i].p = {{(i < 3 ? 0.0f : 10.0f) + (i % 3 == 1 ? 0.01f : 0), i % 3 == 2 ? 0.01f : 0, 0}};
  for (int f = 0; f < 2; ++f)
    for (int k = 0; k < 3; ++k) m->faces[f].vertices[k] = static_cast<uint16_t>(3 * f + k);
  m->flags |= QV_MODF_UPDATEABLE;
  QvModelAdd(m);
  ASSERT_NE(m->prepared, nullptr);
  ASSERT_EQ(m->prepared->ngroups, 1);
  const qv_prepared_group& group = m->prepared->groups[0];
  auto prepared = [&](int source) {
    for (int v = 0; v < group.nvertices; ++v)
      if (group.vertex_map[v] == source) return static_cast<uint16_t>(v);
    return uint16_t{0};
  };
  auto scorched = [&](float x) {
    for (int v = 0; v < group.nvertices; ++v)
      if (group.vertices[v].p.v[0] == x && group.vertex_colours[v] >> 24 != 0) return true;
    return false;
  };
  qv_actor body{};
  body.model = m;
  rival_->main_model_actor = &body;
  rival_->fire_vertices[0] = prepared(0);
  for (int u = 1; u < kDamage_unit_count; ++u) rival_->fire_vertices[u] = prepared(3);

  BurnWastedCar(rival_.get(), 0, 0, 1000);
  EXPECT_TRUE(scorched(0));
  EXPECT_FALSE(scorched(10));
  rival_->second_scorch_point = 1;
  for (int i = 0; i < 8; ++i) BurnWastedCar(rival_.get(), 0, 0, 1000);
  EXPECT_TRUE(scorched(10));

  rival_->main_model_actor = nullptr;
  QvModelRemove(m);
  QvModelFree(m);
  QvRendererEnd();
}

// A car leaving the race takes its fires with it; a camera that watched it
// turns back to the player's car with its own turn undone.
qv_actor* gViewed_actor_asked = reinterpret_cast<qv_actor*>(1);
void NoteViewedActor(qv_actor* actor) {
  gViewed_actor_asked = actor;
  gGame_flags.viewed_car = &gProgram_state.player_car;
}

TEST_F(FlamesTest, ALeavingCarsFiresEndAndTheCameraReturnsToThePlayer) {
  const tRace_calls saved = gRace_calls;
  gRace_calls.set_viewed_car_from_actor = NoteViewedActor;
  BurnWastedCar(rival_.get(), 0, 0, 100000);
  gGame_flags.viewed_car = rival_.get();
  ForgetCarEffects(rival_.get());
  EXPECT_EQ(gEffects.flames.slots[0].time_left, 0u);
  EXPECT_EQ(gEffects.flames.slots[0].car, nullptr);
  EXPECT_EQ(gViewed_actor_asked, nullptr);
  EXPECT_EQ(gGame_flags.viewed_car, &gProgram_state.player_car);
  gRace_calls = saved;
  gGame_flags.viewed_car = nullptr;
}

}  // namespace
