// Smash processing: pickups crediting power-ups, "&NN" actors and their hit
// flags, a level's awards, chain smashes, activations and the flag table.
#include "effects/smash_processing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "cars/powerups.h"
#include "effects/particles/effects_state.h"
#include "effects/smash/debris.h"
#include "effects/smash/flashes.h"
#include "effects/smash/net_smashes.h"
#include "effects/smash/smash_hooks.h"
#include "effects/smash/smash_queue.h"
#include "effects/smash_specs.h"
#include "effects/track_smashables.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_scene_files.h"
#include "game/data/render_options.h"
#include "game/records/car.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_progress.h"
#include "game/records/root_actors.h"
#include "game/world/track_columns.h"
#include "physics/physics_fixture.h"
#include "physics/zolt/zolt.h"
#include "services/game_clock.h"
#include "services/random.h"
#include "support/driving_world.h"
#include "support/game_fixture.h"
#include "support/scene_fixture.h"
#include "support/text_stream.h"

namespace {

class SmashProcessing : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    ClearSmashFlags();
    ClearDebrisAndNetSmashes();
    player_ = world_.AddCar(0, 0);
    rival_ = world_.AddCar(5, 0, kDriver_opponent);
    // Power-up 0: ten seconds of invulnerability.
    Text f("1\nInvulnerable\nnone\n0\n10\n0\n5\n0\n0\n0\n-1\n0\n");
    ReadPowerupRecords(f, "POWERUP.TXT");
    ResetPowerupsForRace();
    gDefault_smashable = {};
    gDefault_smashable.kind = kSmash_kind_remove;
    face_.actor = &pickup_;
    pickup_.identifier = name_.data();
  }
  void TearDown() override {
    gDefault_smashable = {};
    memset(gSmashable_by_actor, 0, sizeof gSmashable_by_actor);
    GameDataTest::TearDown();
  }
  tSmash_context Context(tCollision_object* body, qv_actor* actor, float energy) {
    tSmash_context c{};
    c.body = body;
    c.actor = actor;
    c.energy = energy;
    return c;
  }
  float Hit(tCollision_object* body) { return SmashAtContact(body, &face_, 1000, &point_, &point_, &point_, 0, 0); }
  // Four flashes, each a box's half-width along x to either side.
  static tExplosion_data FourFlashes() {
    tExplosion_data flashes{};
    flashes.flash_count_min = flashes.flash_count_max = 4;
    flashes.x_min = flashes.x_max = 1;
    return flashes;
  }
  // The four flashes started, each x from the smashed actor.
  static void ExpectFourFlashesAt(float x) {
    for (int i = 0; i < 4; ++i) {
      ASSERT_NE(GetFlashSprite(i)->start_time, 0u) << i;
      EXPECT_FLOAT_EQ(std::fabs(GetFlashSprite(i)->offset.v[0]), x) << i;
    }
  }

  DrivingWorld world_;
  tCar_spec* player_ = nullptr;
  tCar_spec* rival_ = nullptr;
  std::string name_ =
      "P\xA3"
      "00BOX";
  qv_actor pickup_{};
  tCollision_face face_{};
  qv_vector3 point_{};
};

TEST_F(SmashProcessing, APickupHitByThePlayerIsHiddenAndItsPowerupGrantedOutsideThePhysicsStep) {
  tCollision_object* body = player_->collision_object;
  body->face_stamp = static_cast<uint16_t>(ZoltGetWorld()->face_generation);
  EXPECT_EQ(Hit(body), 0);
  EXPECT_EQ(pickup_.render_style, QV_RSTYLE_NONE);
  EXPECT_EQ(body->face_stamp, static_cast<uint16_t>(ZoltGetWorld()->face_generation - 2));
  EXPECT_EQ(CreditedPowerupCount(), 1);
  ProcessQueuedSmashes(1);
  EXPECT_EQ(player_->invulnerable, 0);
  ProcessQueuedSmashes(0);
  EXPECT_EQ(player_->invulnerable, 1);
  EXPECT_EQ(CreditedPowerupCount(), 0);
  // Hidden, it credits nothing more but still sends the body for its faces.
  body->face_stamp = static_cast<uint16_t>(ZoltGetWorld()->face_generation);
  EXPECT_EQ(Hit(body), 0);
  EXPECT_EQ(CreditedPowerupCount(), 0);
  EXPECT_EQ(body->face_stamp, static_cast<uint16_t>(ZoltGetWorld()->face_generation - 2));
}

