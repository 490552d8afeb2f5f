// Case-insensitive path resolution, sorted directory walks and the clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/os.h"
#include "support/temp_dir.h"

namespace {

// Each test that touches files builds its own tree with TempDir, then hands the OS layer relative
// paths, which must resolve against that tree. Resolution, opening, stat and walking are checked
// against the same kind of tree, and the clock test stands apart from it.
TEST(OsPaths, ResolvesEachComponentWithoutRegardToCase) {
  TempDir tmp;
  tmp.Write("DATA/Cars/BLUE.TXT", "x");
  char out[512];
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"data/cars/blue.txt", "DATA/Cars/BLUE.TXT"}, {"data\\CARS\\Blue.txt", "DATA/Cars/BLUE.TXT"},
      {"data/cars/new.txt", "DATA/Cars/new.txt"},  // missing leaf kept as given
      {"data/nope/blue.txt", "DATA/nope/blue.txt"}, {"./data", "./DATA"},
  };
  // Folding works per component: in data/nope/blue.txt, data still becomes DATA, but nope matches
  // nothing, so the rest stays as given. Backslashes come out as forward slashes.
  for (const Case& c : cases) {
    ASSERT_TRUE(OsResolvePath(c.in, out, sizeof out));
    EXPECT_STREQ(out, c.out) << c.in;
  }
  FILE* f = OsFileOpen("DATA\\CARS\\blue.txt", "rb");
  ASSERT_NE(f, nullptr);
  fclose(f);
  OsFileInfo info;
  EXPECT_TRUE(OsStat("data/CARS", &info));
  EXPECT_TRUE(info.is_dir);
  EXPECT_FALSE(OsStat("data/none", &info));
  // DATA/Cars needs 10 bytes with its terminator, so a 4-byte buffer must give failure.
  char tiny[4];
  EXPECT_FALSE(OsResolvePath("data/cars", tiny, sizeof tiny));
}

TEST(OsPaths, ExactMatchWinsOverAFoldedOne) {
  TempDir tmp;
  tmp.Write("abc", "lower");
  tmp.Write("ABC", "upper");
  char out[64];
  OsResolvePath("ABC", out, sizeof out);
  EXPECT_STREQ(out, "ABC");
  // Neither entry is spelled Abc, so both match by folding; ABC is smaller because 'A' (65) sorts
  // before 'a' (97).
  OsResolvePath("Abc", out, sizeof out);
  EXPECT_STREQ(out, "ABC");  // the smallest of the folded matches, whatever readdir says
}

TEST(OsDirWalk, ListsEntriesSortedWithoutRegardToCase) {
  TempDir tmp;
  for (const char* n : {"b.txt", "A.txt", "c/x", "D.txt"}) tmp.Write(std::string("dir/") + n, "");
  std::vector<std::string> names;
  int r = OsDirWalk(
      "DIR",
      [](const char*, const char* name, bool is_dir, void* arg) {
        static_cast<std::vector<std::string>*>(arg)->push_back(std::string(name) + (is_dir ? "/" : ""));
        return 0;
      },
      &names);
  EXPECT_EQ(r, 0);
  // Plain byte order would put D.txt before b.txt. The entry c/ appears without its x, as the walk
  // does not descend.
  EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "b.txt", "c/", "D.txt"}));
  EXPECT_EQ(OsDirWalk(
                "missing", [](const char*, const char*, bool, void*) { return 0; }, nullptr),
            -1);
}

TEST(OsClock, IsNeverZeroAndCanBeReplaced) {
  EXPECT_NE(OsClockMs(), 0u);
  // The previous clock is kept and put back, or later readings would stay at 1234.
  OsClockFn old = OsClockSet([]() -> uint32_t { return 1234; });
  EXPECT_EQ(OsClockMs(), 1234u);
  OsClockSet(old);
  EXPECT_NE(OsClockMs(), 1234u);
}

}  // namespace
