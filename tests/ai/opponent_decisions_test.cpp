// The opponents' decisions: collisions, grudges and status codes, the AI
// step's cheating switch, repairs and grudge decay, the player's trail and
// pursuit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "ai/ai_lifecycle.h"
#include "ai/opponent_collisions.h"
#include "ai/opponent_paths.h"
#include "ai/opponent_step.h"
#include "ai/opponents.h"
#include "ai/pursuit.h"
#include "ai/rematerialise.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "game/data/general_parameters.h"
#include "game/data/opponents.h"
#include "game/data/render_options.h"
#include "game/hooks/up_calls.h"
#include "game/records/car.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/records/race_progress.h"
#include "game/roster/race_cars.h"
#include "services/game_clock.h"
#include "services/random.h"
#include "support/driving_world.h"
#include "support/scene_fixture.h"
#include "support/text_stream.h"

namespace {

// The player's car, two opponents on definitions 0 and 1, and a police car.
class OpponentCollisions : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGameState();
    ResetRaceProgress();
    ClearRaceCars();
    saved_definitions_ = gOpponents;
    saved_count_ = gOpponent_count;
    gOpponents = definitions_;
    gOpponent_count = 2;
    player_ = &gProgram_state.player_car;
    player_->driver = kDriver_local_player;
    for (int i = 0; i < 2; ++i) {
      cars_[i].driver = kDriver_opponent;
      cars_[i].car_ID = static_cast<uint16_t>(kVehicle_opponent * 256 + i);
      AddRaceCar(kVehicle_opponent, &cars_[i]);
      gOpponent_specs[i].index = i;
      gOpponent_specs[i].objective = kObjective_complete_race;
      definitions_[i].grudge = 10;
    }
    cop_.driver = kDriver_opponent;
    cop_.car_ID = kVehicle_police * 256;
    AddRaceCar(kVehicle_police, &cop_);
    gAI_step.big_bang = 30;
    gAI_clock = 50000;
  }
  void TearDown() override {
    gOpponents = saved_definitions_;
    gOpponent_count = saved_count_;
    ClearRaceCars();
    ResetGameState();
    ResetRaceProgress();
  }
  // An impact value that gives the bangness asked for.
  static float Impact(int bangness) { return (bangness + 0.5f) * (bangness + 0.5f) / 300000.0f; }

  tCar_spec* player_ = nullptr;
  tCar_spec cars_[2]{};
  tCar_spec cop_{};
  tOpponent definitions_[2]{};
  tOpponent* saved_definitions_ = nullptr;
  int saved_count_ = 0;
};

TEST_F(OpponentCollisions, OnlyAContactWithThePlayerIsStamped) {
  cars_[0].last_contact_time = cars_[1].last_contact_time = 7;
  NoteContactWithPlayer(&cars_[0], &cars_[1]);
  EXPECT_EQ(cars_[0].last_contact_time, 7u);
  EXPECT_EQ(cars_[1].last_contact_time, 7u);
  NoteContactWithPlayer(&cars_[1], player_);
  EXPECT_EQ(cars_[1].last_contact_time, 50000u);
  NoteContactWithPlayer(player_, &cars_[0]);
  EXPECT_EQ(cars_[0].last_contact_time, 50000u);
}

TEST_F(OpponentCollisions, ThePlayersHugeHitStunsAndRaisesTheGrudge) {
  tOpponent_spec& o = gOpponent_specs[0];
  cars_[0].drive_force = 5;
  cars_[0].impact_energy = Impact(80);
  ASSERT_EQ(CollisionBangness(cars_[0].impact_energy), 80);
  RecordOpponentCollision(player_, &cars_[0]);
  EXPECT_EQ(o.hold_until, 50000u + 3400u);
  EXPECT_EQ(cars_[0].drive_force, 0.0f);
  EXPECT_EQ(definitions_[0].grudge, 18);
  EXPECT_EQ(cars_[0].hit_flags, kHit_hit | kHit_big_bang | kHit_huge);
  EXPECT_EQ(cars_[0].last_hitter, player_);
  EXPECT_EQ(player_->last_car_hit, &cars_[0]);
  EXPECT_EQ(cars_[0].last_collision_time, 50000u);
  // A later hold is kept; a grudge never passes 100.
  o.hold_until = 60000;
  definitions_[0].grudge = 95;
  RecordOpponentCollision(player_, &cars_[0]);
  EXPECT_EQ(o.hold_until, 60000u);
  EXPECT_EQ(definitions_[0].grudge, 100);
}

