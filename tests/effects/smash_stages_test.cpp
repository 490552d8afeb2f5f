// Smashes in stages: the queue's level choice by energy, the side effects of
// every level passed, repairs step by step, the debris pool's priorities,
// repeatable shards, debris steps and the flashes' clamps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "cars/crush_data.h"
#include "effects/particles/effects_state.h"
#include "effects/particles/sparks.h"
#include "effects/smash/debris.h"
#include "effects/smash/flashes.h"
#include "effects/smash/smash_hooks.h"
#include "effects/smash/smash_queue.h"
#include "effects/smash/smash_replay.h"
#include "effects/smash_processing.h"
#include "effects/smash_specs.h"
#include "effects/track_smashables.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/hooks/up_calls.h"
#include "game/records/car.h"
#include "game/records/root_actors.h"
#include "game/world/track_faces.h"
#include "physics/physics_glue.h"
#include "services/game_clock.h"
#include "services/random.h"
#include "support/game_fixture.h"

namespace {

class SmashStages : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    gGame_clock = {};
    gGame_clock.frame_time_stamp = 1000;
    ClearSmashFlags();
    ClearSmashQueue();
    ClearSmashRepairs();
    model_ = QvModelAllocate("PART.DAT", 3, 1);
    actor_.model = model_;
    material_ = QvMaterialAllocate("PART.MAT");
    smashable_.material = material_;
    smashable_.level_count = 4;
    smashable_.levels = levels_.data();
    const float thresholds[] = {0, 100, 500, 1000};
    for (int k = 0; k < 4; ++k) {
      levels_[k] = {};
      levels_[k].threshold = thresholds[k];
      // Each level marks flag k when its effects run.
      levels_[k].flag_operation_count = 1;
      levels_[k].flag_operations[0] = {1, static_cast<uint16_t>(k)};
    }
  }
  void TearDown() override {
    QvMaterialFree(material_);
    QvModelFree(model_);
    GameDataTest::TearDown();
  }
  int Queue(float energy) {
    return QueueSmash(nullptr, nullptr, &point_, nullptr, &actor_, nullptr, &smashable_, energy, 0);
  }

  std::array<tSmash_level, 4> levels_{};
  tSmashable_info smashable_{};
  qv_model* model_ = nullptr;
  qv_material* material_ = nullptr;
  qv_actor actor_{};
  qv_vector3 point_{};
};

TEST_F(SmashStages, EnergyChoosesTheHighestLevelItReachesAndAJumpRunsEveryLevelPassed) {
  EXPECT_EQ(Queue(50), -1);  // below every level above the intact one
  EXPECT_EQ(Queue(600), 2);
  EXPECT_EQ(Queue(550), -1);  // queued already for a level as high
  EXPECT_EQ(Queue(1200), 3);  // the same smashable keeps the higher target
  EXPECT_EQ(QueuedSmashCount(), 1);
  levels_[2].level_flags = 1;  // its effects only when it is the one level risen
  ProcessQueuedSmashes(1);
  EXPECT_EQ(smashable_.current_level, 3);
  EXPECT_EQ(QueuedSmashCount(), 0);
  EXPECT_EQ(GetSmashFlag(0), 0);
  EXPECT_EQ(GetSmashFlag(1), 1);
  EXPECT_EQ(GetSmashFlag(2), 0);
  EXPECT_EQ(GetSmashFlag(3), 1);
  EXPECT_EQ(Queue(5000), -1);  // at its top level
  // A one-level rise runs a flag-bit-0 level's effects.
  smashable_.current_level = 1;
  EXPECT_EQ(Queue(600), 2);
  ProcessQueuedSmashes(1);
  EXPECT_EQ(GetSmashFlag(2), 1);
}

