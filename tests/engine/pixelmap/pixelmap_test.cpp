// Pixelmap records, the memory device and the two-pixelmap dispatch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/qv_device.h"
#include "engine/core/qv_image.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "support/engine_fixture.h"

namespace {

using PixelmapTest = EngineTest;

// Pixel queries take coordinates relative to the pixelmap's origin, so the origin is subtracted
// here. With origin_x 3, column 0 is asked for as -3. The count therefore covers the full width by
// height wherever the origin lies.
int CountPixels(qv_pixelmap* pm, uint32_t colour) {
  int n = 0;
  for (int y = 0; y < pm->height; ++y)
    for (int x = 0; x < pm->width; ++x) n += QvPixelmapPixelQuery(pm, x - pm->origin_x, y - pm->origin_y) == colour;
  return n;
}

TEST(PixelTypes, TableRowsGiveSizesAndKinds) {
  struct Row {
    uint8_t type, bits, element, align, kind;
  };
  // Columns are type, bits per pixel, element size, row alignment and kind. The two types with
  // fewer than 8 bits still have an element size of 1, so bits and element size cannot be derived
  // from each other.
  const Row rows[] = {
      {QV_PMT_INDEX_1, 1, 1, 32, QV_PMK_INDEXED},
      {QV_PMT_INDEX_8, 8, 1, 4, QV_PMK_INDEXED},
      {QV_PMT_RGB_565, 16, 2, 2, QV_PMK_COLOUR},
      {QV_PMT_RGB_888, 24, 3, 4, QV_PMK_COLOUR},
      {QV_PMT_RGBA_8888, 32, 4, 1, 10},
      {QV_PMT_YUYV_8888, 16, 1, 2, QV_PMK_YUV},
      {QV_PMT_DEPTH_16, 16, 2, 4, QV_PMK_DEPTH},
      {QV_PMT_DEPTH_32, 32, 4, 4, QV_PMK_DEPTH},
      {QV_PMT_INDEXA_88, 16, 2, 2, 9},
      {kQvPmtArgb4444, 16, 2, 2, 10},
      {kQvPmtDepth8, 8, 1, 4, QV_PMK_DEPTH},
      {24, 4, 1, 8, QV_PMK_ALPHA},
      {28, 32, 4, 1, QV_PMK_DEPTH},
      {kQvPmtArgb1555, 16, 2, 2, 10},
  };
  for (const Row& r : rows) {
    const qv_pixel_type_info& i = QvPixelTypeInfo(r.type);
    // The cast makes a failure print the type as a number; streamed as uint8_t it would come out
    // as a character.
    EXPECT_EQ(i.bits, r.bits) << int(r.type);
    EXPECT_EQ(i.element_size, r.element) << int(r.type);
    EXPECT_EQ(i.row_align, r.align) << int(r.type);
    EXPECT_EQ(i.kind, r.kind) << int(r.type);
  }
  // Type 32 still yields an entry that can be read, and its zero bits mark it as no usable pixel
  // format.
  EXPECT_EQ(QvPixelTypeInfo(32).bits, 0);
}

// Lookups accept a name with or without one extra leading underscore:
// "__M_qv_device_pixelmap_mem_fill" and "_M_qv_device_pixelmap_gen_text" both resolve, as do
// "PixelmapLineClip" and "_PixelmapCopyBitsClip". The addresses must be those of the linked
// functions, so a name found in the image and a direct call reach the same code.
TEST_F(PixelmapTest, LibraryImageExportsMethodsAndClipFunctions) {
  qv_image* image = QvImageFind("QVPMAP1");
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(QvImageLookupName(image, "__M_qv_device_pixelmap_mem_fill", 0), reinterpret_cast<void*>(&QvPmMemFill));
  EXPECT_EQ(QvImageLookupName(image, "_M_qv_device_pixelmap_gen_text", 0), reinterpret_cast<void*>(&QvPmGenText));
  EXPECT_EQ(QvImageLookupName(image, "_M_qv_device_pixelmap_null_pixelSet", 0),
            reinterpret_cast<void*>(&QvPmNullPixelSet));
  EXPECT_EQ(QvImageLookupName(image, "PixelmapLineClip", 0), reinterpret_cast<void*>(&PixelmapLineClip));
  // 38 memory methods (six of them refusing dirty copies), 20 generic, 20
  // null and five clip functions; the dispatch's cross-device refusals stay out.
  EXPECT_EQ(image->n_functions, 83);
  for (const char* name : {"__M_qv_device_pixelmap_mem_copyToDirty", "__M_qv_device_pixelmap_gen_copyBits",
                           "__M_qv_device_pixelmap_null_rectangleStretchCopyFrom", "_PixelmapCopyBitsClip"})
    EXPECT_NE(QvImageLookupName(image, name, 0), nullptr) << name;
  // A null result is how the lookup reports a name that the image does not export, so adding one
  // of these to the export table would fail here as well as in the count above.
  for (const char* name : {"__M_qv_device_pixelmap_mem_copyRefused", "__M_qv_device_pixelmap_mem_flush",
                           "__M_qv_device_pixelmap_null_line", "_QvPixelmapAllocate"})
    EXPECT_EQ(QvImageLookupName(image, name, 0), nullptr) << name;
}

// Queries go through the dispatch table as a caller holding only an object would make them.
// Integer tokens come back in v.i whatever their width: both the 32-bit height and the 8-bit pixel
// type are read from there.
TEST_F(PixelmapTest, MemoryPixelmapsAnswerTheirQueryTemplate) {
  qv_pixelmap* pm = QvPixelmapAllocate(QV_PMT_RGB_565, 17, 9, nullptr, 0);
  qv_object* o = QvPixelmapObject(pm);
  qv_value v{};
  ASSERT_EQ(pm->dispatch->object.query(o, &v, HEIGHT_I32), QV_OK);
  EXPECT_EQ(v.i, 9);
  ASSERT_EQ(pm->dispatch->object.query(o, &v, PIXEL_TYPE_U8), QV_OK);
  EXPECT_EQ(v.i, QV_PMT_RGB_565);
  // A memory pixelmap has no colour table to hand out. The palette calls rely on this error, which
  // they return to their caller.
  EXPECT_EQ(pm->dispatch->object.query(o, &v, CLUT_O), QV_ERR_TOKEN_UNKNOWN);
  EXPECT_EQ(pm->dispatch->object.isType(o, DEVICE_PIXELMAP), 1);
  EXPECT_EQ(pm->dispatch->object.device(o), nullptr);
  // 17 pixels of 2 bytes over 9 rows are 306 bytes without padding. Row padding can only raise the
  // reported space, so the check is a lower bound.
  EXPECT_GE(pm->dispatch->object.space(o), static_cast<int32_t>(sizeof(qv_pixelmap) + 17 * 2 * 9));
}

// Row size is the width in bytes rounded up for the type, and it is negative when row 0 is stored
// last. It has to fit a signed 16-bit field: 20000 pixels of 2 bytes need 40000, above 32767, so
// that allocation returns null.
TEST_F(PixelmapTest, AllocationPadsRowsAndSetsLayoutFlags) {
  qv_pixelmap* a = QvPixelmapAllocate(QV_PMT_INDEX_8, 3, 2, nullptr, 0);
  ASSERT_NE(a, nullptr);
  // Three 1-byte pixels are padded to 4 bytes. The spare byte means rows do not follow each other
  // without gaps, so the contiguous flag is clear, yet 4 bytes is still a whole number of pixels,
  // so the other flag is set.
  EXPECT_EQ(a->row_bytes, 4);
  EXPECT_EQ(a->flags & QV_PMF_CONTIGUOUS_ROWS, 0);
  EXPECT_NE(a->flags & QV_PMF_WHOLE_PIXEL_ROWS, 0);
  EXPECT_GE(QvResSize(a->pixels), 8u);
  EXPECT_EQ(QvResClass(a), QV_MEMORY_PIXELMAP);
  EXPECT_EQ(QvResClass(a->pixels), QV_MEMORY_PIXELS);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a->pixels) % 32, 0u);
  // New pixels start at zero, padding included: 2 rows of 4 bytes are compared, not just the 6
  // bytes that hold pixels.
  const uint8_t zero[8] = {};
  EXPECT_EQ(memcmp(a->pixels, zero, 8), 0);

  qv_pixelmap* b = QvPixelmapAllocate(QV_PMT_RGB_565, 640, 480, nullptr, QV_PMAF_BOTTOM_UP);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->row_bytes, -1280);
  // In a bottom-up pixelmap the pixels pointer addresses row 0 at the end of the block. Row 479
  // lies 1280 * 479 bytes before it, which is the block's start, and that is the address the
  // resource system knows as the child.
  EXPECT_EQ(QvResIsChild(b, static_cast<uint8_t*>(b->pixels) - 1280 * 479), 1);
  EXPECT_NE(b->flags & QV_PMF_CONTIGUOUS_ROWS, 0);

  // With the without-pixels flag the address passed in is ignored and pixels stays null, but the
  // row size is still worked out: 3 pixels of 2 bytes are 6, padded to 8.
  qv_pixelmap* c = QvPixelmapAllocate(QV_PMT_DEPTH_16, 3, 1, reinterpret_cast<void*>(0x1000), QV_PMAF_WITHOUT_PIXELS);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->pixels, nullptr);
  EXPECT_EQ(c->row_bytes, 8);
  // Bottom-up rows hold with no pixels or no rows yet, and a resize keeps them.
  qv_pixelmap* d = QvPixelmapAllocate(QV_PMT_DEPTH_16, 3, 2, nullptr, QV_PMAF_WITHOUT_PIXELS | QV_PMAF_BOTTOM_UP);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->pixels, nullptr);
  EXPECT_EQ(d->row_bytes, -8);
  qv_pixelmap* e = QvPixelmapAllocate(QV_PMT_RGB_565, 4, 0, nullptr, QV_PMAF_BOTTOM_UP);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->row_bytes, -8);
  // Resizing keeps the record's address, so pointers to the pixelmap stay valid while its pixels
  // pointer may change. Here the first real rows are allocated, and row 2 is the start of the
  // block, 16 bytes before row 0.
  ASSERT_EQ(QvPixelmapResize(e, 4, 3), e);
  EXPECT_EQ(e->row_bytes, -8);
  EXPECT_EQ(QvResIsChild(e, static_cast<uint8_t*>(e->pixels) - 8 * 2), 1);

  // Rows that do not fit the 16-bit row size are refused, not wrapped.
  EXPECT_EQ(QvPixelmapAllocate(QV_PMT_RGB_565, 20000, 1, nullptr, 0), nullptr);
  // A negative width is refused with null instead of being treated as an empty size.
  EXPECT_EQ(QvPixelmapAllocate(QV_PMT_INDEX_8, -1, 1, nullptr, 0), nullptr);
}

