// Converts a map into the form the pixel routines read: 0xAARRGGBB texels,
// top row first with no padding, plus the raw indices of an indexed map.
#include <cstring>
#include <new>

#include "drivers/rasteriser/raster_local.h"

namespace {

constexpr int32_t kMaxTextureSide = 32768;

uint32_t Expand565(uint32_t p) {
  const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
  return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

uint32_t Expand1555(uint32_t p) {
  const uint32_t r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
  return (p & 0x8000 ? 0xFF000000u : 0u) | ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
}

uint32_t Expand4444(uint32_t p) {
  return ((p >> 12) & 15) * 0x11000000u + ((p >> 8) & 15) * 0x110000u + ((p >> 4) & 15) * 0x1100u + (p & 15) * 0x11u;
}

uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// The colour of palette entry i (RGB only); missing palettes give a grey ramp.
uint32_t PaletteColour(const RasterSurface& src, int i) {
  if (!src.palette) return static_cast<uint32_t>(i) * 0x010101u;
  if (i >= src.palette_count) return 0;
  const uint8_t* base = static_cast<const uint8_t*>(src.palette);
  if (src.palette_type == RASTER_RGB_565) return Expand565(Load16(base + 2 * i));
  uint32_t v;
  std::memcpy(&v, base + 4 * i, 4);
  return v & 0xFFFFFFu;
}

// Opaque texels: alpha 255, except 0 on a raw 0 so that a colour key can drop it.
uint32_t OpaqueTexel(uint32_t rgb, uint32_t raw) { return raw ? (rgb | 0xFF000000u) : rgb; }

}  // namespace

int RasterTexturePrepare(RasterTexture* tex, const RasterSurface& src) {
  const bool known = src.type == RASTER_INDEX_8 || src.type == RASTER_RGB_565 || src.type == RASTER_ARGB_4444 ||
                     src.type == RASTER_ARGB_1555;
  if (!known || !src.pixels || src.width <= 0 || src.height <= 0 || src.width > kMaxTextureSide ||
      src.height > kMaxTextureSide)
    return 4098;
  const int64_t row_length = src.type == RASTER_INDEX_8 ? src.width : 2 * static_cast<int64_t>(src.width);
  if (src.row_bytes < row_length && -static_cast<int64_t>(src.row_bytes) < row_length)
    return 4098;  // rows would overlap
  const size_t count = static_cast<size_t>(src.width) * static_cast<size_t>(src.height);
  // A texture converted again at its size (one drawn into or animated every
  // frame) keeps its buffers, so that nothing is allocated per frame.
  const bool reuse = tex->argb && tex->width == src.width && tex->height == src.height;
  std::unique_ptr<uint32_t[]> argb =
      reuse ? std::move(tex->argb) : std::unique_ptr<uint32_t[]>(new (std::nothrow) uint32_t[count]);
  std::unique_ptr<uint8_t[]> index;
  if (src.type == RASTER_INDEX_8)
    index = reuse && tex->index ? std::move(tex->index) : std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[count]);
  if (!argb || (src.type == RASTER_INDEX_8 && !index)) {
    if (reuse) tex->argb = std::move(argb);  // a failure leaves the texture as it was
    return 4099;
  }

  uint32_t palette[256];
  if (src.type == RASTER_INDEX_8)
    for (int i = 0; i < 256; ++i) palette[i] = OpaqueTexel(PaletteColour(src, i), static_cast<uint32_t>(i));
  for (int32_t y = 0; y < src.height; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(src.pixels) + static_cast<ptrdiff_t>(y) * src.row_bytes;
    uint32_t* out = argb.get() + static_cast<size_t>(y) * static_cast<size_t>(src.width);
    for (int32_t x = 0; x < src.width; ++x) {
      switch (src.type) {
        case RASTER_INDEX_8:
          out[x] = palette[row[x]];
          index[static_cast<size_t>(y) * static_cast<size_t>(src.width) + static_cast<size_t>(x)] = row[x];
          break;
        case RASTER_RGB_565: {
          const uint32_t p = Load16(row + 2 * x);
          out[x] = OpaqueTexel(Expand565(p), p);
          break;
        }
        case RASTER_ARGB_4444:
          out[x] = Expand4444(Load16(row + 2 * x));
          break;
        default:
          out[x] = Expand1555(Load16(row + 2 * x));
          break;
      }
    }
  }
  tex->argb = std::move(argb);
  tex->index = std::move(index);
  tex->width = src.width;
  tex->height = src.height;
  tex->source_type = src.type;
  tex->has_alpha = src.type == RASTER_ARGB_4444 || src.type == RASTER_ARGB_1555;
  return 0;
}