TEST_F(SmashStages, ALevelsCollisionPrefixTakesTheMaterialsFirstCharacter) {
  // A tagged pane on surface row 4 ('3'): each level reached puts its
  // collision kind's prefix first, and the prefix picks surface row 0.
  char name[] = "3PANE|07.MAT";
  material_->identifier = name;
  const struct {
    int level;
    int collision_kind;
    char prefix;
  } cases[] = {{1, 1, '!'}, {2, 2, '?'}, {3, 0, 'X'}};
  for (const auto& c : cases) {
    levels_[c.level].collision_kind = c.collision_kind;
    ASSERT_EQ(Queue(levels_[c.level].threshold), c.level);
    ProcessQueuedSmashes(1);
    EXPECT_EQ(name[0], c.prefix) << c.level;
    EXPECT_EQ(MaterialSurfaceRow(material_), 0) << c.level;
  }
  material_->identifier = nullptr;
}

TEST_F(SmashStages, TheQueueHoldsTenAndAModellessActorQueuesNothing) {
  std::vector<tSmashable_info> many(12, smashable_);
  int queued = 0;
  for (tSmashable_info& s : many)
    queued += QueueSmash(nullptr, nullptr, &point_, nullptr, &actor_, nullptr, &s, 2000, 0) >= 0;
  EXPECT_EQ(queued, kMax_queued_smashes);
  ClearSmashQueue();
  qv_actor bare{};
  EXPECT_EQ(QueueSmash(nullptr, nullptr, &point_, nullptr, &bare, nullptr, &smashable_, 2000, 0), -1);
}

TEST_F(SmashStages, ARepairDropsOneLevelNowAndOneEvery150Ms) {
  smashable_.current_level = 3;
  RepairPartSmashLevels(nullptr, &smashable_, 1);
  EXPECT_EQ(smashable_.current_level, 2);
  gGame_clock.frame_time_stamp += 149;
  ProcessSmashRepairs();
  EXPECT_EQ(smashable_.current_level, 2);
  gGame_clock.frame_time_stamp += 1;
  ProcessSmashRepairs();
  EXPECT_EQ(smashable_.current_level, 1);
  gGame_clock.frame_time_stamp += 150;
  ProcessSmashRepairs();
  EXPECT_EQ(smashable_.current_level, 0);
  gGame_clock.frame_time_stamp += 1000;
  ProcessSmashRepairs();
  EXPECT_EQ(smashable_.current_level, 0);
  // A reset goes straight to the intact level.
  smashable_.current_level = 3;
  ResetPartSmashLevels(nullptr, &smashable_, 1);
  EXPECT_EQ(smashable_.current_level, 0);
}

// A car freed mid-race (a network player gone) takes its parts' records
// along: its repairs under way stop, another car's go on.
TEST_F(SmashStages, ACarLeavingMidRaceTakesItsRepairsAlong) {
  tCar_spec gone{}, stays{};
  tSmashable_info gone_part = smashable_;
  gone_part.current_level = smashable_.current_level = 3;
  RepairPartSmashLevels(&gone, &gone_part, 1);
  RepairPartSmashLevels(&stays, &smashable_, 1);
  ForgetCarSmashRepairs(&gone);
  gGame_clock.frame_time_stamp += 150;
  ProcessSmashRepairs();
  EXPECT_EQ(gone_part.current_level, 2);  // read no more
  EXPECT_EQ(smashable_.current_level, 1);
}

