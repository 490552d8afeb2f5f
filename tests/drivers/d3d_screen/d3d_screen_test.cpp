// The "D3D" screen device begun headless through the device layer: the screen, its back buffer and
// depth buffer, presenting, and the colour lookup table.
#include "drivers/d3d_screen/d3d_screen.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/qv_device.h"
#include "support/engine_fixture.h"

namespace {

// The driver registered statically, as the program registers it, and begun
// from the device string the game uses.
class D3dScreenTest : public EngineTest {
 protected:
  // gtest skips the test body when a fatal assertion fails here, so the tests can use device_
  // without checking it for null.
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(QvDevAddStatic(&device_, D3dScreenDriverBegin, nullptr), QV_OK);
  }
  // The game's request for its screen.
  static int Begin(qv_pixelmap** out) {
    // The arguments after the device name are token and value pairs, and the closing 0 ends the
    // list.
    return QvDevBeginVar(out, "D3D", WINDOW_FULLSCREEN_B, 1, WINDOW_HANDLE_H, nullptr, WIDTH_I32, 640, HEIGHT_I32, 480,
                         PIXEL_BITS_I32, 16, PIXEL_TYPE_U8, QV_PMT_RGB_565, 0);
  }
  // Belongs to the device layer once added. A test that removes the device must add it again
  // before using this pointer.
  qv_device* device_ = nullptr;
};

TEST_F(D3dScreenTest, BeginsA640x480ScreenWithBackAndDepthBuffers) {
  EXPECT_STREQ(device_->dispatch->identifier(device_), "D3D");
  EXPECT_EQ(D3dScreenDriverBegin(nullptr), nullptr);  // one device at a time
  qv_pixelmap* screen = nullptr;
  ASSERT_EQ(Begin(&screen), QV_OK);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(QvDevLastBeginQuery(), screen);
  EXPECT_EQ(screen->width, 640);
  EXPECT_EQ(screen->height, 480);
  EXPECT_EQ(screen->type, QV_PMT_RGB_565);
  EXPECT_EQ(QvPixelmapBitsPerPixel(screen), 16);
  qv_object* as_object = QvPixelmapObject(screen);
  EXPECT_EQ(screen->dispatch->object.device(as_object), device_);
  EXPECT_EQ(screen->dispatch->object.type(as_object), DEVICE_PIXELMAP);
  qv_value width{};
  EXPECT_EQ(screen->dispatch->object.query(as_object, &width, WIDTH_I32), QV_OK);
  EXPECT_EQ(width.i, 640);
  qv_pixelmap* again = nullptr;
  // The first screen is still open, so a second begin on the same device has to fail.
  EXPECT_EQ(Begin(&again), QV_ERR_FAILED);

  const qv_point zero{0, 0};
  EXPECT_EQ(QvPixelmapDispatch(screen)->originSet(screen, &zero), QV_OK);
  qv_pixelmap* back = QvPixelmapMatch(screen, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->width, 640);
  EXPECT_EQ(back->height, 480);
  EXPECT_EQ(back->type, QV_PMT_RGB_565);
  // The depth buffer is matched from the back buffer, not from the screen, so the back buffer has
  // to exist first.
  qv_pixelmap* depth = QvPixelmapMatch(back, 1);
  ASSERT_NE(depth, nullptr);
  EXPECT_EQ(depth->type, QV_PMT_DEPTH_16);
  EXPECT_EQ(depth->width, 640);
  // Both buffers hold 16 bits a pixel, so equal widths are expected to give equal row lengths.
  EXPECT_EQ(depth->row_bytes, back->row_bytes);
  EXPECT_EQ(QvPixelmapFill(depth, 0xFFFF), QV_OK);

  // The lock is taken on the back buffer but released through the screen, and each call returns
  // the pixelmap it was given.
  EXPECT_EQ(QvPixelmapDirectLock(back, 1), back);
  EXPECT_EQ(QvPixelmapDirectUnlock(screen), screen);
}

TEST_F(D3dScreenTest, RefusesWhatItCannotShowAndTakesSizesFromTheString) {
  qv_pixelmap* screen = nullptr;
  EXPECT_NE(QvDevBeginVar(&screen, "D3D", PIXEL_BITS_I32, 8, 0), QV_OK);
  EXPECT_EQ(screen, nullptr);
  qv_object* found = nullptr;
  auto* container = reinterpret_cast<qv_object_container*>(device_);
  // The refused begin must leave no pixelmap behind on the device, while the output facility can
  // still be found there.
  EXPECT_EQ(QvContainerDispatch(container)->find(container, &found, DEVICE_PIXELMAP, nullptr, nullptr), QV_ERR_FAILED);
  EXPECT_EQ(QvContainerDispatch(container)->find(container, &found, OUTPUT_FACILITY, "D3D-*", nullptr), QV_OK);
  ASSERT_EQ(QvDevBegin(&screen, "D3D,width=320,height=200"), QV_OK);
  EXPECT_EQ(screen->width, 320);
  EXPECT_EQ(screen->height, 200);
}

