// Path joining and splitting, 16-bit packing and the small numeric helpers.
#include "services/helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The name alone decides: a null or empty one adds nothing, any other gets a separator, even after
// an empty folder or one that already ends in a backslash.
TEST(PathJoin, AddsTheSeparatorOnlyBeforeAName) {
  struct Case {
    const char* dir;
    const char* name;
    const char* expected;
  } cases[] = {
      {"DATA", "RACES", "DATA\\RACES"},
      {"DATA", "", "DATA"},
      {"DATA", nullptr, "DATA"},
      {"", "X.TXT", "\\X.TXT"},
      {"C:\\GAME\\", "DATA", "C:\\GAME\\\\DATA"},
  };
  for (const Case& c : cases) {
    char out[64];
    EXPECT_EQ(PathJoin(out, c.dir, c.name), 0);
    EXPECT_STREQ(out, c.expected);
  }
}

TEST(PathJoin, MayWriteOverItsDirectoryAndRefusesWhatDoesNotFit) {
  char path[16] = "DATA";
  EXPECT_EQ(PathJoin(path, path, "CARS"), 0);
  EXPECT_STREQ(path, "DATA\\CARS");
  EXPECT_EQ(PathJoin(path, path, "BLUE"), 0);  // 14 characters and the terminator fit
  EXPECT_STREQ(path, "DATA\\CARS\\BLUE");
  // The result would be 16 characters and a terminator, one byte too many. A refusal also empties
  // the output, so a folder joined in place is lost.
  EXPECT_EQ(PathJoin(path, path, "X"), -1);  // a cut path could name another file
  EXPECT_STREQ(path, "");
}

// The last backslash ends the folder, and the name stops at its first dot, so D.E.F gives D while
// the dot in B.C stays.
TEST(SplitPath, GivesFolderAndNameWithoutExtension) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
  } cases[] = {
      {"PIXELMAP\\ROAD.PIX", "PIXELMAP", "ROAD"},
      {"ROAD.PIX", "", "ROAD"},
      {"A\\B\\C", "A\\B", "C"},
      {"A\\B.C\\D.E.F", "A\\B.C", "D"},
  };
  for (const Case& c : cases) {
    char dir[32], name[32];
    SplitPath(c.path, dir, sizeof dir, name, sizeof name);
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
  }
}

TEST(Packing, QuantisesBetweenTheLimits) {
  EXPECT_EQ(PackFloatTo16Bit(10.0f, -10.0f, 10.0f), 65535);
  EXPECT_EQ(PackFloatTo16Bit(-10.0f, -10.0f, 10.0f), 0);
  EXPECT_EQ(PackFloatTo16Bit(0.0f, -10.0f, 10.0f), 32768);  // 32767.5 rounds up
  EXPECT_EQ(PackFloatTo16Bit(50.0f, -10.0f, 10.0f), 65535);
  EXPECT_EQ(PackFloatTo16Bit(-50.0f, -10.0f, 10.0f), 0);
  // NaN compares false with both limits, and converting it to an integer is undefined in C++, so
  // it needs a result of its own.
  EXPECT_EQ(PackFloatTo16Bit(std::nanf(""), -1.0f, 1.0f), 0);
  EXPECT_FLOAT_EQ(UnpackFloatFrom16Bit(65535, -1.0f, 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(UnpackFloatFrom16Bit(0, -1.0f, 1.0f), -1.0f);
}

TEST(Numbers, SignsFractionsAndFiniteness) {
  // NaN counts as negative here, not as zero.
  EXPECT_EQ(SignFloat(std::nanf("")), -1.0f);
  EXPECT_EQ(SignFloat(0.0f), 0.0f);
  EXPECT_EQ(SignFloat(2.0f), 1.0f);
  EXPECT_EQ(SignInt(-5), -1);
  // The part keeps the number's sign, as from cutting towards zero; rounding down would give 0.25.
  EXPECT_FLOAT_EQ(GetFractionalPart(-2.75f), -0.75f);
  float inf = std::numeric_limits<float>::infinity(), nan = std::nanf(""), one = 1.0f;
  EXPECT_EQ(IsFloatNotFinite(&inf), 1);
  EXPECT_EQ(IsFloatNotFinite(&nan), 1);
  EXPECT_EQ(IsFloatNotFinite(&one), 0);
  EXPECT_EQ(IsFloatNotFinite(nullptr), 0);
  EXPECT_NEAR(TanFloatDegrees(45.0f), 1.0f, 1e-6f);
}

TEST(Strings, CaseInsensitiveCompareAndUpperCopy) {
  EXPECT_EQ(StrCaseCompare("Road.PIX", "road.pix"), 0);
  EXPECT_LT(StrCaseCompare("abc", "ABD"), 0);
  // A text sorts after its own prefix.
  EXPECT_GT(StrCaseCompare("abc", "AB"), 0);
  char up[5];
  StrToUpperCopy(up, sizeof up, "road.pix");
  EXPECT_STREQ(up, "ROAD");
  // Filled beforehand, so that the terminator seen must come from the copy.
  char small[5] = "xxxx";
  StrCopyBounded(small, "longer");
  EXPECT_STREQ(small, "long");
  StrCopyBounded(small, nullptr);
  EXPECT_STREQ(small, "");
}

}  // namespace
