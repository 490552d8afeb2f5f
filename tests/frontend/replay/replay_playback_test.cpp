// Playback over a recorded race: steps back over the oldest frames, the
// chunks that act only at some speeds, undoes without an earlier chunk, and
// what moved (a smash's shards, the traffic) where it was at every frame.
#include "frontend/replay/replay_playback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ai/peds/ped_impacts.h"
#include "ai/peds/ped_spawn.h"
#include "ai/quilm/quilm.h"
#include "ai/traffic/drone_driving.h"
#include "ai/traffic/drone_paths.h"
#include "cars/powerups.h"
#include "effects/particles/effects_state.h"
#include "effects/particles/flames.h"
#include "effects/particles/splashes.h"
#include "effects/smash/debris.h"
#include "effects/smash_processing.h"
#include "effects/smash_specs.h"
#include "effects/track_effects.h"
#include "effects/track_smashables.h"
#include "engine/render/qv_prepared_model.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "frontend/frontend_fixture.h"
#include "frontend/headup.h"
#include "frontend/replay/replay_kinds.h"
#include "game/drawing/palettes.h"
#include "game/replay/replay_recording.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt_types.h"
#include "replay_fixture.h"

namespace replay_test {
namespace {

constexpr uint32_t kPlay_first_frame = 2000;
constexpr uint32_t kPlay_frame_ms = 40;

class ReplayPlayback : public ReplayTest {
 protected:
  void SetUp() override {
    ReplayTest::SetUp();
    Memory().assign(1 << 16, 0xEE);
    InitReplayRecording(PipeChunkTypes());
    tCar_spec& car = gProgram_state.player_car;
    car.car_master_actor = &actor_;
    car.collision_object = &body_;
  }
  void TearDown() override {
    DisposeReplayRecording();
    ReplayTest::TearDown();
  }
  // Frame f: the player's car 10 units further along x, whatever record adds,
  // then the frame's time.
  template <typename Extra>
  void RecordFrames(int frames, Extra&& record) {
    for (int f = 0; f < frames; ++f) {
      SetGameTime(kPlay_first_frame + kPlay_frame_ms * f);
      actor_.t.t.mat.m[3][0] = 10.0f * f;
      RecordAllCars();
      record(f);
      PipeFrameTime();
    }
    SwitchActionReplay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  static float PlayerX() { return gProgram_state.player_car.pos.v[0]; }

  qv_actor actor_{};
  tCollision_object body_{};
};

TEST_F(ReplayPlayback, SteppingBackOverTheFirstCarStatesAppliesThemThemselves) {
  RecordFrames(3, [](int) {});
  // Just after the oldest frame, with the car moved elsewhere since.
  JumpReplayToOldest();
  SetReplaySpeed(1);
  StepReplayGroups(1, nullptr);
  EXPECT_EQ(PlayerX(), 0.0f);
  gProgram_state.player_car.pos.v[0] = 99.0f;
  SetReplaySpeed(-1);
  StepReplayGroups(-1, nullptr);
  EXPECT_EQ(PlayerX(), 0.0f);
  EXPECT_EQ(GetReplayHead(), GetPipeView().oldest);
  // Forwards again frame by frame: each frame's own position and time.
  SetReplaySpeed(1);
  for (int f = 0; f < 3; ++f) {
    StepReplayGroups(1, nullptr);
    EXPECT_EQ(PlayerX(), 10.0f * f);
    EXPECT_EQ(GetGameTime(), kPlay_first_frame + kPlay_frame_ms * f);
  }
  // And back: the frame before each step.
  SetReplaySpeed(-1);
  for (int f = 1; f >= 0; --f) {
    StepReplayGroups(-1, nullptr);
    EXPECT_EQ(PlayerX(), 10.0f * f);
    EXPECT_EQ(GetGameTime(), kPlay_first_frame + kPlay_frame_ms * f);
  }
}

// Each step starts with the effect slots emptied: what the step's chunks do
// not fill again is gone.
TEST_F(ReplayPlayback, SteppingBackOverAnEffectsWholeLifeLeavesItGone) {
  constexpr uint32_t kSlot = 3;
  const qv_vector3 at{{1, 2, 3}}, streak{{0, 1, 0}};
  // A spark in slot 4 in every frame from 1; one in slot 3 and a power-up
  // ring in effect slot 1 that live only in frame 3.
  RecordFrames(5, [&](int f) {
    if (f >= 1) PipeSpark(kSlot + 1, at, streak);
    if (f == 3) {
      PipeSpark(kSlot, at, streak);
      PipePowerupEffect(1, &at, &streak, GetGameTime());
    }
  });
  JumpReplayToOldest();
  SetReplaySpeed(1);
  SetReplayDirection(1);
  StepReplayGroups(4, nullptr);
  EXPECT_TRUE(gEffects.sparks.InUse(kSlot));
  EXPECT_TRUE(gEffects.sparks.InUse(kSlot + 1));
  EXPECT_EQ(PowerupEffectStart(1), kPlay_first_frame + 3 * kPlay_frame_ms);
  SetReplaySpeed(-1);
  SetReplayDirection(-1);
  StepReplayGroups(-1, nullptr);
  EXPECT_FALSE(gEffects.sparks.InUse(kSlot));
  EXPECT_TRUE(gEffects.sparks.InUse(kSlot + 1));  // frame 2's, found before
  EXPECT_EQ(PowerupEffectStart(1), 0u);
  ResetEffectsState();
}

// A puff's strength is recorded x 255 and read back over 256: a full puff
// plays back a shade below full.
TEST_F(ReplayPlayback, ASmokePuffComesBackAtItsStrengthOver256) {
  constexpr uint32_t kSlot = 2;
  const qv_vector3 at{{1, 2, 3}}, camera{};
  RecordFrames(2, [&](int f) {
    if (f == 1) PipeSmokePuff(kSlot, at, camera, 1.0f, 1.0f, 0);
  });
  JumpReplayToOldest();
  SetReplaySpeed(1);
  SetReplayDirection(1);
  StepReplayGroups(2, nullptr);
  ASSERT_TRUE(gEffects.smoke.InUse(kSlot));
  EXPECT_FLOAT_EQ(gEffects.smoke.slots[kSlot].strength, 255.0f / 256.0f);
  EXPECT_FLOAT_EQ(gEffects.smoke.slots[kSlot].position.v[2], 3.0f);
  ResetEffectsState();
}

TEST_F(ReplayPlayback, SoundsPlayAtTheirPitchTimesTheSpeed) {
  constexpr struct {
    float speed;
    int pitch, played;
  } kCases[] = {
      {8.0f, 65536, 8 * 65536}, {-0.5f, 65536, 32768}, {1.0f, 3 * 16384, 3 * 16384},
      {-2.0f, -1, 2 * 65536},   {0.0f, 65536, 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(ScaledPitch(c.speed, c.pitch), c.played) << c.speed << " " << c.pitch;
}

TEST_F(ReplayPlayback, HeadupOffsetsUndoneWithoutAnEarlierChunkAreZero) {
  RecordFrames(3, [](int f) {
    if (f > 0) PipeHeadupOffset(3 * f, -2 * f);
  });
  SetReplaySpeed(-1);
  StepReplayGroups(-1, nullptr);  // back over frame 2: frame 1's offsets
  EXPECT_EQ(gHeadup_offset_x, 3);
  EXPECT_EQ(gHeadup_offset_y, -2);
  gHeadup_offset_x = gHeadup_offset_y = 7;
  StepReplayGroups(-1, nullptr);  // back over frame 1: none earlier
  EXPECT_EQ(gHeadup_offset_x, 0);
  EXPECT_EQ(gHeadup_offset_y, 0);
}

// The scorching works on the prepared vertices, numbered otherwise than the
// source vertices they come from: the replay must mark the same ones.
TEST_F(ReplayPlayback, ScorchMarksComeBackWhereTheyFellLiveAndDamageGoesBack) {
  constexpr int kPrepared = 4;
  qv_vertex sources[3] = {};
  qv_prepared_vertex prepared[kPrepared] = {};
  // Prepared vertex 2 lies too far from the others to darken.
  prepared[1].p = {{0.02f, 0, 0}};
  prepared[2].p = {{0.5f, 0, 0}};
  prepared[3].p = {{0, 0.03f, 0}};
  uint32_t colours[kPrepared] = {};
  uint16_t to_source[kPrepared] = {2, 0, 1, 1};
  qv_prepared_group group{};
  group.vertices = prepared;
  group.vertex_colours = colours;
  group.vertex_map = to_source;
  group.nvertices = kPrepared;
  qv_prepared_model prepared_model{};
  prepared_model.ngroups = 1;
  prepared_model.groups = &group;
  qv_model model{};
  model.vertices = sources;
  model.nvertices = 3;
  model.flags = QV_MODF_UPDATEABLE;
  model.prepared = &prepared_model;
  qv_actor model_actor{};
  model_actor.model = &model;
  tCar_spec& car = gProgram_state.player_car;
  car.main_model_actor = &model_actor;
  struct Marks {
    std::vector<uint32_t> prepared;
    std::vector<uint8_t> sources;
    bool operator==(const Marks&) const = default;
  };
  auto marks = [&] {
    Marks m{{colours, colours + kPrepared}, {}};
    for (const qv_vertex& v : sources) m.sources.push_back(v.colour[0]);
    return m;
  };
  const int8_t changes[kPipe_damage_units] = {5, 0, -3};
  std::vector<Marks> live;
  RecordFrames(3, [&](int f) {
    if (f == 1) ScorchCarModel(&car, 0);
    if (f == 2) {
      ScorchCarModel(&car, 3);
      PipeCarDamage(car.car_ID, changes);
    }
    live.push_back(marks());
  });
  ASSERT_NE(live[1], live[0]);
  ASSERT_NE(live[2], live[1]);
  EXPECT_EQ(colours[2], 0u);
  SetReplaySpeed(-1);
  StepReplayGroups(-1, nullptr);
  EXPECT_EQ(marks(), live[1]);
  EXPECT_EQ(car.damage_units[0].level, -5);
  EXPECT_EQ(car.damage_units[2].level, 3);
  StepReplayGroups(-1, nullptr);
  EXPECT_EQ(marks(), live[0]);
  SetReplaySpeed(1);
  StepReplayGroups(1, nullptr);
  EXPECT_EQ(marks(), live[1]);
  StepReplayGroups(1, nullptr);
  EXPECT_EQ(marks(), live[2]);
  EXPECT_EQ(car.damage_units[0].level, 0);
  car.main_model_actor = nullptr;
}

TEST_F(ReplayPlayback, SplashSourcesStepBackToTheirEarlierValuesThenGo) {
  ResetEffectsState();
  int source = 0;
  RecordFrames(3, [&](int f) {
    if (f == 0) return;
    tPipe_splash_source s{};
    s.kind = 1;
    s.water_level = static_cast<float>(f);
    s.normal = {{0, 1, 0}};
    PipeContactSource(&source, s);
  });
  SetReplaySpeed(-1);
  StepReplayGroups(-1, nullptr);  // back over frame 2: frame 1's level
  ASSERT_NE(FindSplashSource(&source), nullptr);
  EXPECT_EQ(FindSplashSource(&source)->water_level, 1.0f);
  StepReplayGroups(-1, nullptr);  // back over frame 1: none earlier
  EXPECT_EQ(FindSplashSource(&source), nullptr);
  SetReplaySpeed(1);
  StepReplayGroups(2, nullptr);
  ASSERT_NE(FindSplashSource(&source), nullptr);
  EXPECT_EQ(FindSplashSource(&source)->water_level, 2.0f);
  ResetEffectsState();
}

// An object's body leaving the water while a source of its splashes is known
// records so: the replay takes the source out of the water there, and a step
// back over it forgets the source again.
TEST_F(ReplayPlayback, ABodyLeavingTheWaterTakesItsSplashSourceOutInTheReplay) {
  ResetEffectsState();
  qv_actor object{};
  tCollision_object body{};
  body.owner_kind = 1;
  body.actor = &object;
  body.surface_distance = 0.5f;
  body.surface_normal = {{0, 1, 0}};
  const float box[6] = {-1, -1, -1, 1, 1, 1};
  SetSplashSource(&object, 1, 0.5f, body.surface_normal, box);
  RecordFrames(2, [&](int f) {
    if (f == 1) MarkOutOfWater(&body);
  });
  SetReplaySpeed(-1);
  StepReplayGroups(-1, nullptr);
  EXPECT_EQ(FindSplashSource(&object), nullptr);
  SetReplaySpeed(1);
  StepReplayGroups(1, nullptr);
  ASSERT_NE(FindSplashSource(&object), nullptr);
  EXPECT_EQ(FindSplashSource(&object)->water_level, kNot_in_water);
  ResetEffectsState();
}

// A pedestrian wading through the water splashes in the replay too: its
// splash source (its bone-library instance) finds the matrices recorded
// for its pedestrian record, and their motion splashes.
TEST_F(ReplayPlayback, APedestrianInTheWaterSplashesInTheReplay) {
  ResetEffectsState();
  body_.surface_distance = kNot_in_water;
  const int saved_images = gSplash_image_count;
  gSplash_image_count = 1;
  tPed_record ped{};
  tQuilm_char_instance instance{};
  instance.client = &ped;
  RecordFrames(3, [&](int f) {
    qv_matrix34 m;
    QvMatrix34Identity(&m);
    m.m[3][0] = 0.2f * static_cast<float>(f);  // 5 units a second
    PipePedMatrix(&ped, m);
  });
  // Waist-deep at the start of the replay.
  const float box[6] = {-0.1f, 0, -0.1f, 0.1f, 0.4f, 0.1f};
  SetSplashSource(&instance, kSplash_source_pedestrian, 0.2f, {{0, 1, 0}}, box);
  JumpReplayToOldest();
  SetReplaySpeed(1);
  StepReplayGroups(1, nullptr);
  UpdateSplashes(kPlay_frame_ms);
  EXPECT_NE(gEffects.splashes.mask, 0u);
  gSplash_image_count = saved_images;
  ResetEffectsState();
}

TEST_F(ReplayPlayback, SmashedModelFacesAndTextureComeBackWhenUndone) {
  qv_material glass{}, paint{};
  qv_model* model = QvModelAllocate("smashed", 4, 3);
  model->flags |= QV_MODF_UPDATEABLE;
  for (int i = 0; i < 3; ++i) {
    model->faces[i].vertices[0] = static_cast<uint16_t>(i);
    model->faces[i].smoothing = static_cast<uint16_t>(i + 1);
    model->faces[i].material = i == 2 ? &glass : &paint;
  }
  qv_model bent{};
  qv_actor object{};
  object.model = model;
  object.render_style = QV_RSTYLE_FACES;
  qv_pixelmap clean{}, cracked{};
  paint.colour_map = &clean;
  // Frame 1 smashes: the glass face goes, the model is swapped, the paint cracks.
  RecordFrames(2, [&](int f) {
    if (f != 1) return;
    const tPipe_smash_face gone[] = {{{2, 0, 0}, 3}};
    PipeSmashFaces(model, &glass, gone);
    model->nfaces = 2;
    PipeActorModelChange(&object, model, &bent);
    object.model = &bent;
    PipeTextureChange(&paint, nullptr, &clean, &cracked);
    paint.colour_map = &cracked;
  });
  SetReplaySpeed(-1);
  StepReplayGroups(-1, nullptr);
  EXPECT_EQ(model->nfaces, 3);
  EXPECT_EQ(model->faces[2].material, &glass);
  EXPECT_EQ(model->faces[2].vertices[0], 2);
  EXPECT_EQ(model->faces[2].smoothing, 3);
  EXPECT_EQ(object.model, model);
  EXPECT_EQ(paint.colour_map, &clean);
  SetReplaySpeed(1);
  StepReplayGroups(1, nullptr);
  EXPECT_EQ(model->nfaces, 2);
  EXPECT_EQ(object.model, &bent);
  EXPECT_EQ(paint.colour_map, &cracked);
  QvModelFree(model);
}

// Every piece of debris in the pool: its break-up (or burst) and where it is.
struct tPlaced_piece {
  int32_t key;
  qv_vector3 at;
};
std::vector<tPlaced_piece> DebrisPlaces() {
  std::vector<tPlaced_piece> places;
  for (int i = 0; i < kDebris_piece_count; ++i) {
    const tDebris_piece* p = GetDebrisPiece(i);
    if (p->free_time)
      places.push_back({p->key, {{p->actor->t.t.mat.m[3][0], p->actor->t.t.mat.m[3][1], p->actor->t.t.mat.m[3][2]}}});
  }
  return places;
}

// The same pieces in both, whatever pool slots the replay gave them: each
// live piece matches a replayed one of its break-up not matched before.
void ExpectSamePlaces(const std::vector<tPlaced_piece>& live, const std::vector<tPlaced_piece>& replayed, int frame) {
  ASSERT_EQ(live.size(), replayed.size()) << "frame " << frame;
  std::vector<bool> used(replayed.size());
  for (size_t i = 0; i < live.size(); ++i) {
    bool found = false;
    for (size_t j = 0; j < replayed.size() && !found; ++j) {
      if (used[j] || replayed[j].key != live[i].key) continue;
      qv_vector3 d;
      QvVector3Sub(&d, &live[i].at, &replayed[j].at);
      found = used[j] = QvVector3Length(&d) < 1e-4f;
    }
    ASSERT_TRUE(found) << "frame " << frame << ", piece " << i << " of break-up " << live[i].key;
  }
}

// A square pane of two triangles, one unit wide, and its smash's shards.
struct tTest_pane {
  explicit tTest_pane(float split_threshold, tTime_range time) {
    model = QvModelAllocate("PANE.DAT", 4, 2);
    const qv_vector3 corners[] = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}}, {{1, 1, 0}}};
    for (int i = 0; i < 4; ++i) model->vertices[i].p = corners[i];
    actor.model = model;
    smashable.vertex_count = 4;
    for (uint16_t i = 0; i < 4; ++i) smashable.vertices[i] = i;
    smashable.face_count = 2;
    const uint16_t faces[2][3] = {{0, 1, 2}, {1, 3, 2}};
    memcpy(smashable.faces, faces, sizeof faces);
    shards.kind = kDebris_shards;
    shards.motion = {0, 0, 0.5f, 2, 3, 1, 4};
    shards.time = time;
    shards.split_threshold = split_threshold;
  }
  ~tTest_pane() { QvModelFree(model); }
  // Broken now, 2 units up.
  void Break(uint32_t seed) {
    qv_matrix34 at;
    QvMatrix34Identity(&at);
    at.m[3][1] = 2;
    tSmash_context c{};
    c.smashable = &smashable;
    c.seed = seed;
    c.striker_velocity = {{5, 0, -3}};
    c.actor = &actor;
    c.time = GetGameTime();
    c.matrix = &at;
    SpawnSmashDebris(c, shards);
  }
  qv_model* model;
  qv_actor actor{};
  tSmashable_info smashable{};
  tSmash_debris shards{};
};

// The debris pool's pieces are models of the engine's: the game data
// fixture, with a buffer of its own.
class ReplayDebris : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    Memory().assign(1 << 16, 0xEE);
    SetPipeBufferSource(TestBuffer);
    gGame_clock.race_running = 1;
    InitReplayRecording(PipeChunkTypes());
    InitDebrisPieces();
    ClearDebrisPieces();
    gGravity_multiplier = 1.0f;
  }
  void TearDown() override {
    RemoveAllDebris();
    ClearDebrisPieces();
    DisposeReplayRecording();
    ResetActionReplay();
    ResetGameClock();
    SetPipeBufferSource(nullptr);
    FrontEndTest::TearDown();
  }
  // Records frames 0 to frames - 1, calling smash(f) at the start of each,
  // then the replay plays from the end back to the start and forwards to the
  // end again: every frame shows the pieces where they flew live. Returns
  // the live frames' pieces.
  template <typename Smash>
  std::vector<std::vector<tPlaced_piece>> ExpectReplayedBothWays(int frames, Smash&& smash) {
    std::vector<std::vector<tPlaced_piece>> live(static_cast<size_t>(frames));
    for (int f = 0; f < frames; ++f) {
      gGame_clock.frame_time_stamp = kPlay_first_frame + kPlay_frame_ms * f;
      gGame_clock.frame_period = 0;
      smash(f);
      UpdateDebrisPieces(0);
      live[f] = DebrisPlaces();
      PipeFrameTime();
    }
    SwitchActionReplay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    SetReplaySpeed(-1);
    for (int f = frames - 2; f >= 0; --f) {
      StepReplayGroups(-1, nullptr);
      UpdateDebrisPieces(0);
      ExpectSamePlaces(live[f], DebrisPlaces(), f);
    }
    SetReplaySpeed(1);
    for (int f = 1; f < frames; ++f) {
      StepReplayGroups(1, nullptr);
      UpdateDebrisPieces(0);
      ExpectSamePlaces(live[f], DebrisPlaces(), f);
    }
    return live;
  }
};

