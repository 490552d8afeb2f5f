// The game's engine hooks: the allocator, the file systems and the engine
// failure handler.
#include "platform/engine_hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/qv_device.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "services/data_files.h"
#include "services/fatal_errors.h"
#include "services/memory_classes.h"
#include "services/pixelmap_helpers.h"
#include "support/temp_dir.h"

namespace {

// Checks the hooks from the caller's side: some tests use the game's allocator directly, others go
// through Qv calls and look at what reaches the caller, the disk or stderr. The fixture clears
// hook and data file state before QvBegin, and sets a null file system and allocator after QvEnd.
// The last two suites do without the fixture, because begin hooks have to be installed before the
// engine begins.
class EngineHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fast style forks and runs the statement at once, so the child starts with what the test
    // has set up, such as a heap that returns null.
    GTEST_FLAG_SET(death_test_style, "fast");
    ResetEngineHookState();
    ResetDataFileState();
    QvBegin();
  }
  void TearDown() override {
    QvEnd();
    QvFilesystemSet(nullptr);
    QvAllocatorSet(nullptr);
  }
};

TEST_F(EngineHooks, ZeroBytesIsNullWithoutAFatalError) {
  // A lambda that captures nothing can still use a static, but the static outlives one run of the
  // test, hence the reset below.
  static int heap_calls;
  heap_calls = 0;
  tHeap_allocate old = SetHeapAllocate([](size_t n) {
    ++heap_calls;
    return malloc(n);
  });
  EXPECT_EQ(gGame_allocator.allocate(0, 129), nullptr);
  EXPECT_EQ(heap_calls, 0);
  void* p = gGame_allocator.allocate(100 * 4096, 129);  // large enough to be touched page by page
  ASSERT_NE(p, nullptr);
  gGame_allocator.free(p);
  SetHeapAllocate(old);
}

TEST_F(EngineHooks, RunningOutOfMemoryIsFatal94UnlessAllowed) {
  SetHeapAllocate([](size_t) -> void* { return nullptr; });
  SetAllocationMayFail();
  EXPECT_EQ(AllocationIsFatal(), 0);
  EXPECT_EQ(gGame_allocator.allocate(5000, 193), nullptr);
  ClearAllocationMayFail();
  EXPECT_EQ(AllocationIsFatal(), 1);
  // The exit happens in a child, so the parent still gets to restore the heap. The text names the
  // class passed as 193 and the size, 5000.
  EXPECT_EXIT(gGame_allocator.allocate(5000, 193), testing::ExitedWithCode(15),
              "run out of memory \\(kMem_ped_array/5000\\)");
  SetHeapAllocate(nullptr);
}

TEST_F(EngineHooks, EngineFailuresEndThroughTheShutdownWith15) {
  // The handler is installed inside the child, so the parent does not have it and the second case
  // installs it again.
  EXPECT_EXIT(
      {
        InstallEngineErrorHandler();
        QvFailure("bad %s", "thing");
      },
      testing::ExitedWithCode(15), "Zandrix error detected:\nFailure: bad thing");
  // The paths it quotes show '/' as their separator.
  EXPECT_EXIT(
      {
        InstallEngineErrorHandler();
        QvFailure("can't open '%s'", "DATA\\MODELS\\X.DAT");
      },
      testing::ExitedWithCode(15), "Failure: can't open 'DATA/MODELS/X.DAT'");
}

TEST_F(EngineHooks, EngineWarningsAreOnlyLogged) {
  InstallEngineErrorHandler();
  EXPECT_EQ(QvWarning("just so"), 0);
  QvDiagHandlerSet(nullptr);
  // The warning's return value becomes the exit code, so 0 checks that too. The anchored pattern
  // fails if anything else is printed.
  EXPECT_EXIT(
      {
        setenv("ROADMANGLER_LOG", "1", 1);
        OpenDiagnostics();
        InstallEngineErrorHandler();
        exit(QvWarning("just so"));
      },
      testing::ExitedWithCode(0), "^Zandrix WARNING: 'Warning: just so'\n$");
}