TEST_F(SmashProcessing, OnlyThePlayerOrAnObjectThePlayerTouchedLastCreditsAPickup) {
  tNon_car_spec object{};
  tCollision_object object_body{};
  object_body.owner_kind = 1;
  object_body.owner = &object;
  object.driver = kDriver_non_car;
  struct Case {
    const char* what;
    tCollision_object* body;
    tCollision_object* last_toucher;
    int credited;
  } const cases[] = {
      {"the player's car", player_->collision_object, nullptr, 1},
      {"an opponent's car", rival_->collision_object, nullptr, 0},
      {"an object the player touched last", &object_body, player_->collision_object, 1},
      {"an object an opponent touched last", &object_body, rival_->collision_object, 0},
      {"an object nobody touched", &object_body, nullptr, 0},
  };
  for (const Case& c : cases) {
    ClearDebrisAndNetSmashes();
    pickup_.render_style = QV_RSTYLE_DEFAULT;
    object.last_toucher = c.last_toucher;
    EXPECT_EQ(Hit(c.body), 0) << c.what;
    EXPECT_EQ(CreditedPowerupCount(), c.credited) << c.what;
    EXPECT_EQ(pickup_.render_style, QV_RSTYLE_NONE) << c.what;
  }
  // A name without two digits after the pound sign names no power-up: the
  // pickup still goes, crediting nothing.
  std::string odd_names[] = {"P\xA3",
                             "P\xA3"
                             "A5BOX"};
  for (std::string& name : odd_names) {
    ClearDebrisAndNetSmashes();
    pickup_.identifier = name.data();
    pickup_.render_style = QV_RSTYLE_DEFAULT;
    EXPECT_EQ(Hit(player_->collision_object), 0) << name;
    EXPECT_EQ(CreditedPowerupCount(), 0) << name;
    EXPECT_EQ(pickup_.render_style, QV_RSTYLE_NONE) << name;
  }
  pickup_.identifier = name_.data();
  // The 51st credit in one pass is dropped.
  for (int i = 0; i < 60; ++i) {
    pickup_.render_style = QV_RSTYLE_DEFAULT;
    Hit(player_->collision_object);
  }
  EXPECT_EQ(CreditedPowerupCount(), kMax_credited_powerups);
}

// A collision with an "&NN" actor tests bit 1 when made by an object, else
// bits 0 and 2 (by its '!' mark); a contact with one (the car's own, or a
// network smash's with by_object set) tests bits 0 and 2 alone.
TEST_F(SmashProcessing, ActorHitFlagsChooseWhichHitsSmashAnActivatableActor) {
  tTrack_smashable entry{};
  entry.kind = kSmash_kind_remove;
  entry.level.threshold = 500;
  gSmashable_by_actor[12] = &entry;
  struct Case {
    bool contact;
    uint8_t hit_flags;
    const char* name;
    int by_object;
    float energy;
    float result;
  } const cases[] = {
      {false, 1, "&12C0000", 0, 1000, 500}, {false, 1, "&12!0000", 0, 1000, -1},  {false, 4, "&12!0000", 0, 1000, 500},
      {false, 4, "&12C0000", 0, 1000, -1},  {false, 2, "&12C0000", 1, 1000, 500}, {false, 1, "&12C0000", 1, 1000, -1},
      {false, 1, "&12C0000", 0, 499, -1},   {false, 1, "&13C0000", 0, 1000, -1},  {false, 1, "C0000", 0, 1000, -1},
      {true, 1, "&12C0000", 0, 1000, 500},  {true, 1, "&12C0000", 1, 1000, 500},  {true, 4, "&12!0000", 1, 1000, 500},
      {true, 2, "&12C0000", 1, 1000, -1},   {true, 2, "&12C0000", 0, 1000, -1},   {true, 1, "&12!0000", 1, 1000, -1},
  };
  for (const Case& c : cases) {
    entry.actor_hit_flags = c.hit_flags;
    std::string name = c.name;
    qv_actor actor{};
    actor.identifier = name.data();
    tCollision_face face{};
    face.actor = &actor;
    tCollision_object* body = player_->collision_object;
    const float result = c.contact ? SmashAtContact(body, &face, c.energy, &point_, &point_, &point_, c.by_object, 1)
                                   : SmashFromCollision(body, &actor, c.energy, &point_, &point_, &point_, c.by_object);
    EXPECT_EQ(result, c.result) << (c.contact ? "contact " : "collision ") << c.name << " flags " << int(c.hit_flags)
                                << " by object " << c.by_object;
    EXPECT_EQ(actor.render_style, c.result < 0 ? QV_RSTYLE_DEFAULT : QV_RSTYLE_NONE) << c.name;
  }
}

