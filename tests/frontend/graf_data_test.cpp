// The layout records: selection by the graphics mode's size and the switch
// between the menu mode and the race mode.
#include "game/drawing/graf_data.h"

#include "frontend_fixture.h"
#include "platform/screen.h"
#include "platform/screen_modes.h"

namespace {

// Checks how a width and height pick a layout record and how the menu and race switches move
// between records. The tests set gGraf_spec_index and call SelectLayoutRecord, which the switches
// rely on, then read back the mode indices and gGraf_data. These are globals, so the fixture's
// ResetGrafData runs before and after each test.
class GrafData : public FrontEndTest {};

TEST_F(GrafData, RecordsAreFoundByTheirSize) {
  // 640x200 takes its width from record 1 and its height from record 0, so a match on one
  // dimension alone would not give -1.
  const struct { int width, height, index; } cases[] = {{320, 200, 0}, {640, 480, 1}, {640, 200, -1}, {800, 600, -1}};
  for (const auto& c : cases) EXPECT_EQ(FindLayoutRecord(c.width, c.height), c.index) << c.width << "x" << c.height;
}

TEST_F(GrafData, TheHiResModeSelectsTheSecondRecordAndMakesItTheRaceMode) {
  gGraf_spec_index = 1;
  // Starts at 0 so that the 1 expected below can only come from SelectLayoutRecord.
  gRace_graf_spec_index = 0;
  SelectLayoutRecord();
  EXPECT_EQ(gGraf_data, &kGraf_data[1]);
  EXPECT_EQ(gGraf_data->width, 640);
  EXPECT_EQ(gGraf_spec_index, 1);
  EXPECT_EQ(gRace_graf_spec_index, 1);
  EXPECT_EQ(gScreen_mode, 1) << "the mode in use";
}

TEST_F(GrafData, AModeOfAnotherSizeIsFatal) {
  gGraf_spec_index = 7;  // no such mode
  EXPECT_EXIT(SelectLayoutRecord(), testing::ExitedWithCode(15), "Screen width/height doesn't match graf data");
}

TEST_F(GrafData, SwitchingBetweenTheMenuAndTheRaceModes) {
  gGraf_spec_index = 1;
  // Selecting with index 1 makes 1 the race mode, so the first race switch returns 0 for no
  // change.
  SelectLayoutRecord();
  EXPECT_EQ(UseRaceScreenMode(), 0) << "already in the race mode";
  ASSERT_EQ(UseMenuScreenMode(), 1);
  EXPECT_EQ(gGraf_spec_index, 0);
  EXPECT_EQ(gScreen_mode, 0);
  EXPECT_EQ(gGraf_data, &kGraf_data[0]);
  EXPECT_EQ(PDIsRaceMode(), 0);
  EXPECT_EQ(UseMenuScreenMode(), 0) << "the front end's layout 0 stays";
  EXPECT_EQ(gGraf_spec_index, 0);
  ASSERT_EQ(UseRaceScreenMode(), 1);
  EXPECT_EQ(gGraf_spec_index, 1);
  EXPECT_EQ(gScreen_mode, 1);
  EXPECT_EQ(gGraf_data, &kGraf_data[1]);
  EXPECT_EQ(PDIsRaceMode(), 1);
}

TEST_F(GrafData, ALoResRaceModeNeverLeavesLayoutZero) {
  // With mode 0 selected, neither switch has another layout to go to, so both return 0.
  gGraf_spec_index = 0;
  SelectLayoutRecord();
  EXPECT_EQ(UseMenuScreenMode(), 0);
  EXPECT_EQ(UseRaceScreenMode(), 0);
  EXPECT_EQ(gGraf_data, &kGraf_data[0]);
}

}  // namespace