// A zeroed record whose dispatch is null gets the memory dispatch written into it by the first
// call that uses it. The record must therefore be writable even for calls that only seem to read.
TEST_F(PixelmapTest, HandBuiltRecordWithoutDispatchActsAsMemory) {
  uint16_t pixels[4 * 2] = {};
  qv_pixelmap pm{};
  pm.pixels = pixels;
  pm.type = QV_PMT_RGB_565;
  pm.row_bytes = 8;
  pm.width = 4;
  pm.height = 2;
  EXPECT_EQ(QvPixelmapPixelSet(&pm, 3, 1, 0xBEEF), QV_OK);
  EXPECT_EQ(pm.dispatch, QvPixelmapMemoryDispatch());
  // Rows are 8 bytes, or 4 pixels, so pixel (3, 1) is array index 4 + 3 = 7.
  EXPECT_EQ(pixels[7], 0xBEEF);
  EXPECT_EQ(QvPixelmapPixelQuery(&pm, 3, 1), 0xBEEFu);
}

// A sub-pixelmap keeps its parent's pixels pointer and row size and stores its offset in base_x
// and base_y, which each access adds. Drawing through either one shows in the other, and the
// parent's pixels must outlive the sub-pixelmap.
TEST_F(PixelmapTest, SubPixelmapSharesParentPixels) {
  qv_pixelmap* parent = QvPixelmapAllocate(QV_PMT_RGB_565, 64, 64, nullptr, 0);
  QvPixelmapPixelSet(parent, 10, 20, 0x1234);
  parent->origin_x = 3;  // the rectangle is relative to the parent's origin
  qv_pixelmap* sub = QvPixelmapAllocateSub(parent, 7, 20 - 3 - 0, 5, 5);
  // The origin goes back to 0 so that the rest of the test can use plain column numbers. The
  // sub-pixelmap made above keeps base 10, that is 7 + 3, because the origin was added when it was
  // made.
  parent->origin_x = 0;
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->base_x, 10);
  EXPECT_EQ(sub->base_y, 17);
  QvPixelmapFree(sub);

  sub = QvPixelmapAllocateSub(parent, 10, 20, 5, 5);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->base_x, 10);
  EXPECT_EQ(sub->base_y, 20);
  EXPECT_EQ(sub->origin_x, 0);
  // Five pixels out of rows 64 wide leave gaps between the rows, so code that treats the pixels as
  // one block must not take this pixelmap.
  EXPECT_EQ(sub->flags & QV_PMF_CONTIGUOUS_ROWS, 0);
  EXPECT_EQ(sub->pixels, parent->pixels);
  EXPECT_EQ(QvPixelmapPixelQuery(sub, 0, 0), 0x1234u);
  EXPECT_EQ(QvPixelmapFill(sub, 0xFFFF), QV_OK);
  // The fill covers columns 10 to 14 and rows 20 to 24, 25 pixels in the parent. The next two
  // checks look at the last column inside and the first one outside.
  EXPECT_EQ(CountPixels(parent, 0xFFFF), 25);
  EXPECT_EQ(QvPixelmapPixelQuery(parent, 14, 24), 0xFFFFu);
  EXPECT_EQ(QvPixelmapPixelQuery(parent, 15, 24), 0u);

  // A sub-pixelmap of a sub-pixelmap adds its base; one hanging over the edge is cut.
  qv_pixelmap* inner = QvPixelmapAllocateSub(sub, 3, 3, 10, 10);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->base_x, 13);
  // The base is 10 + 3 = 13. The parent is 5 wide and the rectangle starts at 3, so the 10 columns
  // asked for are cut to 2.
  EXPECT_EQ(inner->width, 2);
  // Column 64 is one past the last, and -10 with width 5 ends at -6. Nothing is left after
  // cutting, and the result is null, not an empty pixelmap.
  EXPECT_EQ(QvPixelmapAllocateSub(parent, 64, 0, 5, 5), nullptr);
  EXPECT_EQ(QvPixelmapAllocateSub(parent, -10, 0, 5, 5), nullptr);

  // Freeing a sub-pixelmap frees only its record.
  QvPixelmapFree(inner);
  QvPixelmapFree(sub);
  EXPECT_EQ(QvPixelmapPixelQuery(parent, 10, 20), 0xFFFFu);
}

