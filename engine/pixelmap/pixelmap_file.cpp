// Pixelmap datafiles: the chunk handlers that build pixelmaps (with their
// palettes) and the saver. Pixels are stored top row first without padding,
// each element big-endian; everything read is checked against the pixel type
// and size before it is used.
#include <cstddef>
#include <cstring>
#include <iterator>

#include "engine/datafile/qv_datafile_objects.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/pixelmap/qv_pixelmap_files.h"

namespace {

using namespace object_files;

// Turns pixelmaps into datafile chunks and back. On loading, the pixelmap chunk pushes a pixelmap
// without pixels on the object stack under the tag kPixelmap, the pixels chunk fills in the one on
// top, and the add-map chunk pops a finished palette and attaches it to the pixelmap beneath. The
// handlers find their target only by its place on the stack, so chunk order matters: the saver
// writes the header, then the palette's chunks and add-map, then the pixels.
enum : int32_t { kPixelmap = 2 };
// The current pixelmap chunk, which has no name in the chunk-name table (text
// files carry it by number).
constexpr uint32_t kChunkPixelmap2 = 61;

// Every row of the pixel-type table has a name in files: the named types, the
// two 16-bit textures with alpha that the texture cache writes, and the
// remaining rows by number.
const qv_enum_entry kPixelTypes[kQvPixelTypeCount] = {
    {QV_PMT_INDEX_1, "QV_PMT_INDEX_1"},
    {QV_PMT_INDEX_2, "QV_PMT_INDEX_2"},
    {QV_PMT_INDEX_4, "QV_PMT_INDEX_4"},
    {QV_PMT_INDEX_8, "QV_PMT_INDEX_8"},
    {QV_PMT_RGB_555, "QV_PMT_RGB_555"},
    {QV_PMT_RGB_565, "QV_PMT_RGB_565"},
    {QV_PMT_RGB_888, "QV_PMT_RGB_888"},
    {QV_PMT_RGBX_888, "QV_PMT_RGBX_888"},
    {QV_PMT_RGBA_8888, "QV_PMT_RGBA_8888"},
    {QV_PMT_YUYV_8888, "QV_PMT_YUYV_8888"},
    {QV_PMT_YUV_888, "QV_PMT_YUV_888"},
    {QV_PMT_DEPTH_16, "QV_PMT_DEPTH_16"},
    {QV_PMT_DEPTH_32, "QV_PMT_DEPTH_32"},
    {QV_PMT_ALPHA_8, "QV_PMT_ALPHA_8"},
    {QV_PMT_INDEXA_88, "QV_PMT_INDEXA_88"},
    {15, "QV_PMT_TYPE_15"},
    {16, "QV_PMT_TYPE_16"},
    {17, "QV_PMT_TYPE_17"},
    {kQvPmtArgb4444, "QV_PMT_ARGB_4444"},
    {19, "QV_PMT_TYPE_19"},
    {20, "QV_PMT_TYPE_20"},
    {21, "QV_PMT_TYPE_21"},
    {22, "QV_PMT_TYPE_22"},
    {23, "QV_PMT_TYPE_23"},
    {24, "QV_PMT_TYPE_24"},
    {25, "QV_PMT_TYPE_25"},
    {26, "QV_PMT_TYPE_26"},
    {27, "QV_PMT_TYPE_27"},
    {28, "QV_PMT_TYPE_28"},
    {29, "QV_PMT_TYPE_29"},
    {30, "QV_PMT_TYPE_30"},
    {kQvPmtArgb1555, "QV_PMT_ARGB_1555"},
};
constexpr qv_enum_table kPixelTypeEnum = DfEnumTable(kPixelTypes);

// Offset and member name both come from the field itself, so renaming a field of qv_pixelmap also
// changes its name in the descriptor.
#define MEMBER(type, field, extra) \
  { type, static_cast<int32_t>(offsetof(qv_pixelmap, field)), #field, extra }
// The layout used for writing, and for reading every chunk except DF_CHUNK_PIXELMAP.
const qv_member kPixelmapMembers[] = {
    MEMBER(DF_ENUM_8, type, &kPixelTypeEnum), MEMBER(DF_UINT_16, row_bytes, nullptr),
    MEMBER(DF_UINT_16, width, nullptr),       MEMBER(DF_UINT_16, height, nullptr),
    MEMBER(DF_INT_16, origin_x, nullptr),     MEMBER(DF_INT_16, origin_y, nullptr),
    MEMBER(DF_UINT_16, mip_offset, nullptr),  MEMBER(DF_ASCIZ, identifier, nullptr),
};
// Lacks mip_offset, so a pixelmap read through this layout keeps the value its allocation gave it.
const qv_member kOldPixelmapMembers[] = {
    MEMBER(DF_ENUM_8, type, &kPixelTypeEnum), MEMBER(DF_UINT_16, row_bytes, nullptr),
    MEMBER(DF_UINT_16, width, nullptr),       MEMBER(DF_UINT_16, height, nullptr),
    MEMBER(DF_INT_16, origin_x, nullptr),     MEMBER(DF_INT_16, origin_y, nullptr),
    MEMBER(DF_ASCIZ, identifier, nullptr),
};
#undef MEMBER
// Both descriptors address the same struct in memory and differ only in name and member list.
constexpr qv_struct_desc kPixelmapDesc = DfStruct("qv_pixelmap", kPixelmapMembers, sizeof(qv_pixelmap));
constexpr qv_struct_desc kOldPixelmapDesc = DfStruct("qv_old_pixelmap", kOldPixelmapMembers, sizeof(qv_pixelmap));

// Bytes of one stored row: whole bytes, so sub-byte types keep their pixels too.
uint32_t RowBytes(uint8_t type, uint32_t width) { return (width * QvPixelTypeInfo(type).bits + 7) / 8; }

// Bytes of the stored pixels: the rows, or the run of square mip levels.
uint64_t PixelBytes(const qv_pixelmap* pm) {
  // Rows are rounded up to bytes one by one: 10 pixels at 1 bit take (10 + 7) / 8 = 2 bytes, so
  // 10x3 pixels take 6 bytes, not 4.
  if (!pm->mip_offset) return static_cast<uint64_t>(RowBytes(pm->type, pm->width)) * pm->height;
  uint64_t total = 0;
  // The level of width 1 is the last, as halving it gives 0. A width of 4 at 8 bits per pixel
  // gives 16 + 4 + 1 = 21 bytes.
  for (uint32_t w = pm->width; w; w /= 2) total += static_cast<uint64_t>(RowBytes(pm->type, w)) * w;
  return total;
}

// Never NULL, so the result can go straight to %s and into the saved identifier.
const char* Name(const qv_pixelmap* pm) { return pm->identifier ? pm->identifier : ""; }

void DiscardPixelmap(void* pm) { QvPixelmapFree(static_cast<qv_pixelmap*>(pm)); }

// Serves both chunk numbers, with id choosing the layout. The type and size passed to the
// allocation are placeholders that the read replaces. Until the push at the end this function owns
// pm and has to free it on failure.
int PixelmapChunk(qv_datafile* df, uint32_t id, uint32_t, uint32_t) {
  qv_pixelmap* pm = QvPixelmapAllocate(QV_PMT_INDEX_8, 0, 0, nullptr, QV_PMAF_WITHOUT_PIXELS);
  if (!pm) {
    DfFail(df, "no memory for a pixelmap");
    return 0;
  }
  StructReadOwned(df, id == DF_CHUNK_PIXELMAP ? &kOldPixelmapDesc : &kPixelmapDesc, pm, pm);
  const qv_pixel_type_info& info = QvPixelTypeInfo(pm->type);
  uint32_t row_bytes = RowBytes(pm->type, pm->width);
  // The empty branch skips the checks after a failed read, so half-read fields are not judged. The
  // test for zero bits comes before the flag computation below, which divides by info.bits.
  if (df->failed) {
  } else if (info.bits == 0) {
    DfFail(df, "pixelmap \"%s\": pixel type %d unknown", Name(pm), pm->type);
  } else if (row_bytes > 0x7FFF) {
    // The length must fit the signed 16-bit row_bytes it is cast to. At 32 bits per pixel a width
    // of 8191 gives 32764 and passes; 8192 gives 32768 and is refused.
    DfFail(df, "pixelmap \"%s\": rows of %u bytes are too long", Name(pm), row_bytes);
  } else if (pm->mip_offset && pm->width != pm->height) {
    // PixelBytes counts each level as w rows of w pixels, which holds only for a square chain.
    DfFail(df, "pixelmap \"%s\": a mip chain of %ux%u is not square", Name(pm), pm->width, pm->height);
  }
  if (df->failed) {
    QvPixelmapFree(pm);
    return 0;
  }
  // The stored row length is not used: rows are read back without padding.
  pm->row_bytes = static_cast<int16_t>(row_bytes);
  // A plain assignment, so flags left by the allocation are dropped.
  pm->flags = QV_PMF_CONTIGUOUS_ROWS;
  if ((row_bytes * 8) % info.bits == 0) pm->flags |= QV_PMF_WHOLE_PIXEL_ROWS;
  // pm is not touched after this, since a failed push may release it through DiscardPixelmap.
  PushOrRelease(df, kPixelmap, pm, 1, DiscardPixelmap);
  return 0;
}

// Leaves the pixelmap on the stack, so that an add-map or end chunk can still find it.
int PixelsChunk(qv_datafile* df, uint32_t, uint32_t, uint32_t) {
  auto* pm = static_cast<qv_pixelmap*>(DfTop(kPixelmap, nullptr));
  if (!pm) return 0;
  int size = QvPixelTypeInfo(pm->type).element_size;
  void* parent = df->res_parent;
  // Memory allocated during the read becomes a child of the pixelmap. The old parent is put back
  // before any return, or later chunks would hang their memory on this pixelmap.
  df->res_parent = pm;
  int n = 0;
  void* pixels = df->prims->block_read(df, nullptr, &n, size, QV_MEMORY_PIXELS);
  df->res_parent = parent;
  if (!pixels) return 0;
  uint64_t bytes = static_cast<uint64_t>(n) * static_cast<uint32_t>(size);
  // The count comes from the file, so it must match exactly: a 4x4 pixelmap at 8 bits takes 16
  // bytes, and both 12 and 20 are refused.
  if (bytes != PixelBytes(pm)) {
    DfFail(df, "pixelmap \"%s\": %llu bytes of pixels, %llu expected", Name(pm), static_cast<unsigned long long>(bytes),
           static_cast<unsigned long long>(PixelBytes(pm)));
    QvResFree(pixels);
    return 0;
  }
  // A repeated pixels chunk replaces the first block, but only memory that belongs to pm may be
  // freed here.
  if (pm->pixels && QvResIsChild(pm, pm->pixels)) QvResFree(pm->pixels);
  pm->pixels = pixels;
  pm->flags |= QV_PMF_CONTIGUOUS_ROWS;
  return 0;
}

// A pixelmap is finished only with its pixels: nothing may draw from NULL.
bool HasPixels(qv_datafile* df, const qv_pixelmap* pm) {
  // A pixelmap of zero width or height needs no bytes and passes without pixels.
  if (pm->pixels || PixelBytes(pm) == 0) return true;
  DfFail(df, "pixelmap \"%s\" has no pixels", Name(pm));
  return false;
}

int AddMapChunk(qv_datafile* df, uint32_t, uint32_t, uint32_t) {
  auto* palette = static_cast<qv_pixelmap*>(DfPop(kPixelmap, nullptr));
  if (!palette) return 0;
  auto* pm = static_cast<qv_pixelmap*>(DfTop(kPixelmap, nullptr));
  // The palette is already off the stack, so nobody else would free it on this path.
  if (!pm || !HasPixels(df, palette)) {
    QvPixelmapFree(palette);
    return 0;
  }
  if (pm->map && QvResIsChild(pm, pm->map)) QvPixelmapFree(pm->map);
  // As a child of pm the palette shares its lifetime.
  pm->map = static_cast<qv_pixelmap*>(QvResAdd(pm, palette));
  return 0;
}

int PixelmapEndChunk(qv_datafile* df, uint32_t, uint32_t, uint32_t) {
  // The type is tested first because the top of the stack may be another kind of object. The
  // result of HasPixels can be dropped, since it has already recorded the failure in df.
  if (DfTopType() == kPixelmap) HasPixels(df, static_cast<qv_pixelmap*>(DfTop(kPixelmap, nullptr)));
  return 1;
}

const qv_chunk_entry kPixelmapChunks[] = {
    {DF_CHUNK_END, 0, PixelmapEndChunk},
    {DF_CHUNK_PIXELMAP, 0, PixelmapChunk},
    {static_cast<int32_t>(kChunkPixelmap2), 0, PixelmapChunk},
    {DF_CHUNK_PIXELS, 0, PixelsChunk},
    {DF_CHUNK_ADD_MAP, 0, AddMapChunk},
};
const qv_chunk_table kPixelmapTable = DfChunkTable(kPixelmapChunks);

// Writes the pixelmap's chunks (its palette's first); false when it has no pixels.
bool WritePixelmap(qv_datafile* df, qv_pixelmap* pm) {
  if (!QvPixelmapDirectLock(pm, 1)) {
    QvFailure("pixelmap \"%s\" cannot be locked to save it", Name(pm));
    return false;
  }
  bool ok = pm->pixels || PixelBytes(pm) == 0;
  if (!ok) QvFailure("pixelmap \"%s\" has no pixels to save", Name(pm));
  if (ok) {
    // A shallow copy carries the packed row length and a non-null name to the file, while pm keeps
    // its real stride for the block write below.
    qv_pixelmap copy = *pm;
    uint32_t row_bytes = RowBytes(pm->type, pm->width);
    copy.row_bytes = static_cast<int16_t>(row_bytes);
    copy.identifier = Name(pm);
    StructChunk(df, kChunkPixelmap2, &kPixelmapDesc, &copy);
    // When the palette cannot be written, none of its chunks go out and add-map is left out too;
    // the pixelmap is still saved, without a palette.
    if (pm->map && WritePixelmap(df, pm->map)) df->prims->chunk_write(df, DF_CHUNK_ADD_MAP, 0);
    int size = QvPixelTypeInfo(pm->type).element_size;
    const auto* first = static_cast<const uint8_t*>(pm->pixels);
    int per_row = 0, rows = 0, stride = pm->row_bytes;
    if (pm->mip_offset) {
      // The chain goes out as one long row, so the stride plays no part.
      per_row = static_cast<int>(PixelBytes(pm) / static_cast<uint32_t>(size));
      rows = 1;
    } else if (first) {
      // Pixel (0, 0) of this pixelmap, so a sub-pixelmap saves its own rectangle.
      first += static_cast<ptrdiff_t>(pm->base_y) * pm->row_bytes + (pm->base_x * QvPixelTypeInfo(pm->type).bits) / 8;
      // Only the packed part of a row is written, and the stride steps over its padding: 10 pixels
      // of 16 bits in 2-byte elements are 20 / 2 = 10 elements, whatever pm->row_bytes is.
      per_row = static_cast<int>(row_bytes / static_cast<uint32_t>(size));
      rows = pm->height;
    }
    // The length goes into the chunk header ahead of the data, so both calls must get the same
    // arguments. Without pixels all counts are 0 and the chunk is empty.
    df->prims->chunk_write(df, DF_CHUNK_PIXELS,
                           static_cast<uint32_t>(df->prims->block_size(df, first, per_row, stride, rows, size)));
    df->prims->block_write(df, first, per_row, stride, rows, size);
  }
  QvPixelmapDirectUnlock(pm);
  return ok;
}

}  // namespace

int QvPixelmapLoadMany(const char* name, qv_pixelmap** out, int max) {
  return LoadMany(name, &kPixelmapTable, kPixelmap, out, max, DiscardPixelmap);
}

qv_pixelmap* QvPixelmapLoad(const char* name) {
  return LoadOne<qv_pixelmap>(name, &kPixelmapTable, kPixelmap, DiscardPixelmap);
}

// Returns how many were written. A pixelmap that cannot be saved is skipped and the rest still go
// out, so compare the result with count; 0 also stands for a file that did not open.
int QvPixelmapSaveMany(const char* name, qv_pixelmap* const* pms, int count) {
  qv_datafile* df = OpenForSave(name, FILE_TYPE_PIXELMAP);
  if (!df) return 0;
  int written = 0;
  for (int i = 0; i < count; ++i)
    if (WritePixelmap(df, pms[i])) {
      // Ends each pixelmap separately, and only after a successful write.
      DfEndWrite(df);
      ++written;
    }
  DfClose(df);
  return written;
}

int QvPixelmapSave(const char* name, qv_pixelmap* pm) { return QvPixelmapSaveMany(name, &pm, 1); }