TEST_F(ReplayDebris, ShardsFlyInTheReplayWhereTheyFlewLiveBothWays) {
  // Broken in frame 2 into shards that fly for 200 to 320 ms; the race goes
  // on to frame 14. None show before the smash or after they ran out.
  tTest_pane pane(0.1f, {200, 320});
  const auto live = ExpectReplayedBothWays(15, [&](int f) {
    if (f == 2) pane.Break(77);
  });
  EXPECT_GT(live[3].size(), 2u);
  EXPECT_TRUE(live[1].empty());
  EXPECT_TRUE(live[14].empty());
}

TEST_F(ReplayDebris, ABreakUpShortOfPiecesLiveIsAsShortInTheReplay) {
  // The first pane breaks into more shards than the pool has, the second
  // just after gets what is left and flies longer: stepping back over its
  // end, when the first's pieces are gone, the replay makes it again with no
  // more pieces than it had, and the first, made again later, has room.
  tTest_pane fine(1e-6f, {200, 240});
  tTest_pane coarse(0.1f, {400, 480});
  const auto live = ExpectReplayedBothWays(18, [&](int f) {
    if (f == 2) fine.Break(5);
    if (f == 3) coarse.Break(6);
  });
  // Frame 2 holds the fine pane's pieces alone, frame 12 the coarse one's.
  ASSERT_FALSE(live[2].empty());
  const int32_t fine_key = live[2][0].key;
  const auto of_fine = [fine_key](const std::vector<tPlaced_piece>& pieces) {
    return std::count_if(pieces.begin(), pieces.end(), [=](const tPlaced_piece& p) { return p.key == fine_key; });
  };
  EXPECT_EQ(of_fine(live[2]), std::ssize(live[2]));
  EXPECT_EQ(live[4].size(), static_cast<size_t>(kDebris_piece_count));
  EXPECT_LT(of_fine(live[4]), kDebris_piece_count);
  EXPECT_FALSE(live[12].empty());
  EXPECT_EQ(of_fine(live[12]), 0);
}

