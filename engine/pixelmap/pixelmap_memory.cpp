// The memory device: pixelmaps whose pixels lie in ordinary memory, their
// allocation, and the methods of the memory device's table.
#include <algorithm>
#include <cstring>

#include "engine/pixelmap/pixelmap_local.h"

namespace {

qv_pixelmap* Pm(qv_object* o) { return reinterpret_cast<qv_pixelmap*>(o); }
int Bpp(const qv_pixelmap* pm) { return QvPixelTypeBpp(pm->type); }

// Allocates a record under the library anchor with everything zero.
qv_pixelmap* NewRecord() {
  void* anchor = PixelmapAnchor();
  if (!anchor) return nullptr;
  return static_cast<qv_pixelmap*>(QvResAllocate(anchor, sizeof(qv_pixelmap), QV_MEMORY_PIXELMAP));
}

// Rows stored last to first: the pixels start at the last row and the rows
// step down. With no rows there is no last row, so the pointer stays on the
// block, where a resize finds it to free it; the rows still step down.
void BottomUp(qv_pixelmap* pm, int32_t rows) {
  if (pm->pixels && rows > 0) pm->pixels = static_cast<uint8_t*>(pm->pixels) + intptr_t{pm->row_bytes} * (rows - 1);
  pm->row_bytes = static_cast<int16_t>(-pm->row_bytes);
}

// A zero-filled pixel block of rows x |row_bytes| under pm; false when it will not fit.
bool NewPixels(qv_pixelmap* pm, int32_t rows, int32_t row_bytes, bool bottom_up) {
  uint64_t size = static_cast<uint64_t>(rows) * static_cast<uint64_t>(row_bytes < 0 ? -row_bytes : row_bytes);
  if (size > kQvResMaxUnits * 4ull) return false;
  auto* block = static_cast<uint8_t*>(QvResAllocate(pm, static_cast<uint32_t>(size), QV_MEMORY_PIXELS));
  if (!block) return false;
  pm->pixels = block;
  pm->row_bytes = static_cast<int16_t>(row_bytes);
  pm->pixels_qualifier = QvDataSegmentSelector();
  if (bottom_up) BottomUp(pm, rows);
  return true;
}

// The lowest address of the pixel block (the start of the allocation).
void* BlockStart(const qv_pixelmap* pm) {
  if (!pm->pixels || pm->row_bytes >= 0 || pm->height == 0) return pm->pixels;
  return static_cast<uint8_t*>(pm->pixels) + static_cast<intptr_t>(pm->row_bytes) * (pm->height - 1);
}

// Whether block is one of pm's own child blocks. Walks pm's children rather
// than reading a header in front of block, which caller memory does not have.
bool OwnsBlock(qv_pixelmap* pm, void* block) {
  return QvResChildEnum(
             pm, [](void* child, void* arg) { return child == arg ? 1 : 0; }, block) != 0;
}

// Copies the clipped block (sx, sy, w, h) of src to (dx, dy) of dst, choosing
// one run, the row routine or a run per row as the layout allows.
void CopyBlock(qv_pixelmap* dst, int32_t dx, int32_t dy, qv_pixelmap* src, int32_t sx, int32_t sy, int32_t w,
               int32_t h) {
  int bpp = Bpp(dst);
  if (w <= 0 || h <= 0 || bpp == 0) return;
  if (w == dst->width && w == src->width && dst->row_bytes == src->row_bytes && PixelmapContiguous(dst) &&
      PixelmapContiguous(src)) {
    QvPixelCopyRun(PixelmapLowestRow(dst, dx, dy, h), dst->pixels_qualifier, PixelmapLowestRow(src, sx, sy, h),
                   src->pixels_qualifier, static_cast<uint32_t>(w) * static_cast<uint32_t>(h), bpp);
    return;
  }
  // The row routine serves every pitch here (it needs no alignment).
  QvPixelCopyRows(PixelmapPixel(dst, dx, dy), dst->pixels_qualifier, PixelmapPixel(src, sx, sy), src->pixels_qualifier,
                  static_cast<uint32_t>(w), static_cast<uint32_t>(h), dst->row_bytes, src->row_bytes, bpp);
}

// Copies between memory pixelmaps move raw bytes: each row takes dst's width
// of pixels of dst's size from the source row's start. Where that is more
// than a source row holds, the rows nearest the end of src's pixel block
// would read past it, so only those rows are cut to the whole pixels left in
// it. Pixels of under 8 bits have no size in bytes, so nothing is copied into
// them.
int32_t PixelsLeftInSource(const qv_pixelmap* dst, const qv_pixelmap* src, int32_t x, int32_t y, int32_t w) {
  // src's rows as a block: a sub-pixelmap's rows lie whole within its parent's.
  const uintptr_t lowest = reinterpret_cast<uintptr_t>(PixelmapLowestRow(src, -src->base_x, 0, src->height));
  const uintptr_t end = lowest + uintptr_t(src->height) * uintptr_t(std::abs(int32_t(src->row_bytes)));
  const uintptr_t at = PixelmapAddress(src, x, y);  // pixels of under 8 bits: their row's start
  const int64_t left = at < end ? int64_t(end - at) : 0;
  return int32_t(std::min<int64_t>(w, left / Bpp(dst)));
}

// Copies h rows of w pixels, each row as far as src's pixel block reaches,
// the rows of one width together.
void CopyWithinSource(qv_pixelmap* dst, int32_t dx, int32_t dy, qv_pixelmap* src, int32_t sx, int32_t sy, int32_t w,
                      int32_t h) {
  for (int32_t y = 0; y < h;) {
    const int32_t n = PixelsLeftInSource(dst, src, sx, sy + y, w);
    int32_t rows = 1;
    while (y + rows < h && PixelsLeftInSource(dst, src, sx, sy + y + rows, w) == n) ++rows;
    CopyBlock(dst, dx, dy + y, src, sx, sy + y, n, rows);
    y += rows;
  }
}

int WholeCopy(qv_pixelmap* dst, qv_pixelmap* src) {
  if (Bpp(dst) == 0) return QV_OK;
  // A pixelmap made without pixels has none to copy to or from.
  if (!dst->pixels || !src->pixels) return QV_ERR_FAILED;
  // As many rows as src has: the rows past them start past its pixels.
  const int32_t h = dst->height < src->height ? dst->height : src->height;
  CopyWithinSource(dst, 0, 0, src, 0, 0, dst->width, h);
  return QV_OK;
}

int RectangleCopy(qv_pixelmap* dst, const qv_point* p, qv_pixelmap* src, const qv_rectangle* r) {
  qv_rectangle sr;
  qv_point dp;
  if (!PixelmapRectangleClipTwo(&sr, &dp, r, p, dst, src) || Bpp(dst) == 0) return QV_OK;
  if (!dst->pixels || !src->pixels) return QV_ERR_FAILED;
  CopyWithinSource(dst, dp.x, dp.y, src, sr.x, sr.y, sr.w, sr.h);
  return QV_OK;
}

void FillBlock(qv_pixelmap* pm, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  int bpp = Bpp(pm);
  if (w <= 0 || h <= 0 || bpp == 0 || !pm->pixels) return;
  if (w == pm->width && PixelmapContiguous(pm)) {
    QvPixelFillRun(PixelmapLowestRow(pm, x, y, h), pm->pixels_qualifier,
                   static_cast<uint32_t>(w) * static_cast<uint32_t>(h), bpp, colour);
    return;
  }
  QvPixelFillRows(PixelmapPixel(pm, x, y), pm->pixels_qualifier, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                  pm->row_bytes, bpp, colour);
}

// What a match asks for, read from its pairs through the match template.
struct MatchRequest {
  int32_t use;
  uint8_t type;
  int32_t bits;
  void* renderer;  // read, not used
  int32_t width;
  int32_t height;
};

qv_tv_template_entry gMatchEntries[] = {
    {USE_T, nullptr, offsetof(MatchRequest, use), QV_TVTF_SET, QV_TVC_WORD, 0, 0},
    {PIXEL_TYPE_U8, nullptr, offsetof(MatchRequest, type), QV_TVTF_SET, QV_TVC_UINT_8, 0, 0},
    {PIXEL_BITS_I32, nullptr, offsetof(MatchRequest, bits), QV_TVTF_SET, QV_TVC_WORD, 0, 0},
    {RENDERER_O, nullptr, offsetof(MatchRequest, renderer), QV_TVTF_SET, QV_TVC_WORD, 0, 0},
    {WIDTH_I32, nullptr, offsetof(MatchRequest, width), QV_TVTF_SET, QV_TVC_WORD, 0, 0},
    {HEIGHT_I32, nullptr, offsetof(MatchRequest, height), QV_TVTF_SET, QV_TVC_WORD, 0, 0},
};

qv_tv_template_entry gQueryEntries[] = {
    {IDENTIFIER_CSTR, nullptr, offsetof(qv_pixelmap, identifier), QV_TVTF_QUERY | QV_TVTF_ALL, QV_TVC_STRING, 0, 0},
    {WIDTH_I32, nullptr, offsetof(qv_pixelmap, width), QV_TVTF_QUERY | QV_TVTF_ALL, QV_TVC_UINT_16, 0, 0},
    {HEIGHT_I32, nullptr, offsetof(qv_pixelmap, height), QV_TVTF_QUERY | QV_TVTF_ALL, QV_TVC_UINT_16, 0, 0},
    {PIXEL_TYPE_U8, nullptr, offsetof(qv_pixelmap, type), QV_TVTF_QUERY | QV_TVTF_ALL, QV_TVC_UINT_8, 0, 0},
};

qv_pixelmap* MatchDepth(qv_pixelmap* pm, const MatchRequest& m, int* error) {
  uint8_t type;
  switch (m.bits) {
    case 0:
    case 8:
      type = kQvPmtDepth8;
      break;
    case 16:
      type = QV_PMT_DEPTH_16;
      break;
    case 32:
      type = QV_PMT_DEPTH_32;
      break;
    default:
      *error = QV_ERR_FAILED;
      return nullptr;
  }
  int pm_bpp = Bpp(pm), bpp = QvPixelTypeBpp(type);
  // Pixels under 8 bits have no size in bytes to count pm's row in; and the
  // record holds sizes of 16 bits.
  if (pm_bpp == 0 || m.width < 0 || m.height < 0 || m.width > 0xFFFF || m.height > 0xFFFF) {
    *error = QV_ERR_FAILED;
    return nullptr;
  }
  // One depth row holds as many pixels as one row of pm, padding included;
  // never fewer than the width asked for, whose last pixels would otherwise
  // lie in the next row and, on the last row, past the block.
  int32_t pm_row = pm->row_bytes < 0 ? -pm->row_bytes : pm->row_bytes;
  int32_t row_bytes = (pm_row + pm_bpp - 1) / pm_bpp * bpp;
  if (row_bytes < m.width * bpp) row_bytes = m.width * bpp;
  if (row_bytes > 0x7FFF) {
    *error = QV_ERR_FAILED;
    return nullptr;
  }
  qv_pixelmap* out = QvPixelmapAllocate(type, m.width, m.height, nullptr, QV_PMAF_WITHOUT_PIXELS);
  if (!out || !NewPixels(out, m.height, row_bytes, pm->row_bytes < 0)) {
    QvPixelmapFree(out);
    *error = QV_ERR_NO_MEMORY;
    return nullptr;
  }
  out->flags = static_cast<uint8_t>(out->flags & ~QV_PMF_CONTIGUOUS_ROWS);
  if (m.width * bpp == row_bytes) out->flags |= QV_PMF_CONTIGUOUS_ROWS;
  return out;
}

}  // namespace