TEST_F(SmashStages, ASmashMarksTheCarsBodyTexturesAndTheIntactLevelGivesThemBack) {
  // The car's reflections paint its body-texture materials; a smashed one is
  // left alone until a repair brings the part back to its intact level.
  qv_pixelmap body{}, cracked{};
  levels_[2].texture_count = 1;
  levels_[2].textures[0] = &cracked;
  qv_material other{};
  tBlended_material entries[2] = {{material_, 0}, {&other, 0}};
  tCar_spec car{};
  car.blended_material_count = 2;
  car.blended_materials = entries;
  car.blend_pixelmap = &body;
  static std::vector<tCar_spec*> refreshed;
  refreshed.clear();
  const tSmash_hooks saved = gSmash_hooks;
  gSmash_hooks.refresh_in_car_view = [](tCar_spec* c) { refreshed.push_back(c); };
  SetSmashTexture(&car, &smashable_, 2);
  EXPECT_EQ(material_->colour_map, &cracked);
  EXPECT_EQ(entries[0].flag, 1);
  EXPECT_EQ(entries[1].flag, 0);
  SetSmashLevel(&car, &smashable_, 1);  // a repair's first step keeps the mark
  EXPECT_EQ(entries[0].flag, 1);
  SetSmashLevel(&car, &smashable_, 0);
  EXPECT_EQ(entries[0].flag, 0);
  EXPECT_EQ(material_->colour_map, &body);
  // A smashable without a material gives every body texture back.
  entries[0].flag = entries[1].flag = 1;
  tSmashable_info bare = smashable_;
  bare.material = nullptr;
  SetSmashLevel(&car, &bare, 0);
  EXPECT_EQ(entries[0].flag + entries[1].flag, 0);
  EXPECT_EQ(other.colour_map, &body);
  // Every texture change of the car's sorted the in-car view again; the
  // replay's does too.
  EXPECT_GE(refreshed.size(), 4u);
  EXPECT_EQ(std::count(refreshed.begin(), refreshed.end(), &car), std::ssize(refreshed));
  refreshed.clear();
  ApplySmashTexture(&other, &car, &body, &cracked);
  ApplySmashTexture(&other, nullptr, &body, &cracked);  // scenery: no car to sort
  EXPECT_EQ(refreshed, std::vector<tCar_spec*>{&car});
  gSmash_hooks = saved;
}

class DebrisPool : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    gGame_clock = {};
    gGame_clock.frame_time_stamp = 1000;
    gGravity_multiplier = 1.0f;
    InitDebrisPieces();
    ClearDebrisPieces();
  }
  void TearDown() override {
    RemoveAllDebris();
    ClearDebrisPieces();
    GameDataTest::TearDown();
  }
};

TEST_F(DebrisPool, PiecesAreRecycledOnlyForAHigherPriority) {
  for (int i = 0; i < kDebris_piece_count; ++i) ASSERT_NE(TakeDebrisPiece(nullptr, i, kGhost_part_priority), nullptr);
  EXPECT_EQ(TakeDebrisPiece(nullptr, 500, kShard_priority), nullptr);
  EXPECT_EQ(TakeDebrisPiece(nullptr, 500, kGhost_part_priority), nullptr);
  tDebris_piece* taken = TakeDebrisPiece(nullptr, 500, kGhost_part_priority + 1);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken, GetDebrisPiece(0));  // the first of the lowest
  EXPECT_EQ(taken->key, 500);
}

TEST_F(DebrisPool, AStepFollowsGravityExceptOnTheFreshStepAndExpiryFreesTheWholeBreakUp) {
  tDebris_piece* piece = TakeDebrisPiece(nullptr, 7, kShard_priority);
  ASSERT_NE(piece, nullptr);
  tDebris_piece* sibling = TakeDebrisPiece(nullptr, 7, kShard_priority);
  piece->velocity = {{6.9f, 0, 0}};
  piece->spin = {};
  piece->hide_time = 3000;
  piece->free_time = sibling->free_time = 5000;
  qv_matrix34 start;
  QvMatrix34Identity(&start);
  piece->actor->t.type = QV_TRANSFORM_MATRIX34;
  piece->actor->t.t.mat = start;
  StepDebrisPhysics(piece, 1000, 500);  // fresh: not moved
  EXPECT_FLOAT_EQ(piece->actor->t.t.mat.m[3][0], 0);
  piece->fresh = 0;
  StepDebrisPhysics(piece, 1500, 500);
  EXPECT_NEAR(piece->actor->t.t.mat.m[3][0], 0.5f, 1e-5f);
  EXPECT_NEAR(piece->actor->t.t.mat.m[3][1], -4.9f * 0.25f / 6.9f, 1e-5f);
  EXPECT_NEAR(piece->velocity.v[1], -4.9f, 1e-5f);
  EXPECT_EQ(piece->actor->render_style, QV_RSTYLE_FACES);
  StepDebrisPhysics(piece, 3000, 0);
  EXPECT_EQ(piece->actor->render_style, QV_RSTYLE_NONE);  // hidden, still held
  UpdateDebrisPieces(0);                                  // notes the time only
  gGame_clock.frame_time_stamp = 5000;
  piece->free_time = 4000;  // one piece's time is up: its whole break-up goes
  UpdateDebrisPieces(0);
  EXPECT_EQ(piece->free_time, 0u);
  EXPECT_EQ(sibling->free_time, 0u);
}

