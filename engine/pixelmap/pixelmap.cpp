// The pixelmap library: pixel-type table, begin and end, and the public
// operations, each a thin call into the method table of the owning device.
#include <cstdarg>

#include "engine/core/qv_device.h"
#include "engine/core/qv_image.h"
#include "engine/pixelmap/pixelmap_local.h"

namespace {

// Routes each public pixelmap call to a device method table, packing loose coordinates into points
// and rectangles on the way. Calls on one pixelmap go through D, which also gives a pixelmap
// without a table the memory device's. Most calls on two pixelmaps go through TwoPixelmaps, which
// picks the side that does the work, while matches are turned into token-value lists and their
// results checked. The library's shared state is gLib, set up by QvPixelmapBegin and cleared by
// QvPixelmapEnd; the templates can be made only between the two.
constexpr qv_pixel_type_info R(uint8_t bits, uint8_t element, uint8_t align, uint8_t kind) {
  return {bits, element, align, kind};
}
constexpr uint8_t kIdx = QV_PMK_INDEXED, kCol = QV_PMK_COLOUR, kDep = QV_PMK_DEPTH, kAlp = QV_PMK_ALPHA,
                  kYuv = QV_PMK_YUV;

// Indexed by pixel type number, so the order of rows matters. In each row bits times align is a
// multiple of 32: 1 * 32, 8 * 4, and 24 * 4 = 96 for the three-byte type.
constexpr qv_pixel_type_info kPixelTypes[kQvPixelTypeCount] = {
    R(1, 1, 32, kIdx),        R(2, 1, 16, kIdx),        R(4, 1, 8, kIdx),         R(8, 1, 4, kIdx),
    R(16, 2, 2, kCol),        R(16, 2, 2, kCol),        R(24, 3, 4, kCol),        R(32, 4, 1, kCol),
    R(32, 4, 1, kCol | kAlp), R(16, 1, 2, kYuv),        R(32, 1, 1, kYuv),        R(16, 2, 4, kDep),
    R(32, 4, 4, kDep),        R(8, 1, 4, kAlp),         R(16, 2, 2, kIdx | kAlp), R(16, 2, 2, kIdx | kAlp),
    R(16, 2, 2, kIdx | kAlp), R(16, 2, 2, kIdx | kAlp), R(16, 2, 2, kCol | kAlp),  // 18: ARGB 4-4-4-4 textures
    R(16, 2, 2, kIdx | kAlp), R(16, 2, 2, kIdx | kAlp), R(8, 1, 4, kCol),         R(8, 1, 4, kDep),
    R(32, 4, 1, kCol | kAlp), R(4, 1, 8, kAlp),         R(8, 1, 4, kIdx | kAlp),  R(8, 1, 4, kIdx | kAlp),
    R(16, 2, 2, kDep),        R(32, 4, 1, kDep),        R(16, 2, 2, kDep),        R(16, 2, 2, kDep),
    R(16, 2, 2, kCol | kAlp),
};
// These checks tie named types to their rows, so a row inserted or dropped ahead of them is likely
// to stop the build.
static_assert(kPixelTypes[kQvPmtArgb4444].kind == (QV_PMK_COLOUR | QV_PMK_ALPHA));
static_assert(kPixelTypes[kQvPmtDepth8].kind == QV_PMK_DEPTH && kPixelTypes[kQvPmtDepth8].bits == 8);
static_assert(kPixelTypes[kQvPmtArgb1555].bits == 16);
constexpr qv_pixel_type_info kNoType{};

// The resource system is handed pointers to these entries, so they need static storage and are
// left writable.
qv_resource_class gPixelmapClasses[] = {
    {0, "PIXELMAP", QV_MEMORY_PIXELMAP, nullptr, 8},
    {0, "PIXELS", QV_MEMORY_PIXELS, nullptr, 32},
};

struct {
  bool begun;
  void* anchor;
  // Both templates are made on first request and hang under the anchor, so freeing the anchor
  // frees them too.
  qv_tv_template* query_template;
  qv_tv_template* match_template;
} gLib;

const qv_device_pixelmap_dispatch* D(qv_pixelmap* pm) { return QvPixelmapDispatch(pm); }

// The device an object answers, for the two-pixelmap dispatch.
qv_object* DeviceOf(qv_pixelmap* pm) { return D(pm)->object.device(QvPixelmapObject(pm)); }

// The two-pixelmap dispatch: the plain method when both answer the same
// device, else the destination's To method when the source's pixels can be
// read, else the source's From method when the destination's can; 4104 when
// neither device can reach the other's pixels.
template <typename Same, typename To, typename From>
int TwoPixelmaps(qv_pixelmap* dst, qv_pixelmap* src, Same same, To to, From from) {
  // The methods arrive as callables, so only the chosen one is looked up and run.
  if (DeviceOf(dst) == DeviceOf(src)) return same();
  if (!(src->flags & QV_PMF_NO_DIRECT_ACCESS)) return to();
  if (dst->flags & QV_PMF_NO_DIRECT_ACCESS) return QV_ERR_UNSUPPORTED;
  return from();
}

// Builds the token-value list of a match type.
void MatchPairs(qv_token_value (&pairs)[6], int match_type, bool limited) {
  // At most two pairs are added, so the list and its terminator fit easily in six slots.
  int n = 0;
  auto add = [&](int32_t t, int32_t v) { pairs[n++] = {t, QvValueInt(v)}; };
  // In limited mode types above 5 all become USE_T 0. Type 7 therefore asks for 32-bit depth
  // through QvPixelmapMatch, but not through the sized or typed variants.
  if (limited && match_type > 5) {
    add(USE_T, 0);
  } else {
    switch (match_type) {
      case 0:
        add(USE_T, OFFSCREEN);
        break;
      case 1:
        add(USE_T, DEPTH);
        add(PIXEL_BITS_I32, 16);
        break;
      // Unlike type 1, this leaves the depth in bits for the device to choose.
      case 2:
        add(USE_T, DEPTH);
        break;
      case 3:
        add(USE_T, HIDDEN);
        break;
      case 4:
        add(USE_T, HIDDEN_BUFFER);
        break;
      case 5:
        add(USE_T, NO_RENDER);
        break;
      case 6:
        add(USE_T, DEPTH);
        add(PIXEL_BITS_I32, 8);
        break;
      case 7:
      case 9:
        add(USE_T, DEPTH);
        add(PIXEL_BITS_I32, 32);
        break;
      case 8:
      case 10:
      case 11:
        add(USE_T, DEPTH);
        add(PIXEL_BITS_I32, 16);
        break;
      default:
        add(USE_T, 0);
        break;
    }
  }
  // The all-zero pair ends the list; MatchVariant stops copying at it.
  pairs[n] = {};
}

// Match through the device, then drop a result that is not what was asked for.
qv_pixelmap* MatchChecked(qv_pixelmap* pm, const qv_token_value* pairs, int pixel_type, int32_t width, int32_t height) {
  qv_pixelmap* out = nullptr;
  // A failed match and a successful one that yields no pixelmap both come back as null.
  if (D(pm)->match(pm, &out, pairs) != QV_OK) return nullptr;
  // A negative pixel type, width or height means no demand was made, so that field is not
  // compared.
  if (out && ((pixel_type >= 0 && out->type != pixel_type) || (width >= 0 && out->width != width) ||
              (height >= 0 && out->height != height))) {
    // The rejected pixelmap is freed here, since the caller gets only null and could not release
    // it.
    QvPixelmapFree(out);
    return nullptr;
  }
  return out;
}

qv_pixelmap* MatchVariant(qv_pixelmap* pm, int match_type, int pixel_type, int32_t width, int32_t height) {
  // Nine slots cover the worst case: five base pairs, one type, width and height, and the
  // terminator.
  qv_token_value pairs[9];
  qv_token_value base[6] = {};
  MatchPairs(base, match_type, true);
  int n = 0;
  for (; n < 5 && base[n].t != 0; ++n) pairs[n] = base[n];
  if (pixel_type >= 0) pairs[n++] = {PIXEL_TYPE_U8, QvValueInt(pixel_type)};
  // Width decides for both sizes: when it is negative, height is left out of the request as well.
  if (width >= 0) {
    pairs[n++] = {WIDTH_I32, QvValueInt(width)};
    pairs[n++] = {HEIGHT_I32, QvValueInt(height)};
  }
  pairs[n] = {};
  return MatchChecked(pm, pairs, pixel_type, width, height);
}

// Null can come back with *error equal to QV_OK, when the query succeeds but holds no table.
// Callers then return that status unchanged, so they report success without setting anything.
qv_object* ClutOf(qv_pixelmap* pm, int* error) {
  qv_value value = QvValuePointer(nullptr);
  *error = D(pm)->object.query(QvPixelmapObject(pm), &value, CLUT_O);
  return *error == QV_OK ? static_cast<qv_object*>(value.p) : nullptr;
}
const qv_device_clut_dispatch* ClutDispatch(qv_object* clut) {
  // The cast is valid only for an object answered to a CLUT_O query, whose method table has the
  // colour-table layout.
  return reinterpret_cast<const qv_device_clut_dispatch*>(clut->dispatch);
}

}  // namespace