bool PixelmapRowLayout(uint8_t type, int32_t width, int16_t* row_bytes, uint8_t* flags) {
  const qv_pixel_type_info& info = QvPixelTypeInfo(type);
  if (info.bits == 0 || width < 0) return false;
  int64_t a = info.row_align;
  int64_t rb = ((width + a - 1) / a) * a * info.bits / 8;
  if (rb > 0x7FFF) return false;  // the record keeps row bytes in 16 bits
  *row_bytes = static_cast<int16_t>(rb);
  uint8_t f = 0;
  if (rb == static_cast<int64_t>(width) * (info.bits / 8)) f |= QV_PMF_CONTIGUOUS_ROWS;
  if ((rb * 8) % info.bits == 0) f |= QV_PMF_WHOLE_PIXEL_ROWS;
  *flags = f;
  return true;
}

qv_pixelmap* QvPixelmapAllocate(uint8_t type, int32_t width, int32_t height, void* pixels, int flags) {
  int16_t row_bytes;
  uint8_t layout;
  if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF) return nullptr;
  if (!PixelmapRowLayout(type, width, &row_bytes, &layout)) return nullptr;
  qv_pixelmap* pm = NewRecord();
  if (!pm) return nullptr;
  pm->dispatch = QvPixelmapMemoryDispatch();
  pm->type = type;
  pm->width = static_cast<uint16_t>(width);
  pm->height = static_cast<uint16_t>(height);
  pm->flags = layout;
  pm->row_bytes = row_bytes;
  pm->pixels_qualifier = QvDataSegmentSelector();
  const bool bottom_up = (flags & QV_PMAF_BOTTOM_UP) != 0;
  if (!(flags & QV_PMAF_WITHOUT_PIXELS)) {
    if (!pixels) {
      if (!NewPixels(pm, height, row_bytes, bottom_up)) {
        QvResFree(pm);
        return nullptr;
      }
      return pm;
    }
    pm->pixels = pixels;
  }
  // Without pixels the rows are still bottom-up, for the pixels set later.
  if (bottom_up) BottomUp(pm, height);
  return pm;
}