// A depth buffer takes its row length in pixels from the screen, not from its own width. Pixel (x,
// y) then has the same index in both, so a renderer can step through the two together; row
// direction and origin are carried over for the same reason.
TEST_F(PixelmapTest, DepthMatchFollowsTheScreenRow) {
  qv_pixelmap* screen = QvPixelmapAllocate(QV_PMT_RGB_565, 640, 480, nullptr, QV_PMAF_BOTTOM_UP);
  screen->origin_x = 320;
  qv_pixelmap* depth = QvPixelmapMatch(screen, 1);
  ASSERT_NE(depth, nullptr);
  EXPECT_EQ(depth->type, QV_PMT_DEPTH_16);
  // The screen's 1280-byte rows hold 640 pixels, and at 2 bytes of depth each that is 1280 again,
  // negative because the screen is bottom-up.
  EXPECT_EQ(depth->row_bytes, -1280);
  EXPECT_EQ(depth->origin_x, 320);
  EXPECT_NE(depth->flags & QV_PMF_CONTIGUOUS_ROWS, 0);

  qv_pixelmap* narrow = QvPixelmapAllocate(QV_PMT_INDEX_8, 6, 4, nullptr, 0);  // 8-byte rows
  qv_pixelmap* d32 = QvPixelmapMatchTyped(narrow, 7, QV_PMT_DEPTH_32);
  EXPECT_EQ(d32, nullptr);  // typed variants take 0-5 only: 7 asks for no use
  // The match takes a list of token and value pairs ended by a zero token. Without the last pair
  // the list would be read past its end.
  qv_token_value pairs[] = {{USE_T, {DEPTH}}, {PIXEL_BITS_I32, {32}}, {0, {0}}};
  qv_pixelmap* out = nullptr;
  ASSERT_EQ(QvPixelmapMemoryDispatch()->match(narrow, &out, pairs), QV_OK);
  EXPECT_EQ(out->type, QV_PMT_DEPTH_32);
  // The 8-byte screen row holds 8 one-byte pixels, so the 32-bit depth row is 8 * 4 = 32 bytes
  // although the pixelmap is only 6 pixels, or 24 bytes, wide. Those 8 spare bytes also clear the
  // contiguous flag.
  EXPECT_EQ(out->row_bytes, 32);
  EXPECT_EQ(out->flags & QV_PMF_CONTIGUOUS_ROWS, 0);

  // A depth buffer wider than the screen's rows still gets whole rows.
  qv_pixelmap* wide = QvPixelmapMatchSized(narrow, 1, 40, 4);
  ASSERT_NE(wide, nullptr);
  // The screen's 8-pixel row would give only 16 bytes, too few for 40 depth pixels at 2 bytes
  // each. The row grows to at least 80, and the fill then touches every pixel of it.
  EXPECT_GE(wide->row_bytes, 80);
  EXPECT_EQ(QvPixelmapFill(wide, 0xFFFF), QV_OK);
  // An empty size is a size: the buffer is made, with the screen's rows.
  qv_pixelmap* empty = QvPixelmapMatchSized(narrow, 1, 0, 0);
  ASSERT_NE(empty, nullptr);
  // Zero width still takes the row length from the screen: 8 pixels of 2 bytes.
  EXPECT_EQ(empty->row_bytes, 16);

  // Only the depth size in the second pair changes. No 24-bit depth buffer is made, and the match
  // reports failure; a screen of 4-bit pixels gets no depth buffer either.
  pairs[1].v = QvValueInt(24);
  EXPECT_EQ(QvPixelmapMemoryDispatch()->match(narrow, &out, pairs), QV_ERR_FAILED);
  qv_pixelmap* nibbles = QvPixelmapAllocate(QV_PMT_INDEX_4, 8, 8, nullptr, 0);
  EXPECT_EQ(QvPixelmapMatch(nibbles, 1), nullptr);
}

