// TIFF sources converted into engine pixelmaps, the pixelmap cache beside
// them, link files and the directory walk the folder loaders use.
#include "services/texture_conversion.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/pixelmap/qv_pixelmap_files.h"
#include "os/os.h"
#include "services/atomic_file.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"
#include "services/tiff_reader.h"

namespace {

const qv_filesystem* gCompressed_filesystem = nullptr;

constexpr const char* kPalette_identifier = "DEFAULT.ACT";
constexpr size_t kPalette_file_bytes = 768;
// A link file is one short line; anything longer is taken as a real file.
constexpr uint64_t kMax_link_file_bytes = kMax_path_length;

// The compressed file system for the length of a cache read or write.
class tCache_filesystem {
 public:
  explicit tCache_filesystem(bool compressed) : swapped_(compressed && gCompressed_filesystem) {
    if (swapped_) previous_ = QvFilesystemSet(gCompressed_filesystem);
  }
  ~tCache_filesystem() {
    if (swapped_) QvFilesystemSet(previous_);
  }
  tCache_filesystem(const tCache_filesystem&) = delete;
  tCache_filesystem& operator=(const tCache_filesystem&) = delete;

 private:
  bool swapped_;
  const qv_filesystem* previous_ = nullptr;
};

// Whether the n characters at a and b are equal without regard to case.
bool SameNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (toupper(static_cast<unsigned char>(a[i])) != toupper(static_cast<unsigned char>(b[i])) || !a[i]) return false;
  return true;
}

using tTiff_handle = std::unique_ptr<tTiff_image, decltype(&TiffClose)>;
tTiff_handle OpenTiff(const char* path) { return tTiff_handle(TiffOpen(path), TiffClose); }

// Whether the image's fields fit a source kind: 8 bits per sample, the
// samples stored together, samples per pixel in [min_samples, max_samples],
// some pixels and scan lines of exactly width x samples bytes. Its size is
// the pixelmap's to hold: one that no pixelmap holds (the record keeps the
// width and height in 16 bits and a row's bytes in 15), or too big for
// memory, fails to allocate (error 2); the pixels are then read row by row,
// so a file that holds fewer rows than its height fails there.
bool TiffFits(const tTiff_image* image, int min_samples, int max_samples) {
  return image->bits == 8 && image->contiguous && image->samples >= min_samples && image->samples <= max_samples &&
         image->width >= 1 && image->height >= 1 &&
         image->row_bytes == static_cast<size_t>(image->width) * static_cast<size_t>(image->samples);
}

int Fail(int* error, int code) {
  if (error) *error = code;
  return code;
}

// folder\sub\name + extension.
bool TexturePath(char (&out)[kMax_path_length], const char* folder, const char* sub, const char* name,
                 const char* extension) {
  char leaf[kMax_path_length];
  if (snprintf(leaf, sizeof leaf, "%s%s", name, extension) >= static_cast<int>(sizeof leaf)) return false;
  return PathJoin(out, folder, sub) == 0 && PathJoin(out, out, leaf) == 0;
}

uint32_t PaletteEntry(const qv_pixelmap* palette, int index) {
  const auto* row = static_cast<const uint8_t*>(palette->pixels) + static_cast<ptrdiff_t>(index) * palette->row_bytes;
  if (palette->type == QV_PMT_RGB_565) {
    uint32_t p = static_cast<uint32_t>(row[0] | row[1] << 8);
    return ((p >> 11) & 31) * 8 << 16 | ((p >> 5) & 63) * 4 << 8 | (p & 31) * 8;
  }
  return static_cast<uint32_t>(row[2]) << 16 | static_cast<uint32_t>(row[1]) << 8 | row[0];
}

