// Pixelmap allocation and loading helpers, 8-bit pictures onto 16-bit
// screens, palette fixes, the screen dump's BMP forms and run-length forms.
#include "services/pixelmap_helpers.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/pixelmap/qv_pixelmap_files.h"
#include "engine/scene/qv_material.h"
#include "os/os.h"
#include "services/atomic_file.h"
#include "services/binary_io.h"
#include "services/data_files.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"
#include "services/loader_hooks.h"
#include "services/memory_classes.h"
#include "services/texture_conversion.h"

namespace {

// Converts 8-bit indexed pictures to 16-bit ones, loads pixelmaps through the loader hooks, and
// writes screens as BMP files and pictures as run-length data. Conversions share one cached table
// of 256 screen colours, rebuilt when another palette pointer is passed, when the palette is
// marked as changed, or when the engine has been started again. Code that edits a palette in place
// must therefore call Mark16BitPaletteChanged before the next copy. Loading a folder first gathers
// base names from its image subfolders, then passes each to the hook with the current palette.
constexpr int kMax_row = 640;
// 14 bytes of file header plus 40 of picture header, just what WriteBmpHeader writes. With 256
// palette entries of 4 bytes, the pixels of an 8-bit picture start at 54 + 1024 = 1078.
constexpr uint32_t kBmp_palette_offset = 54;
constexpr uint32_t kBmp8_pixels_offset = kBmp_palette_offset + 256 * 4;
// Two zero bytes end every dump; the size field counts them, as it counts the whole file.
constexpr uint32_t kBmp_tail_bytes = 2;

qv_pixelmap* gPalette_16 = nullptr;
// Only compared by address, never read through, so a palette that has been freed does no harm
// here; new colours at the same address go unnoticed.
const qv_pixelmap* gPalette_16_source = nullptr;
bool gPalette_16_valid = false;
uint32_t gPalette_16_engine_run = 0;  // QvFwBeginCount when it was made
// The cached palette's entries side by side (its rows are padded) for the copies.
uint16_t gPalette_16_entries[256];

// Address of the leftmost pixel of row y inside the pixelmap's own area: base_y rows down and
// base_x pixels in, so base_x 10 at 2 bytes a pixel adds 20 bytes. The arithmetic is signed
// because row_bytes can be negative. The origin is not added; callers with origin-relative
// coordinates add it first.
uint8_t* Row(const qv_pixelmap* pm, int y) {
  int bpp = QvPixelTypeBpp(pm->type);
  return static_cast<uint8_t*>(pm->pixels) + static_cast<ptrdiff_t>(pm->base_y + y) * pm->row_bytes +
         static_cast<ptrdiff_t>(pm->base_x) * bpp;
}

uint16_t* Row16(const qv_pixelmap* pm, int y) { return reinterpret_cast<uint16_t*>(Row(pm, y)); }

// Called for its side effect: the cache is brought up to date, then the flat copy of it is
// returned. The next call with another palette overwrites the same array, so the pointer can't be
// kept across palettes.
const uint16_t* Colours(const qv_pixelmap* palette) {
  Get16BitPalette(palette);
  return gPalette_16_entries;
}

uint32_t PaletteColour(const qv_pixelmap* palette, int index) {
  // A missing palette or an index past its last entry reads as black, and the width test also
  // keeps the division below from dividing by zero.
  if (!palette || !palette->pixels || palette->width == 0 || index >= palette->width * palette->height) return 0;
  // The palette may have any shape: in one 16 wide, index 35 is column 3 of row 2. The query
  // counts from the origin, so that is taken off.
  return QvPixelmapPixelQuery(const_cast<qv_pixelmap*>(palette), index % palette->width - palette->origin_x,
                              index / palette->width - palette->origin_y) &
         0xFFFFFF;
}

int ScreenType() { return gLoader_hooks.screen_pixel_type ? gLoader_hooks.screen_pixel_type() : QV_PMT_RGB_565; }

// Tests the pixel size rather than the type, so both 5-5-5 and 5-6-5 pixelmaps pass; null and
// pixelmaps without pixels don't.
bool Is16Bit(const qv_pixelmap* pm) { return pm && pm->pixels && QvPixelTypeBpp(pm->type) == 2; }
bool Is8Bit(const qv_pixelmap* pm) { return pm && pm->pixels && pm->type == QV_PMT_INDEX_8; }

// The 8-to-16-bit copies take only those types: pixels of another width would
// be read or written past the rows.
void CopyTransparent(qv_pixelmap* dst, int dx, int dy, const qv_pixelmap* src, int sx, int sy, int w, int h,
                     const qv_pixelmap* palette) {
  // Clipping rewrites the coordinates and size through references, which is why the loops below
  // need no bounds tests.
  if (!Is16Bit(dst) || !Is8Bit(src) || !ClipPixelmapCopy(dst, dx, dy, src, sx, sy, w, h)) return;
  const uint16_t* colours = Colours(palette);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = Row(src, sy + y) + sx;
    uint16_t* d = Row16(dst, dy + y) + dx;
    // Index 0 is the transparent one: the destination keeps its pixel there.
    for (int x = 0; x < w; ++x)
      if (s[x]) d[x] = colours[s[x]];
  }
}

