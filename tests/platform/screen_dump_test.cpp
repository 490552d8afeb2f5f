// The screen dump: numbered files and the form that follows the back screen.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/pixelmap/qv_pixelmap.h"
#include "platform/screen.h"
#include "services/data_files.h"
#include "services/pixelmap_helpers.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs DumpScreen on a temporary data directory and judges the dumps by name and file size. The
// fixture creates an empty DATA folder for each test, so numbering starts at 0000. The test sets
// the global back screen and palette, and TearDown clears them so that no later test sees its
// pixelmaps.
class ScreenDump : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Reset16BitPalette();
    SetDataDirectory("DATA");
    fs::create_directories(tmp_.path() + "/DATA");
  }
  void TearDown() override {
    gBack_screen = gReal_back_screen = nullptr;
    gCurrent_palette = nullptr;
    Reset16BitPalette();
    EngineTest::TearDown();
  }
  uintmax_t Size(const char* name) const { return fs::file_size(tmp_.path() + "/DATA/" + name); }
  TempDir tmp_;
};

TEST_F(ScreenDump, EachDumpTakesTheNextFreeNumber) {
  gReal_back_screen = gBack_screen = QvPixelmapAllocate(QV_PMT_RGB_565, 8, 4, nullptr, 0);
  EXPECT_EQ(DumpScreen(), 1);
  EXPECT_EQ(Size("DUMP0000.BMP"), 54u + 8 * 4 * 3 + 2);
  EXPECT_EQ(DumpScreen(), 1);
  EXPECT_TRUE(fs::exists(tmp_.path() + "/DATA/DUMP0001.BMP"));
  // An 8-bit back screen is dumped with its palette.
  gBack_screen = QvPixelmapAllocate(QV_PMT_INDEX_8, 8, 4, nullptr, 0);
  gCurrent_palette = QvPixelmapAllocate(QV_PMT_RGBX_888, 1, 256, nullptr, 0);
  EXPECT_EQ(DumpScreen(), 1);
  // 1078 is 54 bytes of BMP headers plus 256 palette entries of 4 bytes; with 32 one-byte pixels
  // and 2 more bytes the file has 1112.
  EXPECT_EQ(Size("DUMP0002.BMP"), 1078u + 8 * 4 + 2);
}

}  // namespace
