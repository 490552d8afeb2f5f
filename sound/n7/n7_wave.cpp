// WAV files: the RIFF chunk walk that finds "fmt " and "data" inside the
// file's bounds, and the writer of PCM files (sample data, tests).
#include <cstring>

#include "os/os.h"
#include "services/binary_io.h"
#include "sound/n7/n7.h"

namespace {

constexpr size_t kChunk_header = 8;
constexpr uint32_t kMin_fmt_size = 14;
constexpr uint32_t kPcm_fmt_size = 16;

bool IsId(const uint8_t* id, const char* want) { return memcmp(id, want, 4) == 0; }

void ReadFormat(std::span<const uint8_t> body, tN7_wave* w) {
  tByte_reader r = ReaderFromMemory(body, "fmt ");
  w->format_tag = ReadU16(&r);
  w->channels = ReadU16(&r);
  w->sample_rate = ReadU32(&r);
  w->bytes_per_second = ReadU32(&r);
  w->block_align = ReadU16(&r);
  // A 14-byte format has no bits field: the frame size tells them.
  w->bits = body.size() >= kPcm_fmt_size ? ReadU16(&r)
                                         : static_cast<uint16_t>(w->channels ? w->block_align * 8 / w->channels : 0);
}

}  // namespace

bool N7FindWaveChunks(std::span<const uint8_t> image, tN7_wave* wave) {
  *wave = tN7_wave{};
  tByte_reader r = ReaderFromMemory(image, "");
  uint8_t riff[4], form[4];
  ReadBytes(&r, riff, 4);
  uint32_t riff_size = ReadU32(&r);
  ReadBytes(&r, form, 4);
  if (r.overflowed || !IsId(riff, "RIFF") || !IsId(form, "WAVE")) return false;
  // Chunk headers are taken while they start before the RIFF size's end and
  // lie within the file: a RIFF size past the file's end walks as far as the
  // file goes.
  const size_t walk_end = riff_size < 4 ? 0 : riff_size - 4;
  tByte_reader chunks = ReaderFromMemory(image.subspan(12), "");
  bool have_fmt = false, have_data = false;
  while (chunks.at < walk_end && ReaderRemaining(chunks) >= kChunk_header) {
    uint8_t id[4];
    ReadBytes(&chunks, id, 4);
    uint32_t size = ReadU32(&chunks);
    const bool whole = size <= ReaderRemaining(chunks);
    std::span<const uint8_t> body(chunks.data + chunks.at, whole ? size : ReaderRemaining(chunks));
    if (IsId(id, "fmt ") && !have_fmt) {
      // The format is read from the bytes the file holds.
      if (size < kMin_fmt_size || body.size() < kMin_fmt_size) return false;
      ReadFormat(body, wave);
      have_fmt = true;
      if (have_data) return true;
    } else if (IsId(id, "data") && !have_data) {
      // The sample bytes are copied whole, so they must all lie in the file.
      if (!whole) return false;
      wave->data = body;
      have_data = true;
      if (have_fmt) return true;
    }
    if (!whole) return false;  // the next chunk would start past the file's end
    // Chunks are padded to an even size (a missing pad at the very end ends the walk).
    SkipBytes(&chunks, size_t{size} + (size & 1u));
  }
  return false;
}

bool N7WriteWaveFile(const char* path, int channels, int bits, uint32_t rate, std::span<const uint8_t> data) {
  if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16) || data.size() > UINT32_MAX - 64) return false;
  FILE* f = OsFileOpen(path, "wb");
  if (!f) return false;
  auto size = static_cast<uint32_t>(data.size());
  auto block = static_cast<uint16_t>(channels * bits / 8);
  uint32_t pad = size & 1u;
  bool ok = fwrite("RIFF", 1, 4, f) == 4 &&
            WriteU32(f, 4 + kChunk_header + kPcm_fmt_size + kChunk_header + size + pad) &&
            fwrite("WAVEfmt ", 1, 8, f) == 8 && WriteU32(f, kPcm_fmt_size) && WriteU16(f, 1) &&
            WriteU16(f, static_cast<uint16_t>(channels)) && WriteU32(f, rate) && WriteU32(f, rate * block) &&
            WriteU16(f, block) && WriteU16(f, static_cast<uint16_t>(bits)) && fwrite("data", 1, 4, f) == 4 &&
            WriteU32(f, size) && fwrite(data.data(), 1, size, f) == size && (!pad || WriteU8(f, 0));
  return fclose(f) == 0 && ok;
}
