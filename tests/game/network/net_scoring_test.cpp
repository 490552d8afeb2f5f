// The host's referee over player records: points for going out, eliminations,
// the tag's hand-over rules, checkpoints given back, wasted notices and the
// ranking; hostile scoring items change nothing.
#include "game/network/net_scoring.h"

#include <cstring>
#include <utility>

#include "cars/car_physics.h"
#include "engine/core/qv_core.h"
#include "frontend/headup.h"
#include "game/data/general_parameters.h"
#include "game/data/options.h"
#include "game/drawing/graf_data.h"
#include "game/drawing/palettes.h"
#include "game/hooks/up_calls.h"
#include "game/network/net_car_states.h"
#include "game/network/net_race_start.h"
#include "game/network/net_scoreboard.h"
#include "net_scoring_fixture.h"
#include "physics/zolt/zolt.h"
#include "platform/screen.h"

namespace net_scoring_test {
namespace {

using NetScoring = NetScoringTest;

bool HeadupShows(const char* text) {
  for (const tHeadup& h : gHeadups)
    if (h.type != kHeadup_free && strcmp(h.text, text) == 0) return true;
  return false;
}

TEST_F(NetScoring, SurvivalPointsGoToThoseOutAndTheLastOneInWins) {
  Players(3, kNet_type_survival);
  EXPECT_EQ(P(0).score, 100);
  NetRefereeFrame();
  EXPECT_TRUE(Sent(24).empty());
  cars_[1]->wasted = 1;
  NetRefereeFrame();
  EXPECT_EQ(P(1).championship_points, 4);  // two still in
  EXPECT_EQ(P(1).score, -kNet_out_score);
  ASSERT_EQ(SentTo(24, 2).size(), 1u);
  EXPECT_EQ(S32At(SentTo(24, 2)[0].bytes, 4), static_cast<int32_t>(Id(1)));
  EXPECT_EQ(S32At(SentTo(24, 2)[0].bytes, 8), kNet_culprit_self);
  NetRefereeFrame();
  EXPECT_EQ(SentTo(24, 2).size(), 1u);  // one notice per wasting

  cars_[0]->wasted = 1;
  NetRefereeFrame();
  EXPECT_EQ(P(0).championship_points, 6);  // one still in
  EXPECT_EQ(P(2).championship_points, 10);
  EXPECT_EQ(P(2).games_won, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(P(i).games_played, 1);
  EXPECT_EQ(RaceOverSentTo(2), 7);
  EXPECT_EQ(RaceOverSentTo(1), 8);
  ASSERT_EQ(SentTo(29, 1).size(), 1u);
  EXPECT_EQ(S32At(SentTo(29, 1)[0].bytes, 4 + 2 * 12 + 8), 10);  // the winner's championship points
}

TEST_F(NetScoring, SequenceEliminatesTheSingleLastButNotATie) {
  Players(3, kNet_type_sequence);
  NetRefereeFrame();  // all 0: no single lowest
  for (int i = 0; i < 3; ++i) EXPECT_EQ(P(i).score, 0);
  P(0).score = 1;
  P(1).score = 1;
  NetRefereeFrame();
  EXPECT_EQ(P(2).score, -1);
  EXPECT_EQ(P(2).wasted_notice_sent, 1);
  EXPECT_EQ(cars_[2]->wasted, 1);
  EXPECT_EQ(P(2).championship_points, 4);  // two others in
  ASSERT_EQ(Sent(26).size(), 1u);
  EXPECT_EQ(Sent(26)[0].to, Id(2));
  EXPECT_EQ(S32At(Sent(26)[0].bytes, 4), kNet_special_eliminated);
  EXPECT_EQ(P(0).games_won, 0);  // two still race

  P(0).score = 2;
  NetRefereeFrame();  // B alone last: out, and A wins
  EXPECT_EQ(P(1).score, -1);
  EXPECT_EQ(P(1).championship_points, 6);
  EXPECT_EQ(P(0).games_won, 1);
  EXPECT_EQ(RaceOverSentTo(1), 8);
  EXPECT_EQ(P(0).championship_points, 10);
}

TEST_F(NetScoring, TheTagNeverGoesStraightBackNorChangesTwiceIn500Ms) {
  Players(3, kNet_type_tag, 60000);
  At(10000);
  NetMakePlayerIt(1);
  EXPECT_EQ(NetTaggedPlayer(), 1);
  At(10300);
  NetMakePlayerIt(2);  // within 500 ms
  EXPECT_EQ(NetTaggedPlayer(), 1);
  At(10600);
  NetMakePlayerIt(2);
  EXPECT_EQ(NetTaggedPlayer(), 2);
  At(11200);
  NetMakePlayerIt(1);  // straight back through the same contact
  EXPECT_EQ(NetTaggedPlayer(), 2);
  // Once the two cars are 2 units apart the referee forgets who had it.
  cars_[1]->pos = {{3, 0, 0}};
  NetRefereeFrame();
  NetMakePlayerIt(1);
  EXPECT_EQ(NetTaggedPlayer(), 1);
  // Other game types have no tag.
  gCurrent_net_game.type = kNet_type_kills;
  At(20000);
  NetMakePlayerIt(0);
  EXPECT_EQ(NetTaggedPlayer(), 1);
}

TEST_F(NetScoring, TagTimeCountsForTheTaggedPlayerOnlyAfterTheCountdown) {
  Players(2, kNet_type_tag, 100);
  gProgram_state.race_running = 1;
  NetSetItPlayer(1);
  gRace_progress.start_countdown = 3;
  NetRefereeFrame();
  EXPECT_EQ(P(1).score, 0);
  gRace_progress.start_countdown = 0;
  NetRefereeFrame();
  NetRefereeFrame();
  EXPECT_EQ(P(1).score, 80);
  EXPECT_EQ(P(0).score, 0);
  NetRefereeFrame();  // 120 reaches the target
  EXPECT_EQ(RaceOverSentTo(1), 7);
}

TEST_F(NetScoring, AWastedCarGivesBackOneVisitedCheckpointAndNothingWithoutAVisit) {
  gRace_progress.checkpoints_per_lap = 3;
  Players(2, kNet_type_checkpoints);
  NetRefereeFrame();
  EXPECT_EQ(P(1).score >> 16, 3);  // three to visit
  const int32_t unvisited = P(1).score;
  cars_[1]->wasted = 1;
  NetRefereeFrame();
  EXPECT_EQ(P(1).score, unvisited);
  EXPECT_NE(P(1).respawn_time, 0u);

  P(0).score &= ~0b110;  // A visited 1 and 2
  NetRefereeFrame();
  EXPECT_EQ(P(0).score >> 16, 1);
  cars_[0]->wasted = 1;
  NetRefereeFrame();
  EXPECT_EQ(P(0).score >> 16, 2);
  EXPECT_EQ(P(0).score & 1, 1);
}

TEST_F(NetScoring, PointsGameNeedsItsTargetAndHalvesTheWastedScore) {
  gProgram_state.race_running = 1;
  Players(2, kNet_type_points);  // no target in the settings
  EXPECT_EQ(gNet_scoring.points_target, 0);
  NetRefereeFrame();
  EXPECT_TRUE(Sent(9).empty());  // not won on the first frame
  P(1).score = -7;
  cars_[1]->wasted = 1;
  NetRefereeFrame();
  EXPECT_EQ(P(1).score, -3);  // halved toward zero

  gCurrent_net_game.options.target_value = 5;
  ResetNetScores();
  EXPECT_EQ(gNet_scoring.points_target, 5);
  P(0).score = 5;
  NetRefereeFrame();
  EXPECT_EQ(P(0).games_won, 1);
  EXPECT_EQ(RaceOverSentTo(1), 8);
}

TEST_F(NetScoring, KillsGameAnnouncesASelfWastingOnceAndCostsAPoint) {
  Players(2, kNet_type_kills, 10);
  At(5000);
  cars_[1]->wasted = 1;
  NetRefereeFrame();  // the notice comes back to us at once
  EXPECT_EQ(P(1).wasted_time, 5000u);
  Deliver(0, Item(24, {static_cast<int32_t>(Id(1)), kNet_culprit_self}));  // a second wasting
  At(5400);
  NetRefereeFrame();
  EXPECT_EQ(P(1).score, 0);
  At(5600);
  NetRefereeFrame();
  EXPECT_EQ(P(1).score, -1);
  At(6000);
  NetRefereeFrame();
  EXPECT_EQ(P(1).score, -1);
  NetFlushContents();
  EXPECT_EQ(Sent(12).size(), 1u);  // announced once
}

TEST_F(NetScoring, AMutualWastingWithinASecondShowsTheFourPartText) {
  // The host's crashes tell everybody, itself first.
  Players(3, kNet_type_kills, 10);
  At(2000);
  NetSendWastedNotice(cars_[2].get(), cars_[1].get());  // B wastes C
  EXPECT_TRUE(HeadupShows("C T171 B"));
  EXPECT_EQ(P(1).score, 1);
  At(2800);
  NetSendWastedNotice(cars_[1].get(), cars_[2].get());  // C wastes B
  EXPECT_TRUE(HeadupShows("B T126 C T127"));
  EXPECT_EQ(P(2).score, 1);
  // A wasting by a car of no player names nobody.
  ClearAllHeadups();
  At(9000);
  tCar_spec no_player{};
  NetSendWastedNotice(cars_[0].get(), &no_player);
  EXPECT_TRUE(HeadupShows("A T171 T216"));
}

TEST_F(NetScoring, RankOutPlayersByTheOrderTheyWentOutAndAbsentOnesLast) {
  Players(4, kNet_type_survival);
  P(0).score = 40;
  P(1).score = -kNet_out_score;  // out, was third
  P(1).scoreboard_position = 2;
  P(2).score = 90;
  P(3).status = eNet_status_in_menus;
  RankNetPlayers(1);
  EXPECT_EQ(P(2).scoreboard_position, 0);
  EXPECT_EQ(P(0).scoreboard_position, 1);
  EXPECT_EQ(P(1).scoreboard_position, 2);
  EXPECT_EQ(P(3).scoreboard_position, 3);  // untouched

  // Types 3 and 5 rank ascending: fewest checkpoints left / least time first.
  Players(3, kNet_type_tag_out);
  P(0).score = 500;
  P(1).score = 100;
  P(2).score = 100;  // tie: the earlier position first
  RankNetPlayers(1);
  EXPECT_EQ(P(1).scoreboard_position, 0);
  EXPECT_EQ(P(2).scoreboard_position, 1);
  EXPECT_EQ(P(0).scoreboard_position, 2);
}

struct tHostile_case {
  const char* name;
  uint8_t type;
  std::vector<int32_t> fields;
};

TEST_F(NetScoring, HostileScoringItemsChangeNothing) {
  const tHostile_case cases[] = {
      {"race over with a reason out of range", 9, {99}},
      {"race over with a negative reason", 9, {-5}},
      {"wasted notice for an unknown player", 24, {0x12345678, -1}},
      {"special event with an unknown code", 26, {77, 1, 2, 3, 4}},
      {"wrong checkpoint far beyond the checkpoints", 26, {1, 1 << 30, 0, 0, 0}},
  };
  for (const tHostile_case& c : cases) {
    SCOPED_TRACE(c.name);
    gNet_mode = eNet_mode_client;
    gProgram_state.race_running = 1;
    Players(3, kNet_type_checkpoints);
    gThis_net_player_index = 1;
    tNet_player before = P(1);
    Deliver(0, Item(c.type, c.fields));             // from the host, whose items these are
    before.last_heard_time = P(1).last_heard_time;  // the message layer notes every arrival
    EXPECT_EQ(memcmp(&before, &P(1), sizeof before), 0);
    EXPECT_EQ(gRace_progress.race_over_reason, -1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cars_[i]->wasted, 0);
  }
}

// Respawns and hits stamp a car on the one clock its states are compared on,
// the physics clock, which may stand still while the race clock runs on (a
// stall, and the race's start, part them). The host refuses its driver's
// states from before each, and takes those from after.
TEST_F(NetScoring, ResetStampsOfRespawnsAndHitsShareThePhysicsClock) {
  gRace_progress.race_over_reason = kRace_over_none;
  gGame_clock.race_start_stamp = OsClockMs() - 60000;  // the race clock ran on to 60 s...
  ZoltResetWorld();
  ZoltStepWorld(nullptr, 20000, 0);  // ...while the physics clock stood at 20 s
  Players(2, kNet_type_points);
  // The driver's state, with the reset stamp its machine holds.
  const auto state = [&](uint32_t physics_ms, uint32_t stamp) {
    std::vector<uint8_t> item(kNet_max_batched_item_size);
    const uint32_t saved = cars_[1]->net_applied_stamp;
    cars_[1]->net_applied_stamp = stamp;
    item.resize(NetBuildCarState(cars_[1].get(), Id(1), physics_ms, item, false));
    cars_[1]->net_applied_stamp = saved;
    return item;
  };
  const auto taken = [&](const std::vector<uint8_t>& item) {
    cars_[1]->net_state_pending = 0;
    cars_[1]->net_state_time = 0;
    Deliver(1, item);
    return cars_[1]->net_state_pending != 0;
  };
  At(6000);
  P(1).respawn_time = 6000;
  NetRefereeFrame();
  const uint32_t respawned = cars_[1]->net_applied_stamp;
  EXPECT_EQ(respawned, 20000 + kNet_reset_stamp_ahead_ms);
  EXPECT_FALSE(taken(state(20040, respawned - 60))) << "a state of the wasted car was taken";
  EXPECT_TRUE(taken(state(20120, respawned))) << "the driver's state after the respawn was refused";
  // A hit later on stamps higher still: the respawn's stamp is stale then.
  ZoltStepWorld(nullptr, 20200, 0);
  MarkNetStatesStaleBefore(cars_[1].get(), 40);
  EXPECT_GT(cars_[1]->net_applied_stamp, respawned);
  EXPECT_FALSE(taken(state(20240, respawned))) << "a state from before the hit was taken";
  ZoltResetWorld();
}

// A respawn is a reset of the car: the states its driver sent of the wasted
// car, still on their way, are older and do not put it back; our own car's
// reset (the host's or, on a client, the host's grid row) gives us the
// game's starting credits (not those of the settings we would host with) and
// brings the game type's respawn text 2 s later.
TEST_F(NetScoring, ARespawnedCarStaysRespawnedAndOurOwnIsAnnounced) {
  gRace_progress.race_over_reason = kRace_over_none;
  gGame_clock.race_start_stamp = OsClockMs();
  Players(2, kNet_type_points);
  std::vector<uint8_t> wasted_state(kNet_max_batched_item_size);  // its driver's, of the car as wasted
  wasted_state.resize(NetBuildCarState(cars_[1].get(), Id(1), 100, wasted_state, false));
  At(6000);
  P(1).respawn_time = 6000;
  OsClockAdvance(500);
  NetRefereeFrame();
  EXPECT_EQ(P(1).respawn_time, 0u);
  EXPECT_EQ(cars_[1]->net_applied_stamp, ZoltGetWorld()->clock + kNet_reset_stamp_ahead_ms);
  Deliver(1, wasted_state);
  EXPECT_NE(cars_[1]->net_state_pending, kNet_car_state_waiting) << "a state from before the respawn was taken";

  // We are player 1 of player 0's game: the host's row for our car.
  ClearSent();
  NetSendGrid(1);
  ASSERT_FALSE(SentMessages().empty());
  const std::vector<uint8_t> row = SentMessages()[0].bytes;  // the grid item travels alone
  ASSERT_EQ(row[1], kNet_item_grid);
  gNet_mode = eNet_mode_client;
  gThis_net_player_index = 1;
  cars_[1]->driver = kDriver_local_player;
  gNet_scoring.respawn_announce_time = 0;
  const tGeneral_parameters saved_general = gGeneral;
  for (int i = 0; i < 5; ++i) gGeneral.net_starting_credits[i] = 1000 * (i + 1);
  gCurrent_net_game.options.starting_credits_index = 3;
  gNet_settings[kCurrent_net_settings].starting_credits_index = 1;
  gProgram_state.credits = 0;
  ASSERT_EQ(QvBegin(), QV_OK);  // our car's reset fades the screen, whose palettes live in the engine
  NetReceiveGrid(Received(row, 0));
  ResetPalettes();
  QvEnd();
  EXPECT_EQ(gProgram_state.credits, 4000);
  gGeneral = saved_general;
  gNet_settings[kCurrent_net_settings] = {};
  ClearAllHeadups();
  gNet_scoring.start_announced = 1;  // the game type's text, shown at the start, would hold the line
  At(7999);
  UpdateNetHeadupTexts(0);
  EXPECT_FALSE(HeadupShows("T219"));
  At(8000);
  UpdateNetHeadupTexts(0);
  EXPECT_TRUE(HeadupShows("T219"));
}

// Each scoreboard row shows the car its player chose: that car's row of the
// head-up's car icons, beside the position digit.
TEST_F(NetScoring, ScoreboardRowsShowTheirPlayersCars) {
  ASSERT_EQ(QvBegin(), QV_OK);
  constexpr int kIcon_height = 16;
  static qv_pixelmap* icons;
  icons = QvPixelmapAllocate(QV_PMT_RGB_565, 24, 3 * kIcon_height, nullptr, 0);
  for (int car = 0; car < 3; ++car)
    QvPixelmapRectangleFill(icons, -icons->origin_x, car * kIcon_height - icons->origin_y, 24, kIcon_height,
                            uint32_t(0x0800 * (car + 1)));
  qv_pixelmap* screen = QvPixelmapAllocate(QV_PMT_RGB_565, 640, 480, nullptr, 0);
  qv_pixelmap* const saved_screen = std::exchange(gBack_screen, screen);
  const tHeadup_calls saved_calls = gHeadup_calls;
  gHeadup_calls.car_icons = [] { return icons; };
  gGraf_data = &kGraf_data[1];
  Players(2, kNet_type_survival);
  P(0).car_index = 2;
  P(1).car_index = 0;
  DrawNetScoreboardRows();
  const int32_t* layout = gGraf_data->net_scoreboard;
  for (int row = 0; row < 2; ++row) {
    const int x = layout[0] + layout[9] + 12, y = layout[1] + row * layout[3] + layout[3] / 2;
    EXPECT_EQ(QvPixelmapPixelQuery(screen, x - screen->origin_x, y - screen->origin_y),
              uint32_t(0x0800 * (P(row).car_index + 1)))
        << "row " << row;
  }
  gHeadup_calls = saved_calls;
  gBack_screen = saved_screen;
  ResetGrafData();
  QvPixelmapFree(screen);
  QvPixelmapFree(icons);
  ResetPalettes();
  QvEnd();
}

TEST_F(NetScoring, ClientTakesScoresAndTheTagFromTheHostsItem) {
  gNet_mode = eNet_mode_client;
  Players(3, kNet_type_tag_out, 30000);
  gThis_net_player_index = 1;
  Deliver(0, Item(23, {static_cast<int32_t>(Id(2)), 10, 20, 30, 40, 50, 60}));
  EXPECT_EQ(NetTaggedPlayer(), 2);
  EXPECT_EQ(P(0).score, 10);
  EXPECT_EQ(P(2).score, 30);
  Deliver(0, Item(23, {0x7777, 1, 2, 3}));  // an id of nobody leaves the tag
  EXPECT_EQ(NetTaggedPlayer(), 2);
  EXPECT_FALSE(NetIsDesignatedPlayer());
}

TEST_F(NetScoring, AClientPausedWithoutAScreenWaitsForTheUnpause) {
  ASSERT_EQ(QvBegin(), QV_OK);  // the fade's palettes live in the engine
  gNet_mode = eNet_mode_client;
  Players(3, kNet_type_checkpoints);
  gThis_net_player_index = 1;
  gNet_scoring.pause_armed = 1;
  // The host's unpause is waiting on the network when its pause arrives.
  fake_net::gIncoming_sender = PlayerAddress(0);
  fake_net::gIncoming.push_back(fake_net::Datagram(0, Id(0), {Item(kNet_item_special, {kNet_special_unpause})}));
  Deliver(0, Item(kNet_item_special, {kNet_special_pause}));
  EXPECT_TRUE(fake_net::gIncoming.empty());
  EXPECT_EQ(gNet_scoring.pause_showing, 0);
  EXPECT_EQ(gNet_scoring.pause_armed, 1);  // armed again for the next pause
  ResetPalettes();
  QvEnd();
}

TEST_F(NetScoring, HeadupLinesShowTheGamesTarget) {
  SetMiscTexts(kTexts);
  char text[128];
  FormatNetGameLine(text, sizeof text, kNet_type_kills, 12, 0);
  EXPECT_STREQ(text,
               "T181 \xF8"
               "12\xFA");
  FormatNetGameLine(text, sizeof text, kNet_type_points, 12, 300);
  EXPECT_STREQ(text,
               "T180 \xF8"
               "300\xFA");
  FormatNetGameLine(text, sizeof text, kNet_type_tag, 90000, 0);
  EXPECT_STREQ(text,
               "T182 \xF8"
               "1:30\xFA");
  FormatNetGameLine(text, sizeof text, kNet_type_survival, 12, 0);
  EXPECT_STREQ(text, "");
  FormatNetCreditsLine(text, sizeof text, 2500);
  EXPECT_STREQ(text,
               "\xF8"
               "2500\xFA T94");
  EXPECT_STREQ(FormatNetScore(text, sizeof text, kNet_type_checkpoints, (2 << 16) | 5, 1, 0), "2 left");
  EXPECT_STREQ(FormatNetScore(text, sizeof text, kNet_type_sequence, 4, 1, 0), "T92 -4-");
  EXPECT_STREQ(FormatNetScore(text, sizeof text, kNet_type_survival, -kNet_out_score, 1, 0), "T173");
  EXPECT_STREQ(FormatNetScore(text, sizeof text, kNet_type_survival, -kNet_out_score, 0, 0), "");
}

}  // namespace
}  // namespace net_scoring_test
