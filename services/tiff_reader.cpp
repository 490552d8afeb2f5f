// TIFF images through libtiff, over standard streams opened by the path layer.
#include "services/tiff_reader.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstring>
#include <vector>

#include "os/os.h"
#include "services/fatal_errors.h"

namespace {

// Connects libtiff to a standard FILE stream through a set of callbacks, to read the first image
// of a file row by row or to write a whole 8-bit image. Both directions go through OpenOver, which
// hands the stream to libtiff as the handle that every callback receives. Once an open succeeds
// the stream belongs to the TIFF handle, and TIFFClose closes it through StreamClose. When an open
// fails the stream is still open, and the caller of OpenOver must close it.
FILE* Stream(thandle_t h) { return static_cast<FILE*>(h); }

// A size of zero or less returns early, because a negative one cast to size_t would become a huge
// request. A short count tells libtiff that the read failed or ran out of data.
tmsize_t StreamRead(thandle_t h, void* buffer, tmsize_t size) {
  return size <= 0 ? 0 : static_cast<tmsize_t>(fread(buffer, 1, static_cast<size_t>(size), Stream(h)));
}
tmsize_t StreamWrite(thandle_t h, void* buffer, tmsize_t size) {
  return size <= 0 ? 0 : static_cast<tmsize_t>(fwrite(buffer, 1, static_cast<size_t>(size), Stream(h)));
}
toff_t StreamSeek(thandle_t h, toff_t offset, int whence) {
  // Offsets are signed for the relative seeks, as libtiff's own streams take them.
  if (fseek(Stream(h), static_cast<long>(static_cast<int64_t>(offset)), whence) != 0) return static_cast<toff_t>(-1);
  // fseek reports only success, while libtiff expects the new absolute position, so it is asked
  // for separately.
  long at = ftell(Stream(h));
  return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}
int StreamClose(thandle_t h) { return fclose(Stream(h)); }
// Measures by seeking to the end, then puts the position back so that libtiff's next read is not
// disturbed. A stream that cannot be measured counts as empty.
toff_t StreamSize(thandle_t h) {
  FILE* f = Stream(h);
  long at = ftell(f);
  if (at < 0 || fseek(f, 0, SEEK_END) != 0) return 0;
  long end = ftell(f);
  fseek(f, at, SEEK_SET);
  return end < 0 ? 0 : static_cast<toff_t>(end);
}
// Returning 0 tells libtiff that mapping is unavailable, so it falls back to StreamRead.
int NoMap(thandle_t, void**, toff_t*) { return 0; }
void NoUnmap(thandle_t, void*, toff_t) {}

// libtiff's own messages go to the opt-in diagnostic log, never to the screen.
void Report(const char* module, const char* format, va_list args) {
  // Longer messages are cut to 255 characters and the terminator.
  char text[256];
  vsnprintf(text, sizeof text, format, args);
  DiagnosticPrintf("TIFF %s: %s", module ? module : "", text);
}

// libtiff keeps these handlers for the whole process, so one installation before the first open
// serves every later image.
void InstallHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  TIFFSetErrorHandler(Report);
  TIFFSetWarningHandler(Report);
}

TIFF* OpenOver(FILE* stream, const char* name, const char* mode) {
  InstallHandlers();
  return TIFFClientOpen(name ? name : "", mode, stream, StreamRead, StreamWrite, StreamSeek, StreamClose, StreamSize,
                        NoMap, NoUnmap);
}

}  // namespace

