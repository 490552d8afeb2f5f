// Engine files through the default file system, its search path, formatted
// text and the system configuration strings.
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/qv_config.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

namespace {

// SetUp does not begin the engine. Each test first prepares its files, environment and working
// directory and then calls Begin, because the engine takes its configuration from them as it
// starts.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("ZANDRIX_PATH");
    setenv("ZANDRIX_PATH", "dat;../dat", 1);
    RecordingDiag::Clear();
    QvDiagHandlerSet(RecordingDiag::Handler());
  }
  void TearDown() override {
    // The engine ends while the recording handler is still in place, so reports made during its
    // shutdown do not reach the default handler, which would exit the program.
    QvEnd();
    QvDiagHandlerSet(nullptr);
    unsetenv("ZANDRIX_PATH");
  }
  void Begin() { ASSERT_EQ(QvBegin(), QV_OK); }
  std::string ReadAll(qv_file* f) {
    std::string s;
    // An int, not a char, so that the -1 at the end of the file stays distinct from a character.
    int c;
    while ((c = QvFileGetChar(f)) != -1) s += static_cast<char>(c);
    return s;
  }
};

TEST_F(Files, FoundThroughTheSearchPathWithANameInTheWrongCase) {
  TempDir tmp;
  tmp.Write("work/x", "");
  // Both the directory and the file differ in case from what is asked for, dat and b.dat. From
  // inside work, it is the second entry of the search path, ../dat, that leads here.
  tmp.Write("Dat/B.DAT", "found");
  ASSERT_EQ(chdir("work"), 0);
  Begin();
  qv_file* f = QvFileOpenRead("b.dat", 0, nullptr, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(f), "found");
  QvFileClose(f);
  // A name with a directory part is never searched for.
  EXPECT_EQ(QvFileOpenRead("a/b.dat", 0, nullptr, nullptr), nullptr);
}

TEST_F(Files, DirectoryEndingInAColonGetsNoSlash) {
  TempDir tmp;
  // The colon is part of the file's own name; there is no directory called c: here.
  tmp.Write("c:b.dat", "colon");
  setenv("ZANDRIX_PATH", "nothing;c:", 1);
  ASSERT_EQ(chdir("/"), 0);
  ASSERT_EQ(chdir(tmp.path().c_str()), 0);
  tmp.Write("sub/x", "");
  ASSERT_EQ(chdir("sub"), 0);
  // The path must be in place before Begin. Its entry joined to the name gives ../c:b.dat, the
  // file written above; with a slash between them it would be ../c:/b.dat, which does not exist.
  setenv("ZANDRIX_PATH", "../c:", 1);
  Begin();
  qv_file* f = QvFileOpenRead("b.dat", 0, nullptr, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(f), "colon");
  QvFileClose(f);
}

TEST_F(Files, IdentificationChoosesTheModeAndRefusalFailsTheOpen) {
  TempDir tmp;
  tmp.Write("text.dat", "*FILE_INFO\nrest");
  tmp.Write("junk.dat", "12345678");
  tmp.Write("short.dat", "abc");
  Begin();
  // Sees the first bytes of the file and answers with a mode. It captures nothing, which lets it
  // convert to the plain function pointer the open takes.
  auto identify = [](const uint8_t* b, int) -> int { return b[0] == '*' ? QV_FILE_MODE_TEXT : QV_FILE_MODE_REFUSED; };
  int mode = 0;
  // The 8 is how many bytes are read for identification. They must not be lost to the reader: the
  // first line below still comes back whole.
  qv_file* f = QvFileOpenRead("text.dat", 8, identify, &mode);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(mode, QV_FILE_MODE_TEXT);
  EXPECT_EQ(QvFileMode(f), QV_FILE_MODE_TEXT);
  char line[64];
  // The length leaves out the line's end: *FILE_INFO has 10 characters, and the newline is not
  // stored.
  EXPECT_EQ(QvFileGetLine(line, sizeof line, f), 10);
  EXPECT_STREQ(line, "*FILE_INFO");
  QvFileClose(f);
  // Without a mode pointer the file's mode is 0, whatever the identification said.
  f = QvFileOpenRead("text.dat", 8, identify, nullptr);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(QvFileMode(f), QV_FILE_MODE_BINARY);
  QvFileClose(f);
  // Reset so that the check below proves the refused open wrote the mode itself.
  mode = 0;
  // The first byte is 1 and not a star, so the file is refused. There is no file to close, yet the
  // mode still tells the caller why.
  EXPECT_EQ(QvFileOpenRead("junk.dat", 8, identify, &mode), nullptr);
  EXPECT_EQ(mode, QV_FILE_MODE_REFUSED);
  // The file has 3 bytes, fewer than the 8 wanted for identification.
  EXPECT_EQ(QvFileOpenRead("short.dat", 8, identify, &mode), nullptr);
}