TEST_F(ReplayDebris, ABreakUpComesBackOverItsEndHoweverManyGroupsLieBetween) {
  // A busy race records many groups a frame (each wheel, person and piece a
  // group of its own): between the break-up in frame 2 and its end in frame
  // 10 lie more groups than a backward search for a key's earlier chunk
  // looks through. Stepping back over the end still makes the shards again.
  DisposeReplayRecording();
  Memory().assign(1 << 18, 0xEE);
  InitReplayRecording(PipeChunkTypes());
  tTest_pane pane(0.1f, {200, 320});
  const auto live = ExpectReplayedBothWays(15, [&](int f) {
    if (f == 2) pane.Break(77);
    for (int i = 0; i < kPipe_search_limit / 6; ++i) PipeCarCrashEvent(1.0f, 0, {});
  });
  EXPECT_GT(live[9].size(), 2u);
  EXPECT_TRUE(live[10].empty());
}

TEST_F(ReplayDebris, APedestriansGibletsAndBloodComeBackWhenTheReplayWindsOverTheirEnd) {
  // A burst of giblets in frame 2 and a spray of blood in frame 3, each
  // flying 200 to 240 ms: winding back from frame 14 over their ends shows
  // them again where they flew, and playing on over their ends throws
  // nothing more.
  qv_model* lump = QvModelAllocate("LUMP", 0, 0);
  tGiblet_kind kind{};
  kind.fraction_per_piece = 0.1f;
  kind.max_pieces = 6;
  kind.model_count = 1;
  kind.models[0].model = lump;
  tGiblet_settings& g = gPed_settings.giblets;
  const tGiblet_settings saved = g;
  g.kinds = &kind;
  g.kind_count = 1;
  g.motion = {0, 0, 0.5f, 2, 3, 1, 4};
  g.life = {200, 240};
  g.bleed_model.model = lump;
  g.bleed_spray_count = 4;
  g.bleed_motion = g.motion;
  g.bleed_life = g.life;
  ResetPedImpacts();
  const int32_t burst_key = gPed_scoring.giblet_key--;  // bit 30 set: a burst
  qv_matrix34 at;
  QvMatrix34Identity(&at);
  const auto live = ExpectReplayedBothWays(15, [&](int f) {
    const uint32_t now = GetGameTime();
    if (f == 2) {
      const tPipe_giblets burst{0, 99, now, 0.35f, {{0, 0, 0}}, {{0.1f, 1, 0}}, {{3, 0, 0}}};
      SpawnGibletPieces(burst_key, now, burst.seed, burst.damage, 0, burst.ped_position, burst.burst_position,
                        burst.velocity);
      PipeGibletBurst(static_cast<uint32_t>(burst_key), burst);
    }
    if (f == 3) SprayPedBlood(at, {{0, 1, 0}}, {{1, 0, 0}}, {{0, 0, 1}});
  });
  EXPECT_EQ(live[2].size(), 4u);  // 0.35 / 0.1 + 1 giblets
  EXPECT_EQ(live[4].size(), 4u + 4u);
  EXPECT_TRUE(live[14].empty());
  g = saved;
  QvModelFree(lump);
}