TEST_F(SmashProcessing, AwardsScaleByEnergyWithinTheirCapsAndPayOnlyThePlayer) {
  struct Case {
    int mode;
    float credits, time, energy;
    bool player;
    int paid_credits, paid_ms;
  } const cases[] = {
      {kAward_repeated, -2, 0, 5000, true, 10000, 0},
      {kAward_repeated, -10, 0, 5000, true, 20000, 0},
      {kAward_repeated, 0, -0.01f, 1000, true, 0, 10000},
      {kAward_repeated, 250, 5, 1, true, 250, 5000},
      {kAward_none, 250, 5, 1, true, 0, 0},
      {kAward_repeated, 250, 5, 1, false, 0, 0},
  };
  qv_actor actor{};
  for (const Case& c : cases) {
    tSmash_level level{};
    level.award_mode = c.mode;
    level.credits = c.credits;
    level.time = c.time;
    gProgram_state.credits = 0;
    gRace_progress.time_left = 0;
    ApplySmashEffects(Context((c.player ? player_ : rival_)->collision_object, &actor, c.energy), &level);
    EXPECT_EQ(gProgram_state.credits, c.paid_credits) << c.credits << " x " << c.energy;
    EXPECT_EQ(gRace_progress.time_left, c.paid_ms) << c.time << " x " << c.energy;
  }
  // A single-shot award pays once.
  tSmash_level level{};
  level.award_mode = kAward_singleshot;
  level.credits = 100;
  gProgram_state.credits = 0;
  for (int i = 0; i < 2; ++i) ApplySmashEffects(Context(player_->collision_object, &actor, 1), &level);
  EXPECT_EQ(gProgram_state.credits, 100);
}

// Chain smashes: the player knocks over one "&12" object, and its level's
// chain reaches the other "&12" object in its box, once however often the
// level runs, smashing it as an object when its delay is over. An actor
// target's entry is named by its identifier's characters 6 and 7, and serves
// only to tell it from the source: the object whose "00" names the source's
// entry is left alone, and one with no entry of its number is no target.
TEST_F(SmashProcessing, AChainReachesTheOtherObjectsOfItsNumberButNeverItsSource) {
  AddRendererDrivers();
  ASSERT_EQ(QvRendererBegin(nullptr, nullptr), QV_OK);
  ClearPendingSmashes();
  std::array<tTrack_smashable, 3> table{};
  tTrack_smashable* const saved_table = gTrack_smashables;
  const int saved_count = gTrack_smashable_count, saved_capacity = gTrack_smashable_capacity;
  gTrack_smashables = table.data();
  gTrack_smashable_count = 1;
  gTrack_smashable_capacity = static_cast<int>(table.size());
  tChain_smash chain{};
  chain.delay_min_ms = chain.delay_max_ms = 200;
  chain.box_frame = kBox_absolute;
  chain.corner_a = {{-1, -1, -1}};
  chain.corner_b = {{8, 1, 2}};
  strcpy(chain.target_name, "&*");
  chain.target_kind = 3;
  chain.speed = 500;
  tTrack_smashable& entry = table[0];
  entry.kind = kSmash_kind_remove;
  entry.level.threshold = 100;
  entry.level.chain_count = 1;
  entry.level.chains = &chain;
  entry.actor_hit_flags = 7;
  gSmashable_by_actor[12] = &entry;

  // A striker freed before the chain's moment (a network player's car gone
  // mid-race) takes the chain's next link along: it would be read then.
  for (const bool striker_leaves : {false, true}) {
    SCOPED_TRACE(striker_leaves ? "the striker leaves" : "the striker stays");
    qv_actor* world = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    qv_actor* root = QvActorAdd(world, QvActorAllocate(QV_ACTOR_NONE, nullptr));
    qv_actor* const saved_root = gRoot_actor;
    gRoot_actor = world;
    gTrack_additional_actor = root;
    std::string names[] = {"&12C0001", "&12C0002", "&12C0000", "&13C0003"};
    qv_actor* objects[4];
    for (int i = 0; i < 4; ++i) {
      objects[i] = MakeModelActor(MakeFloorModel("object", 1, 1, 2.0f * i, 0, 0, nullptr), root);
      objects[i]->identifier = names[i].data();
    }
    qv_actor* const struck = objects[0];
    qv_actor* const reached = objects[1];

    gGame_clock.frame_time_stamp = 1000;
    EXPECT_EQ(SmashFromCollision(player_->collision_object, struck, 1000, &point_, &point_, &point_, 0), 100);
    EXPECT_EQ(struck->render_style, QV_RSTYLE_NONE);
    EXPECT_EQ(PendingSmashCount(), 1);
    tSmash_context again = Context(player_->collision_object, struck, 1000);
    again.source = &entry;
    ApplySmashEffects(again, &entry.level);
    EXPECT_EQ(PendingSmashCount(), 1);
    tCollision_object other_body{};
    ForgetSmashStriker(&other_body);
    EXPECT_EQ(PendingSmashCount(), 1) << "another body's leaving changes nothing";
    gGame_clock.frame_time_stamp = 1100;
    ProcessSmashActivations();  // not due yet
    EXPECT_EQ(PendingSmashCount(), 1);
    EXPECT_EQ(reached->render_style, QV_RSTYLE_DEFAULT);
    if (striker_leaves) ForgetSmashStriker(player_->collision_object);
    gGame_clock.frame_time_stamp = 1300;
    ProcessSmashActivations();
    EXPECT_EQ(PendingSmashCount(), 0);
    EXPECT_EQ(reached->render_style, striker_leaves ? QV_RSTYLE_DEFAULT : QV_RSTYLE_NONE);
    EXPECT_EQ(names[1][3], striker_leaves ? 'C' : '!');  // now an object's part
    for (int i : {2, 3}) EXPECT_EQ(objects[i]->render_style, QV_RSTYLE_DEFAULT) << names[i];

    gTrack_additional_actor = nullptr;
    for (qv_actor* object : objects) {
      object->identifier = nullptr;
      QvModelFree(object->model);
    }
    gRoot_actor = saved_root;
    QvActorFree(world);
  }
  gTrack_smashables = saved_table;
  gTrack_smashable_count = saved_count;
  gTrack_smashable_capacity = saved_capacity;
  QvRendererEnd();
}

