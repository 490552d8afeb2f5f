// Writing FLIC files chunk by chunk.
#include "tools/flic_writer/flic_writer.h"

#include <algorithm>
#include <cstdio>

#include "game/drawing/flic_format.h"

namespace {

// Keeps the low 8 bits of v, so a negative count goes in as its two's complement byte: -5 becomes
// 0xFB. Put16 and Put32 build on this, low byte first.
void Put8(std::vector<uint8_t>* b, int v) { b->push_back(static_cast<uint8_t>(v)); }
void Put16(std::vector<uint8_t>* b, int v) { Put8(b, v), Put8(b, v >> 8); }
void Put32(std::vector<uint8_t>* b, uint32_t v) {
  Put16(b, static_cast<int>(v & 0xFFFF)), Put16(b, static_cast<int>(v >> 16));
}
// Overwrites four bytes that must already be in the buffer, for sizes known only once the content
// behind them is written.
void Patch32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
void Patch16(std::vector<uint8_t>* b, size_t at, int v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Writes the colours as a single packet. The shift sets the component depth: 0 keeps 8 bits, 2
// leaves 6, so 0xFF becomes 63.
void Palette(tFlic_writer* w, uint16_t type, int first, std::span<const uint32_t> colours, int shift) {
  std::vector<uint8_t> body;
  Put16(&body, 1);
  Put8(&body, first);
  // The count has one byte, so a full palette of 256 is written as 0.
  Put8(&body, colours.size() == 256 ? 0 : static_cast<int>(colours.size()));
  for (uint32_t c : colours) {
    Put8(&body, static_cast<int>((c >> 16 & 0xFF) >> shift));
    Put8(&body, static_cast<int>((c >> 8 & 0xFF) >> shift));
    Put8(&body, static_cast<int>((c & 0xFF) >> shift));
  }
  FlicRawSubChunk(w, type, body);
}

// Runs of one row: repeats of 3 or more as positive counts, the rest literal.
void RunRow(std::vector<uint8_t>* body, const uint8_t* row, int width) {
  // The runs are gathered apart because the packet count goes in front of them.
  std::vector<uint8_t> runs;
  int packets = 0;
  for (int x = 0; x < width;) {
    // A count is a signed byte, so a run stops at 127 and a longer one continues in the next
    // packet.
    int repeat = 1;
    while (x + repeat < width && repeat < 127 && row[x + repeat] == row[x]) ++repeat;
    if (repeat >= 3) {
      Put8(&runs, repeat);
      Put8(&runs, row[x]);
      x += repeat;
    } else {
      int literal = 0;
      // A literal ends just before three equal pixels, which pack better as a repeat. The row 1 2
      // 5 5 5 gives FE 01 02, then 03 05.
      while (x + literal < width && literal < 127 &&
             !(x + literal + 2 < width && row[x + literal] == row[x + literal + 1] &&
               row[x + literal] == row[x + literal + 2]))
        ++literal;
      literal = std::max(literal, 1);
      Put8(&runs, -literal);
      runs.insert(runs.end(), row + x, row + x + literal);
      x += literal;
    }
    ++packets;
  }
  Put8(body, packets);
  body->insert(body->end(), runs.begin(), runs.end());
}

}  // namespace

// Discards whatever the writer held. The file size at offset 0 and the frame count at 6 stay zero
// until FlicFinish.
void FlicBegin(tFlic_writer* w, int width, int height, uint16_t speed, bool flc) {
  *w = tFlic_writer{};
  w->width = width;
  w->height = height;
  w->bytes.assign(kFlic_header_size, 0);
  Patch16(&w->bytes, 4, flc ? kFlc_magic : kFli_magic);
  Patch16(&w->bytes, 8, width);
  Patch16(&w->bytes, 10, height);
  Patch16(&w->bytes, 12, 8);
  Patch16(&w->bytes, 16, speed);
}

// Remembers where the frame starts and leaves its size and sub-chunk count zero for FlicEndFrame
// to fill in.
void FlicBeginFrame(tFlic_writer* w) {
  w->frame_at = w->bytes.size();
  w->sub_chunks = 0;
  w->in_frame = true;
  Put32(&w->bytes, 0);
  Put16(&w->bytes, kFlic_frame_type);
  Put16(&w->bytes, 0);
  w->bytes.resize(w->bytes.size() + 8, 0);
}

void FlicEndFrame(tFlic_writer* w) {
  // The size includes the frame's own 16-byte header.
  Patch32(&w->bytes, w->frame_at, static_cast<uint32_t>(w->bytes.size() - w->frame_at));
  Patch16(&w->bytes, w->frame_at + 6, w->sub_chunks);
  w->in_frame = false;
  ++w->frames;
}

// Has the same 16-byte header layout as a frame but leaves the frame count alone. Inside an open
// frame its bytes would be added to that frame's size.
void FlicPrefixChunk(tFlic_writer* w, uint16_t type, std::span<const uint8_t> body) {
  Put32(&w->bytes, static_cast<uint32_t>(16 + body.size()));
  Put16(&w->bytes, type);
  Put16(&w->bytes, 0);
  w->bytes.resize(w->bytes.size() + 8, 0);
  w->bytes.insert(w->bytes.end(), body.begin(), body.end());
}

void FlicRawSubChunk(tFlic_writer* w, uint16_t type, std::span<const uint8_t> body) {
  // The size counts the 6-byte header and the body but not the padding: 5 bytes of body give a
  // size of 11 and, from an even offset, take 12.
  Put32(&w->bytes, static_cast<uint32_t>(6 + body.size()));
  Put16(&w->bytes, type);
  w->bytes.insert(w->bytes.end(), body.begin(), body.end());
  if (w->bytes.size() & 1) Put8(&w->bytes, 0);
  ++w->sub_chunks;
}

void FlicColour256(tFlic_writer* w, int first, std::span<const uint32_t> colours) {
  Palette(w, kFlic_colour_256, first, colours, 0);
}

void FlicColour64(tFlic_writer* w, int first, std::span<const uint32_t> colours) {
  Palette(w, kFlic_colour_64, first, colours, 2);
}

void FlicByteRun(tFlic_writer* w, std::span<const uint8_t> pixels) {
  std::vector<uint8_t> body;
  for (int y = 0; y < w->height; ++y) RunRow(&body, pixels.data() + static_cast<size_t>(y * w->width), w->width);
  FlicRawSubChunk(w, kFlic_byte_run, body);
}

// Needs at least width x height pixels; further ones are ignored.
void FlicCopy(tFlic_writer* w, std::span<const uint8_t> pixels) {
  FlicRawSubChunk(w, kFlic_copy, pixels.first(static_cast<size_t>(w->width * w->height)));
}

void FlicBlack(tFlic_writer* w) { FlicRawSubChunk(w, kFlic_black, {}); }

void FlicDeltaFlc(tFlic_writer* w, std::span<const uint8_t> previous, std::span<const uint8_t> next) {
  std::vector<uint8_t> body;
  Put16(&body, 0);  // line count, patched below
  int lines = 0, skipped = 0;
  for (int y = 0; y < w->height; ++y) {
    const uint8_t* a = previous.data() + static_cast<size_t>(y * w->width);
    const uint8_t* b = next.data() + static_cast<size_t>(y * w->width);
    // Unchanged rows are only counted here. The count is written before the next changed row, so
    // those at the bottom leave no trace.
    if (std::equal(a, a + w->width, b)) {
      ++skipped;
      continue;
    }
    // A negative word is a line skip, not a packet count: three rows become 0xFFFD.
    if (skipped) Put16(&body, -skipped);
    skipped = 0;
    std::vector<uint8_t> packets;
    int count = 0;
    for (int x = 0; x < w->width;) {
      // Skips go by whole pairs, and 254 is the largest even number a byte holds.
      int skip = 0;
      while (x + skip + 1 < w->width && skip < 254 && a[x + skip] == b[x + skip] && a[x + skip + 1] == b[x + skip + 1])
        skip += 2;
      x += skip;
      int pairs = 0;
      while (x + 2 * pairs + 1 < w->width && pairs < 127 &&
             (a[x + 2 * pairs] != b[x + 2 * pairs] || a[x + 2 * pairs + 1] != b[x + 2 * pairs + 1]))
        ++pairs;
      // A full skip with no pairs is still written, to carry on past 254: 300 unchanged pixels
      // before a change give the packets (254, 0) and (46, pairs).
      if (pairs == 0 && skip < 254) break;  // nothing changes further on
      Put8(&packets, skip);
      Put8(&packets, pairs);
      packets.insert(packets.end(), b + x, b + x + 2 * pairs);
      x += 2 * pairs;
      ++count;
    }
    Put16(&body, count);
    body.insert(body.end(), packets.begin(), packets.end());
    ++lines;
  }
  // Counts the rows that have packets, not the skipped ones.
  Patch16(&body, 0, lines);
  FlicRawSubChunk(w, kFlic_delta_flc, body);
}

// Trims unchanged rows from the top and bottom only. One between changed rows is still written,
// with a packet count of 0.
void FlicDeltaFli(tFlic_writer* w, std::span<const uint8_t> previous, std::span<const uint8_t> next) {
  int first = 0, last = w->height - 1;
  auto same = [&](int y) {
    const size_t at = static_cast<size_t>(y * w->width);
    return std::equal(previous.begin() + static_cast<ptrdiff_t>(at),
                      previous.begin() + static_cast<ptrdiff_t>(at) + w->width,
                      next.begin() + static_cast<ptrdiff_t>(at));
  };
  while (first <= last && same(first)) ++first;
  while (last >= first && same(last)) --last;
  std::vector<uint8_t> body;
  Put16(&body, first);
  // If rows 10 to 14 differ, 10 and 5 are written. For equal pictures first has run up to the
  // height and the count is 0.
  Put16(&body, last >= first ? last - first + 1 : 0);
  for (int y = first; y <= last; ++y) {
    const uint8_t* a = previous.data() + static_cast<size_t>(y * w->width);
    const uint8_t* b = next.data() + static_cast<size_t>(y * w->width);
    std::vector<uint8_t> packets;
    int count = 0;
    for (int x = 0; x < w->width;) {
      int skip = 0;
      while (x + skip < w->width && skip < 255 && a[x + skip] == b[x + skip]) ++skip;
      x += skip;
      int changed = 0;
      while (x + changed < w->width && changed < 127 && a[x + changed] != b[x + changed]) ++changed;
      // As in the FLC form, a full skip gets a packet of its own: 300 unchanged bytes give (255,
      // 0) and then a skip of 45.
      if (changed == 0 && skip < 255) break;  // nothing changes further on
      Put8(&packets, skip);
      Put8(&packets, changed);
      packets.insert(packets.end(), b + x, b + x + changed);
      x += changed;
      ++count;
    }
    Put8(&body, count);
    body.insert(body.end(), packets.begin(), packets.end());
  }
  FlicRawSubChunk(w, kFlic_delta_fli, body);
}

// Call after the last FlicEndFrame. The result is a copy, so the writer keeps its bytes.
std::vector<uint8_t> FlicFinish(tFlic_writer* w) {
  Patch32(&w->bytes, 0, static_cast<uint32_t>(w->bytes.size()));
  Patch16(&w->bytes, 6, w->frames);
  return w->bytes;
}

bool FlicSave(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path, "wb");
  bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // The file is closed even after a short write, and a failed close counts as failure because
  // buffered bytes may only reach the disk then.
  if (f) ok = fclose(f) == 0 && ok;
  return ok;
}
