// The screens' animations: every one they play is in the sample data and
// plays to its end, as is every car's portrait; the interface records name their own,
// which the sample data holds too; the in-race menu greys its
// recover and abandon buttons with theirs; the line-up's view button is
// pressed and let go with its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "frontend/frontend_fixture.h"
#include "frontend/screens/lineup_screen.h"
#include "frontend/screens/main_menu.h"
#include "frontend/screens/net_setup_screens.h"
#include "frontend/screens/new_game_screens.h"
#include "frontend/screens/options_screens.h"
#include "frontend/screens/race_screens.h"
#include "frontend/screens/screen_drawing.h"
#include "frontend/screens/summary_screens.h"
#include "game/data/opponents.h"
#include "game/drawing/flics.h"
#include "game/records/game_flags.h"
#include "platform/screen.h"
#include "services/data_files.h"
#include "services/game_clock.h"

namespace {

class ScreenAnimations : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    SetDataDirectory(RM_SAMPLE_DATA_DIR);
    gClock_step = 5;  // the animations' frames come due
    gBack_screen = Pixelmap(QV_PMT_INDEX_8, 320, 200, kGround);
    // Each frame is presented: memory pixelmaps stand in for the device's.
    gFront_screen = Pixelmap(QV_PMT_RGB_565, 640, 480);
    gReal_back_screen = Pixelmap(QV_PMT_RGB_565, 640, 480);
    gOffscreen_buffer = gBack_screen;
    ResetInterfaceEngine();
  }
  void TearDown() override {
    gBack_screen = gFront_screen = gReal_back_screen = gOffscreen_buffer = nullptr;
    ResetInterfaceEngine();
    ResetFlicPlayer();
    FrontEndTest::TearDown();
  }
  // The pixels of value of the rectangle.
  static int Count(int left, int top, int width, int height, uint32_t value) {
    int n = 0;
    for (int y = top; y < top + height; ++y)
      for (int x = left; x < left + width; ++x) n += Pixel(gBack_screen, x, y) == value;
    return n;
  }
  static constexpr uint32_t kGround = 7;
};

// Plays a FLIC held in memory to its end: its frame count, -1 when it does
// not open.
int FramesOf(const char* name) {
  void* data = nullptr;
  uint32_t size = 0;
  if (!LoadFlicIntoMemory(name, &data, &size)) return -1;
  tFlic_playback pb{};
  int frames = -1;
  if (OpenFlicChecked(name, 0, &pb, data, size, nullptr, 0, 0, 0) == kFlic_ok) {
    frames = 0;
    for (int last = 0; !last && frames < 100; ++frames) last = DecodeFlicFrameChecked(&pb);
    CloseFlic(&pb);
  }
  FreeFlicInMemory(&data, &size);
  return frames;
}

TEST_F(ScreenAnimations, EveryAnimationTheScreensPlayIsInTheSampleData) {
  for (int row : {kFlic_recover_greyed, kFlic_abandon_greyed, kFlic_check_on, kFlic_check_off, kFlic_controls_accept,
                  kFlic_arrow_up, kFlic_arrow_down, kFlic_radio_off, kFlic_radio_on, kFlic_back_off, kFlic_back_on}) {
    const char* name = gFlic_descriptors[static_cast<size_t>(row)].file_name;
    ASSERT_NE(name, nullptr) << row;
    EXPECT_GT(FramesOf(name), 1) << name;
  }
  // Every car's portrait in the car chooser.
  LoadOpponents();
  ASSERT_GT(gOpponent_count, 0);
  for (int i = 0; i < gOpponent_count; ++i) EXPECT_GT(FramesOf(gOpponents[i].second_flic_name), 1) << i;
  FreeOpponents();
}