// Activations: a van (not a car) knocks an "&14" object whose level
// activates the "&12" actors of its box; those inside it (not the one
// outside, nor an "&13" inside) become objects when their delay is over and
// are thrown along with the van, at the speed it had when the step began
// (the contact has turned it back since). A box of "absolute" corners is
// taken as read: with its corners the wrong way round it holds nothing.
tCollision_object* gActivated_body = nullptr;
std::vector<qv_actor*> gMade_physical;

TEST_F(SmashProcessing, AnActivationThrowsTheNumberedActorsOfItsBoxAlongWithTheStriker) {
  ClearPendingSmashes();
  std::string names[] = {"&12A0000", "&12B0000", "&13A0000"};
  qv_actor column{};
  qv_actor actors[3]{};
  const qv_vector3 at[] = {{{1, 0, 1}}, {{30, 0, 1}}, {{2, 0, 1}}};
  for (int i = 0; i < 3; ++i) {
    actors[i].identifier = names[i].data();
    actors[i].t.type = QV_TRANSFORM_TRANSLATION;
    actors[i].t.t.translate.t = at[i];
    QvActorAdd(&column, &actors[i]);
  }
  tTrack_column_cell cell{&column, nullptr, nullptr};
  tTrack_column_cell* row = &cell;
  tTrack_columns& track = gProgram_state.track;
  const tTrack_columns saved_track = track;
  track = {};
  track.columns = track.rows = 1;
  track.cell_width = track.cell_depth = 100;
  track.x_origin = track.z_origin = -50;
  track.cells = &row;
  tCollision_object thrown{};
  thrown.asleep = 1;
  gActivated_body = &thrown;
  gMade_physical.clear();
  const auto saved_hook = gSmash_hooks.make_object_physical;
  gSmash_hooks.make_object_physical = [](qv_actor* actor) {
    gMade_physical.push_back(actor);
    return gActivated_body;
  };
  tSmash_activation activation{};
  activation.delay_min_ms = activation.delay_max_ms = 300;
  activation.box_frame = kBox_absolute;
  activation.actor_number = 12;
  activation.corner_a = {{-5, -2, -5}};
  activation.corner_b = {{5, 2, 5}};
  activation.motion.impact_velocity_factor = 1;
  activation.motion.random_up_speed = 3;
  tTrack_smashable entry{};
  entry.kind = kSmash_kind_nochange;
  entry.actor_hit_flags = 1;
  entry.level.activation_count = 1;
  entry.level.activations = &activation;
  gSmashable_by_actor[14] = &entry;
  std::string struck_name = "&14D0000";
  qv_actor struck{};
  struck.identifier = struck_name.data();
  tCollision_object van{};
  van.owner_kind = 16;
  van.saved_velocity = {{2, 0, 0}};
  van.velocity = {{-1, 0, 0}};
  QvMatrix34Identity(&van.matrix);

  gGame_clock.frame_time_stamp = 1000;
  ASSERT_EQ(SmashFromCollision(&van, &struck, 1000, &point_, &point_, &point_, 0), 0);
  EXPECT_EQ(PendingSmashCount(), 1);
  gGame_clock.frame_time_stamp = 1200;
  ProcessSmashActivations();
  EXPECT_TRUE(gMade_physical.empty());
  gGame_clock.frame_time_stamp = 1400;
  ProcessSmashActivations();
  ASSERT_EQ(gMade_physical.size(), 1u);
  EXPECT_EQ(gMade_physical[0], &actors[0]);
  EXPECT_EQ(thrown.asleep, 0);
  EXPECT_FLOAT_EQ(thrown.velocity.v[0], 2.0f);  // the van's
  EXPECT_GT(thrown.velocity.v[1], 0.0f);
  EXPECT_EQ(PendingSmashCount(), 0);

  std::swap(activation.corner_a, activation.corner_b);
  gMade_physical.clear();
  SmashFromCollision(&van, &struck, 1000, &point_, &point_, &point_, 0);
  ProcessSmashActivations();
  EXPECT_TRUE(gMade_physical.empty());
  EXPECT_EQ(PendingSmashCount(), 0);

  // With every pending slot taken an activation is dropped, its actors' delays drawn all the same,
  // after the level's sound and its pitch, drawn heard or not.
  std::swap(activation.corner_a, activation.corner_b);
  std::vector<tSmash_activation> many(kMax_pending_smashes + 1, activation);
  entry.level.activation_count = static_cast<int32_t>(many.size());
  entry.level.activations = many.data();
  entry.level.sound_count = 1;
  entry.level.sounds[0] = 5000;
  RandomSeed(9);
  SmashFromCollision(&van, &struck, 1000, &point_, &point_, &point_, 0);
  EXPECT_EQ(PendingSmashCount(), kMax_pending_smashes);
  const uint32_t drawn = RandomState();
  RandomSeed(9);
  for (size_t i = 0; i < many.size() + 2; ++i) RandomNext();
  EXPECT_EQ(drawn, RandomState());
  ClearPendingSmashes();

  for (qv_actor& a : actors) QvActorRemove(&a);
  gSmash_hooks.make_object_physical = saved_hook;
  track = saved_track;
}