// Same-place copy of a w x h area from the top left, held to both pixelmaps:
// one pixelmap's size over a smaller other would write or read past its pixels.
void CopyArea(qv_pixelmap* dst, const qv_pixelmap* src, int w, int h, const qv_pixelmap* palette) {
  if (!Is16Bit(dst) || !Is8Bit(src)) return;
  w = std::min({w, static_cast<int>(dst->width), static_cast<int>(src->width)});
  h = std::min({h, static_cast<int>(dst->height), static_cast<int>(src->height)});
  const uint16_t* colours = Colours(palette);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = Row(src, y);
    uint16_t* d = Row16(dst, y);
    // Unlike CopyTransparent, index 0 is copied too, as the palette's first colour.
    for (int x = 0; x < w; ++x) d[x] = colours[s[x]];
  }
}

// The order and widths of these writes are the file format, and they must add up to
// kBmp_palette_offset. The height is stored as positive, which in a BMP means the bottom row comes
// first; both writers go through the rows backwards for that reason.
void WriteBmpHeader(tByte_writer* w, uint32_t file_size, uint32_t pixels_offset, uint32_t width, uint32_t height,
                    uint16_t bits) {
  WriteU8(w, 'B');
  WriteU8(w, 'M');
  WriteU32(w, file_size);
  WriteU16(w, 0);
  WriteU16(w, 0);
  WriteU32(w, pixels_offset);
  WriteU32(w, 40);
  WriteU32(w, width);
  WriteU32(w, height);
  WriteU16(w, 1);
  WriteU16(w, bits);
  for (int i = 0; i < 5; ++i) WriteU32(w, 0);
  WriteU32(w, 256);
}

bool WriteAll(FILE* file, const void* bytes, size_t n) { return fwrite(bytes, 1, n, file) == n; }

// Appends the run-length rows of a pixelmap: per row the run count, then the
// runs; unit is 1 (8-bit indices) or 2 (16-bit colours).
bool EncodeRuns(const qv_pixelmap* pm, int unit, int max_run, const uint16_t* colours, std::vector<uint8_t>* out) {
  // The height leads, low byte first, so a decoder knows how many rows follow.
  out->push_back(static_cast<uint8_t>(pm->height));
  out->push_back(static_cast<uint8_t>(pm->height >> 8));
  for (int y = 0; y < pm->height; ++y) {
    const uint8_t* row = Row(pm, y);
    // Kept as an index, not a pointer: the vector may move its bytes while the runs are appended,
    // and the count is filled in only after the row is done.
    size_t count_at = out->size();
    out->push_back(0);
    int runs = 0;
    for (int x = 0; x < pm->width;) {
      // A run is a stretch of zeros or a stretch of nonzero indices, whatever their values.
      bool clear = row[x] == 0;
      int n = 1;
      while (x + n < pm->width && n < max_run && (row[x + n] == 0) == clear) ++n;
      // The sign tells the kinds apart: positive skips that many bytes, negative is followed by
      // that many bytes of pixels. With unit 1 the row 0 0 0 5 7 becomes 2, 3, -2, 5, 7, the first
      // 2 being the run count. unit * max_run must stay within 127 to fit the signed byte.
      out->push_back(static_cast<uint8_t>(clear ? unit * n : -unit * n));
      if (!clear)
        for (int i = 0; i < n; ++i) {
          if (unit == 1) {
            out->push_back(row[x + i]);
          } else {
            out->push_back(static_cast<uint8_t>(colours[row[x + i]]));
            out->push_back(static_cast<uint8_t>(colours[row[x + i]] >> 8));
          }
        }
      x += n;
      ++runs;
    }
    // The count is one byte: a row of more runs has no form.
    if (runs > 255) return false;
    (*out)[count_at] = static_cast<uint8_t>(runs);
  }
  return true;
}

