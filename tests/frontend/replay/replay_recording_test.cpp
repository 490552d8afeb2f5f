// Recording into the replay with the game's kind table: the per-frame record
// of the cars, car identities, and the builders whose sizes or limits matter.
#include "game/replay/replay_recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/scene/qv_actor.h"
#include "frontend/replay/replay_kinds.h"
#include "frontend/replay/replay_playback.h"
#include "game/records/net_mode.h"
#include "game/roster/non_car_list.h"
#include "physics/zolt/zolt.h"
#include "replay_fixture.h"
#include "sound/replay_sounds.h"

namespace replay_test {
namespace {

// Drives the recording side of the replay buffer and reads back what it wrote. A test sets fields
// on the player's car or calls a builder, then Chunks walks the finished groups and the test
// checks keys, sizes and payloads, in one case by playing a chunk back through ApplyCarState.
// SetUp must come first, as it gives the recorder its memory and kind table and gives the global
// player car an actor and a body. That car, the net mode and the list of non-cars outlive a test,
// so they need clearing after each one.
class ReplayRecording : public ReplayTest {
 protected:
  // The memory is sized before InitReplayRecording runs, and filled with 0xEE so that bytes no
  // builder wrote do not pass for zeros. The car's two pointers and the body's actor are set last,
  // but before the first RecordAllCars, which reads the car through them.
  void SetUp() override {
    ReplayTest::SetUp();
    Memory().assign(1 << 18, 0xEE);
    InitReplayRecording(PipeChunkTypes());
    ASSERT_TRUE(IsReplayBufferAllocated());
    player_.car_master_actor = &player_actor_;
    player_.collision_object = &player_body_;
    player_body_.actor = &player_actor_;
  }
  // NetworkGamesRecordNothing leaves the host mode set, and a later SetUp would then get no buffer
  // and fail its assertion. The non-car list is emptied because CarIDsNameKindAndIndex adds a
  // crate that lives on that test's stack.
  void TearDown() override {
    DisposeReplayRecording();
    gNet_mode = eNet_mode_none;
    ClearActiveNonCars();
    ReplayTest::TearDown();
  }
  // The chunks of the groups of kind, oldest first.
  static std::vector<const uint8_t*> Chunks(int kind) {
    // The pointers lead into the replay buffer itself, not to copies, so they hold only until the
    // buffer is emptied or written over. Tests therefore fetch them anew after each recording.
    std::vector<const uint8_t*> chunks;
    const tPipe_view v = GetPipeView();
    // The newest pointer marks the end and is not read as a group. The null check covers an empty
    // buffer and a walk that runs out of groups.
    for (const uint8_t* g = v.oldest; g && g != v.newest; g = NextPipeGroup(g)) {
      if (PipeGroupKind(g) != kind) continue;
      const uint8_t* chunk = PipeGroupChunks(g);
      // Chunks of one kind can differ in length, so each step asks GetChunkSize about the chunk it
      // stands on. A wrong size for one chunk would misplace each later one in the group.
      for (uint32_t c = 0; c < PipeGroupCount(g); ++c, chunk += GetChunkSize(chunk, kind)) chunks.push_back(chunk);
    }
    return chunks;
  }
  static size_t GroupCount(int kind) {
    // Counts groups, not chunks: a group that holds two part matrices adds one here but two
    // entries in Chunks.
    size_t n = 0;
    for (const Group& g : Groups()) n += g.kind == kind;
    return n;
  }

