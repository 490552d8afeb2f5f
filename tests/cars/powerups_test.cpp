// Power-ups: POWERUP.TXT and its refusals, starting and expiry, the held
// slots and their key, the head-up list, the ring slots, item 21, and the
// handlers with rules of their own (repulsion, upgrades, the kick, lose).
#include "cars/powerups.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cars/car_animation.h"
#include "cars/powerup_handlers.h"
#include "effects/depth_effects.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "game/data/general_parameters.h"
#include "game/drawing/graf_data.h"
#include "game/records/game_flags.h"
#include "game/records/race_progress.h"
#include "game/records/root_actors.h"
#include "platform/screen.h"
#include "services/data_files.h"
#include "services/game_clock.h"
#include "support/driving_world.h"
#include "support/fake_input.h"
#include "support/game_fixture.h"
#include "support/text_stream.h"

namespace {

constexpr int kUse_slot = 21;  // the keyboard slot the held power-up key is mapped to

// One record of POWERUP.TXT.
struct PowerupRecord {
  std::string name = "Thing";
  std::string icon = "none";
  float seconds = 10;
  int held = 0;
  int handler = 5;
  std::string floats = "";  // "n" or "n\nv,v,..."
  std::string ints = "";
  int group = 0;
  int flags = 0;
  std::string Text() const {
    return name + "\n" + icon + "\n0\n" + std::to_string(seconds) + "\n" + std::to_string(held) + "\n" +
           std::to_string(handler) + "\n" + (floats.empty() ? "0" : floats) + "\n" + (ints.empty() ? "0" : ints) +
           "\n" + std::to_string(group) + "\n-1\n" + std::to_string(flags) + "\n";
  }
};

std::string File(const std::vector<PowerupRecord>& records, const std::string& extra = "") {
  std::string text = std::to_string(records.size() + (extra.empty() ? 0 : 1)) + "\n";
  for (const PowerupRecord& r : records) text += r.Text();
  return text + extra;
}

class Powerups : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    SetInputDevices(&kFake_input_devices);
    gFake_input = FakeInput{};
    std::vector<int> map(kKey_map_size, kKey_none);
    map[61] = kUse_slot;
    ASSERT_TRUE(SetKeyMap(map));
    player_ = world_.AddCar(0, 0);
    At(1000);
  }
  void TearDown() override {
    SetInputDevices(nullptr);
    GameDataTest::TearDown();
  }
  void Load(const std::vector<PowerupRecord>& records) {
    Text f(File(records));
    ReadPowerupRecords(f, "POWERUP.TXT");
    ResetPowerupsForRace();
  }
  // Game time t with a frame period of period ms.
  static void At(uint32_t t, uint32_t period = 0) {
    gGame_clock.frame_time_stamp = t;
    gGame_clock.frame_period = period;
  }
  static void Hold(bool down) {
    gFake_input.held[kUse_slot] = down;
    ResetPollCounter();
    PollInputDevices();
  }

  DrivingWorld world_;
  tCar_spec* player_ = nullptr;
};

TEST_F(Powerups, TheFileBindsHandlersAndADummyTakesOneIndex) {
  PowerupRecord timed;
  timed.name = std::string(40, 'N');
  timed.handler = 9;
  timed.floats = "7\n2,3,1,1,0,0,1";
  PowerupRecord unnamed;
  unnamed.name = "n/a";
  PowerupRecord freeze;
  freeze.name = "Timer running/Timer frozen ";
  freeze.handler = kTimer_freeze_handler;
  Text f(File({timed, unnamed, freeze}, "dummy\n"));
  ReadPowerupRecords(f, "POWERUP.TXT");
  ASSERT_EQ(gNumber_of_powerups, 4);
  EXPECT_STREQ(gPowerup_array[1].name, "");
  EXPECT_STREQ(gPowerup_array[2].name, "Timer running/Timer frozen");
  const tPowerup_record& p = gPowerup_array[0];
  EXPECT_EQ(strlen(p.name), 31u);
  EXPECT_EQ(p.type, kPowerup_timed);
  EXPECT_EQ(p.duration, 10000);
  EXPECT_EQ(p.got, kPowerup_handlers[9].got);
  EXPECT_EQ(p.lose, kPowerup_handlers[9].lose);
  EXPECT_EQ(p.periodic, kPowerup_handlers[9].periodic);
  EXPECT_FLOAT_EQ(p.float_params[6], 1);
  EXPECT_EQ(gPowerup_array[3].type, kPowerup_none);
}

