// PATHS.TXT, the data-file opener's CD fallback and the file helpers.
#include "services/data_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "services/helpers.h"
#include "support/temp_dir.h"

namespace {

std::string Contents(FILE* f) {
  std::string s;
  if (!f) return "<none>";
  for (int c; (c = getc(f)) != EOF;) s += static_cast<char>(c);
  fclose(f);
  return s;
}

class DataFiles : public ::testing::Test {
 protected:
  void SetUp() override { ResetDataFileState(); }
  void Paths(const std::string& text) { tmp_.Write("DATA/PATHS.TXT", text); }
  TempDir tmp_;
};

TEST_F(DataFiles, OnlyAnExactFullLineOrNoFileIsAFullInstall) {
  struct Case {
    const char* paths;  // NULL: no PATHS.TXT
    int full;
  } cases[] = {
      {nullptr, 1},
      {"CD\nx\nFull\n", 1},
      {"# where\nCD\r\n\r\nx\r\nFull\r\n", 1},
      {"CD\nx\nfull\n", 0},
      {"CD\nx\nFull \n", 0},
      {"CD\nx\n", 0},
      {"CD\nx\nPartial\n", 0},
  };
  for (const Case& c : cases) {
    // Each case gets a folder of its own, so the PATHS.TXT of one case cannot answer for the next.
    TempDir tmp;
    if (c.paths) tmp.Write("DATA/PATHS.TXT", c.paths);
    SetDataDirectory("DATA");
    // The third data line decides. Comments, empty lines and a carriage return at the end do not
    // count, but another case or a trailing blank makes the install partial.
    EXPECT_EQ(CheckFullInstall(), c.full) << (c.paths ? c.paths : "no file");
    EXPECT_EQ(IsFullInstall(), c.full);
  }
}

TEST_F(DataFiles, OpensThroughCaseInsensitivePaths) {
  tmp_.Write("DATA/RACES/X.TXT", "local");
  EXPECT_EQ(Contents(VXfopen("data\\races\\x.txt", "rt")), "local");
}

TEST_F(DataFiles, FallsBackToTheCDOfAPartialInstall) {
  // The CD path may end in either separator or in none: the opener must join it correctly, while
  // GetCDPath gives the line back as it was written.
  for (const char* cd_path : {"CD", "CD\\", "CD/"}) {
    TempDir tmp;
    tmp.Write("DATA/PATHS.TXT", std::string(cd_path) + "\nx\nPartial\n");
    tmp.Write("CD/DATA/GENERAL.TXT", "general");
    tmp.Write("CD/DATA/RACES/X.TXT", "on cd");
    SetDataDirectory("DATA");
    CheckFullInstall();
    // The path from DATA on is looked up below the CD path, so this opens CD/DATA/RACES/X.TXT.
    EXPECT_EQ(Contents(VXfopen("DATA\\RACES\\X.TXT", "rt")), "on cd") << cd_path;
    EXPECT_EQ(Contents(VXfopen("OTHER\\RACES\\X.TXT", "rt")), "<none>");  // no DATA in the path
    EXPECT_EQ(Contents(VXfopen("DATA\\RACES\\Y.TXT", "rt")), "<none>");
    char cd[kCD_path_size];
    EXPECT_EQ(GetCDPath(cd, sizeof cd), 1);
    EXPECT_STREQ(cd, cd_path);
  }
}

TEST_F(DataFiles, TheCDCountsOnlyWhenItHoldsGeneralTxtAtTheFirstFailure) {
  Paths("CD\nx\nPartial\n");
  tmp_.Write("CD/DATA/RACES/X.TXT", "on cd");
  CheckFullInstall();
  // The first failed open looks for GENERAL.TXT on the CD, finds none and rules the CD out, though
  // X.TXT is there.
  EXPECT_EQ(VXfopen("DATA\\RACES\\X.TXT", "rt"), nullptr);
  tmp_.Write("CD/DATA/GENERAL.TXT", "general");  // too late: the answer is kept
  EXPECT_EQ(VXfopen("DATA\\RACES\\X.TXT", "rt"), nullptr);
}

TEST_F(DataFiles, AFullInstallNeverLooksAtTheCD) {
  Paths("CD\nx\nFull\n");
  tmp_.Write("CD/DATA/GENERAL.TXT", "general");
  tmp_.Write("CD/DATA/RACES/X.TXT", "on cd");
  CheckFullInstall();
  EXPECT_EQ(VXfopen("DATA\\RACES\\X.TXT", "rt"), nullptr);
  char cd[kCD_path_size] = "";
  // The CD path can still be asked for in a full install; only the fallback is off.
  EXPECT_EQ(GetCDPath(cd, sizeof cd), 1);
  EXPECT_STREQ(cd, "CD");
}

TEST_F(DataFiles, NoPathsFileGivesNoCDPath) {
  char cd[kCD_path_size] = "unchanged";
  EXPECT_EQ(GetCDPath(cd, sizeof cd), 0);
  EXPECT_STREQ(cd, "unchanged");
}

TEST_F(DataFiles, ExistenceWithAMinimumSize) {
  tmp_.Write("DATA/SAVE/SAVE0", std::string(960, 'x'));
  // The minimum is inclusive: a file of 960 bytes passes for 960 and not for 961.
  EXPECT_EQ(PDFileExistsWithSize("DATA", "SAVE\\SAVE0", 960), 1);
  EXPECT_EQ(PDFileExistsWithSize("DATA", "SAVE\\SAVE0", 961), 0);
  // With a null name the first argument is the whole path. A folder exists but has no size to
  // offer, so it passes only for a minimum of 0.
  EXPECT_EQ(PDFileExistsWithSize("DATA\\SAVE", nullptr, 0), 1);  // a folder
  EXPECT_EQ(PDFileExistsWithSize("DATA\\SAVE", nullptr, 1), 0);
  EXPECT_EQ(PDFileExistsWithSize("DATA", "NONE", 0), 0);
  EXPECT_EQ(PathExists("data\\save\\save0"), 1);
}

TEST_F(DataFiles, DeletesReadOnlyFiles) {
  tmp_.Write("DATA/OPTIONS.TXT", "x");
  ASSERT_EQ(chmod((tmp_.path() + "/DATA/OPTIONS.TXT").c_str(), 0444), 0);
  EXPECT_EQ(PDClearReadOnlyAttribute("DATA\\OPTIONS.TXT"), 1);
  EXPECT_NE(access((tmp_.path() + "/DATA/OPTIONS.TXT").c_str(), W_OK), -1);
  // Success is 0 here, as with remove, while PDClearReadOnlyAttribute answers 1 for success.
  EXPECT_EQ(PDDeleteFile("DATA\\OPTIONS.TXT", 1), 0);
  EXPECT_EQ(PathExists("DATA\\OPTIONS.TXT"), 0);
  EXPECT_EQ(PDClearReadOnlyAttribute("DATA\\OPTIONS.TXT"), 0);
}

TEST_F(DataFiles, NumberedFilesTakeTheFirstFreeNumber) {
  tmp_.Write("DATA/DUMP0000.BMP", "");
  tmp_.Write("DATA/DUMP0001.BMP", "");
  FILE* f = FindFreeNumberedFile("DUMP", "BMP");
  ASSERT_NE(f, nullptr);
  fputs("abc", f);
  EXPECT_EQ(GetFileLength(f), 3);
  // Measuring leaves the stream at its start, although the write had left it at 3: a caller that
  // wants to append must seek again.
  EXPECT_EQ(ftell(f), 0);
  fclose(f);
  EXPECT_EQ(PathExists("DATA\\DUMP0002.BMP"), 1);
}

TEST(FileLength, AStreamThatCannotSeekHasLengthZero) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  FILE* reader = fdopen(ends[0], "rb");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(write(ends[1], "abc", 3), 3);
  // Three bytes are waiting in the pipe, but they cannot be measured, and the -1 must not come out
  // as a length.
  EXPECT_EQ(GetFileLength(reader), 0);  // ftell answers -1 on a pipe
  EXPECT_EQ(GetFileLength(nullptr), 0);
  // Closes ends[0] as well, which the stream took over, so only the writing end is closed by hand.
  fclose(reader);
  close(ends[1]);
}

}  // namespace