TEST_F(ReplayPlayback, TheVanStandsWhereItDroveAtEveryFrameBothWays) {
  qv_actor van{};
  van.t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Identity(&van.t.t.mat);
  const int drones = gDrone_count;
  gDrone_count = 1;
  gDrone_specs[0].actor = &van;
  gDrone_specs[0].state = kDrone_state_reset;
  StartDronesForRace();
  // It drives along z in frames 1 and 2, then stands: its first place and
  // each move are recorded, and while it stands only every eighth frame.
  auto z_at = [](int f) { return 1.5f * static_cast<float>(std::min(f, 2)); };
  constexpr int kFrames = 12;
  RecordFrames(kFrames, [&](int f) {
    van.t.t.mat.m[3][2] = z_at(f);
    RecordDronePositions();
  });
  const std::vector<Group> groups = Groups();
  EXPECT_EQ(std::count(groups.begin(), groups.end(), Group{ePipe_chunk_actor_matrix, 1, kVehicle_drone * 256}), 4);
  SetReplaySpeed(-1);
  for (int f = kFrames - 2; f >= 0; --f) {
    StepReplayGroups(-1, nullptr);
    EXPECT_EQ(van.t.t.mat.m[3][2], z_at(f)) << f;
  }
  SetReplaySpeed(1);
  for (int f = 1; f < kFrames; ++f) {
    StepReplayGroups(1, nullptr);
    EXPECT_EQ(van.t.t.mat.m[3][2], z_at(f)) << f;
  }
  gDrone_specs[0] = {};
  gDrone_count = drones;
}