// ---------------------------------------------------------------- object slots

void QvPmMemFree(qv_object* self) { QvResFree(self); }
const char* QvPmMemIdentifier(qv_object* self) { return Pm(self)->identifier; }
int32_t QvPmMemType(qv_object*) { return DEVICE_PIXELMAP; }
int QvPmMemIsType(qv_object*, int32_t token) { return token == DEVICE_PIXELMAP || token == OBJECT; }
qv_device* QvPmMemDevice(qv_object*) { return nullptr; }
int32_t QvPmMemSpace(qv_object* self) { return static_cast<int32_t>(QvResSizeTotal(self)); }
qv_tv_template* QvPixelmapQueryTemplate() {
  return PixelmapTemplate(PixelmapTemplateKind::kQuery, gQueryEntries,
                          static_cast<int>(sizeof gQueryEntries / sizeof gQueryEntries[0]));
}
qv_tv_template* QvPmMemTemplateQuery(qv_object*) { return QvPixelmapQueryTemplate(); }

// ---------------------------------------------------------------- pixelmap slots

int QvPmMemValidSource(qv_pixelmap*, int*, qv_object*) { return QV_OK; }

int QvPmMemResize(qv_pixelmap* self, int32_t width, int32_t height) {
  int16_t row_bytes;
  uint8_t layout;
  if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF ||
      !PixelmapRowLayout(self->type, width, &row_bytes, &layout))
    return QV_ERR_FAILED;
  bool bottom_up = self->row_bytes < 0;
  void* old = BlockStart(self);
  if (old && OwnsBlock(self, old)) QvResFree(old);
  self->pixels = nullptr;
  self->width = static_cast<uint16_t>(width);
  self->height = static_cast<uint16_t>(height);
  self->flags = static_cast<uint8_t>((self->flags & ~(QV_PMF_CONTIGUOUS_ROWS | QV_PMF_WHOLE_PIXEL_ROWS)) | layout);
  self->row_bytes = row_bytes;
  if (!NewPixels(self, height, row_bytes, bottom_up)) return QV_ERR_NO_MEMORY;
  return QV_OK;
}

