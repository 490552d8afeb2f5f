// Pixel block routines: the loops that write, read, fill, copy and bit-expand
// raw pixel memory for the memory device. Callers have clipped already.
#include <cstring>

#include "engine/pixelmap/qv_pixelmap.h"

// Stores, loads, fills, copies and bit-expands pixels of one to four bytes at raw addresses; bpp
// counts bytes here, not bits. The row routines step through memory and call the run routines once
// a row, and the bit expander ends in a single-pixel write for each set bit. No state is kept
// between calls, and the qualifier arguments are passed along without affecting the result. A bpp
// outside 1 to 4 writes nothing, and reading with one gives 0.
void QvPixelWrite(uint8_t* address, uint32_t, int bpp, uint32_t colour) {
  switch (bpp) {
    case 1:
      address[0] = static_cast<uint8_t>(colour);
      break;
    case 2: {
      // Going through memcpy keeps the store valid when the address is not even.
      uint16_t v = static_cast<uint16_t>(colour);
      memcpy(address, &v, 2);
      break;
    }
    case 3:
      // The low byte goes first, so 0x112233 is stored as 33 22 11; QvPixelRead joins the bytes in
      // the same order.
      address[0] = static_cast<uint8_t>(colour);
      address[1] = static_cast<uint8_t>(colour >> 8);
      address[2] = static_cast<uint8_t>(colour >> 16);
      break;
    case 4:
      memcpy(address, &colour, 4);
      break;
    default:
      break;
  }
}

uint32_t QvPixelRead(const uint8_t* address, uint32_t, int bpp) {
  switch (bpp) {
    case 1:
      return address[0];
    case 2: {
      uint16_t v;
      memcpy(&v, address, 2);
      return v;
    }
    case 3:
      return address[0] | (address[1] << 8) | (static_cast<uint32_t>(address[2]) << 16);
    case 4: {
      uint32_t v;
      memcpy(&v, address, 4);
      return v;
    }
    default:
      return 0;
  }
}

uint32_t QvDataSegmentSelector() { return 0; }

namespace {
// Fills bytes bytes with a repeating 8-byte pattern that starts at address.
// A pattern of one byte repeated (black, white, a cleared depth buffer) is a
// plain byte fill; any other goes in 32-byte stores through the middle.
void FillPattern(uint8_t* address, size_t bytes, uint64_t pattern) {
  // The product repeats the lowest byte eight times, so only a pattern of equal bytes matches:
  // 0x2020202020202020 does, 0x1234123412341234 does not.
  if (pattern == 0x0101010101010101ull * static_cast<uint8_t>(pattern)) {
    memset(address, static_cast<uint8_t>(pattern), bytes);
    return;
  }
  uint8_t p[32];
  for (size_t k = 0; k < sizeof p; k += 8) memcpy(p + k, &pattern, 8);
  size_t i = 0;
  for (; i + sizeof p <= bytes; i += sizeof p) memcpy(address + i, p, sizeof p);
  // The tail starts at a multiple of 32, so i % 8 keeps the pattern in phase: 38 bytes take one
  // 32-byte store, then p[0] to p[5].
  for (; i < bytes; ++i) address[i] = p[i % 8];
}
}  // namespace

void QvPixelFillRun(uint8_t* address, uint32_t, uint32_t count, int bpp, uint32_t colour) {
  switch (bpp) {
    case 1:
      memset(address, static_cast<uint8_t>(colour), count);
      break;
    case 2:
      FillPattern(address, count * 2u, 0x0001000100010001ull * static_cast<uint16_t>(colour));
      break;
    case 3: {
      uint8_t b0 = static_cast<uint8_t>(colour), b1 = static_cast<uint8_t>(colour >> 8),
              b2 = static_cast<uint8_t>(colour >> 16);
      // Three-byte pixels do not fit an 8-byte pattern evenly, so only a colour with three equal
      // bytes gets the quick fill.
      if (b0 == b1 && b1 == b2) {
        memset(address, b0, static_cast<size_t>(count) * 3);
        break;
      }
      for (uint32_t i = 0; i < count; ++i) {
        address[3 * i] = b0;
        address[3 * i + 1] = b1;
        address[3 * i + 2] = b2;
      }
      break;
    }
    case 4:
      FillPattern(address, count * 4u, 0x0000000100000001ull * colour);
      break;
    default:
      break;
  }
}