TEST_F(Powerups, FilesBeyondTheTablesOrShortOfParametersAreRefused) {
  PowerupRecord needs_ints;
  needs_ints.handler = 0;  // the credits read two integers
  PowerupRecord past_table;
  past_table.handler = 50;
  const std::string too_many = "101\n";
  PowerupRecord short_line;
  short_line.floats = "3\n1,2";  // a third number the file never gives
  // Random power-ups whose choices all lead back among themselves would be
  // collected without end: one that can choose only itself, and two that
  // choose only each other and themselves.
  PowerupRecord random;
  random.handler = kRandom_powerup_handler;
  PowerupRecord only_itself = random, only_the_second = random, back_or_itself = random;
  only_itself.ints = "1\n0";
  only_the_second.ints = "1\n1";
  back_or_itself.ints = "2\n0,1";
  for (const std::string& text : {File({needs_ints}), File({past_table}), too_many, File({short_line}),
                                  File({only_itself}), File({only_the_second, back_or_itself})}) {
    Text f(text);
    EXPECT_EXIT(ReadPowerupRecords(f, "DATA/POWERUP.TXT"), testing::ExitedWithCode(15),
                "File DATA/POWERUP.TXT \\(.+\\) is corrupted")
        << text;
  }
  // A file cut short: a record missing, or its last lines.
  const std::string whole = File({{}, {}});
  for (const std::string& text : {"2\n" + PowerupRecord{}.Text(), whole.substr(0, whole.rfind("-1\n"))}) {
    Text f(text);
    EXPECT_EXIT(ReadPowerupRecords(f, "DATA/POWERUP.TXT"), testing::ExitedWithCode(15),
                "DATA/POWERUP.TXT \\(cut short at line [0-9]+\\) is corrupted")
        << text;
  }
  // An empty file, or one of comments only, reads its count as an empty
  // line: no power-ups.
  for (const char* text : {"", "// none\n"}) {
    Text f(text);
    ReadPowerupRecords(f, "DATA/POWERUP.TXT");
    EXPECT_EQ(gNumber_of_powerups, 0) << text;
  }
  // A missing file, named from the data folder on wherever the game lies.
  SetDataDirectory((tmp_.path() + "/DATA").c_str());
  EXPECT_EXIT(ReadPowerupFile(), testing::ExitedWithCode(15), "Can't find file 'DATA/POWERUP.TXT'");
}

// A random power-up that can choose itself or others re-rolls until a choice
// leads out: to a plain power-up, a held one, an index outside the file. A
// time bonus starts the network power-up only in a network game.
TEST_F(Powerups, RandomPowerupsWithAWayOutAndTimeBonusesLoad) {
  PowerupRecord random;
  random.handler = kRandom_powerup_handler;
  PowerupRecord itself_or_plain = random, itself_or_held = random, itself_or_outside = random, to_the_first = random;
  itself_or_plain.ints = "2\n0,1";
  itself_or_held.ints = "2\n0,1";
  itself_or_outside.ints = "2\n0,7";
  to_the_first.ints = "1\n0";
  PowerupRecord held;
  held.held = -3;
  PowerupRecord time_bonus;
  time_bonus.handler = kTime_bonus_handler;
  time_bonus.ints = "2\n10,20";
  gGeneral.net_powerup_index = 0;  // the time bonus itself
  struct Case {
    const char* what;
    std::vector<PowerupRecord> records;
  } const cases[] = {
      {"itself or a plain one", {itself_or_plain, {}}},
      {"itself or a held one", {itself_or_held, held}},
      {"itself or an index outside", {itself_or_outside}},
      {"a chain to one with a way out", {itself_or_plain, {}, to_the_first}},
      {"a time bonus standing in for itself", {time_bonus}},
  };
  for (const Case& c : cases) {
    Load(c.records);
    EXPECT_EQ(gNumber_of_powerups, int(c.records.size())) << c.what;
  }
  Load({itself_or_plain, {}});
  for (int i = 0; i < 20; ++i) EXPECT_EQ(CollectPowerup(player_, 0), -1);
  EXPECT_EQ(player_->invulnerable, 1) << "the re-rolls ended in the plain power-up";
}