// Every screen's interface record names its opening, still and closing animations
// (words 1-5), its flic group and for each choice a glow, a flash and a
// press animation; the sample data holds every one (the stills a single
// picture), and the quit question's three stills.
TEST_F(ScreenAnimations, TheSpecsNameTheirAnimationsAndTheSampleDataHoldsThem) {
  // The row's name without ".FLI"; "-" for none.
  auto Name = [](int row) -> std::string {
    if (row <= 0) return "-";
    const std::string name = gFlic_descriptors[static_cast<size_t>(row)].file_name;
    return name.substr(0, name.find('.'));
  };
  using Names = std::vector<std::string>;
  auto Times = [](int n, const char* name) { return Names(static_cast<size_t>(n), name); };
  auto Cat = [](std::initializer_list<Names> lists) {
    Names all;
    for (const Names& list : lists) all.insert(all.end(), list.begin(), list.end());
    return all;
  };
  // prefix, the number in two digits, suffix.
  auto Numbered = [](const char* prefix, std::initializer_list<int> numbers, const char* suffix) {
    Names names;
    for (int n : numbers) names.push_back(prefix + std::string(n < 10 ? "0" : "") + std::to_string(n) + suffix);
    return names;
  };
  const Names none = Times(5, "-");
  const Names race_list_pairs = {"BGBUTT", "BGBUTT", "2BUTON", "2BUTON"};
  const Names race_list_presses = {"DNEBUTIN", "CANBUTIN", "VWOPUPIN", "VWOPDWIN"};
  // Words 1-5 (the quit question's first is chosen as it runs); per choice
  // the glow and flash pair (NAME for NAMEGL and NAMEFL) and the press.
  const struct {
    const char* screen;
    const tInterface_spec* spec;
    Names words;
    int group;
    Names pairs, presses;
  } cases[] = {
      {"quit", &gQuit_spec, {"?", "-", "-", "-", "-"}, 0, Times(2, "BGBUTT"), {"QUITOKIN", "CANBUTIN"}},
      {"front-end menu",
       &gFront_end_spec,
       {"MAI2COME", "MAI2STIL", "-", "-", "-"},
       0,
       {"MAI2N1", "MAI2NN", "MAI2OP", "MAI2LD", "MAI2QT"},
       Times(5, "MAINCNIN")},
      {"in-race menu",
       &gIn_race_spec,
       none,
       0,
       {"MAINCN", "MAINRC", "MAINAR", "MAINOP", "MAINLD", "MAINSV", "MAINAB", "MAINQT"},
       Times(8, "MAINCNIN")},
      {"character choice",
       &gCharacter_spec,
       Cat({{"NEWGCOME", "-"}, Times(3, "NEWGAWAY")}),
       0,
       {"NEWGHL", "NEWGHL", "BGBUTT"},
       {"NEWGHLGL", "NEWGHLGL", "CANBUTIN"}},
      {"difficulty",
       &gDifficulty_spec,
       {"SKILCOME", "-", "-", "SKILAWAY", "-"},
       0,
       {"SKILL1", "SKILL2", "SKILL3", "BGBUTT"},
       Cat({Times(3, "SKILLIN"), {"CANBUTIN"}})},
      {"join",
       &gJoin_spec,
       Cat({{"NEWNCOME", "-"}, Times(3, "NEWNAWAY")}),
       -1,
       Times(2, "BGBUTT"),
       {"NEWNSTIN", "CANBUTIN"}},
      {"network options", &gNet_options_spec, Cat({{"NOPTCOME", "-"}, Times(3, "NOPTAWAY")}), -1,
       Cat({Times(3, "BGBUTT"), Numbered("NOPT", {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}, "")}),
       Cat({{"DNEBUTIN", "CANBUTIN", "NOPTDEIN"}, Numbered("NOPT", {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}, "GL")})},
      {"game type",
       &gGame_type_spec,
       {"NCHOCOME", "-", "-", "-", "-"},
       -1,
       Cat({Times(4, "BGBUTT"), Numbered("NCHO", {0, 1, 2, 3, 4, 5, 6}, "")}),
       Cat({{"NEWGDNIN", "CANBUTIN", "STRTCRIN", "NCHOOPIN"}, Numbered("NCHO", {0, 1, 2, 3, 4, 5, 6}, "GL")})},
      {"options menu",
       &gOptions_spec,
       Cat({{"OPTNCOME", "-"}, Times(3, "OPTNAWAY")}),
       1,
       Times(4, "BGBUTT"),
       {"OPTNSNIN", "OPTNGRIN", "OPTNCNIN", "CANBUTIN"}},
      {"key mapping",
       &gKey_mapping_spec,
       {"CNTLCOME", "CNTLSTIL", "-", "-", "-"},
       1,
       Times(4, "CNTLDN"),
       {"CNTLDNIN", "CNTLMRIN", "CNTLDFIN", "CNTLCAIN"}},
      {"graphics",
       &gGraphics_spec,
       {"GRPHCOME", "-", "-", "-", "-"},
       1,
       Cat({Times(2, "BGBUTT"), Numbered("GRPH", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "")}),
       Cat({{"DNEBUTIN"}, Times(13, "CANBUTIN")})},
      {"sound",
       &gSound_spec,
       {"SNDOCOME", "-", "-", "-", "-"},
       1,
       {"SNDOOL", "SNDOOL", "BGBUTT"},
       {"SNDOOLGL", "SNDOOLGL", "BGBUTTGL"}},
      {"race list", &gRace_list_spec, Cat({{"CHRCCOME", "NRACCOME"}, Times(3, "CHRCAWAY")}), 6, race_list_pairs,
       race_list_presses},
      {"car chooser",
       &gCar_chooser_spec,
       {"CHCRCOME", "NCARCOME", "-", "-", "-"},
       -1,
       race_list_pairs,
       race_list_presses},
      {"start race",
       &gStart_race_spec,
       {"STRTCOME", "STRTSTIL", "-", "-", "-"},
       6,
       Cat({Times(5, "BGBUTT"), Times(2, "2BUTON")}),
       {"STRTCRIN", "-", "STRTPSIN", "STRTCCIN", "STRTSRIN", "VWOPUPIN", "VWOPDWIN"}},
      {"grid",
       &gGrid_spec,
       {"GRIDSTIL", "-", "-", "-", "-"},
       8,
       {"BGBUTT", "GRIDLF", "GRIDRT"},
       {"DNEBUTIN", "GRIDLFIN", "GRIDRTIN"}},
      {"network start, host before the first race",
       &gNet_host_start_spec,
       {"NTSHSTIL", "-", "-", "-", "-"},
       8,
       Times(2, "BGBUT8"),
       {"NTSHENIN", "NTSHSTIN"}},
      {"network start, host", &gNet_host_again_spec, {"NTSXSTIL", "-", "-", "-", "-"}, 8, {"BGBUT8"}, {"NTSHENIN"}},
      {"network start, client", &gNet_client_start_spec, {"NTSCSTIL", "-", "-", "-", "-"}, 8, {"BGBUT8"}, {"NTSCLVIN"}},
      {"line-up",
       &gLineup_spec,
       {"SUM2STIL", "-", "-", "-", "-"},
       -1,
       {"-", "BGBUT8", "BGBUT8"},
       {"-", "BKBUT8IN", "DNBUT8IN"}},
      {"race summary", &gRace_summary_spec, {"SUM1STIL", "-", "-", "-", "-"}, -1, {"BGBUTT"}, {"DNEBUTIN"}},
      {"network summary", &gNet_summary_spec, {"NSUMSTIL", "-", "-", "-", "-"}, 8, {"BGBUT8"}, {"DNBUT8IN"}},
  };
  for (const auto& c : cases) {
    const tInterface_spec& s = *c.spec;
    for (int w = 0; w < 5; ++w)
      if (c.words[static_cast<size_t>(w)] != "?") {
        EXPECT_EQ(Name(s.animations[w]), c.words[static_cast<size_t>(w)]) << c.screen << " word " << w + 1;
      }
    EXPECT_EQ(s.flic_group, c.group) << c.screen;
    ASSERT_EQ(s.group_count, static_cast<int>(c.presses.size())) << c.screen;
    Names glows, flashes;
    for (const std::string& pair : c.pairs) {
      glows.push_back(pair == "-" ? pair : pair + "GL");
      flashes.push_back(pair == "-" ? pair : pair + "FL");
    }
    const Names* expected[3] = {&glows, &flashes, &c.presses};
    for (int g = 0; g < 3; ++g) {
      ASSERT_NE(s.groups[g], nullptr) << c.screen << " group " << g;
      Names names;
      for (int i = 0; i < s.group_count; ++i) names.push_back(Name(s.groups[g][i].descriptor));
      EXPECT_EQ(names, *expected[g]) << c.screen << " group " << g;
    }
    std::vector<int> rows(s.animations, s.animations + 5);
    for (const tInterface_animation* group : s.groups)
      for (int i = 0; i < s.group_count; ++i) rows.push_back(group[i].descriptor);
    for (int row : rows)
      if (row > 0) {
        const int frames = FramesOf(gFlic_descriptors[static_cast<size_t>(row)].file_name);
        EXPECT_GE(frames, 1) << c.screen << ": " << Name(row);
        if (Name(row).ends_with("STIL")) {
          EXPECT_EQ(frames, 1) << c.screen << ": " << Name(row);
        }
      }
  }
  for (const char* still : {"QUT1STIL.FLI", "QUT2STIL.FLI", "QUT3STIL.FLI"}) EXPECT_EQ(FramesOf(still), 1) << still;
}