TEST_F(OpponentCollisions, HitsBelowFiveAreForgottenAndOpponentsHittingThePlayerCoolDown) {
  cars_[0].impact_energy = Impact(4);
  RecordOpponentCollision(player_, &cars_[0]);
  EXPECT_EQ(cars_[0].hit_flags, 0);
  EXPECT_EQ(cars_[0].last_hitter, nullptr);

  // An opponent ramming the player with bangness 40 loses 2 x 4 of its grudge.
  player_->impact_energy = Impact(40);
  definitions_[1].grudge = 30;
  RecordOpponentCollision(&cars_[1], player_);
  EXPECT_EQ(definitions_[1].grudge, 22);
  EXPECT_EQ(player_->hit_flags, kHit_hit | kHit_big_bang);
  // A pursuer keeps its grudge and stamps the contact with its quarry.
  tOpponent_spec& o = gOpponent_specs[1];
  o.objective = kObjective_pursue_and_twat;
  o.pursued_car = player_;
  RecordOpponentCollision(&cars_[1], player_);
  EXPECT_EQ(definitions_[1].grudge, 22);
  EXPECT_EQ(o.last_pursuee_contact, 50000u);
}

// Whatever hits an opponent is its hitter; a pair with no opponent in it is
// no opponent's business.
TEST_F(OpponentCollisions, AnyCarHittingAnOpponentIsBookedButNoPairWithoutOne) {
  tCar_spec thing{};
  thing.driver = kDriver_non_car;
  cars_[0].impact_energy = Impact(40);
  RecordOpponentCollision(&thing, &cars_[0]);
  EXPECT_EQ(cars_[0].last_hitter, &thing);
  EXPECT_EQ(cars_[0].hit_flags, kHit_hit | kHit_big_bang);
  player_->impact_energy = Impact(40);
  RecordOpponentCollision(&thing, player_);
  EXPECT_EQ(player_->last_hitter, nullptr);
  EXPECT_EQ(player_->hit_flags, 0);
}

TEST_F(OpponentCollisions, PoliceHaveNoDefinitionToReadOrRaise) {
  tOpponent_spec& cop = gPolice_specs[0];
  ASSERT_EQ(cop.index, kPolice_index);
  cop_.impact_energy = Impact(10);
  RecordOpponentCollision(player_, &cop_);
  EXPECT_EQ(cop_.hit_flags, kHit_hit | kHit_big_bang) << "any hit on the police is a big bang";
  EXPECT_EQ(OpponentGrudge(&cop), kPolice_grudge);
  EXPECT_EQ(definitions_[0].grudge, 10);
  EXPECT_EQ(definitions_[1].grudge, 10);
}

TEST_F(OpponentCollisions, StatusCodesTakeTheFirstThatApplies) {
  tOpponent_spec& o = gOpponent_specs[0];
  struct Case {
    int wasted, countdown;
    uint32_t hold;
    uint32_t struggling;
    int objective, code;
  } cases[] = {
      {1, 3, 60000, 1, kObjective_pursue_and_twat, 8},
      {0, 3, 60000, 1, kObjective_pursue_and_twat, 6},
      {0, 0, 60000, 1, kObjective_pursue_and_twat, 7},
      {0, 0, 0, 1, kObjective_pursue_and_twat, 5},
      {0, 0, 0, 1, kObjective_get_near_player, 3},
      {0, 0, 0, 0, kObjective_complete_race, 0},
      {0, 0, 0, 0, kObjective_pursue_and_twat, 1},
      {0, 0, 0, 0, kObjective_run_away, 2},
      {0, 0, 0, 0, kObjective_frozen, 4},
      {0, 0, 0, 0, kObjective_return_to_start, 3},
  };
  for (const Case& c : cases) {
    cars_[0].wasted = c.wasted;
    gRace_progress.start_countdown = c.countdown;
    o.hold_until = c.hold;
    o.struggle_start = c.struggling;
    o.objective = c.objective;
    EXPECT_EQ(GetOpponentStatusCode(&cars_[0]), c.code)
        << "wasted " << c.wasted << " countdown " << c.countdown << " objective " << c.objective;
  }
  EXPECT_EQ(GetOpponentStatusCode(player_), -1);
}

