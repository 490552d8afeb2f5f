// The front end's files: the race and opponent animations (ANIM), the
// interface cursors (INTRFACE) and the race pop-up images (PIXELMAP).
#include <cstdio>
#include <string>

#include "engine/core/qv_core.h"
#include "sample_data.h"
#include "services/binary_io.h"

namespace sample_data {
namespace {

constexpr int kFlic_width = 64;  // a multiple of 4
constexpr int kFlic_height = 40;
constexpr uint16_t kFlc_magic = 0xAF12;
constexpr uint16_t kFrame_magic = 0xF1FA;
constexpr uint16_t kColor_256 = 4;
constexpr uint16_t kByte_run = 15;
constexpr size_t kHeader_size = 128;

// A two-frame 8-bit FLC: the first frame sets the palette (grey ramp tinted
// by tint) and paints horizontal bands by run-length packets; the second
// changes nothing.
bool WriteFlic(const Target& target, const char* file, uint32_t tint) {
  static uint8_t bytes[16384];
  tByte_writer w = WriterToMemory(bytes);
  for (size_t i = 0; i < kHeader_size; ++i) WriteU8(&w, 0);
  const size_t first_frame = w.at;
  // Frame 1.
  size_t frame_at = w.at;
  WriteU32(&w, 0);
  WriteU16(&w, kFrame_magic);
  WriteU16(&w, 2);
  for (int i = 0; i < 8; ++i) WriteU8(&w, 0);
  size_t chunk_at = w.at;
  WriteU32(&w, 0);
  WriteU16(&w, kColor_256);
  WriteU16(&w, 1);  // one packet
  WriteU8(&w, 0);   // skip none
  WriteU8(&w, 0);   // 256 colours
  for (int i = 0; i < 256; ++i) {
    WriteU8(&w, static_cast<uint8_t>(i * (tint >> 16 & 0xFF) / 255));
    WriteU8(&w, static_cast<uint8_t>(i * (tint >> 8 & 0xFF) / 255));
    WriteU8(&w, static_cast<uint8_t>(i * (tint & 0xFF) / 255));
  }
  if ((w.at - chunk_at) & 1) WriteU8(&w, 0);
  uint32_t chunk_size = static_cast<uint32_t>(w.at - chunk_at);
  bytes[chunk_at] = chunk_size & 0xFF, bytes[chunk_at + 1] = chunk_size >> 8 & 0xFF;
  chunk_at = w.at;
  WriteU32(&w, 0);
  WriteU16(&w, kByte_run);
  for (int y = 0; y < kFlic_height; ++y) {
    WriteU8(&w, 1);  // packets on the line (not read by players)
    WriteS8(&w, kFlic_width);
    WriteU8(&w, static_cast<uint8_t>(32 + (y / 8) * 40));
  }
  if ((w.at - chunk_at) & 1) WriteU8(&w, 0);
  chunk_size = static_cast<uint32_t>(w.at - chunk_at);
  bytes[chunk_at] = chunk_size & 0xFF, bytes[chunk_at + 1] = chunk_size >> 8 & 0xFF;
  uint32_t frame_size = static_cast<uint32_t>(w.at - frame_at);
  bytes[frame_at] = frame_size & 0xFF, bytes[frame_at + 1] = frame_size >> 8 & 0xFF;
  // Frame 2: no change.
  const size_t second_frame = w.at;
  WriteU32(&w, 16);
  WriteU16(&w, kFrame_magic);
  WriteU16(&w, 0);
  for (int i = 0; i < 8; ++i) WriteU8(&w, 0);
  const size_t size = w.at;
  if (w.overflowed) return false;
  // The header, now that the sizes are known.
  tByte_writer h = WriterToMemory({bytes, kHeader_size});
  WriteU32(&h, static_cast<uint32_t>(size));
  WriteU16(&h, kFlc_magic);
  WriteU16(&h, 2);  // frames
  WriteU16(&h, kFlic_width);
  WriteU16(&h, kFlic_height);
  WriteU16(&h, 8);   // bits per pixel
  WriteU16(&h, 3);   // flags
  WriteU32(&h, 66);  // ms a frame
  h.at = 80;
  WriteU32(&h, static_cast<uint32_t>(first_frame));
  WriteU32(&h, static_cast<uint32_t>(second_frame));
  std::string path = target.Path("ANIM", file);
  FILE* f = fopen(path.c_str(), "wb");
  bool ok = f && fwrite(bytes, 1, size, f) == size;
  if (f) ok = fclose(f) == 0 && ok;
  if (!ok) QvFailure("%s could not be written", path.c_str());
  return ok;
}

// An image folder of n frames NAMEk.PIX (k from 0, two digits from 10 frames).
bool WriteFrames(const Target& target, const char* name, int n, uint32_t rgb) {
  std::string folder = std::string("INTRFACE/") + name + "/PIX16";
  for (int k = 0; k < n; ++k) {
    char frame[24], file[28];
    snprintf(frame, sizeof frame, n > 9 ? "%s%02d" : "%s%d", name, k);
    snprintf(file, sizeof file, "%s.PIX", frame);
    if (!Save(target, folder.c_str(), file, LabelledPicture(frame, 24, 24, rgb + 0x101010u * static_cast<uint32_t>(k))))
      return false;
  }
  return true;
}

constexpr const char* kPopups[] = {"LADY",     "GENT",    "CODGER",   "SPROG",    "GO",       "NUMBER1",  "NUMBER2",
                                   "NUMBER3",  "NUMBER4", "NUMBER5",  "SPLATTER", "PILEDRIV", "EXTRASTY", "ARTISTIC",
                                   "PLAYWITH", "PUNT",    "DROP",     "POLITE",   "2XCOMBO",  "3XCOMBO",  "4XCOMBO",
                                   "5XCOMBO",  "6XCOMBO", "7XCOMBO",  "8XCOMBO",  "9XCOMBO",  "10XCOMBO", "BILLIARD",
                                   "HEADON",   "DESTROY", "CHECKPNT", "TIMEUP",   "RACEOVER", "UWASTED",  "MAD",
                                   "GAMEOVER", "UBROKE",  "ULOST",    "UWON",     "DTIMEOUT"};

}  // namespace

bool WriteFrontEndFiles(const Target& target) {
  const struct {
    const char* file;
    uint32_t tint;
  } flics[] = {{"RACE1.FLI", 0x80FF80},
               {"MUG1.FLI", 0xFF8080},
               {"MUG2.FLI", 0x8080FF},
               {"KRUNK.FLI", 0xFFFF80},
               {"VELVA.FLI", 0xFF80FF}};
  for (const auto& flic : flics)
    if (!WriteFlic(target, flic.file, flic.tint)) return false;
  if (!WriteFrames(target, "HANDX", 4, 0x206020) || !WriteFrames(target, "HANDPX", 4, 0x602020) ||
      !WriteFrames(target, "CURSGIBX", 18, 0x400000))
    return false;
  for (const char* name : kPopups) {
    std::string file = std::string(name) + ".PIX";
    if (!Save(target, "PIXELMAP/PIX16", file.c_str(), LabelledPicture(name, 64, 16, 0x303060))) return false;
  }
  return true;
}

}  // namespace sample_data