TEST_F(SmashProcessing, FlagOperationsToggleCountOrStoreTheLowByte) {
  tSmash_level level{};
  level.flag_operation_count = 5;
  level.flag_operations[0] = {static_cast<int16_t>(0x8001), 7};  // toggle: 1
  level.flag_operations[1] = {static_cast<int16_t>(0x8002), 8};  // add 1
  level.flag_operations[2] = {static_cast<int16_t>(0x8003), 8};  // take 1 again
  level.flag_operations[3] = {300, 9};                           // 44
  level.flag_operations[4] = {5, 1000};                          // outside the table
  qv_actor actor{};
  ApplySmashEffects(Context(nullptr, &actor, 0), &level);
  EXPECT_EQ(GetSmashFlag(7), 1);
  EXPECT_EQ(GetSmashFlag(8), 0);
  EXPECT_EQ(GetSmashFlag(9), 44);
  EXPECT_EQ(GetSmashFlag(1000), 0);
  EXPECT_EQ(ToggleSmashFlag(7), 0);
  EXPECT_EQ(SetSmashFlag(-1, 3), 0);
}

TEST_F(SmashProcessing, AReplacementModelStartsItsFiresAsItReplaces) {
  ResetEffectsState();
  SetSmokeOn(1);
  qv_model* burnt = MakeFloorModel("BURNT", 2, 1, 0, 0, 0, nullptr);
  QvModelAdd(burnt);
  tTrack_smashable entry{};
  entry.kind = kSmash_kind_replacemodel;
  entry.actor_hit_flags = 1;  // smashed by the car itself
  entry.replacement = burnt;
  entry.flame_count = 3;
  entry.smoke_min = 1;
  entry.smoke_max = 2;
  gSmashable_by_actor[12] = &entry;
  std::string name = "&12C0000";
  struct Case {
    int chance;
    int fires;
  } const cases[] = {{100, 3}, {0, 0}};
  for (const Case& c : cases) {
    ResetEffectsState();
    entry.fire_chance = c.chance;
    qv_actor actor{};
    actor.identifier = name.data();
    ASSERT_EQ(SmashFromCollision(player_->collision_object, &actor, 1000, &point_, &point_, &point_, 0), 0);
    ASSERT_EQ(actor.model, burnt);
    EXPECT_EQ(__builtin_popcount(gEffects.flames.mask), c.fires) << c.chance;
    for (int i = 0; i < c.fires; ++i) {
      const tFlame_record& r = gEffects.flames.slots[i];
      EXPECT_EQ(r.kind, 0);
      EXPECT_EQ(r.actor, &actor);
      EXPECT_EQ(r.car, nullptr);
      EXPECT_TRUE(r.smoke_colour == 1 || r.smoke_colour == 2) << r.smoke_colour;
      EXPECT_EQ(r.time_left, 10000000u);  // until stopped
    }
    // Hit again, the model already replaced: no more fires.
    SmashFromCollision(player_->collision_object, &actor, 1000, &point_, &point_, &point_, 0);
    EXPECT_EQ(__builtin_popcount(gEffects.flames.mask), c.fires) << c.chance;
  }
  ResetEffectsState();
}