TEST_F(D3dScreenTest, DoubleBufferShowsTheBackBuffer) {
  qv_pixelmap* screen = nullptr;
  ASSERT_EQ(Begin(&screen), QV_OK);
  qv_pixelmap* back = QvPixelmapMatch(screen, 0);
  QvPixelmapFill(back, 0x001F);
  // The view starts 40 rows down and its origin moves to its centre, so x runs from -320 to 319
  // and y from -200 to 199. The line's ends therefore land at (0, 40) and (639, 439) of the back
  // buffer.
  qv_pixelmap* view = QvPixelmapAllocateSub(back, 0, 40, 640, 400);
  view->origin_x = 320;
  view->origin_y = 200;
  QvPixelmapLine(view, -320, -200, 319, 199, 0xFFFF);
  QvPixelmapText(back, 8, 8, 0xFFE0, nullptr, "Lap 1/3");
  ASSERT_EQ(QvPixelmapDoubleBuffer(screen, back), QV_OK);
  // One compare over the whole block works only while rows are packed, at 640 * 2 = 1280 bytes
  // each.
  EXPECT_EQ(memcmp(screen->pixels, back->pixels, 640 * 480 * 2), 0);
  EXPECT_EQ(QvPixelmapPixelQuery(screen, 0, 40), 0xFFFFu);
  EXPECT_EQ(QvPixelmapPixelQuery(screen, 639, 439), 0xFFFFu);
  // Row 0 lies above the view and this corner is clear of the text, so the fill colour must
  // survive.
  EXPECT_EQ(QvPixelmapPixelQuery(screen, 639, 0), 0x001Fu);
}

TEST_F(D3dScreenTest, EightBitPicturesTakeTheirColoursFromTheTable) {
  qv_pixelmap* screen = nullptr;
  ASSERT_EQ(Begin(&screen), QV_OK);
  // The palette is one pixel wide with one colour to a row, so the row number is the table index.
  qv_pixelmap* palette = QvPixelmapAllocate(QV_PMT_RGBX_888, 1, 300, nullptr, 0);
  QvPixelmapPixelSet(palette, 0, 1, 0xFF0000);
  QvPixelmapPixelSet(palette, 0, 2, 0x00FF00);
  QvPixelmapPixelSet(palette, 0, 255, 0x0000FF);
  ASSERT_EQ(QvPixelmapPaletteSet(screen, palette), QV_OK);  // 300 rows: the table keeps 256
  qv_pixelmap* menu = QvPixelmapAllocate(QV_PMT_INDEX_8, 320, 200, nullptr, 0);
  QvPixelmapRectangleFill(menu, 0, 0, 10, 10, 1);
  QvPixelmapRectangleFill(menu, 10, 0, 10, 10, 2);
  QvPixelmapPixelSet(menu, 319, 199, 255);
  ASSERT_EQ(QvPixelmapRectangleCopy(screen, 0, 40, menu, 0, 0, 320, 200), QV_OK);
  // Red 0xFF0000 becomes 31 << 11 = 0xF800 in 5-6-5 form.
  EXPECT_EQ(QvPixelmapPixelQuery(screen, 0, 40), 0xF800u);
  // Screen (15, 49) is menu pixel (15, 9), in the last row of the second rectangle, which holds
  // index 2.
  EXPECT_EQ(QvPixelmapPixelQuery(screen, 15, 49), 0x07E0u);
  EXPECT_EQ(QvPixelmapPixelQuery(screen, 319, 239), 0x001Fu);
  // The test writes neither menu pixel (30, 5) nor palette row 0, and still expects black here.
  EXPECT_EQ(QvPixelmapPixelQuery(screen, 30, 45), 0u);
  // Column 320 is the first one to the right of the copied picture and must stay untouched.
  EXPECT_EQ(QvPixelmapPixelQuery(screen, 320, 40), 0u);
  // Clipped at the screen's right and bottom edges.
  EXPECT_EQ(QvPixelmapRectangleCopy(screen, 630, 475, menu, 0, 0, 320, 200), QV_OK);
  // Only 10 columns and 5 rows fit, so the screen's last pixel shows menu pixel (9, 4), which
  // holds index 1, red.
  EXPECT_EQ(QvPixelmapPixelQuery(screen, 639, 479), 0xF800u);

  // The table never takes more than its 256 entries.
  qv_value value{};
  ASSERT_EQ(screen->dispatch->object.query(QvPixelmapObject(screen), &value, CLUT_O), QV_OK);
  auto* clut = static_cast<qv_object*>(value.p);
  auto* table = reinterpret_cast<const qv_device_clut_dispatch*>(clut->dispatch);
  uint32_t colours[20];
  for (uint32_t& c : colours) c = 0x123456;
  // Twenty entries from 250 would run to 269. Entries 250 to 255 are stored, the rest are dropped,
  // and the call still succeeds, whereas setting a single entry outside the table fails.
  EXPECT_EQ(QvPixelmapPaletteEntrySetMany(screen, 250, 20, colours), QV_OK);
  EXPECT_EQ(QvPixelmapPaletteEntrySet(screen, 256, 0xFFFFFF), QV_ERR_FAILED);
  EXPECT_EQ(QvPixelmapPaletteEntrySet(screen, -1, 0xFFFFFF), QV_ERR_FAILED);
  uint32_t got = 0;
  EXPECT_EQ(table->entryQuery(clut, &got, 255), QV_OK);
  EXPECT_EQ(got, 0x123456u);
  EXPECT_EQ(table->entryQuery(clut, &got, 256), QV_ERR_FAILED);
}

