// Pixelmaps: the record, pixel types, the device pixelmap method table, the
// public pixelmap operations, the memory device, generic methods, clipping,
// built-in fonts and the pixel block routines that touch pixel memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/qv_object.h"

// ---------------------------------------------------------------- pixel types
enum : uint8_t {
  QV_PMT_INDEX_1 = 0,
  QV_PMT_INDEX_2 = 1,
  QV_PMT_INDEX_4 = 2,
  QV_PMT_INDEX_8 = 3,
  QV_PMT_RGB_555 = 4,
  QV_PMT_RGB_565 = 5,
  QV_PMT_RGB_888 = 6,
  QV_PMT_RGBX_888 = 7,
  QV_PMT_RGBA_8888 = 8,
  QV_PMT_YUYV_8888 = 9,
  QV_PMT_YUV_888 = 10,
  QV_PMT_DEPTH_16 = 11,
  QV_PMT_DEPTH_32 = 12,
  QV_PMT_ALPHA_8 = 13,
  QV_PMT_INDEXA_88 = 14,
};
// Unnamed rows the engine reaches by number.
constexpr uint8_t kQvPmtArgb4444 = 18;  // 16-bit textures with 4-bit alpha
constexpr uint8_t kQvPmtDepth8 = 22;    // the 8-bit depth match
constexpr uint8_t kQvPmtArgb1555 = 31;
constexpr int kQvPixelTypeCount = 32;

// Kind flags of a pixel type.
enum : uint8_t {
  QV_PMK_INDEXED = 1,
  QV_PMK_COLOUR = 2,
  QV_PMK_DEPTH = 4,
  QV_PMK_ALPHA = 8,
  QV_PMK_YUV = 16,
};

struct qv_pixel_type_info {
  uint8_t bits;          // bits per pixel
  uint8_t element_size;  // unit of byte swapping in files
  uint8_t row_align;     // rows are padded to a multiple of this many pixels
  uint8_t kind;          // QV_PMK_* flags
};
// The row of type (an all-zero row for types past the table).
const qv_pixel_type_info& QvPixelTypeInfo(uint8_t type);
// Bytes per addressable pixel: bits / 8 (0 for the 1-, 2- and 4-bit types).
inline int QvPixelTypeBpp(uint8_t type) { return QvPixelTypeInfo(type).bits / 8; }
// A 0x00RRGGBB colour as an RGB 5-6-5 pixel.
inline uint16_t QvColourToRgb565(uint32_t c) {
  return static_cast<uint16_t>((((c >> 19) & 31) << 11) | (((c >> 10) & 63) << 5) | ((c >> 3) & 31));
}

// ---------------------------------------------------------------- the record
enum : uint8_t {
  QV_PMF_NO_DIRECT_ACCESS = 1,  // pixels are not in addressable memory
  QV_PMF_CONTIGUOUS_ROWS = 2,   // width x bpp == |row_bytes|
  QV_PMF_WHOLE_PIXEL_ROWS = 4,  // row_bytes x 8 is a multiple of the bits per pixel
};
// Allocation flags.
enum : int {
  QV_PMAF_BOTTOM_UP = 1,
  QV_PMAF_WITHOUT_PIXELS = 2,
};
// Resource classes of records and their pixel memory.
enum : uint8_t {
  QV_MEMORY_PIXELMAP = 2,
  QV_MEMORY_PIXELS = 3,
};

struct qv_device_pixelmap_dispatch;

struct qv_pixelmap {
  const qv_device_pixelmap_dispatch* dispatch;  // NULL is read as the memory device
  const char* identifier;
  void* pixels;  // for a bottom-up pixelmap, its last row
  uint32_t pixels_qualifier;
  qv_pixelmap* map;   // palette of an indexed pixelmap
  int16_t row_bytes;  // negative when rows are stored last to first
  int16_t mip_offset;
  uint8_t type;
  uint8_t flags;
  uint16_t base_x, base_y;  // pixel (0, 0) inside the pixel memory
  uint16_t width, height;
  int16_t origin_x, origin_y;
  void* stored;  // the renderer's buffer made from this pixelmap
};