// A model replaced by its wreck explodes over the box of what was struck:
// the flashes land at +-10 along x from a model 20 wide, whatever the
// wreck's size.
TEST_F(SmashProcessing, AReplacementExplodesOverTheStruckModelsBox) {
  gGame_clock.frame_time_stamp = 1000;
  SetUpFlashSprites();
  ResetExplosions();
  qv_model* whole = QvModelAllocate("WHOLE", 0, 0);
  qv_model* wreck = QvModelAllocate("WRECK", 0, 0);
  whole->bounds = {{{-10, -10, -10}}, {{10, 10, 10}}};
  wreck->bounds = {{{-1, -1, -1}}, {{1, 1, 1}}};
  tExplosion_data flashes = FourFlashes();
  tTrack_smashable entry{};
  entry.kind = kSmash_kind_replacemodel;
  entry.actor_hit_flags = 1;
  entry.replacement = wreck;
  entry.level.explosion = {1, &flashes};
  gSmashable_by_actor[12] = &entry;
  std::string name = "&12C0000";
  qv_actor actor{};
  actor.identifier = name.data();
  actor.model = whole;
  ASSERT_EQ(SmashFromCollision(player_->collision_object, &actor, 1000, &point_, &point_, &point_, 0), 0);
  ASSERT_EQ(actor.model, wreck);
  ExpectFourFlashesAt(10);
  ResetExplosions();
  QvModelFree(wreck);
  QvModelFree(whole);
}

// Taking a material's faces out of a model gives the explosion no box: its
// flashes keep the list's own extents, not those of the faces that are left.
TEST_F(SmashProcessing, AFaceRemovalExplodesOverTheListsOwnExtents) {
  AddRendererDrivers();
  ASSERT_EQ(QvRendererBegin(nullptr, nullptr), QV_OK);
  gGame_clock.frame_time_stamp = 1000;
  SetUpFlashSprites();
  ResetExplosions();
  std::array<tTrack_smashable, 1> table{};
  tTrack_smashable* const saved_table = gTrack_smashables;
  const int saved_count = gTrack_smashable_count, saved_capacity = gTrack_smashable_capacity;
  gTrack_smashables = table.data();
  gTrack_smashable_count = gTrack_smashable_capacity = 1;
  tExplosion_data flashes = FourFlashes();
  tTrack_smashable& entry = table[0];
  entry.object_type = kSmash_object_material;
  entry.kind = kSmash_kind_remove;
  entry.level.threshold = 100;
  entry.level.explosion = {1, &flashes};
  std::string tag = "WALLS|00.MAT", plain = "PLAIN.MAT";
  qv_material glass{}, wall{};
  glass.identifier = tag.data();
  wall.identifier = plain.data();
  // The struck face at the origin; the one left stands 9 to 10 along x.
  qv_model* model = QvModelAllocate("wall", 6, 2);
  for (int i = 0; i < 6; ++i)
    model->vertices[i].p = {{(i < 3 ? 0.0f : 9.0f) + (i % 3 == 1 ? 1.0f : 0), i % 3 == 2 ? 1.0f : 0, 0}};
  for (int f = 0; f < 2; ++f)
    for (int k = 0; k < 3; ++k) model->faces[f].vertices[k] = static_cast<uint16_t>(3 * f + k);
  model->faces[0].material = &glass;
  model->faces[1].material = &wall;
  model->flags |= QV_MODF_UPDATEABLE;
  QvModelAdd(model);
  qv_actor actor{};
  actor.model = model;
  tCollision_face face{};
  face.actor = &actor;
  face.material = &glass;

  EXPECT_EQ(SmashAtContact(player_->collision_object, &face, 1000, &point_, &point_, &point_, 0, 1), 100);
  ASSERT_EQ(model->nfaces, 1);
  ExpectFourFlashesAt(1);

  ResetExplosions();
  QvModelRemove(model);
  QvModelFree(model);
  gTrack_smashables = saved_table;
  gTrack_smashable_count = saved_count;
  gTrack_smashable_capacity = saved_capacity;
  QvRendererEnd();
}

