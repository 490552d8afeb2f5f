// The fatal-error message table, its placeholders and the memory classes.
#include "services/fatal_errors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/math/qv_math.h"
#include "os/os.h"
#include "services/memory_classes.h"
#include "support/engine_fixture.h"

namespace {

// One message and its arguments. The strings fill the % placeholders and the ints fill the @
// placeholders, each list in its own order, so 171 with {"TEST"} and {3, 4} puts TEST at its one
// %, 3 at the first @ and 4 at the second. A null string prints as nothing.
struct PlaceholderCase {
  eFatal_error index;
  std::vector<const char*> strings;
  std::vector<int> ints;
  const char* expected;
};

TEST(FatalErrorMessage, FillsPlaceholdersFromTheArguments) {
  // An index without a text, such as 500 or -1, still gives a usable message with its number in
  // it. The cases with % or @ inside the inserted string would print the integers in the wrong
  // place if filled text were scanned again.
  const PlaceholderCase cases[] = {
      {94, {"cars/50000"}, {}, "Sorry, but Roadmangler has run out of memory (cars/50000)"},
      {171, {"TEST"}, {3, 4}, "Crush data file 'TEST' is version 3. Normal people are using version 4."},
      {1001, {"Unknown shape type"}, {}, "Physics Error: Unknown shape type"},
      {1000, {nullptr}, {}, "Physics Error: "},  // a physics code without a text
      {107, {"ABC\r\nDEF"}, {}, "Can't open 'ABC'"},
      {107, {"ABC\nDEF"}, {}, "Can't open 'ABC'"},
      {130, {}, {7}, "Problem with special volume number 7"},
      {130, {}, {-12}, "Problem with special volume number -12"},
      {176, {"RACES.TXT", "START"}, {}, "File RACES.TXT must start with \"START\""},
      // Inserted text is never taken for placeholders.
      {107, {"100%@done"}, {}, "Can't open '100%@done'"},
      {171, {"a%b@"}, {1, 2}, "Crush data file 'a%b@' is version 1. Normal people are using version 2."},
      {0, {}, {}, "Unable to support this screen depth setting"},
      {145, {}, {}, "QUILM ERROR: "},
      {500, {}, {}, "Fatal error 500"},
      {-1, {}, {}, "Fatal error -1"},
      // One path separator, unprintable bytes escaped, UTF-8 kept.
      {107, {"/opt/game/DATA\\RACES\\TRACK1\\TRACK1.TXT"}, {}, "Can't open '/opt/game/DATA/RACES/TRACK1/TRACK1.TXT'"},
      {178,
       {"\x01\x7f\x1b[2Jab\xff\xc3", "GENERAL.TXT"},
       {},
       "Mysterious \"\\x01\\x7F\\x1B[2Jab\\xFF\\xC3\" in GENERAL.TXT"},
      {107, {"caf\xc3\xa9 \xe2\x82\xac.txt"}, {}, "Can't open 'caf\xc3\xa9 \xe2\x82\xac.txt'"},
      {107, {"\xc0\xaf\xed\xa0\x80"}, {}, "Can't open '\\xC0\\xAF\\xED\\xA0\\x80'"},  // overlong, a surrogate
  };
  for (const PlaceholderCase& c : cases) {
    char out[kFatal_message_size];
    FormatFatalError(out, sizeof out, c.index, c.strings, c.ints);
    EXPECT_STREQ(out, c.expected) << "message " << c.index;
  }
}

// An inserted text shows whole, however long, as far as the message's
// buffer holds: a long path keeps its middle.
TEST(FatalErrorMessage, ShowsTheWholeInsertedText) {
  // Makes both cases far longer than a usual path. The second shows as 300 + 4 + 300 + 2 bytes,
  // and with the 13 bytes of "Can't open ''" and the terminator it needs 620, so
  // kFatal_message_size can't go below that.
  const std::string b(300, 'b');
  const struct {
    std::string text, shown;
  } cases[] = {
      {"/home/player/" + b + "/DATA\\CARS\\EAGLE3\\EAGLE3.TXT", "/home/player/" + b + "/DATA/CARS/EAGLE3/EAGLE3.TXT"},
      {b + "\x01" + b + "\xc3\xa9", b + "\\x01" + b + "\xc3\xa9"},
  };
  for (const auto& c : cases) {
    const char* strings[] = {c.text.c_str()};
    char out[kFatal_message_size];
    FormatFatalError(out, sizeof out, 107, strings, {});
    EXPECT_EQ(std::string(out), "Can't open '" + c.shown + "'") << c.text.substr(0, 60);
  }
}

// A message longer than its buffer ends where the buffer does, on a whole
// character of the inserted text, with nothing from after the cut.
TEST(FatalErrorMessage, IsCutToItsBufferOnAWholeCharacter) {
  // Room for three characters and the terminator, so "Unable to support..." ends as "Una".
  char tiny[4];
  FormatFatalError(tiny, sizeof tiny, 0, {}, {});
  EXPECT_STREQ(tiny, "Una");
  // "Can't open '" takes 12 bytes and the terminator one, so a size of 16 leaves 3 for the
  // inserted text. "ab" plus a two-byte character needs 4, so the character is dropped whole, and
  // the closing quote does not move into the free byte. An escape needs 4 bytes: size 17 leaves 4
  // in all, too few after "ab", while 19 leaves 6, which fits exactly.
  const struct {
    const char* inserted;
    size_t size;
    const char* expected;
  } cases[] = {
      {"abcdefghij", 16, "Can't open 'abc"},
      {"ab\xc3\xa9", 16, "Can't open 'ab"},  // the last byte would split the UTF-8 character
      {"ab\x01", 17, "Can't open 'ab"},      // or the escape \x01
      {"ab\x01", 19, "Can't open 'ab\\x01"},
  };
  for (const auto& c : cases) {
    const char* strings[] = {c.inserted};
    char out[32];
    // The limit passed is the case's size, not that of out. The result is the length written after
    // the cut, without the terminator, unlike snprintf, which returns the length the whole text
    // would have had.
    const size_t n = FormatFatalError(out, c.size, 107, strings, {});
    EXPECT_STREQ(out, c.expected) << c.size;
    EXPECT_EQ(n, strlen(c.expected));
  }
}

TEST(FatalErrorMessage, TableHoldsAllTexts) {
  // The table's texts are compared byte for byte, odd spellings and the double space in 109
  // included, so a change of wording there must be made here too.
  EXPECT_STREQ(FatalErrorText(178), "Mysterious \"%\" in %");
  EXPECT_STREQ(FatalErrorText(109), "Can't load  a generated shade table");
  EXPECT_STREQ(FatalErrorText(25), "Can't load car resolution-independant file");
  EXPECT_STREQ(FatalErrorText(50), "Can't open races file");
  EXPECT_STREQ(FatalErrorText(104), "Can't open car resolution-dependant file");
  EXPECT_STREQ(FatalErrorText(131), "Too many envuironmental sound alternatives");
  for (int i = 145; i <= 159; ++i) EXPECT_STREQ(FatalErrorText(i), "QUILM ERROR: ");
  // The lookup gives null for an index without a text; the "Fatal error N" wording comes from
  // FormatFatalError, not from the table.
  EXPECT_EQ(FatalErrorText(179), nullptr);
  EXPECT_STREQ(FatalErrorText(5000), "Physics Error: %");
}

// FatalError ends the process, so EXPECT_EXIT runs it in a child and matches the child's stderr
// against the pattern. The "fast" style runs the statement right after the fork, and gtest runs
// suites named DeathTest ahead of the others.
TEST(FatalErrorDeathTest, TakesStringsThenIntegersAndEndsWith15) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(FatalError(171, "TEST", 3, 4), testing::ExitedWithCode(15),
              "Crush data file 'TEST' is version 3. Normal people are using version 4.");
}