// The source is filled with 0x7777, so a match that copied pixels would read back non-zero.
// Matches keep the pixel type and the row direction but start with cleared pixels.
TEST_F(PixelmapTest, OtherMatchesMakeFreshPixelmaps) {
  qv_pixelmap* pm = QvPixelmapAllocate(QV_PMT_RGB_565, 16, 8, nullptr, QV_PMAF_BOTTOM_UP);
  QvPixelmapFill(pm, 0x7777);
  for (int type : {0, 3, 4, 5}) {
    qv_pixelmap* m = QvPixelmapMatch(pm, type);
    ASSERT_NE(m, nullptr) << type;
    EXPECT_EQ(m->type, QV_PMT_RGB_565);
    EXPECT_LT(m->row_bytes, 0);
    EXPECT_EQ(QvPixelmapPixelQuery(m, 0, 0), 0u);
  }
  qv_pixelmap* clone = QvPixelmapClone(pm);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(QvPixelmapPixelQuery(clone, 1, 1), 0u);  // a clone copies no pixels
  // An unknown match number gives null.
  EXPECT_EQ(QvPixelmapMatch(pm, 12), nullptr);
  qv_pixelmap* sized = QvPixelmapMatchTypedSized(pm, 0, QV_PMT_INDEX_8, 5, 3);
  ASSERT_NE(sized, nullptr);
  EXPECT_EQ(sized->type, QV_PMT_INDEX_8);
  EXPECT_EQ(sized->width, 5);
}

TEST_F(PixelmapTest, MatchOfAnotherTypeIsFreedAndRefused) {
  // A device that ignores the type asked for.
  static qv_device_pixelmap_dispatch table = *QvPixelmapMemoryDispatch();
  static int freed;
  // Static storage lets the lambdas below reach the counter without capturing, which they need to
  // convert to plain function pointers. It also survives a repeated run, so it is reset here.
  freed = 0;
  table.object.free = [](qv_object* o) {
    ++freed;
    QvPmMemFree(o);
  };
  table.match = [](qv_pixelmap* self, qv_pixelmap** out, const qv_token_value*) {
    *out = QvPixelmapAllocate(QV_PMT_RGB_555, 4, 4, nullptr, 0);
    (*out)->dispatch = self->dispatch;
    // Zero reports success, so the refusal has to come from the caller comparing the returned type
    // with the one it asked for.
    return 0;
  };
  qv_pixelmap* pm = QvPixelmapAllocate(QV_PMT_RGB_565, 4, 4, nullptr, 0);
  pm->dispatch = &table;
  // 565 is asked for and 555 comes back. The caller must free the unwanted pixelmap through that
  // pixelmap's own dispatch, which is why the match above hands the table on; the count then goes
  // to 1.
  EXPECT_EQ(QvPixelmapMatchTyped(pm, 0, QV_PMT_RGB_565), nullptr);
  EXPECT_EQ(freed, 1);
}

TEST_F(PixelmapTest, WholeCopyNeedsEqualSizes) {
  qv_pixelmap* a = QvPixelmapAllocate(QV_PMT_RGB_565, 8, 8, nullptr, 0);
  // The two have opposite row directions, so the copy has to go row by row. A single block copy
  // would turn the picture upside down, which the marked pixel at (7, 0) would reveal.
  qv_pixelmap* b = QvPixelmapAllocate(QV_PMT_RGB_565, 8, 8, nullptr, QV_PMAF_BOTTOM_UP);
  qv_pixelmap* small = QvPixelmapAllocate(QV_PMT_RGB_565, 4, 4, nullptr, 0);
  QvPixelmapFill(b, 0x00F0);
  QvPixelmapPixelSet(b, 7, 0, 0xABCD);
  EXPECT_EQ(QvPixelmapCopy(a, b), QV_OK);
  EXPECT_EQ(QvPixelmapPixelQuery(a, 7, 0), 0xABCDu);
  EXPECT_EQ(CountPixels(a, 0x00F0), 63);
  EXPECT_EQ(QvPixelmapCopy(a, small), QV_ERR_FAILED);  // stretching is not a memory method
}