// Outside a race, with the race entered from the start-race screen, the
// in-race menu can neither recover the car nor abandon the race: both
// buttons take a grey stipple from their animations and are disabled.
TEST_F(ScreenAnimations, TheInRaceMenuGreysWhatItCannotDo) {
  gGame_clock.race_running = 0;
  gRace_entered_from_start_screen = 1;
  InRaceMenuStart();
  EXPECT_TRUE(IsChoiceDisabled(1));
  EXPECT_TRUE(IsChoiceDisabled(2));
  EXPECT_FALSE(IsChoiceDisabled(0));
  EXPECT_EQ(gRace_entered_from_start_screen, 0);
  // The buttons are 128 x 13 at (96, 36 + 16 x choice); the stipple covers
  // every other pixel of them.
  constexpr uint32_t kStipple = 8;
  EXPECT_EQ(Count(96, 52, 128, 13, kStipple), 128 * 13 / 2) << "recover";
  EXPECT_EQ(Count(96, 68, 128, 13, kStipple), 128 * 13 / 2) << "abandon";
  EXPECT_EQ(Count(96, 36, 128, 13, kStipple), 0) << "continue";
}

// Viewing a car turns the view button into the back button (a bright frame
// closing in on it); leaving the view lets it go (a dark one).
TEST_F(ScreenAnimations, TheLineUpsViewButtonIsPressedAndLetGo) {
  ResetLineup(3);
  int choice = 0, mode = 0;
  EXPECT_EQ(LineupConfirm(&choice, &mode), 0);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(choice, 1);
  // The button is 70 x 13 at (9, 174); its edge is the brightest yellow.
  EXPECT_EQ(Pixel(gBack_screen, 9, 174), 160u);
  EXPECT_EQ(Pixel(gBack_screen, 78, 186), 160u);
  EXPECT_EQ(Pixel(gBack_screen, 8, 174), kGround) << "nothing beside the button";
  gLineup.viewed = 0;
  gLineup.moving_to = -1;
  LineupConfirm(&choice, &mode);
  EXPECT_EQ(gLineup.viewed, -1);
  EXPECT_EQ(Pixel(gBack_screen, 9, 174), 102u) << "the dark frame";
}

}  // namespace