// The fade needs the screen's palettes: the front end's fixture, with a
// buffer of its own.
class ReplayFade : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    gClock_step = 50;
    SetPalette(Palette([](int) { return 0x808080u; }));
    Memory().assign(1 << 16, 0xEE);
    SetPipeBufferSource(TestBuffer);
    gGame_clock.race_running = 1;
    InitReplayRecording(PipeChunkTypes());
  }
  void TearDown() override {
    DisposeReplayRecording();
    ResetActionReplay();
    SetPipeBufferSource(nullptr);
    FrontEndTest::TearDown();
  }
};

TEST_F(ReplayFade, AFadeActsOnlyAtNormalSpeedOrSlower) {
  for (int f = 0; f < 2; ++f) {
    gGame_clock.frame_time_stamp = 1000 + 40 * f;
    if (f == 1) PipePaletteFade(kPipe_palette_fade_down);
    PipeFrameTime();
  }
  SwitchActionReplay(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  for (const float speed : {2.0f, -2.0f, 1.0f}) {
    JumpReplayToOldest();
    SetReplaySpeed(1);
    StepReplayGroups(1, nullptr);
    SetReplaySpeed(speed);
    StepReplayGroups(1, nullptr);
    EXPECT_EQ(IsPaletteFadedDown(), speed == 1.0f) << speed;
  }
  FadePaletteUp();
}

}  // namespace
}  // namespace replay_test
