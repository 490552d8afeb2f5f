// The presentable screen opens and presents headless (dummy video driver).
#include <gtest/gtest.h>

#include <vector>

#include "os/os.h"
#include "os/window_local.h"

TEST(Screen, OpensPresentsBothRowOrdersAndCloses) {
  OsScreen* s = OsScreenOpen("screen test", 64, 48, false);
  ASSERT_NE(s, nullptr);
  std::vector<uint16_t> pixels(64 * 48, 0xF800);
  EXPECT_TRUE(OsScreenPresent(s, pixels.data(), 128));
  EXPECT_TRUE(OsScreenPresent(s, pixels.data() + 64 * 47, -128));
  EXPECT_FALSE(OsScreenPresent(s, nullptr, 128));
  OsScreenClose(s);
  EXPECT_EQ(OsScreenOpen("bad", 0, 48, false), nullptr);
  OsScreenClose(nullptr);
}

// Every 5-6-5 colour, in either row order, reaches the window as the video
// library's own conversion of the picture would show it: on a wide screen
// (rows of whole groups of eight) and on one too narrow for any group.
TEST(Screen, ShowsEveryColourAsTheVideoLibraryConvertsIt) {
  struct Size {
    int w, h;
  };
  for (const Size size : {Size{256, 256}, Size{4, 16384}}) {
    const int w = size.w, h = size.h, n = w * h;
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    ASSERT_TRUE(OsWindowOpen("screen colours", w, h));
    OsScreen* s = OsScreenOpen("screen colours", w, h, false);
    ASSERT_NE(s, nullptr);
    std::vector<uint16_t> picture(n), upside_down(n);
    for (int i = 0; i < n; ++i) picture[i] = static_cast<uint16_t>(i);
    for (int y = 0; y < h; ++y) std::copy_n(&picture[y * w], w, &upside_down[(h - 1 - y) * w]);
    std::vector<uint32_t> expected(n), shown(n);
    ASSERT_EQ(SDL_ConvertPixels(w, h, SDL_PIXELFORMAT_RGB565, picture.data(), w * 2, SDL_PIXELFORMAT_RGB888,
                                expected.data(), w * 4),
              0);
    SDL_Renderer* renderer = SDL_GetRenderer(OsMainWindowHandle());
    ASSERT_NE(renderer, nullptr);
    for (bool upwards : {false, true}) {
      SCOPED_TRACE(upwards ? "rows last to first" : "rows first to last");
      ASSERT_TRUE(upwards ? OsScreenPresent(s, &upside_down[(h - 1) * w], -w * 2)
                          : OsScreenPresent(s, picture.data(), w * 2));
      ASSERT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, shown.data(), w * 4), 0);
      for (int i = 0; i < n; ++i) ASSERT_EQ(shown[i] & 0xFFFFFF, expected[i] & 0xFFFFFF) << "colour " << i;
    }
    OsScreenClose(s);
    OsWindowClose();
  }
}