TEST_F(DebrisPool, AFreshPieceHoldsStillOnItsFirstUpdateWhenLaunchedBehindTheClock) {
  UpdateDebrisPieces(0);  // notes the time only
  tDebris_piece* piece = TakeDebrisPiece(nullptr, 3, kShard_priority);
  ASSERT_NE(piece, nullptr);
  // Launched 100 ms before this frame (a replay making a break-up again at
  // its own time), flying along x at 6.9 m/s (one unit a second).
  const tDebris_motion still{};
  LaunchDebrisPiece(piece, still, {{1, 0, 0}}, 1, {2000, 2000}, 900, {}, nullptr, nullptr);
  piece->velocity = {{6.9f, 0, 0}};
  QvMatrix34Identity(&piece->actor->t.t.mat);
  piece->actor->t.type = QV_TRANSFORM_MATRIX34;
  UpdateDebrisPieces(0);
  EXPECT_FLOAT_EQ(piece->actor->t.t.mat.m[3][0], 0);
  EXPECT_EQ(piece->fresh, 0);
  gGame_clock.frame_time_stamp += 40;
  UpdateDebrisPieces(0);
  EXPECT_NEAR(piece->actor->t.t.mat.m[3][0], 0.04f, 1e-5f);
}

TEST_F(DebrisPool, APieceLaunchedAtTimeZeroForNoTimeIsNotHandedOutAgain) {
  gGame_clock.frame_time_stamp = 0;
  tDebris_piece* piece = TakeDebrisPiece(nullptr, 4, kShard_priority);
  ASSERT_NE(piece, nullptr);
  const tDebris_motion still{};
  LaunchDebrisPiece(piece, still, {}, 1, {0, 0}, 0, {}, nullptr, nullptr);
  EXPECT_NE(TakeDebrisPiece(nullptr, 5, kShard_priority), piece);
}

TEST_F(DebrisPool, AbstractDebrisThrowsShrapnelOfItsMaterialsUpOrAlongTheGround) {
  LoadShrapnelAssets();
  qv_material* fragments[2] = {QvMaterialAllocate("BIT1.MAT"), QvMaterialAllocate("BIT2.MAT")};
  tSmash_debris abstract{};
  abstract.kind = kDebris_abstract;
  abstract.material_count = 2;
  abstract.materials[0] = fragments[0];
  abstract.materials[1] = fragments[1];
  const struct {
    const char* name;
    float energy;
    int has_direction;  // a queued smash gives none: its pieces keep to the ground
    int pieces;
    bool rise;
  } cases[] = {{"struck", 400, 1, 20, true}, {"queued", 1.44f, 0, 12, false}, {"too weak", 0.8f, 1, 0, false}};
  for (const auto& c : cases) {
    ResetEffectsState();
    LoadShrapnelAssets();
    tSmash_context context{};
    context.point = {{1, 2, 3}};
    context.energy = c.energy;  // shrapnel from an impulse of sqrt(energy) x 10
    context.has_direction = c.has_direction;
    SpawnSmashDebris(context, abstract);
    EXPECT_EQ(std::popcount(gEffects.shrapnel.mask), c.pieces) << c.name;
    EXPECT_EQ(CountDebrisPieces(nullptr), 0) << c.name;  // shrapnel is no pool debris
    for (int i = 0; i < kMax_shrapnel; ++i) {
      if (!(gEffects.shrapnel.mask >> i & 1)) continue;
      const tShrapnel_piece& piece = gEffects.shrapnel.slots[i];
      EXPECT_TRUE(piece.actor->material == fragments[0] || piece.actor->material == fragments[1]) << c.name;
      EXPECT_FLOAT_EQ(piece.actor->t.t.mat.m[3][1], 2) << c.name;
      if (c.rise)
        EXPECT_GT(piece.velocity.v[1], 0.29f) << c.name;
      else
        EXPECT_FLOAT_EQ(piece.velocity.v[1], 0) << c.name;
    }
  }
  ResetEffectsState();
  for (qv_material* m : fragments) QvMaterialFree(m);
}