// The block comes from the engine's allocator and passes to the caller; null means there was no
// memory. Its length is not returned, as the height and run counts inside delimit the data.
uint8_t* ToBlock(const std::vector<uint8_t>& bytes) {
  auto* block = static_cast<uint8_t*>(QvMemAllocate(static_cast<uint32_t>(bytes.size()), kMem_misc));
  if (block) memcpy(block, bytes.data(), bytes.size());
  return block;
}

// Carries the state through the callback's user pointer, since a lambda with captures could not be
// passed as a plain function pointer.
struct tName_collection {
  std::vector<std::string>* names;
  bool test_duplicates;
};

// Adds the base names of one subfolder's image files.
void CollectFrom(const char* folder, const char* sub, bool test_duplicates, std::vector<std::string>* names) {
  char path[kMax_path_length];
  if (PathJoin(path, folder, sub) != 0) return;
  tName_collection collection{names, test_duplicates};
  ForEachFileInDirectory(
      path,
      [](const char* file, void* user) {
        auto* c = static_cast<tName_collection*>(user);
        // The list is shared by the subfolders, so this limit holds for their total and not for
        // each one.
        if (c->names->size() >= static_cast<size_t>(kMax_directory_images)) return 1;
        char upper[kMax_path_length], base[kMax_path_length];
        // Upper case makes both the extension test and the comparison of names independent of how
        // the file is spelled on disk.
        StrToUpperCopy(upper, sizeof upper, file);
        if (!strstr(upper, ".PIX") && !strstr(upper, ".TIF")) return 0;
        SplitPath(upper, nullptr, 0, base, sizeof base);
        // Names are compared without extension, so a picture already found in an earlier subfolder
        // hides its namesake in this one.
        if (c->test_duplicates)
          for (const std::string& n : *c->names)
            if (n == base) return 0;
        c->names->emplace_back(base);
        return 0;
      },
      &collection);
}

}  // namespace

bool ClipPixelmapCopy(const qv_pixelmap* dst, int& dx, int& dy, const qv_pixelmap* src, int& sx, int& sy, int& w,
                      int& h) {
  // Moves a negative start to 0 and shifts the other side by the same amount: a = -3, b = 0, n =
  // 10 becomes a = 0, b = 3, n = 7. Zeroing a must come last, as the other two steps use it.
  auto clip_start = [](int& a, int& b, int& n) {
    if (a < 0) n += a, b -= a, a = 0;
  };
  // Each axis is clipped from both sides. The second call can only push the destination start
  // further right, so the first result stays valid: dx = -3, sx = -5 gives dx = 0, sx = -2 and
  // then sx = 0, dx = 2.
  clip_start(dx, sx, w);
  clip_start(sx, dx, w);
  clip_start(dy, sy, h);
  clip_start(sy, dy, h);
  // A start beyond the right or bottom edge makes the size negative here, and the result false.
  // The arguments have been changed by then even if nothing is left to copy.
  w = std::min({w, dst->width - dx, src->width - sx});
  h = std::min({h, dst->height - dy, src->height - sy});
  return w > 0 && h > 0;
}

int CollectImageNames(const char* folder, std::vector<std::string>* names) {
  names->clear();
  bool convert = !TextureConversionOff();
  // The order sets the priority between namesakes: TIFFX, PIX8, TIFFRGB, PIX16. The first one
  // skips the duplicate test because the list has just been emptied. With conversion off the two
  // TIFF subfolders are left out.
  if (convert) CollectFrom(folder, "TIFFX", false, names);
  CollectFrom(folder, "PIX8", true, names);
  if (convert) CollectFrom(folder, "TIFFRGB", true, names);
  CollectFrom(folder, "PIX16", true, names);
  return static_cast<int>(names->size());
}

qv_pixelmap* AllocatePixelmap(uint8_t type, int width, int height, void* pixels, int flags) {
  qv_pixelmap* pm = QvPixelmapAllocate(type, width, height, pixels, flags);
  if (pm) pm->origin_x = pm->origin_y = 0;
  return pm;
}

qv_pixelmap* CopyOfPixelmap(qv_pixelmap* pm) {
  qv_pixelmap* copy = pm ? QvPixelmapClone(pm) : nullptr;
  if (copy) QvPixelmapCopy(copy, pm);
  return copy;
}

