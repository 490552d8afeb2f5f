// Repair and reset of a car's crush state: who repairs, the step towards the
// loaded shape, completion, a step of 0 ms, untwisting first, and the reset.
#include "cars/crush/repair.h"

#include <gtest/gtest.h>

#include "cars/crush/crush_impacts.h"
#include "cars/crush/net_crush_items.h"
#include "cars/crush/twisting.h"
#include "crush_test_car.h"
#include "game/flow/wiring.h"
#include "game/net/net_player_list.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "physics/zolt/zolt.h"
#include "services/random.h"
#include "support/fake_net_transport.h"

namespace {

// Drives RepairCarStep, ResetCarCrush and CrushCarRandomly on a small car with a body, a door and
// eight crush samples. SetUp puts both models at their unpacked loaded shape, and Dent then moves
// one door vertex and one sample by known amounts. The tests call a repair step by hand and
// compare the distance returned, the distance remaining and the car's records with worked figures.
// The host test also uses global network state, which it empties before it repeats the step for a
// lone player.
class Repair : public CrushCarTest {
 protected:
  void SetUp() override {
    CrushCarTest::SetUp();
    // The loaded shape is what the vertex tables keep (packed): start there.
    SnapToInitial(body_model_, body_vertices_);
    SnapToInitial(door_model_, door_vertices_);
  }
  // Unpacking 16 bits over -10 to 10 gives steps of about 0.0003, so the model has to start from
  // the unpacked values themselves; otherwise a finished repair would differ from the start by
  // that rounding and the exact comparisons would fail.
  static void SnapToInitial(qv_model* model, const std::vector<tCrush_vertex>& table) {
    for (int v = 0; v < model->nvertices; ++v)
      UnpackVectorFrom16Bit(&model->vertices[v].p, &table[size_t(v)].initial, -10, 10);
  }
  // Dents door vertex 4 by 0.01 outwards and the first sample by 0.003.
  void Dent() {
    // At 0.00005 per ms a step of 100 ms covers 0.005, so 0.01 needs two steps while the sample's
    // 0.003 is done in one.
    door_model_->vertices[4].p.v[0] += 0.01f;
    samples_[0].target.v[2] += 0.003f;
    // The vertices are moved directly here, so the flag has to be cleared by hand; RepairCarStep
    // refuses a car still marked pristine.
    car_.pristine = 0;
  }
};

TEST_F(Repair, ARandomCrushOfNothingMovesNothingButTheCarIsCrushed) {
  const auto body = Vertices(body_model_);
  // A fixed seed makes the random crushes draw the same numbers on every run.
  RandomSeed(1);
  CrushCarRandomly(&car_, 0);
  EXPECT_EQ(car_.pristine, 0);
  const auto after = Vertices(body_model_);
  for (int v = 0; v < kBody_vertices; ++v) EXPECT_EQ(Distance(after[v], body[v]), 0) << v;
  // A real crush dents the models but never the samples.
  gCrush_settings.impact_radius_squared = 1;
  gCrush_settings.crush_depth_scale = 0.25f;
  for (int i = 0; i < 4; ++i) CrushCarRandomly(&car_, 10);
  float moved = 0;
  const auto dented = Vertices(body_model_);
  for (int v = 0; v < kBody_vertices; ++v) moved += Distance(dented[v], body[v]);
  EXPECT_GT(moved, 0);
  for (int s = 0; s < 8; ++s) EXPECT_EQ(Distance(samples_[s].target, hull_points_[s]), 0);
  EXPECT_EQ(crush_.changed, 0);
  ClearFlapRequests();
}

// Each row spoils a single condition and leaves the others fit for repair, so a refusal can be
// laid to that condition alone.
TEST_F(Repair, OnlyCrushedWholeCarsOfPlayersRepair) {
  struct Case {
    const char* what;
    int driver, pristine, split;
    bool crush;
  } cases[] = {{"pristine", kDriver_local_player, 1, 0, true},
               {"opponent", kDriver_opponent, 0, 0, true},
               {"split", kDriver_net_player, 0, 1, true},
               {"no crush data", kDriver_local_player, 0, 0, false}};
  for (const Case& c : cases) {
    Dent();
    car_.driver = c.driver;
    car_.pristine = c.pristine;
    crush_.split = uint8_t(c.split);
    car_.crush_data = c.crush ? &crush_ : nullptr;
    // Starting from -1 proves that a refused step also writes remaining, as 0, and does not leave
    // the caller's old value.
    float remaining = -1;
    EXPECT_EQ(RepairCarStep(&car_, 100, &remaining), 0) << c.what;
    EXPECT_EQ(remaining, 0) << c.what;
    EXPECT_EQ(car_.repair_total, 0) << c.what;
  }
}

TEST_F(Repair, StepsMoveBackByTheRepairRateAndTheStillStepCompletes) {
  const auto door = Vertices(door_model_);
  Dent();
  float remaining = 0;
  EXPECT_NEAR(RepairCarStep(&car_, 100, &remaining), 0.005f, 1e-6f);  // 100 ms x 0.00005
  // The remaining distance is the one before the step: 0.01 is reported although 0.005 of it has
  // just been covered.
  EXPECT_NEAR(remaining, 0.01f, 1e-6f);
  EXPECT_NEAR(samples_[0].target.v[2], hull_points_[0].v[2], 1e-6f);  // the sample was nearer than a step
  EXPECT_EQ(crush_.changed, 3);
  EXPECT_EQ(car_.pristine, 0);
  EXPECT_NEAR(RepairCarStep(&car_, 100, &remaining), 0.005f, 1e-6f);
  // The last move must land exactly on the loaded position, hence the exact comparison where the
  // distances allow a tolerance.
  EXPECT_EQ(door_model_->vertices[4].p.v[0], door[4].v[0]);
  EXPECT_EQ(RepairCarStep(&car_, 100, &remaining), 0);
  EXPECT_EQ(remaining, 0);
  EXPECT_EQ(car_.pristine, 1);
  // Three steps of 100 ms, the still one included, plus 100000 for the completed repair.
  EXPECT_EQ(car_.repair_total, 300 + 100000);
  EXPECT_EQ(samples_[0].target.v[2], samples_[0].initial.v[2]);
}

TEST_F(Repair, AStepOfNoTimeCompletesButLeavesTheCarUnrepaired) {
  Dent();
  const qv_vector3 dented = door_model_->vertices[4].p;
  float remaining = 0;
  // The result is the float epsilon, 2 to the power -23, where a refused step and a completing
  // step return 0, so a caller can tell this case from both.
  EXPECT_EQ(RepairCarStep(&car_, 0, &remaining), 1.1920929e-7f);
  EXPECT_NEAR(remaining, 0.01f, 1e-6f);
  EXPECT_EQ(car_.pristine, 0);
  EXPECT_EQ(car_.repair_total, 0);
  EXPECT_EQ(Distance(door_model_->vertices[4].p, dented), 0);
  EXPECT_EQ(samples_[0].target.v[2], samples_[0].initial.v[2]);  // the samples are restored
}

TEST_F(Repair, ATwistedCarUntwistsBeforeAnyDentIsRepaired) {
  const qv_vector3 pivot = {{0, 0.5f, -1}};
  TwistCar(&car_, 8000, 0, 0, &pivot, 2);
  Dent();
  const qv_vector3 dented = door_model_->vertices[4].p;
  float remaining = 0;
  // An untwist runs at 8 angle units per ms: 10 ms take 80 off 8000, and the result is that share
  // of 65536, about 0.0012.
  EXPECT_FLOAT_EQ(RepairCarStep(&car_, 10, &remaining), 80.0f / 65536);
  EXPECT_EQ(crush_.twist.angles[0], 8000 - 80);
  // Twice the angle before the step, 16000 / 65536 or about 0.244; the door's dent of 0.01 is not
  // counted in while the car is twisted.
  EXPECT_FLOAT_EQ(remaining, 2 * 8000.0f / 65536);
  EXPECT_EQ(car_.repair_total, 10);
  // The models move with the untwist.
  EXPECT_GT(Distance(door_model_->vertices[4].p, dented), 0);
  EXPECT_EQ(crush_.twisted, 1);
}

TEST_F(Repair, APartWhoseAnchorsAreBackGoesOnAloneButAHostAnnouncesIt) {
  // The door came off while body vertices 8 and 9 were where they are now.
  tDetach_data detach{};
  detach.state = kDetach_detached;
  detach.body_vertex_1 = 8;
  detach.body_vertex_2 = 9;
  for (int k = 0; k < 3; ++k) {
    detach.body_vertex_1_pos[k] = body_model_->vertices[8].p.v[k];
    detach.body_vertex_2_pos[k] = body_model_->vertices[9].p.v[k];
  }
  door_part_.detach = &detach;
  crush_.detached[0] = {door_actor_, body_actor_, nullptr, &detach, 0};
  crush_.detached_count = 1;
  Dent();  // something still to repair: the step does not complete

  // A host tells everybody, itself included, and the part stays off.
  InstallAllHooks();
  ASSERT_TRUE(fake_net::StartFakeNetwork());
  gNet_mode = eNet_mode_host;
  gProgram_state.program_state = kProgram_racing;
  gNumber_of_net_players = 2;
  for (int i = 0; i < 2; ++i) {
    gNet_players[i].address = fake_net::PlayerAddress(i);
    gNet_players[i].id = fake_net::Id(i);
  }
  gNet_players[1].car = &car_;
  car_.driver = kDriver_net_player;
  // Read before the step, because the item must carry the clock of that moment plus 120.
  const uint32_t due = ZoltGetWorld()->clock + 120;
  float remaining = 0;
  EXPECT_GT(RepairCarStep(&car_, 100, &remaining), 0);
  EXPECT_EQ(detach.state, kDetach_detached);
  EXPECT_EQ(crush_.detached_count, 1);
  ASSERT_EQ(fake_net::gSent.size(), 1u);
  const std::vector<uint8_t>& sent = fake_net::gSent[0].bytes;
  const std::vector<uint8_t> item(sent.begin() + long(kNet_header_size), sent.end());
  ASSERT_EQ(item.size(), 16u);
  EXPECT_EQ(item[0], 16);
  EXPECT_EQ(item[1], kNet_item_part_event);
  EXPECT_EQ(fake_net::U32At(item, 4), fake_net::Id(1));
  EXPECT_EQ(item[8], door_part_.part_id);
  EXPECT_EQ(fake_net::U32At(item, 12), due);
  EXPECT_EQ(PDNetAddressID(fake_net::gSent[0].address), fake_net::Id(1));
  // With two players only one packet goes out; the host's own copy lands in its event queue, due
  // at the same time as the one sent.
  ASSERT_EQ(gNet_part_queues.event_count, 1);
  EXPECT_EQ(gNet_part_queues.events[0].actor, door_actor_);
  EXPECT_EQ(gNet_part_queues.events[0].due, int32_t(due));
  fake_net::StopFakeNetwork();
  // These records are global and the event names this test's door actor, while player 1 points at
  // its car, so they must be emptied before those objects go.
  ClearNetPartQueues();
  for (tNet_player& p : gNet_players) p = {};
  gNumber_of_net_players = 0;
  gProgram_state.program_state = 0;

  // Alone, the part goes back on at once.
  car_.driver = kDriver_local_player;
  RepairCarStep(&car_, 100, &remaining);
  EXPECT_EQ(detach.state, kDetach_attached);
  EXPECT_EQ(crush_.detached_count, 0);
  ClearFlapRequests();
}

TEST_F(Repair, AResetPutsEverythingBackAtOnceAndCountsAFullRestore) {
  const auto body = Vertices(body_model_);
  const auto door = Vertices(door_model_);
  const qv_vector3 pivot = {{0, 0.5f, -1}};
  TwistCar(&car_, 8000, 0, 0, &pivot, 2);
  Dent();
  // The values set from here on all differ from their state at rest, so that every check after the
  // reset shows a real change.
  car_.damage_units[3].level = 40;
  car_.repair_total = 7;
  door_part_.crushed = 1;
  flap_.free = 0;
  flap_.moved = 1;
  flap_.push = 0.3f;
  ResetCarCrush(&car_);
  EXPECT_EQ(car_.pristine, 1);
  // The full restore adds 100000 to the 7 already counted; the total is not started afresh.
  EXPECT_EQ(car_.repair_total, 100007);
  EXPECT_EQ(crush_.twisted, 0);
  EXPECT_EQ(crush_.twist.angles[0], 0);
  EXPECT_EQ(crush_shape_.point_count, 8);
  EXPECT_EQ(car_.damage_units[3].level, 0);
  for (int v = 0; v < kBody_vertices; ++v) EXPECT_EQ(Distance(body_model_->vertices[v].p, body[v]), 0) << v;
  for (int v = 0; v < kDoor_vertices; ++v) EXPECT_EQ(Distance(door_model_->vertices[v].p, door[v]), 0) << v;
  for (int s = 0; s < 8; ++s) EXPECT_EQ(Distance(samples_[s].target, samples_[s].initial), 0);
  EXPECT_EQ(door_part_.crushed, 0);
  // For this field rest is 1, unlike the other flap fields, which go back to 0.
  EXPECT_EQ(flap_.free, 1);
  EXPECT_EQ(flap_.moved, 0);
  EXPECT_EQ(flap_.push, 0);
  // A pristine car is left alone.
  ResetCarCrush(&car_);
  EXPECT_EQ(car_.repair_total, 100007);
}

}  // namespace
