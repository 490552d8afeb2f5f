// The one way the game reads TIFF images: libtiff over a stream opened
// through the case-insensitive path layer, with the image's header fields
// read once and its rows handed out one at a time. A TIFF is outside input:
// callers check the fields against what they can take before allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct tiff;

// An open TIFF and the fields of its first image.
struct tTiff_image {
  tiff* handle;
  FILE* stream;
  uint32_t width;
  uint32_t height;
  int samples;       // samples per pixel (1 when the file does not say)
  int bits;          // bits per sample (1 when the file does not say)
  int photometric;   // -1 when the file does not say
  int contiguous;    // 1 when the samples of a pixel are stored together
  size_t row_bytes;  // bytes of one scan line as libtiff reads it
};

// Opens path (resolved like every data path) for reading; NULL when it cannot
// be opened or is not a TIFF. Close it with TiffClose.
tTiff_image* TiffOpen(const char* path);
// The same over an open stream, which the image then owns; name is only for
// messages. NULL (the stream closed) when it is not a TIFF.
tTiff_image* TiffOpenStream(FILE* stream, const char* name);
void TiffClose(tTiff_image* image);

// Reads scan line row into buffer, which must hold size >= row_bytes bytes;
// 1 when read, 0 or less when not (a short buffer reads nothing).
int TiffReadRow(tTiff_image* image, uint32_t row, uint8_t* buffer, size_t size);

// The file's colour map: three arrays of 1 << bits 16-bit components (red,
// green, blue). False when it has none.
bool TiffColourMap(tTiff_image* image, const uint16_t** red, const uint16_t** green, const uint16_t** blue);

// Writes an 8-bit image of width x height with samples per pixel (1: a
// palettised image with colour map, which must then hold 256 entries of each
// component; 3: RGB; 4: RGB with unassociated alpha) from rows of width x
// samples bytes; path is resolved like every data path; compressed files
// use LZW. False when the file cannot be written whole. Used by the sample
// data and the tests.
bool TiffWrite(const char* path, uint32_t width, uint32_t height, int samples, const uint8_t* pixels,
               const uint16_t* colour_map, bool compressed = false);