// Copies between pixel sizes move raw bytes in the destination's pixel size
// from each source row's start: from a wider source the first bytes of each
// row, from a narrower one on into the rows after, cut only where a row would
// read past the source's pixels; sizes under a byte copy nothing.
TEST_F(PixelmapTest, CopiesBetweenPixelSizesMoveTheDestinationsBytes) {
  constexpr uint8_t E = 0xEE;
  struct Case {
    const char* what;
    uint8_t src_type, dst_type;
    uint32_t src_flags;
    bool rectangle;
    // Bytes are listed in the destination's memory order. The value E marks a byte that the copy
    // must leave untouched.
    std::vector<uint8_t> dst_rows;  // the first bytes of dst after the copy, row by row
  };
  // Each number is an offset into the source block. From 8 bits into 16, a source row is 4 bytes
  // and a destination row 8: row 0 takes bytes 0 to 7, running on into row 1, while row 1 starts
  // at 4, finds only 4 to 7 before the source ends, and leaves four guard bytes.
  const std::vector<Case> cases = {
      {"32 bits into 16",
       QV_PMT_RGBA_8888,
       QV_PMT_RGB_565,
       0,
       false,
       {0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23}},
      {"32 bits into 16, a rectangle",
       QV_PMT_RGBA_8888,
       QV_PMT_RGB_565,
       0,
       true,
       {0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23}},
      {"8 bits into 16", QV_PMT_INDEX_8, QV_PMT_RGB_565, 0, false, {0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, E, E, E, E}},
      {"8 bits into 16, a rectangle",
       QV_PMT_INDEX_8,
       QV_PMT_RGB_565,
       0,
       true,
       {0, 1, 2, 3, 4, 5, 6, 7, 4, 5, 6, 7, E, E, E, E}},
      // Stored last row first, row 0 is the one at the block's end.
      {"8 bits bottom-up into 16",
       QV_PMT_INDEX_8,
       QV_PMT_RGB_565,
       QV_PMAF_BOTTOM_UP,
       false,
       {4, 5, 6, 7, E, E, E, E, 0, 1, 2, 3, 4, 5, 6, 7}},
      {"16 bits into 32", QV_PMT_RGB_565, QV_PMT_RGBA_8888, 0, false, {0,  1,  2,  3,  4,  5, 6, 7,  8,  9,  10,
                                                                       11, 12, 13, 14, 15, 8, 9, 10, 11, 12, 13,
                                                                       14, 15, E,  E,  E,  E, E, E,  E,  E}},
      {"4 bits into 4", QV_PMT_INDEX_4, QV_PMT_INDEX_4, 0, false, {E, E}},
      {"4 bits into 4, a rectangle", QV_PMT_INDEX_4, QV_PMT_INDEX_4, 0, true, {E, E}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qv_pixelmap* src = QvPixelmapAllocate(c.src_type, 4, 2, nullptr, c.src_flags);
    qv_pixelmap* dst = QvPixelmapAllocate(c.dst_type, 4, 2, nullptr, 0);
    const int src_bytes = std::abs(src->row_bytes) * 2;
    // For a bottom-up source, pixels addresses row 0, the second of two rows in memory. Adding the
    // negative row size once steps back to the start of the block; this holds only because the
    // height is 2.
    auto* s = static_cast<uint8_t*>(src->pixels) + (src->row_bytes < 0 ? src->row_bytes : 0);
    // Each byte holds its own offset. The largest source has 32 bytes, so no offset can be
    // mistaken for the guard value 0xEE.
    for (int i = 0; i < src_bytes; ++i) s[i] = uint8_t(i);
    memset(dst->pixels, E, size_t(dst->row_bytes) * 2);
    const int result = c.rectangle ? QvPixelmapRectangleCopy(dst, 0, 0, src, 0, 0, 4, 2) : QvPixelmapCopy(dst, src);
    EXPECT_EQ(result, QV_OK);
    const auto* d = static_cast<const uint8_t*>(dst->pixels);
    EXPECT_EQ(std::vector<uint8_t>(d, d + c.dst_rows.size()), c.dst_rows);
  }
}

// Each rectangle is clipped on its own. The third, 5 by 5 at (14, 14), keeps only 2 by 2 pixels
// inside the 16 by 16 pixelmap, which gives the last 4 in the sum.
TEST_F(PixelmapTest, DirtyRectanglesCopyEachInTurn) {
  qv_pixelmap* a = QvPixelmapAllocate(QV_PMT_RGB_565, 16, 16, nullptr, 0);
  qv_pixelmap* b = QvPixelmapAllocate(QV_PMT_RGB_565, 16, 16, nullptr, 0);
  qv_pixelmap* small = QvPixelmapAllocate(QV_PMT_RGB_565, 4, 4, nullptr, 0);
  QvPixelmapFill(b, 0x1111);
  QvPixelmapFill(small, 0x2222);
  const qv_rectangle rects[] = {{1, 1, 2, 2}, {10, 10, 3, 3}, {14, 14, 5, 5}};
  EXPECT_EQ(QvPmGenCopyDirty(a, b, rects, 3), QV_OK);
  EXPECT_EQ(CountPixels(a, 0x1111), 4 + 9 + 4);
  EXPECT_EQ(QvPixelmapPixelQuery(a, 12, 12), 0x1111u);
  // Sizes that differ copy the whole pixelmap instead: dst's width of each
  // row from the source row's start, as far as the source's pixels reach.
  EXPECT_EQ(QvPmGenCopyDirty(a, small, rects, 3), QV_OK);
  // The small pixelmap holds 16 pixels in rows of 4. Row 0 of the destination reads all 16, row 1
  // starts at pixel 4 and gets 12, then 8 and 4 follow, 40 in total; the rectangles play no part.
  EXPECT_EQ(CountPixels(a, 0x2222), 16 + 12 + 8 + 4);
  // This restores the whole of a to 0x1111, so the final count shows what the last copy did. That
  // copy names a 4 by 4 rectangle, yet the sizes differ, so 40 pixels change and not 16.
  EXPECT_EQ(QvPixelmapDoubleBufferDirty(a, b, 0, 0, 16, 16), QV_OK);
  EXPECT_EQ(CountPixels(a, 0x1111), 256);
  EXPECT_EQ(QvPixelmapCopyDirty(a, small, 0, 0, 4, 4), QV_OK);
  EXPECT_EQ(CountPixels(a, 0x2222), 16 + 12 + 8 + 4);
}

// Rows are 8 bytes for 6 pixels. Copying whole rows, or the 24 bytes as one block, would overwrite
// the two padding bytes at each row's end.
TEST_F(PixelmapTest, CopyOfPaddedRowsLeavesPaddingAlone) {
  qv_pixelmap* src = QvPixelmapAllocate(QV_PMT_INDEX_8, 6, 3, nullptr, 0);
  qv_pixelmap* dst = QvPixelmapAllocate(QV_PMT_INDEX_8, 6, 3, nullptr, 0);
  ASSERT_EQ(dst->row_bytes, 8);
  memset(src->pixels, 0x11, 24);
  memset(dst->pixels, 0x99, 24);
  EXPECT_EQ(QvPixelmapCopy(dst, src), QV_OK);
  auto* d = static_cast<uint8_t*>(dst->pixels);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(d[y * 8 + x], x < 6 ? 0x11 : 0x99) << x << "," << y;
  }
}