TEST_F(Powerups, ATimedPowerupEndsAtTheFirstPassAtItsEndAndIndicesOutsideAreRefused) {
  Load({PowerupRecord{}});
  At(5000);
  EXPECT_EQ(StartPowerup(player_, 0, 1, 1, 0), 0);
  EXPECT_EQ(player_->invulnerable, 1);
  EXPECT_EQ(player_->powerup_end_times[0], 15000u);
  At(14999);
  TickPowerupTimers(40);
  EXPECT_EQ(player_->invulnerable, 1);
  At(15000);
  TickPowerupTimers(40);
  EXPECT_EQ(player_->invulnerable, 0);
  EXPECT_EQ(player_->powerup_end_times[0], 0u);
  EXPECT_EQ(gPowerup_array[0].start_time, 0u);
  // A handler that brings the counter to 0 ends it before its time.
  StartPowerup(player_, 0, 1, 1, 0);
  gPowerup_array[0].counter = 0;
  TickPowerupTimers(40);
  EXPECT_EQ(player_->invulnerable, 0);
  for (int index : {-1, 1, 159}) {
    EXPECT_EQ(CollectPowerup(player_, index), index);
    EXPECT_EQ(StartPowerup(player_, index, 1, 1, 0), -1);
  }
}

TEST_F(Powerups, ARandomPowerupStartsItsChoiceAndACircleMadeLaterEndsAtTheNestingBound) {
  PowerupRecord random;
  random.handler = kRandom_powerup_handler;
  random.ints = "1\n1";
  Load({random, PowerupRecord{}});
  EXPECT_EQ(CollectPowerup(player_, 0), -1);  // the handler answers for no power-up of its own
  EXPECT_EQ(player_->invulnerable, 1);
  EXPECT_EQ(gPowerup_array[1].car, player_);
  // Pointed at itself after the file was read, it stops instead of
  // overflowing the stack, and the next start is not refused.
  gPowerup_array[0].int_params[0] = 0;
  EXPECT_EQ(CollectPowerup(player_, 0), -1);
  EXPECT_EQ(CollectPowerup(player_, 1), 1);
}

// The debug helpers' sizes round up to a power of two where textures must.
TEST(PowerupDebugHelpers, SizesRoundAsTexturesDo) {
  const int saved = gCard_settings.round_texture_sizes;
  for (int round : {1, 0}) {
    gCard_settings.round_texture_sizes = round;
    EXPECT_EQ(PowerupDebugWidth(), round ? 128 : 104);
    EXPECT_EQ(PowerupDebugHeight(), round ? 128 : 110);
  }
  gCard_settings.round_texture_sizes = saved;
  EXPECT_EQ(GetUnsetPowerupValue(2), 0);
}

TEST_F(Powerups, AHeldPowerupOfThreeUsesEndsOnTheThirdPress) {
  PowerupRecord kick;
  kick.held = -3;
  kick.seconds = -1;
  kick.handler = 36;  // the jump
  kick.floats = "1\n6.9";
  Load({PowerupRecord{}, kick});
  EXPECT_EQ(CollectPowerup(player_, 0), 0);  // held kind 0 starts at once
  EXPECT_EQ(CollectPowerup(player_, 1), -3);
  EXPECT_EQ(HeldPowerupSlot(0), 1);
  EXPECT_EQ(SelectedHeldSlot(), 0);
  for (int press = 1; press <= 3; ++press) {
    const float before = player_->collision_object->velocity.v[1];
    Hold(true);
    TickPowerupTimers(40);
    EXPECT_NEAR(player_->collision_object->velocity.v[1] - before, 1.0f, 1e-5f) << press;
    Hold(false);
    TickPowerupTimers(40);
  }
  EXPECT_EQ(HeldPowerupSlot(0), -1);
  EXPECT_EQ(SelectedHeldSlot(), -1);
}

