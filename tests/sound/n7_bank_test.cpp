// The sound bank: its comment rule, field conversions, variants and aliases,
// and how a bad entry or a failed preload ends it.
#include <sys/mman.h>

#include <cstring>

#include "n7_fixture.h"
#include "sound/n7/n7_local.h"

namespace n7_test {
namespace {

using BankTest = SoundTest;

TEST_F(BankTest, CommentLinesBetweenFieldsParseTheSameAsNone) {
  WriteFile("SOUND.TXT",
            "// a bank with comments everywhere\n"
            "\n"
            "7      the id, with text after it\n"
            "# type and flags\n"
            "0,1\n"
            "  an indented line is a comment\n"
            "TONE8.WAV\n"
            "\t(tab)\n"
            "(bracket\n"
            ".5 a dot starts a comment\n"
            "*star\n"
            "0x3\n"
            "0\r\n"
            "-1,20\n"
            "0.5,2\n"
            "0,0\n"
            "0\n"
            "2\n"
            "8\n"
            "9\n"
            "; end\n");
  ASSERT_EQ(N7Init(BankPath().c_str(), 0), kN7_init_ok);
  ASSERT_EQ(N7BankEntryCount(), 1);
  const tN7_descriptor* d = N7FindDescriptor(7);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->type, kN7_type_sample);
  EXPECT_EQ(d->flags, kN7_flag_preload);
  EXPECT_NE(d->header, nullptr);  // preloaded
  EXPECT_EQ(d->priority, 3);
  EXPECT_EQ(d->repeats, 0);
  EXPECT_EQ(d->min_volume, -1);
  EXPECT_EQ(d->max_volume, 20);
  EXPECT_EQ(d->min_pitch, 32768);
  EXPECT_EQ(d->max_pitch, 131072);
  EXPECT_EQ(d->min_speed, 65536);  // 0 counts as 1.0
  EXPECT_EQ(d->max_speed, 65536);
  EXPECT_EQ(d->alias_id, -1);
  // The sample prefix: the working directory, then \DATA\SOUND\.
  std::string expected = std::filesystem::current_path().string() + "\\DATA\\SOUND\\TONE8.WAV";
  EXPECT_STREQ(d->file_name, expected.c_str());
}

// Text after a value is passed to the line's end; a range's second value is
// scanned past white space, line ends included.
TEST_F(BankTest, AFieldEndsAtItsLinesEndAndARangeMayGoOnToTheNextLine) {
  const std::string entry = BankText({{.id = 5, .volume = "40,50"}}).substr(strlen("# test bank\n"));
  struct Case {
    const char* what;
    std::string text;
    int entries;
  } cases[] = {
      {"a comment past any line buffer after a value", "5 " + std::string(600, 'x') + entry.substr(1), 1},
      {"no line end after the last field", entry.substr(0, entry.size() - 1), 1},
      {"an empty bank", "", 0},
      {"a volume range whose second value is on the next line", "5\n0,0\nTONE8.WAV\n1\n1\n40,\n50\n0,0\n0,0\n0\n0\n",
       1},
      {"a comment between a range's two values", "5\n0,0\nTONE8.WAV\n1\n1\n40,\n# no\n50\n0,0\n0,0\n0\n0\n", 0},
  };
  for (const Case& c : cases) {
    WriteFile("SOUND.TXT", c.text);
    ASSERT_EQ(N7Init(BankPath().c_str(), 0), kN7_init_ok) << c.what;
    EXPECT_EQ(N7BankEntryCount(), c.entries) << c.what;
    if (c.entries) {
      EXPECT_EQ(N7FindDescriptor(5)->max_volume, 50) << c.what;
    }
    N7Shutdown();
  }
}

TEST_F(BankTest, TheVariantPicksItsAlternativeAndOthersHaveNone) {
  std::vector<Entry> bank = {{.id = 1, .alternatives = {5, 6}}, {.id = 5}, {.id = 6}};
  ASSERT_EQ(Init(bank, 2), kN7_init_ok);
  EXPECT_EQ(N7FindDescriptor(1)->id, 6);
  N7Shutdown();
  ASSERT_EQ(Init(bank, 3), kN7_init_ok);
  EXPECT_EQ(N7FindDescriptor(1)->id, 1);
  N7Shutdown();
  ASSERT_EQ(Init(bank, 0), kN7_init_ok);
  EXPECT_EQ(N7FindDescriptor(1)->alias_id, -1);
}

// The alternatives are decimal numbers, leading zeros and all, where the
// other numbers may be octal or hexadecimal.
TEST_F(BankTest, AlternativesAreReadAsDecimalNumbers) {
  WriteFile("SOUND.TXT",
            BankText({{.id = 9}, {.id = 11}}) + "017\n0,0\nTONE8.WAV\n1\n1\n200,200\n0,0\n0,0\n0\n02\n010\n011\n");
  ASSERT_EQ(N7Init(BankPath().c_str(), 2), kN7_init_ok);
  ASSERT_EQ(N7BankEntryCount(), 3);
  const tN7_descriptor* d = N7FindDescriptor(15);
  ASSERT_NE(d, nullptr) << "an id of 017 is octal, 15; its second alternative, 011, is 11";
  EXPECT_EQ(d->id, 11);
}

TEST_F(BankTest, AliasLoopsEndAfterAsManyHopsAsTheBankHasEntries) {
  // 1 names itself; 2 and 3 name each other.
  ASSERT_EQ(Init({{.id = 1, .alternatives = {1}},
                  {.id = 2, .alternatives = {3}},
                  {.id = 3, .alternatives = {2}},
                  {.id = 4, .alternatives = {3}}},
                 1),
            kN7_init_ok);
  EXPECT_EQ(N7FindDescriptor(1), nullptr);
  EXPECT_EQ(N7FindDescriptor(2), nullptr);
  EXPECT_EQ(N7FindDescriptor(4), nullptr);
  tN7_outlet* outlet = N7CreateOutlet(1);
  EXPECT_EQ(N7StartSound(outlet, 1), 0u);
  EXPECT_EQ(N7GetLastError(), kN7_err_unknown_sound);
}

TEST_F(BankTest, ABadFieldEndsTheBankQuietlyAndDropsTheUnfinishedEntry) {
  WriteFile("SOUND.TXT", BankText({{.id = 1}}) + "2\n0,0\nTONE8.WAV\n1\n1\n200\n");  // volume needs two values
  ASSERT_EQ(N7Init(BankPath().c_str(), 0), kN7_init_ok);
  EXPECT_EQ(N7BankEntryCount(), 1);
  EXPECT_NE(N7FindDescriptor(1), nullptr);
  EXPECT_EQ(N7FindDescriptor(2), nullptr);
  EXPECT_EQ(N7FindDescriptor(0), nullptr);
}

TEST_F(BankTest, ABankWhoseSizeCannotBeTakenFailsTheStart) {
  // A pipe holding a whole bank: its length cannot be measured.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string text = BankText({{.id = 1}});
  ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  const std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
  EXPECT_EQ(N7Init(path.c_str(), 0), kN7_init_no_bank);
  EXPECT_EQ(N7GetLastError(), kN7_err_file);
  EXPECT_EQ(N7BankEntryCount(), 0);
  close(ends[0]);
  close(ends[1]);
}

TEST_F(BankTest, AFailedPreloadKeepsTheEarlierEntriesAndDropsTheRest) {
  const std::string missing = std::string(300, 'M') + ".WAV";
  testing::internal::CaptureStdout();
  ASSERT_EQ(
      Init({{.id = 1, .flags = kN7_flag_preload}, {.id = 2, .flags = kN7_flag_preload, .name = missing}, {.id = 3}}),
      kN7_init_ok);
  // The message names the whole path, however long.
  EXPECT_NE(testing::internal::GetCapturedStdout().find("/DATA/SOUND/" + missing + "'\n"), std::string::npos);
  EXPECT_NE(N7GetSampleHeader(1), nullptr);
  EXPECT_NE(N7FindDescriptor(2), nullptr);
  EXPECT_EQ(N7FindDescriptor(3), nullptr);
  EXPECT_EQ(N7LoadSample(2), kN7_err_file);
}

// A prefix and name of 4 GiB together would wrap the name's 32-bit
// allocation size; the name is refused before anything is copied.
TEST_F(BankTest, ANameThatWouldWrapItsAllocationSizeStopsTheBank) {
  const size_t prefix_size = UINT32_MAX - 2;  // mapped, never touched
  void* prefix = mmap(nullptr, prefix_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(prefix, MAP_FAILED);
  char name[] = "AB\n";
  tN7_parse parse{name};
  EXPECT_EQ(N7ReadName(&parse, std::string_view(static_cast<const char*>(prefix), prefix_size)), nullptr);
  munmap(prefix, prefix_size);
}

TEST_F(BankTest, SwappingSampleListsReleasesTheOldAndLoadsTheNew) {
  ASSERT_EQ(Init({{.id = 1}, {.id = 2, .name = "RAMP16.WAV"}, {.id = 3, .name = "RAMP16.WAV"}}), kN7_init_ok);
  const int old_ids[] = {1, 2};
  const int new_ids[] = {2, 3};
  EXPECT_EQ(N7LoadSampleList(old_ids), 0);
  EXPECT_EQ(N7SwapSampleLists(old_ids, new_ids), 0);
  EXPECT_EQ(N7GetSampleHeader(1), nullptr);
  EXPECT_NE(N7GetSampleHeader(2), nullptr);
  ASSERT_NE(N7GetSampleHeader(3), nullptr);
  EXPECT_EQ(N7GetSampleHeader(3)->data_size, 44100u);
  EXPECT_EQ(N7GetSampleHeader(3)->channels, 1u);
  EXPECT_EQ(N7GetSampleLengthMs(3), 1000);  // 16-bit: by bytes per second
  EXPECT_EQ(N7ReleaseSampleList(new_ids), 0);
  EXPECT_EQ(N7GetSampleHeader(2), nullptr);
  EXPECT_EQ(N7ReleaseSample(99), kN7_err_unknown_sound);
}

}  // namespace
}  // namespace n7_test