void SetPaletteEntry(qv_pixelmap* palette, int index, uint8_t r, uint8_t g, uint8_t b) {
  auto* row = static_cast<uint8_t*>(palette->pixels) + static_cast<ptrdiff_t>(index) * palette->row_bytes;
  if (palette->type == QV_PMT_RGB_565) {
    uint16_t p = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
    row[0] = static_cast<uint8_t>(p), row[1] = static_cast<uint8_t>(p >> 8);
    return;
  }
  // Only entry 0 may be black, so that index 0 alone stands for black (and see-through).
  if (index != 0 && r == 0 && g == 0 && b == 0) r = g = b = 1;
  if (index == 0) r = g = b = 0;
  row[0] = b, row[1] = g, row[2] = r, row[3] = 0;
}

qv_pixelmap* NewPalette(int as_565, const char* name) {
  qv_pixelmap* palette = QvPixelmapAllocate(as_565 ? QV_PMT_RGB_565 : QV_PMT_RGBX_888, 1, 256, nullptr, 0);
  if (palette && name) palette->identifier = QvResStrDup(palette, name);
  return palette;
}

// The palette of an 8-bit conversion from the folder's DEFAULT.ACT. The file
// is read for every conversion (768 bytes): a copy kept by its time stamp
// could outlive a rewrite within the file system's clock tick. What is costly
// to build from it, the nearest-colour table, is kept while its colours stay.
int ReadDefaultPalette(const char* folder, int flags, qv_pixelmap** out) {
  char path[kMax_path_length];
  if (!TexturePath(path, folder, "PALETTE", "DEFAULT", ".ACT")) return kTexture_no_palette;
  FILE* f = VXfopen(path, "rb");
  if (!f) return kTexture_no_palette;
  uint8_t rgb[kPalette_file_bytes];
  size_t got = fread(rgb, 1, sizeof rgb, f);
  fclose(f);
  if (got != sizeof rgb) return kTexture_no_palette;
  *out = MakeTexturePalette(rgb, flags & kTexture_palette_565, kPalette_identifier);
  return *out ? kTexture_ok : kTexture_no_memory;
}

// Nearest palette entries through a table of the 32768 cells of the colour
// cube (5 bits a component): each cell, on first use, lists the entries that
// can be nearest to some colour inside it, in index order, so a pixel tests
// a few entries instead of 255 and gets the same answer. Rebuilt when the
// palette's colours change.
class tPalette_lookup {
 public:
  // Prepares the table for palette's colours (entries 1..255).
  void Use(const qv_pixelmap* palette) {
    std::array<uint32_t, 256> colours{};
    const int entries = palette && palette->pixels ? std::min<int>(256, palette->height) : 0;
    for (int i = 1; i < entries; ++i) colours[i] = PaletteEntry(palette, i);
    if (built_ && entries == entries_ && colours == colours_) return;
    colours_ = colours;
    entries_ = entries;
    cell_start_.assign(kCells, kUnbuilt);
    candidates_.clear();
    built_ = true;
  }
  int Nearest(uint32_t colour) {
    if (entries_ <= 1) return 1;
    const uint32_t cell = (colour >> 9 & 0x7C00) | (colour >> 6 & 0x03E0) | (colour >> 3 & 0x001F);
    if (cell_start_[cell] == kUnbuilt) BuildCell(cell);
    const int r = static_cast<int>(colour >> 16 & 0xFF), g = static_cast<int>(colour >> 8 & 0xFF),
              b = static_cast<int>(colour & 0xFF);
    int best = 1;
    int64_t best_distance = INT64_MAX;
    for (uint32_t k = cell_start_[cell]; candidates_[k] != 0; ++k) {
      const int i = candidates_[k];
      const int64_t d = Distance(colours_[i], r, g, b);
      if (d < best_distance) best_distance = d, best = i;
    }
    return best;
  }

 private:
  static constexpr uint32_t kCells = 32768;
  static constexpr uint32_t kUnbuilt = UINT32_MAX;

