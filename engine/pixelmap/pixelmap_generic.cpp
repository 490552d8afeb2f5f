// Generic pixelmap methods any device can put in its table: whole copies and
// fills through the rectangle methods, double buffering, dirty rectangles,
// outlines, lines through pixelSet, text through bit copies; and the null set.
#include "engine/pixelmap/pixelmap_local.h"

namespace {

// Builds whole-pixelmap, dirty-rectangle, outline, line and text operations out of smaller methods
// of the same device. Most functions work out points or rectangles and call back through the table
// that D returns, so a device that supplies its own rectangle, line, pixel or bit-copy method gets
// the larger operations on top of it. The method called must not lead back to its caller, or the
// two recurse. Coordinates passed between methods are relative to the origin.
const qv_device_pixelmap_dispatch* D(qv_pixelmap* pm) { return QvPixelmapDispatch(pm); }
// The top-left pixel lies at minus the origin: a 100x50 pixelmap with origin (10, 5) gives {-10,
// -5, 100, 50}.
qv_rectangle Whole(const qv_pixelmap* pm) { return {-pm->origin_x, -pm->origin_y, pm->width, pm->height}; }
qv_point TopLeft(const qv_pixelmap* pm) { return {-pm->origin_x, -pm->origin_y}; }
bool SameSize(const qv_pixelmap* a, const qv_pixelmap* b) { return a->width == b->width && a->height == b->height; }

using RectCopyFn = int (*)(qv_pixelmap*, const qv_point*, qv_pixelmap*, const qv_rectangle*);

// Each rectangle in order, stopping at the first error.
int EachRect(qv_pixelmap* self, qv_pixelmap* other, const qv_rectangle* rects, int n, RectCopyFn fn) {
  for (int i = 0; i < n; ++i) {
    // The target point is the rectangle's own corner, relative to each origin, so both sides meet
    // at the same absolute pixel only when their origins agree.
    qv_point p{rects[i].x, rects[i].y};
    // Rectangles already copied stay copied when a later one fails.
    if (int e = fn(self, &p, other, &rects[i])) return e;
  }
  return QV_OK;
}

}  // namespace

int QvPmGenCopy(qv_pixelmap* dst, qv_pixelmap* src) {
  qv_point p = TopLeft(dst);
  qv_rectangle r = Whole(src);
  return D(dst)->rectangleCopy(dst, &p, src, &r);
}

int QvPmGenCopyTo(qv_pixelmap* dst, qv_pixelmap* src) {
  qv_point p = TopLeft(dst);
  qv_rectangle r = Whole(src);
  return D(dst)->rectangleCopyTo(dst, &p, src, &r);
}

// The source comes first and supplies the method table, the reverse of QvPmGenCopyTo.
int QvPmGenCopyFrom(qv_pixelmap* src, qv_pixelmap* dst) {
  qv_point p = TopLeft(dst);
  qv_rectangle r = Whole(src);
  return D(src)->rectangleCopyFrom(src, &p, dst, &r);
}

int QvPmGenFill(qv_pixelmap* self, uint32_t colour) {
  qv_rectangle r = Whole(self);
  return D(self)->rectangleFill(self, &r, colour);
}

int QvPmGenDoubleBuffer(qv_pixelmap* dst, qv_pixelmap* src) {
  // Equal sizes need no scaling, so a plain copy does; otherwise the whole source is stretched
  // over the whole destination.
  if (SameSize(dst, src)) return QvPixelmapCopy(dst, src);
  return QvPixelmapRectangleStretchCopy(dst, -dst->origin_x, -dst->origin_y, dst->width, dst->height, src,
                                        -src->origin_x, -src->origin_y, src->width, src->height);
}

int QvPmGenCopyDirty(qv_pixelmap* dst, qv_pixelmap* src, const qv_rectangle* rects, int n) {
  // With different sizes the rectangles do not describe matching areas, so the list is ignored and
  // everything is copied.
  if (!SameSize(dst, src)) return D(dst)->copy(dst, src);
  return EachRect(dst, src, rects, n, D(dst)->rectangleCopy);
}

int QvPmGenCopyToDirty(qv_pixelmap* dst, qv_pixelmap* src, const qv_rectangle* rects, int n) {
  if (!SameSize(dst, src)) return D(dst)->copyTo(dst, src);
  return EachRect(dst, src, rects, n, D(dst)->rectangleCopyTo);
}

