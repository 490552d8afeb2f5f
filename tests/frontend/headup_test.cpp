// The head-up display: slots placed by key, the message queue's timing, award
// sums and their texts, rounding, announcements and where the sample layout
// puts them, the full table, and what the instruments draw.
#include "frontend/headup.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/pixelmap/qv_pixelmap_files.h"
#include "frontend/headup_frame.h"
#include "frontend_fixture.h"
#include "game/data/race_images.h"
#include "game/drawing/graf_data.h"
#include "game/hooks/up_calls.h"
#include "game/race/edit_modes.h"
#include "game/race/frame_render.h"
#include "game/records/game_flags.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_progress.h"
#include "game/world/scene_set_up.h"
#include "platform/screen.h"
#include "services/game_clock.h"

namespace {

// Drives the head-up display with a clock the tests set by hand and a small 8-bit screen, then
// reads back slots, credits, time and pixels. Messages and awards go into the shared slot table,
// and ProcessHeadups advances, draws and frees them, so a test sets the time first and processes
// afterwards. The later tests cover the instruments, the sliding change of view layout and the
// rectangles that cover the frame's mask. Much of the state is global, so tests that alter the
// player's car or the image tables put them back themselves.
class Headup : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    ResetHeadups();
    ResetRaceProgress();
    ResetGameClock();
    texts_[12] = "CREDITS";
    texts_[13] = "CREDIT";
    texts_[14] = "LOST";
    SetMiscTexts(texts_);
    // Starting at 10 seconds keeps the first message of a test well clear of the clock's zero, so
    // its timing does not depend on the start-up case.
    At(10000);
    gBack_screen = Pixelmap(QV_PMT_INDEX_8, 200, 100);
    // Slot 1 of the font table: glyphs of 'A' onwards, 3 wide, 2 high.
    tFont& font = gFonts[kFont_orangehead];
    // Every glyph is 3 wide with 1 pixel between, so n characters measure 4n - 1 pixels. The 60
    // glyphs of 2 rows take up the image's 120 rows, all in value 7, so a drawn glyph can be
    // recognised by reading a 7 on the screen.
    font.height = 2, font.spacing = 1, font.first_character = '0', font.count = 60, font.loaded = 1;
    for (int& w : font.widths) w = 3;
    font.image = Pixelmap(QV_PMT_INDEX_8, 3, 120, 7);
    // The three fonts share one image, so text measures and draws the same whichever of them a
    // message asks for.
    gFonts[kFont_bluehead] = gFonts[kFont_mediumhead] = font;
  }
  void TearDown() override {
    SetMiscTexts({});
    gBack_screen = nullptr;
    // A network mode left behind would make a later test's time awards be skipped, and a leftover
    // offset would shift its drawing.
    gNet_mode = eNet_mode_none;
    gHeadup_offset_x = gHeadup_offset_y = 0;
    ResetHeadups();
    FrontEndTest::TearDown();
  }
  // Game time is the frame's time stamp.
  static void At(uint32_t ms) { gGame_clock.frame_time_stamp = ms; }
  // Five seconds on: no award's text shows any more.
  static void Later() { At(gGame_clock.frame_time_stamp + 5000); }
  static int Live() {
    int n = 0;
    for (const tHeadup& h : gHeadups) n += h.type != kHeadup_free;
    return n;
  }
  // Returns a pointer into the slot table itself, so a test can work out a slot's index from it or
  // go on watching the slot after it is freed.
  static const tHeadup* OfKey(int key) {
    for (const tHeadup& h : gHeadups)
      if (h.type != kHeadup_free && h.key == key) return &h;
    return nullptr;
  }
  static std::string Message() {
    const tHeadup* h = OfKey(kHeadup_key_message);
    return h ? h->text : "";
  }
  const char* texts_[300] = {};
};