void QvPixelFillRows(uint8_t* address, uint32_t qualifier, uint32_t width, uint32_t rows, intptr_t step, int bpp,
                     uint32_t colour) {
  // Width counts pixels but step counts bytes; the offset is signed, so a negative step works too.
  for (uint32_t r = 0; r < rows; ++r)
    QvPixelFillRun(address + static_cast<intptr_t>(r) * step, qualifier, width, bpp, colour);
}

void QvPixelCopyRun(uint8_t* dst, uint32_t, const uint8_t* src, uint32_t, uint32_t count, int bpp) {
  if (bpp < 1 || bpp > 4) return;
  // memmove lets the two runs overlap within a row.
  memmove(dst, src, static_cast<size_t>(count) * static_cast<size_t>(bpp));
}

void QvPixelCopyRows(uint8_t* dst, uint32_t dst_qualifier, const uint8_t* src, uint32_t src_qualifier, uint32_t width,
                     uint32_t rows, intptr_t dst_step, intptr_t src_step, int bpp) {
  // With no rows, the unsigned rows - 1 below would wrap to a huge offset.
  if (rows == 0) return;
  // Within one pixel memory a copy downwards must start from the far row, or
  // it would read rows it has already overwritten.
  uint8_t* d_last = dst + static_cast<intptr_t>(rows - 1) * dst_step;
  const uint8_t* s_last = src + static_cast<intptr_t>(rows - 1) * src_step;
  bool backwards = (dst_step > 0) ? dst > src : d_last > s_last;
  if (!backwards) {
    for (uint32_t r = 0; r < rows; ++r)
      QvPixelCopyRun(dst + static_cast<intptr_t>(r) * dst_step, dst_qualifier,
                     src + static_cast<intptr_t>(r) * src_step, src_qualifier, width, bpp);
  } else {
    // The unsigned counter is tested before it is decremented, so the body sees rows - 1 down to
    // 0.
    for (uint32_t r = rows; r-- > 0;)
      QvPixelCopyRun(dst + static_cast<intptr_t>(r) * dst_step, dst_qualifier,
                     src + static_cast<intptr_t>(r) * src_step, src_qualifier, width, bpp);
  }
}

namespace {
// The highest bit is the leftmost pixel. kStartMask[n] clears the n leftmost bits and kEndMask[n]
// keeps only those.
constexpr uint8_t kStartMask[9] = {0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01, 0x00};
constexpr uint8_t kEndMask[9] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};
}  // namespace

void QvPixelBitExpand(uintptr_t dst, uint32_t dst_qualifier, intptr_t dst_step, const uint8_t* src, intptr_t src_step,
                      int start_bit, int end_bit, uint32_t rows, int bpp, uint32_t colour) {
  if (bpp < 1 || bpp > 4 || start_bit < 0 || start_bit > 7 || end_bit <= start_bit) return;
  int first = start_bit / 8;  // always 0: start is within the first byte
  // end_bit is exclusive. Bits 3 to 10 give last = 1: byte 0 is masked with 0x1F (bits 3 to 7) and
  // byte 1 with 0xC0 (bits 8 and 9).
  int last = (end_bit - 1) / 8;
  for (uint32_t r = 0; r < rows; ++r) {
    for (int byte = first; byte <= last; ++byte) {
      uint8_t bits = src[byte];
      if (byte == first) bits &= kStartMask[start_bit];
      if (byte == last) bits &= kEndMask[end_bit - 8 * last];
      // Shifting left brings each pixel to the top bit in turn, and the loop stops once no set
      // bits remain. Clear bits leave the destination as it was.
      for (int b = 0; bits != 0; ++b, bits = static_cast<uint8_t>(bits << 1)) {
        if (bits & 0x80) {
          // dst is where bit 0 would land, so with start_bit 3 the first pixel that can be written
          // lies 3 * bpp bytes further on.
          uintptr_t at = dst + static_cast<uintptr_t>(8 * byte + b) * static_cast<uintptr_t>(bpp);
          QvPixelWrite(reinterpret_cast<uint8_t*>(at), dst_qualifier, bpp, colour);
        }
      }
    }
    dst += static_cast<uintptr_t>(dst_step);
    src += src_step;
  }
}