struct qv_point {
  int32_t x, y;
};
struct qv_rectangle {
  int32_t x, y, w, h;
};

// Built-in and loaded fonts: glyph rows top to bottom, ceil(w / 8) bytes a row,
// most significant bit leftmost.
enum : uint32_t { QV_FONTF_PROPORTIONAL = 1 };
struct qv_font {
  uint32_t flags;
  int16_t width;  // fixed width, or nominal width of a proportional font
  uint16_t height;
  int16_t spacing_x, spacing_y;
  const uint8_t* widths;     // 256 widths (proportional fonts) or NULL
  const uint16_t* encoding;  // 256 byte offsets into glyphs; 0 is the blank
  const uint8_t* glyphs;
};
extern const qv_font qv_font_fixed_3x5;
extern const qv_font qv_font_proportional_4x6;
extern const qv_font qv_font_proportional_7x9;
// The engine's three font pointers; the default (7x9) serves a NULL font.
extern const qv_font* QvFontFixed3x5;
extern const qv_font* QvFontProp4x6;
extern const qv_font* QvFontProp7x9;

// ---------------------------------------------------------------- method table
// The device pixelmap method table: the object slots 0-12, then slots 13-51 in
// this order. Drivers fill their own tables in the same layout. Methods return
// 0 or an engine error code.
struct qv_device_pixelmap_dispatch {
  qv_object_dispatch object;
  int (*validSource)(qv_pixelmap* self, int* valid, qv_object* source);                                           // 13
  int (*resize)(qv_pixelmap* self, int32_t width, int32_t height);                                                // 14
  int (*match)(qv_pixelmap* self, qv_pixelmap** out, const qv_token_value* pairs);                                // 15
  int (*allocateSub)(qv_pixelmap* self, qv_pixelmap** out, const qv_rectangle* rect);                             // 16
  int (*copy)(qv_pixelmap* dst, qv_pixelmap* src);                                                                // 17
  int (*copyTo)(qv_pixelmap* dst, qv_pixelmap* src);                                                              // 18
  int (*copyFrom)(qv_pixelmap* src, qv_pixelmap* dst);                                                            // 19
  int (*fill)(qv_pixelmap* self, uint32_t colour);                                                                // 20
  int (*doubleBuffer)(qv_pixelmap* dst, qv_pixelmap* src);                                                        // 21
  int (*copyDirty)(qv_pixelmap* dst, qv_pixelmap* src, const qv_rectangle* rects, int n);                         // 22
  int (*copyToDirty)(qv_pixelmap* dst, qv_pixelmap* src, const qv_rectangle* rects, int n);                       // 23
  int (*copyFromDirty)(qv_pixelmap* src, qv_pixelmap* dst, const qv_rectangle* rects, int n);                     // 24
  int (*fillDirty)(qv_pixelmap* self, uint32_t colour, const qv_rectangle* rects, int n);                         // 25
  int (*doubleBufferDirty)(qv_pixelmap* dst, qv_pixelmap* src, const qv_rectangle* rects, int n);                 // 26
  int (*rectangle)(qv_pixelmap* self, const qv_rectangle* rect, uint32_t colour);                                 // 27
  int (*rectangle2)(qv_pixelmap* self, const qv_rectangle* rect, uint32_t colour_tl, uint32_t colour_br);         // 28
  int (*rectangleCopy)(qv_pixelmap* dst, const qv_point* p, qv_pixelmap* src, const qv_rectangle* r);             // 29
  int (*rectangleCopyTo)(qv_pixelmap* dst, const qv_point* p, qv_pixelmap* src, const qv_rectangle* r);           // 30
  int (*rectangleCopyFrom)(qv_pixelmap* src, const qv_point* p, qv_pixelmap* dst, const qv_rectangle* r);         // 31
  int (*rectangleStretchCopy)(qv_pixelmap* dst, const qv_rectangle* d, qv_pixelmap* src, const qv_rectangle* s);  // 32
  int (*rectangleStretchCopyTo)(qv_pixelmap* dst, const qv_rectangle* d, qv_pixelmap* src,
                                const qv_rectangle* s);  // 33
  int (*rectangleStretchCopyFrom)(qv_pixelmap* src, const qv_rectangle* d, qv_pixelmap* dst,
                                  const qv_rectangle* s);                                   // 34
  int (*rectangleFill)(qv_pixelmap* self, const qv_rectangle* rect, uint32_t colour);       // 35
  int (*pixelSet)(qv_pixelmap* self, const qv_point* p, uint32_t colour);                   // 36
  int (*line)(qv_pixelmap* self, const qv_point* p1, const qv_point* p2, uint32_t colour);  // 37
  int (*copyBits)(qv_pixelmap* self, const qv_point* p, const uint8_t* bits, int32_t stride, const qv_rectangle* rect,
                  uint32_t colour);                                                                           // 38
  int (*text)(qv_pixelmap* self, const qv_point* p, const qv_font* font, const char* text, uint32_t colour);  // 39
  int (*textBounds)(qv_pixelmap* self, qv_rectangle* out, const qv_font* font, const char* text);             // 40
  int (*rowSize)(qv_pixelmap* self, uint32_t* size);                                                          // 41
  int (*rowQuery)(qv_pixelmap* self, void* buffer, uint32_t size, uint32_t row);                              // 42
  int (*rowSet)(qv_pixelmap* self, const void* buffer, uint32_t size, uint32_t row);                          // 43
  int (*pixelQuery)(qv_pixelmap* self, uint32_t* colour, const qv_point* p);                                  // 44
  int (*pixelAddressQuery)(qv_pixelmap* self, void** address, uint32_t* qualifier, const qv_point* p);        // 45
  int (*pixelAddressSet)(qv_pixelmap* self, void* address, const uint32_t* qualifier);                        // 46
  int (*originSet)(qv_pixelmap* self, const qv_point* p);                                                     // 47
  int (*flush)(qv_pixelmap* self);                                                                            // 48
  int (*synchronise)(qv_pixelmap* self, int32_t token);                                                       // 49
  int (*directLock)(qv_pixelmap* self, int block);                                                            // 50
  int (*directUnlock)(qv_pixelmap* self);                                                                     // 51
};
static_assert(offsetof(qv_device_pixelmap_dispatch, directUnlock) ==
              offsetof(qv_object_dispatch, free) + 51 * sizeof(void*));