TEST_F(Powerups, FullHeldSlotsKeepNoMoreAndCollectingAgainAddsToTheSlot) {
  std::vector<PowerupRecord> records(21);
  for (PowerupRecord& r : records) r.held = -1;
  Load(records);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(CollectPowerup(player_, i), -1);
  EXPECT_EQ(CollectPowerup(player_, 20), -1);
  for (int s = 0; s < kHeld_powerup_slots; ++s) EXPECT_NE(HeldPowerupSlot(s), 20);
  EXPECT_EQ(CollectPowerup(player_, 3), -1);
  EXPECT_EQ(SelectedHeldSlot(), 3);
  EXPECT_EQ(gPowerup_array[3].held_amount, -2);
}

TEST_F(Powerups, AHidingHeadupEntryLeaves400MsAfterItBeganToHide) {
  Load({PowerupRecord{}});
  qv_pixelmap* icon = QvPixelmapAllocate(QV_PMT_RGB_565, 8, 8, nullptr, 0);
  gPowerup_array[0].icon = icon;
  gBack_screen = QvPixelmapAllocate(QV_PMT_RGB_565, 640, 480, nullptr, 0);
  gGraf_data = &kGraf_data[1];
  StartPowerup(player_, 0, 1, 1, 0);
  ASSERT_EQ(PowerupHeadupEntries().size(), 1u);
  At(2000);
  DrawPowerupIcons(2000);
  EXPECT_EQ(PowerupHeadupEntries()[0].phase, 4);
  EndPowerup(&gPowerup_array[0]);
  for (uint32_t t : {2100u, 2300u, 2399u}) {
    DrawPowerupIcons(t);
    EXPECT_EQ(PowerupHeadupEntries().size(), 1u) << t;
  }
  DrawPowerupIcons(2400);
  EXPECT_TRUE(PowerupHeadupEntries().empty());
  QvPixelmapFree(gBack_screen);
  gBack_screen = nullptr;
  QvPixelmapFree(icon);
}

TEST_F(Powerups, ASeventhRingEffectTakesTheOldestSlot) {
  Picture("64X48X8/PIXELMAP/PIX16/REPULSE.PIX", "REPULSE");
  CreateRootActors();
  BuildRepulseRings();
  const qv_vector3 a{}, b{{1, 0, 0}};
  for (uint32_t t = 1; t <= 6; ++t) StartPowerupEffect(100 + t * 10 + (t == 4 ? 0 : 50), &a, &b, 0.06f, 0.12f);
  StartPowerupEffect(500, &a, &b, 0.06f, 0.12f);
  EXPECT_EQ(PowerupEffectStart(3), 500u);  // slot 3 started first (at 140)
  At(600);
  TickPowerupEffects(40);
  EXPECT_NE(PowerupEffectActor(3)->parent, nullptr);
  At(1200);
  TickPowerupEffects(40);
  EXPECT_EQ(PowerupEffectStart(3), 0u);
  EXPECT_EQ(PowerupEffectActor(3)->parent, nullptr);
  DisposeRootActors();
}

TEST_F(Powerups, Item21IsPackedLittleEndianAndUnknownSendersAreIgnored) {
  uint8_t bytes[kPowerup_item_size];
  PackPowerupItem({0x11223344, 2, -5, kPowerup_item_ended}, bytes);
  const uint8_t expected[kPowerup_item_size] = {20, 21, 0,    0,    0x44, 0x33, 0x22, 0x11, 2, 0,
                                                0,  0,  0xFB, 0xFF, 0xFF, 0xFF, 2,    0,    0, 0};
  EXPECT_EQ(memcmp(bytes, expected, sizeof bytes), 0);
  tNet_powerup_item back;
  ASSERT_EQ(UnpackPowerupItem(bytes, &back), 1);
  EXPECT_EQ(back.player_id, 0x11223344u);
  EXPECT_EQ(back.time, -5);
  EXPECT_EQ(UnpackPowerupItem(std::span(bytes, 19), &back), 0);
  // A started item from nobody we know, and one for a power-up past the file.
  Load({PowerupRecord{}});
  gProgram_state.race_running = 1;
  PackPowerupItem({77, 0, 10000, kPowerup_item_started}, bytes);
  HandlePowerupMessage(bytes);
  PackPowerupItem({77, 5, 10000, kPowerup_item_started}, bytes);
  HandlePowerupMessage(bytes);
  EXPECT_EQ(player_->invulnerable, 0);
  EXPECT_EQ(gPowerup_array[0].start_time, 0u);
  // From a known sender's car the got handler runs on that car.
  tCar_spec* other = world_.AddCar(5, 0, kDriver_net_player);
  ApplyPowerupItem(other, {77, 0, 3000, kPowerup_item_started});
  EXPECT_EQ(other->invulnerable, 1);
  EXPECT_EQ(other->powerup_end_times[0], 4000u);
}

