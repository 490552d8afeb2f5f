// The data-line rule, field separators and the typed readers.
#include "services/data_lines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "support/text_stream.h"

namespace {

std::vector<std::string> DataLines(const std::string& text) {
  Text t(text);
  std::vector<std::string> lines;
  char line[kData_line_size];
  while (ReadDataLine(t, line)) lines.emplace_back(line);
  EXPECT_STREQ(line, "");
  return lines;
}

TEST(DataLine, SkipsCommentsByTheirFirstCharacter) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"# comment\n; comment\nDATA\n", {"DATA"}},
      {"(paren\n\"quoted\n)closing\n$dollar\n", {"(paren", "\"quoted"}},
      {"*a\n-1\n+2\n.5\n!b\n&c\n'd\n", {"*a", "-1", "+2", ".5", "!b", "&c", "'d"}},
      {"\n   \n\t\n// slashes\n[x]\n", {}},
      {"  \t  indented\n", {"indented"}},
      {"ABC \r\n", {"ABC "}},
      {"A\r\n\r\n\r\nB\n", {"A", "B"}},
      {"last line without an end", {"last line without an end"}},
      {"\xC9t\xE9\n", {"\xC9t\xE9"}},
  };
  for (const Case& c : cases) EXPECT_EQ(DataLines(c.text), c.lines) << c.text;
}

TEST(DataLine, ALongLineGoesOnAsTheNextLine) {
  std::string first(255, 'a');
  EXPECT_EQ(DataLines(first + "bcd\n"), (std::vector<std::string>{first, "bcd"}));
  EXPECT_EQ(DataLines(first + "\nnext\n"), (std::vector<std::string>{first, "next"}));
}

TEST(TextLine, GivesEveryLineWithoutItsEndAndSkipsTheRestOfALongOne) {
  Text t("  indented\r\n\n# comment\n" + std::string(300, 'x') + "\nlast");
  char line[kData_line_size];
  std::vector<std::string> lines;
  while (ReadTextLine(t, line)) lines.emplace_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"  indented", "", "# comment", std::string(255, 'x'), "last"}));
  EXPECT_STREQ(line, "");
}

TEST(TypedReaders, SplitFieldsOnTabsBlanksCommasAndSlashes) {
  Text t("-1.5, 2/3\n 4\t,, 5 //6\n50, 100, 25\n");
  float a = 0, b = 0, c = 0;
  ReadThreeFloats(t, &a, &b, &c);
  EXPECT_FLOAT_EQ(a, -1.5f);
  EXPECT_FLOAT_EQ(b, 2.0f);
  EXPECT_FLOAT_EQ(c, 3.0f);
  int i = 0, j = 0, k = 0;
  ReadThreeInts(t, &i, &j, &k);
  EXPECT_EQ(i, 4);
  EXPECT_EQ(j, 5);
  EXPECT_EQ(k, 6);
  ReadThreePercents(t, &a, &b, &c);
  EXPECT_FLOAT_EQ(a, 0.5f);
  EXPECT_FLOAT_EQ(b, 1.0f);
  EXPECT_FLOAT_EQ(c, 0.25f);
}

TEST(TypedReaders, Vector3TakesThreeFields) {
  Text t("1.5,-2 , 3 // a comment\n");
  qv_vector3 v{{9, 9, 9}};
  ReadVector3(t, &v);
  EXPECT_FLOAT_EQ(v.v[0], 1.5f);
  EXPECT_FLOAT_EQ(v.v[1], -2.f);
  EXPECT_FLOAT_EQ(v.v[2], 3.f);
}

