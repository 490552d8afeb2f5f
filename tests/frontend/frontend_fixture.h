// A fixture for the front end's 2D drawing: the game data fixture (a temporary
// DATA folder, a begun engine, the race mode 640x480) with the front end's
// module state put back, a clock the test moves, small palettes and
// pixelmaps, and a way to read and write pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_material.h"
#include "frontend/rolling_letters.h"
#include "game/drawing/drawing_2d.h"
#include "game/drawing/fonts.h"
#include "game/drawing/graf_data.h"
#include "game/drawing/palettes.h"
#include "os/os.h"
#include "services/pixelmap_helpers.h"
#include "support/fake_input.h"
#include "support/game_fixture.h"

class FrontEndTest : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    ResetFrontEnd();
    gClock_ms = 1000;
    gClock_step = 0;
    OsClockSet(FakeClock);
  }
  void TearDown() override {
    OsClockSet(nullptr);
    for (qv_pixelmap* pm : owned_) QvPixelmapFree(pm);
    owned_.clear();
    ResetFrontEnd();
    GameDataTest::TearDown();
  }
  static void ResetFrontEnd() {
    ResetFonts();
    ResetGrafData();
    ResetDrawing2D();
    ResetRollingLetters();
    Reset16BitPalette();
  }

  // The clock reads gClock_ms and then moves it on by gClock_step.
  static inline uint32_t gClock_ms = 0;
  static inline uint32_t gClock_step = 0;
  static inline int gClock_reads = 0;
  static uint32_t FakeClock() {
    ++gClock_reads;
    uint32_t now = gClock_ms;
    gClock_ms += gClock_step;
    return now;
  }

  // A pixelmap freed after the test, filled with value.
  qv_pixelmap* Pixelmap(uint8_t type, int w, int h, uint32_t value = 0) {
    qv_pixelmap* pm = AllocatePixelmap(type, w, h, nullptr, 0);
    EXPECT_NE(pm, nullptr);
    QvPixelmapFill(pm, value);
    owned_.push_back(pm);
    return pm;
  }
  // A 1 x 256 palette whose entry i is colour(i).
  qv_pixelmap* Palette(const std::function<uint32_t(int)>& colour) {
    qv_pixelmap* pm = Pixelmap(QV_PMT_RGBX_888, 1, 256);
    for (int i = 0; i < 256; ++i) QvPixelmapPixelSet(pm, 0, i, colour(i));
    return pm;
  }
  static uint32_t Pixel(qv_pixelmap* pm, int x, int y) { return QvPixelmapPixelQuery(pm, x, y); }
  static void SetPixel(qv_pixelmap* pm, int x, int y, uint32_t v) { QvPixelmapPixelSet(pm, x, y, v); }
  // How many pixels of pm differ from value.
  static int CountNot(qv_pixelmap* pm, uint32_t value) {
    int n = 0;
    for (int y = 0; y < pm->height; ++y)
      for (int x = 0; x < pm->width; ++x) n += Pixel(pm, x, y) != value;
    return n;
  }

  std::vector<qv_pixelmap*> owned_;
};

// A screen run whole: the clock moving on 5 ms a reading, the sample data's
// cursors and fonts in the DATA folder, and the test's mouse and keys (the
// test sets the input devices; they go at the end).
class ScreenRunTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    gClock_step = 5;
    namespace fs = std::filesystem;
    for (const char* folder : {"INTRFACE", "64X48X8/FONTS"}) {
      fs::create_directories(tmp_.path() + "/DATA/" + folder);
      fs::copy(fs::path(RM_SAMPLE_DATA_DIR) / folder, tmp_.path() + "/DATA/" + folder, fs::copy_options::recursive);
    }
    gFake_input = FakeInput{};
  }
  void TearDown() override {
    SetInputDevices(nullptr);
    FrontEndTest::TearDown();
  }
};