// A smashable of two levels whose second throws one ghost part.
struct tGhost_part_smash {
  tGhost_part_smash() {
    part.model = struck.model = model;
    levels[1].threshold = 100;
    levels[1].debris_count = 1;
    tSmash_debris& d = debris();
    d.kind = kDebris_ghostparts;
    d.count_min = d.count_max = 1;
    d.part_count = 1;
    d.parts = parts;
  }
  ~tGhost_part_smash() {
    ClearDebrisPieces();
    QvModelFree(model);
  }
  tSmash_debris& debris() { return levels[1].debris[0]; }
  tSmashable_info Smashable() {
    tSmashable_info s{};
    s.level_count = 2;
    s.levels = levels.data();
    return s;
  }

  qv_model* model = QvModelAllocate("PART.DAT", 3, 1);
  qv_actor part{}, struck{};
  qv_actor* parts[1] = {&part};
  std::array<tSmash_level, 2> levels{};
};

// Where the first ghost part of one queued smash of s, struck at point, lands.
qv_vector3 GhostPartPlace(tSmashable_info* s, qv_actor* struck, const qv_vector3& point) {
  ClearDebrisPieces();
  RandomSeed(5);
  s->current_level = 0;
  QueueSmash(nullptr, nullptr, &point, nullptr, struck, nullptr, s, 2000, 0);
  ProcessQueuedSmashes(1);
  const qv_matrix34& m = GetDebrisPiece(0)->actor->t.t.mat;
  return {{m.m[3][0], m.m[3][1], m.m[3][2]}};
}

TEST_F(DebrisPool, GhostPartsScatterBySmashableAndNotByWhereItLies) {
  tGhost_part_smash smash;
  smash.debris().clumping.kind = kClump_sphere;
  smash.debris().clumping.radius = 5;
  // Two copies of one smashable: the same smash at the same place and time
  // throws its parts the same way whichever copy (address) it strikes.
  std::array<tSmashable_info, 2> copies{smash.Smashable(), smash.Smashable()};
  const qv_vector3 here{{1, 2, 3}}, there{{1, 2, 4}};
  const qv_vector3 a = GhostPartPlace(&copies[0], &smash.struck, here);
  const qv_vector3 b = GhostPartPlace(&copies[1], &smash.struck, here);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.v[i], b.v[i]) << i;
  const qv_vector3 c = GhostPartPlace(&copies[0], &smash.struck, there);
  EXPECT_NE(std::vector<float>(a.v, a.v + 3), std::vector<float>(c.v, c.v + 3));
}

// Two smashables of one car part named alike (each binds the next material of
// that name) and smashed together, at the car's place and at one time, break
// their own ways.
TEST_F(DebrisPool, TwoSmashablesOfACarNamedAlikeBreakTheirOwnWays) {
  tGhost_part_smash smash;
  smash.debris().clumping.kind = kClump_sphere;
  smash.debris().clumping.radius = 5;
  std::array<tSmashable_info, 2> glass{smash.Smashable(), smash.Smashable()};
  for (tSmashable_info& s : glass) strcpy(s.name, "GLASS.MAT");
  tCrush_data part{};
  part.smashables = glass.data();
  part.smashable_count = 2;
  tLod_table table{};
  table.crush_data = &part;
  smash.struck.user = &table;
  auto car = std::make_unique<tCar_spec>();
  car->car_ID = 3;
  car->car_master_actor = &smash.struck;
  SmashAllCarParts(car.get());
  ProcessQueuedSmashes(1);
  ASSERT_EQ(CountDebrisPieces(nullptr), 2);
  const qv_matrix34& a = GetDebrisPiece(0)->actor->t.t.mat;
  const qv_matrix34& b = GetDebrisPiece(1)->actor->t.t.mat;
  EXPECT_NE(std::vector<float>(a.m[3], a.m[3] + 3), std::vector<float>(b.m[3], b.m[3] + 3));
  smash.struck.user = nullptr;
}