int QvPmGenCopyFromDirty(qv_pixelmap* src, qv_pixelmap* dst, const qv_rectangle* rects, int n) {
  if (!SameSize(dst, src)) return D(src)->copyFrom(src, dst);
  return EachRect(src, dst, rects, n, D(src)->rectangleCopyFrom);
}

int QvPmGenFillDirty(qv_pixelmap* self, uint32_t colour, const qv_rectangle* rects, int n) {
  for (int i = 0; i < n; ++i) {
    if (int e = D(self)->rectangleFill(self, &rects[i], colour)) return e;
  }
  return QV_OK;
}

int QvPmGenDoubleBufferDirty(qv_pixelmap* dst, qv_pixelmap* src, const qv_rectangle* rects, int n) {
  // Falls back to doubleBuffer rather than copy, since that method can handle a difference in
  // size.
  if (!SameSize(dst, src)) return D(dst)->doubleBuffer(dst, src);
  return EachRect(dst, src, rects, n, D(dst)->rectangleCopy);
}

int QvPmGenRectangle2(qv_pixelmap* self, const qv_rectangle* r, uint32_t colour_tl, uint32_t colour_br) {
  // The far edges are inclusive: x = 2 with w = 5 ends at 6.
  const int32_t x2 = r->x + r->w - 1, y2 = r->y + r->h - 1;
  const qv_point lines[4][2] = {
      {{r->x, r->y}, {x2, r->y}}, {{r->x, r->y}, {r->x, y2}}, {{r->x, y2}, {x2, y2}}, {{x2, r->y}, {x2, y2}}};
  // Top and left are drawn first in colour_tl, then bottom and right in colour_br. The edges share
  // their corner pixels, so for a rectangle larger than one pixel each way only the top-left
  // corner keeps colour_tl.
  for (int i = 0; i < 4; ++i) {
    if (int e = D(self)->line(self, &lines[i][0], &lines[i][1], i < 2 ? colour_tl : colour_br)) return e;
  }
  return QV_OK;
}

int QvPmGenRectangle(qv_pixelmap* self, const qv_rectangle* r, uint32_t colour) {
  return QvPmGenRectangle2(self, r, colour, colour);
}

int QvPmGenLine(qv_pixelmap* self, const qv_point* p1, const qv_point* p2, uint32_t colour) {
  qv_point s, e;
  // A line wholly outside counts as success, and s and e are not set in that case.
  if (!PixelmapLineClip(&s, &e, p1, p2, self)) return QV_OK;
  auto set = D(self)->pixelSet;
  PixelmapLineTrace(s.x, s.y, e.x, e.y, [&](int32_t x, int32_t y) {
    // The clip returned absolute coordinates while pixelSet takes relative ones, so the origin
    // comes off again: with origin_x = 10, absolute 0 becomes -10.
    qv_point p{x - self->origin_x, y - self->origin_y};
    set(self, &p, colour);
  });
  return QV_OK;
}

namespace {
int32_t GlyphWidth(const qv_font* font, uint8_t code) {
  return (font->flags & QV_FONTF_PROPORTIONAL) ? font->widths[code] : font->width;
}
}  // namespace

int QvPmGenText(qv_pixelmap* self, const qv_point* p, const qv_font* font, const char* text, uint32_t colour) {
  if (!text) return QV_OK;
  if (!font) font = QvFontProp7x9;
  // x and y are absolute and serve only the visibility tests; copyBits gets the relative point in
  // at. Both must advance together.
  int32_t x = p->x + self->origin_x, y = p->y + self->origin_y;
  // With height 9, y = -9 puts the last row at -1 and nothing shows, while y = -8 still shows one
  // row.
  if (y <= -static_cast<int32_t>(font->height) || y >= self->height || x >= self->width) return QV_OK;
  auto copy_bits = D(self)->copyBits;
  qv_point at = *p;
  for (const char* c = text; *c; ++c) {
    // char may be signed, so without the cast codes from 128 up would index before the tables.
    uint8_t code = static_cast<uint8_t>(*c);
    int32_t w = GlyphWidth(font, code);
    // A glyph wholly left of the edge is not drawn, but the position still moves past it.
    if (x + w > 0) {
      qv_rectangle r{0, 0, w, font->height};
      // Glyph rows are packed to whole bytes, so the stride follows from the width: 7 pixels take
      // 1 byte, 9 take 2.
      copy_bits(self, &at, font->glyphs + font->encoding[code], (w + 7) / 8, &r, colour);
    }
    at.x += w + 1;
    x += w + 1;
    // x only grows, so no later glyph could show.
    if (x > self->width) break;
  }
  return QV_OK;
}