// The track's non-car table, five slots of the test's own under an
// unrendered root of its own, the smash hooks and all given back at the end.
struct tScratch_objects {
  std::array<qv_actor*, 5> table{};
  qv_actor unrendered{};
  const tTrack_columns saved_track = gProgram_state.track;
  const int32_t saved_capacity = gNon_car_capacity;
  const tSmash_hooks saved_hooks = gSmash_hooks;
  qv_actor* const saved_unrendered = gUnrendered_actors_root;
  tScratch_objects() {
    gProgram_state.track.non_cars = table.data();
    gProgram_state.track.non_car_count = 0;
    gNon_car_capacity = static_cast<int32_t>(table.size());
    gUnrendered_actors_root = &unrendered;
  }
  ~tScratch_objects() {
    gSmash_hooks = saved_hooks;
    gUnrendered_actors_root = saved_unrendered;
    gNon_car_capacity = saved_capacity;
    gProgram_state.track = saved_track;
  }
};

// A thrown object catches fire by its own seed: kind-2 fires on the clone,
// carried by its object record, and the peer that makes it from the host's
// item burns it alike.
struct tThrown_objects {
  std::array<tNon_car_spec, 3> records{};  // the host's, a peer's and a bad item's
  std::array<tCollision_object, 3> bodies{};
  int count = 0;
  std::vector<uint8_t> sent;
} gThrown;

