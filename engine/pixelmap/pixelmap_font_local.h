// Compile-time builder of the built-in font tables from glyph art: each glyph
// is a string of rows separated by spaces, '#' a drawn pixel, '.' a clear one;
// the row length is the glyph's width.
#pragma once

#include <array>
#include <cstdint>

struct FontGlyphArt {
  uint8_t code;
  const char* rows;
};

// Arms of a box-drawing glyph: weights of up, down, left, right (0 none, 1 single, 2 double).
struct FontBoxArt {
  uint8_t code;
  uint8_t up, down, left, right;
};

template <std::size_t Bytes>
struct FontTables {
  std::array<uint8_t, 256> widths{};
  std::array<uint16_t, 256> encoding{};
  std::array<uint8_t, Bytes> glyphs{};
};

constexpr int FontArtWidth(const char* rows) {
  int w = 0;
  while (rows[w] == '#' || rows[w] == '.') ++w;
  return w;
}
constexpr int FontRowBytes(int width) { return (width + 7) / 8; }

// Bytes of every glyph plus the blank that encoding 0 names (as wide as the
// widest row the font draws).
template <std::size_t N, std::size_t M>
constexpr std::size_t FontBytes(const FontGlyphArt (&art)[N], const FontBoxArt (&)[M], int height, int box_width) {
  std::size_t total = static_cast<std::size_t>(2 * height);
  for (const FontGlyphArt& g : art) total += static_cast<std::size_t>(FontRowBytes(FontArtWidth(g.rows)) * height);
  total += M * static_cast<std::size_t>(FontRowBytes(box_width) * height);
  return total;
}

template <std::size_t Bytes, std::size_t N, std::size_t M>
constexpr FontTables<Bytes> FontBuild(const FontGlyphArt (&art)[N], const FontBoxArt (&boxes)[M], int height,
                                      int blank_width, int box_width) {
  FontTables<Bytes> t{};
  for (auto& w : t.widths) w = static_cast<uint8_t>(blank_width);
  std::size_t at = static_cast<std::size_t>(2 * height);  // offset 0: the blank
  for (const FontGlyphArt& g : art) {
    int w = FontArtWidth(g.rows), rb = FontRowBytes(w);
    t.widths[g.code] = static_cast<uint8_t>(w);
    t.encoding[g.code] = static_cast<uint16_t>(at);
    const char* p = g.rows;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < w; ++x, ++p) {
        if (*p == '#') t.glyphs[at + static_cast<std::size_t>(y * rb + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
      if (*p == ' ') ++p;
    }
    at += static_cast<std::size_t>(rb * height);
  }
  const int cx = (box_width - 1) / 2, cy = (height - 1) / 2, rb = FontRowBytes(box_width);
  for (const FontBoxArt& b : boxes) {
    t.widths[b.code] = static_cast<uint8_t>(box_width);
    t.encoding[b.code] = static_cast<uint16_t>(at);
    auto set = [&](int x, int y) {
      if (x >= 0 && x < box_width && y >= 0 && y < height)
        t.glyphs[at + static_cast<std::size_t>(y * rb + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    };
    // A single arm runs along the centre line; a double one along the lines either side.
    auto vertical = [&](int weight, int y0, int y1) {
      for (int y = y0; y <= y1; ++y) {
        if (weight == 1) set(cx, y);
        if (weight == 2) set(cx - 1, y), set(cx + 1, y);
      }
    };
    auto horizontal = [&](int weight, int x0, int x1) {
      for (int x = x0; x <= x1; ++x) {
        if (weight == 1) set(x, cy);
        if (weight == 2) set(x, cy - 1), set(x, cy + 1);
      }
    };
    vertical(b.up, 0, cy);
    vertical(b.down, cy, height - 1);
    horizontal(b.left, 0, cx);
    horizontal(b.right, cx, box_width - 1);
    at += static_cast<std::size_t>(rb * height);
  }
  return t;
}
