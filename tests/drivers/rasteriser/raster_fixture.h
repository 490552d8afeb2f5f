// Helpers for rasteriser tests: small targets with guard memory around them,
// screen vertices from plain numbers, and drawing through a begun block.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "drivers/rasteriser/raster.h"

// A screen vertex from already scaled components (pixels, depth units, 0..255).
struct V {
  float sx, sy, sz = 0.0f, w = 1.0f, u = 0.0f, v = 0.0f;
  float r = 255.0f, g = 255.0f, b = 255.0f, a = 255.0f;
};

inline qv_screen_vertex ScreenVertex(const V& in) {
  qv_screen_vertex s{};
  s.w[QV_SV_FLAGS].u = 0x0FFF0000u;
  s.w[QV_SV_W].f = in.w;
  s.w[QV_SV_SX].f = in.sx;
  s.w[QV_SV_SY].f = in.sy;
  s.w[QV_SV_SZ].f = in.sz;
  s.w[QV_SV_U].f = in.u;
  s.w[QV_SV_V].f = in.v;
  s.w[QV_SV_A].f = in.a;
  s.w[QV_SV_R].f = in.r;
  s.w[QV_SV_G].f = in.g;
  s.w[QV_SV_B].f = in.b;
  return s;
}

constexpr uint16_t Rgb565(int r, int g, int b) {
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// A w x h colour buffer (RGB_565 or INDEX_8) and a DEPTH_16 buffer, each inside
// a larger block whose border must stay untouched.
struct Target {
  static constexpr int kBorder = 3;
  int w, h, stride;
  bool index8;
  std::vector<uint16_t> colour_mem, depth_mem;
  std::vector<uint8_t> index_mem;
  RasterState state;

  Target(int width, int height, bool eight_bit = false)
      : w(width), h(height), stride(width + 2 * kBorder), index8(eight_bit) {
    const size_t n = static_cast<size_t>(stride) * static_cast<size_t>(h + 2 * kBorder);
    colour_mem.assign(n, 0xA5A5);
    depth_mem.assign(n, 0xA5A5);
    index_mem.assign(n, 0xA5);
    ClearColour(0);
    ClearDepth(0xFFFF);
    state.colour = eight_bit ? RasterSurface{&index_mem[Offset(0, 0)], stride, w, h, RASTER_INDEX_8}
                             : RasterSurface{&colour_mem[Offset(0, 0)], stride * 2, w, h, RASTER_RGB_565};
    state.depth = RasterSurface{&depth_mem[Offset(0, 0)], stride * 2, w, h, RASTER_DEPTH_16};
  }
  size_t Offset(int x, int y) const { return static_cast<size_t>(y + kBorder) * stride + (x + kBorder); }
  uint16_t& At(int x, int y) { return colour_mem[Offset(x, y)]; }
  uint8_t& Index(int x, int y) { return index_mem[Offset(x, y)]; }
  uint16_t& Depth(int x, int y) { return depth_mem[Offset(x, y)]; }
  void ClearColour(int value) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        At(x, y) = static_cast<uint16_t>(value);
        Index(x, y) = static_cast<uint8_t>(value);
      }
  }
  void ClearDepth(uint16_t value) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Depth(x, y) = value;
  }
  // True when nothing outside the w x h areas was written.
  bool BordersIntact() const {
    for (int y = 0; y < h + 2 * kBorder; ++y)
      for (int x = 0; x < stride; ++x) {
        const bool inside = x >= kBorder && x < kBorder + w && y >= kBorder && y < kBorder + h;
        const size_t i = static_cast<size_t>(y) * stride + x;
        if (!inside && (colour_mem[i] != 0xA5A5 || depth_mem[i] != 0xA5A5 || index_mem[i] != 0xA5)) return false;
      }
    return true;
  }
  // Pixels of the colour buffer, row by row (8-bit values widened).
  std::vector<uint16_t> Pixels() {
    std::vector<uint16_t> out;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out.push_back(index8 ? Index(x, y) : At(x, y));
    return out;
  }
  std::vector<uint16_t> Depths() {
    std::vector<uint16_t> out;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) out.push_back(Depth(x, y));
    return out;
  }
};

struct Tri {
  V a, b, c;
};

// Begins a batch of type on state and draws each primitive (vertices taken in
// threes, twos or ones by type).
inline void DrawAll(const RasterState& state, const std::vector<V>& verts, uint32_t type = RASTER_TRIANGLE,
                    bool reference = false) {
  RasterBlock rb;
  ASSERT_EQ(RasterBegin(&rb, &state, type, reference), 0);
  const size_t n = type == RASTER_TRIANGLE ? 3 : type == RASTER_LINE ? 2 : 1;
  for (size_t i = 0; i + n <= verts.size(); i += n) {
    qv_screen_vertex s[3];
    for (size_t k = 0; k < n; ++k) s[k] = ScreenVertex(verts[i + k]);
    rb.block.draw(&rb.block, &s[0], n > 1 ? &s[1] : nullptr, n > 2 ? &s[2] : nullptr);
  }
}

// An INDEX_8 table 256 wide of rows rows, filled by fn(row, column).
template <class Fn>
std::vector<uint8_t> MakeTable(int rows, Fn fn) {
  std::vector<uint8_t> t(static_cast<size_t>(rows) * 256);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < 256; ++c) t[static_cast<size_t>(r) * 256 + c] = static_cast<uint8_t>(fn(r, c));
  return t;
}

inline RasterSurface TableSurface(std::vector<uint8_t>& t, int rows) {
  return RasterSurface{t.data(), 256, 256, rows, RASTER_INDEX_8};
}

// Tiny deterministic generator for scene coordinates.
struct Lcg {
  uint32_t s;
  float Next() {  // 0..1
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 16777216.0f;
  }
};