// "one" appears at 10000, so "two" may follow at 11000 and "three" at 12000, whatever moment each
// was queued. A queued message has no slot yet and returns -1, while one that may not queue takes
// over the line's existing slot and returns its index.
TEST_F(Headup, MessagesOfTheCentredLineFollowOnePerSecond) {
  EXPECT_GE(NewQueueableTextHeadup(4, 0, 5000, -4, "one"), 0);
  At(10300);
  EXPECT_EQ(NewQueueableTextHeadup(4, 0, 5000, -4, "two"), -1) << "queued";
  At(10600);
  NewQueueableTextHeadup(4, 0, 5000, -4, "three");
  const struct {
    uint32_t at;
    const char* shown;
  } frames[] = {{10900, "one"}, {11000, "two"}, {11500, "two"}, {12000, "three"}, {13500, "three"}};
  for (const auto& f : frames) {
    At(f.at);
    ProcessHeadups(16);
    EXPECT_EQ(Message(), f.shown) << f.at;
  }
  EXPECT_EQ(NewTextHeadup(4, 0, 5000, -4, "now", 0), OfKey(4) - gHeadups) << "one that may not queue shows at once";
}

// No text came before: one in the game clock's first second shows at once.
TEST_F(Headup, TheFirstMessageShowsAtOnceInTheClocksFirstSecond) {
  At(300);
  EXPECT_GE(NewQueueableTextHeadup(4, 0, 5000, -4, "first"), 0);
  EXPECT_EQ(Message(), "first");
}

TEST_F(Headup, AFifthQueuedMessageDropsTheOldest) {
  // The lifetime of 0 means the text does not run out, so nothing but the queue changes the line.
  NewQueueableTextHeadup(4, 0, 0, -4, "shown");
  for (const char* t : {"a", "b", "c", "d", "e"}) NewQueueableTextHeadup(4, 0, 0, -4, t);
  std::string order;
  // One message is released at each full second: b, c, d and e at 11000 to 14000. At 15000 the
  // queue is empty and e stays, which gives the second e.
  for (uint32_t t = 11000; t <= 15000; t += 1000) {
    At(t);
    ProcessHeadups(16);
    order += Message();
  }
  EXPECT_EQ(order, "bcdee");
}

// While an award's text is still up, a new award is added to the amount shown: 300 and -500 read
// as a loss of 200. The credits themselves take each award once, 1000 + 300 - 500 = 800. Once the
// text has gone, the next one starts from its own amount, and an amount of 1 takes the singular
// word.
TEST_F(Headup, CreditAwardsAddUpWhileTheirTextShows) {
  gProgram_state.credits = 1000;
  AwardCredits(300);
  EXPECT_EQ(Message(), "300 CREDITS");
  At(11500);
  AwardCredits(-500);
  EXPECT_EQ(gProgram_state.credits, 800);
  At(12500);
  ProcessHeadups(16);
  EXPECT_EQ(Message(), "LOST 200 CREDITS") << "the sum, lost text first";
  At(16000);
  AwardCreditsWithText(1, "BONUS ");
  EXPECT_EQ(Message(), "BONUS 1 CREDIT") << "the earlier text has gone: no sum";
  At(20000);
  AwardCredits(-1);
  EXPECT_EQ(Message(), "LOST 1 CREDIT");
  // A race-over reason of 0 already counts as the race being over, so the award below must change
  // nothing.
  gRace_progress.race_over_reason = 0;
  AwardCredits(50);
  EXPECT_EQ(gProgram_state.credits, 1000 + 300 - 500 + 1 - 1) << "nothing once the race is over";
}

// Credits round to the nearest 100 and times to the nearest 5 seconds, with the sign kept: -151
// becomes -200 and 8 becomes 10. A small amount can round away to nothing, as 49 credits or 2
// seconds do.
TEST_F(Headup, RoundedAwardsGoToTheNearestStep) {
  const struct { int asked, credits; } credits[] = {{149, 100}, {150, 200}, {-149, -100}, {-151, -200}, {49, 0}};
  for (const auto& c : credits) {
    gProgram_state.credits = 0;
    // Lets the previous award's text run out, so each case stands by itself and is not summed with
    // the one before.
    Later();
    AwardCreditsRounded(c.asked);
    EXPECT_EQ(gProgram_state.credits, c.credits) << c.asked;
  }
  const struct { int asked, seconds; } times[] = {{7, 5}, {8, 10}, {2, 0}, {3, 5}, {-3, -5}};
  for (const auto& t : times) {
    gRace_progress.time_left = 60000;
    Later();
    AwardTimeRounded(t.asked);
    // Awards are given in seconds, but the time left is held in milliseconds.
    EXPECT_EQ(gRace_progress.time_left, 60000 + 1000 * t.seconds) << t.asked;
  }
}