int QvPmGenTextBounds(qv_pixelmap*, qv_rectangle* out, const qv_font* font, const char* text) {
  if (!font) font = QvFontProp7x9;
  int32_t width = 0;
  if (text) {
    for (const char* c = text; *c; ++c) width += GlyphWidth(font, static_cast<uint8_t>(*c)) + 1;
    // Takes off the gap after the last glyph: widths 5 and 3 give 6 + 4 - 1 = 9.
    width -= 1;
  }
  *out = {0, 0, width, font->height};
  return QV_OK;
}

// The point is where the rectangle's top-left corner lands, as for the memory
// device's bit copy, so both draw the same pixels for any rectangle.
int QvPmGenCopyBits(qv_pixelmap* self, const qv_point* p, const uint8_t* bits, int32_t stride, const qv_rectangle* rect,
                    uint32_t colour) {
  auto set = D(self)->pixelSet;
  for (int32_t i = rect->y; i < rect->y + rect->h; ++i) {
    for (int32_t j = rect->x; j < rect->x + rect->w; ++j) {
      // The leftmost pixel is the highest bit: j = 10 reads byte 1 with mask 0x20. Clear bits
      // leave the destination as it was.
      if (bits[j / 8 + static_cast<intptr_t>(i) * stride] & (0x80 >> (j % 8))) {
        qv_point q{p->x + j - rect->x, p->y + i - rect->y};
        set(self, &q, colour);
      }
    }
  }
  return QV_OK;
}

// These four report success without acting, for devices that have nothing to do at these points.
int QvPmGenFlush(qv_pixelmap*) { return QV_OK; }
int QvPmGenSynchronise(qv_pixelmap*, int32_t) { return QV_OK; }
int QvPmGenDirectLock(qv_pixelmap*, int) { return QV_OK; }
int QvPmGenDirectUnlock(qv_pixelmap*) { return QV_OK; }

// ---------------------------------------------------------------- null methods

int QvPmNullResize(qv_pixelmap*, int32_t, int32_t) { return QV_OK; }
// One function serves every two-pixelmap slot, since the arguments are ignored.
int QvPmNullPair(qv_pixelmap*, qv_pixelmap*) { return QV_OK; }
int QvPmNullFill(qv_pixelmap*, uint32_t) { return QV_OK; }
int QvPmNullDirty(qv_pixelmap*, qv_pixelmap*, const qv_rectangle*, int) { return QV_OK; }
int QvPmNullFillDirty(qv_pixelmap*, uint32_t, const qv_rectangle*, int) { return QV_OK; }
int QvPmNullRectangleCopy(qv_pixelmap*, const qv_point*, qv_pixelmap*, const qv_rectangle*) { return QV_OK; }
int QvPmNullStretchCopy(qv_pixelmap*, const qv_rectangle*, qv_pixelmap*, const qv_rectangle*) { return QV_OK; }
int QvPmNullRectangleFill(qv_pixelmap*, const qv_rectangle*, uint32_t) { return QV_OK; }
int QvPmNullPixelSet(qv_pixelmap*, const qv_point*, uint32_t) { return QV_OK; }
int QvPmNullCopyBits(qv_pixelmap*, const qv_point*, const uint8_t*, int32_t, const qv_rectangle*, uint32_t) {
  return QV_OK;
}
// The output is left unwritten despite the success code, so callers must not rely on it; the
// address query below does the same.
int QvPmNullPixelQuery(qv_pixelmap*, uint32_t*, const qv_point*) { return QV_OK; }
int QvPmNullPixelAddressQuery(qv_pixelmap*, void**, uint32_t*, const qv_point*) { return QV_OK; }
int QvPmNullPixelAddressSet(qv_pixelmap*, void*, const uint32_t*) { return QV_OK; }
