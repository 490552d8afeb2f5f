// The race maps: the head-up map's geometry and its moves, the icon headings,
// STATUS.TXT, and tracking an opponent with the key commands.
#include "frontend/headup_map.h"

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/pixelmap/qv_pixelmap_files.h"
#include "engine/scene/qv_actor.h"
#include "frontend/headup.h"
#include "frontend/map_window.h"
#include "frontend_fixture.h"
#include "game/data/headup_map.h"
#include "game/data/opponents.h"
#include "game/data/options.h"
#include "game/net/network.h"
#include "game/network/net_scoring.h"
#include "game/records/car.h"
#include "game/records/net_mode.h"
#include "game/records/race_info.h"
#include "game/records/race_progress.h"
#include "game/roster/race_cars.h"
#include "platform/screen.h"
#include "services/data_files.h"
#include "services/key_state.h"
#include "support/fake_input.h"

namespace {

// Checks the race maps through the same global state the game uses: head-up map placement, car
// icon headings, status lines, checkpoint visibility and the tracked opponent. The fixture resets
// the head-up slots and the map before each test and installs a small text table. Tests then fill
// in cars, keys, files or network players and read the outcome from return values or from the
// head-up slot with key 4. Cars are registered by pointer and often live on the test's stack, so
// the teardown drops them before the next test runs.
class HeadupMap : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    ResetHeadups();
    ResetHeadupMap();
    // Texts are looked up by index: 250 to 252 serve the tracking messages, 256 to 259 the
    // pronouns put into status lines. The other entries stay null.
    texts_[250] = "No opponent to show";
    texts_[251] = "Tracking ";
    texts_[252] = "Opponent name hidden";
    texts_[256] = "he";
    texts_[257] = "she";
    texts_[258] = "his";
    texts_[259] = "her";
    SetMiscTexts(texts_);
  }
  void TearDown() override {
    SetInputDevices(nullptr);
    SetMiscTexts({});
    gBack_screen = nullptr;
    // The race list and the tracked opponent hold pointers to cars declared inside a test body,
    // which are gone by the time this runs. Both must be emptied or the next test would start with
    // dangling cars.
    ClearRaceCars();
    StopTrackingOpponent();
    DisposeHeadupMap();
    ResetHeadups();
    ResetHeadupMap();
    FrontEndTest::TearDown();
  }
  // Finds the live slot with key 4, the one the tracking messages are shown under. A freed slot
  // can still hold its old key and text, so the type is checked as well.
  static std::string Message() {
    for (const tHeadup& h : gHeadups)
      if (h.type != kHeadup_free && h.key == 4) return h.text;
    return "";
  }
  const char* texts_[300] = {};
};

// The left edge rounds up to a multiple of 4 (229 gives 232) and so does the size, which is capped
// at 64. The border is 3 plus 0.3 of the larger shown side, rounded down to a multiple of 4: for
// 64 that is 22.2, so 20. The work size is the larger side plus a border on both ends, 64 + 2 x 20
// = 104.
TEST_F(HeadupMap, GeometryRoundsCapsAndBorders) {
  struct Case {
    float x;
    int width, height;
    int left, shown_width, shown_height, border, work_size;
  } cases[] = {
      {228, 48, 48, 228, 48, 48, 16, 80},   // 3 + 48 x 0.3 = 17.4 -> 16
      {229, 70, 40, 232, 64, 40, 20, 104},  // 70 -> 64; the wider axis gives the border
      {0, 61, 64, 0, 64, 64, 20, 104},      // 61 rounds up to 64
      {1, 8, 4, 4, 8, 4, 4, 16},
  };
  for (const Case& c : cases) {
    const tHeadup_map_geometry g = HeadupMapGeometry(c.x, 10, c.width, c.height);
    EXPECT_EQ(g.left, c.left) << c.width;
    EXPECT_EQ(g.width, c.shown_width) << c.width;
    EXPECT_EQ(g.height, c.shown_height) << c.width;
    EXPECT_EQ(g.border, c.border) << c.width;
    EXPECT_EQ(g.work_size, c.work_size) << c.width;
  }
}

// Each step is 22.5 degrees, and the heading counts down as the yaw grows: 90 degrees is four
// steps, giving 16 - 4 = 12. Yaws round to the nearest step, so 11 and 359 both give 0, and the
// result wraps to stay within 0 to 15.
TEST_F(HeadupMap, IconHeadingTurnsAnticlockwiseInSixteenSteps) {
  const struct {
    float yaw;
    int heading;
  } cases[] = {{0, 0}, {11, 0}, {359, 0}, {90, 12}, {180, 8}, {270, 4}, {22.5f, 15}, {337.5f, 1}};
  for (const auto& c : cases) EXPECT_EQ(CarIconHeading(c.yaw), c.heading) << c.yaw;
}