int QvPmMemMatch(qv_pixelmap* self, qv_pixelmap** out, const qv_token_value* pairs) {
  qv_tv_template* tmpl = PixelmapTemplate(PixelmapTemplateKind::kMatch, gMatchEntries,
                                          static_cast<int>(sizeof gMatchEntries / sizeof gMatchEntries[0]));
  if (!tmpl) return QV_ERR_FAILED;
  MatchRequest m{
      .use = 1, .type = self->type, .bits = 0, .renderer = nullptr, .width = self->width, .height = self->height};
  int32_t count = 0;
  uint32_t changed = 0;
  QvTokenValueSetMany(&m, &count, &changed, pairs, tmpl);
  qv_pixelmap* pm = nullptr;
  int error = QV_OK;
  switch (m.use) {
    case DEPTH:
      pm = MatchDepth(self, m, &error);
      break;
    case OFFSCREEN:
    case HIDDEN:
    case CLONE:
    case HIDDEN_BUFFER:
    case NO_RENDER:
      pm = QvPixelmapAllocate(m.type, m.width, m.height, nullptr, self->row_bytes < 0 ? QV_PMAF_BOTTOM_UP : 0);
      if (!pm) error = QV_ERR_FAILED;
      break;
    default:
      error = QV_ERR_FAILED;
      break;
  }
  if (!pm) return error;
  pm->origin_x = self->origin_x;
  pm->origin_y = self->origin_y;
  *out = pm;
  return QV_OK;
}