// Integers may come before strings and may be of type long. Order counts only within a kind: 3
// comes before 4L, so it fills the first @ wherever "TEST" stands.
TEST(FatalErrorDeathTest, SortsItsArgumentsByKind) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(FatalError(171, 3, "TEST", 4L), testing::ExitedWithCode(15), "'TEST' is version 3.*version 4\\.");
}

#ifndef NDEBUG
// Text 171 has one % and two @, so "TEST" and 3 leave it one integer short. The second call lacks
// its string. The counts are checked only without NDEBUG, hence the guard around this test.
TEST(FatalErrorDeathTest, StopsDebugBuildsWhenTheCountsDoNotMatchTheText) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_DEATH(FatalError(171, "TEST", 3), "takes 1 strings and 2 integers; the call gave 1 and 1");
  EXPECT_DEATH(NonFatalError(171), "the call gave 0");
}
#endif

// A global, because the report lambda captures nothing and needs somewhere to leave its text.
std::string gLast_report;

TEST(NonFatalError, FillsOnlyStringPlaceholders) {
  ResetErrorReportState();
  SetNonFatalErrorReport([](const char* text) { gLast_report = text; });
  NonFatalError(171, "TEST");
  EXPECT_EQ(gLast_report, "Crush data file 'TEST' is version @. Normal people are using version @.");
  // Takes the lambda out again, so that later reports don't reach this test.
  SetNonFatalErrorReport(nullptr);
}