// The colour lookup table a screen device answers for CLUT_O: object slots,
// then its entries (0x00RRGGBB colours; at most 256 entries).
struct qv_device_clut_dispatch {
  qv_object_dispatch object;
  int (*entrySet)(qv_object* self, int32_t index, uint32_t colour);                             // 13
  int (*entrySetMany)(qv_object* self, int32_t index, int32_t count, const uint32_t* colours);  // 14
  int (*entryQuery)(qv_object* self, uint32_t* colour, int32_t index);                          // 15
  int (*entryQueryMany)(qv_object* self, uint32_t* colours, int32_t index, int32_t count);      // 16
};
constexpr int kQvClutMaxEntries = 256;

// ---------------------------------------------------------------- public operations
int QvPixelmapBegin();  // 0, or 4103 when already begun
int QvPixelmapEnd();    // 0, or 4102 when not begun

// A new memory pixelmap, NULL when the size cannot be held or memory runs out.
qv_pixelmap* QvPixelmapAllocate(uint8_t type, int32_t width, int32_t height, void* pixels, int flags);
// A pixelmap for that rectangle of pm sharing its pixels; NULL when nothing is left.
qv_pixelmap* QvPixelmapAllocateSub(qv_pixelmap* pm, int32_t x, int32_t y, int32_t w, int32_t h);
// Clears the last begun device pixelmap first when it is pm.
void QvPixelmapFree(qv_pixelmap* pm);
qv_pixelmap* QvPixelmapResize(qv_pixelmap* pm, int32_t width, int32_t height);
// Match types: 0 off-screen, 1 16-bit depth, 2 depth, 3 hidden, 4 hidden buffer, 5 no render.
qv_pixelmap* QvPixelmapMatch(qv_pixelmap* pm, int match_type);
qv_pixelmap* QvPixelmapMatchSized(qv_pixelmap* pm, int match_type, int32_t width, int32_t height);
qv_pixelmap* QvPixelmapMatchTyped(qv_pixelmap* pm, int match_type, uint8_t pixel_type);
qv_pixelmap* QvPixelmapMatchTypedSized(qv_pixelmap* pm, int match_type, uint8_t pixel_type, int32_t width,
                                       int32_t height);