// The clock gains 20 and then 45 seconds, 30000 + 65000 = 95000 ms. The text shows the sum as
// minutes and seconds, +1:05, while the list keeps the separate awards with the newest first. A
// frozen clock or a network game leaves the time as it was.
TEST_F(Headup, TimeAwardsAreListedAndSkippedWhenTheClockCannotTakeThem) {
  gRace_progress.time_left = 30000;
  AwardTime(20);
  At(10500);
  AwardTime(45);
  EXPECT_EQ(gRace_progress.time_left, 95000);
  EXPECT_STREQ(OfKey(kHeadup_key_time_award) ? OfKey(kHeadup_key_time_award)->text : "", "+1:05");
  EXPECT_EQ(RecentTimeAwards()[0], 45);
  EXPECT_EQ(RecentTimeAwards()[1], 20);
  gRace_progress.clock_frozen = 1;
  AwardTime(5);
  gRace_progress.clock_frozen = 0;
  gNet_mode = eNet_mode_host;
  AwardTime(5);
  EXPECT_EQ(gRace_progress.time_left, 95000);
}

// The return value is 0 when the credits suffice and otherwise the shortfall as a negative number:
// 300 left against 500 gives -200, and the credits stop at 0.
TEST_F(Headup, SpendingNeverTakesCreditsBelowZero) {
  gProgram_state.credits = 500;
  EXPECT_EQ(SpendCredits(200), 0);
  EXPECT_EQ(SpendCredits(500), -200);
  EXPECT_EQ(gProgram_state.credits, 0);
}

TEST_F(Headup, ALowerAnnouncementWaitsTwoSecondsToReplaceAHigherOne) {
  qv_pixelmap* a = Pixelmap(QV_PMT_RGB_565, 20, 10);
  qv_pixelmap* b = Pixelmap(QV_PMT_RGB_565, 30, 10);
  // Announcement n uses popup image 10 + n, so number 5 shows image 15 and number 3 shows image
  // 13. The higher number has precedence.
  gRace_popup_images[15] = a;
  gRace_popup_images[13] = b;
  NewAnnouncementHeadup(5);
  ASSERT_NE(OfKey(kHeadup_key_announcement), nullptr);
  EXPECT_EQ(OfKey(6)->image, a);
  At(11000);
  NewAnnouncementHeadup(3);
  EXPECT_EQ(OfKey(6)->image, a) << "lower, within 2 s: dropped";
  At(12001);
  NewAnnouncementHeadup(3);
  EXPECT_EQ(OfKey(6)->image, b);
  EXPECT_EQ(OfKey(6)->type, kHeadup_announcement);
  gMap_mode = 2;
  At(12100);
  NewAnnouncementHeadup(9);
  EXPECT_EQ(OfKey(6)->image, b) << "not with the full map";
  gMap_mode = 0;
  // The popup table is global and outlives the test, so the entries set here are cleared.
  gRace_popup_images[15] = gRace_popup_images[13] = nullptr;
}

