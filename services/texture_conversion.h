// Textures delivered as TIFF images and converted on first use into engine
// pixelmaps, kept in a cache of pixelmap files beside the sources.
//
// A texture folder has up to four subfolders: TIFFX (palettised sources),
// TIFFRGB (true-colour sources), PIX8 and PIX16 (the caches of 8- and 16-bit
// pixelmaps, engine pixelmap datafiles written through the compressed file
// system). A file in any of them may instead be a one-line link file naming
// the real file by its path under the data directory. The default palette of
// 8-bit conversions is PALETTE\DEFAULT.ACT in the texture folder: 256 entries
// of red, green and blue bytes.
#pragma once

#include <cstdint>

struct qv_filesystem;
struct qv_pixelmap;

// Conversion flags.
enum : int {
  kTexture_16_bit = 0x01,          // a 16-bit pixelmap (cache PIX16); clear: 8-bit (PIX8)
  kTexture_1555 = 0x02,            // four-sample sources: 1-5-5-5 instead of 4-4-4-4
  kTexture_write_cache = 0x04,     // write what was converted into the cache
  kTexture_attach_palette = 0x08,  // the 8-bit pixelmap keeps its palette as its map
  kTexture_palette_565 = 0x10,     // that palette is 5-6-5 instead of 32-bit
  kTexture_force = 0x20,           // convert even when the cache is up to date
  kTexture_plain_cache = 0x40,     // write the cache without compression
};

// Error codes.
enum : int {
  kTexture_ok = 0,
  kTexture_no_source = 1,   // no source and no usable cache
  kTexture_no_memory = 2,   // also a short 8-bit true-colour read, or the name could not be set
  kTexture_bad_cache = 3,   // the cache file could not be loaded
  kTexture_bad_tiff = 4,    // cannot be opened, does not fit the kind, or too few rows
  kTexture_no_palette = 5,  // the default palette file could not be read
};

// Pixel types made here beside the engine's named ones.
constexpr uint8_t kTexture_type_4444 = 18;
constexpr uint8_t kTexture_type_1555 = 31;

// The file system the caches are written and read through (the game's gzip
// streams); NULL: the current one. Returns the one it replaces.
const qv_filesystem* SetCompressedFilesystem(const qv_filesystem* filesystem);

// Loads texture name of folder: unless kTexture_16_bit is set, from TIFFX
// first; when that yields nothing (and always for 16-bit), from TIFFRGB. The
// result is named name. NULL with *error set when nothing came of it.
qv_pixelmap* ConvertAndLoadTexture(const char* folder, const char* name, qv_pixelmap* palette, int flags, int* error);
// One source kind: converts the TIFF when the cache is missing or older, the
// request is 8-bit from TIFFRGB or kTexture_force is set (writing the cache
// with kTexture_write_cache); else loads the cache.
qv_pixelmap* LoadTextureWithConversion(const char* folder, const char* name, qv_pixelmap* palette, int flags,
                                       int* error, int from_tiffx);
// Converts every TIFF of folder's TIFFX (unless 16-bit) and then TIFFRGB
// (names already converted from TIFFX skipped) with the cache written; the
// first error stops it and is left in *error.
void ConvertTextureFolder(const char* folder, qv_pixelmap* palette, int flags, int* error);
// Reads a TIFF directly: true colour to 5-6-5 or 4-4-4-4, palettised to 8-bit
// with the file's colour map as palette (32-bit, or 5-6-5 with palette_16);
// anything else, or a file that does not fit, NULL.
qv_pixelmap* LoadTiffPixelmap(const char* path, int palette_16);

// The index 1..255 of the palette entry nearest colour (0x00RRGGBB) by squared
// distance, the lowest on ties; index 0 is never chosen.
int NearestPaletteIndex(uint32_t colour, const qv_pixelmap* palette);
// A 256-entry palette of rgb (768 bytes of red, green, blue): 5-6-5 with
// as_565, else 32-bit with only entry 0 black (other blacks become 1,1,1).
qv_pixelmap* MakeTexturePalette(const uint8_t* rgb, int as_565, const char* name);

// 1 when path (or path.lnk) is a link file: out (out_size bytes) gets its
// target under the data directory. A target that leaves the data directory
// (an absolute path or a ".." part) is refused: 0.
int ReadLinkFile(char* out, unsigned out_size, const char* path);
// Writes a link file at link_path naming target; 0, or 1 when it cannot be opened.
int WriteLinkFile(const char* target, const char* link_path);
// Saves pm as the pixelmap file path through the current file system,
// replacing an old file only when the new one was written whole (it is read
// back and compared); false, the old file kept and the failure logged, else.
bool SavePixelmapFile(const char* path, qv_pixelmap* pm);
// Nanoseconds since the epoch (as fine as the file system keeps them), 0
// when the file cannot be examined.
int64_t FileModificationTime(const char* path);
int FileExists(const char* path);
void CreateFolder(const char* path);
// Calls callback(name, user) for every file of folder that is not a folder or
// hidden, in name order, until one returns non-zero; a name ending in ".lnk"
// is passed without it. Returns the last callback result (0 when the folder
// cannot be read or holds nothing).
int ForEachFileInDirectory(const char* folder, int (*callback)(const char* name, void* user), void* user);