TEST_F(PixelmapTest, EmptyOrNegativeRectanglesDrawNothing) {
  qv_pixelmap* pm = QvPixelmapAllocate(QV_PMT_RGB_565, 32, 32, nullptr, 0);
  qv_pixelmap* src = QvPixelmapAllocate(QV_PMT_RGB_565, 32, 32, nullptr, 0);
  QvPixelmapFill(src, 0xFFFF);
  // These are zero sizes, negative sizes, and one rectangle that ends left of the pixelmap. A size
  // of -40000 kept in 16 bits would turn into 25536, a positive size, so the emptiness test has to
  // come before any narrowing.
  const qv_rectangle cases[] = {{0, 0, 0, 5},    {0, 0, 5, 0},           {10, 10, -3, 4},
                                {10, 10, 4, -3}, {5, 5, -40000, -40000}, {-8, 2, 4, 4}};
  for (const qv_rectangle& r : cases) {
    EXPECT_EQ(QvPixelmapRectangleFill(pm, r.x, r.y, r.w, r.h, 0xFFFF), QV_OK);
    EXPECT_EQ(QvPixelmapRectangleCopy(pm, r.x, r.y, src, 0, 0, r.w, r.h), QV_OK);
    // The same rectangle is now used on the source side, so both ends of the copy have to be
    // clipped.
    EXPECT_EQ(QvPixelmapRectangleCopy(pm, 0, 0, src, r.x, r.y, r.w, r.h), QV_OK);
    // The bit data has four bytes of set bits, so the height is capped at 4 to keep reads inside
    // it. Any bit drawn would show as 0xFFFF in the final count.
    EXPECT_EQ(QvPixelmapCopyBits(pm, r.x, r.y, reinterpret_cast<const uint8_t*>("\xFF\xFF\xFF\xFF"), 1, 0, r.w,
                                 r.h > 4 ? 4 : r.h, 0xFFFF),
              QV_OK);
    qv_rectangle out;
    // Zero means that nothing is left to draw; a caller must test it before using the output
    // rectangle.
    EXPECT_EQ(PixelmapRectangleClip(&out, &r, pm), 0);
  }
  EXPECT_EQ(CountPixels(pm, 0), 32 * 32);
}

TEST_F(PixelmapTest, RectangleClipsCutToThePixelmap) {
  qv_pixelmap* pm = QvPixelmapAllocate(QV_PMT_INDEX_8, 4, 4, nullptr, 0);
  qv_rectangle r{-5, -5, 10, 10}, out{};
  // The rectangle covers -5 to 4 on both axes. Cutting 5 off the low side leaves 5, and the 4 by 4
  // pixelmap cuts that to 4.
  ASSERT_EQ(PixelmapRectangleClip(&out, &r, pm), 1);
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.w, 4);
  EXPECT_EQ(out.h, 4);

  qv_pixelmap* big = QvPixelmapAllocate(QV_PMT_INDEX_8, 10, 10, nullptr, 0);
  qv_rectangle sr{-2, 1, 6, 6}, so{};
  qv_point dp{7, -1}, po{};
  ASSERT_EQ(PixelmapRectangleClipTwo(&so, &po, &sr, &dp, big, pm), 1);
  // dst cut: y -1 -> 0 moves the source down; src cut: x -2 -> 0 moves dst right.
  EXPECT_EQ(so.x, 0);
  EXPECT_EQ(so.y, 2);
  EXPECT_EQ(po.x, 9);
  EXPECT_EQ(po.y, 0);
  // Width 6 is first cut to 3 by the destination's right edge (7 + 6 is 3 past 10), then to 1 by
  // the source's left edge. Height 6 drops to 5 at the destination's top, and from row 2 only 2
  // source rows remain.
  EXPECT_EQ(so.w, 1);
  EXPECT_EQ(so.h, 2);
}

TEST_F(PixelmapTest, RectangleCopyInsideOnePixelmapMovesAsThroughABuffer) {
  qv_pixelmap* pm = QvPixelmapAllocate(QV_PMT_INDEX_8, 8, 8, nullptr, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) QvPixelmapPixelSet(pm, x, y, static_cast<uint32_t>(y * 8 + x));
  // Source and destination overlap, with the destination one column right and two rows down.
  // Copying from the top would overwrite rows 2 to 4 before they were read, so the copy must work
  // from the far end or through a buffer.
  EXPECT_EQ(QvPixelmapRectangleCopy(pm, 1, 2, pm, 0, 0, 6, 5), QV_OK);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(QvPixelmapPixelQuery(pm, x + 1, y + 2), static_cast<uint32_t>(y * 8 + x));
}