// A queued smash throws its parts along with a striking car at the speed the
// car had when the physics step began, before the contact stopped it; other
// bodies lend a queued smash no speed.
TEST_F(DebrisPool, AQueuedSmashThrowsItsPartsAtTheCarsSpeedAsTheStepBegan) {
  tGhost_part_smash smash;
  smash.debris().clumping.kind = kClump_box;
  smash.debris().motion.impact_velocity_factor = 1;
  smash.debris().time = {1000, 1000};
  tSmashable_info s = smash.Smashable();
  const struct {
    const char* what;
    uint8_t owner_kind;
    float speed;
  } cases[] = {{"a car", 1, 2 * 6.9f}, {"a van", 16, 0}};
  for (const auto& c : cases) {
    tCollision_object body{};
    body.owner_kind = c.owner_kind;
    body.saved_velocity = {{2, 0, 0}};
    body.velocity = {};
    ClearDebrisPieces();
    s.current_level = 0;
    const qv_vector3 point{{1, 2, 3}};
    ASSERT_EQ(QueueSmash(nullptr, &body, &point, nullptr, &smash.struck, nullptr, &s, 2000, 0), 1) << c.what;
    ProcessQueuedSmashes(1);
    EXPECT_FLOAT_EQ(GetDebrisPiece(0)->velocity.v[0], c.speed) << c.what;
  }
}

// One triangle with long edges broken from a fixed seed.
struct tShard_run {
  int pieces;
  std::vector<float> positions;
};

tShard_run BreakTriangle(uint32_t seed, float threshold) {
  qv_model* model = QvModelAllocate("GLASS.DAT", 3, 1);
  model->vertices[0].p = {{0, 0, 0}};
  model->vertices[1].p = {{4, 0, 0}};
  model->vertices[2].p = {{0, 4, 0}};
  qv_actor actor{};
  actor.model = model;
  const uint16_t faces[3] = {0, 1, 2}, vertices[3] = {0, 1, 2};
  tDebris_motion motion{};
  qv_matrix34 identity;
  QvMatrix34Identity(&identity);
  ClearDebrisPieces();
  // The game's sequence goes on from the number the break-up drew first.
  RandomSeed(99);
  RandomSeed(static_cast<uint32_t>(RandomNext()));
  const uint32_t after = RandomState();
  RandomSeed(99);
  BreakModelIntoShards(seed, qv_vector3{}, &actor, 1000, 1, faces, 3, vertices, nullptr, 0, threshold, motion, 500, 900,
                       3, identity);
  tShard_run run{CountDebrisPieces(nullptr), {}};
  for (int i = 0; i < run.pieces; ++i)
    for (int k = 0; k < 3; ++k) {
      const qv_vector3& p = GetDebrisPiece(i)->own_model->vertices[k].p;
      run.positions.insert(run.positions.end(), {p.v[0], p.v[1], p.v[2]});
    }
  EXPECT_EQ(RandomState(), after);
  QvModelFree(model);
  return run;
}

TEST_F(DebrisPool, ShardsRepeatFromTheSeedAndStopAtTheWorkingCopysRoom) {
  const tShard_run a = BreakTriangle(1234, 0.01f), b = BreakTriangle(1234, 0.01f), c = BreakTriangle(77, 0.01f);
  // Split faces and the faces they add are split again until the working copy is full.
  EXPECT_GT(a.pieces, 9);
  EXPECT_LE(a.pieces, kMax_shard_faces);
  EXPECT_EQ(a.positions, b.positions);
  EXPECT_NE(a.positions, c.positions);
  EXPECT_EQ(BreakTriangle(1234, 100.0f).pieces, 1);  // every edge below the threshold
}