// The same driver as its image, loaded from its file through the image loader.
using D3dScreenImageTest = EngineTest;

// Uses the plain engine fixture, so the test does not register the compiled-in driver and "D3D"
// has to resolve to the loaded image.
TEST_F(D3dScreenImageTest, LoadsFromItsFileAndBeginsTheScreen) {
  qv_device* device = nullptr;
  ASSERT_EQ(QvDevAdd(&device, RM_D3D_IMAGE, nullptr), QV_OK);
  EXPECT_STREQ(device->dispatch->identifier(device), "D3D");
  // The image keeps its own state: the compiled-in copy can still begin.
  qv_device* compiled_in = D3dScreenDriverBegin(nullptr);
  ASSERT_NE(compiled_in, nullptr);
  EXPECT_NE(compiled_in, device);
  // This copy was never added to the device layer, so it is freed through its own dispatch and not
  // with QvDevRemove.
  compiled_in->dispatch->free(compiled_in);
  qv_pixelmap* screen = nullptr;
  ASSERT_EQ(QvDevBeginVar(&screen, "D3D", WIDTH_I32, 640, HEIGHT_I32, 480, PIXEL_BITS_I32, 16, 0), QV_OK);
  EXPECT_EQ(screen->dispatch->object.device(QvPixelmapObject(screen)), device);
  EXPECT_NE(screen->dispatch, QvPixelmapMemoryDispatch());
  qv_pixelmap* back = QvPixelmapMatch(screen, 0);
  ASSERT_NE(back, nullptr);
  QvPixelmapFill(back, 0x07E0);
  EXPECT_EQ(QvPixelmapDoubleBuffer(screen, back), QV_OK);
  EXPECT_EQ(QvPixelmapPixelQuery(screen, 639, 479), 0x07E0u);
  EXPECT_EQ(QvDevRemove(device), QV_OK);
}

TEST_F(D3dScreenTest, RemovingTheDeviceClosesTheScreen) {
  qv_pixelmap* screen = nullptr;
  ASSERT_EQ(Begin(&screen), QV_OK);
  // The screen goes with its device, so the old pointer must not be used again until Begin sets
  // it.
  ASSERT_EQ(QvDevRemove(device_), QV_OK);
  EXPECT_EQ(QvDevLastBeginQuery(), nullptr);
  ASSERT_EQ(QvDevAddStatic(&device_, D3dScreenDriverBegin, nullptr), QV_OK);  // begun afresh
  ASSERT_EQ(Begin(&screen), QV_OK);
  // Freeing only the screen leaves the device registered, which lets the next Begin succeed
  // without adding the driver again.
  QvPixelmapFree(screen);
  EXPECT_EQ(QvDevLastBeginQuery(), nullptr);
  ASSERT_EQ(Begin(&screen), QV_OK);
}

}  // namespace

namespace {

TEST_F(D3dScreenTest, TextOnTheBackBufferLandsWhereAsked) {
  qv_pixelmap* screen = nullptr;
  ASSERT_EQ(Begin(&screen), QV_OK);
  qv_pixelmap* back = QvPixelmapMatch(screen, 0);
  ASSERT_NE(back, nullptr);
  QvPixelmapFill(back, 0);
  // Drawing coordinates count from the pixelmap's origin, so subtracting it places the text at
  // (260, 220) from the top-left corner.
  QvPixelmapText(back, 260 - back->origin_x, 220 - back->origin_y, 0xFFFF, &qv_font_proportional_7x9, "ROADMANGLER");
  // The start values lie beyond the 640x480 area, so if no pixel is lit the upper bounds below
  // fail.
  int min_x = 9999, min_y = 9999;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (QvPixelmapPixelQuery(back, x - back->origin_x, y - back->origin_y)) {
        min_x = std::min(min_x, x);
        min_y = std::min(min_y, y);
      }
  EXPECT_GE(min_x, 260);
  // A glyph may have blank columns before its first lit pixel, so up to two are allowed, and
  // likewise for rows.
  EXPECT_LE(min_x, 262);
  EXPECT_GE(min_y, 220);
  EXPECT_LE(min_y, 222);
}

}  // namespace