TEST_F(HeadupMap, MovingRightStopsAtTheScreensEdgeLessTheMapAndItsGap) {
  gBack_screen = Pixelmap(QV_PMT_RGB_565, 640, 480);
  gScreen_pixel_type = QV_PMT_RGB_565;
  gHeadup_map.width = gHeadup_map.height = 48;
  PlaceHeadupMap(560, 100);
  // Every action starts without a key, so the one bound at index 34, which moves the map right, is
  // the single action the held key can set off.
  std::vector<int> map(kKey_map_size, kKey_none);
  map[34] = kKey_a;
  ASSERT_TRUE(SetKeyMap(map));
  gFake_input = FakeInput{};
  SetInputDevices(&kFake_input_devices);
  gFake_input.held[kKey_a] = true;
  gGame_clock.frame_period = 1000;  // 50 pixels a frame
  // From 560 the first step of 50 would reach 610, past the limit of 584. The later frames show
  // that the map rests at the limit instead of creeping on or jumping back.
  for (int frame = 0; frame < 4; ++frame) {
    gClock_ms += 1000;  // each look polls the keys afresh
    AdjustHeadupMapByKeys(1);
  }
  EXPECT_FLOAT_EQ(gHeadup_map_geometry.x, 640 - 48 - 8);
  // The whole-number position used for the map must follow the floating-point one that the keys
  // move.
  EXPECT_EQ(gHeadup_map.x, 584);
  EXPECT_FLOAT_EQ(gHeadup_map_geometry.y, 100) << "only the held direction moves";
  gClock_ms += 1000;
  AdjustHeadupMapByKeys(0);
  EXPECT_FLOAT_EQ(gHeadup_map_geometry.x, 584) << "not while moving is not allowed";
}

TEST_F(HeadupMap, StatusTextsKeepTenLinesAStatus) {
  std::string text = "// comment\n1\nRacing\n12\n";
  for (int i = 0; i < 12; ++i) text += "line " + std::to_string(i) + "\n";
  for (int code = 2; code < kStatus_codes; ++code) text += "1\nstatus " + std::to_string(code) + "\n";
  Data("STATUS.TXT", text);
  ASSERT_EQ(LoadStatusTexts(), 1);
  EXPECT_EQ(StatusLineCount(0), 1);
  EXPECT_STREQ(StatusLine(0, 0), "Racing");
  EXPECT_EQ(StatusLineCount(1), kMax_status_lines);
  EXPECT_STREQ(StatusLine(1, 9), "line 9");
  EXPECT_STREQ(StatusLine(2, 0), "status 2") << "surplus lines are skipped, not read as the next status";
  EXPECT_EQ(StatusLine(1, 10), nullptr);
  EXPECT_EQ(StatusLine(9, 0), nullptr);
}

TEST_F(HeadupMap, TheSampleStatusTextsGiveEachStatusItsOwnLines) {
  // A line the reader skips as a comment would shift every later status.
  std::ifstream sample(RM_SAMPLE_DATA_DIR "/STATUS.TXT");
  ASSERT_TRUE(sample.good());
  std::stringstream text;
  text << sample.rdbuf();
  Data("STATUS.TXT", text.str());
  ASSERT_EQ(LoadStatusTexts(), 1);
  const struct {
    int lines;
    const char* first;
    const char* last;
  } statuses[kStatus_codes] = {
      {3, "Racing for the flag", "Pushing for the next checkpoint"},
      {3, "Coming after you", "Closing in on & target"},
      {2, "Running scared", "Keeping & distance"},
      {2, "Cruising", "Biding & time"},
      {1, "Frozen solid", "Frozen solid"},
      {2, "Struggling to get back on the road", "Lost: % cannot find & way"},
      {1, "Waiting for the green light", "Waiting for the green light"},
      {1, "Held at the start", "Held at the start"},
      {2, "WASTED", "Out of the race"},
  };
  for (int code = 0; code < kStatus_codes; ++code) {
    const auto& s = statuses[code];
    ASSERT_EQ(StatusLineCount(code), s.lines) << code;
    // The count and both end lines are compared, so a status that lost a line or took one from its
    // neighbour shows up at the status where it happened.
    EXPECT_STREQ(StatusLine(code, 0), s.first) << code;
    EXPECT_STREQ(StatusLine(code, s.lines - 1), s.last) << code;
  }
}

