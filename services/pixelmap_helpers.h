// Helpers over engine pixelmaps: allocation and loading with the origin
// reset, loading every image of a folder, copies of 8-bit pictures into
// 16-bit screens through a cached 16-bit palette, palette fixes, 5-6-5 to
// 5-5-5 conversion, the byte-exact BMP forms of the screen dump and the
// run-length encoders.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct qv_pixelmap;

// QvPixelmapAllocate with the origin at (0, 0).
qv_pixelmap* AllocatePixelmap(uint8_t type, int width, int height, void* pixels, int flags);
// A new pixelmap of pm's type and size holding a copy of its pixels (a
// screen or a palette kept aside to be put back); NULL without memory.
// QvPixelmapClone alone copies no pixels.
qv_pixelmap* CopyOfPixelmap(qv_pixelmap* pm);
// QvPixelmapAllocateSub with the values narrowed to 16 bits, origin (0, 0).
qv_pixelmap* AllocateSubPixelmap(qv_pixelmap* parent, int x, int y, int width, int height);
// The image at path (folder and name, its extension ignored) through the
// game's folder loader with the current palette.
qv_pixelmap* LoadPixelmapAtPath(const char* path);
// The same; 1 with *pixelmap set when one came back and nothing failed.
int TryLoadPixelmapAtPath(const char* path, qv_pixelmap** pixelmap);
// QvPixelmapLoad with the origin at (0, 0) and each row's bytes padded
// (with zeros) to a multiple of 4; a mip chain keeps its packed levels. NULL
// when the file gives no pixelmap or there is no memory for the rows.
qv_pixelmap* LoadPixelmapAlignRows(const char* file_name);
// The images of the image folder name (its last four characters, the
// extension, are cut off in place; a shorter name becomes ""): the current
// screen mode's folder first, else the base folder, up to max into out.
// Returns the number stored.
int LoadPixelmapsFromFolder(char* name, qv_pixelmap** out, int max);
// The image names of folder in load order: the upper-cased base names of the
// files containing ".PIX" or ".TIF" in TIFFX (conversion on; all of them),
// then those not yet listed of PIX8, TIFFRGB (conversion on) and PIX16, at
// most kMax_directory_images. Returns the count.
constexpr int kMax_directory_images = 1000;
int CollectImageNames(const char* folder, std::vector<std::string>* names);
// Cuts a w x h copy from (sx, sy) of src to (dx, dy) of dst (pixels from the
// top left) to what lies inside both; false when nothing is left.
bool ClipPixelmapCopy(const qv_pixelmap* dst, int& dx, int& dy, const qv_pixelmap* src, int& sx, int& sy, int& w,
                      int& h);
void CopyPixelmapRectangle(qv_pixelmap* dst, int dx, int dy, qv_pixelmap* src, int sx, int sy, int w, int h);
void FillPixelmapRectangle(qv_pixelmap* pixelmap, int x, int y, int w, int h, uint32_t colour);

// The 16-bit colour of palette entry (0x00RRGGBB) for the back screen's type
// (5-5-5 or 5-6-5; any other type is an engine failure and 0).
uint16_t Get16BitPaletteColour(const qv_pixelmap* palette, int index);
// The cached 1 x 256 16-bit palette of palette, made again only when another
// palette is passed. No memory for it is fatal error 94.
qv_pixelmap* Get16BitPalette(const qv_pixelmap* palette);
// Forgets the cached 16-bit palette (tests).
void Reset16BitPalette();
// The cached 16-bit palette is made again on its next use: the entries of the
// palette it was made from have changed.
void Mark16BitPaletteChanged();
// Frees the cached 16-bit palette while the engine that allocated it still
// runs (the engine's end), so a later begin makes a new one.
void Release16BitPalette();