int QvPmMemAllocateSub(qv_pixelmap* self, qv_pixelmap** out, const qv_rectangle* rect) {
  qv_rectangle r;
  if (!PixelmapRectangleClip(&r, rect, self)) return QV_ERR_FAILED;
  qv_pixelmap* pm = NewRecord();
  if (!pm) return QV_ERR_NO_MEMORY;
  *pm = *self;
  pm->base_x = static_cast<uint16_t>(pm->base_x + r.x);
  pm->base_y = static_cast<uint16_t>(pm->base_y + r.y);
  pm->width = static_cast<uint16_t>(r.w);
  pm->height = static_cast<uint16_t>(r.h);
  pm->origin_x = pm->origin_y = 0;
  pm->stored = nullptr;
  pm->dispatch = QvPixelmapMemoryDispatch();
  if (pm->width != self->width) pm->flags = static_cast<uint8_t>(pm->flags & ~QV_PMF_CONTIGUOUS_ROWS);
  *out = pm;
  return QV_OK;
}

int QvPmMemCopyTo(qv_pixelmap* dst, qv_pixelmap* src) { return WholeCopy(dst, src); }
int QvPmMemCopyFrom(qv_pixelmap* src, qv_pixelmap* dst) { return WholeCopy(dst, src); }

int QvPmMemFill(qv_pixelmap* self, uint32_t colour) {
  FillBlock(self, 0, 0, self->width, self->height, colour);
  return QV_OK;
}

int QvPmMemRectangleCopyTo(qv_pixelmap* dst, const qv_point* p, qv_pixelmap* src, const qv_rectangle* r) {
  return RectangleCopy(dst, p, src, r);
}
int QvPmMemRectangleCopyFrom(qv_pixelmap* src, const qv_point* p, qv_pixelmap* dst, const qv_rectangle* r) {
  return RectangleCopy(dst, p, src, r);
}
int QvPmMemRectangleStretchCopy(qv_pixelmap*, const qv_rectangle*, qv_pixelmap*, const qv_rectangle*) {
  return QV_ERR_FAILED;
}

int QvPmMemRectangleFill(qv_pixelmap* self, const qv_rectangle* rect, uint32_t colour) {
  qv_rectangle r;
  if (PixelmapRectangleClip(&r, rect, self)) FillBlock(self, r.x, r.y, r.w, r.h, colour);
  return QV_OK;
}

int QvPmMemPixelSet(qv_pixelmap* self, const qv_point* p, uint32_t colour) {
  qv_point a;
  if (PixelmapPointClip(&a, p, self) && self->pixels)
    QvPixelWrite(PixelmapPixel(self, a.x, a.y), self->pixels_qualifier, Bpp(self), colour);
  return QV_OK;
}

int QvPmMemLine(qv_pixelmap* self, const qv_point* p1, const qv_point* p2, uint32_t colour) {
  qv_point s, e;
  if (!PixelmapLineClip(&s, &e, p1, p2, self) || !self->pixels) return QV_OK;
  int bpp = Bpp(self);
  uint32_t q = self->pixels_qualifier;
  PixelmapLineTrace(s.x, s.y, e.x, e.y,
                    [&](int32_t x, int32_t y) { QvPixelWrite(PixelmapPixel(self, x, y), q, bpp, colour); });
  return QV_OK;
}

int QvPmMemCopyBits(qv_pixelmap* self, const qv_point* p, const uint8_t* bits, int32_t stride, const qv_rectangle* rect,
                    uint32_t colour) {
  qv_rectangle r;
  qv_point a;
  if (!PixelmapCopyBitsClip(&r, &a, rect, p, self) || !self->pixels) return QV_OK;
  int lead = r.x % 8;
  QvPixelBitExpand(PixelmapAddress(self, a.x - lead, a.y), self->pixels_qualifier, self->row_bytes,
                   bits + static_cast<intptr_t>(r.y) * stride + r.x / 8, stride, lead, lead + r.w,
                   static_cast<uint32_t>(r.h), Bpp(self), colour);
  return QV_OK;
}