TEST(TypedReaders, LeaveTargetsOfMissingOrBadFieldsUnchanged) {
  Text t("7\nx 8\n9 y\n1 2 3\n\n");
  int a = -1, b = -1, c = -1, d = -1;
  ReadFourInts(t, &a, &b, &c, &d);  // only the first field exists
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, -1);
  ReadTwoInts(t, &a, &b);  // the first is not a number
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 8);
  float f = 1.25f, g = 2.5f;
  ReadTwoFloats(t, &f, &g);
  EXPECT_FLOAT_EQ(f, 9.0f);
  EXPECT_FLOAT_EQ(g, 2.5f);
  float five[5] = {0, 0, 0, 0, -1};
  ReadFiveScalars(t, &five[0], &five[1], &five[2], &five[3], &five[4]);
  EXPECT_FLOAT_EQ(five[2], 3.0f);
  EXPECT_FLOAT_EQ(five[3], 0.0f);
  EXPECT_FLOAT_EQ(five[4], -1.0f);
  ReadThreeInts(t, &a, &b, &c);  // at the end of the file: an empty line
  EXPECT_EQ(a, 7);
  Text u("1,2/3 x 5 99\n");
  int seven[7] = {0, 0, 0, 0, 0, -1, -1};
  ReadIntArray(u, 6, seven);  // the fourth is not a number; the seventh is not asked for
  EXPECT_EQ(seven[2], 3);
  EXPECT_EQ(seven[3], 0);
  EXPECT_EQ(seven[5], 99);
  EXPECT_EQ(seven[6], -1);
}

TEST(TypedReaders, SingleValueReadersAnswerZeroForNonNumbers) {
  struct Case {
    const char* text;
    int as_int;
    float as_float;
  } cases[] = {
      {"abc\n", 0, 0.0f},
      {"", 0, 0.0f},
      {"12abc\n", 12, 12.0f},
      {"1.75\n", 1, 1.75f},
      {"99999999999\n", INT_MAX, 99999999999.0f},
      {"-99999999999\n", INT_MIN, -99999999999.0f},
  };
  for (const Case& c : cases) {
    Text a(c.text), b(c.text), p(c.text);
    EXPECT_EQ(ReadInt(a), c.as_int) << c.text;
    EXPECT_FLOAT_EQ(ReadFloat(b), c.as_float) << c.text;
    EXPECT_FLOAT_EQ(ReadPercent(p), c.as_float * 0.01f) << c.text;
  }
}

// Numbers no loader can use end the program with the file and the line: a
// NaN or infinity in any float field and a float beyond the float range.
// Where an int is read, such words mean what "%d" makes of them (below).
TEST(TypedReaders, RefuseNumbersThatAreNotFiniteNamingTheFileAndLine) {
  char folder[] = "/tmp/data_lines_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string data = std::string(folder) + "/Data";
  ASSERT_EQ(mkdir(data.c_str(), 0700), 0);
  const std::string path = data + "/X.TXT";
  using Reader = void (*)(FILE*);
  struct Case {
    const char* line;
    Reader read;
    bool refused;
  } cases[] = {
      {"1, nan, 3",
       [](FILE* f) {
         qv_vector3 v;
         ReadVector3(f, &v);
       },
       true},
      {"-inf", [](FILE* f) { ReadScalar(f); }, true},
      {"1e39", [](FILE* f) { ReadFloat(f); }, true},
      {"2, 1e300",
       [](FILE* f) {
         float a, b;
         ReadTwoPercents(f, &a, &b);
       },
       true},
      {"1 2 infinity",
       [](FILE* f) {
         float v[3];
         ReadScalarArray(f, 3, v);
       },
       true},
      {"information", [](FILE* f) { ReadFloat(f); }, true},  // read as "inf" and kept
      {"1e30", [](FILE* f) { ReadFloat(f); }, false},        // in range: the field's own check decides
      {"7 // information",
       [](FILE* f) {
         int a, b;
         ReadTwoInts(f, &a, &b);
       },
       false},
      {"nanny", [](FILE* f) { ReadInt(f); }, false},
  };
  for (const Case& c : cases) {
    FILE* out = fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    fprintf(out, "# head\n1\n%s\n", c.line);
    fclose(out);
    FILE* f = fopen(path.c_str(), "r");
    ReadInt(f);
    if (c.refused)
      EXPECT_EXIT(c.read(f), testing::ExitedWithCode(15), "File Data/X.TXT \\(line 3\\) is corrupted") << c.line;
    else
      c.read(f);
    fclose(f);
  }
  remove(path.c_str());
  rmdir(data.c_str());
  rmdir(folder);
}