class FlashSprites : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    gGame_clock = {};
    gGame_clock.frame_time_stamp = 1000;
    SetUpFlashSprites();
    ResetExplosions();
    for (tExplosion_frame& f : frames_) f = {100.0f, nullptr};
    entry_ = {};
    entry_.flash_count_min = entry_.flash_count_max = 1;
    entry_.frame_count = 16;  // more than a slot holds
    entry_.frames = frames_.data();
    list_ = {1, &entry_};
  }
  void TearDown() override {
    ResetExplosions();
    GameDataTest::TearDown();
  }
  std::array<tExplosion_frame, 16> frames_{};
  tExplosion_data entry_{};
  tExplosion_list list_{};
  qv_actor anchor_{};
};

TEST_F(FlashSprites, FrameCountsAndPeriodsAreClampedAndAFullPoolStopsTheExplosion) {
  entry_.frame_period_min = entry_.frame_period_max = 0;
  StartExplosion(&list_, &anchor_, nullptr, nullptr);
  const tFlash_sprite* first = GetFlashSprite(0);
  EXPECT_EQ(first->frame_count, kFlash_frame_count);
  EXPECT_EQ(first->frame_period, 1u);
  EXPECT_EQ(first->anchor, &anchor_);
  StartExplosion(&list_, nullptr, nullptr, nullptr);  // no actor: nothing
  EXPECT_EQ(GetFlashSprite(1)->start_time, 0u);
  entry_.flash_count_min = entry_.flash_count_max = 60;
  entry_.frame_period_min = entry_.frame_period_max = 100;
  StartExplosion(&list_, &anchor_, nullptr, nullptr);
  EXPECT_NE(GetFlashSprite(kFlash_sprite_count - 1)->start_time, 0u);
  // Every slot busy and none finished: nothing more starts.
  const tFlash_sprite before = *GetFlashSprite(0);
  StartExplosion(&list_, &anchor_, nullptr, nullptr);
  EXPECT_EQ(GetFlashSprite(0)->frame_period, before.frame_period);
  // Once its frames are over a slot is finished and taken by the next explosion.
  gGame_clock.frame_time_stamp += 20;
  UpdateFlashSprites();
  EXPECT_EQ(GetFlashSprite(0)->finished, 1);
  StartExplosion(&list_, &anchor_, nullptr, nullptr);
  EXPECT_EQ(GetFlashSprite(0)->frame_period, 100u);
  EXPECT_EQ(GetFlashSprite(0)->finished, 0);
}

TEST_F(FlashSprites, AFlashOutOfEverySightHidesAndKeepsItsTiming) {
  CreateRootActors();
  qv_pixelmap* picture = QvPixelmapAllocate(QV_PMT_RGB_565, 4, 4, nullptr, 0);
  for (tExplosion_frame& f : frames_) f.pixelmap = picture;
  entry_.frame_period_min = entry_.frame_period_max = 100;
  StartExplosion(&list_, &anchor_, nullptr, nullptr);
  const tFlash_sprite* flash = GetFlashSprite(0);
  static int out_of_sight = 0;
  const auto saved = gRace_calls.is_point_out_of_sight;
  gRace_calls.is_point_out_of_sight = [](const qv_vector3*, float range) {
    EXPECT_EQ(range, 0.0f);  // as far as each view sees
    return out_of_sight;
  };
  out_of_sight = 1;
  gGame_clock.frame_time_stamp += 150;
  UpdateFlashSprites();
  EXPECT_EQ(flash->sprite->parent, nullptr);
  EXPECT_EQ(flash->current_frame, -1);
  out_of_sight = 0;  // back in sight at the frame the clock has reached
  gGame_clock.frame_time_stamp += 100;
  UpdateFlashSprites();
  EXPECT_EQ(flash->sprite->parent, gMoving_actors_root);
  EXPECT_EQ(flash->current_frame, 2);
  gRace_calls.is_point_out_of_sight = saved;
  ResetExplosions();
  DisposeRootActors();
  QvPixelmapFree(picture);
}

}  // namespace