// Position and size are cut to 16 bits on the way to the engine, so they must lie within -32768 to
// 32767.
qv_pixelmap* AllocateSubPixelmap(qv_pixelmap* parent, int x, int y, int width, int height) {
  qv_pixelmap* pm = QvPixelmapAllocateSub(parent, static_cast<int16_t>(x), static_cast<int16_t>(y),
                                          static_cast<int16_t>(width), static_cast<int16_t>(height));
  if (pm) pm->origin_x = pm->origin_y = 0;
  return pm;
}

// Ignores the success result: a pixelmap the hook returned while reporting failure still reaches
// the caller. Use TryLoadPixelmapAtPath to tell the two cases apart.
qv_pixelmap* LoadPixelmapAtPath(const char* path) {
  qv_pixelmap* pm = nullptr;
  TryLoadPixelmapAtPath(path, &pm);
  return pm;
}

int TryLoadPixelmapAtPath(const char* path, qv_pixelmap** pixelmap) {
  *pixelmap = nullptr;
  if (!path || !gLoader_hooks.load_pixelmap_from_dir) return 0;
  char folder[kMax_path_length], name[kMax_path_length];
  SplitPath(path, folder, sizeof folder, name, sizeof name);
  qv_pixelmap* palette = CurrentPalette();
  int conversion_off = TextureConversionOff();
  int failed = 0;
  *pixelmap = gLoader_hooks.load_pixelmap_from_dir(folder, name, palette, conversion_off, &failed);
  // 0 does not imply a null *pixelmap: when the hook sets failed but returns a pixelmap, the
  // caller still receives it and has to deal with it.
  return *pixelmap && !failed ? 1 : 0;
}

qv_pixelmap* LoadPixelmapAlignRows(const char* file_name) {
  qv_pixelmap* pm = QvPixelmapLoad(file_name);
  if (!pm) return nullptr;
  pm->origin_x = pm->origin_y = 0;
  // Loaded rows lie packed; a mip chain's levels lie packed one after the
  // other and keep that layout.
  if (pm->mip_offset || !pm->pixels || pm->row_bytes <= 0) return pm;
  // The engine lays the rows of the pixelmaps it allocates out padded to 4
  // bytes (with zeros), and refuses rows longer than the record's 16 bits.
  qv_pixelmap* rows = QvPixelmapAllocate(pm->type, pm->width, pm->height, nullptr, 0);
  // The loaded pixelmap is given up on failure, so a null result leaves the caller nothing to
  // free.
  if (!rows) {
    QvPixelmapFree(pm);
    return nullptr;
  }
  // Only differing layouts need the detour: 8-bit rows of width 6 take 6 bytes packed but 8
  // padded. The pixels wait in the temporary while pm is laid out again, then come back, so the
  // caller gets the record that was loaded.
  if (rows->row_bytes != pm->row_bytes) {
    QvPixelmapCopy(rows, pm);
    // Resizing lays pm's own rows out anew, freeing the old pixels only when
    // they are pm's.
    if (!QvPixelmapResize(pm, pm->width, pm->height)) {
      QvPixelmapFree(rows);
      QvPixelmapFree(pm);
      return nullptr;
    }
    QvPixelmapCopy(pm, rows);
  }
  QvPixelmapFree(rows);
  return pm;
}

// Shortens the caller's string in place, "CAR.PIX" to "CAR", so it must be writable. Returns how
// many entries of out were filled, at most max.
int LoadPixelmapsFromFolder(char* name, qv_pixelmap** out, int max) {
  size_t length = strlen(name);
  name[length >= 4 ? length - 4 : 0] = '\0';  // the extension; a shorter name has none left
  const char* load_folder = gLoader_hooks.current_load_folder ? gLoader_hooks.current_load_folder() : "";
  const char* item_folder = gLoader_hooks.current_item_folder ? gLoader_hooks.current_item_folder() : "";
  const char* mode = gLoader_hooks.mode_folder ? gLoader_hooks.mode_folder() : nullptr;
  char base[kMax_path_length], first[kMax_path_length], second[kMax_path_length];
  if (PathJoin(base, DataDirectory(), load_folder ? load_folder : "") != 0) return 0;
  // Pictures in COMMON and INTRFACE lie directly under the load folder; other load folders have a
  // level for the current item in between.
  if (load_folder && strcmp(load_folder, "COMMON") != 0 && strcmp(load_folder, "INTRFACE") != 0 &&
      PathJoin(base, base, item_folder ? item_folder : "") != 0)
    return 0;
  if (PathJoin(second, base, name) != 0) return 0;
  std::vector<std::string> names;
  const char* folder = second;
  // The mode's own folder replaces the general one as a whole when it holds at least one image;
  // the two are not merged. An empty or missing one leaves folder pointing at the general path.
  if (mode && *mode && PathJoin(first, base, mode) == 0 && PathJoin(first, first, name) == 0) {
    CollectImageNames(first, &names);
    if (!names.empty()) folder = first;
  }
  if (names.empty()) CollectImageNames(second, &names);
  if (!gLoader_hooks.load_pixelmap_from_dir) return 0;
  qv_pixelmap* palette = CurrentPalette();
  int conversion_off = TextureConversionOff();
  int count = 0;
  // Pictures that fail to load leave no gap in out, as count advances only for a pixelmap
  // received. The failed flag is not looked at here.
  for (size_t i = 0; i < names.size() && count < max; ++i) {
    int failed = 0;
    if (qv_pixelmap* pm =
            gLoader_hooks.load_pixelmap_from_dir(folder, names[i].c_str(), palette, conversion_off, &failed))
      out[count++] = pm;
  }
  return count;
}