// % becomes he or she and & becomes his or her, wherever they stand, so "%s" turns into "hes". The
// size includes the terminator: with 6, "she is fast" keeps five characters, "she i".
TEST_F(HeadupMap, StatusLinesTakeTheDriversPronounsAndNothingElse) {
  const struct {
    const char* line;
    int female;
    size_t size;
    const char* shown;
  } cases[] = {
      {"% has & eyes on it", 0, 64, "he has his eyes on it"},
      {"% has & eyes on it", 1, 64, "she has her eyes on it"},
      {"%s %d %n &&", 0, 64, "hes hed hen hishis"},  // never a format
      {"% is fast", 1, 6, "she i"},                  // cut to fit
      {"", 0, 8, ""},
  };
  for (const auto& c : cases) {
    char out[64];
    FillStatusPronouns(out, c.size, c.line, c.female);
    EXPECT_STREQ(out, c.shown) << c.line;
  }
}

// No STATUS.TXT is written for this test, so the load has nothing to read and returns 0.
TEST_F(HeadupMap, MissingStatusTextsAreReported) { EXPECT_EQ(LoadStatusTexts(), 0); }

// The score word is read by game type. In a checkpoints game bit i stands for checkpoint i, so
// 0b1010 shows 1 and 3. In a sequence game it counts the checkpoints passed, and 6 modulo 4 gives
// index 2; a negative count shows none. Other types, such as points, show them all.
TEST_F(HeadupMap, CheckpointGamesShowOnlyTheCheckpointsStillToReach) {
  gRace_info.checkpoint_count = 4;
  gNumber_of_net_players = 2;
  gThis_net_player_index = 1;
  const struct {
    int type;
    int32_t word;  // our player's checkpoint word
    const char* shown;
  } cases[] = {
      {kNet_type_checkpoints, 0b1010, "0101"},  // each bit still set is to reach
      {kNet_type_checkpoints, 0, "0000"},
      {kNet_type_sequence, 6, "0010"},   // six passed: the third of four is next
      {kNet_type_sequence, -1, "0000"},  // out of the game
      {kNet_type_points, 0, "1111"},
  };
  gNet_mode = eNet_mode_client;
  for (const auto& c : cases) {
    gNet_game_type = c.type;
    gNet_players[1].score = c.word;
    std::string shown;
    for (int i = 0; i < 4; ++i) shown += CheckpointShownOnMap(i) ? '1' : '0';
    EXPECT_EQ(shown, c.shown) << c.type << " " << c.word;
  }
  gNet_mode = eNet_mode_none;
  EXPECT_EQ(CheckpointShownOnMap(2), 1) << "outside network games every checkpoint shows";
  // The network globals are not part of the fixture's teardown, so they are put back by hand here.
  gNet_game_type = 0;
  gNumber_of_net_players = 0;
  gThis_net_player_index = 0;
  gNet_players[1].score = 0;
  gRace_info.checkpoint_count = 0;
}

TEST_F(HeadupMap, CyclingSkipsCarsOutOfTheRaceAndWraps) {
  tCar_spec cars[3]{};
  const char* names[3] = {"Ann", "Bob", "Cy"};
  for (int i = 0; i < 3; ++i) {
    cars[i].driver = 6;
    snprintf(cars[i].driver_name, sizeof cars[i].driver_name, "%s", names[i]);
    ASSERT_EQ(AddRaceCar(kVehicle_opponent, &cars[i]), 1);
  }
  // Bob is wasted, so cycling goes from Ann to Cy and then wraps to Ann. That the first cycle
  // picks Ann shows that the search begins at the front of the list when nobody is tracked.
  cars[1].wasted = 1;
  ShowTrackedOpponent();
  EXPECT_EQ(Message(), "No opponent to show");
  const tCar_spec* expected[] = {&cars[0], &cars[2], &cars[0]};
  for (const tCar_spec* car : expected) {
    CycleTrackedOpponent();
    EXPECT_EQ(TrackedOpponent(), car);
    EXPECT_EQ(Message(), std::string("Tracking ") + car->driver_name);
  }
  ShowTrackedOpponent();
  EXPECT_EQ(Message(), "Opponent name hidden") << "a second press hides the name";
  ShowTrackedOpponent();
  EXPECT_EQ(Message(), "Tracking Ann");
}