// A square loop of race sections 300 units a side round the player.
const char* const kBigLoop = R"(START OF OPPONENT PATHS
4
-150,0,-150
150,0,-150
150,0,150
-150,0,150
4
0,1, 0,255, 0,255, 3.0, 1
1,2, 0,255, 0,255, 3.0, 1
2,3, 0,255, 0,255, 3.0, 1
3,0, 0,255, 0,255, 3.0, 1
0
END OF OPPONENT PATHS
)";

// A world of one quad (both its sides solid) as the track's world actor.
struct tQuad_world {
  qv_model* model = nullptr;
  qv_actor* actor = nullptr;
  explicit tQuad_world(const qv_vector3 (&corners)[4]) {
    model = QvModelAllocate("QUAD", 4, 4);
    for (int v = 0; v < 4; ++v) model->vertices[v].p = corners[v];
    model->faces[0] = {{0, 1, 2}, 1, nullptr, {}, 0, {}, 0};
    model->faces[1] = {{0, 2, 3}, 1, nullptr, {}, 0, {}, 0};
    model->faces[2] = {{2, 1, 0}, 1, nullptr, {}, 0, {}, 0};
    model->faces[3] = {{3, 2, 0}, 1, nullptr, {}, 0, {}, 0};
    QvModelAdd(model);
    actor = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
    actor->model = model;
    gProgram_state.track.world_actor = actor;
  }
  ~tQuad_world() {
    gProgram_state.track.world_actor = nullptr;
    QvActorFree(actor);
    QvModelRemove(model);
    QvModelFree(model);
  }
};

std::string gHeadup_said;
int SayOnHeadup(int, int, int, int, const char* text) {
  gHeadup_said = text;
  return 0;
}

// The player's car at the origin and one opponent ("Rusty", definition 0)
// set up by the race start on a flat world, with the path loop and the texts
// the opponents say.
class OpponentStep : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QvFullBegin(), QV_OK);
    world_ = std::make_unique<DrivingWorld>(400.0f);
    player_ = world_->AddCar(0, 0);
    car_ = world_->AddCar(100, 0, kDriver_opponent);
    car_->wheels_on_ground = 4;  // never out of the world
    strcpy(car_->driver_name, "Rusty");
    Text t(kBigLoop);
    LoadInOppoPaths(t, "TRACK.TXT");
    saved_definitions_ = gOpponents;
    saved_count_ = gOpponent_count;
    gOpponents = definitions_;
    gOpponent_count = 1;
    texts_[256] = "he";
    texts_[257] = "she";
    texts_[272] = "is stuck and % can't get out";
    texts_[273] = "stops for repairs and % is back";
    SetMiscTexts(texts_);
    gHeadup_calls.new_queueable_text = SayOnHeadup;
    gHeadup_said.clear();
    gProgram_state.difficulty = 1;
    gGeneral.opponent_repair_min = 2;
    gGeneral.opponent_repair_max = 4;
    SetYon(100);
    RandomSeed(3);
    gAI_clock = 1000;
    gAI_period_ms = 100;
    tRace_info race{};
    race.rank_required = 5;
    race.opponent_count = 2;
    race.opponents[0] = {-1, 0, 0, player_};
    race.opponents[1] = {0, 0, 1, car_};
    InitOpponents(&race);
    o_ = GetOpponentSpecForCar(car_);
    ASSERT_NE(o_, nullptr);
    PutOpponentAt(100);
  }
  void TearDown() override {
    ResetUpCalls();
    SetMiscTexts({});
    DisposeOppoPaths();
    world_.reset();
    gOpponents = saved_definitions_;
    gOpponent_count = saved_count_;
    ResetRaceProgress();
    QvFullEnd();
  }
  void Step(uint32_t at) {
    gAI_clock = at;
    ProcessOpponents(100);
  }
  void PutOpponentAt(float x) {
    car_->pos = {{x, 0, 0}};
    car_->car_master_actor->t.t.mat.m[3][0] = x;
  }

  std::unique_ptr<DrivingWorld> world_;
  tCar_spec* player_ = nullptr;
  tCar_spec* car_ = nullptr;
  tOpponent_spec* o_ = nullptr;
  tOpponent definitions_[1]{};
  std::array<const char*, 300> texts_{};
  tOpponent* saved_definitions_ = nullptr;
  int saved_count_ = 0;
};