void CopyPixelmapRectangle(qv_pixelmap* dst, int dx, int dy, qv_pixelmap* src, int sx, int sy, int w, int h) {
  QvPixelmapRectangleCopy(dst, static_cast<int16_t>(dx), static_cast<int16_t>(dy), src, static_cast<int16_t>(sx),
                          static_cast<int16_t>(sy), static_cast<int16_t>(w), static_cast<int16_t>(h));
}

void FillPixelmapRectangle(qv_pixelmap* pixelmap, int x, int y, int w, int h, uint32_t colour) {
  QvPixelmapRectangleFill(pixelmap, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w),
                          static_cast<int16_t>(h), colour);
}

uint16_t Get16BitPaletteColour(const qv_pixelmap* palette, int index) {
  uint32_t c = PaletteColour(palette, index);
  switch (ScreenType()) {
    case QV_PMT_RGB_555:
      // The colour is 0xRRGGBB and each component keeps its top bits. 0xFF8040 gives 31, 16, 8,
      // packed as 0x7E08; the 5-6-5 case keeps one more bit of green and gives 0xFC08.
      return static_cast<uint16_t>(((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x001F));
    case QV_PMT_RGB_565:
      return static_cast<uint16_t>(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F));
    default:
      QvFailure("Unsupported back buffer type.");
      return 0;
  }
}

qv_pixelmap* Get16BitPalette(const qv_pixelmap* palette) {
  // An engine that ended since has freed it with everything else.
  if (gPalette_16 && gPalette_16_engine_run != QvFwBeginCount()) Reset16BitPalette();
  if (!gPalette_16) {
    gPalette_16 = AllocatePixelmap(QV_PMT_RGB_565, 1, 256, nullptr, 0);
    if (!gPalette_16) FatalError(kFatal_out_of_memory, "16-bit palette");
    gPalette_16_valid = false;
    gPalette_16_engine_run = QvFwBeginCount();
  }
  // Tests the pointer and the flag, not the colours, so converting 256 entries is done once per
  // palette change and not for every copy.
  if (!gPalette_16_valid || gPalette_16_source != palette) {
    // Fills the pixelmap, one entry per row, and the flat array together so they can't disagree. A
    // null palette gives the colour for black in each entry.
    for (int i = 0; i < 256; ++i) Row16(gPalette_16, i)[0] = gPalette_16_entries[i] = Get16BitPaletteColour(palette, i);
    gPalette_16_source = palette;
    gPalette_16_valid = true;
  }
  // Stays the property of the cache: callers must not free it, and its contents change with the
  // next palette.
  return gPalette_16;
}

// Forgets the pixelmap without freeing it, which is right only once its memory is already gone.
// Release16BitPalette is the call for one that is still alive.
void Reset16BitPalette() {
  gPalette_16 = nullptr;
  gPalette_16_source = nullptr;
  gPalette_16_valid = false;
}

void Mark16BitPaletteChanged() { gPalette_16_valid = false; }

void Release16BitPalette() {
  // The run count tells whether the engine that made the pixelmap is still the current one; after
  // a restart the pointer is stale and freeing it would touch memory that is no longer its own.
  if (gPalette_16 && gPalette_16_engine_run == QvFwBeginCount()) QvPixelmapFree(gPalette_16);
  Reset16BitPalette();
}