TEST_F(EngineHooks, GzipFilesAreWrittenAndReadThroughTheEngine) {
  TempDir tmp;
  QvFilesystemSet(&gZlib_filesystem);
  EXPECT_EQ(QvFileAttributes(), 11u);
  EXPECT_EQ(QvFileOpenWrite("cache.txt", QV_FILE_MODE_TEXT), nullptr);  // text is refused
  qv_file* w = QvFileOpenWrite("cache.pix", QV_FILE_MODE_BINARY);
  ASSERT_NE(w, nullptr);
  const unsigned char data[] = {'a', 'b', '\n', 0xFF, 'c', '\n'};
  EXPECT_EQ(QvFileWrite(data, 2, 3, w), 3u);
  QvFilePutLine("tail", w);
  QvFileClose(w);
  // Really gzip: the stream starts with its magic bytes.
  FILE* raw = fopen("cache.pix", "rb");
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(fgetc(raw), 0x1F);
  EXPECT_EQ(fgetc(raw), 0x8B);
  fclose(raw);

  qv_file* r = QvFileOpenRead("CACHE.PIX", 0, nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  char line[16];
  // The length leaves out the newline, which is consumed all the same: the next character is 0xFF.
  EXPECT_EQ(QvFileGetLine(line, sizeof line, r), 2);
  EXPECT_STREQ(line, "ab");
  EXPECT_EQ(QvFileGetChar(r), 0xFF);  // a byte, not the end of the file
  EXPECT_EQ(QvFileGetLine(line, sizeof line, r), 1);
  EXPECT_STREQ(line, "c");
  EXPECT_EQ(QvFileEof(r), 0);
  unsigned char rest[8] = {};
  // Eight bytes are asked for and five are left: "tail" and the newline that QvFilePutLine added.
  EXPECT_EQ(QvFileRead(rest, 1, 8, r), 5u);
  EXPECT_EQ(std::memcmp(rest, "tail\n", 5), 0);
  EXPECT_EQ(QvFileEof(r), 1) << "a read that met the end reports it, as a stdio stream does";
  EXPECT_EQ(QvFileGetChar(r), -1);
  QvFileClose(r);

  // A reader that takes lines until the end, as the text datafile reader
  // does, must come to an end.
  r = QvFileOpenRead("cache.pix", 0, nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  int lines = 0;
  // The file holds three lines, so the limit of 100 is met only if the end goes unreported; the
  // test then fails instead of hanging.
  while (!QvFileEof(r) && lines < 100) {
    QvFileGetLine(line, sizeof line, r);
    ++lines;
  }
  EXPECT_LT(lines, 100);
  QvFileClose(r);
}

TEST_F(EngineHooks, EngineFilesComeFromTheCDOfAPartialInstall) {
  TempDir tmp;
  tmp.Write("DATA/PATHS.TXT", "CD\nx\nPartial\n");
  tmp.Write("CD/DATA/GENERAL.TXT", "general");
  tmp.Write("CD/DATA/MODELS/BOX.DAT", "model bytes");
  SetDataDirectory("DATA");
  // 0 means the install is not full. The model exists under CD alone, so opening it by its DATA
  // path shows the fallback, and box.dat for BOX.DAT shows that case is ignored.
  ASSERT_EQ(CheckFullInstall(), 0);
  QvFilesystemSet(nullptr);
  InstallFilesystemHooks();
  EXPECT_STREQ(QvFilesystem()->identifier, "Roadmangler");
  int mode = 1;
  qv_file* f = QvFileOpenRead("DATA/MODELS/box.dat", 8, nullptr, &mode);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(mode, QV_FILE_MODE_BINARY);
  char buf[16] = {};
  EXPECT_EQ(QvFileRead(buf, 1, 11, f), 11u);
  EXPECT_STREQ(buf, "model bytes");
  QvFileClose(f);
}

}  // namespace

namespace {

TEST(EngineBeginHook, RegistersTheSoftwareRenderer) {
  InstallEngineBeginHooks();
  ASSERT_EQ(QvBegin(), QV_OK);
  qv_device* device = nullptr;
  EXPECT_EQ(QvDevFind(&device, "SOFTRNDF"), QV_OK);
  EXPECT_NE(device, nullptr);
  QvEnd();
  QvAppHooksSet(nullptr);
}

TEST(EngineEndHook, AnEngineBegunAgainGetsA16BitPaletteOfItsOwn) {
  InstallEngineBeginHooks();
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(QvBegin(), QV_OK) << run;
    qv_pixelmap* palette = QvPixelmapAllocate(QV_PMT_RGBX_888, 1, 256, nullptr, 0);
    // White sets every bit of a 16 bit entry, hence the 0xFFFF below.
    QvPixelmapPixelSet(palette, 0, 1, 0xFFFFFF);
    qv_pixelmap* cached = Get16BitPalette(palette);  // the second run's must not be the freed first
    ASSERT_NE(cached, nullptr) << run;
    EXPECT_EQ(QvPixelmapPixelQuery(cached, 0, 1), 0xFFFFu) << run;
    QvPixelmapFree(palette);
    QvEnd();
  }
  QvAppHooksSet(nullptr);
  // Empties the cache, whose pixelmap went with the engine run that just ended.
  Reset16BitPalette();
}

}  // namespace