TEST_F(SmashProcessing, AThrownObjectBurnsAlikeOnTheHostAndItsPeers) {
  qv_actor* file_root = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  file_root->identifier = QvResStrDup(file_root, "ROOT");
  qv_actor* cone = QvActorAdd(file_root, QvActorAllocate(QV_ACTOR_NONE, nullptr));
  cone->identifier = QvResStrDup(cone, "CONE");
  Data("TRACK/BITS.ACT", "");
  ASSERT_EQ(QvActorSave((tmp_.path() + "/DATA/TRACK/BITS.ACT").c_str(), file_root), 1);
  QvActorFree(file_root);
  QvMaterialAdd(QvMaterialAllocate("SIGN.MAT"));
  // One object thrown; four fires of smoke colours 1 to 3, surely.
  const std::string debris =
      "1\nnoncars\n1,2\n0\n0\n0\n0\n0\nactorbased\n1,1\n100\n4\n1,3\nBITS.ACT\n1\nCONE\n12.TXT\n";
  Text t("1\n0\nSIGN.MAT\nremove\n50\n0\n" + debris + "0\nnone\n0\n0\n0,0\nnone\n0\n0\n0\n0\n0\n");
  ReadTrackSmashables(t, "TRACK.TXT", "DATA/TRACK");
  const tSmash_debris& d = gTrack_smashables[0].level.debris[0];

  tScratch_objects objects;
  tTrack_columns& track = gProgram_state.track;
  std::array<qv_actor*, 5>& table = objects.table;
  gThrown = {};
  gSmash_hooks.make_object_physical = [](qv_actor* actor) {
    tNon_car_spec& record = gThrown.records[gThrown.count];
    tCollision_object& body = gThrown.bodies[gThrown.count++];
    record.collision_object = &body;
    record.driver = kDriver_non_car;
    record.car_master_actor = actor;
    body.owner = &record;
    actor->type_data = &record;
    return &body;
  };
  gSmash_hooks.send_item_to_all = [](const uint8_t* bytes, int size) { gThrown.sent.assign(bytes, bytes + size); };

  // The fires of the one object thrown, as (smoke colour, vertex) in record order.
  const auto fires_of_thrown = [&](const char* where) {
    std::vector<std::pair<int, uint32_t>> fires;
    EXPECT_EQ(track.non_car_count, 1) << where;
    for (int i = 0; i < kMax_flames; ++i) {
      if (!gEffects.flames.InUse(i)) continue;
      const tFlame_record& r = gEffects.flames.slots[i];
      EXPECT_EQ(r.kind, 2) << where;
      EXPECT_EQ(r.actor, table[0]) << where;
      EXPECT_EQ(r.car, static_cast<tPhysical_head*>(&gThrown.records[gThrown.count - 1])) << where;
      EXPECT_EQ(r.time_left, 10000000u) << where;
      fires.emplace_back(r.smoke_colour, r.vertex);
    }
    EXPECT_EQ(fires.size(), 4u) << where;
    return fires;
  };
  const auto forget_thrown = [&] {
    QvActorRemove(table[0]);
    QvActorFree(table[0]);
    table[0] = nullptr;
    track.non_car_count = 0;
  };

  ResetEffectsState();
  SetSmokeOn(1);
  gNet_mode = eNet_mode_host;
  tSmash_context c{};
  c.time = 1000;
  SpawnSmashDebris(c, d);
  const auto host = fires_of_thrown("host");
  ASSERT_EQ(gThrown.sent.size(), static_cast<size_t>(kNet_smash_actor_size));
  forget_thrown();

  // The peer, its random sequence elsewhere, makes the object from the item.
  ResetEffectsState();
  gNet_mode = eNet_mode_client;
  RandomSeed(12345);
  CreateRemoteSmashActor(gThrown.sent);
  EXPECT_EQ(fires_of_thrown("peer"), host);
  forget_thrown();

  // A bad item's flame count (the last three words are the flame count and
  // the smoke colours) starts a hundred fires, not two thousand million: the
  // ring comes round to the first record again, not to the eighth.
  ResetEffectsState();
  const size_t flame_count_at = gThrown.sent.size() - 12;
  for (size_t k = 0; k < 4; ++k) gThrown.sent[flame_count_at + k] = k < 3 ? 0xFF : 0x7F;
  CreateRemoteSmashActor(gThrown.sent);
  EXPECT_EQ(gEffects.flames.mask, 0x3FFu);
  EXPECT_EQ(gEffects.flames.ring, 0);
  forget_thrown();

  gNet_mode = eNet_mode_none;
  ResetEffectsState();
  DisposeTrackSmashables();
  FreeSmashNonCarNames();
}

// A "noncars" entry with a negative count minimum throws each of its
// templates once, in order, as ghost parts do with theirs.
std::array<tCollision_object, 3> gTemplate_bodies{};
int gTemplate_bodies_used = 0;

TEST_F(SmashProcessing, ANegativeMinimumThrowsEachObjectTemplateOnceInOrder) {
  std::string names[] = {"&10!bbbb.ACT", "&11!bbbb.ACT", "&12!bbbb.ACT"};
  std::array<qv_actor, 3> templates{};
  std::array<qv_actor*, 3> template_list{};
  for (int i = 0; i < 3; ++i) {
    templates[i].identifier = names[i].data();
    template_list[i] = &templates[i];
  }
  tSmash_debris d{};
  d.kind = kDebris_noncars;
  d.clumping.kind = kClump_actor;
  d.count_min = -1;
  d.count_max = 0;
  d.template_count = 3;
  d.templates = template_list.data();

  tScratch_objects objects;
  gTemplate_bodies = {};
  gTemplate_bodies_used = 0;
  gSmash_hooks.make_object_physical = [](qv_actor*) { return &gTemplate_bodies[gTemplate_bodies_used++]; };

  tSmash_context c{};
  SpawnSmashDebris(c, d);
  ASSERT_EQ(gProgram_state.track.non_car_count, 3);
  for (int i = 0; i < 3; ++i) {
    qv_actor* thrown = objects.table[i];
    EXPECT_EQ(std::string(thrown->identifier), "&1" + std::to_string(i) + "!000" + std::to_string(i) + ".ACT");
    QvActorRemove(thrown);
    QvActorFree(thrown);
  }
}

}  // namespace
