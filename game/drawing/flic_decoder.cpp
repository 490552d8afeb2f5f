// Opening FLIC files and decoding their frames into 8-bit pixelmaps, from
// memory or streamed through the window.
//
// Every read goes through a reader bounded by the chunk it belongs to, and
// every write is clipped to both the animation and the destination, so a file
// can neither read past its data nor write past the picture.
#include <algorithm>
#include <cstring>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "game/drawing/flic_format.h"
#include "game/drawing/flic_player_local.h"
#include "game/drawing/flics.h"
#include "game/drawing/palettes.h"
#include "services/binary_io.h"
#include "services/data_files.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/memory_classes.h"

namespace {

constexpr uint32_t kFli_speed_ms = 14;  // FLI speeds count 1/70 s
constexpr eFatal_error kFatal_flic_missing = 13, kFatal_flic_depth = 15, kFatal_flic_rate = 16;

// Where decoded pixels go: the animation's rectangle of the destination.
struct tCanvas {
  qv_pixelmap* pm;  // 8-bit, or NULL: nothing is written
  int x, y, width, height;
  bool transparent;
  qv_pixelmap* own_palette;  // NULL: the player's

  void Put(int row, int column, uint8_t value) const {
    if (!pm || (transparent && value == 0) || row < 0 || row >= height || column < 0 || column >= width) return;
    const int dx = x + column, dy = y + row;
    if (dx < 0 || dy < 0 || dx >= pm->width || dy >= pm->height) return;
    static_cast<uint8_t*>(pm->pixels)[static_cast<ptrdiff_t>(pm->base_y + dy) * pm->row_bytes + pm->base_x + dx] =
        value;
  }
  // The columns [first, end) of a row that land inside the destination: a
  // fill walks only those, so an animation declared far larger than its
  // destination costs no more than the destination.
  void Fill(int row, int column, int count, uint8_t value) const {
    if (!pm || !RowVisible(row)) return;
    const int first = std::max({column, 0, -x});
    const int end = std::min({column + count, width, pm->width - x});
    for (int i = first; i < end; ++i) Put(row, i, value);
  }
  bool RowVisible(int row) const { return row >= 0 && row < height && y + row >= 0 && y + row < pm->height; }
  // The rows [first, end) of the animation that land inside the destination.
  int FirstRow() const { return pm ? std::max(0, -y) : 0; }
  int EndRow() const { return pm ? std::min(height, pm->height - y) : 0; }
  void Copy(tByte_reader* r, int row, int column, int count) const {
    for (int i = 0; i < count && !r->overflowed; ++i) Put(row, column + i, ReadU8(r));
  }
};

tCanvas CanvasOf(const tFlic_playback& pb) {
  qv_pixelmap* pm =
      pb.destination && pb.destination->pixels && pb.destination->type == QV_PMT_INDEX_8 ? pb.destination : nullptr;
  return {pm, pb.x, pb.y, pb.width, pb.height, gFlic_flags.transparent != 0, pb.palette};
}

void SetPaletteEntry(qv_pixelmap* palette, int index, uint32_t colour) {
  QvPixelmapPixelSet(palette, 0 - palette->origin_x, index - palette->origin_y, colour);
}

// COLOR_256 (scale 1) and COLOR_64 (scale 4): packets of a skip, a count (0
// meaning 256) and that many R, G, B triples. Entries past 255 are read and
// dropped.
bool DecodePalette(tByte_reader* r, int scale, qv_pixelmap* own_palette) {
  qv_pixelmap* palette = own_palette ? own_palette : GetFlicPalette();
  const int packets = ReadU16(r);
  int index = 0;
  for (int p = 0; p < packets && !r->overflowed; ++p) {
    index += ReadU8(r);
    int count = ReadU8(r);
    if (count == 0) count = 256;
    const int first = index;
    for (int i = 0; i < count && !r->overflowed; ++i, ++index) {
      const uint32_t red = std::min(ReadU8(r) * scale, 255), green = std::min(ReadU8(r) * scale, 255),
                     blue = std::min(ReadU8(r) * scale, 255);
      if (index < kPalette_entries && !r->overflowed) SetPaletteEntry(palette, index, red << 16 | green << 8 | blue);
    }
    const int end = std::min(index, kPalette_entries);
    if (!own_palette && !gFlic_flags.palette_suppressed && first < end) SetPaletteEntries(palette, first, end - first);
  }
  return !r->overflowed;
}

// DELTA_FLC: lines of packets of pixel pairs. A line word with both top bits
// set skips lines; one with only the top bit set gives the line's last pixel
// and is followed by the line's packet count.
bool DecodeDeltaFlc(tByte_reader* r, const tCanvas& c) {
  const int lines = ReadU16(r);
  int row = 0;
  for (int line = 0; line < lines && !r->overflowed;) {
    const uint16_t word = ReadU16(r);
    if ((word & 0xC000) == 0xC000) {
      row += 0x10000 - word;
      continue;
    }
    if ((word & 0xC000) == 0x8000) {
      c.Put(row, c.width - 1, static_cast<uint8_t>(word & 0xFF));
      continue;
    }
    int column = 0;
    for (int packet = 0; packet < word && !r->overflowed; ++packet) {
      column += ReadU8(r) & ~1;
      const int count = ReadS8(r);
      if (count > 0) {
        c.Copy(r, row, column, 2 * count);
        column += 2 * count;
      } else if (count < 0) {
        const uint8_t a = ReadU8(r), b = ReadU8(r);
        for (int i = 0; i < -count; ++i, column += 2) {
          c.Put(row, column, a);
          c.Put(row, column + 1, b);
        }
      }
    }
    ++row;
    ++line;
  }
  return !r->overflowed;
}

// DELTA_FLI: a first line and a line count; per line packets of a skip and a
// count (positive: bytes copied, negative: one byte repeated).
bool DecodeDeltaFli(tByte_reader* r, const tCanvas& c) {
  const int first = ReadU16(r), lines = ReadU16(r);
  for (int line = 0; line < lines && !r->overflowed; ++line) {
    const int packets = ReadU8(r);
    int column = 0;
    for (int packet = 0; packet < packets && !r->overflowed; ++packet) {
      column += ReadU8(r);
      const int count = ReadS8(r);
      if (count >= 0) {
        c.Copy(r, first + line, column, count);
        column += count;
      } else {
        c.Fill(first + line, column, -count, ReadU8(r));
        column -= count;
      }
    }
  }
  return !r->overflowed;
}

// BYTE_RUN: per row a packet count, then runs (negative: literal bytes,
// positive: one byte repeated).
bool DecodeByteRun(tByte_reader* r, const tCanvas& c) {
  for (int row = 0; row < c.height && !r->overflowed; ++row) {
    const int packets = ReadU8(r);
    int column = 0;
    for (int packet = 0; packet < packets && !r->overflowed; ++packet) {
      const int count = ReadS8(r);
      if (count < 0) {
        c.Copy(r, row, column, -count);
        column -= count;
      } else {
        c.Fill(row, column, count, ReadU8(r));
        column += count;
      }
    }
  }
  return !r->overflowed;
}

bool DecodeCopy(tByte_reader* r, const tCanvas& c) {
  for (int row = 0; row < c.height && !r->overflowed; ++row) c.Copy(r, row, 0, c.width);
  return !r->overflowed;
}

void DecodeBlack(const tCanvas& c) {
  for (int row = c.FirstRow(); row < c.EndRow(); ++row) c.Fill(row, 0, c.width & ~3, 0);
}

bool DecodeSubChunk(uint16_t type, tByte_reader* r, const tCanvas& c) {
  switch (type) {
    case kFlic_colour_256:
      return DecodePalette(r, 1, c.own_palette);
    case kFlic_colour_64:
      return DecodePalette(r, 4, c.own_palette);
    case kFlic_delta_flc:
      return DecodeDeltaFlc(r, c);
    case kFlic_delta_fli:
      return DecodeDeltaFli(r, c);
    case kFlic_black:
      DecodeBlack(c);
      return true;
    case kFlic_byte_run:
      return DecodeByteRun(r, c);
    case kFlic_copy:
      return DecodeCopy(r, c);
    default:
      return true;  // other chunks are skipped
  }
}

// The bytes from the read position: the window while streaming, else the data.
const uint8_t* Unread(const tFlic_playback& pb, uint32_t* available) {
  const uint8_t* base = pb.window ? pb.window : pb.data;
  const uint32_t size = pb.window ? pb.window_size : pb.data_size;
  *available = pb.read_position <= size ? size - pb.read_position : 0;
  return base ? base + pb.read_position : nullptr;
}

// Drops the bytes read from the window and reads as many more behind the rest.
void RefillWindow(tFlic_playback* pb) {
  if (!pb->window) return;
  const uint32_t consumed = std::min(pb->read_position, pb->window_size);
  memmove(pb->window, pb->window + consumed, pb->window_size - consumed);
  pb->window_size -= consumed;
  pb->read_position = 0;
  const uint32_t wanted = std::min(kFlic_window_size - pb->window_size, pb->bytes_left);
  const size_t got = wanted && pb->file ? fread(pb->window + pb->window_size, 1, wanted, pb->file) : 0;
  pb->window_size += static_cast<uint32_t>(got);
  pb->bytes_left = got == wanted ? pb->bytes_left - wanted : 0;
}

int Fail(tFlic_playback* pb, int status) {
  CloseFlic(pb);
  return status;
}

}  // namespace