  static int64_t Distance(uint32_t e, int r, int g, int b) {
    const int dr = r - static_cast<int>(e >> 16 & 0xFF), dg = g - static_cast<int>(e >> 8 & 0xFF),
              db = b - static_cast<int>(e & 0xFF);
    return static_cast<int64_t>(dr) * dr + static_cast<int64_t>(dg) * dg + static_cast<int64_t>(db) * db;
  }
  // Squared distance along one component from value v to the span lo..hi:
  // the least and the greatest over the span.
  static void SpanDistance(int v, int lo, int hi, int64_t* least, int64_t* most) {
    const int near = v < lo ? lo - v : v > hi ? v - hi : 0;
    const int far = std::max(std::abs(v - lo), std::abs(v - hi));
    *least += static_cast<int64_t>(near) * near;
    *most += static_cast<int64_t>(far) * far;
  }
  // The entries whose least distance to the cell is no more than the
  // smallest greatest distance of any entry: the nearest entry of every
  // colour in the cell is among them, and so is every entry tying with it.
  void BuildCell(uint32_t cell) {
    const int lo[3] = {static_cast<int>(cell >> 10 & 31) << 3, static_cast<int>(cell >> 5 & 31) << 3,
                       static_cast<int>(cell & 31) << 3};
    std::array<int64_t, 256> least{};
    int64_t bound = INT64_MAX;
    for (int i = 1; i < entries_; ++i) {
      const uint32_t e = colours_[i];
      const int component[3] = {static_cast<int>(e >> 16 & 0xFF), static_cast<int>(e >> 8 & 0xFF),
                                static_cast<int>(e & 0xFF)};
      int64_t most = 0;
      for (int c = 0; c < 3; ++c) SpanDistance(component[c], lo[c], lo[c] + 7, &least[i], &most);
      bound = std::min(bound, most);
    }
    cell_start_[cell] = static_cast<uint32_t>(candidates_.size());
    for (int i = 1; i < entries_; ++i)
      if (least[i] <= bound) candidates_.push_back(static_cast<uint8_t>(i));
    candidates_.push_back(0);  // index 0 is never a candidate: it ends the list
  }

  bool built_ = false;
  int entries_ = 0;
  std::array<uint32_t, 256> colours_{};
  std::vector<uint32_t> cell_start_;
  std::vector<uint8_t> candidates_;
};
tPalette_lookup gPalette_lookup;

// Gives pm its palette as map (owned by pm when made here), or frees one made here.
void AttachPalette(qv_pixelmap* pm, qv_pixelmap* palette, bool made_here, int flags) {
  if (!palette) return;
  if (flags & kTexture_attach_palette) {
    pm->map = palette;
    if (made_here) QvResAdd(pm, palette);
  } else if (made_here) {
    QvPixelmapFree(palette);
  }
}

uint8_t* Row(qv_pixelmap* pm, uint32_t y) {
  return static_cast<uint8_t*>(pm->pixels) + static_cast<ptrdiff_t>(y) * pm->row_bytes;
}

// Hands each scan line with its pixelmap row to convert; false when a row
// could not be read (the image has fewer rows than its height says).
template <typename Fn>
bool ConvertRows(tTiff_image* tif, qv_pixelmap* pm, Fn convert) {
  std::vector<uint8_t> line(tif->row_bytes);
  for (uint32_t y = 0; y < tif->height; ++y) {
    if (TiffReadRow(tif, y, line.data(), line.size()) < 1) return false;
    convert(line.data(), Row(pm, y));
  }
  return true;
}