  // A reference to the global record, because RecordAllCars takes the player's car from there. The
  // actor and body below belong to the fixture, so each test starts with new ones.
  tCar_spec& player_ = gProgram_state.player_car;
  qv_actor player_actor_{};
  tCollision_object player_body_{};
};

// Each case gives the values recorded and those expected back after packing. Speed is kept as a
// signed 16-bit count of 1/468100: 0.03125 x 468100 = 14628.125 comes back as 14628 / 468100. Revs
// are kept in tens up to 2047, so 6543.9 returns as 6540 and 30000 as 20470. Gears are held to -1
// to 14.
TEST_F(ReplayRecording, CarStatesRoundTripThroughTheirPacking) {
  struct Case {
    float speed, revs;
    int gear, flag;
    float speed_back, revs_back;
    int gear_back;
  } cases[] = {
      {0.03125f, 6543.9f, 3, 1, 14628 / 468100.0f, 6540, 3},
      {-0.015625f, 0, -1, 0, -7314 / 468100.0f, 0, -1},
      {1.0f, 30000, 20, 0, 32767 / 468100.0f, 20470, 14},  // clamped to their fields
      {-1.0f, -5, -3, 1, -32768 / 468100.0f, 0, -1},
      {0, std::numeric_limits<float>::quiet_NaN(), 1, 0, 0, 0, 1},  // no number: no revs
  };
  for (const Case& c : cases) {
    // Without this the earlier cases' chunks would stay in the buffer, and the count of one state
    // below would fail from the second case on.
    EmptyPipeBuffer();
    player_actor_.t.t.mat = {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {100, 2, -50}}};  // turned 90 degrees
    player_body_.velocity = {{3, 0, 4}};
    player_.cmpos = {{0, 0, 6.9f}};
    player_.speed = c.speed;
    player_.revs = c.revs;
    player_.gear = c.gear;
    player_.replay_flag = c.flag;
    player_.animation_value = 0xABCD1234;
    RecordAllCars();
    const std::vector<const uint8_t*> states = Chunks(ePipe_chunk_car_state);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(PipeChunkKey(states[0]), 0u);

    // Everything the chunk should restore is wiped first, so a field that ApplyCarState missed
    // would show as zero instead of passing on its old value. The centre offset cmpos is left
    // alone, as the position check below still needs it.
    const qv_matrix34 recorded = player_actor_.t.t.mat;
    player_actor_.t.t.mat = {};
    player_body_.velocity = {};
    player_.speed = player_.revs = 0;
    player_.gear = player_.replay_flag = 0;
    player_.animation_value = 0;
    ApplyCarState(states[0]);
    // The matrix must return bit for bit: unlike speed and revs, it loses nothing in the
    // recording.
    EXPECT_EQ(memcmp(&player_actor_.t.t.mat, &recorded, sizeof recorded), 0);
    EXPECT_FLOAT_EQ(player_body_.velocity.v[2], 4.0f);
    EXPECT_NEAR(player_.speed, c.speed_back, 1e-9) << c.speed;
    EXPECT_EQ(player_.revs, c.revs_back) << c.revs;
    EXPECT_EQ(player_.gear, c.gear_back) << c.gear;
    EXPECT_EQ(player_.replay_flag, c.flag);
    EXPECT_EQ(player_.animation_value, 0xABCD1234u);
    // Moving: along its velocity; placed at its centre (z of the car is world x).
    EXPECT_FLOAT_EQ(player_.direction.v[0], 0.6f);
    EXPECT_FLOAT_EQ(player_.direction.v[2], 0.8f);
    // The offset cmpos counts in units of 1/6.9: 6.9 along the car's z axis is 1 world unit. That
    // axis points along world x here, so the position is 100 + 1 = 101, while z stays at -50.
    EXPECT_FLOAT_EQ(player_.pos.v[0], 101.0f);
    EXPECT_FLOAT_EQ(player_.pos.v[2], -50.0f);
  }
  // Standing still, a car faces along minus its z axis.
  EmptyPipeBuffer();
  // A velocity this small counts as standing. Scaled to length 1 it would give +1 on x, so the -1
  // expected below can only come from the car's z axis, which is (1, 0, 0) in the last recorded
  // matrix.
  player_body_.velocity = {{0.05f, 0, 0}};
  RecordAllCars();
  ApplyCarState(Chunks(ePipe_chunk_car_state)[0]);
  EXPECT_FLOAT_EQ(player_.direction.v[0], -1.0f);
}

// Each chunk holds signed changes since the levels last recorded, not the levels themselves, so
// playback can add them going one way and subtract them going the other. Levels that start at zero
// and stay there write no chunk.
TEST_F(ReplayRecording, DamageIsRecordedOnlyInFramesThatChangeIt) {
  RecordAllCars();
  EXPECT_EQ(GroupCount(ePipe_chunk_car_damage), 0u);
  player_.damage_units[3].level = 5;
  player_.damage_units[11].level = 300;  // the low byte: 44
  RecordAllCars();
  // The second call sees the same levels as the first and must add nothing, which is why one group
  // is expected, not two.
  RecordAllCars();
  ASSERT_EQ(GroupCount(ePipe_chunk_car_damage), 1u);
  const tPipe_car_damage d = ReadPipePayload<tPipe_car_damage>(Chunks(ePipe_chunk_car_damage)[0]);
  const int8_t expected[kPipe_damage_units] = {0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 44};
  EXPECT_EQ(memcmp(d.changes, expected, sizeof expected), 0);
  // Going down, and out of the physics world (nothing then).
  player_.damage_units[3].level = 1;
  RecordAllCars();
  // Unit 3 went from 5 to 1, so the change is 1 - 5 = -4. The other units did not move.
  EXPECT_EQ(ReadPipePayload<tPipe_car_damage>(Chunks(ePipe_chunk_car_damage)[1]).changes[3], -4);
  // A car flagged not_simulated is left out even though its level rose from 1 to 9: the count
  // stays at two.
  player_.not_simulated = 1;
  player_.damage_units[3].level = 9;
  RecordAllCars();
  EXPECT_EQ(GroupCount(ePipe_chunk_car_damage), 2u);
}

// The walk goes down the whole tree of child bodies, a part before the parts hanging from it, so
// the door comes before its hinge. Both carry the rival's car ID as key, though the hinge is
// attached to the door and not to the car.
TEST_F(ReplayRecording, PartsJointedBelowACarRecordTheirMatrices) {
  RecordAllCars();
  EXPECT_EQ(GroupCount(ePipe_chunk_actor_matrix), 0u);  // no parts

  tCar_spec rival{};
  qv_actor rival_actor{}, door_actor{}, hinge_actor{};
  tCollision_object rival_body{}, door{}, hinge{}, bare{};
  rival.car_master_actor = &rival_actor;
  rival.collision_object = &rival_body;
  rival.car_ID = 0x201;
  door.actor = &door_actor;
  door_actor.t.t.mat.m[3][1] = 7;
  hinge.actor = &hinge_actor;
  ZoltAttachChildBody(&rival_body, &door);
  ZoltAttachChildBody(&door, &hinge);
  ZoltAttachChildBody(&rival_body, &bare);  // a body without an actor records nothing
  ASSERT_EQ(AddRaceCar(kVehicle_opponent, &rival), 1);
  RecordAllCars();
  const std::vector<const uint8_t*> parts = Chunks(ePipe_chunk_actor_matrix);
  ASSERT_EQ(parts.size(), 2u);
  for (const uint8_t* p : parts) EXPECT_EQ(PipeChunkKey(p), 0x201u);
  const tPipe_actor_matrix door_record = ReadPipePayload<tPipe_actor_matrix>(parts[0]);
  EXPECT_EQ(door_record.actor, &door_actor);
  EXPECT_EQ(door_record.matrix.m[3][1], 7.0f);
  EXPECT_EQ(ReadPipePayload<tPipe_actor_matrix>(parts[1]).actor, &hinge_actor);
  EXPECT_EQ(Chunks(ePipe_chunk_car_state).size(), 3u);  // two frames, the second with two cars
}

// The high byte of an ID is the vehicle kind and the low byte the index within that kind: the
// second opponent is 0x200 + 1 = 0x201. Assigning IDs also clears the damage levels the recorder
// compares with, so a new race starts its changes from zero.
TEST_F(ReplayRecording, CarIDsNameKindAndIndex) {
  tCar_spec net{}, first{}, second{};
  tNon_car_spec crate{};
  AddRaceCar(kVehicle_net_player, &net);
  AddRaceCar(kVehicle_opponent, &first);
  AddRaceCar(kVehicle_opponent, &second);
  AddActiveNonCar(&crate);
  second.replay_damage_levels[4] = 9;
  AssignCarIDs();
  EXPECT_EQ(player_.car_ID, 0x000);
  EXPECT_EQ(net.car_ID, 0x100);
  EXPECT_EQ(first.car_ID, 0x200);
  EXPECT_EQ(second.car_ID, 0x201);
  EXPECT_EQ(crate.car_ID, 0x500);
  EXPECT_EQ(second.replay_damage_levels[4], 0);
  EXPECT_EQ(CarFromReplayID(0x201), &second);
  EXPECT_EQ(CarFromReplayID(0x42), &player_);  // below 256: the player's own car
}

// The reader learns a chunk's length from its key and counts alone. A flag in the shrapnel key
// selects the full payload over the bare 12 bytes, and a scorch list of 700 is cut to its limit. A
// snapshot of 1000 zero bytes takes 1000 / 4 + 258 = 508 bytes after the key; for 1004 the sum is
// 509, and one byte is added to keep it even.
TEST_F(ReplayRecording, ChunkSizesFollowTheirKeysAndCounts) {
  const qv_vector3 v{{1, 2, 3}};
  std::vector<tPipe_scorch_entry> scorch(700);
  struct Case {
    const char* what;
    // A plain function pointer takes only lambdas without captures, so the vector and the scorch
    // list are passed as arguments, used or not.
    void (*record)(const qv_vector3&, std::span<const tPipe_scorch_entry>);
    int kind;
    uint32_t size;
  } cases[] = {
      {"shrapnel", [](const qv_vector3& p, auto) { PipeShrapnel(5, p, 3, nullptr); }, ePipe_chunk_shrapnel,
       kPipe_key_size + 12},
      {"shrapnel with extras",
       [](const qv_vector3& p, auto) { PipeShrapnel(5 | kPipe_shrapnel_extras, p, 3, nullptr); }, ePipe_chunk_shrapnel,
       kPipe_key_size + sizeof(tPipe_shrapnel)},
      {"scorch of 700", [](const qv_vector3&, auto s) { PipeCarScorch(0x200, 1, s); }, ePipe_chunk_car_scorch,
       kPipe_key_size + sizeof(tPipe_car_scorch) + kMax_scorch_entries * sizeof(tPipe_scorch_entry)},
      {"snapshot of 1000", [](const qv_vector3&, auto) { PipeRecordSnapshot(1, std::vector<uint8_t>(1000)); },
       ePipe_chunk_record_snapshot, kPipe_key_size + 250 + 258},
      {"snapshot of 1004", [](const qv_vector3&, auto) { PipeRecordSnapshot(1, std::vector<uint8_t>(1004)); },
       ePipe_chunk_record_snapshot, kPipe_key_size + 251 + 258 + 1},
  };
  for (const Case& c : cases) {
    EmptyPipeBuffer();
    c.record(v, scorch);
    const std::vector<const uint8_t*> chunks = Chunks(c.kind);
    ASSERT_EQ(chunks.size(), 1u) << c.what;
    EXPECT_EQ(GetChunkSize(chunks[0], c.kind), c.size) << c.what;
  }
}

// Past the limit these builders drop the whole chunk, unlike the scorch list, which is shortened.
// A test at exactly one over the limit pins the boundary for crushes and offsets.
TEST_F(ReplayRecording, CountsFromModelFilesBeyondTheLimitsAreNotRecorded) {
  const qv_vector3 direction{{0, 1, 0}};
  // One element more than the limit, because taking the first n of a span needs at least n
  // elements behind it.
  std::vector<float> amounts(kMax_crush_points + 1, 0.5f);
  std::vector<qv_vector3> offsets(kMax_offset_points + 1);
  std::vector<tPipe_smash_face> faces(5000);
  struct Case {
    int kind;
    size_t n;  // recorded when within its limit
    bool recorded;
  } cases[] = {
      {ePipe_chunk_shape_crush, 100, true},   {ePipe_chunk_shape_crush, kMax_crush_points + 1, false},
      {ePipe_chunk_shape_offsets, 100, true}, {ePipe_chunk_shape_offsets, kMax_offset_points + 1, false},
      {ePipe_chunk_smash_faces, 100, true},   {ePipe_chunk_smash_faces, 5000, false},
  };
  for (const Case& c : cases) {
    EmptyPipeBuffer();
    if (c.kind == ePipe_chunk_shape_crush)
      PipeModelCrush(nullptr, direction, std::span(amounts).first(c.n));
    else if (c.kind == ePipe_chunk_shape_offsets)
      PipeModelVertexOffsets(nullptr, std::span(offsets).first(c.n));
    else
      PipeSmashFaces(nullptr, nullptr, std::span(faces).first(c.n));
    EXPECT_EQ(Chunks(c.kind).size(), c.recorded ? 1u : 0u) << c.kind << " " << c.n;
  }
}

// A snapshot takes a quarter of the record's size plus a fixed part, so four times the scratch
// size fills the scratch with that quarter alone and the rest cannot fit. The exit happens in a
// child process, so this test's own buffer is unaffected.
TEST_F(ReplayRecording, ASnapshotTooLargeForTheScratchIsFatal) {
  const std::vector<uint8_t> record(4 * kRecording_scratch_size);
  EXPECT_EXIT(PipeRecordSnapshot(1, record), testing::ExitedWithCode(15), "Chunk is too large to pipe");
}

// Chunks about a body use its address as key, so playback can find the object again only while it
// stays where it was. Head-up offsets are held to a signed byte, so 300 becomes 127 and -300
// becomes -128, while the water level is a float and keeps its 10000.
TEST_F(ReplayRecording, ReferenceKeysAreTheObjectsAndValuesAreClampedToTheirFields) {
  tCollision_object body{};
  qv_actor actor{};
  body.actor = &actor;
  body.surface_distance = 10000.0f;
  PipeBodyMatrix(&body);
  PipeBodyContactPlane(&body);
  PipeHeadupOffset(300, -300);
  EXPECT_EQ(PipeChunkKey(Chunks(ePipe_chunk_body_matrix)[0]), reinterpret_cast<uintptr_t>(&body));
  EXPECT_EQ(PipeChunkKey(Chunks(ePipe_chunk_contact_plane)[0]), reinterpret_cast<uintptr_t>(&body));
  EXPECT_EQ(ReadPipePayload<tPipe_contact_plane>(Chunks(ePipe_chunk_contact_plane)[0]).water_level, 10000.0f);
  const tPipe_headup_offset offset = ReadPipePayload<tPipe_headup_offset>(Chunks(ePipe_chunk_headup_offset)[0]);
  EXPECT_EQ(offset.x, 127);
  EXPECT_EQ(offset.y, -128);
  // A NaN (a twist gone wrong) lies in no range: it records as 0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The two ends differ by one: 1.0 is recorded as 127 and -1.0 as -128, the limits of a signed
  // byte.
  const float wheels[4] = {nan, 1.0f, -1.0f, 0.0f};
  PipeCarWheels(0, nan, wheels);
  const tPipe_car_wheels w = ReadPipePayload<tPipe_car_wheels>(Chunks(ePipe_chunk_car_wheels)[0]);
  EXPECT_EQ(w.steering, 0);
  EXPECT_EQ(w.wheels[0], 0);
  EXPECT_EQ(w.wheels[1], 127);
  EXPECT_EQ(w.wheels[2], -128);
}

// Objects the builders below refer to.
qv_actor gActor{};
// Built by a lambda called on the spot, so the actor is already set when the first builder runs.
// These objects sit outside the tests because the table's lambdas capture nothing and can reach
// only globals.
tCollision_object gBody = [] {
  tCollision_object body{};
  body.actor = &gActor;
  return body;
}();
const qv_vector3 gV{{1, 2, 3}};
const qv_matrix34 gM{};
const float gFour[4] = {1, 2, 3, 4};
const int8_t gTwelve[kPipe_damage_units] = {};
const tPipe_scorch_entry gScorch[3] = {};
const qv_vector3 gOffsets[3] = {};
const float gAmounts[3] = {1, 2, 3};
const tPipe_smash_face gFaces[2] = {};
const uint8_t gBytes[200] = {};

// Two ways to write the same kind of chunk: pipe makes a complete group by itself, while add only
// appends to a group that the caller has opened and must end.
struct Builder {
  int kind;
  void (*pipe)();
  void (*add)();
};
// The kind in a row, not the builder's name, says what gets written: PipeCrushSampleChange, for
// one, writes a flap swing. Events have two rows because two builders make them, and the shrapnel
// row uses the short form in one column and the long one in the other. A new builder needs a row
// here to be covered by the test below.
const Builder kBuilders[] = {
    {ePipe_chunk_frame_time, [] { PipeFrameTime(); }, [] { AddFrameTimeToPipe(); }},
    {ePipe_chunk_event, [] { PipeCarCrashEvent(1, 2, gV); }, [] { AddCarCrashEventToPipe(1, 2, gV); }},
    {ePipe_chunk_event, [] { PipePedHitEvent(nullptr, 3); }, [] { AddPedHitEventToPipe(nullptr, 3); }},
    {ePipe_chunk_sound, [] { PipeSound(nullptr, 5000, 1, 2, -1, nullptr); },
     [] { AddSoundToPipe(nullptr, 5000, 1, 2, -1, gV.v); }},
    {ePipe_chunk_shape_crush, [] { PipeModelCrush(nullptr, gV, gAmounts); },
     [] { AddModelCrushToPipe(nullptr, gV, gAmounts); }},
    {ePipe_chunk_car_state, [] { PipeCarState(gProgram_state.player_car); },
     [] { AddCarStateToPipe(gProgram_state.player_car); }},
    {ePipe_chunk_car_wheels, [] { PipeCarWheels(0, 0.5f, gFour); }, [] { AddCarWheelsToPipe(0, 0.5f, gFour); }},
    {ePipe_chunk_car_damage, [] { PipeCarDamage(0, gTwelve); }, [] { AddCarDamageToPipe(0, gTwelve); }},
    {ePipe_chunk_palette_fade, [] { PipePaletteFade(0); }, [] { AddPaletteFadeToPipe(0); }},
    {ePipe_chunk_spark, [] { PipeSpark(1, gV, gV); }, [] { AddSparkToPipe(1, gV, gV); }},
    {ePipe_chunk_shrapnel, [] { PipeShrapnel(1, gV, 0, nullptr); },
     [] { AddShrapnelToPipe(1 | kPipe_shrapnel_extras, gV, 0, nullptr); }},
    {ePipe_chunk_headup_offset, [] { PipeHeadupOffset(1, 2); }, [] { AddHeadupOffsetToPipe(1, 2); }},
    {ePipe_chunk_groove_path, [] { PipeGroovePath(1, 2, 3, 4, 5, gM); },
     [] { AddGroovePathToPipe(1, 2, 3, 4, 5, gM); }},
    {ePipe_chunk_actor_matrix, [] { PipeActorMatrix(1, &gActor); }, [] { AddActorMatrixToPipe(1, &gActor); }},
    {ePipe_chunk_smoke_puff, [] { PipeSmokePuff(1, gV, gV, 1, 1, 2); }, [] { AddSmokePuffToPipe(1, gV, gV, 1, 1, 2); }},
    {ePipe_chunk_oil_spill, [] { PipeOilSpill(1, {}); }, [] { AddOilSpillToPipe(1, {}); }},
    {ePipe_chunk_car_flames, [] { PipeCarFlames(1, 2, nullptr, nullptr, 3); },
     [] { AddCarFlamesToPipe(1, 2, nullptr, nullptr, 3); }},
    {ePipe_chunk_flame_sprite, [] { PipeFlameSprite(1, 2, 3, 4, 5, 6); },
     [] { AddFlameSpriteToPipe(1, 2, 3, 4, 5, 6); }},
    {ePipe_chunk_car_scorch, [] { PipeCarScorch(0, 1, gScorch); }, [] { AddCarScorchToPipe(0, 1, gScorch); }},
    {ePipe_chunk_contact_plane, [] { PipeBodyContactPlane(&gBody); }, [] { AddBodyContactPlaneToPipe(&gBody); }},
    {ePipe_chunk_electro_bolt, [] { PipeElectroBolt(1, 2, 3, 4); }, [] { AddElectroBoltToPipe(1, 2, 3, 4); }},
    {ePipe_chunk_skid_mark, [] { PipeSkidMark(1, gM, nullptr); }, [] { AddSkidMarkToPipe(1, gM, nullptr); }},
    {ePipe_chunk_flap_swing, [] { PipeCrushSampleChange(&gActor, 5); }, [] { AddCrushSampleChangeToPipe(&gActor, 5); }},
    {ePipe_chunk_shape_offsets, [] { PipeModelVertexOffsets(nullptr, gOffsets); },
     [] { AddModelVertexOffsetsToPipe(nullptr, gOffsets); }},
    {ePipe_chunk_actor_relink, [] { PipeActorRelink(&gActor, nullptr); },
     [] { AddActorRelinkToPipe(&gActor, nullptr); }},
    {ePipe_chunk_matrix_reset, [] { PipeActorMatrixReset(&gActor); }, [] { AddActorMatrixResetToPipe(&gActor); }},
    {ePipe_chunk_car_cut, [] { PipeCarCut(0, gFour, 1); }, [] { AddCarCutToPipe(0, gFour, 1); }},
    {ePipe_chunk_spare_28, [] { PipeSpare28(1, {}); }, [] { AddSpare28ToPipe(1, {}); }},
    {ePipe_chunk_spare_29, [] { PipeSpare29(1, {}); }, [] { AddSpare29ToPipe(1, {}); }},
    {ePipe_chunk_model_break_up, [] { PipeModelBreakUp(1, {}); }, [] { AddModelBreakUpToPipe(1, {}); }},
    {ePipe_chunk_explosion_flash, [] { PipeExplosionFlash(1, gBytes); }, [] { AddExplosionFlashToPipe(1, gBytes); }},
    {ePipe_chunk_non_car_shown, [] { PipeNonCarShown(1); }, [] { AddNonCarShownToPipe(1); }},
    {ePipe_chunk_model_change, [] { PipeActorModelChange(&gActor, nullptr, nullptr); },
     [] { AddActorModelChangeToPipe(&gActor, nullptr, nullptr); }},
    {ePipe_chunk_smash_faces, [] { PipeSmashFaces(nullptr, nullptr, gFaces); },
     [] { AddSmashFacesToPipe(nullptr, nullptr, gFaces); }},
    {ePipe_chunk_decal_quad, [] { PipeSmashPieceShown(1); }, [] { AddSmashPieceShownToPipe(1); }},
    {ePipe_chunk_texture_change, [] { PipeTextureChange(nullptr, nullptr, nullptr, nullptr); },
     [] { AddTextureChangeToPipe(nullptr, nullptr, nullptr, nullptr); }},
    {ePipe_chunk_powerup_effect, [] { PipePowerupEffect(1, &gV, &gV, 2); },
     [] { AddPowerupEffectToPipe(1, &gV, &gV, 2); }},
    {ePipe_chunk_record_snapshot, [] { PipeRecordSnapshot(1, gBytes); }, [] { AddRecordSnapshotToPipe(1, gBytes); }},
    {ePipe_chunk_object_shift, [] { PipeObjectShift(&gActor, gV); }, [] { AddObjectShiftToPipe(&gActor, gV); }},
    {ePipe_chunk_ped_state, [] { PipePedMode(nullptr, {}); }, [] { AddPedModeToPipe(nullptr, {}); }},
    {ePipe_chunk_ped_direction, [] { PipePedDirection(1, gV); }, [] { AddPedDirectionToPipe(1, gV); }},
    {ePipe_chunk_ped_move, [] { PipePedMove(nullptr, {}); }, [] { AddPedMoveToPipe(nullptr, {}); }},
    {ePipe_chunk_ped_matrix, [] { PipePedMatrix(nullptr, gM); }, [] { AddPedMatrixToPipe(nullptr, gM); }},
    {ePipe_chunk_ped_bone_detach, [] { PipePedBoneGroup(nullptr, 1, 2, 3); },
     [] { AddPedBoneGroupToPipe(nullptr, 1, 2, 3); }},
    {ePipe_chunk_ped_move_value, [] { PipePedMoveChange(nullptr, 1, 2); },
     [] { AddPedMoveChangeToPipe(nullptr, 1, 2); }},
    {ePipe_chunk_ped_position, [] { PipePedPosition(nullptr, gV, gV); }, [] { AddPedPositionToPipe(nullptr, gV, gV); }},
    {ePipe_chunk_ped_bone_model, [] { PipePedBoneMaterial(nullptr, 1, 2, 3, 4, nullptr); },
     [] { AddPedBoneMaterialToPipe(nullptr, 1, 2, 3, 4, nullptr); }},
    {ePipe_chunk_body_matrix, [] { PipeBodyMatrix(&gBody); }, [] { AddBodyMatrixToPipe(&gBody); }},
    {ePipe_chunk_giblets, [] { PipeGibletBurst(1, {}); }, [] { AddGibletBurstToPipe(1, {}); }},
    {ePipe_chunk_debris_spray, [] { PipeDebrisSpray(1, {}); }, [] { AddDebrisSprayToPipe(1, {}); }},
    {ePipe_chunk_groove_pause, [] { PipeGroovePause(&gActor, 1, 2); }, [] { AddGroovePauseToPipe(&gActor, 1, 2); }},
    {ePipe_chunk_powerup_got, [] { PipePowerupGot(nullptr, nullptr); }, [] { AddPowerupGotToPipe(nullptr, nullptr); }},
    {ePipe_chunk_powerup_lost, [] { PipePowerupLost(nullptr, nullptr); },
     [] { AddPowerupLostToPipe(nullptr, nullptr); }},
    {ePipe_chunk_funk_control, [] { PipeFunkControl(1, 1); }, [] { AddFunkControlToPipe(1, 1); }},
    {ePipe_chunk_ped_bone_mask, [] { PipePedBoneMask(nullptr, 1, 2); }, [] { AddPedBoneMaskToPipe(nullptr, 1, 2); }},
    {ePipe_chunk_material_toggle, [] { PipeMaterialToggle(&gActor, 1); }, [] { AddMaterialToggleToPipe(&gActor, 1); }},
    {ePipe_chunk_ped_snapshot, [] { PipePedSnapshot(nullptr, gBytes, gBytes, gBytes); },
     [] { AddPedSnapshotToPipe(nullptr, gBytes, gBytes, gBytes); }},
    {ePipe_chunk_point_shift, [] { PipePointShift(&gV, gV); }, [] { AddPointShiftToPipe(&gV, gV); }},
    {ePipe_chunk_splash_source, [] { PipeContactSource(&gBody, {}); }, [] { AddContactSourceToPipe(&gBody, {}); }},
    {ePipe_chunk_drone_shown, [] { PipeDroneVisibility(1, 1); }, [] { AddDroneVisibilityToPipe(1, 1); }},
    {ePipe_chunk_drone_state, [] { PipeDroneState(1, 1); }, [] { AddDroneStateToPipe(1, 1); }},
};

TEST_F(ReplayRecording, EveryBuilderWritesAChunkItsKindMeasures) {
  std::vector<int> expected;
  for (const Builder& b : kBuilders) {
    b.pipe();
    // The group must be opened with the kind that add writes, since the reader measures every
    // chunk in it by the group's kind.
    OpenPipeGroup(b.kind);
    b.add();
    EndPipeGroup();
    // Two groups are expected per row, even though neighbours share a kind: a finished group is
    // not merged with the next.
    expected.insert(expected.end(), {b.kind, b.kind});
  }
  // Both ways every group is whole and of its builder's kind.
  std::vector<int> kinds, kinds_back;
  for (const Group& g : Groups()) kinds.push_back(g.kind);
  // This walk meets the newest group first, so each kind goes in at the front and the list ends up
  // oldest first, ready to compare with the same expectation. A chunk whose measured size differs
  // from what was written would throw off the kinds that follow it.
  for (const Group& g : GroupsBackwards()) kinds_back.insert(kinds_back.begin(), g.kind);
  EXPECT_EQ(kinds, expected);
  EXPECT_EQ(kinds_back, expected);
  // The impact hooks record nothing.
  PipeCarImpact(nullptr, 1);
  EXPECT_EQ(Groups().size(), expected.size());
}

// The mode is looked at when recording starts, so the buffer from SetUp is given up first and
// InitReplayRecording called again as host. With no buffer the recording calls must do nothing,
// because the game makes them without asking whether a replay is kept.
TEST_F(ReplayRecording, NetworkGamesRecordNothing) {
  DisposeReplayRecording();
  gNet_mode = eNet_mode_host;
  InitReplayRecording(PipeChunkTypes());
  EXPECT_FALSE(IsReplayBufferAllocated());
  RecordAllCars();
  PipeFrameTime();
  EXPECT_TRUE(Groups().empty());
}

}  // namespace
}  // namespace replay_test