TEST_F(Headup, AnAnnouncementSlidesInPausesAndLeaves) {
  gBack_screen = Pixelmap(QV_PMT_RGB_565, 640, 480);
  qv_pixelmap* image = Pixelmap(QV_PMT_RGB_565, 40, 20, 0x1234);
  gRace_popup_images[10] = image;
  NewAnnouncementHeadup(0);
  const tHeadup* h = OfKey(6);
  ASSERT_NE(h, nullptr);
  // The offset is measured from the middle of the screen, so half the screen plus half the image,
  // 340, puts the image just beyond the edge.
  EXPECT_EQ(h->offset, (640 + 40) / 2);
  // The frame render passes the game time; the slide goes by the frame period:
  // 20 pixels a 40 ms frame in and out, 1.25 s between.
  gGame_clock.frame_period = 40;
  uint32_t t = 100000;
  int frames = 0, sliding_in = 0, sliding_out = 0;
  // The pointer refers to a fixed place in the slot table, so its phase can still be read after
  // the slot is freed. The limit of 1000 frames ends the test if the announcement never leaves.
  while (OfKey(6) && frames < 1000) {
    At(t += 40);
    const int before = h->offset;
    const int phase = h->phase;
    ProcessHeadups(GetGameTime());
    ++frames;
    if (phase == 0 && h->phase == 0) {
      EXPECT_EQ(h->offset, before - 20) << frames;
      ++sliding_in;
    }
    if (phase == 4 && OfKey(6)) {
      EXPECT_EQ(h->offset, before - 20) << frames;
      ++sliding_out;
    }
    if (h->phase == 1) {
      EXPECT_EQ(h->offset, 20) << "it stops at its height";
    }
  }
  EXPECT_EQ(OfKey(6), nullptr) << "the slot frees itself after leaving";
  // Sixteen steps of 20 lead from 340 to 20, but the last one already changes the phase and is not
  // counted, leaving 15.
  EXPECT_EQ(sliding_in, (340 - 20) / 20 - 1);
  EXPECT_EQ(sliding_out, 340 / 20);
  // Together the slides take 33 frames and the 1.25 second stop about 31 more, so a total above 60
  // shows that the stop was kept.
  EXPECT_GT(frames, 60);
  gRace_popup_images[10] = nullptr;
}

// The sample layout: an announcement crosses the whole screen at its height
// and swells to twice that while it stops, so its rows must miss those of the
// opponent panel beside the head-up map and of the race's bonus texts, in
// both views.
TEST_F(Headup, TheSampleAnnouncementsPassClearOfTheOpponentPanelAndTheBonusTexts) {
  std::ifstream file(RM_SAMPLE_DATA_DIR "/64X48X8/HEADUP.TXT");
  ASSERT_TRUE(file) << "no sample HEADUP.TXT";
  std::vector<std::vector<int>> rows;  // the numbers of each line, comments dropped
  for (std::string line; std::getline(file, line);) {
    // With no comment on the line, find gives npos and substr keeps the whole line.
    line = line.substr(0, line.find("//"));
    std::vector<int> numbers;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');)
      if (field.find_first_of("0123456789") != std::string::npos) numbers.push_back(std::atoi(field.c_str()));
    if (!numbers.empty()) rows.push_back(numbers);
  }
  int tallest = 0;
  for (const char* name : {"TIMEUP.PIX", "RACEOVER.PIX", "ARTISTIC.PIX"}) {
    qv_pixelmap* image = QvPixelmapLoad((std::string(RM_SAMPLE_DATA_DIR "/PIXELMAP/PIX16/") + name).c_str());
    ASSERT_NE(image, nullptr) << name;
    tallest = std::max(tallest, static_cast<int>(image->height));
    QvPixelmapFree(image);
  }
  constexpr int kTallest_font = 20;  // the sample head-up fonts are at most 2 x 9 + 2 high
  const int panel_top = kDefault_headup_map.y, panel_bottom = panel_top + kGraf_data[1].opponent_status[1];
  size_t at = 0;
  // Each view is a count followed by that many slot rows, whose first number is the key and whose
  // third is the height on the screen.
  for (int view = 0; view < 2; ++view) {
    ASSERT_LT(at, rows.size());
    const int count = rows[at++][0];
    int y[20] = {};
    for (int i = 0; i < count && at < rows.size(); ++i, ++at)
      if (rows[at].size() >= 3 && rows[at][0] >= 0 && rows[at][0] < 20) y[rows[at][0]] = rows[at][2];
    // Doubling the image about its middle adds half its height at each end, and one more pixel is
    // allowed for rounding. An image 20 high at row 100 would so claim rows 89 to 131.
    const int top = y[6] - tallest / 2 - 1, bottom = y[6] + tallest + tallest / 2 + 1;
    EXPECT_GE(top, panel_bottom) << "view " << view << ": over the opponent panel";
    for (int key : {9, 10}) {
      EXPECT_TRUE(y[key] >= bottom || y[key] + kTallest_font <= top) << "view " << view << ": over bonus text " << key;
    }
  }
  // Both views must use up the rows exactly; a wrong count would leave rows over or read slots as
  // counts.
  EXPECT_EQ(at, rows.size());
}