TEST_F(OpponentStep, AnOpponentOutOfSightForThreeSecondsCheatsAndSaysItIsStuck) {
  ASSERT_FLOAT_EQ(gAI_step.out_of_sight_distance, 110.0f);
  Step(10000);
  EXPECT_EQ(o_->last_near_player, 10000u) << "100 from the player is in sight";
  PutOpponentAt(120);
  Step(13000);
  EXPECT_EQ(o_->flags & kOpponent_cheating, 0u) << "in sight 3 s ago";
  EXPECT_TRUE(gHeadup_said.empty());
  Step(13100);
  EXPECT_NE(o_->flags & kOpponent_cheating, 0u);
  EXPECT_EQ(gHeadup_said, "Rusty is stuck and he can't get out") << "it never moved";
  // Back in sight it stops cheating.
  PutOpponentAt(50);
  Step(13200);
  EXPECT_EQ(o_->flags & kOpponent_cheating, 0u);
}

// The full-screen map, when it shows the cars, shows the opponents out of
// the player's sight too: they keep their physics while it is up.
TEST_F(OpponentStep, TheFullMapShowingTheCarsKeepsOpponentsFromCheating) {
  struct Case {
    int map_mode, cars_on_map;
    bool cheats;
  } cases[] = {{2, 1, false}, {2, 0, true}, {1, 1, true}, {0, 1, true}};
  uint32_t at = 10000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "map mode " << c.map_mode << ", cars on map " << c.cars_on_map);
    gMap_mode = c.map_mode;
    gRace_progress.cars_on_map = c.cars_on_map;
    o_->flags &= ~kOpponent_cheating;
    PutOpponentAt(120);
    o_->last_near_player = 0;
    Step(at += 100);
    EXPECT_EQ((o_->flags & kOpponent_cheating) != 0, c.cheats);
  }
  gMap_mode = 0;
}

// As it starts to cheat, an opponent's route begins at the section nearest
// it when that lies further along the route, or is that section alone when
// the route does not hold it; a section the route has passed leaves the route
// as it is. The route here has section 2 both behind and ahead of the entry
// driven (2, section 3).
TEST_F(OpponentStep, StartingToCheatTheRouteStartsWhereTheCarIs) {
  struct Case {
    const char* name;
    float x, z;  // the car's place; the loop's sides are 150 from the origin
    int length, first_section, current;
  } cases[] = {
      {"nearest section 1, passed", 140, 0, 4, 1, kSection_code_route + 2},
      {"nearest section 2, ahead too", 0, 140, 1, 2, kSection_code_route},
      {"nearest section 0, not on the route", 0, -140, 1, 0, kSection_code_route},
  };
  gAI_step.released = 1;  // the race start clears no hold
  uint32_t at = 10000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    o_->flags &= ~(kOpponent_cheating | kOpponent_must_choose);
    o_->objective = kObjective_complete_race;
    o_->objective_start = at;
    o_->hold_until = at + 100000;  // no objective step to plan the route again
    o_->route_length = 4;
    const int sections[4] = {1, 2, 3, 2};
    for (int i = 0; i < 4; ++i) o_->next_sections[i] = {static_cast<int16_t>(sections[i]), 1};
    o_->current_section = kSection_code_route + 2;
    car_->pos = {{c.x, 0, c.z}};
    car_->car_master_actor->t.t.mat.m[3][0] = c.x;
    car_->car_master_actor->t.t.mat.m[3][2] = c.z;
    o_->last_near_player = 0;
    Step(at += 100);
    ASSERT_NE(o_->flags & kOpponent_cheating, 0u);
    EXPECT_EQ(o_->route_length, c.length);
    EXPECT_EQ(o_->next_sections[0].section, c.first_section);
    EXPECT_EQ(o_->current_section, c.current);
  }
}