// A type beyond the table gets the zeroed record, so its element size, bit count and kind flags
// all read 0.
const qv_pixel_type_info& QvPixelTypeInfo(uint8_t type) {
  return type < kQvPixelTypeCount ? kPixelTypes[type] : kNoType;
}

void* PixelmapAnchor() { return gLib.anchor; }

qv_tv_template* PixelmapTemplate(PixelmapTemplateKind kind, qv_tv_template_entry* entries, int count) {
  // The slot is a reference, so the assignment below stores the new template in gLib. Later calls
  // for the same kind return it and ignore their entries and count.
  qv_tv_template*& slot = kind == PixelmapTemplateKind::kQuery ? gLib.query_template : gLib.match_template;
  // Without an anchor, as before QvPixelmapBegin, nothing is allocated and the result is null.
  if (!slot && gLib.anchor) slot = QvTVTemplateAllocate(gLib.anchor, entries, count);
  return slot;
}

const qv_device_pixelmap_dispatch* QvPixelmapDispatch(qv_pixelmap* pm) {
  // The default is written back into the pixelmap, so the choice is made once and later calls find
  // the table set.
  if (!pm->dispatch) pm->dispatch = QvPixelmapMemoryDispatch();
  return pm->dispatch;
}

// ---------------------------------------------------------------- lifecycle

