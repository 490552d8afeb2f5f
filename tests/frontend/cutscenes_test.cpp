// The cut-scene films: the sample films decoded, a film played into the back
// screen at its pace and ended by a key, the CD fallback, a missing film and
// "-nocutscenes".
#include "frontend/cutscenes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "frontend/film_decoder.h"
#include "frontend_fixture.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "support/fake_input.h"

namespace {

// The trailing slash matters: film names are appended to this string as they are.
const std::string kSample_films = std::string(RM_SAMPLE_DATA_DIR) + "/CUTSCENE/";

class Cutscenes : public FrontEndTest {
 protected:
  // The fake input is cleared before it is installed, so a key held by an earlier test cannot end
  // a film here.
  void SetUp() override {
    FrontEndTest::SetUp();
    gClock_step = 10;
    gFake_input = FakeInput{};
    SetInputDevices(&kFake_input_devices);
    PDResetShellState();
  }
  // The input devices and the back screen are globals set by these tests, so they are dropped
  // before the base fixture is torn down.
  void TearDown() override {
    SetInputDevices(nullptr);
    gBack_screen = nullptr;
    PDResetShellState();
    FrontEndTest::TearDown();
  }
  // Copies a sample film to a path under the test's own folder, making the folders on the way.
  // copy_file throws if the source is missing or the target already exists, so a test copies a
  // given film once.
  void CopyFilm(const std::string& name, const std::string& to) const {
    std::filesystem::create_directories(std::filesystem::path(tmp_.path() + "/" + to).parent_path());
    std::filesystem::copy_file(kSample_films + name, tmp_.path() + "/" + to);
  }
};

TEST_F(Cutscenes, TheSampleFilmDecodesAtItsPaceWithItsPalette) {
  tFilm* film = OpenFilm((kSample_films + "MIX_INTR.SMK").c_str());
  ASSERT_NE(film, nullptr);
  tFilm_frame frame{};
  int frames = 0, palette_changes = 0;
  uint32_t car_colour = 0;
  while (NextFilmFrame(film, &frame)) {
    // Half way the car's body passes (140, 160).
    if (frames == 20) {
      // The pixel is an index into a palette of four-byte entries, and rows are row_bytes apart,
      // which need not equal the width. Bytes 2, 1 and 0 are red, green and blue, so D0, 20, 20
      // packs to 0xD02020.
      const uint8_t* entry = frame.palette + 4 * frame.pixels[160 * frame.row_bytes + 140];
      car_colour = static_cast<uint32_t>(entry[2] << 16 | entry[1] << 8 | entry[0]);
    }
    ++frames;
    palette_changes += frame.palette_changed;
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 200);
    // At 66 ms a frame the 45 frames last 2,970 ms, about three seconds.
    EXPECT_EQ(frame.duration_ms, 66u);
  }
  EXPECT_EQ(frames, 45);
  // The palette is announced once, yet frame 20 above still reads its colour through
  // frame.palette: a frame without a change must carry the earlier palette.
  EXPECT_EQ(palette_changes, 1);
  EXPECT_EQ(car_colour, 0xD02020u) << std::hex << car_colour << ": the car's red";
  EXPECT_EQ(NextFilmFrame(film, &frame), 0) << "the end stays the end";
  CloseFilm(film);
}

TEST_F(Cutscenes, BytesThatAreNoFilmOpenNothing) {
  const uint8_t junk[] = "GIF89a but not really a film at all";
  EXPECT_EQ(OpenFilmInMemory(junk, sizeof junk), nullptr);
  EXPECT_EQ(OpenFilmInMemory(junk, 0), nullptr);
  EXPECT_EQ(OpenFilm("DATA/CUTSCENE/NONE.SMK"), nullptr);
}

TEST_F(Cutscenes, AFilmPlaysDoubledIntoASixteenBitScreenUntilAKey) {
  CopyFilm("GARAGE1.SMK", "DATA/CUTSCENE/GARAGE1.SMK");
  gBack_screen = Pixelmap(QV_PMT_RGB_565, 640, 480);
  // The count is compared with its value before the call, so films opened earlier do not matter.
  const int opened = CutscenesOpened();
  PlaySmackFile("GARAGE1.SMK");
  EXPECT_EQ(CutscenesOpened(), opened + 1);
  EXPECT_EQ(CutsceneFramesShown(), 20);
  // A key held ends it after its first frame.
  gFake_input.held[kKey_space] = true;
  PlaySmackFile("GARAGE1.SMK");
  // 1 and not 21: the count of frames starts again with each film played.
  EXPECT_EQ(CutsceneFramesShown(), 1);
}

TEST_F(Cutscenes, TheCdsFolderStandsInForAMissingFilm) {
  CopyFilm("GARAGE2.SMK", "CD/DATA/CUTSCENE/GARAGE2.SMK");
  Data("PATHS.TXT", "./CD\nx\nFull\n");
  char path[1024];
  ASSERT_TRUE(FindCutsceneFile("GARAGE2.SMK", path, sizeof path));
  std::string found = path;
  // The path may come back with backslashes, so they are turned round before the search.
  for (char& c : found) c = c == '\\' ? '/' : c;
  EXPECT_NE(found.find("CD/DATA/CUTSCENE/GARAGE2.SMK"), std::string::npos) << found;
  EXPECT_FALSE(FindCutsceneFile("GARAGE1.SMK", path, sizeof path));
  gBack_screen = Pixelmap(QV_PMT_INDEX_8, 640, 480);
  const int opened = CutscenesOpened();
  PlaySmackFile("GARAGE1.SMK");  // in neither place: skipped
  EXPECT_EQ(CutscenesOpened(), opened);
  PlaySmackFile("GARAGE2.SMK");
  EXPECT_EQ(CutscenesOpened(), opened + 1);
  EXPECT_EQ(CutsceneFramesShown(), 30);
}

TEST_F(Cutscenes, NoCutscenesOpensNothing) {
  // The film is in place, so that the option alone can be what keeps it shut.
  CopyFilm("LOGO.SMK", "DATA/CUTSCENE/LOGO.SMK");
  gBack_screen = Pixelmap(QV_PMT_INDEX_8, 640, 480);
  PDReadCommandLine("roadmangler2 -nocutscenes");
  const int opened = CutscenesOpened();
  PlaySmackFile("LOGO.SMK");
  EXPECT_EQ(CutscenesOpened(), opened);
}

}  // namespace