TEST_F(Headup, TheSixteenthMessageFindsNoSlot) {
  // Each message has its own key, since a repeated key would reuse its slot and the table would
  // never fill.
  for (int i = 0; i < kMax_headups; ++i) ASSERT_GE(NewTextHeadup(i + 1, 0, 0, -1, "x", 0), 0) << i;
  EXPECT_EQ(NewTextHeadup(17, 0, 0, -1, "y", 0), -1);
  EXPECT_GE(NewTextHeadup(3, 0, 0, -1, "again", 0), 0) << "a key keeps its own slot";
  ClearHeadupByKey(3);
  EXPECT_EQ(Live(), kMax_headups - 1);
  ClearAllHeadups();
  EXPECT_EQ(Live(), 0);
}

// The text "00" is 3 + 1 + 3 = 7 pixels wide, so right alignment at 100 starts it at 93, and the
// single glyph after the change starts at 97. The alignment is taken from the layout when the slot
// is made, so editing the layout afterwards does not move it. Longer texts are cut to 252
// characters.
TEST_F(Headup, TextsArePlacedByTheirKeyAndCutToTheirSlot) {
  tHeadup_slot& p = gProgram_state.player_car.headup_slots[0][9];
  p.x = 100, p.y = 50, p.justification = 1;
  const int slot = NewTextHeadup(9, 0, 1000, -1, "00", 0);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(gHeadups[slot].x, 100 - 7) << "right-aligned: two glyphs of 3 and a pixel between";
  EXPECT_EQ(gHeadups[slot].right_x, 100);
  p.justification = 2;
  ChangeHeadupText(slot, "0");
  EXPECT_EQ(gHeadups[slot].x, 97) << "placed again, with the alignment the slot took";
  const std::string long_text(400, '1');
  const int other = NewTextHeadup(10, 0, 0, -1, long_text.c_str(), 0);
  EXPECT_EQ(std::string(gHeadups[other].text).size(), 252u);
  At(10500);
  ProcessHeadups(16);
  EXPECT_EQ(Pixel(gBack_screen, 97, 50), 7u) << "drawn while it lasts";
  At(11000);
  ProcessHeadups(16);
  EXPECT_EQ(gHeadups[slot].type, kHeadup_free) << "and freed when its time is up";
  // The layout slot belongs to the global player car and would otherwise place key 9 here in later
  // tests.
  p = {};
}

// The strip holds two rows for each of five damage steps, the second being the flashing one. Level
// 99 falls in step 4, rows 8 and 9, and level 40 in step 2, rows 4 and 5. With a half period of
// 100 ms, time 150 lies in the flashing half and 250 in the plain one.
TEST_F(Headup, DamageIndicatorsShowEachUnitsLevelAndFlashInTheArmourArea) {
  gBack_screen = Pixelmap(QV_PMT_INDEX_8, 640, 480);
  // The flat head-up objects and a grey top to copy: the armour area.
  Create2DObjects();
  gHeadup_images.grey_top = Pixelmap(QV_PMT_INDEX_8, 64, 64, 3);
  AttachHeadupTextures();
  qv_pixelmap* area = ArmourArea();
  ASSERT_NE(area, nullptr);
  tCar_spec& car = gProgram_state.player_car;
  // A strip of 10 rows, 1 high: row r drawn in value r + 1.
  qv_pixelmap* strip = Pixelmap(QV_PMT_INDEX_8, 2, 10);
  for (int r = 0; r < 10; ++r) QvPixelmapRectangleFill(strip, 0, r, 2, 1, r + 1);
  for (int u = 0; u < kDamage_unit_count; ++u) {
    car.damage_units[u] = {};
    car.damage_units[u].image = strip;
    // The units stand 4 apart and the strip is 2 wide, so no indicator overlaps the next.
    car.damage_units[u].x = 4 * u;
    car.damage_units[u].y = 1;
    for (int& p : car.damage_units[u].flash_half_periods) p = 100;
  }
  car.damage_units[0].level = 99;
  car.damage_units[1].level = 40;
  car.damage_units[3].flash_half_periods[0] = 0;  // a rate of 0 does not flash
  gHeadup_offset_x = 5;                           // the area moves as a whole: the indicators keep their places in it
  DrawDamageIndicators(150);
  EXPECT_EQ(Pixel(area, 0, 1), 10u) << "level 4, flashing";
  EXPECT_EQ(Pixel(area, 4, 1), 6u) << "level 2, flashing";
  EXPECT_EQ(Pixel(area, 8, 1), 3u) << "the driver has no indicator";
  EXPECT_EQ(Pixel(area, 12, 1), 1u);
  EXPECT_EQ(CountNot(gBack_screen, 0), 0) << "nothing on the screen itself";
  DrawDamageIndicators(250);
  EXPECT_EQ(Pixel(area, 0, 1), 9u);
  // Restoring the grey top wipes the old indicators, which would otherwise stay behind when a
  // level changes or the view moves to another car.
  ProcessHeadups(250);
  EXPECT_EQ(CountNot(area, 3), 0) << "once the frame is drawn the grey top is copied in again";
  tCar_spec other{};
  gGame_flags.viewed_car = &other;
  DrawDamageIndicators(250);
  EXPECT_EQ(CountNot(area, 3), 0) << "another car followed: the player's damage is not shown";
  gGame_flags.viewed_car = nullptr;
  // The units belong to the global player car and point at this test's strip, so they are cleared
  // before the next test.
  for (tDamage_unit& unit : car.damage_units) unit = {};
  DetachHeadupTextures();
  EXPECT_EQ(ArmourArea(), nullptr);
  DisposeSceneObjects();
}