// An int field takes the digits that begin it: "1e300" is 1, and a NaN or an
// infinity is no number, leaving its target as it was.
TEST(TypedReaders, IntFieldsTakeNonFiniteWordsAsDigitsOrNoNumber) {
  Text t("3, NaN\ninf\n4 1e300\n");
  int a = -1, b = -1;
  ReadTwoInts(t, &a, &b);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(ReadInt(t), 0);
  int v[2] = {-1, -1};
  ReadIntArray(t, 2, v);
  EXPECT_EQ(v[0], 4);
  EXPECT_EQ(v[1], 1);
}

TEST(TypedReaders, KeywordIndexIsExactAndInTableOrder) {
  const char* keywords[] = {"box", "BOX", "sphere"};
  Text t("BOX\nsphere, 3\nBoX\n# none\n");
  EXPECT_EQ(ReadKeywordIndex(t, keywords, 3), 1);
  EXPECT_EQ(ReadKeywordIndex(t, keywords, 3), 2);
  EXPECT_EQ(ReadKeywordIndex(t, keywords, 3), -1);
  EXPECT_EQ(ReadKeywordIndex(t, keywords, 3), -1);  // end of file: no field
}

TEST(TypedReaders, StringFieldsAreCutToTheirBuffer) {
  Text t("NAME.TXT rest\n12 CAR.TXT\n1,2,3 LONGNAME\n\n");
  char out[6] = "-----";
  ReadString(t, out, sizeof out);
  EXPECT_STREQ(out, "NAME.");
  int v = 0;
  char name[32] = "";
  ReadIntAndString(t, &v, name, sizeof name);
  EXPECT_EQ(v, 12);
  EXPECT_STREQ(name, "CAR.TXT");
  int a = 0, b = 0, c = 0;
  ReadThreeIntsAndString(t, &a, &b, &c, name, sizeof name);
  EXPECT_EQ(c, 3);
  EXPECT_STREQ(name, "LONGNAME");
  ReadString(t, name, sizeof name);  // no field: unchanged
  EXPECT_STREQ(name, "LONGNAME");
}

TEST(TypedReaders, ScalarArrayAndCountedLines) {
  Text t("1 2 3 4\n2\nskipped\nskipped too\nafter\n1000000000\nonly\n");
  float values[4] = {};
  ReadScalarArray(t, 4, values);
  EXPECT_FLOAT_EQ(values[3], 4.0f);
  SkipCountedLines(t);
  char line[kData_line_size];
  EXPECT_STREQ(GetDataLine(t, line), "after");
  SkipCountedLines(t);  // more than the file holds: stops at its end
  EXPECT_EQ(GetDataLine(t, line), nullptr);
}

// A marker must be the whole line: a longer line or a note does not end the skip.
TEST(TypedReaders, SkipToAMarkerLine) {
  Text t("START OF IT ALL\n# START\nSTART \nSTART\nafter\n");
  EXPECT_EQ(SkipToDataLine(t, "START"), 1);
  char line[kData_line_size];
  EXPECT_STREQ(GetDataLine(t, line), "after");
  EXPECT_EQ(SkipToDataLine(t, "START"), 0);
}

TEST(LineNumbers, CountTheLineJustReadPastCommentsAndEmptyLines) {
  Text t("// head\n1\n\n\r\n# note\n2\r\n\n3");
  EXPECT_EQ(LineJustRead(t), 0);
  std::vector<int> lines;
  while (ReadInt(t) != 0) lines.push_back(LineJustRead(t));
  EXPECT_EQ(lines, (std::vector<int>{2, 6, 8}));
}

TEST(LineNumbers, AFieldOutsideItsRangeIsRefusedWithTheFileAndLine) {
  Text t("7\n2147483648\n");
  EXPECT_EQ(CheckedField(t, "DATA/X.TXT", ReadInt(t), 0, 7), 7);
  EXPECT_EXIT(CheckedField(t, "DATA/X.TXT", ReadInt(t), 0, 1000), testing::ExitedWithCode(15),
              "File DATA/X.TXT \\(line 2\\) is corrupted");
}