int QvPixelmapBegin() {
  // A second begin is refused before anything is touched, so the live anchor and templates survive
  // it.
  if (gLib.begun) return QV_ERR_ALREADY_BEGUN;
  gLib = {};
  gLib.anchor = QvResAllocate(QvFwAnchor(), 0, QV_MEMORY_ANCHOR);
  for (qv_resource_class& cls : gPixelmapClasses) QvResClassAdd(&cls);
  QvImageAdd(QvImagePixelmapTable());
  gLib.begun = true;
  return QV_OK;
}

int QvPixelmapEnd() {
  if (!gLib.begun) return QV_ERR_NOT_BEGUN;
  // The remembered pixelmap may be about to go with the anchor, so the pointer is dropped first.
  if (QvDevLastBeginQuery()) QvDevLastBeginSet(nullptr);
  QvImageRemove(QvImagePixelmapTable());
  QvResFree(gLib.anchor);  // every pixelmap under it, and both templates
  // The classes go after the anchor, so they are still registered while its resources are being
  // freed.
  for (qv_resource_class& cls : gPixelmapClasses) QvResClassRemove(&cls);
  // This also clears the template pointers, which would otherwise dangle and be returned by
  // PixelmapTemplate after a new begin.
  gLib = {};
  return QV_OK;
}

// ---------------------------------------------------------------- records

qv_pixelmap* QvPixelmapAllocateSub(qv_pixelmap* pm, int32_t x, int32_t y, int32_t w, int32_t h) {
  qv_rectangle r{x, y, w, h};
  qv_pixelmap* out = nullptr;
  return D(pm)->allocateSub(pm, &out, &r) == QV_OK ? out : nullptr;
}