// From TIFFX (tif may be NULL: it could not be opened): indices as they
// stand, or the first sample where the second (alpha) is 128 or more, else 0.
int ConvertPalettised(tTiff_image* tif, int flags, qv_pixelmap** out) {
  if (!tif || !TiffFits(tif, 1, 2)) return kTexture_bad_tiff;
  qv_pixelmap* pm = QvPixelmapAllocate(QV_PMT_INDEX_8, static_cast<int32_t>(tif->width),
                                       static_cast<int32_t>(tif->height), nullptr, 0);
  if (!pm) return kTexture_no_memory;
  const uint32_t width = tif->width;
  const bool alpha = tif->samples == 2;
  if (!ConvertRows(tif, pm, [&](const uint8_t* line, uint8_t* row) {
        if (!alpha) {
          memcpy(row, line, width);
          return;
        }
        for (uint32_t x = 0; x < width; ++x) row[x] = line[2 * x + 1] >= 128 ? line[2 * x] : 0;
      })) {
    QvPixelmapFree(pm);
    return kTexture_bad_tiff;
  }
  if (flags & kTexture_attach_palette) {
    const uint16_t *r, *g, *b;
    qv_pixelmap* palette =
        TiffColourMap(tif, &r, &g, &b) ? NewPalette(flags & kTexture_palette_565, "palette") : nullptr;
    if (!palette) {
      QvPixelmapFree(pm);
      return kTexture_no_memory;
    }
    // An 8-bit map has 256 entries of 16-bit components; their high bytes are the colour.
    for (int i = 0; i < 256; ++i)
      SetPaletteEntry(palette, i, static_cast<uint8_t>(r[i] >> 8), static_cast<uint8_t>(g[i] >> 8),
                      static_cast<uint8_t>(b[i] >> 8));
    AttachPalette(pm, palette, true, flags);
  }
  *out = pm;
  return kTexture_ok;
}