void Double8BitTo16BitPixelmap(qv_pixelmap* dst, const qv_pixelmap* src, const qv_pixelmap* palette, int y, int width,
                               int rows) {
  const uint16_t* colours = Colours(palette);
  // line holds 2 * 640 colours on the stack. The check uses the requested width, before it is cut
  // to the pixelmaps, so a wider request is fatal even if the picture is narrow.
  if (width > kMax_row) FatalError(kFatal_out_of_memory, "Double8BitTo16BitPixelmap");
  if (!dst->pixels || !src->pixels || width <= 0) return;
  // Stay inside both pixelmaps whatever the caller asks.
  width = std::min<int>({width, src->width, dst->width / 2});
  rows = std::min<int>(rows, src->height);
  uint16_t line[2 * kMax_row];
  for (int i = 0; i < rows; ++i) {
    // Both rows of a pair must fit. With a negative y the very first pair fails, so nothing is
    // drawn.
    if (y + 2 * i + 1 >= dst->height || y + 2 * i < 0) break;
    const uint8_t* s = Row(src, i);
    for (int x = 0; x < width; ++x) line[2 * x] = line[2 * x + 1] = colours[s[x]];
    // Four bytes per source pixel, as each becomes two 16-bit ones: a width of 320 writes 1280
    // bytes. The destination must have 2-byte pixels.
    std::memcpy(Row(dst, y + 2 * i), line, static_cast<size_t>(width) * 4);
    std::memcpy(Row(dst, y + 2 * i + 1), line, static_cast<size_t>(width) * 4);
  }
}

// The unnamed parameter is ignored. Rows are read from the top of the source and land from
// first_row on in the destination; pixelmaps of different types are left alone.
void CopyRowsThroughBuffer(qv_pixelmap* dst, const qv_pixelmap* src, int, int first_row, int width, int rows) {
  if (!dst->pixels || !src->pixels || dst->type != src->type) return;
  int bpp = QvPixelTypeBpp(src->type);
  width = std::min<int>({width, src->width, dst->width});
  rows = std::min<int>(rows, std::min<int>(src->height, dst->height - first_row));
  for (int i = 0; i < rows; ++i) std::memmove(Row(dst, first_row + i), Row(src, i), static_cast<size_t>(width) * bpp);
}

// Handles equal types and indexed to 16-bit; other pairs, such as 16-bit to indexed, leave the
// destination as it was.
void CopyPixelmapConvertingDepth(qv_pixelmap* dst, qv_pixelmap* src) {
  if (dst->type == src->type) {
    QvPixelmapCopy(dst, src);
  } else if (dst->type != QV_PMT_INDEX_8 && src->type == QV_PMT_INDEX_8) {
    CopyArea(dst, src, dst->width, dst->height, CurrentPalette());
  }
}

void Copy8BitTo16BitPixelmap(qv_pixelmap* dst, const qv_pixelmap* src, const qv_pixelmap* palette) {
  // CopyArea limits the size to both pixelmaps, so this covers the same area as
  // Copy8BitTo16BitFitDest.
  CopyArea(dst, src, src->width, src->height, palette);
}

void Copy8BitTo16BitFitDest(qv_pixelmap* dst, const qv_pixelmap* src, const qv_pixelmap* palette) {
  CopyArea(dst, src, dst->width, dst->height, palette);
}

void CopyRect8To16Transparent(qv_pixelmap* dst, int dx, int dy, const qv_pixelmap* src, int sx, int sy, int w, int h,
                              const qv_pixelmap* palette) {
  // Turns origin-relative coordinates into ones from the top left corner, which is what
  // CopyTransparent and its clipping work with.
  CopyTransparent(dst, dx + dst->origin_x, dy + dst->origin_y, src, sx + src->origin_x, sy + src->origin_y, w, h,
                  palette);
}

void CopyRect8To16TransparentNoOrigin(qv_pixelmap* dst, int dx, int dy, const qv_pixelmap* src, int sx, int sy, int w,
                                      int h, const qv_pixelmap* palette) {
  CopyTransparent(dst, dx, dy, src, sx, sy, w, h, palette);
}

void CopyRect8To16TransparentUnclipped(qv_pixelmap* dst, int dx, int dy, const qv_pixelmap* src, int sx, int sy, int w,
                                       int h, const qv_pixelmap* palette) {
  // Clipping changes nothing for a rectangle inside both, and keeps any other inside.
  CopyRect8To16Transparent(dst, dx, dy, src, sx, sy, w, h, palette);
}