void QvPixelmapFree(qv_pixelmap* pm) {
  if (!pm) return;
  // Forgetting the pixelmap before it is freed keeps the old palette calls, which act on the last
  // begun one, from using a dead pointer.
  if (QvDevLastBeginQuery() == pm) QvDevLastBeginSet(nullptr);
  D(pm)->object.free(QvPixelmapObject(pm));
}

qv_pixelmap* QvPixelmapResize(qv_pixelmap* pm, int32_t width, int32_t height) {
  // Success returns the same pixelmap, not a new one. On failure the result is null but nothing is
  // freed here, so the caller should keep its own pointer.
  return D(pm)->resize(pm, width, height) == QV_OK ? pm : nullptr;
}

qv_pixelmap* QvPixelmapMatch(qv_pixelmap* pm, int match_type) {
  qv_token_value pairs[6];
  MatchPairs(pairs, match_type, false);
  // The three -1 values switch off the checks on type, width and height.
  return MatchChecked(pm, pairs, -1, -1, -1);
}
qv_pixelmap* QvPixelmapMatchSized(qv_pixelmap* pm, int match_type, int32_t width, int32_t height) {
  return MatchVariant(pm, match_type, -1, width, height);
}
qv_pixelmap* QvPixelmapMatchTyped(qv_pixelmap* pm, int match_type, uint8_t pixel_type) {
  return MatchVariant(pm, match_type, pixel_type, -1, -1);
}
qv_pixelmap* QvPixelmapMatchTypedSized(qv_pixelmap* pm, int match_type, uint8_t pixel_type, int32_t width,
                                       int32_t height) {
  return MatchVariant(pm, match_type, pixel_type, width, height);
}
qv_pixelmap* QvPixelmapClone(qv_pixelmap* pm) {
  // The empty second pair is the terminator.
  const qv_token_value pairs[] = {{USE_T, QvValueInt(CLONE)}, {}};
  return MatchChecked(pm, pairs, -1, -1, -1);
}

// ---------------------------------------------------------------- drawing

int QvPixelmapFill(qv_pixelmap* pm, uint32_t colour) { return D(pm)->fill(pm, colour); }

int QvPixelmapRectangle(qv_pixelmap* pm, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  qv_rectangle r{x, y, w, h};
  return D(pm)->rectangle(pm, &r, colour);
}

int QvPixelmapRectangle2(qv_pixelmap* pm, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour_tl,
                         uint32_t colour_br) {
  qv_rectangle r{x, y, w, h};
  return D(pm)->rectangle2(pm, &r, colour_tl, colour_br);
}

int QvPixelmapRectangleCopy(qv_pixelmap* dst, int32_t dx, int32_t dy, qv_pixelmap* src, int32_t sx, int32_t sy,
                            int32_t w, int32_t h) {
  qv_point p{dx, dy};
  qv_rectangle r{sx, sy, w, h};
  // A From method belongs to the source's device, so the source is passed first and the
  // destination third, the reverse of the other two.
  return TwoPixelmaps(
      dst, src, [&] { return D(dst)->rectangleCopy(dst, &p, src, &r); },
      [&] { return D(dst)->rectangleCopyTo(dst, &p, src, &r); },
      [&] { return D(src)->rectangleCopyFrom(src, &p, dst, &r); });
}

int QvPixelmapRectangleStretchCopy(qv_pixelmap* dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh, qv_pixelmap* src,
                                   int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  qv_rectangle d{dx, dy, dw, dh}, s{sx, sy, sw, sh};
  return TwoPixelmaps(
      dst, src, [&] { return D(dst)->rectangleStretchCopy(dst, &d, src, &s); },
      [&] { return D(dst)->rectangleStretchCopyTo(dst, &d, src, &s); },
      [&] { return D(src)->rectangleStretchCopyFrom(src, &d, dst, &s); });
}

int QvPixelmapRectangleFill(qv_pixelmap* pm, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  qv_rectangle r{x, y, w, h};
  return D(pm)->rectangleFill(pm, &r, colour);
}