// Every 500 ms an opponent is looked for out of the world, with its physics
// or without (cheating): one that has fallen out, the player not near it for
// 7 s, goes back onto a node of the path out of the player's sight to race.
TEST_F(OpponentStep, AnOpponentOutOfTheWorldGoesBackOnThePathPhysicsOnOrOff) {
  for (const bool physics : {true, false}) {
    SCOPED_TRACE(physics ? "physics on" : "physics off");
    car_->wheels_on_ground = 0;  // no world under it
    o_->flags &= ~kOpponent_must_choose;
    o_->objective = kObjective_get_near_player;
    o_->objective_start = gAI_clock;
    if (physics)
      TurnOpponentPhysicsOn(o_);
    else
      TurnOpponentPhysicsOff(o_);
    const uint32_t at = gAI_clock + 10000;
    Step(at);
    EXPECT_EQ(o_->objective, kObjective_complete_race);
    EXPECT_EQ(o_->objective_start, at);
    const qv_matrix34& m = car_->car_master_actor->t.t.mat;
    EXPECT_FLOAT_EQ(std::fabs(m.m[3][0]), 150.0f);
    EXPECT_FLOAT_EQ(std::fabs(m.m[3][2]), 150.0f);
    PutOpponentAt(100);
  }
}

// Sent out of sight on a random route, a pursuer keeps the trail code it
// follows: the route starts at the section nearest where the car was, and
// the car stands on a node of it out of the player's sight, its physics off.
TEST_F(OpponentStep, ARandomRouteLeavesTheCodeFollowedAlone) {
  o_->current_section = kSection_code_trail + 1;
  StartRandomRoute(o_);
  EXPECT_EQ(o_->current_section, kSection_code_trail + 1);
  EXPECT_EQ(o_->next_sections[0].section, 1);
  EXPECT_EQ(o_->flags & kOpponent_physics_on, 0u);
  EXPECT_GT(o_->player_distance, gAI_step.out_of_sight_distance);
}

// The debug line names what the viewed opponent's AI is doing, and is empty
// while the player's car is viewed.
TEST_F(OpponentStep, TheDebugLineSaysWhatTheViewedOpponentDoes) {
  static std::string line;
  gHeadup_calls.change_text = [](int slot, const char* text) { line = std::to_string(slot) + " " + text; };
  strcpy(car_->name, "RUSTY.TXT");
  o_->objective = kObjective_complete_race;
  o_->route_length = 3;
  o_->next_sections[1] = {2, 0};
  struct Case {
    tCar_spec* viewed;
    int code;
    bool cheating;
    const char* says;
  } cases[] = {
      {car_, kSection_code_route + 1, true, "5 RUSTY.TXT: obj: 1 nsect: 3 sect: 20001(2)0*"},
      {car_, kSection_code_trail + 3, false, "5 RUSTY.TXT: obj: 1 nsect: 3 sect: 15003(15003T)1"},
      {player_, kSection_code_route + 1, false, "5 "},
  };
  for (const Case& c : cases) {
    gGame_flags.viewed_car = c.viewed;
    o_->current_section = static_cast<int16_t>(c.code);
    o_->flags = c.cheating ? o_->flags | kOpponent_cheating : o_->flags & ~kOpponent_cheating;
    ShowOpponentDebugText(5);
    EXPECT_EQ(line, c.says);
  }
  gGame_flags.viewed_car = nullptr;
}

TEST_F(OpponentStep, ACheatingOpponentIsRepairedOnceItsIntervalHasPassed) {
  o_->repair_interval = 60000;
  car_->last_contact_time = 5000;
  car_->driver_is_girl = 1;
  PutOpponentAt(200);
  o_->last_near_player = 0;
  Step(4000);
  ASSERT_NE(o_->flags & kOpponent_cheating, 0u);
  Step(64000);
  EXPECT_TRUE(gHeadup_said.empty() || gHeadup_said.find("repairs") == std::string::npos) << "not yet due";
  EXPECT_GE(o_->next_repair_check, 67000u);
  EXPECT_LE(o_->next_repair_check, 69000u) << "looked at again in 3 to 5 s";
  Step(70000);
  EXPECT_EQ(gHeadup_said, "Rusty stops for repairs and she is back");
  EXPECT_EQ(o_->repair_interval % 60000, 0);
}

