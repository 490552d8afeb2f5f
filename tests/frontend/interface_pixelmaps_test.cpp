// The interface's pixelmaps by kind.
#include "frontend/interface_pixelmaps.h"

#include <gtest/gtest.h>

#include "frontend/headup.h"
#include "platform/screen.h"

namespace {

// Hands out interface images by kind: the image for kind n is put in images[n], so kind 6 must
// give &images[6]. Kinds 2, 4, 13 and 14 have images set too, yet still get the fallback. Once the
// headup images are cleared, kind 6 gives null and not the fallback, and none of them points at
// this test's locals any more.
TEST(InterfacePixelmaps, KindsNameTheBackScreenAndTheHeadupImagesElseTheFallback) {
  qv_pixelmap images[16]{};
  qv_pixelmap fallback{};
  qv_pixelmap* const saved_back = gBack_screen;
  gBack_screen = &images[15];
  tHeadup_images& im = gHeadup_images;
  im.power_bars[0] = &images[1];
  im.icon_test = &images[2];
  im.curves[0] = &images[3];
  im.curves[1] = &images[4];
  im.curves[2] = &images[5];
  im.grey_top = &images[6];
  im.timer_left = &images[7];
  im.timer_right = &images[8];
  for (int i = 0; i < 3; ++i) im.icons[i] = &images[9 + i];
  im.grey_block = &images[12];
  im.lit_block = &images[13];
  im.green_block = &images[14];
  EXPECT_EQ(GetInterfacePixelmap(0, &fallback), gBack_screen);
  for (int kind : {1, 3, 5, 6, 7, 8, 9, 10, 11, 12}) EXPECT_EQ(GetInterfacePixelmap(kind, &fallback), &images[kind]);
  for (int kind : {-1, 2, 4, 13, 14, 15}) EXPECT_EQ(GetInterfacePixelmap(kind, &fallback), &fallback) << kind;
  im = {};
  EXPECT_EQ(GetInterfacePixelmap(6, &fallback), nullptr) << "an image not loaded";
  gBack_screen = saved_back;
}

}  // namespace