TEST_F(Headup, TheSpeedometerDrawsDigitsOrANeedle) {
  gBack_screen = Pixelmap(QV_PMT_INDEX_8, 64, 64);
  tCar_spec& car = gProgram_state.player_car;
  qv_pixelmap* digits = Pixelmap(QV_PMT_INDEX_8, 2, 10);
  // Digit d is one row filled with 20 + d, so the pixel read back tells which digit was drawn.
  for (int d = 0; d < 10; ++d) QvPixelmapRectangleFill(digits, 0, d, 2, 1, 20 + d);
  car.speedometer[0] = {};
  car.speedometer[0].image = digits;
  // A negative outer radius, together with an image, selects the digits instead of the needle.
  car.speedometer[0].outer_radius = -1;
  car.speedometer[0].x = 10, car.speedometer[0].y = 10, car.speedometer[0].digit_pitch = 3;
  car.speedometer[0].digit_height = 1;
  car.speed = 0.01f;  // shows 155
  DrawSpeedometer(0);
  // The digits of 155 stand 3 pixels apart from x = 10, so the values read are 21, 25 and 25.
  EXPECT_EQ(Pixel(gBack_screen, 10, 10), 21u);
  EXPECT_EQ(Pixel(gBack_screen, 13, 10), 25u);
  EXPECT_EQ(Pixel(gBack_screen, 16, 10), 25u);
  QvPixelmapFill(gBack_screen, 0);
  car.speedometer[0] = {};
  car.speedometer[0].centre_x = 30, car.speedometer[0].centre_y = 30;
  car.speedometer[0].inner_radius = 5, car.speedometer[0].outer_radius = 20;
  car.speedometer[0].angle_at_zero = 180, car.speedometer[0].angle_at_max = 0;
  car.speedometer[0].needle_colour = 9;
  // Half of the way from 180 to 0 degrees is 90, so the needle runs up from the centre at (30,
  // 30), between rows 25 and 10. Row 20 lies on it, and row 28 is just 2 from the centre.
  car.speedo_max = 310.5f;  // half way at the speed shown: straight up
  DrawSpeedometer(0);
  EXPECT_EQ(Pixel(gBack_screen, 30, 20), 9u);
  EXPECT_EQ(Pixel(gBack_screen, 30, 28), 0u) << "inside the inner radius";
  // The needle is the one line from the inner radius to the outer.
  EXPECT_EQ(Pixel(gBack_screen, 29, 20), 0u);
  EXPECT_EQ(Pixel(gBack_screen, 31, 20), 0u);
  // Following a car without a cockpit: nothing, not its rev counter at 0, 0.
  QvPixelmapFill(gBack_screen, 0);
  // The rev counter images are present, so one drawn by mistake would leave value 3 on the screen
  // and be counted.
  for (qv_pixelmap*& rev : gHeadup_images.rev) rev = Pixelmap(QV_PMT_INDEX_8, 8, 4, 3);
  tCar_spec other{};
  other.speed = 0.01f;
  gGame_flags.viewed_car = &other;
  DrawSpeedometer(0);
  EXPECT_EQ(CountNot(gBack_screen, 0), 0);
  gGame_flags.viewed_car = nullptr;
  car.speedometer[0] = {};
  car.speed = 0;
}