TEST_F(OpponentStep, GrudgesFadeByThreeLessTheDifficultyEveryFiveSecondsAfterTheFirstTen) {
  ASSERT_EQ(definitions_[0].grudge, 10);
  struct {
    uint32_t at;
    int grudge;
  } steps[] = {{11000, 10}, {11001, 8}, {16001, 8}, {16002, 6}, {21003, 4}, {26004, 2}, {31005, 0}, {36006, 0}};
  for (const auto& s : steps) {
    Step(s.at);
    EXPECT_EQ(definitions_[0].grudge, s.grudge) << s.at;
  }
}

TEST_F(OpponentStep, ThePlayersBigBangStartsAPursuitButNotInTheFirstStep) {
  definitions_[0].grudge = 10;
  car_->hit_flags = kHit_hit | kHit_big_bang;
  car_->last_hitter = player_;
  Step(2000);
  EXPECT_EQ(o_->objective, kObjective_complete_race) << "the first AI step only takes the fallback";
  EXPECT_EQ(car_->hit_flags, 0) << "hits count for one step";
  car_->hit_flags = kHit_hit | kHit_big_bang;
  car_->last_hitter = player_;
  Step(2100);
  EXPECT_EQ(o_->objective, kObjective_pursue_and_twat);
  EXPECT_EQ(o_->pursued_car, player_);
  EXPECT_EQ(gAI_step.pursuing, 1);
  const int step = static_cast<int>(10 + 40 * o_->aggressiveness);
  EXPECT_EQ(definitions_[0].grudge, 20 + step) << "raised from at least 20";
  EXPECT_EQ(GetOpponentStatusCode(car_), 1);
  // The grudge faded below 15: the pursuit is over and the opponent chooses again.
  definitions_[0].grudge = 14;
  gAI_clock = 2200;
  ProcessObjective(o_, 1);
  EXPECT_NE(o_->flags & kOpponent_must_choose, 0u);
  EXPECT_EQ(gAI_step.pursuing, 0);
}

TEST_F(OpponentStep, APursuerBacksOffAStillQuarryAfterRammingIt) {
  definitions_[0].grudge = 60;
  PutOpponentAt(20);
  StartRecordingTrail(player_);
  gAI_clock = 20000;
  NewObjective(o_, kObjective_pursue_and_twat, player_);
  o_->last_pursuee_contact = 20000;
  o_->hold_until = 0;
  const float m = car_->collision_object->mass;
  auto process = [&](uint32_t at) {
    gAI_clock = at;
    RefreshPlayerDistance(o_);
    ProcessObjective(o_, 1);
  };
  process(21000);
  EXPECT_NE(o_->pursuit_state, ePCS_backing_up) << "not until a second after the contact";
  process(21001);
  ASSERT_EQ(o_->pursuit_state, ePCS_backing_up);
  process(23201);
  EXPECT_FLOAT_EQ(car_->drive_force, -8.0f * m) << "reversing for 2.2 s";
  EXPECT_EQ(car_->curvature, 0.0f);
  process(23202);
  EXPECT_EQ(car_->drive_force, 0.0f);
  EXPECT_FLOAT_EQ(car_->brake_force, 15.0f * m) << "then braking";
  process(24001);
  EXPECT_FLOAT_EQ(car_->brake_force, 15.0f * m);
  process(24002);
  EXPECT_EQ(car_->brake_force, 0.0f);
  EXPECT_EQ(o_->pursuit_state, ePCS_what_now) << "and comes again";
}

TEST(PursuitLead, TheTargetLeadsTheQuarryByHalfTheTimeToClose) {
  const qv_vector3 still{}, at{{0, 0, 0}}, quarry{{20, 0, 0}}, fleeing{{10, 0, 0}};
  const qv_vector3 lead = PursuitLeadPoint(at, still, quarry, fleeing);
  EXPECT_FLOAT_EQ(lead.v[0], 30.0f) << "20 away closing at 10: one second ahead";
  const qv_vector3 crawling{{0.5f, 0, 0}};
  EXPECT_FLOAT_EQ(PursuitLeadPoint(at, still, quarry, crawling).v[0], 20.0f) << "closing below 1: no lead";
}