// Every message names a place in a file one way: the file from its data
// folder on, then the line, the line with what is wrong in it, or where the
// file ended before its data.
TEST(LineNumbers, AMessageNamesTheFileAndLineOrAFileCutShort) {
  Text t("// head\nARM\n\nLEG\n");
  char line[kData_line_size];
  GetDataLine(t, line);
  EXPECT_EXIT(FatalErrorAtLine(t, "/games/rm/DATA/X.TXT", 138, line), testing::ExitedWithCode(15),
              "Unable to find bone 'ARM' in DATA/X.TXT \\(line 2\\)");
  EXPECT_EXIT(RefuseLine(t, "/games/rm/DATA/X.TXT", "a bone of its own"), testing::ExitedWithCode(15),
              "File DATA/X.TXT \\(line 2: a bone of its own\\) is corrupted");
  EXPECT_EXIT(RefuseLine(t, "NOTES.TXT"), testing::ExitedWithCode(15), "File NOTES.TXT \\(line 2\\) is corrupted");
  // A message whose text names the file takes the place there.
  EXPECT_EXIT(FatalErrorAtLine(t, "/games/rm/DATA/X.TXT", 178, line), testing::ExitedWithCode(15),
              "Mysterious \"ARM\" in DATA/X.TXT \\(line 2\\)");
  EXPECT_EXIT(FatalErrorAtLine(t, "/games/rm/DATA/X.TXT", 175, nullptr), testing::ExitedWithCode(15),
              "Unable to open drone file DATA/X.TXT \\(line 2\\) or file corrupted");
  // One that begins with the file takes the place first, the argument after it.
  EXPECT_EXIT(FatalErrorAtLine(t, "/games/rm/DATA/X.TXT", 176, "VERSION"), testing::ExitedWithCode(15),
              "File DATA/X.TXT \\(line 2\\) must start with \"VERSION\"");
  // Numbers fill the '@'s, before the place or after it.
  const int versions[] = {3, 4};
  EXPECT_EXIT(FatalErrorAtLine(t, "/games/rm/DATA/X.TXT", 171, nullptr, nullptr, versions), testing::ExitedWithCode(15),
              "Crush data file 'DATA/X.TXT \\(line 2\\)' is version 3. Normal people are using version 4.");
  const int volume[] = {7};
  EXPECT_EXIT(FatalErrorAtLine(t, "/games/rm/DATA/X.TXT", 130, nullptr, nullptr, volume), testing::ExitedWithCode(15),
              "Problem with special volume number 7 in DATA/X.TXT \\(line 2\\)");
  // A file the line names that cannot be opened.
  EXPECT_EXIT(FatalFileNamedAtLine(t, "/games/rm/DATA/X.TXT", 107, "/games/rm/DATA/Y.TXT"), testing::ExitedWithCode(15),
              "Can't open 'DATA/Y.TXT' in DATA/X.TXT \\(line 2\\)");
  // Its path is shown once: a byte that is no character stays one escape.
  EXPECT_EXIT(FatalFileNamedAtLine(t, "/games/rm/DATA/X.TXT", 107, "/games/rm/DATA/Y\x01.TXT"),
              testing::ExitedWithCode(15), "Can't open 'DATA/Y\\\\x01\\.TXT' in DATA/X.TXT \\(line 2\\)");
  GetDataLine(t, line);
  GetDataLine(t, line);  // the end of the file
  EXPECT_EXIT(FatalErrorAtLine(t, "DATA/X.TXT", 143, "NEXT BONE"), testing::ExitedWithCode(15),
              "expected 'NEXT BONE'\\) in DATA/X.TXT \\(cut short at line 4\\)");
  EXPECT_EXIT(RefuseLine(t, "DATA/X.TXT"), testing::ExitedWithCode(15),
              "File DATA/X.TXT \\(cut short at line 4\\) is corrupted");
  char place[64];
  FormatFilePlace(place, sizeof place, "C:\\GAME\\DATA\\CARS\\X.TXT", 0, false, nullptr);
  EXPECT_STREQ(place, "DATA/CARS/X.TXT");
}