// Each of the first width pixels of source rows 0..rows-1 twice, into
// destination rows y + 2i and y + 2i + 1 from column 0. A width above 640 is
// fatal error 94.
void Double8BitTo16BitPixelmap(qv_pixelmap* dst, const qv_pixelmap* src, const qv_pixelmap* palette, int y, int width,
                               int rows);
// Width pixels of source rows 0.. into destination rows first_row.. (pixels of one size).
void CopyRowsThroughBuffer(qv_pixelmap* dst, const qv_pixelmap* src, int ignored, int first_row, int width, int rows);
// Same types: QvPixelmapCopy; an 8-bit source into a 16-bit destination:
// every pixel of dst through the current palette; otherwise nothing.
void CopyPixelmapConvertingDepth(qv_pixelmap* dst, qv_pixelmap* src);
// 8-bit source pixels into a 16-bit destination at the same place, over the
// source's (Copy8BitTo16BitPixelmap) or the destination's (FitDest) size.
void Copy8BitTo16BitPixelmap(qv_pixelmap* dst, const qv_pixelmap* src, const qv_pixelmap* palette);
void Copy8BitTo16BitFitDest(qv_pixelmap* dst, const qv_pixelmap* src, const qv_pixelmap* palette);
// A w x h rectangle from (sx, sy) of src to (dx, dy) of dst, source index 0
// not copied: with both origins added and clipped to both pixelmaps; without
// the origins; with the origins but unclipped (the caller keeps it inside);
// and sheared, each destination row shifted right by the accumulated 16.16
// step, clipped row by row.
void CopyRect8To16Transparent(qv_pixelmap* dst, int dx, int dy, const qv_pixelmap* src, int sx, int sy, int w, int h,
                              const qv_pixelmap* palette);
void CopyRect8To16TransparentNoOrigin(qv_pixelmap* dst, int dx, int dy, const qv_pixelmap* src, int sx, int sy, int w,
                                      int h, const qv_pixelmap* palette);
void CopyRect8To16TransparentUnclipped(qv_pixelmap* dst, int dx, int dy, const qv_pixelmap* src, int sx, int sy, int w,
                                       int h, const qv_pixelmap* palette);
void CopyRect8To16TransparentSheared(qv_pixelmap* dst, int dx, int dy, const qv_pixelmap* src, int sx, int sy, int w,
                                     int h, const qv_pixelmap* palette, int32_t step);

// Entry 0 becomes black and every other black entry 0x010101; the palette is
// updated when anything changed. Returns 1 when anything changed.
int FixPaletteBlacks(qv_pixelmap* palette);
// On a 5-5-5 screen a 5-6-5 pixelmap with pixels is converted in place.
void ConvertPixelmap565To555(qv_pixelmap* pixelmap, int screen_type);

// The screen dump's BMP forms. 8-bit: the pixelmap's row bytes as its width
// and the palette's 256 entries; 24-bit: from 5-6-5 pixels, rows unpadded.
// Both end with two zero bytes. False when a write fails.
bool WriteBmp8(FILE* file, const qv_pixelmap* screen, const qv_pixelmap* palette);
bool WriteBmp24(FILE* file, const qv_pixelmap* screen);
// The 24-bit form into a new file at path (resolved like every data path), as
// the screenshot hook and the tests that keep pictures write them. False when
// the file cannot be written whole or the pixelmap is not 16-bit.
bool WriteBmp24File(const char* path, const qv_pixelmap* screen);

// Run-length forms of an 8-bit pixelmap (runs of at most 127 pixels) and of
// its 16-bit colours through the cached palette (at most 62): a new block the
// caller frees with QvMemFree, NULL when there is no memory.
uint8_t* RunLengthEncodePixelmap(const qv_pixelmap* pixelmap);
uint8_t* RunLengthEncodePixelmap16(const qv_pixelmap* pixelmap, const qv_pixelmap* palette);
// Byte-swaps the 32-bit words of each row (width / 2 words a row).
void ByteSwapPixelmapWords(qv_pixelmap* pixelmap);