int QvPmMemRowSize(qv_pixelmap*, uint32_t*) { return QV_OK; }
int QvPmMemRowQuery(qv_pixelmap*, void*, uint32_t, uint32_t) { return QV_OK; }
int QvPmMemRowSet(qv_pixelmap*, const void*, uint32_t, uint32_t) { return QV_OK; }

int QvPmMemPixelQuery(qv_pixelmap* self, uint32_t* colour, const qv_point* p) {
  qv_point a;
  if (!PixelmapPointClip(&a, p, self) || !self->pixels) return QV_ERR_FAILED;
  *colour = QvPixelRead(PixelmapPixel(self, a.x, a.y), self->pixels_qualifier, Bpp(self));
  return QV_OK;
}

int QvPmMemPixelAddressQuery(qv_pixelmap* self, void** address, uint32_t* qualifier, const qv_point* p) {
  qv_point a;
  if (!PixelmapPointClip(&a, p, self)) return QV_ERR_FAILED;
  if (address) *address = PixelmapPixel(self, a.x, a.y);
  if (qualifier) *qualifier = self->pixels_qualifier;
  return QV_OK;
}

int QvPmMemPixelAddressSet(qv_pixelmap* self, void* address, const uint32_t* qualifier) {
  if (address) self->pixels = address;
  if (qualifier) self->pixels_qualifier = *qualifier;
  return QV_OK;
}

int QvPmMemOriginSet(qv_pixelmap* self, const qv_point* p) {
  self->origin_x = static_cast<int16_t>(p->x);
  self->origin_y = static_cast<int16_t>(p->y);
  return QV_OK;
}

int QvPmMemRefusePair(qv_pixelmap*, qv_pixelmap*) { return QV_ERR_UNSUPPORTED; }
int QvPmMemRefuseDirty(qv_pixelmap*, qv_pixelmap*, const qv_rectangle*, int) { return QV_ERR_UNSUPPORTED; }
int QvPmMemRefuseFillDirty(qv_pixelmap*, uint32_t, const qv_rectangle*, int) { return QV_ERR_UNSUPPORTED; }
int QvPmRefuseRectangleCopy(qv_pixelmap*, const qv_point*, qv_pixelmap*, const qv_rectangle*) {
  return QV_ERR_UNSUPPORTED;
}
int QvPmRefuseStretchCopy(qv_pixelmap*, const qv_rectangle*, qv_pixelmap*, const qv_rectangle*) {
  return QV_ERR_UNSUPPORTED;
}

// ---------------------------------------------------------------- the table

namespace {
const qv_device_pixelmap_dispatch kMemoryDispatch = {
    QvObjectDispatchMake(QvPmMemFree, QvPmMemIdentifier, QvPmMemType, QvPmMemIsType, QvPmMemDevice, QvPmMemSpace,
                         QvPmMemTemplateQuery),
    QvPmMemValidSource,
    QvPmMemResize,
    QvPmMemMatch,
    QvPmMemAllocateSub,
    QvPmMemCopyTo,  // copy
    QvPmMemCopyTo,
    QvPmMemCopyFrom,
    QvPmMemFill,
    QvPmGenDoubleBuffer,
    QvPmGenCopyDirty,
    QvPmGenCopyToDirty,
    QvPmGenCopyFromDirty,
    QvPmGenFillDirty,
    QvPmGenDoubleBufferDirty,
    QvPmGenRectangle,
    QvPmGenRectangle2,
    QvPmMemRectangleCopyTo,  // rectangleCopy
    QvPmMemRectangleCopyTo,
    QvPmMemRectangleCopyFrom,
    QvPmMemRectangleStretchCopy,
    QvPmMemRectangleStretchCopy,
    QvPmMemRectangleStretchCopy,
    QvPmMemRectangleFill,
    QvPmMemPixelSet,
    QvPmMemLine,
    QvPmMemCopyBits,
    QvPmGenText,
    QvPmGenTextBounds,
    QvPmMemRowSize,
    QvPmMemRowQuery,
    QvPmMemRowSet,
    QvPmMemPixelQuery,
    QvPmMemPixelAddressQuery,
    QvPmMemPixelAddressSet,
    QvPmMemOriginSet,
    QvPmGenFlush,
    QvPmGenSynchronise,
    QvPmGenDirectLock,
    QvPmGenDirectUnlock,
};
}  // namespace

const qv_device_pixelmap_dispatch* QvPixelmapMemoryDispatch() { return &kMemoryDispatch; }