int OpenFlicChecked(const char* name, int descriptor_index, tFlic_playback* pb, const void* data, uint32_t size,
                    qv_pixelmap* destination, int x, int y, int fps) {
  *pb = tFlic_playback{};
  StrCopyBounded(pb->name, name ? name : "");
  pb->descriptor_index = descriptor_index;
  if (IsFlicStreaming() || !data) {
    char path[kMax_path_length];
    if (PathJoin(path, DataDirectory(), "ANIM") != 0 || PathJoin(path, path, pb->name) != 0) return kFlic_missing;
    pb->file = VXfopen(path, "rb");
    if (!pb->file) return kFlic_missing;
    const long length = GetFileLength(pb->file);
    pb->window = static_cast<uint8_t*>(QvMemAllocate(kFlic_window_size, kMem_misc));
    if (!pb->window) return Fail(pb, kFlic_corrupt);
    pb->bytes_left = length > 0 ? static_cast<uint32_t>(std::min<long>(length, 0x7FFFFFFF)) : 0;
    RefillWindow(pb);
  } else {
    pb->data = static_cast<const uint8_t*>(data);
    pb->data_size = size;
  }
  uint32_t available = 0;
  const uint8_t* bytes = Unread(*pb, &available);
  tByte_reader r = ReaderFromMemory({bytes, bytes ? available : 0}, pb->name);
  pb->file_size = ReadU32(&r);
  const uint16_t magic = ReadU16(&r);
  if (r.overflowed || (magic != kFli_magic && magic != kFlc_magic)) return Fail(pb, kFlic_not_a_flic);
  pb->flc = magic == kFlc_magic;
  pb->frames_left = ReadU16(&r);
  pb->width = ReadU16(&r);
  pb->height = ReadU16(&r);
  const uint16_t depth = ReadU16(&r);
  SkipBytes(&r, 2);  // flags
  const uint32_t speed = ReadU16(&r);
  if (available < kFlic_header_size) return Fail(pb, kFlic_corrupt);
  if (depth != 8) return Fail(pb, kFlic_not_8_bits);
  if (pb->width > kFlic_max_side || pb->height > kFlic_max_side) return Fail(pb, kFlic_corrupt);
  pb->frame_period = fps > 0 ? static_cast<uint32_t>(1000 / fps) : pb->flc ? speed : speed * kFli_speed_ms;
  if (pb->frame_period == 0) return Fail(pb, kFlic_no_frame_rate);
  pb->x = x == -1 ? (destination ? (destination->width - pb->width) / 2 : 0) : x;
  pb->y = y == -1 ? (destination ? (destination->height - pb->height) / 2 : 0) : y;
  pb->destination = destination;
  pb->read_position = kFlic_header_size;
  pb->file_offset = kFlic_header_size;
  pb->open = 1;
  return kFlic_ok;
}