void CopyRect8To16TransparentSheared(qv_pixelmap* dst, int dx, int dy, const qv_pixelmap* src, int sx, int sy, int w,
                                     int h, const qv_pixelmap* palette, int32_t step) {
  if (!Is16Bit(dst) || !Is8Bit(src)) return;
  dx += dst->origin_x, dy += dst->origin_y, sx += src->origin_x, sy += src->origin_y;
  // Rows clipped off the top still advance the shear, so each row keeps its
  // shift wherever the picture sits; source columns are clipped too, as a row
  // would otherwise read past its source.
  int64_t shear = 0;
  // With dy = -2 the copy loses two rows, starts two rows lower in the source, and begins with a
  // shear of 2 * step.
  if (dy < 0) h += dy, sy -= dy, shear -= static_cast<int64_t>(dy) * step, dy = 0;
  if (sy < 0) h += sy, dy -= sy, shear -= static_cast<int64_t>(sy) * step, sy = 0;
  h = std::min({h, dst->height - dy, src->height - sy});
  const uint16_t* colours = Colours(palette);
  for (int y = 0; y < h; ++y, shear += step) {
    const uint8_t* s = Row(src, sy + y);
    uint16_t* d = Row16(dst, dy + y);
    // step is in 1/65536 pixel: 0x8000 moves the picture half a pixel per row, giving shifts of 0,
    // 0, 1, 1, 2. The 64-bit sum keeps tall pictures with large steps from overflowing.
    int64_t row_x = dx + (shear >> 16);
    for (int x = 0; x < w; ++x) {
      int64_t tx = row_x + x, fx = static_cast<int64_t>(sx) + x;
      // Columns are tested pixel by pixel because the shift, and with it the visible part, differs
      // from row to row.
      if (tx < 0 || tx >= dst->width || fx < 0 || fx >= src->width || !s[fx]) continue;
      d[tx] = colours[s[fx]];
    }
  }
}

int FixPaletteBlacks(qv_pixelmap* palette) {
  if (!palette || !palette->pixels || QvPixelTypeBpp(palette->type) != 4) return 0;
  int changed = 0;
  const int entries = std::min(256, palette->width * palette->height);
  for (int i = 0; i < entries; ++i) {
    int x = i % palette->width - palette->origin_x, y = i / palette->width - palette->origin_y;
    uint32_t c = QvPixelmapPixelQuery(palette, x, y);
    // Entry 0 is forced to pure black and other blacks become 0x010101, so that only entry 0 is
    // zero. The black test ignores the top byte, but the comparison below includes it: 0xFF000000
    // is rewritten too.
    uint32_t want = i == 0 ? 0 : (c & 0xFFFFFF) == 0 ? 0x010101 : c;
    if (want != c) {
      QvPixelmapPixelSet(palette, x, y, want);
      changed = 1;
    }
  }
  // The engine is told only of real changes. The 16-bit cache is not told at all, so a caller that
  // gets 1 should mark it as changed if it is built from this palette.
  if (changed) QvMapUpdate(palette, 4095);
  return changed;
}

void ConvertPixelmap565To555(qv_pixelmap* pixelmap, int screen_type) {
  if (screen_type != QV_PMT_RGB_555 || pixelmap->type != QV_PMT_RGB_565 || !pixelmap->pixels) return;
  for (int y = 0; y < pixelmap->height; ++y) {
    uint16_t* row = Row16(pixelmap, y);
    // Red and green move down one bit, dropping green's lowest, while blue stays: 0xFC08 becomes
    // 0x7E08.
    for (int x = 0; x < pixelmap->width; ++x)
      row[x] = static_cast<uint16_t>(((row[x] & 0xFFC0) >> 1) | (row[x] & 0x1F));
  }
  // Changing the type is what stops a second call from shifting the same pixels again.
  pixelmap->type = QV_PMT_RGB_555;
}