// ---------------------------------------------------------------- handlers

class PowerupHandlers : public Powerups {
 protected:
  // A repulsion power-up: push f0, lift f1, spin f2, radius f3.
  tPowerup_record* Repulsion(float radius) {
    PowerupRecord r;
    r.seconds = -1;
    r.handler = 38;
    r.floats = "4\n2,0.5,0," + std::to_string(radius);
    Load({r});
    return &gPowerup_array[0];
  }
  // The cars' positions where their actors stand (no physics step has run).
  static void Place(std::initializer_list<tCar_spec*> cars) {
    for (tCar_spec* car : cars)
      for (int j = 0; j < 3; ++j) car->pos.v[j] = car->car_master_actor->t.t.mat.m[3][j];
  }
};

TEST_F(PowerupHandlers, RepulsionPushesOnlyCarsInsideItsRadiusByDistance) {
  tPowerup_record* p = Repulsion(2);
  tCar_spec* at_edge = world_.AddCar(2, 0, kDriver_opponent);
  tCar_spec* near = world_.AddCar(0, 1, kDriver_opponent);
  Place({player_, at_edge, near});
  gGame_clock.frame_time_stamp = 5000;  // the game's clock, not the physics clock
  near->mass_multiplier = 2;
  EXPECT_EQ(CarRepulsion(p, player_, 1), 0);
  EXPECT_EQ(at_edge->collision_object->velocity.v[0], 0);
  // s = ((2 - 1) / 2) / 2; along +z, the small vertical part replaced by 0.5.
  EXPECT_NEAR(near->collision_object->velocity.v[2], 0.25f * 2, 1e-6f);
  EXPECT_NEAR(near->collision_object->velocity.v[1], 0.25f * 2 * 0.5f, 1e-6f);
  EXPECT_EQ(near->last_contact_car, player_);
  // Its player's states from before the push are stale: the stamp runs on the physics clock.
  EXPECT_EQ(near->net_applied_stamp, ZoltGetWorld()->clock + 40);
  gGame_clock.frame_time_stamp = 0;
  EXPECT_NE(PowerupEffectStart(0), 0u);
  EXPECT_EQ(PowerupEffectStart(1), 0u);
}

TEST_F(PowerupHandlers, RepulsionWithNobodyInRangeDoesNotStart) {
  tPowerup_record* p = Repulsion(2);
  Place({player_, world_.AddCar(10, 0, kDriver_opponent)});
  EXPECT_EQ(StartPowerup(player_, 0, 1, 1, 0), -1);
  EXPECT_EQ(PowerupEffectStart(0), 0u);
  EXPECT_EQ(p->car, player_);
}

TEST_F(PowerupHandlers, UpgradesFallToAnotherCategoryThenToCredits) {
  PowerupRecord armour, power, offence;
  for (PowerupRecord* r : {&armour, &power, &offence}) {
    r->seconds = -1;
    r->handler = 46;
  }
  armour.ints = "3\n1,0,0";
  power.ints = "3\n0,1,0";
  offence.ints = "3\n0,0,-1";
  Load({armour, power, offence});
  for (int k = 0; k < 3; ++k) player_->upgrade_maxima[k] = 5;
  player_->upgrade_levels[0] = 5;
  const int started = StartPowerup(player_, 0, 1, 1, 0);
  ASSERT_TRUE(started == 1 || started == 2) << started;
  EXPECT_EQ(player_->upgrade_levels[started], 1);
  // An amount of -1 raises straight to the maximum.
  EXPECT_EQ(StartPowerup(player_, 2, 1, 1, 0), 2);
  EXPECT_EQ(player_->upgrade_levels[2], 5);
  for (int k = 0; k < 3; ++k) player_->upgrade_levels[k] = 5;
  EXPECT_EQ(StartPowerup(player_, 0, 1, 1, 0), -1);
}