std::string Repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// A count is bounded by the data that must follow it, and by nothing else:
// more records than the rest of the file can hold is a file cut short.
TEST(RecordCounts, ACountFitsTheDataLeftInTheFile) {
  struct Case {
    std::string rest;  // after the count's line
    int count, lines_each;
    bool fits;
  } cases[] = {
      {"1\n2\n3\n", 3, 1, true},
      {"1\n2\n3", 3, 1, true},  // the last line without its end
      {"1\n2\n", 3, 1, false},
      {"1\n2\n3\n4\n", 2, 2, true},
      {"1\n2\n3\n", 2, 2, false},
      {Repeated("x\n", 10000), 10000, 1, true},
      {Repeated("x\n", 10000), 10001, 1, false},
      {"", 0, 5, true},
      {"", 1, 1, false},
  };
  for (const Case& c : cases) {
    Text t("// counts\n" + std::to_string(c.count) + "\n" + c.rest);
    if (c.fits) {
      EXPECT_EQ(ReadRecordCount(t, "DATA/X.TXT", c.lines_each), c.count) << c.count << " of " << c.lines_each;
    } else {
      EXPECT_EXIT(ReadRecordCount(t, "DATA/X.TXT", c.lines_each), testing::ExitedWithCode(15),
                  "File DATA/X.TXT \\(line 2: a count of " + std::to_string(c.count) +
                      ", more than the rest of the file holds\\) is corrupted")
          << c.count;
    }
  }
  Text negative("-1\n1\n");
  EXPECT_EXIT(ReadRecordCount(negative, "DATA/X.TXT", 1), testing::ExitedWithCode(15),
              "File DATA/X.TXT \\(line 1: a count below 0\\) is corrupted");
  // A file that ends where its count is due reads it as an empty line: none.
  Text missing("// counts\n");
  EXPECT_EQ(ReadRecordCount(missing, "DATA/X.TXT", 1), 0);
}

// PATHS.TXT names folders of this platform: an absolute path is data there.
TEST(DataLine, APathLineMayBeginWithTheRoot) {
  Text t("// the CD\n/media/cdrom\n/ not a path\n//note\nFull\n");
  char line[kData_line_size];
  std::vector<std::string> lines;
  while (ReadPathDataLine(t, line)) lines.emplace_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"/media/cdrom", "Full"}));
  EXPECT_EQ(DataLines("/media/cdrom\nFull\n"), (std::vector<std::string>{"Full"}));
}

TEST(DigitsToBits, ReadsDecimalDigitsAsBits) {
  EXPECT_EQ(DigitsToBits(110), 3);
  EXPECT_EQ(DigitsToBits(100), 1);
  EXPECT_EQ(DigitsToBits(11), 3);
  EXPECT_EQ(DigitsToBits(0), 0);
}

TEST(SubstituteStrings, ReplacesPercentsWithoutRescanning) {
  char text[64] = "Buy % for % credits?";
  SubstituteStrings(text, sizeof text, "ARMOUR%", "50\nignored");
  EXPECT_STREQ(text, "Buy ARMOUR% for 50 credits?");
  char small[8] = "% %";
  SubstituteStrings(small, sizeof small, "abcdef", "ghijk");
  EXPECT_STREQ(small, "abcdef ");
}

TEST(SubstituteStrings, TakesNoMoreArgumentsThanItWasGiven) {
  // Text from a file may hold more '%'s than the caller passes strings.
  char text[64] = "% costs % and % more %";
  SubstituteStrings(text, sizeof text, "ARMOUR");
  EXPECT_STREQ(text, "ARMOUR costs  and  more ");
  char none[16] = "%%%";
  SubstituteStrings(none, sizeof none);
  EXPECT_STREQ(none, "");
}

}  // namespace

namespace {

// A file of a deep folder is named whole in a refusal, however long its
// path: the message's own buffer is the only bound.
TEST(LineNumbers, AFileOfADeepFolderIsNamedWhole) {
  char folder[] = "/tmp/data_lines_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string a = std::string(folder) + "/" + std::string(250, 'a');
  const std::string b = a + "/" + std::string(250, 'b');
  ASSERT_EQ(mkdir(a.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(b.c_str(), 0700), 0);
  const std::string path = b + "/X.TXT";
  FILE* out = fopen(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  fputs("nan\n", out);
  fclose(out);
  FILE* f = fopen(path.c_str(), "r");
  EXPECT_EXIT(ReadFloat(f), testing::ExitedWithCode(15), "File " + path + " \\(line 1\\) is corrupted");
  fclose(f);
  remove(path.c_str());
  rmdir(b.c_str());
  rmdir(a.c_str());
  rmdir(folder);
}

}  // namespace