TEST_F(PixelmapTest, PixelsOutsideAreRefusedOrIgnored) {
  qv_pixelmap* pm = QvPixelmapAllocate(QV_PMT_RGB_888, 5, 3, nullptr, 0);
  qv_point p{5, 0};
  uint32_t v = 77;
  // A query outside fails and leaves the output alone, so the 77 survives. A set outside is
  // quietly ignored and still returns QV_OK, so a caller cannot learn from it whether a pixel was
  // written.
  EXPECT_EQ(pm->dispatch->pixelQuery(pm, &v, &p), QV_ERR_FAILED);
  EXPECT_EQ(v, 77u);
  EXPECT_EQ(QvPixelmapPixelSet(pm, 5, 0, 0xFFFFFF), QV_OK);
  EXPECT_EQ(QvPixelmapPixelSet(pm, 4, 2, 0x123456), QV_OK);
  EXPECT_EQ(QvPixelmapPixelQuery(pm, 4, 2), 0x123456u);
  void* address = nullptr;
  p = {4, 2};
  ASSERT_EQ(pm->dispatch->pixelAddressQuery(pm, &address, nullptr, &p), QV_OK);
  // Pixels take 3 bytes, so column 4 is 12 bytes into the row.
  EXPECT_EQ(address, static_cast<uint8_t*>(pm->pixels) + 2 * pm->row_bytes + 12);
  p = {-1, 0};
  EXPECT_EQ(pm->dispatch->pixelAddressQuery(pm, &address, nullptr, &p), QV_ERR_FAILED);
}

TEST_F(PixelmapTest, ResizeReplacesOnlyItsOwnPixels) {
  uint8_t own[16] = {};
  // The pixels are the test's own stack array, not a resource block. A resize has to allocate new
  // ones without trying to release these.
  qv_pixelmap* given = QvPixelmapAllocate(QV_PMT_INDEX_8, 4, 4, own, QV_PMAF_BOTTOM_UP);
  ASSERT_EQ(QvPixelmapResize(given, 10, 3), given);
  EXPECT_NE(given->pixels, own);
  // Ten 1-byte pixels pad to 12, and the sign shows that the bottom-up order outlives the move to
  // new pixels.
  EXPECT_EQ(given->row_bytes, -12);
  EXPECT_EQ(given->width, 10);
  QvPixelmapFill(given, 5);
  EXPECT_EQ(CountPixels(given, 5), 30);
}

TEST_F(PixelmapTest, FreeingTheLastBegunPixelmapForgetsIt) {
  qv_pixelmap* pm = QvPixelmapAllocate(QV_PMT_RGB_565, 4, 4, nullptr, 0);
  // The device layer remembers this pixelmap by pointer. Freeing it must clear that pointer, or
  // later calls that go to the last begun pixelmap would use freed memory.
  QvDevLastBeginSet(pm);
  QvPixelmapFree(pm);
  EXPECT_EQ(QvDevLastBeginQuery(), nullptr);
}

TEST_F(PixelmapTest, TextWidthAndBounds) {
  // Two glyphs of 3 pixels and one gap between them make 7; no gap follows the last glyph.
  // Measuring works without a pixelmap.
  EXPECT_EQ(QvPixelmapTextWidth(nullptr, &qv_font_fixed_3x5, "ab"), 7);
  static uint8_t widths[256] = {};
  widths[int{'a'}] = 5;
  widths[int{'b'}] = 4;
  qv_font prop = qv_font_proportional_4x6;
  prop.widths = widths;
  // The same rule holds for proportional fonts: 5 + 4 plus one gap is 10.
  EXPECT_EQ(QvPixelmapTextWidth(nullptr, &prop, "ab"), 10);
  EXPECT_EQ(QvPixelmapTextWidth(nullptr, &prop, ""), 0);
  // Null text is not the same as empty text: one measures 4, the other 0. A null font is accepted
  // too, and a default font is measured in its place.
  EXPECT_EQ(QvPixelmapTextWidth(nullptr, &prop, nullptr), 4);
  EXPECT_EQ(QvPixelmapTextWidth(nullptr, nullptr, "W"), 9);
  EXPECT_EQ(QvPixelmapTextHeight(nullptr, nullptr), 9);
  qv_pixelmap* pm = QvPixelmapAllocate(QV_PMT_INDEX_8, 4, 4, nullptr, 0);
  qv_rectangle r{};
  pm->dispatch->textBounds(pm, &r, &qv_font_fixed_3x5, "");
  // In a fixed font the trailing gap is subtracted even when there are no glyphs, so empty text
  // has width -1. Callers must not take the width as non-negative.
  EXPECT_EQ(r.w, -1);
  pm->dispatch->textBounds(pm, &r, &qv_font_proportional_7x9, "Hi");
  EXPECT_EQ(r.w, qv_font_proportional_7x9.widths[int{'H'}] + qv_font_proportional_7x9.widths[int{'i'}] + 1);
  EXPECT_EQ(r.h, 9);
}

// ---------------------------------------------------------------- devices

// A device pixelmap of another device: its pixels hidden, every call recorded.
struct FakeDevice {
  // The list is shared by each use of this type and lives until the program ends, so a test has to
  // clear it before it starts recording.
  static std::vector<std::string>& Calls() {
    static std::vector<std::string> c;
    return c;
  }
  static qv_device* Device(qv_object*) {
    // The address of this one static device is its identity. Pixelmaps using this table compare as
    // the same device, and differ from memory pixelmaps, whose device is null.
    static qv_device device{};
    return &device;
  }
  static qv_device_pixelmap_dispatch Table() {
    // Starting from a copy of the memory table leaves the other entries working. Only the device
    // query and the three rectangle copies are replaced, and each copy records its name and moves
    // no pixels.
    qv_device_pixelmap_dispatch t = *QvPixelmapMemoryDispatch();
    t.object.device = Device;
    t.rectangleCopy = [](qv_pixelmap*, const qv_point*, qv_pixelmap*, const qv_rectangle*) {
      Calls().push_back("copy");
      return 0;
    };
    t.rectangleCopyTo = [](qv_pixelmap*, const qv_point*, qv_pixelmap*, const qv_rectangle*) {
      Calls().push_back("to");
      return 0;
    };
    t.rectangleCopyFrom = [](qv_pixelmap*, const qv_point*, qv_pixelmap*, const qv_rectangle*) {
      Calls().push_back("from");
      return 0;
    };
    return t;
  }
};