int QvPixelmapCopyDirty(qv_pixelmap* dst, qv_pixelmap* src, int32_t x, int32_t y, int32_t w, int32_t h) {
  qv_rectangle r{x, y, w, h};
  // The dirty methods take an array of rectangles; these wrappers pass a single one, hence the
  // count of 1.
  return TwoPixelmaps(
      dst, src, [&] { return D(dst)->copyDirty(dst, src, &r, 1); },
      [&] { return D(dst)->copyToDirty(dst, src, &r, 1); }, [&] { return D(src)->copyFromDirty(src, dst, &r, 1); });
}

int QvPixelmapFillDirty(qv_pixelmap* pm, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  qv_rectangle r{x, y, w, h};
  return D(pm)->fillDirty(pm, colour, &r, 1);
}

int QvPixelmapDoubleBufferDirty(qv_pixelmap* dst, qv_pixelmap* src, int32_t x, int32_t y, int32_t w, int32_t h) {
  qv_rectangle r{x, y, w, h};
  // This goes straight to the destination's method, without the device comparison that
  // QvPixelmapCopyDirty makes.
  return D(dst)->doubleBufferDirty(dst, src, &r, 1);
}

int QvPixelmapPixelSet(qv_pixelmap* pm, int32_t x, int32_t y, uint32_t colour) {
  qv_point p{x, y};
  return D(pm)->pixelSet(pm, &p, colour);
}

uint32_t QvPixelmapPixelQuery(qv_pixelmap* pm, int32_t x, int32_t y) {
  qv_point p{x, y};
  // The status of the query is dropped, so the colour starts at 0 for a method that fails without
  // writing one.
  uint32_t colour = 0;
  D(pm)->pixelQuery(pm, &colour, &p);
  return colour;
}

int QvPixelmapCopy(qv_pixelmap* dst, qv_pixelmap* src) {
  if (dst->width == src->width && dst->height == src->height) {
    return TwoPixelmaps(
        dst, src, [&] { return D(dst)->copy(dst, src); }, [&] { return D(dst)->copyTo(dst, src); },
        [&] { return D(src)->copyFrom(src, dst); });
  }
  // Sizes differ, so the whole source is stretched over the whole destination. Coordinates are
  // relative to the origin, which puts the top left pixel at minus the origin: with an origin of
  // (160, 100) it is (-160, -100).
  return QvPixelmapRectangleStretchCopy(dst, -dst->origin_x, -dst->origin_y, dst->width, dst->height, src,
                                        -src->origin_x, -src->origin_y, src->width, src->height);
}

int QvPixelmapLine(qv_pixelmap* pm, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t colour) {
  qv_point a{x1, y1}, b{x2, y2};
  return D(pm)->line(pm, &a, &b, colour);
}

int QvPixelmapDoubleBuffer(qv_pixelmap* dst, qv_pixelmap* src) { return D(dst)->doubleBuffer(dst, src); }

int QvPixelmapText(qv_pixelmap* pm, int32_t x, int32_t y, uint32_t colour, const qv_font* font, const char* text) {
  qv_point p{x, y};
  return D(pm)->text(pm, &p, font ? font : QvFontProp7x9, text, colour);
}

int QvPixelmapTextPrintf(qv_pixelmap* pm, int32_t x, int32_t y, uint32_t colour, const qv_font* font,
                         const char* format, ...) {
  // The text is built in the shared scratch string, so no argument may point into it. Output is
  // limited to the scratch size.
  char* buffer = QvScratchString();
  va_list args;
  va_start(args, format);
  QvVSprintfN(buffer, static_cast<size_t>(QvScratchStringSize()), format, args);
  va_end(args);
  return QvPixelmapText(pm, x, y, colour, font, buffer);
}