// From TIFFRGB to 16 bits (tif may be NULL: it could not be opened): 5-6-5
// from three samples, 4-4-4-4 or 1-5-5-5 from four.
int Convert16Bit(tTiff_image* tif, int flags, qv_pixelmap** out) {
  if (!tif || !TiffFits(tif, 3, 4)) return kTexture_bad_tiff;
  uint8_t type = kTexture_type_4444;
  if (tif->samples == 3)
    type = QV_PMT_RGB_565;
  else if (flags & kTexture_1555)
    type = kTexture_type_1555;
  qv_pixelmap* pm =
      QvPixelmapAllocate(type, static_cast<int32_t>(tif->width), static_cast<int32_t>(tif->height), nullptr, 0);
  if (!pm) return kTexture_no_memory;
  const size_t n = static_cast<size_t>(tif->samples);
  const uint32_t width = tif->width;
  if (!ConvertRows(tif, pm, [&](const uint8_t* line, uint8_t* row) {
        for (uint32_t x = 0; x < width; ++x) {
          const uint8_t* s = &line[x * n];
          uint32_t r = s[0], g = s[1], b = s[2], a = n == 4 ? s[3] : 255;
          uint32_t p = type == QV_PMT_RGB_565       ? (r >> 3) << 11 | (g >> 2) << 5 | b >> 3
                       : type == kTexture_type_1555 ? (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3
                                                    : (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
          row[2 * x] = static_cast<uint8_t>(p), row[2 * x + 1] = static_cast<uint8_t>(p >> 8);
        }
      })) {
    QvPixelmapFree(pm);
    return kTexture_bad_tiff;
  }
  *out = pm;
  return kTexture_ok;
}

// From TIFFRGB to 8 bits through the given palette or DEFAULT.ACT.
int Convert8BitTrueColour(const char* folder, const char* source, qv_pixelmap* palette, int flags, qv_pixelmap** out) {
  bool made_here = false;
  if (!palette) {
    if (int e = ReadDefaultPalette(folder, flags, &palette)) return e;
    made_here = true;
  }
  auto drop_palette = [&] {
    if (made_here) QvPixelmapFree(palette);
  };
  tTiff_handle tif = OpenTiff(source);
  if (!tif || !TiffFits(tif.get(), 3, 4)) {
    drop_palette();
    return kTexture_bad_tiff;
  }
  qv_pixelmap* pm = QvPixelmapAllocate(QV_PMT_INDEX_8, static_cast<int32_t>(tif->width),
                                       static_cast<int32_t>(tif->height), nullptr, 0);
  if (!pm) {
    drop_palette();
    return kTexture_no_memory;
  }
  const size_t n = static_cast<size_t>(tif->samples);
  const uint32_t width = tif->width;
  gPalette_lookup.Use(palette);
  if (!ConvertRows(tif.get(), pm, [&](const uint8_t* line, uint8_t* row) {
        for (uint32_t x = 0; x < width; ++x) {
          const uint8_t* s = &line[x * n];
          bool opaque = n == 3 || s[3] >= 128;
          uint32_t colour = static_cast<uint32_t>(s[0]) << 16 | static_cast<uint32_t>(s[1]) << 8 | s[2];
          row[x] = opaque ? static_cast<uint8_t>(gPalette_lookup.Nearest(colour)) : 0;
        }
      })) {
    QvPixelmapFree(pm);
    drop_palette();
    return kTexture_no_memory;
  }
  AttachPalette(pm, palette, made_here, flags);
  *out = pm;
  return kTexture_ok;
}

// For a link target of the form root\sub\base.TIF: root + kind as the cache
// folder and that folder\base.PIX as the cache file. False for any other form.
bool CacheBesideTarget(const char* target, const char* kind, char (&folder)[kMax_path_length],
                       char (&file)[kMax_path_length]) {
  const char* tif = nullptr;
  for (const char* p = target; *p; ++p)
    if (SameNoCase(p, ".TIF", 4)) tif = p;
  if (!tif) return false;
  const char* base = tif;
  while (base > target && base[-1] != '\\' && base[-1] != '/') --base;
  if (base == target) return false;
  const char* sub = base - 1;
  while (sub > target && sub[-1] != '\\' && sub[-1] != '/') --sub;
  if (sub == target || sub == base - 1) return false;
  int root_length = static_cast<int>(sub - target);
  if (snprintf(folder, sizeof folder, "%.*s%s", root_length, target, kind) >= static_cast<int>(sizeof folder))
    return false;
  return snprintf(file, sizeof file, "%s%s%.*s%s", folder, kPath_separator, static_cast<int>(tif - base), base,
                  ".PIX") < static_cast<int>(sizeof file);
}

bool IsLinkLine(const char* line) { return strstr(line, ".TIF") || strstr(line, ".PIX"); }

// A link's text names a file under the data directory: never an absolute
// path, a drive or a ".." part, which would reach outside it.
bool LinkStaysInside(const char* line) {
  if (line[0] == '\\' || line[0] == '/' || strchr(line, ':')) return false;
  const char* part = line;
  while (*part) {
    size_t n = strcspn(part, "\\/");
    if (n == 2 && part[0] == '.' && part[1] == '.') return false;
    part += n;
    if (*part) ++part;
  }
  return true;
}

// The path of a link file at path: path itself, else path.lnk.
bool FindLinkFile(const char* path, char (&out)[kMax_path_length]) {
  OsFileInfo info;
  if (OsStat(path, &info) && !info.is_dir) {
    if (snprintf(out, sizeof out, "%s", path) >= static_cast<int>(sizeof out)) return false;
  } else if (snprintf(out, sizeof out, "%s.lnk", path) >= static_cast<int>(sizeof out) || !OsStat(out, &info) ||
             info.is_dir) {
    return false;
  }
  return info.size <= kMax_link_file_bytes;
}

// Whether a and b hold the same type, size and pixels (row by row: their
// row strides may differ).
bool SamePixels(const qv_pixelmap* a, const qv_pixelmap* b) {
  if (a->type != b->type || a->width != b->width || a->height != b->height || !a->pixels || !b->pixels) return false;
  const size_t bytes = static_cast<size_t>(a->width) * QvPixelTypeInfo(a->type).bits / 8;
  for (int y = 0; y < a->height; ++y) {
    const auto* ra = static_cast<const uint8_t*>(a->pixels) + static_cast<ptrdiff_t>(a->base_y + y) * a->row_bytes +
                     static_cast<ptrdiff_t>(a->base_x) * QvPixelTypeInfo(a->type).bits / 8;
    const auto* rb = static_cast<const uint8_t*>(b->pixels) + static_cast<ptrdiff_t>(b->base_y + y) * b->row_bytes +
                     static_cast<ptrdiff_t>(b->base_x) * QvPixelTypeInfo(b->type).bits / 8;
    if (memcmp(ra, rb, bytes) != 0) return false;
  }
  return true;
}

}  // namespace

const qv_filesystem* SetCompressedFilesystem(const qv_filesystem* filesystem) {
  const qv_filesystem* old = gCompressed_filesystem;
  gCompressed_filesystem = filesystem;
  return old;
}

int NearestPaletteIndex(uint32_t colour, const qv_pixelmap* palette) {
  const int r = static_cast<int>(colour >> 16 & 0xFF), g = static_cast<int>(colour >> 8 & 0xFF),
            b = static_cast<int>(colour & 0xFF);
  int best = 1;
  int64_t best_distance = INT64_MAX;
  const int entries = palette && palette->pixels ? std::min<int>(256, palette->height) : 0;
  for (int i = 1; i < entries; ++i) {
    uint32_t e = PaletteEntry(palette, i);
    int dr = r - static_cast<int>(e >> 16 & 0xFF), dg = g - static_cast<int>(e >> 8 & 0xFF),
        db = b - static_cast<int>(e & 0xFF);
    int64_t d = static_cast<int64_t>(dr) * dr + static_cast<int64_t>(dg) * dg + static_cast<int64_t>(db) * db;
    if (d < best_distance) best_distance = d, best = i;
  }
  return best;
}

qv_pixelmap* MakeTexturePalette(const uint8_t* rgb, int as_565, const char* name) {
  qv_pixelmap* palette = NewPalette(as_565, name);
  if (!palette) return nullptr;
  for (int i = 0; i < 256; ++i) SetPaletteEntry(palette, i, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
  return palette;
}

int ReadLinkFile(char* out, unsigned out_size, const char* path) {
  char file[kMax_path_length];
  if (!out || out_size == 0 || !path || !FindLinkFile(path, file)) return 0;
  FILE* f = VXfopen(file, "rt");
  if (!f) return 0;
  char buffer[kData_line_size];
  char* line = ReadDataLine(f, buffer);
  fclose(f);
  if (!line || !IsLinkLine(line)) return 0;
  if (!LinkStaysInside(line)) {
    DiagnosticPrintf("Link file '%s' leaves the data directory: '%s'", file, line);
    return 0;
  }
  return PathJoin(out, out_size, DataDirectory(), line) == 0 ? 1 : 0;
}

int WriteLinkFile(const char* target, const char* link_path) {
  // The part under the data directory: after the data directory itself, else
  // after the first "DATA" and its separator.
  const char* root = DataDirectory();
  size_t root_length = strlen(root);
  const char* rest = target;
  if (root_length && strncmp(target, root, root_length) == 0 &&
      (target[root_length] == '\\' || target[root_length] == '/')) {
    rest = target + root_length + 1;
  } else if (const char* data = strstr(target, "DATA")) {
    rest = data + 4;
    if (*rest == '\\' || *rest == '/') ++rest;
  }
  bool written = WriteFileAtomically(link_path, "wb", [rest](FILE* f) {
    for (const char* p = rest; *p; ++p)
      if (fputc(*p == ':' || *p == '/' ? '\\' : *p, f) == EOF) return false;
    return true;
  });
  return written ? 0 : 1;
}

bool SavePixelmapFile(const char* path, qv_pixelmap* pm) {
  return WriteFileAtomicallyByPath(path, [pm](const char* temp) {
    if (!pm || QvPixelmapSave(temp, pm) != 1) return false;
    // The engine's writers report no failed write: the file read back must
    // hold the same picture.
    qv_pixelmap* back = QvPixelmapLoad(temp);
    bool same = back && SamePixels(back, pm);
    if (back) QvPixelmapFree(back);
    return same;
  });
}

int64_t FileModificationTime(const char* path) {
  OsFileInfo info;
  return OsStat(path, &info) ? info.modified : 0;
}

int FileExists(const char* path) { return OsStat(path, nullptr) ? 1 : 0; }

void CreateFolder(const char* path) { OsMakeDir(path); }

int ForEachFileInDirectory(const char* folder, int (*callback)(const char* name, void* user), void* user) {
  struct Walk {
    int (*callback)(const char*, void*);
    void* user;
    int result;
  } walk{callback, user, 0};
  OsDirWalk(
      folder,
      [](const char*, const char* leaf, bool is_dir, void* arg) {
        auto* w = static_cast<Walk*>(arg);
        if (is_dir || leaf[0] == '.') return 0;
        char name[kMax_path_length];
        snprintf(name, sizeof name, "%s", leaf);
        size_t n = strlen(name);
        if (n > 4 && SameNoCase(name + n - 4, ".lnk", 4)) name[n - 4] = '\0';
        w->result = w->callback(name, w->user);
        return w->result;
      },
      &walk);
  return walk.result;
}

qv_pixelmap* LoadTextureWithConversion(const char* folder, const char* name, qv_pixelmap* palette, int flags,
                                       int* error, int from_tiffx) {
  const char* cache_kind = (flags & kTexture_16_bit) ? "PIX16" : "PIX8";
  char source[kMax_path_length], cache[kMax_path_length], link[kMax_path_length];
  if (!folder || !name || !TexturePath(source, folder, from_tiffx ? "TIFFX" : "TIFFRGB", name, ".TIF") ||
      !TexturePath(cache, folder, cache_kind, name, ".PIX")) {
    Fail(error, kTexture_no_source);
    return nullptr;
  }
  // Either path may be a link to the real file elsewhere under the data directory.
  bool source_is_link = false, cache_is_link = false;
  if (ReadLinkFile(link, sizeof link, source)) {
    strcpy(source, link);
    source_is_link = true;
  }
  if (ReadLinkFile(link, sizeof link, cache)) {
    strcpy(cache, link);
    cache_is_link = true;
  }
  const bool source_exists = FileExists(source);
  bool cache_exists = FileExists(cache);

  if (from_tiffx && cache_exists && !source_exists) {
    // A true-colour source newer than the cache is converted by the caller instead.
    char rgb[kMax_path_length];
    if (TexturePath(rgb, folder, "TIFFRGB", name, ".TIF") && FileExists(rgb) &&
        FileModificationTime(rgb) > FileModificationTime(cache)) {
      Fail(error, kTexture_no_source);
      return nullptr;
    }
  }

  const bool eight_bit_true_colour = !(flags & kTexture_16_bit) && !from_tiffx;
  const bool convert = source_exists && (eight_bit_true_colour || (flags & kTexture_force) || !cache_exists ||
                                         FileModificationTime(cache) < FileModificationTime(source));
  if (!convert) {
    if (!cache_exists || eight_bit_true_colour) {
      Fail(error, kTexture_no_source);
      return nullptr;
    }
    qv_pixelmap* pm = nullptr;
    {
      tCache_filesystem compressed(true);
      pm = QvPixelmapLoad(cache);
    }
    if (pm || !source_exists) {
      Fail(error, pm ? kTexture_ok : kTexture_bad_cache);
      return pm;
    }
    // A cache that does not load (cut short, or from a failed write) is no
    // cache: the source is converted again and the cache rewritten.
    DiagnosticPrintf("Texture cache '%s' does not load; converting '%s' again", cache, source);
    cache_exists = false;
  }

  qv_pixelmap* pm = nullptr;
  int e = from_tiffx                  ? ConvertPalettised(OpenTiff(source).get(), flags, &pm)
          : (flags & kTexture_16_bit) ? Convert16Bit(OpenTiff(source).get(), flags, &pm)
                                      : Convert8BitTrueColour(folder, source, palette, flags, &pm);
  if (e != kTexture_ok) {
    Fail(error, e);
    return nullptr;
  }
  if (flags & kTexture_write_cache) {
    const char* save_to = cache;
    char beside_folder[kMax_path_length], beside_file[kMax_path_length];
    if (!cache_is_link) {
      char local_folder[kMax_path_length];
      if (PathJoin(local_folder, folder, cache_kind) == 0) CreateFolder(local_folder);
      // A linked source keeps its cache beside the real file, with a link to it here.
      if (source_is_link && !cache_exists && CacheBesideTarget(source, cache_kind, beside_folder, beside_file)) {
        CreateFolder(beside_folder);
        WriteLinkFile(beside_file, cache);
        save_to = beside_file;
      }
    }
    tCache_filesystem compressed(!(flags & kTexture_plain_cache));
    SavePixelmapFile(save_to, pm);  // a cache that cannot be written is logged, and the old one kept
  }
  Fail(error, kTexture_ok);
  return pm;
}

qv_pixelmap* ConvertAndLoadTexture(const char* folder, const char* name, qv_pixelmap* palette, int flags, int* error) {
  int local_error = kTexture_ok;
  int* e = error ? error : &local_error;
  qv_pixelmap* pm = nullptr;
  if (!(flags & kTexture_16_bit)) pm = LoadTextureWithConversion(folder, name, palette, flags, e, 1);
  if (!pm) pm = LoadTextureWithConversion(folder, name, palette, flags, e, 0);
  if (!pm) return nullptr;
  char* identifier = QvResStrDup(pm, name);
  if (!identifier) {
    QvPixelmapFree(pm);
    Fail(e, kTexture_no_memory);
    return nullptr;
  }
  pm->identifier = identifier;
  return pm;
}

void ConvertTextureFolder(const char* folder, qv_pixelmap* palette, int flags, int* error) {
  struct Pass {
    const char* folder;
    qv_pixelmap* palette;
    int flags;
    int* error;
    std::vector<std::string>* done;
    bool record;
  };
  std::vector<std::string> done;
  int local_error = kTexture_ok;
  int* e = error ? error : &local_error;
  *e = kTexture_ok;
  auto convert = [](const char* file, void* user) {
    auto* p = static_cast<Pass*>(user);
    char name[kMax_path_length];
    SplitPath(file, nullptr, 0, name, sizeof name);
    for (const std::string& d : *p->done)
      if (StrCaseCompare(d.c_str(), name) == 0) return 0;
    if (p->record) p->done->emplace_back(name);
    qv_pixelmap* pm = ConvertAndLoadTexture(p->folder, name, p->palette, p->flags | kTexture_write_cache, p->error);
    if (!pm) return 1;
    QvPixelmapFree(pm);
    return 0;
  };
  char sub[kMax_path_length];
  if (!(flags & kTexture_16_bit) && PathJoin(sub, folder, "TIFFX") == 0) {
    Pass pass{folder, palette, flags, e, &done, true};
    if (ForEachFileInDirectory(sub, convert, &pass)) return;
  }
  if (PathJoin(sub, folder, "TIFFRGB") == 0) {
    Pass pass{folder, palette, flags, e, &done, false};
    ForEachFileInDirectory(sub, convert, &pass);
  }
}

qv_pixelmap* LoadTiffPixelmap(const char* path, int palette_16) {
  tTiff_handle tif = OpenTiff(path);
  if (!tif) return nullptr;
  qv_pixelmap* pm = nullptr;
  if (tif->photometric == 2) {
    Convert16Bit(tif.get(), 0, &pm);
  } else if (tif->photometric == 3) {
    ConvertPalettised(tif.get(), kTexture_attach_palette | (palette_16 ? kTexture_palette_565 : 0), &pm);
  }
  if (pm) pm->identifier = QvResStrDup(pm, "pixelmap");
  return pm;
}