// The log is opened by the environment; each case runs in a child of its own.
TEST(DiagnosticLogDeathTest, IsSilentUnlessROADMANGLER_LOGAsksForIt) {
  GTEST_FLAG_SET(death_test_style, "fast");
  // Runs in the death test's child, so the changed environment never reaches the other cases.
  // Unset, empty and "0" all leave the log off. With "1", the anchored pattern also proves that
  // lines written before opening or after closing are dropped.
  auto log_with = [](const char* setting) {
    if (setting)
      setenv("ROADMANGLER_LOG", setting, 1);
    else
      unsetenv("ROADMANGLER_LOG");
    DiagnosticPrintf("before opening");
    OpenDiagnostics();
    DiagnosticPrintf("line %d of %s", 1, "the log");
    CloseDiagnostics();
    DiagnosticPrintf("after closing");
    // EXPECT_EXIT needs the statement to end the process; a plain return would count as a failure.
    exit(0);
  };
  EXPECT_EXIT(log_with(nullptr), testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(log_with(""), testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(log_with("0"), testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(log_with("1"), testing::ExitedWithCode(0), "^line 1 of the log\n$");
}

TEST(DiagnosticLogDeathTest, DebugHelpersWriteVectorsAndMatricesToThreeDecimals) {
  GTEST_FLAG_SET(death_test_style, "fast");
  auto print = [] {
    setenv("ROADMANGLER_LOG", "1", 1);
    OpenDiagnostics();
    // Each number takes at least eight characters with three decimals. 1234.5678 rounds to
    // 1234.568 and fills that width exactly, which is why only one space follows the comma before
    // it.
    const qv_vector3 v{{1.0f, -2.5f, 1234.5678f}};
    DiagnosticPrintVector3(&v);
    const qv_matrix34 m{{{1, 0, 0}, {0, 0.5f, -0.25f}, {0, 0, 1}, {10, -20, 30.125f}}};
    DiagnosticPrintMatrix34(&m);
    exit(0);
  };
  EXPECT_EXIT(print(), testing::ExitedWithCode(0),
              "^\\(   1\\.000,   -2\\.500, 1234\\.568\\)\n"
              "\\[   1\\.000,    0\\.000,    0\\.000\\]\n"
              "\\[   0\\.000,    0\\.500,   -0\\.250\\]\n"
              "\\[   0\\.000,    0\\.000,    1\\.000\\]\n"
              "\\[  10\\.000,  -20\\.000,   30\\.125\\]\n$");
}

// A flood of lines: the first at once, then one a second with the count of
// those held back, and the rest at the end.
TEST(DiagnosticLogDeathTest, SummarisesAFloodOnceASecond) {
  auto flood = [] {
    // Static, so that the clock lambda can read it without a capture.
    static uint32_t now = 5000;
    OsClockSet([] { return now; });
    setenv("ROADMANGLER_LOG", "1", 1);
    OpenDiagnostics();
    tDiagnostic_summary summary;
    // All 50 come at the same clock time. Number 0 prints at once and 49 are held back; the flush
    // later shows the newest, 49, and counts the other 48.
    for (int i = 0; i < 50; ++i) DiagnosticPrintfSummarised(&summary, "dropped %d", i);
    // One short of a second, so the unforced flush writes nothing; the next millisecond makes the
    // 1000 that the summary reports.
    now += 999;
    FlushDiagnosticSummary(&summary, false);
    now += 1;
    FlushDiagnosticSummary(&summary, false);
    FlushDiagnosticSummary(&summary, true);  // nothing held back
    now += 5000;
    DiagnosticPrintfSummarised(&summary, "dropped %d", 50);
    // Number 50 printed at once after the quiet spell, so this one is held. The forced flush
    // writes it without waiting out the second, and without a count, as it stands for no others.
    DiagnosticPrintfSummarised(&summary, "dropped %d", 51);
    FlushDiagnosticSummary(&summary, true);
    exit(0);
  };
  EXPECT_EXIT(flood(), testing::ExitedWithCode(0),
              "^dropped 0\ndropped 49 \\(and 48 more like it in 1000 ms\\)\ndropped 50\ndropped 51\n$");
}

class MemoryClasses : public EngineTest {};

TEST_F(MemoryClasses, RegistersTheGameClassesWithTheEngine) {
  // Only the growth is compared, so the classes already registered don't matter. A class added to
  // the game's list changes the 126 below.
  int before = QvResClassCount(nullptr);
  RegisterMemoryClasses();
  EXPECT_EQ(QvResClassCount(nullptr), before + 126);
  void* block = QvResAllocate(QvFwAnchor(), 16, kMem_ped_array);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(QvResClass(block), 193);
  QvResFree(block);
  EXPECT_STREQ(MemoryClassName(193), "kMem_ped_array");
  EXPECT_STREQ(MemoryClassName(kMem_misc), "kMem_misc");
  EXPECT_STREQ(MemoryClassName(QV_MEMORY_STRING), "STRING");
  // Ids without a class give an empty string, never null, so the result can be printed as it is.
  for (int id : {0, 46, 127, 128, 255}) EXPECT_STREQ(MemoryClassName(id), "") << id;
}

}  // namespace