// Three rows of upright blocks, each row two pixels left of the one above:
// the level lit, up to the maximum green, the rest grey.
TEST_F(Headup, GaugeRowsOfUprightBlocksStepTwoPixelsLeft) {
  tHeadup_images& im = gHeadup_images;
  im.power_bars[0] = Pixelmap(QV_PMT_RGB_565, 48, 16);
  im.lit_block = Pixelmap(QV_PMT_RGB_565, 4, 4, 0xF800);
  im.green_block = Pixelmap(QV_PMT_RGB_565, 4, 4, 0x07E0);
  im.grey_block = Pixelmap(QV_PMT_RGB_565, 4, 4, 0x8410);
  tCar_spec& car = gProgram_state.player_car;
  // With level 1 and maximum 2 the first row has one lit block, one green and the rest grey. The
  // other two rows have no level or maximum and are grey throughout.
  car.upgrade_levels[0] = 1, car.upgrade_maxima[0] = 2;
  ProcessHeadups(0);
  qv_pixelmap* bar = im.power_bars[0];
  const struct {
    int x, y;
    uint32_t pixel;
  } cases[] = {
      {2, 0, 0xF800},  {2, 3, 0xF800}, {1, 3, 0},  // the lit block, its rows one above the other
      {0, 3, 0},       {6, 0, 0x07E0}, {9, 3, 0x07E0},
      {10, 0, 0x8410}, {0, 5, 0x8410},                   // the second row two pixels further left
      {3, 8, 0x8410},  {4, 5, 0x8410}, {1, 13, 0x8410},  // and the third two more
  };
  for (const auto& c : cases) EXPECT_EQ(Pixel(bar, c.x, c.y), c.pixel) << c.x << "," << c.y;
  car.upgrade_levels[0] = car.upgrade_maxima[0] = 0;
}

// The change takes 175 ms, half out and half in, over the layout's slide width w. At 44 ms the
// offset is 44w / 87.5. The layout switches between 87 and 88 ms, when the picture is furthest
// out, and the offset jumps to the other side. At 150 ms, 25 ms remain, giving -25w / 87.5.
TEST_F(Headup, AViewLayoutChangeSlidesOutSwitchesAndSlidesBackIn) {
  SelectLayoutRecord();
  const int w = gGraf_data->view_slide_width;
  tProgram_state& s = gProgram_state;
  s.view_layout = 3, s.cockpit_index = 2;
  s.view_layout_before = 3, s.view_layout_target = 1, s.view_command_queued = 0;
  s.view_change_time = gClock_ms;
  const uint32_t start = gClock_ms;
  // From 3 down to 1: out to the right, then in from the left.
  const struct {
    uint32_t t;
    int layout, offset;
  } frames[] = {{0, 3, 0},
                {44, 3, static_cast<int>(44 * w / 87.5)},
                {87, 3, static_cast<int>(87 * w / 87.5)},
                {88, 1, -static_cast<int>(87 * w / 87.5)},
                {150, 1, -static_cast<int>(25 * w / 87.5)}};
  for (const auto& f : frames) {
    gClock_ms = start + f.t;
    ProcessViewTransition();
    EXPECT_EQ(s.view_layout, f.layout) << f.t;
    EXPECT_EQ(gHeadup_offset_x, f.offset) << f.t;
  }
  EXPECT_EQ(s.cockpit_index, 1);
  gClock_ms = start + 176;
  ProcessViewTransition();
  EXPECT_FALSE(ViewTransitionInProgress());
  EXPECT_EQ(gHeadup_offset_x, 0);
  ProcessViewTransition();
  EXPECT_EQ(gHeadup_offset_x, 0) << "no slide runs: the offsets stay";
}