// The player's car driving along -z from the origin, its trail started at 0.
// (A scene, so that the world's models are prepared for the line queries.)
class PlayerTrail : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    car_.direction = {{0, 0, -1}};
    gAI_clock = 0;
    StartRecordingTrail(&car_);
  }
  void TearDown() override {
    wall_.reset();
    SceneTest::TearDown();
  }
  // An update 600 ms on with the car at (x, 0, z) heading along direction.
  void DriveTo(float x, float z, qv_vector3 direction = {{0, 0, -1}}) {
    gAI_clock += 600;
    car_.pos = {{x, 0, z}};
    car_.direction = direction;
    UpdateTrail(&car_);
  }
  // A wall across the road at z = -3.
  void BuildWall() {
    const qv_vector3 corners[4] = {{{-5, -1, -3}}, {{5, -1, -3}}, {{5, 2, -3}}, {{-5, 2, -3}}};
    wall_ = std::make_unique<tQuad_world>(corners);
  }
  tCar_spec car_{};
  std::unique_ptr<tQuad_world> wall_;
};

TEST_F(PlayerTrail, StraightOnOpenGroundTheNewestPointFollowsTheCar) {
  ASSERT_EQ(car_.trail.point_count, 2);
  EXPECT_FLOAT_EQ(car_.trail.points[0].v[2], 0.2f) << "the first point is raised 0.2 in z";
  for (int i = 1; i <= 5; ++i) DriveTo(0, -5.0f * i);
  EXPECT_EQ(car_.trail.point_count, 2) << "nothing blocks the line and the car never turned";
  EXPECT_FLOAT_EQ(car_.trail.points[1].v[2], -25.0f);
}

TEST_F(PlayerTrail, ATurnCommitsAPointOnceTheCarIsTwoAway) {
  const qv_vector3 east = {{1, 0, 0}};
  DriveTo(1.0f, -1.0f, east);
  EXPECT_EQ(car_.trail.point_count, 2) << "turned, but only 1.4 from the last point";
  EXPECT_EQ(car_.trail.deviated, 1);
  DriveTo(2.0f, -1.0f, east);
  ASSERT_EQ(car_.trail.point_count, 3);
  EXPECT_FLOAT_EQ(car_.trail.points[1].v[0], 1.0f) << "the point the trail held is committed";
  EXPECT_FLOAT_EQ(car_.trail.points[2].v[0], 2.0f);
  EXPECT_EQ(car_.trail.deviated, 0);
}

TEST_F(PlayerTrail, ABlockedLineCommitsAPointPastOneAndAHalf) {
  BuildWall();
  DriveTo(0, -1.4f);
  EXPECT_EQ(car_.trail.point_count, 2);
  DriveTo(0, -4.0f);
  EXPECT_EQ(car_.trail.point_count, 3) << "the wall hides the car from the last point";
}

TEST_F(PlayerTrail, PastTwentyFivePointsTheOldestIsDroppedEachCommit) {
  const qv_vector3 turns[2] = {{{1, 0, 0}}, {{0, 0, -1}}};
  float z = 0;
  for (int i = 0; car_.trail.point_count < kMax_trail_points; ++i) {
    z -= 3;
    DriveTo(0, z, turns[i % 2]);
    ASSERT_LT(i, 100);
    EXPECT_EQ(car_.trail.shifted, 0);
  }
  const qv_vector3 second = car_.trail.points[1];
  int i = 0;
  do {
    z -= 3;
    DriveTo(0, z, turns[i++ % 2]);
  } while (!car_.trail.shifted && i < 4);
  ASSERT_EQ(car_.trail.shifted, 1);
  EXPECT_EQ(car_.trail.point_count, kMax_trail_points);
  EXPECT_FLOAT_EQ(car_.trail.points[0].v[2], second.v[2]);
  DriveTo(0, z - 0.1f);
  EXPECT_EQ(car_.trail.shifted, 0) << "shifted for one step only";
}

}  // namespace