int OpenFlic(const char* name, int descriptor_index, tFlic_playback* pb, const void* data, uint32_t size,
             qv_pixelmap* destination, int x, int y, int fps) {
  switch (OpenFlicChecked(name, descriptor_index, pb, data, size, destination, x, y, fps)) {
    case kFlic_ok:
      return 0;
    case kFlic_missing:
      FatalError(kFatal_flic_missing, name);
    case kFlic_not_8_bits:
      FatalError(kFatal_flic_depth, name);
    case kFlic_no_frame_rate:
      FatalError(kFatal_flic_rate, name);
    case kFlic_corrupt:
      FatalError(kFatal_file_corrupted, name);
    default:
      return -1;
  }
}

void SetFlicDestination(tFlic_playback* pb, qv_pixelmap* destination) { pb->destination = destination; }

void SetFlicOwnPalette(tFlic_playback* pb, qv_pixelmap* palette) { pb->palette = palette; }

int DecodeFlicFrameChecked(tFlic_playback* pb) {
  if (!pb->open) return 1;
  if (pb->frames_left <= 0) return 1;
  KeepServicesAlive();
  uint32_t available = 0;
  const uint8_t* bytes = Unread(*pb, &available);
  tByte_reader header = ReaderFromMemory({bytes, bytes ? available : 0}, pb->name);
  const uint32_t size = ReadU32(&header);
  const uint16_t type = ReadU16(&header);
  const int sub_chunks = ReadU16(&header);
  // The whole chunk must be at hand: past the data, or larger than the window
  // while streaming, it cannot be decoded.
  if (header.overflowed || size < kFlic_frame_header_size || size > available) return kFlic_corrupt;
  const uint32_t chunk_offset = pb->file_offset;
  pb->read_position += size;
  pb->file_offset += size;
  if (type != kFlic_frame_type) {
    RefillWindow(pb);
    return 0;
  }
  const tCanvas canvas = CanvasOf(*pb);
  tByte_reader frame = ReaderFromMemory({bytes + kFlic_frame_header_size, size - kFlic_frame_header_size}, pb->name);
  for (int i = 0; i < sub_chunks; ++i) {
    const uint32_t sub_size = ReadU32(&frame);
    const uint16_t sub_type = ReadU16(&frame);
    if (frame.overflowed || sub_size < kFlic_sub_chunk_header_size ||
        sub_size - kFlic_sub_chunk_header_size > ReaderRemaining(frame))
      return kFlic_corrupt;
    const uint32_t body = sub_size - kFlic_sub_chunk_header_size;
    tByte_reader chunk = ReaderFromMemory({bytes + kFlic_frame_header_size + frame.at, body}, pb->name);
    if (!DecodeSubChunk(sub_type, &chunk, canvas)) return kFlic_corrupt;
    SkipBytes(&frame, body);
    // Sub-chunks start at even offsets of the file.
    if ((chunk_offset + kFlic_frame_header_size + frame.at) & 1 && ReaderRemaining(frame) > 0) SkipBytes(&frame, 1);
  }
  --pb->frames_left;
  ++pb->current_frame;
  const int last = pb->frames_left <= 0;
  if (last && GetFlicTranslationCount() > 0) DrawFlicTexts(pb);
  RefillWindow(pb);
  return last;
}

int DecodeFlicFrame(tFlic_playback* pb) {
  const int result = DecodeFlicFrameChecked(pb);
  if (result < 0) FatalError(kFatal_file_corrupted, pb->name);
  return result;
}

void CloseFlic(tFlic_playback* pb) {
  if (pb->window) QvMemFree(pb->window);
  if (pb->file) fclose(pb->file);
  pb->window = nullptr;
  pb->file = nullptr;
  pb->window_size = pb->read_position = 0;
  pb->open = 0;
}