// A network player's car freed mid-race is tracked no more: the panel would
// draw it from freed memory.
TEST_F(HeadupMap, ACarLeavingMidRaceIsTrackedNoMore) {
  tCar_spec cars[2]{};
  for (tCar_spec& car : cars) {
    car.driver = 7;
    ASSERT_EQ(AddRaceCar(kVehicle_net_player, &car), 1);
  }
  gNet_mode = eNet_mode_client;
  CycleTrackedOpponent();
  ASSERT_EQ(TrackedOpponent(), &cars[0]);
  // Forgetting compares the car given with the tracked one, so the departure of a car that is not
  // tracked must leave the tracking alone.
  ForgetHeadupMapCar(&cars[1]);
  EXPECT_EQ(TrackedOpponent(), &cars[0]) << "another car stays tracked";
  RemoveRaceCar(&cars[0]);
  ForgetHeadupMapCar(&cars[0]);
  EXPECT_EQ(TrackedOpponent(), nullptr);
  ShowTrackedOpponent();
  EXPECT_EQ(Message(), "No opponent to show");
  gNet_mode = eNet_mode_none;
}

// The map shows the opponents (wrecks too) and the other network players
// only while the race's cars-on-map flag is set, the player's own car always
// and last; police cars never.
TEST_F(HeadupMap, TheMapShowsTheRacesCarsAsItsFlagSays) {
  qv_actor actor{};
  tCar_spec rivals[2]{}, player_net{}, police{};
  for (tCar_spec* car : {&rivals[0], &rivals[1], &player_net, &police}) car->car_master_actor = &actor;
  rivals[1].wasted = 1;
  ASSERT_EQ(AddRaceCar(kVehicle_opponent, &rivals[0]), 1);
  ASSERT_EQ(AddRaceCar(kVehicle_opponent, &rivals[1]), 1);
  ASSERT_EQ(AddRaceCar(kVehicle_net_player, &player_net), 1);
  ASSERT_EQ(AddRaceCar(kVehicle_police, &police), 1);
  tCar_spec* own = GetCarSpec(kVehicle_player, 0);
  ASSERT_NE(own, nullptr);
  // The player's own car outlasts the test while the actor is local, so its former actor is kept
  // here and put back at the end.
  qv_actor* own_actor = own->car_master_actor;
  own->car_master_actor = &actor;
  // Collects the cars in the order the map draws them. The function fills the array and returns
  // how many entries count, so the rest are not read.
  const auto shown = [] {
    std::array<tMap_car, kMax_map_cars> cars{};
    std::vector<tCar_spec*> order;
    for (int i = 0, n = MapCarsInDrawingOrder(cars); i < n; ++i) order.push_back(cars[static_cast<size_t>(i)].car);
    return order;
  };
  gRace_progress.cars_on_map = 1;
  EXPECT_EQ(shown(), (std::vector<tCar_spec*>{&rivals[0], &rivals[1], &player_net, own}));
  gRace_progress.cars_on_map = 0;
  EXPECT_EQ(shown(), (std::vector<tCar_spec*>{own}));
  own->car_master_actor = own_actor;
}

// The sample car icons follow the car list: the icon of entry i (a network
// player's car choice, an opponent car's index) shows the paint of the car
// that entry drives, as its grid image does.
TEST_F(HeadupMap, TheSampleCarIconsShowEachEntrysCar) {
  SetDataDirectory(RM_SAMPLE_DATA_DIR);
  LoadOpponents();
  qv_pixelmap* icons = QvPixelmapLoad(RM_SAMPLE_DATA_DIR "/64X48X8/PIXELMAP/PIX16/CARICONS.PIX");
  ASSERT_NE(icons, nullptr);
  constexpr int kRow = 16;  // the icons' row height; each body's middle at (4, 8) of its row
  // Rows are stepped in bytes and pixels in 16-bit units, since a row may be longer than its
  // visible width.
  const auto at = [](const qv_pixelmap* pm, int x, int y) {
    return reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(pm->pixels) + y * pm->row_bytes)[x];
  };
  // Makes sure the loop below has entries to compare; with an empty list it would pass without
  // checking a single icon.
  ASSERT_GT(gOpponent_count, 2);
  // Entry i owns rows 16i to 16i + 15, so entry 2 is sampled at row 40. The loop ends early when
  // the icon sheet has no full row left.
  for (int i = 0; i < gOpponent_count && (i + 1) * kRow <= icons->height; ++i) {
    std::string car = gOpponents[i].car_file_name;
    // The car's file name loses its extension and gains "G.PIX" to name its grid image.
    car = car.substr(0, car.find('.'));
    qv_pixelmap* grid = QvPixelmapLoad((std::string(RM_SAMPLE_DATA_DIR "/PIXELMAP/PIX16/") + car + "G.PIX").c_str());
    ASSERT_NE(grid, nullptr) << car;
    EXPECT_EQ(at(icons, 4, i * kRow + 8), at(grid, grid->width / 2, grid->height / 2)) << gOpponents[i].name;
    QvPixelmapFree(grid);
  }
  QvPixelmapFree(icons);
  FreeOpponents();
}

}  // namespace
