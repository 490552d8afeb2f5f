// The movie recorder: the settings' codec and quality, the frame conversion,
// the banner at both ends, pausing, and the numbered file moved into place.
#include "frontend/movie/movie_recorder.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "frontend/headup.h"
#include "frontend/movie/movie_writer.h"
#include "game/data/movie_settings.h"
#include "game/data/registries.h"
#include "game/drawing/palettes.h"
#include "game/replay/replay_buffer.h"
#include "os/os.h"
#include "services/memory_classes.h"
#include "sound/game_sound.h"

namespace {

constexpr size_t kFrame_pixels = static_cast<size_t>(kMovie_width) * kMovie_height;
constexpr int kPause_sounds[] = {9003, 5500};
constexpr int kResume_sound = 9011;
constexpr uint32_t kNot_recorded_ms = 3000;
constexpr const char* kNot_recorded_text = "The movie could not be recorded";

struct tNamed_value {
  const char* name;
  uint32_t value;
};
// Names are matched exactly; others give the first row's value.
constexpr tNamed_value kCompressors[] = {
    {"animation", MovieCodec("rle ")}, {"video", MovieCodec("rpza")},        {"jpeg", MovieCodec("jpeg")},
    {"raw", MovieCodec("raw ")},       {"flic", MovieCodec("flic")},         {"gif", MovieCodec("gif ")},
    {"cinepak", MovieCodec("cvid")},   {"compactvideo", MovieCodec("cdvc")},
};
constexpr tNamed_value kQualities[] = {
    {"normal", 512}, {"min", 0}, {"low", 256}, {"high", 768}, {"max", 1023}, {"lossless", 1024},
};

template <size_t N>
uint32_t LookUp(const tNamed_value (&table)[N], const char* name) {
  for (const tNamed_value& row : table)
    if (strcmp(row.name, name) == 0) return row.value;
  return table[0].value;
}

// The 5-6-5 to big-endian 5-5-5 table, built once.
constexpr std::array<uint16_t, 65536> BuildPixelTable() {
  std::array<uint16_t, 65536> table{};
  for (uint32_t p = 0; p < table.size(); ++p)
    table[p] = static_cast<uint16_t>(((p << 8) & 0x1FFF) | ((p >> 9) & 0x7F) | ((p >> 6) << 13));
  return table;
}
constexpr std::array<uint16_t, 65536> kPixel_table = BuildPixelTable();

// A 0x00RRGGBB colour as the movie's pixel.
uint16_t MoviePixelOfColour(uint32_t rgb) {
  const uint32_t r = rgb >> 19 & 0x1F, g = rgb >> 11 & 0x1F, b = rgb >> 3 & 0x1F;
  const uint16_t be = static_cast<uint16_t>(r << 10 | g << 5 | b);
  return static_cast<uint16_t>(be >> 8 | be << 8);
}

struct tMovie_recorder {
  int recording = 0;
  int paused = 0;
  int counter = 0;
  int looked_up = 0;
  uint32_t codec = 0;
  int quality = 0;
  int told = 0;  // the player heard that a movie could not be opened
  tMovie_file* movie = nullptr;
  uint16_t* frame = nullptr;  // kept once allocated
  qv_pixelmap* banner = nullptr;
  char name[kMovie_text_size + 16] = {};
};
tMovie_recorder gRecorder;

void AddBanner() {
  if (!gRecorder.banner) return;
  ConvertMovieFrame(gRecorder.banner, nullptr, std::span(gRecorder.frame, kFrame_pixels));
  for (int i = 0; i < kMovie_banner_frames; ++i) AddMovieFrame(gRecorder.movie, gRecorder.frame, kMovie_banner_ms);
}

void PlayEffect(int id) { PlayGameSound(GetSoundOutlet(kSound_outlet_effects), id); }

bool Exists(const char* path) {
  OsFileInfo info{};
  return OsStat(path, &info) && info.exists;
}

}  // namespace

uint16_t MovieFramePixel(uint16_t p) { return kPixel_table[p]; }