TEST_F(Files, WriteThenReadLinesAndFreeingTheAnchorClosesOpenFiles) {
  TempDir tmp;
  Begin();
  qv_file* w = QvFileOpenWrite("out.txt", QV_FILE_MODE_TEXT);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(QvFileWriting(w), 1);
  // QvFilePutLine ends the line itself, whereas QvFilePrintf needs its own newline. The file holds
  // abc, an empty line and n=7.
  QvFilePutLine("abc", w);
  QvFilePutLine("", w);
  QvFilePrintf(w, "n=%d\n", 7);
  QvFileClose(w);
  qv_file* r = QvFileOpenRead("out.txt", 0, nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  char line[16];
  EXPECT_EQ(QvFileGetLine(line, sizeof line, r), 3);
  EXPECT_STREQ(line, "abc");
  // A result of 0 means an empty line, not the end of the file: another line follows.
  EXPECT_EQ(QvFileGetLine(line, sizeof line, r), 0);
  EXPECT_EQ(QvFileGetLine(line, sizeof line, r), 3);
  EXPECT_STREQ(line, "n=7");
  // Left open on purpose: ending the engine frees the anchor, which closes it.
}

TEST(FormattedText, BoundedFormsCutAndTerminate) {
  char buf[8];
  // The filler makes a write beyond the limit visible: buf[4] must still be z afterwards.
  memset(buf, 'z', sizeof buf);
  // The limit of 4 includes the terminator, which leaves 3 characters. The result is the length
  // stored, not the 10 that C's snprintf would give.
  EXPECT_EQ(QvSprintfN(buf, 4, "%s", "0123456789"), 3);
  EXPECT_STREQ(buf, "012");
  EXPECT_EQ(buf[4], 'z');
  std::string big(2000, 'q');
  char out[600];
  // The unbounded form still stops at 511 characters and a terminator, 512 bytes in all, so a
  // destination of 600 is large enough for the 2000 characters offered.
  EXPECT_EQ(QvSprintf(out, "%s", big.c_str()), 511);
  EXPECT_EQ(strlen(out), 511u);
  // The log line is cut to the scratch string, and its length says what went out.
  testing::internal::CaptureStderr();
  EXPECT_EQ(QvLogPrintf("%s", big.c_str()), 511);
  EXPECT_EQ(testing::internal::GetCapturedStderr().size(), 511u);
  // Bytes compare as unsigned: 0xff is 255 and comes after a. Taken as a signed char it would be
  // -1 and come before it.
  EXPECT_EQ(QvStrCmp("\xff", "a"), 1);
  EXPECT_EQ(QvMemCmp("b", "a", 1), 1);
  int a = 0, b = 0;
  EXPECT_EQ(QvSScanf("3 4", "%d %d", &a, &b), 2);
  EXPECT_EQ(a + b, 7);
}

class Config : public Files {};

TEST_F(Config, DefaultsWhenNothingIsConfigured) {
  // An empty working directory, so no Zandrix.ini is there to supply values.
  TempDir tmp;
  // Clears the path that SetUp has just set as well as whatever the surrounding environment
  // brought along, so that the built-in values show.
  for (const char* k : {"ZANDRIX_PATH", "ZANDRIX_DRIVERS", "QV_DRIVERS", "ZANDRIX_DEVICES", "QV_DEVICES",
                        "ZANDRIX_DOS_GFX", "ZANDRIX_DEFAULT_DEVICE", "QV_DEFAULT_DEVICE"})
    unsetenv(k);
  Begin();
  char v[256];
  EXPECT_EQ(QvSystemConfigQueryString(DEFAULT_DEVICE_STR, v, sizeof v), QV_OK);
  EXPECT_STREQ(v, "DDRAW");
  EXPECT_EQ(QvSystemConfigQueryString(ZANDRIX_PATH_STR, v, sizeof v), QV_OK);
  EXPECT_STREQ(v, "dat;../dat;../../dat;../../../dat;../../../../dat");
  // The drivers have no built-in value. The query fails, but the buffer is still made an empty
  // string, so a caller that ignores the result does not read old text.
  EXPECT_EQ(QvSystemConfigQueryString(ZANDRIX_DRIVERS_STR, v, sizeof v), QV_ERR_FAILED);
  EXPECT_STREQ(v, "");
  RecordingDiag::Clear();
  // A number that stands for no configuration string is a caller's mistake and is reported.
  EXPECT_EQ(QvSystemConfigQueryString(5, v, sizeof v), QV_ERR_FAILED);
  EXPECT_EQ(RecordingDiag::Failures().size(), 1u);
}

TEST_F(Config, LaterKeysOverrideAndEmptyIniValuesDoNotHideTheEnvironment) {
  TempDir tmp;
  // Both variables feed the same setting, and the QV_ form takes precedence over the ZANDRIX_
  // form.
  setenv("ZANDRIX_DRIVERS", "first", 1);
  setenv("QV_DRIVERS", "second", 1);
  setenv("ZANDRIX_DEVICES", "fromenv", 1);
  // The empty ZANDRIX_DEVICES entry must leave the environment's value alone, while
  // ZANDRIX_DOS_GFX does replace the default device.
  tmp.Write("Zandrix.ini", "[Zandrix]\nZANDRIX_DEVICES=\nZANDRIX_DOS_GFX=D3D\n");
  Begin();
  char v[256];
  QvSystemConfigQueryString(ZANDRIX_DRIVERS_STR, v, sizeof v);
  EXPECT_STREQ(v, "second");
  QvSystemConfigQueryString(ZANDRIX_DEVICES_STR, v, sizeof v);
  EXPECT_STREQ(v, "fromenv");
  QvSystemConfigQueryString(DEFAULT_DEVICE_STR, v, sizeof v);
  EXPECT_STREQ(v, "D3D");
  // TearDown removes only ZANDRIX_PATH, so these would otherwise leak into later tests in the same
  // process.
  unsetenv("ZANDRIX_DRIVERS");
  unsetenv("QV_DRIVERS");
  unsetenv("ZANDRIX_DEVICES");
}

TEST_F(Config, AnIniLoadNeedsASectionWithEntries) {
  TempDir tmp;
  tmp.Write("cfg.ini", "[Empty]\n; a comment only\n[Bare]\nA_KEY_ALONE\n[Full]\nZANDRIX_PATH=here\n");
  Begin();
  EXPECT_EQ(QvSystemConfigLoad(INI_STR, "cfg.ini", "Empty"), QV_ERR_FAILED);
  // A key without '=' is still something in the section.
  EXPECT_EQ(QvSystemConfigLoad(INI_STR, "cfg.ini", "Bare"), QV_OK);
  EXPECT_EQ(QvSystemConfigLoad(INI_STR, "cfg.ini", "Missing"), QV_ERR_FAILED);
  // The loaded value replaces the path that came from the environment when the engine began.
  EXPECT_EQ(QvSystemConfigLoad(INI_STR, "cfg.ini", "Full"), QV_OK);
  char v[256];
  QvSystemConfigQueryString(ZANDRIX_PATH_STR, v, sizeof v);
  EXPECT_STREQ(v, "here");
}

TEST_F(Config, AnIniLineTooLongForTheReaderIsRefusedWhole) {
  TempDir tmp;
  for (const char* k : {"ZANDRIX_DRIVERS", "QV_DRIVERS", "ZANDRIX_DEVICES", "QV_DEVICES"}) unsetenv(k);
  // A commented-out key just past the reader's 511 characters, and a long
  // value whose tail there is a section header: neither tail may take effect.
  std::string comment = "; " + std::string(509, 'x') + "ZANDRIX_DRIVERS=evil\n";
  // Both lines reach 511 characters just before their tails: 2 + 509 in the comment, 16 + 495 in
  // the value. A reader that took the rest as a new line would see a key in one and a section
  // header in the other.
  std::string value = "ZANDRIX_DEVICES=" + std::string(495, 'y') + "[Other]\n";
  tmp.Write("Zandrix.ini", "[Zandrix]\n" + comment + value + "ZANDRIX_DOS_GFX=D3D\n");
  Begin();
  char v[256];
  EXPECT_EQ(QvSystemConfigQueryString(ZANDRIX_DRIVERS_STR, v, sizeof v), QV_ERR_FAILED);
  EXPECT_STREQ(v, "");
  QvSystemConfigQueryString(ZANDRIX_DEVICES_STR, v, sizeof v);
  EXPECT_STREQ(v, "");
  QvSystemConfigQueryString(DEFAULT_DEVICE_STR, v, sizeof v);
  EXPECT_STREQ(v, "D3D") << "the section goes on after the refused lines";
}

}  // namespace
