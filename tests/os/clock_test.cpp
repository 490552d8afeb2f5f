// The stepped clock moves only when told to, and sleeping moves it.
#include <gtest/gtest.h>

#include "os/os.h"

TEST(SteppedClock, MovesOnlyByAdvanceAndSleepAndCanBeLeft) {
  OsClockUseStepped(true);
  EXPECT_TRUE(OsClockIsStepped());
  const uint32_t start = OsClockMs();
  EXPECT_EQ(start, 1000u);
  EXPECT_EQ(OsClockMs(), start);  // reading does not move it
  OsClockAdvance(40);
  EXPECT_EQ(OsClockMs(), start + 40);
  OsSleepMs(1500);  // returns at once, the clock moved on
  EXPECT_EQ(OsClockMs(), start + 1540);
  OsClockUseStepped(false);
  EXPECT_FALSE(OsClockIsStepped());
  const uint32_t real = OsClockMs();
  OsClockAdvance(100000);  // nothing on the real clock
  EXPECT_LT(OsClockMs() - real, 100000u);
}