bool WriteBmp8(FILE* file, const qv_pixelmap* screen, const qv_pixelmap* palette) {
  if (!Is8Bit(screen)) return false;
  // The picture is declared as wide as a stored row, padding included, so rows can be written out
  // whole. A row of 640 bytes and 480 rows give a file of 307200 + 1078 + 2 = 308280 bytes.
  const uint32_t row_bytes = static_cast<uint32_t>(std::abs(screen->row_bytes)), height = screen->height;
  uint8_t head[kBmp8_pixels_offset];
  tByte_writer w = WriterToMemory(head);
  WriteBmpHeader(&w, row_bytes * height + kBmp8_pixels_offset + kBmp_tail_bytes, kBmp8_pixels_offset, row_bytes, height,
                 8);
  for (int i = 0; i < 256; ++i) {
    uint32_t c = PaletteColour(palette, i);
    // BMP palette entries run blue, green, red and an unused byte, hence the lowest byte of the
    // colour first.
    WriteU8(&w, static_cast<uint8_t>(c));
    WriteU8(&w, static_cast<uint8_t>(c >> 8));
    WriteU8(&w, static_cast<uint8_t>(c >> 16));
    WriteU8(&w, 0);
  }
  bool ok = !w.overflowed && WriteAll(file, head, sizeof head);
  // Whole rows as stored, from the last to the first.
  for (int y = screen->height - 1; ok && y >= 0; --y) ok = WriteAll(file, Row(screen, y), row_bytes);
  const uint8_t tail[kBmp_tail_bytes] = {0, 0};
  return ok && WriteAll(file, tail, sizeof tail);
}

bool WriteBmp24(FILE* file, const qv_pixelmap* screen) {
  if (!Is16Bit(screen)) return false;  // another depth read as 5-6-5 would be a garbled picture
  const uint32_t width = screen->width, height = screen->height;
  uint8_t head[kBmp_palette_offset];
  tByte_writer w = WriterToMemory(head);
  WriteBmpHeader(&w, width * height * 3 + kBmp_palette_offset + kBmp_tail_bytes, kBmp_palette_offset, width, height,
                 24);
  bool ok = !w.overflowed && WriteAll(file, head, sizeof head);
  std::vector<uint8_t> line(static_cast<size_t>(width) * 3);
  for (int y = screen->height - 1; ok && y >= 0; --y) {
    const uint16_t* row = Row16(screen, y);
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t p = row[x];
      // Blue, green, red, each moved to the top of its byte with zeros below: 0xFC08 gives 0x40,
      // 0x80, 0xF8. Full intensity thus comes out as 0xF8, not 0xFF.
      line[3 * x] = static_cast<uint8_t>((p << 3) & 0xFF);
      line[3 * x + 1] = static_cast<uint8_t>((p >> 3) & 0xF8);
      line[3 * x + 2] = static_cast<uint8_t>((p >> 8) & 0xF8);
    }
    ok = WriteAll(file, line.data(), line.size());
  }
  const uint8_t tail[kBmp_tail_bytes] = {0, 0};
  return ok && WriteAll(file, tail, sizeof tail);
}

bool WriteBmp24File(const char* path, const qv_pixelmap* screen) {
  // Checked before any file is opened, so an unsuitable screen leaves the path untouched.
  if (!path || !Is16Bit(screen)) return false;
  return WriteFileAtomically(path, "wb", [screen](FILE* f) { return WriteBmp24(f, screen); });
}

uint8_t* RunLengthEncodePixelmap(const qv_pixelmap* pixelmap) {
  std::vector<uint8_t> bytes;
  // 127 is the longest run a signed byte can hold at one byte per pixel. The result is null if a
  // row needs more than 255 runs.
  if (!Is8Bit(pixelmap) || !EncodeRuns(pixelmap, 1, 127, nullptr, &bytes)) return nullptr;
  return ToBlock(bytes);
}

uint8_t* RunLengthEncodePixelmap16(const qv_pixelmap* pixelmap, const qv_pixelmap* palette) {
  std::vector<uint8_t> bytes;
  // Runs count bytes, so 62 pixels give 124, still within a signed byte. The palette is converted
  // only after the picture has passed the type test.
  if (!Is8Bit(pixelmap) || !EncodeRuns(pixelmap, 2, 62, Colours(palette), &bytes)) return nullptr;
  return ToBlock(bytes);
}

void ByteSwapPixelmapWords(qv_pixelmap* pixelmap) {
  if (!pixelmap->pixels) return;
  // Width / 2 words a row, never past the row's bytes.
  const int words = std::min(pixelmap->width / 2, std::abs(pixelmap->row_bytes) / 4);
  for (int y = 0; y < pixelmap->height; ++y) {
    uint8_t* row = Row(pixelmap, y);
    // Reverses four bytes at a time, 0 1 2 3 to 3 2 1 0. For 16-bit pixels this swaps the bytes of
    // each and also exchanges the two neighbours; with an odd width the last pixel stays as it is.
    for (int i = 0; i < words; ++i) std::reverse(row + 4 * i, row + 4 * i + 4);
  }
}