TEST_F(Headup, FromLayoutOneToThreeTheSlidePassesThroughTwo) {
  // The queued layout is started through this table of calls, so the real function is put in for
  // the test and the whole table restored afterwards.
  const tRace_calls saved = gRace_calls;
  gRace_calls.toggle_view_layout_3 = ToggleViewLayout3;  // as the wiring fills it
  tProgram_state& s = gProgram_state;
  s.view_layout = 1, s.view_layout_target = 0;
  ToggleViewLayout3();
  EXPECT_EQ(s.view_layout_target, 2);
  EXPECT_EQ(s.view_command_queued, 3);
  // Each step of 100 ms passes one mark of the 175 ms slide: the first goes beyond the switch in
  // the middle, the second beyond the end. At that end the queued layout 3 starts a fresh slide
  // from the current time.
  gClock_ms += 100;
  ProcessViewTransition();
  EXPECT_EQ(s.view_layout, 2);
  gClock_ms += 100;
  ProcessViewTransition();
  EXPECT_EQ(s.view_layout_target, 3) << "the queued layout's slide";
  EXPECT_EQ(s.view_change_time, gClock_ms);
  gClock_ms += 100;
  ProcessViewTransition();
  EXPECT_EQ(s.view_layout, 3);
  EXPECT_EQ(s.cockpit_index, 2);
  gClock_ms += 100;
  ProcessViewTransition();
  EXPECT_FALSE(ViewTransitionInProgress());
  gRace_calls = saved;
}

// Masks for the frame's rectangle cover, drawn as text: '#' set, '.' clear.
struct tCover_case {
  const char* name;
  int w;
  std::vector<const char*> rows;
  int rect_cost;
  int most_covered;  // texels covered at most
};

// The rim has 10 set texels in its top row and 2 in each of the other five, 20 in all, inside a
// box of 18 x 6 = 108. The cases bound the total area covered, while the checks in the loop
// require each set texel to be covered exactly once and allow a clear one at most once.
TEST(HeadupFrameCover, EverySetTexelIsCoveredOnceAndLittleElse) {
  // A rim like the frame's curves: a top line, ends dropping steeply.
  const std::vector<const char*> rim = {
      "....##########....", "...#..........#...", "..#............#..",
      ".#..............#.", "#................#", "#................#",
  };
  const tCover_case cases[] = {
      {"rim", 18, rim, 4, 30},
      {"rim, rectangles free", 18, rim, 0, 20},           // exactly the set texels
      {"rim, rectangles dear", 18, rim, 100000, 18 * 6},  // one rectangle round it all
      {"empty", 5, {".....", "....."}, 64, 0},
      {"full", 3, {"###", "###"}, 64, 6},
      {"corners", 4, {"#..#", "....", "#..#"}, 0, 4},
      {"one texel", 1, {"#"}, 64, 1},
  };
  for (const tCover_case& c : cases) {
    const int h = static_cast<int>(c.rows.size());
    std::vector<uint8_t> mask;
    for (const char* row : c.rows)
      for (int x = 0; x < c.w; ++x) mask.push_back(row[x] == '#');
    std::vector<int> covered(mask.size(), 0);
    int area = 0;
    for (const tTexel_rect& r : CoverSetTexels(mask, c.w, h, c.rect_cost)) {
      // This must come before the counting below and stop the test on failure, because the
      // rectangle's corners are used as indices into the coverage array.
      ASSERT_TRUE(r.w > 0 && r.h > 0 && r.x >= 0 && r.y >= 0 && r.x + r.w <= c.w && r.y + r.h <= h) << c.name;
      for (int y = r.y; y < r.y + r.h; ++y)
        for (int x = r.x; x < r.x + r.w; ++x) ++covered[static_cast<size_t>(y * c.w + x)];
      area += r.w * r.h;
    }
    for (size_t i = 0; i < mask.size(); ++i) {
      EXPECT_LE(covered[i], 1) << c.name << ": texel " << i << " covered twice";
      if (mask[i]) {
        EXPECT_EQ(covered[i], 1) << c.name << ": set texel " << i << " left out";
      }
    }
    EXPECT_LE(area, c.most_covered) << c.name;
  }
  // Three texels cannot fill a 2 x 2 mask, so the function must return no rectangles instead of
  // reading past the end.
  EXPECT_TRUE(CoverSetTexels(std::vector<uint8_t>(3), 2, 2, 64).empty()) << "a mask shorter than its size";
}

}  // namespace