qv_pixelmap* QvPixelmapClone(qv_pixelmap* pm);

int QvPixelmapFill(qv_pixelmap* pm, uint32_t colour);
int QvPixelmapRectangle(qv_pixelmap* pm, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
int QvPixelmapRectangle2(qv_pixelmap* pm, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour_tl,
                         uint32_t colour_br);
int QvPixelmapRectangleCopy(qv_pixelmap* dst, int32_t dx, int32_t dy, qv_pixelmap* src, int32_t sx, int32_t sy,
                            int32_t w, int32_t h);
int QvPixelmapRectangleStretchCopy(qv_pixelmap* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, qv_pixelmap* src,
                                   int32_t sx, int32_t sy, int32_t sw, int32_t sh);
int QvPixelmapRectangleFill(qv_pixelmap* pm, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
int QvPixelmapCopyDirty(qv_pixelmap* dst, qv_pixelmap* src, int32_t x, int32_t y, int32_t w, int32_t h);
int QvPixelmapFillDirty(qv_pixelmap* pm, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
int QvPixelmapDoubleBufferDirty(qv_pixelmap* dst, qv_pixelmap* src, int32_t x, int32_t y, int32_t w, int32_t h);
int QvPixelmapPixelSet(qv_pixelmap* pm, int32_t x, int32_t y, uint32_t colour);
// The pixel value; 0 when the point is outside (the method reports 4098).
uint32_t QvPixelmapPixelQuery(qv_pixelmap* pm, int32_t x, int32_t y);
// Equal sizes copy; different sizes stretch.
int QvPixelmapCopy(qv_pixelmap* dst, qv_pixelmap* src);
int QvPixelmapLine(qv_pixelmap* pm, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour);
// Presents src on dst.
int QvPixelmapDoubleBuffer(qv_pixelmap* dst, qv_pixelmap* src);
int QvPixelmapText(qv_pixelmap* pm, int32_t x, int32_t y, uint32_t colour, const qv_font* font, const char* text);
int QvPixelmapTextPrintf(qv_pixelmap* pm, int32_t x, int32_t y, uint32_t colour, const qv_font* font,
                         const char* format, ...) __attribute__((format(printf, 6, 7)));
// Width in pixels: NULL text gives the font's width, "" gives 0.
int32_t QvPixelmapTextWidth(qv_pixelmap* pm, const qv_font* font, const char* text);
int32_t QvPixelmapTextHeight(qv_pixelmap* pm, const qv_font* font);
// Draws the set bits of columns start_bit..end_bit-1 of a 1-bit image.
int QvPixelmapCopyBits(qv_pixelmap* pm, int32_t x, int32_t y, const uint8_t* bits, int32_t stride, int32_t start_bit,
                       int32_t end_bit, int32_t rows, uint32_t colour);
int QvPixelmapElementSize(const qv_pixelmap* pm);
int QvPixelmapBitsPerPixel(const qv_pixelmap* pm);
int QvPixelmapKindFlags(const qv_pixelmap* pm);
// Palette operations reach the device's colour lookup table (CLUT_O); a device
// without one answers its query error and nothing changes. Tables keep at most
// 256 entries.
int QvPixelmapPaletteSet(qv_pixelmap* pm, qv_pixelmap* palette);
int QvPixelmapPaletteEntrySet(qv_pixelmap* pm, int32_t index, uint32_t colour);
int QvPixelmapPaletteEntrySetMany(qv_pixelmap* pm, int32_t index, int32_t count, const uint32_t* colours);
qv_pixelmap* QvPixelmapDirectLock(qv_pixelmap* pm, int block);
qv_pixelmap* QvPixelmapDirectUnlock(qv_pixelmap* pm);

// The memory device's query template (IDENTIFIER_CSTR, WIDTH_I32, HEIGHT_I32,
// PIXEL_TYPE_U8), built on first use; drivers whose pixelmaps keep the same
// record may answer through it.
qv_tv_template* QvPixelmapQueryTemplate();
// The memory device's table (also the table a NULL dispatch stands for).
const qv_device_pixelmap_dispatch* QvPixelmapMemoryDispatch();
// pm's table, installing the memory table when pm has none.
const qv_device_pixelmap_dispatch* QvPixelmapDispatch(qv_pixelmap* pm);
// pm seen as an engine object.
inline qv_object* QvPixelmapObject(qv_pixelmap* pm) { return reinterpret_cast<qv_object*>(pm); }

// ---------------------------------------------------------------- clip functions
// Coordinates in are origin-relative; coordinates out are absolute.
int PixelmapPointClip(qv_point* out, const qv_point* in, const qv_pixelmap* pm);  // 2 inside, else 0
int PixelmapLineClip(qv_point* s, qv_point* e, const qv_point* p1, const qv_point* p2, const qv_pixelmap* pm);
int PixelmapRectangleClip(qv_rectangle* out, const qv_rectangle* in, const qv_pixelmap* pm);
int PixelmapRectangleClipTwo(qv_rectangle* out_src, qv_point* out_dst, const qv_rectangle* src_rect,
                             const qv_point* dst_point, const qv_pixelmap* dst, const qv_pixelmap* src);
int PixelmapCopyBitsClip(qv_rectangle* out_rect, qv_point* out_point, const qv_rectangle* rect, const qv_point* point,
                         const qv_pixelmap* pm);

// ---------------------------------------------------------------- memory methods
// Memory device implementations; drivers may put them in their own tables.
void QvPmMemFree(qv_object* self);
const char* QvPmMemIdentifier(qv_object* self);
int32_t QvPmMemType(qv_object* self);
int QvPmMemIsType(qv_object* self, int32_t token);
qv_device* QvPmMemDevice(qv_object* self);
int32_t QvPmMemSpace(qv_object* self);
qv_tv_template* QvPmMemTemplateQuery(qv_object* self);
int QvPmMemValidSource(qv_pixelmap* self, int* valid, qv_object* source);
int QvPmMemResize(qv_pixelmap* self, int32_t width, int32_t height);
int QvPmMemMatch(qv_pixelmap* self, qv_pixelmap** out, const qv_token_value* pairs);
int QvPmMemAllocateSub(qv_pixelmap* self, qv_pixelmap** out, const qv_rectangle* rect);
int QvPmMemCopyTo(qv_pixelmap* dst, qv_pixelmap* src);
int QvPmMemCopyFrom(qv_pixelmap* src, qv_pixelmap* dst);
int QvPmMemFill(qv_pixelmap* self, uint32_t colour);
int QvPmMemRectangleCopyTo(qv_pixelmap* dst, const qv_point* p, qv_pixelmap* src, const qv_rectangle* r);
int QvPmMemRectangleCopyFrom(qv_pixelmap* src, const qv_point* p, qv_pixelmap* dst, const qv_rectangle* r);
int QvPmMemRectangleStretchCopy(qv_pixelmap* a, const qv_rectangle* d, qv_pixelmap* b, const qv_rectangle* s);
int QvPmMemRectangleFill(qv_pixelmap* self, const qv_rectangle* rect, uint32_t colour);
int QvPmMemPixelSet(qv_pixelmap* self, const qv_point* p, uint32_t colour);
int QvPmMemLine(qv_pixelmap* self, const qv_point* p1, const qv_point* p2, uint32_t colour);
int QvPmMemCopyBits(qv_pixelmap* self, const qv_point* p, const uint8_t* bits, int32_t stride, const qv_rectangle* rect,
                    uint32_t colour);
int QvPmMemRowSize(qv_pixelmap* self, uint32_t* size);
int QvPmMemRowQuery(qv_pixelmap* self, void* buffer, uint32_t size, uint32_t row);
int QvPmMemRowSet(qv_pixelmap* self, const void* buffer, uint32_t size, uint32_t row);
int QvPmMemPixelQuery(qv_pixelmap* self, uint32_t* colour, const qv_point* p);
int QvPmMemPixelAddressQuery(qv_pixelmap* self, void** address, uint32_t* qualifier, const qv_point* p);
int QvPmMemPixelAddressSet(qv_pixelmap* self, void* address, const uint32_t* qualifier);
int QvPmMemOriginSet(qv_pixelmap* self, const qv_point* p);
// The refusals: whole-pixelmap methods the memory device does not serve itself,
// and the cross-device refusals of the two-pixelmap dispatch (4104).
int QvPmMemRefusePair(qv_pixelmap* a, qv_pixelmap* b);
int QvPmMemRefuseDirty(qv_pixelmap* a, qv_pixelmap* b, const qv_rectangle* rects, int n);
int QvPmMemRefuseFillDirty(qv_pixelmap* self, uint32_t colour, const qv_rectangle* rects, int n);
int QvPmRefuseRectangleCopy(qv_pixelmap* a, const qv_point* p, qv_pixelmap* b, const qv_rectangle* r);
int QvPmRefuseStretchCopy(qv_pixelmap* a, const qv_rectangle* d, qv_pixelmap* b, const qv_rectangle* s);

// ---------------------------------------------------------------- generic methods
// Built only from other methods of the pixelmap's own table.
int QvPmGenCopy(qv_pixelmap* dst, qv_pixelmap* src);
int QvPmGenCopyTo(qv_pixelmap* dst, qv_pixelmap* src);
int QvPmGenCopyFrom(qv_pixelmap* src, qv_pixelmap* dst);
int QvPmGenFill(qv_pixelmap* self, uint32_t colour);
int QvPmGenDoubleBuffer(qv_pixelmap* dst, qv_pixelmap* src);
int QvPmGenCopyDirty(qv_pixelmap* dst, qv_pixelmap* src, const qv_rectangle* rects, int n);
int QvPmGenCopyToDirty(qv_pixelmap* dst, qv_pixelmap* src, const qv_rectangle* rects, int n);
int QvPmGenCopyFromDirty(qv_pixelmap* src, qv_pixelmap* dst, const qv_rectangle* rects, int n);
int QvPmGenFillDirty(qv_pixelmap* self, uint32_t colour, const qv_rectangle* rects, int n);
int QvPmGenDoubleBufferDirty(qv_pixelmap* dst, qv_pixelmap* src, const qv_rectangle* rects, int n);
int QvPmGenRectangle(qv_pixelmap* self, const qv_rectangle* rect, uint32_t colour);
int QvPmGenRectangle2(qv_pixelmap* self, const qv_rectangle* rect, uint32_t colour_tl, uint32_t colour_br);
int QvPmGenLine(qv_pixelmap* self, const qv_point* p1, const qv_point* p2, uint32_t colour);
int QvPmGenText(qv_pixelmap* self, const qv_point* p, const qv_font* font, const char* text, uint32_t colour);
int QvPmGenTextBounds(qv_pixelmap* self, qv_rectangle* out, const qv_font* font, const char* text);
int QvPmGenCopyBits(qv_pixelmap* self, const qv_point* p, const uint8_t* bits, int32_t stride, const qv_rectangle* rect,
                    uint32_t colour);
int QvPmGenFlush(qv_pixelmap* self);
int QvPmGenSynchronise(qv_pixelmap* self, int32_t token);
int QvPmGenDirectLock(qv_pixelmap* self, int block);
int QvPmGenDirectUnlock(qv_pixelmap* self);

// ---------------------------------------------------------------- null methods
// Do nothing and answer 0: for pixelmaps without pixels.
int QvPmNullResize(qv_pixelmap* self, int32_t width, int32_t height);
int QvPmNullPair(qv_pixelmap* a, qv_pixelmap* b);
int QvPmNullFill(qv_pixelmap* self, uint32_t colour);
int QvPmNullDirty(qv_pixelmap* a, qv_pixelmap* b, const qv_rectangle* rects, int n);
int QvPmNullFillDirty(qv_pixelmap* self, uint32_t colour, const qv_rectangle* rects, int n);
int QvPmNullRectangleCopy(qv_pixelmap* a, const qv_point* p, qv_pixelmap* b, const qv_rectangle* r);
int QvPmNullStretchCopy(qv_pixelmap* a, const qv_rectangle* d, qv_pixelmap* b, const qv_rectangle* s);
int QvPmNullRectangleFill(qv_pixelmap* self, const qv_rectangle* rect, uint32_t colour);
int QvPmNullPixelSet(qv_pixelmap* self, const qv_point* p, uint32_t colour);
int QvPmNullCopyBits(qv_pixelmap* self, const qv_point* p, const uint8_t* bits, int32_t stride,
                     const qv_rectangle* rect, uint32_t colour);
int QvPmNullPixelQuery(qv_pixelmap* self, uint32_t* colour, const qv_point* p);
int QvPmNullPixelAddressQuery(qv_pixelmap* self, void** address, uint32_t* qualifier, const qv_point* p);
int QvPmNullPixelAddressSet(qv_pixelmap* self, void* address, const uint32_t* qualifier);

// ---------------------------------------------------------------- pixel block routines
// Raw pixel memory, bpp 1 to 4 bytes (any other bpp does nothing). Each
// address travels with its qualifier, which a flat address space ignores.
// Colours are stored as their low bpp bytes, little-endian.
void QvPixelWrite(uint8_t* address, uint32_t qualifier, int bpp, uint32_t colour);
uint32_t QvPixelRead(const uint8_t* address, uint32_t qualifier, int bpp);
uint32_t QvDataSegmentSelector();  // 0: memory is flat
void QvPixelFillRun(uint8_t* address, uint32_t qualifier, uint32_t count, int bpp, uint32_t colour);
void QvPixelFillRows(uint8_t* address, uint32_t qualifier, uint32_t width, uint32_t rows, intptr_t step, int bpp,
                     uint32_t colour);
// Copies count pixels; overlapping areas copy as if through a buffer.
void QvPixelCopyRun(uint8_t* dst, uint32_t dst_qualifier, const uint8_t* src, uint32_t src_qualifier, uint32_t count,
                    int bpp);
// Copies rows of width pixels; overlapping areas (one pixel memory) are walked
// in the order that keeps the source intact.
void QvPixelCopyRows(uint8_t* dst, uint32_t dst_qualifier, const uint8_t* src, uint32_t src_qualifier, uint32_t width,
                     uint32_t rows, intptr_t dst_step, intptr_t src_step, int bpp);
// For each row, every bit k in [start_bit, end_bit) that is set writes the
// colour at dst + k x bpp. dst addresses bit 0's pixel, which may lie before the
// written area: only pixels of set bits from start_bit on are touched.
void QvPixelBitExpand(uintptr_t dst, uint32_t dst_qualifier, intptr_t dst_step, const uint8_t* src, intptr_t src_step,
                      int start_bit, int end_bit, uint32_t rows, int bpp, uint32_t colour);