// Takes over the stream whether or not the open succeeds. A null stream is accepted, so TiffOpen
// can pass on a failed file open unchecked.
tTiff_image* TiffOpenStream(FILE* stream, const char* name) {
  if (!stream) return nullptr;
  // "m": no memory mapping, every read goes through the stream.
  TIFF* tif = OpenOver(stream, name, "rm");
  if (!tif) {
    fclose(stream);
    return nullptr;
  }
  // TIFFGetField leaves its output alone when a tag is absent. A missing height therefore stays 0,
  // and TiffReadRow then refuses every row.
  uint32_t width = 0, height = 0;
  uint16_t samples = 1, bits = 1, planar = PLANARCONFIG_CONTIG, photometric = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  // This tag has no default, and 0 is a real photometric value, so its presence is kept apart and
  // absence becomes -1.
  bool has_photometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) == 1;
  // With 100 pixels of three 8-bit samples this is 300 bytes when contiguous, but 100 when each
  // sample has its own plane. A failed size becomes 0, which TiffReadRow also refuses.
  tmsize_t row = TIFFScanlineSize(tif);
  auto* image = new tTiff_image{
      .handle = tif,
      .stream = stream,
      .width = width,
      .height = height,
      .samples = samples,
      .bits = bits,
      .photometric = has_photometric ? photometric : -1,
      .contiguous = planar == PLANARCONFIG_CONTIG ? 1 : 0,
      .row_bytes = row > 0 ? static_cast<size_t>(row) : 0,
  };
  return image;
}

tTiff_image* TiffOpen(const char* path) {
  if (!path) return nullptr;
  return TiffOpenStream(OsFileOpen(path, "rb"), path);
}

void TiffClose(tTiff_image* image) {
  if (!image) return;
  // Must come before the delete, which would lose the handle. The stream field must not be closed
  // separately.
  TIFFClose(image->handle);  // closes the stream too
  delete image;
}

int TiffReadRow(tTiff_image* image, uint32_t row, uint8_t* buffer, size_t size) {
  if (!image || !buffer || image->row_bytes == 0 || size < image->row_bytes || row >= image->height) return 0;
  // The last argument selects plane 0, which matters only when contiguous is 0.
  return TIFFReadScanline(image->handle, buffer, row, 0);
}

// The arrays belong to the libtiff handle, so they must not be freed or used after TiffClose. On
// false the outputs are left untouched.
bool TiffColourMap(tTiff_image* image, const uint16_t** red, const uint16_t** green, const uint16_t** blue) {
  uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  if (!image || TIFFGetField(image->handle, TIFFTAG_COLORMAP, &r, &g, &b) != 1 || !r || !g || !b) return false;
  *red = r, *green = g, *blue = b;
  return true;
}

bool TiffWrite(const char* path, uint32_t width, uint32_t height, int samples, const uint8_t* pixels,
               const uint16_t* colour_map, bool compressed) {
  // One sample is written as a palette image, so it cannot do without a map. Two samples are also
  // accepted, as grey with alpha.
  if (!path || !pixels || width == 0 || height == 0 || samples < 1 || samples > 4 || (samples == 1 && !colour_map))
    return false;
  FILE* f = OsFileOpen(path, "w+b");
  if (!f) return false;
  TIFF* tif = OpenOver(f, path, "w");
  if (!tif) {
    fclose(f);
    return false;
  }
  // The sample count and bit depth are set before the colour map and extra samples, because
  // libtiff uses them to size and check those tags.
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compressed ? COMPRESSION_LZW : COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  if (samples == 1) {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    // The map is planar: red at 0, green at 256 and blue at 512, so it holds 768 values in all.
    TIFFSetField(tif, TIFFTAG_COLORMAP, colour_map, colour_map + 256, colour_map + 512);
  } else {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    if (samples == 4 || samples == 2) {
      uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
  }
  const size_t row_bytes = static_cast<size_t>(width) * static_cast<size_t>(samples);
  // TIFFWriteScanline takes a writable buffer and may alter it while encoding, so each row is
  // copied and the caller's pixels stay unchanged.
  std::vector<uint8_t> row(row_bytes);
  bool ok = true;
  for (uint32_t y = 0; ok && y < height; ++y) {
    memcpy(row.data(), pixels + y * row_bytes, row_bytes);
    ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
  }
  // Runs after a failed row too, since it frees the handle and closes f.
  TIFFClose(tif);
  return ok;
}