// The kick moves a car; its damage draw for each unit reaches integer(15 k),
// k the damage multiplier over 0.7, with no cap of its own: a very fragile
// car ruins most units at once, an invulnerable one none.
TEST_F(PowerupHandlers, TheKickDamagesByTheCarsMultiplierButNotAnInvulnerableCar) {
  PowerupRecord kick;
  kick.seconds = -1;
  kick.handler = 30;
  kick.floats = "4\n1000,1000,0,0";
  Load({kick});
  struct Case {
    int invulnerable;
    float multiplier;
    int least_ruined, most_ruined;
  } const cases[] = {{1, 1, 0, 0}, {0, 0.7f * 60, 8, 12}};  // draws of 0..900 for each unit
  float x = 5;
  for (const Case& c : cases) {
    tCar_spec* car = world_.AddCar(x++, 0, kDriver_opponent);
    car->invulnerable = c.invulnerable;
    car->damage_multiplier = c.multiplier;
    StartPowerup(car, 0, 1, 1, 0);
    EXPECT_GT(car->collision_object->velocity.v[1], 0);
    int ruined = 0, damaged = 0;
    for (const tDamage_unit& unit : car->damage_units) {
      ruined += unit.level == 99;
      damaged += unit.level > 0;
    }
    EXPECT_GE(ruined, c.least_ruined) << c.multiplier;
    EXPECT_LE(ruined, c.most_ruined) << c.multiplier;
    EXPECT_EQ(damaged > 0, !c.invulnerable) << c.multiplier;
  }
}

// The distortion wobbles the camera while it runs, and only then.
TEST_F(PowerupHandlers, TheDistortionWobblesTheCameraWhileItRuns) {
  PowerupRecord distortion;
  distortion.handler = 13;
  Load({distortion});
  const OsClockFn old_clock = OsClockSet(FakeClock);
  qv_actor* camera = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  camera->t.type = QV_TRANSFORM_MATRIX34;
  qv_matrix34 still;
  QvMatrix34Identity(&still);
  auto wobbles = [&] {
    camera->t.t.mat = still;
    DoSpecialCameraEffect(camera, &still);
    const bool moved = std::memcmp(&camera->t.t.mat, &still, sizeof still) != 0;
    UndoSpecialCameraEffect(camera);
    return moved;
  };
  EXPECT_FALSE(wobbles());
  ASSERT_EQ(StartPowerup(player_, 0, 1, 1, 0), 0);
  EXPECT_TRUE(wobbles());
  EndAllActivePowerups();
  EXPECT_FALSE(wobbles());
  QvActorFree(camera);
  OsClockSet(old_clock);
}

TEST_F(PowerupHandlers, LoseHandlersPutTheDefaultsBack) {
  PowerupRecord tuning;
  tuning.handler = 9;
  tuning.floats = "7\n2,3,1,1,0,0,1";
  PowerupRecord freeze;
  freeze.handler = 8;
  Load({tuning, freeze});
  SetCarSuspension(player_, 1, 1, 1, 0, 0);
  const float spring = player_->spring_rate[0];
  StartPowerup(player_, 0, 1, 1, 0);
  StartPowerup(player_, 1, 1, 1, 0);
  EXPECT_FLOAT_EQ(player_->engine_power, 2);
  EXPECT_EQ(gRace_progress.clock_frozen, 1);
  EndAllActivePowerups();
  EXPECT_FLOAT_EQ(player_->engine_power, 1);
  EXPECT_FLOAT_EQ(player_->grip_multiplier, 1);
  EXPECT_NEAR(player_->spring_rate[0], spring, spring * 1e-5f);
  EXPECT_EQ(gRace_progress.clock_frozen, 0);
}

}  // namespace