TEST_F(PixelmapTest, TwoPixelmapDispatchPicksTheDeviceThatCanReach) {
  static const qv_device_pixelmap_dispatch table = FakeDevice::Table();
  FakeDevice::Calls().clear();
  qv_pixelmap* mem = QvPixelmapAllocate(QV_PMT_RGB_565, 8, 8, nullptr, 0);
  qv_pixelmap* hidden = QvPixelmapAllocate(QV_PMT_RGB_565, 8, 8, nullptr, QV_PMAF_WITHOUT_PIXELS);
  hidden->dispatch = &table;
  hidden->flags |= QV_PMF_NO_DIRECT_ACCESS;
  qv_pixelmap* hidden2 = QvPixelmapAllocate(QV_PMT_RGB_565, 8, 8, nullptr, QV_PMAF_WITHOUT_PIXELS);
  // This one is hidden too but keeps the memory dispatch, so it and the pixelmap above belong to
  // different devices and neither can read the other.
  hidden2->flags |= QV_PMF_NO_DIRECT_ACCESS;

  // The order tried is: same device uses its plain copy, a readable source uses the destination's
  // copy-to, and a readable destination uses the source's copy-from. With both hidden on different
  // devices the call is refused, and no fourth entry is recorded.
  EXPECT_EQ(QvPixelmapRectangleCopy(hidden, 0, 0, hidden, 0, 0, 2, 2), QV_OK);  // same device
  EXPECT_EQ(QvPixelmapRectangleCopy(hidden, 0, 0, mem, 0, 0, 2, 2), QV_OK);     // src readable
  EXPECT_EQ(QvPixelmapRectangleCopy(mem, 0, 0, hidden, 0, 0, 2, 2), QV_OK);     // only src's device reaches
  EXPECT_EQ(QvPixelmapRectangleCopy(hidden2, 0, 0, hidden, 0, 0, 2, 2), QV_ERR_UNSUPPORTED);
  EXPECT_EQ(FakeDevice::Calls(), (std::vector<std::string>{"copy", "to", "from"}));
}

// A colour table that records what it is given.
struct FakeClut {
  static std::vector<uint32_t>& Entries() {
    static std::vector<uint32_t> e;
    return e;
  }
  static int SetMany(qv_object*, int32_t index, int32_t count, const uint32_t* colours) {
    // Earlier contents are dropped and the slots before index are zeroed, so after a call the size
    // is index + count. The tests read the size as the end of the last range written.
    Entries().assign(static_cast<size_t>(index), 0);
    Entries().insert(Entries().end(), colours, colours + count);
    return 0;
  }
  static int Set(qv_object* self, int32_t index, uint32_t colour) { return SetMany(self, index, 1, &colour); }
};

TEST_F(PixelmapTest, PaletteReachesTheDeviceTableAndNeverPassesTheLimit) {
  static qv_device_clut_dispatch clut_table{};
  clut_table.entrySet = FakeClut::Set;
  clut_table.entrySetMany = FakeClut::SetMany;
  static qv_object clut{&clut_table.object};
  static qv_device_pixelmap_dispatch screen_table = *QvPixelmapMemoryDispatch();
  // Only the colour table token is answered here, which is how the palette calls find the table;
  // other tokens go on to the ordinary object query.
  screen_table.object.query = [](qv_object* self, qv_value* value, int32_t token) {
    if (token != CLUT_O) return _M_qv_object_query(self, value, token);
    *value = QvValuePointer(&clut);
    return 0;
  };
  qv_pixelmap* screen = QvPixelmapAllocate(QV_PMT_RGB_565, 4, 4, nullptr, 0);
  screen->dispatch = &screen_table;
  // The palette is one pixel wide, with entry i in row i. It has 300 rows, 44 more than the table
  // takes, so the upload must stop at 256.
  qv_pixelmap* palette = QvPixelmapAllocate(QV_PMT_RGBX_888, 1, 300, nullptr, 0);
  for (int i = 0; i < 300; ++i) QvPixelmapPixelSet(palette, 0, i, static_cast<uint32_t>(i * 0x010101));
  EXPECT_EQ(QvPixelmapPaletteSet(screen, palette), QV_OK);
  ASSERT_EQ(FakeClut::Entries().size(), 256u);
  EXPECT_EQ(FakeClut::Entries()[255], 255u * 0x010101);
  EXPECT_EQ(QvPixelmapPaletteEntrySet(screen, 7, 0xABCDEF), QV_OK);
  EXPECT_EQ(FakeClut::Entries()[7], 0xABCDEFu);

  // The older device entries reach the last begun pixelmap, and nothing
  // without one.
  QvDevPaletteSetEntryOld(9, 0x123456);
  // Setting entry 7 left a size of 8. With no pixelmap begun the call for entry 9 changes nothing;
  // had it arrived, the size would be 10.
  EXPECT_EQ(FakeClut::Entries().size(), 8u);
  QvDevLastBeginSet(screen);
  QvDevPaletteSetEntryOld(9, 0x123456);
  EXPECT_EQ(FakeClut::Entries()[9], 0x123456u);
  QvDevPaletteSetOld(palette);
  EXPECT_EQ(FakeClut::Entries().size(), 256u);
  // The last begun pixelmap is global state, so it is cleared before other tests can see it.
  QvDevLastBeginSet(nullptr);

  // A memory pixelmap has no table: its query error comes back.
  qv_pixelmap* mem = QvPixelmapAllocate(QV_PMT_INDEX_8, 4, 4, nullptr, 0);
  EXPECT_EQ(QvPixelmapPaletteSet(mem, palette), QV_ERR_TOKEN_UNKNOWN);
}

}  // namespace