int32_t QvPixelmapTextWidth(qv_pixelmap*, const qv_font* font, const char* text) {
  if (!font) font = QvFontProp7x9;
  // Null text gives the font's nominal character width, while an empty string gives 0.
  if (!text) return font->width;
  if (!*text) return 0;
  int32_t width = 0;
  for (const char* c = text; *c; ++c) {
    // Each character adds its width and one pixel of spacing. The cast keeps characters above 127
    // from becoming negative indices.
    width += ((font->flags & QV_FONTF_PROPORTIONAL) ? font->widths[static_cast<uint8_t>(*c)] : font->width) + 1;
  }
  // The spacing after the last character is taken off: three characters 6 wide in a fixed font
  // give 3 * 7 - 1 = 20.
  return width - 1;
}

int32_t QvPixelmapTextHeight(qv_pixelmap*, const qv_font* font) { return (font ? font : QvFontProp7x9)->height; }

int QvPixelmapCopyBits(qv_pixelmap* pm, int32_t x, int32_t y, const uint8_t* bits, int32_t stride, int32_t start_bit,
                       int32_t end_bit, int32_t rows, uint32_t colour) {
  qv_point p{x, y};
  // The rectangle is measured in bits of the source and end_bit is exclusive, so bits 3 to 10
  // become x 3, width 7.
  qv_rectangle r{start_bit, 0, end_bit - start_bit, rows};
  return D(pm)->copyBits(pm, &p, bits, stride, &r, colour);
}

int QvPixelmapElementSize(const qv_pixelmap* pm) { return QvPixelTypeInfo(pm->type).element_size; }
int QvPixelmapBitsPerPixel(const qv_pixelmap* pm) { return QvPixelTypeInfo(pm->type).bits; }
int QvPixelmapKindFlags(const qv_pixelmap* pm) { return QvPixelTypeInfo(pm->type).kind; }

// ---------------------------------------------------------------- palettes

int QvPixelmapPaletteSet(qv_pixelmap* pm, qv_pixelmap* palette) {
  int error;
  qv_object* clut = ClutOf(pm, &error);
  if (!clut || !palette) return error;
  // One entry a row; a table never takes more than 256 entries, whatever the
  // palette's height.
  int32_t count = palette->height < kQvClutMaxEntries ? palette->height : kQvClutMaxEntries;
  uint32_t colours[kQvClutMaxEntries];
  // Only the leftmost column is read, from the top row down; subtracting the origin turns row i
  // into a pixelmap coordinate.
  for (int32_t i = 0; i < count; ++i)
    colours[i] = QvPixelmapPixelQuery(palette, -palette->origin_x, i - palette->origin_y);
  // The entries are set in one call starting at index 0, so a palette 16 rows high supplies
  // entries 0 to 15.
  return ClutDispatch(clut)->entrySetMany(clut, 0, count, colours);
}

int QvPixelmapPaletteEntrySet(qv_pixelmap* pm, int32_t index, uint32_t colour) {
  int error;
  qv_object* clut = ClutOf(pm, &error);
  return clut ? ClutDispatch(clut)->entrySet(clut, index, colour) : error;
}

int QvPixelmapPaletteEntrySetMany(qv_pixelmap* pm, int32_t index, int32_t count, const uint32_t* colours) {
  int error;
  qv_object* clut = ClutOf(pm, &error);
  return clut ? ClutDispatch(clut)->entrySetMany(clut, index, count, colours) : error;
}

void QvDevPaletteSetOld(qv_pixelmap* palette) {
  // With no pixelmap currently begun the call does nothing, and the status of a failed set is not
  // reported.
  if (qv_pixelmap* pm = QvDevLastBeginQuery()) QvPixelmapPaletteSet(pm, palette);
}

void QvDevPaletteSetEntryOld(int32_t index, uint32_t colour) {
  if (qv_pixelmap* pm = QvDevLastBeginQuery()) QvPixelmapPaletteEntrySet(pm, index, colour);
}

qv_pixelmap* QvPixelmapDirectLock(qv_pixelmap* pm, int block) {
  // The result is the pixelmap passed in, not a new one, so it must not be freed separately; null
  // means the lock was not obtained.
  return D(pm)->directLock(pm, block) == QV_OK ? pm : nullptr;
}
qv_pixelmap* QvPixelmapDirectUnlock(qv_pixelmap* pm) { return D(pm)->directUnlock(pm) == QV_OK ? pm : nullptr; }