// Not a straight copy of 480 rows of 1280 bytes: the banner is a picture
// from the data, of any size and pixel type, and such a copy of a smaller or
// 8-bit one would read past its pixels. Each picture is scaled to the frame,
// an 8-bit one taken through its palette; the race's 640x480 16-bit screen
// comes out as the copy would give it.
void ConvertMovieFrame(const qv_pixelmap* picture, const qv_pixelmap* palette, std::span<uint16_t> frame) {
  if (frame.size() < kFrame_pixels) return;
  const bool indexed = picture && picture->type == QV_PMT_INDEX_8;
  const bool direct = picture && (picture->type == QV_PMT_RGB_565 || picture->type == QV_PMT_RGB_555);
  if (!picture || !picture->pixels || !picture->width || !picture->height || (!indexed && !direct)) {
    std::fill_n(frame.begin(), kFrame_pixels, uint16_t{0});
    return;
  }
  if (indexed && !palette) palette = picture->map ? picture->map : GetCurrentPalette();
  std::array<uint16_t, 256> colours{};
  if (indexed)
    for (int i = 0; i < 256; ++i) colours[i] = MoviePixelOfColour(palette ? PaletteEntry(palette, i) : 0);
  const auto* base = static_cast<const uint8_t*>(picture->pixels);
  for (int y = 0; y < kMovie_height; ++y) {
    const int sy = picture->base_y + y * picture->height / kMovie_height;
    const uint8_t* row = base + static_cast<ptrdiff_t>(sy) * picture->row_bytes;
    uint16_t* out = frame.data() + static_cast<size_t>(y) * kMovie_width;
    for (int x = 0; x < kMovie_width; ++x) {
      const int sx = picture->base_x + x * picture->width / kMovie_width;
      if (indexed) {
        out[x] = colours[row[sx]];
      } else {
        uint16_t p;
        memcpy(&p, row + 2 * sx, sizeof p);
        // A 5-5-5 screen's pixel widened to 5-6-5 first.
        if (picture->type == QV_PMT_RGB_555) p = static_cast<uint16_t>((p & 0x7FE0) << 1 | (p & 0x1F));
        out[x] = kPixel_table[p];
      }
    }
  }
}

// The next free name: the counter starts at 000 in every run, so a name
// that a movie of an earlier run holds is passed over rather than written
// over, which would lose the player's earlier movie.
const char* NextMovieName() {
  for (;; ++gRecorder.counter) {
    snprintf(gRecorder.name, sizeof gRecorder.name, "%s%3.3d.MOV", gMovie_settings.path_stub, gRecorder.counter);
    if (!Exists(gRecorder.name) || gRecorder.counter >= 999) return gRecorder.name;
  }
}

void BeginMovieCapture() {
  tMovie_recorder& r = gRecorder;
  if (r.recording) {
    r.paused = !r.paused;
    if (r.paused)
      for (int id : kPause_sounds) PlayEffect(id);
    else
      PlayEffect(kResume_sound);
    return;
  }
  if (!r.looked_up) {
    r.codec = LookUp(kCompressors, gMovie_settings.compressor);
    r.quality = static_cast<int>(LookUp(kQualities, gMovie_settings.quality));
    r.looked_up = 1;
  }
  if (!r.frame) r.frame = static_cast<uint16_t*>(QvMemAllocate(kFrame_pixels * sizeof(uint16_t), kMem_misc));
  // The settings' paths are data paths ('\' separators, any case).
  char temp_path[kMovie_text_size + 16];
  if (r.frame && OsResolvePath(gMovie_settings.temp_path, temp_path, sizeof temp_path))
    r.movie = OpenMovieFile(temp_path, r.codec, r.quality);
  if (!r.movie) {
    // Said once on the head-up display, where a failed start would
    // otherwise be silent: the player asked for a movie, and one that never
    // records would look like one that did.
    if (!r.told) NewTextHeadup(kHeadup_key_message, 0, kNot_recorded_ms, -4, kNot_recorded_text, 1);
    r.told = 1;
    return;
  }
  r.recording = 1;
  r.paused = 0;
  r.banner = gMovie_settings.banner_on ? LoadPixelmapByName(gMovie_settings.banner) : nullptr;
  AddBanner();
}

int CaptureMovieFrame(const qv_pixelmap* screen, uint32_t frame_ms) {
  if (!IsMovieCaptureOn()) return 0;
  ConvertMovieFrame(screen, nullptr, std::span(gRecorder.frame, kFrame_pixels));
  return AddMovieFrame(gRecorder.movie, gRecorder.frame, frame_ms);
}

void EndMovieCapture() {
  tMovie_recorder& r = gRecorder;
  if (!r.recording) return;
  AddBanner();
  r.recording = 0;
  r.paused = 0;
  const bool complete = CloseMovieFile(r.movie);
  r.movie = nullptr;
  if (r.banner) QvPixelmapFree(r.banner);
  r.banner = nullptr;
  // Only a complete movie takes a name, and never an existing movie's: with
  // every name up to 999 taken the movie is dropped, since writing over one
  // would lose a player's earlier movie.
  if (!complete || Exists(NextMovieName()) || OsFileRename(gMovie_settings.temp_path, r.name) != 0) {
    OsFileRemove(gMovie_settings.temp_path);
    return;
  }
  ++r.counter;
}

int IsMovieCaptureOn() { return gRecorder.recording && !gRecorder.paused; }

void ToggleMovieCapture() {
  if (ActionReplayPlaying()) BeginMovieCapture();
}

void ResetMovieRecorder() {
  tMovie_recorder& r = gRecorder;
  if (r.movie) CloseMovieFile(r.movie);
  if (r.banner) QvPixelmapFree(r.banner);
  if (r.frame) QvMemFree(r.frame);
  r = tMovie_recorder{};
}
