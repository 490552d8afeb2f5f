// Cut-scene films and the introduction.
#include "frontend/cutscenes.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "frontend/film_decoder.h"
#include "game/drawing/drawing_2d.h"
#include "game/drawing/palettes.h"
#include "game/records/net_mode.h"
#include "os/os.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/screen_modes.h"
#include "services/binary_io.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/key_state.h"
#include "services/memory_classes.h"
#include "services/random.h"
#include "sound/game_sound.h"
#include "sound/n7/n7.h"

namespace {

// Plays films and still pictures on the back screen, holding each until its time runs out or a key
// is pressed. PlaySmackFile finds and opens a film, then for each decoded frame draws it in the
// way the screen's depth needs, presents it and waits, and at the end puts back the palette and
// music. PlayDemo has its own path: it picks a name from a list and reads raw frames from the
// file, sharing only the presenting, row addressing and waiting. The file-level counters outlive a
// call, so the attract films rotate from one call to the next.
constexpr uint32_t kIntro_picture_ms = 10000;
// Upper limit on one frame's wait in PlaySmackFile, whatever duration the film gives.
constexpr uint32_t kLongest_frame_ms = 5000;
// A 16-bit screen shows the film doubled from this row, centred in 480.
constexpr int kFilm_row_offset = 40;

constexpr int kDemo_sound = 10000;

int gCutscenes_opened = 0;
int gDemo_film = 0;
int gFrames_shown = 0;

// Waits the frame's time or until a key or mouse button: 1 when one ended it.
int WaitFrameOrKey(uint32_t ms) {
  const uint32_t start = OsClockMs();
  while (OsClockMs() - start < ms) {
    if (AnyKeyPressed()) return 1;
    OsSleepMs(1);
  }
  // Checked even when ms is 0, so a film that runs late on every frame can still be ended by a
  // key.
  return AnyKeyPressed();
}

// The entries form a column one pixel wide, and the zero origin puts entry i at (0, i). The caller
// frees the result, which is null when the allocation fails.
qv_pixelmap* NewPalette() {
  qv_pixelmap* entries = QvPixelmapAllocate(QV_PMT_RGBX_888, 1, kPalette_entries, nullptr, 0);
  if (entries) entries->origin_x = entries->origin_y = 0;
  return entries;
}

// The film's entries become the current palette (which keeps a copy).
void TakeFilmPalette(const uint8_t* palette) {
  qv_pixelmap* entries = NewPalette();
  if (!entries) return;
  // Film entries are four bytes with blue first, while the palette takes red in the high byte:
  // bytes 0x10, 0x20, 0x30 become 0x302010.
  for (int i = 0; i < kPalette_entries; ++i)
    QvPixelmapPixelSet(entries, 0, i,
                       static_cast<uint32_t>(palette[i * 4 + 2]) << 16 | palette[i * 4 + 1] << 8 | palette[i * 4]);
  SetPalette(entries);
  QvPixelmapFree(entries);
}

// A copy of the current palette, to set again after a film.
qv_pixelmap* KeepCurrentPalette() {
  // Returns null without a current palette or memory; PlaySmackFile then restores nothing. The
  // caller frees the copy.
  const qv_pixelmap* current = GetCurrentPalette();
  qv_pixelmap* kept = current ? NewPalette() : nullptr;
  if (kept)
    for (int i = 0; i < kPalette_entries; ++i) QvPixelmapPixelSet(kept, 0, i, PaletteEntry(current, i));
  return kept;
}

// Adds base_x and base_y so that a pixelmap that starts inside a larger buffer is addressed
// correctly. x is scaled by the pixel size, since the sum is in bytes.
uint8_t* PixelRow(qv_pixelmap* pm, int y, int pixel_bytes) {
  return static_cast<uint8_t*>(pm->pixels) + static_cast<ptrdiff_t>(pm->base_y + y) * pm->row_bytes +
         pm->base_x * pixel_bytes;
}

// An 8-bit back screen takes the frame as it is, from its corner.
void DrawFrame8(qv_pixelmap* screen, const tFilm_frame& f) {
  // A frame larger than the screen is cropped at the right and bottom, not scaled.
  const int w = std::min<int>(f.width, screen->width), h = std::min<int>(f.height, screen->height);
  for (int y = 0; y < h; ++y) memcpy(PixelRow(screen, y, 1), f.pixels + static_cast<ptrdiff_t>(y) * f.row_bytes, w);
}

// A 16-bit back screen takes it through its palette, doubled from row 40.
void DrawFrame16(qv_pixelmap* screen, const tFilm_frame& f) {
  uint16_t colours[256];
  const bool five_five_five = screen->type == QV_PMT_RGB_555;
  // Converts the 256 colours once per frame, so that each pixel is one lookup. Red 255, green 128,
  // blue 0 becomes 0xFC00 in 565 and 0x7E00 in 555.
  for (int i = 0; i < 256; ++i) {
    const int b = f.palette[i * 4], g = f.palette[i * 4 + 1], r = f.palette[i * 4 + 2];
    colours[i] = five_five_five ? static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | b >> 3)
                                : static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
  }
  // Only the real back screen is locked. The row loop leaves by break, not return, so the matching
  // unlock is always reached.
  const bool lock = gFront_screen && screen == gReal_back_screen;
  if (lock) LockBackScreen();
  for (int y = 0; y < f.height; ++y) {
    // A 200-row film covers rows 40 to 439 of 480. Both copies of a row must fit, or drawing stops
    // there.
    const int row = kFilm_row_offset + y * 2;
    if (row + 1 >= screen->height) break;
    const uint8_t* in = f.pixels + static_cast<ptrdiff_t>(y) * f.row_bytes;
    for (int copy = 0; copy < 2; ++copy) {
      auto* out = reinterpret_cast<uint16_t*>(PixelRow(screen, row + copy, 2));
      for (int x = 0; x < f.width && x * 2 + 1 < screen->width; ++x) out[x * 2] = out[x * 2 + 1] = colours[in[x]];
    }
  }
  if (lock) UnlockBackScreen();
}

tFilm* OpenCutscene(const char* name) {
  char path[kMax_path_length];
  if (!FindCutsceneFile(name, path, sizeof path)) return nullptr;
  return OpenFilm(path);
}

// The back screen to the screen, where there is one.
void Present() {
  if (gFront_screen) PDPresentBackScreen(0);
}

void PlayFilmAndRestartMusic(const char* name) {
  StopMusic();
  PlaySmackFile(name);
  StartMusic();
}

}  // namespace

bool FindCutsceneFile(const char* name, char* path, size_t size) {
  char folder[kMax_path_length];
  // The data directory wins over the CD. Path is written before the existence check, so after a
  // false result it may name a file that is not there.
  if (PathJoin(folder, DataDirectory(), "CUTSCENE") == 0 && PathJoin(path, size, folder, name) == 0 && PathExists(path))
    return true;
  char cd[kMax_path_length];
  if (!GetCDPath(cd, sizeof cd) || !cd[0]) return false;
  return PathJoin(folder, cd, "DATA") == 0 && PathJoin(folder, folder, "CUTSCENE") == 0 &&
         PathJoin(path, size, folder, name) == 0 && PathExists(path);
}

void PlaySmackFile(const char* name) {
  // Runs that skip the pictures' waits (a test hook) skip the films whole.
  if (PDState().no_cutscenes || PictureWaitsSkipped()) return;
  qv_pixelmap* screen = gBack_screen;
  // Checked before the music or palette is touched, so an unsupported screen returns with both as
  // they were.
  if (!screen || !screen->pixels ||
      (screen->type != QV_PMT_INDEX_8 && screen->type != QV_PMT_RGB_555 && screen->type != QV_PMT_RGB_565)) {
    DiagnosticPrintf("Unexpected backscreen format for Smacker player");
    return;
  }
  // Sound and picture go down before the film is opened, so a missing film still costs the fade
  // and has to start the music again.
  StopMusic();
  FadePaletteDown();
  ClearScreens();
  tFilm* film = OpenCutscene(name);
  if (!film) {
    KeepServicesAlive();
    StartMusic();
    return;
  }
  ++gCutscenes_opened;
  gFrames_shown = 0;
  // Only an 8-bit screen has its palette replaced by the film; a 16-bit one converts the colours
  // itself.
  qv_pixelmap* before = screen->type == QV_PMT_INDEX_8 ? KeepCurrentPalette() : nullptr;
  DiagnosticPrintf("Cut-scene %s starts at %u ms", name, OsClockMs());
  tFilm_frame frame{};
  bool faded_up = false, ended_by_key = false;
  while (NextFilmFrame(film, &frame)) {
    const uint32_t began = OsClockMs();
    if (screen->type == QV_PMT_INDEX_8) {
      // The old picture is cleared before the new palette is set, so it is not seen in the wrong
      // colours. The fade up runs once, at the first palette, to undo the fade down made before
      // the film.
      if (frame.palette_changed) {
        ClearScreens();
        TakeFilmPalette(frame.palette);
        Present();
        if (!faded_up) FadePaletteUp(), faded_up = true;
      }
      DrawFrame8(screen, frame);
    } else {
      DrawFrame16(screen, frame);
    }
    Present();
    ++gFrames_shown;
    // Decoding is not counted, but drawing and presenting are: a 100 ms frame that took 30 waits
    // 70 more. The comparison below keeps the unsigned subtraction from wrapping when a frame took
    // too long.
    const uint32_t spent = OsClockMs() - began;
    if (WaitFrameOrKey(frame.duration_ms > spent ? std::min(frame.duration_ms - spent, kLongest_frame_ms) : 0)) {
      ended_by_key = true;
      break;
    }
  }
  CloseFilm(film);
  DiagnosticPrintf("Cut-scene %s: %d frames shown%s", name, gFrames_shown, ended_by_key ? ", ended by a key" : "");
  // The fade runs while the film's palette is still set; the kept one returns only after the
  // screens are cleared, so the last frame does not flash in other colours.
  FadePaletteDown();
  ClearScreens();
  if (before) {
    SetPalette(before);
    QvPixelmapFree(before);
  }
  KeepServicesAlive();
  StartMusic();
}

void PlayIntroSequence() {
  ShowPicture("intro6.pix");
  WaitMsOrAnyKey(kIntro_picture_ms);
  PlaySmackFile("LOGO.SMK");
  PlaySmackFile("MIX_INTR.SMK");
  // Keeps the key that ended the last film from also acting on the next screen.
  WaitUntilNoKeys();
}

void PlayGarageCutscene() {
  if (gNet_mode != eNet_mode_none) return;
  PlaySmackFile(PercentageChance(50) ? "GARAGE2.SMK" : "GARAGE1.SMK");
}

void PlayCrashCutscene() { PlayFilmAndRestartMusic("CRASH.SMK"); }
void PlayTopRankCutscene() { PlayFilmAndRestartMusic("TOPRANK.SMK"); }

void PrepareIntroSequence() {}
void FinishIntroSequence() {}
void PrepareRaceSetUp() {}

void ShowLoadingScreen() {
  KeepServicesAlive();
  ShowPicture("LOADSCRN.PIX");
}

void FadeOutAfterRace() { FadePaletteDown(); }

void PlayDemo() {
  char path[kMax_path_length];
  if (PathJoin(path, DataDirectory(), "DEMOFILE.TXT") != 0) return;
  FILE* list = VXfopen(path, "rt");
  if (!list) return;
  // A count of 0 or less leaves name empty, and the function returns further down.
  const int count = ReadInt(list);
  char name[kData_line_size] = "";
  if (count > 0) {
    // The index outlives the call, so it starts over if the list has become shorter since.
    if (gDemo_film >= count) gDemo_film = 0;
    // Names can only be read in order, so earlier ones are read and overwritten: index 2 reads
    // three names and keeps the third.
    for (int i = 0; i <= gDemo_film; ++i) ReadString(list, name, sizeof name);
    // Moves on before the film is opened, so one that is missing does not block the next call.
    gDemo_film = (gDemo_film + 1) % count;
  }
  fclose(list);
  if (!name[0] || PathJoin(path, DataDirectory(), name) != 0) return;
  FILE* film = VXfopen(path, "rb");
  if (!film) return;
  qv_pixelmap* screen = gBack_screen;
  const tGraf_spec& menu = kGraf_specs[kMenu_graf_spec_index];
  ClearScreens();
  tN7_outlet* music = GetSoundOutlet(kSound_outlet_music);
  tN7_tag sound = music ? PlayGameSound(music, kDemo_sound) : 0;
  if (qv_pixelmap* palette = GetCurrentPalette()) SetPalette(palette);
  FadePaletteUp();
  // The frame size comes from the menu's screen settings, as the file does not state it. A film
  // made for another size would be split at the wrong bytes.
  const size_t frame_bytes = static_cast<size_t>(menu.width) * static_cast<size_t>(menu.height);
  auto* pixels = static_cast<uint8_t*>(QvMemCalloc(1, static_cast<uint32_t>(frame_bytes), kMem_misc));
  DiagnosticPrintf("Attract film %s", name);
  // Frames of a 32-bit duration and the screen's pixels; a part frame at the end is not shown.
  tByte_reader reader = ReaderFromStream(film, path);
  // A failed allocation or a screen that is not 8-bit skips the loop but still runs the clean-up
  // below. The fit test asks for a whole record, duration and pixels, before any of it is read.
  while (pixels && screen && screen->type == QV_PMT_INDEX_8 && !AnyKeyPressed() &&
         ReaderItemsFit(reader, 1, sizeof(uint32_t) + frame_bytes)) {
    KeepServicesAlive();
    const uint32_t duration = ReadU32(&reader);
    if (!ReadBytes(&reader, pixels, frame_bytes)) break;
    const int w = std::min<int>(menu.width, screen->width), h = std::min<int>(menu.height, screen->height);
    // Source rows are stepped by the menu's width even when a narrower screen crops them, or the
    // picture would shear.
    for (int y = 0; y < h; ++y) memcpy(PixelRow(screen, y, 1), pixels + static_cast<size_t>(y) * menu.width, w);
    Present();
    // Unlike in PlaySmackFile, the duration is waited in full, with no drawing time taken off and
    // no upper limit.
    if (WaitFrameOrKey(duration)) break;
    // Starts the sound again once it has run out, so it lasts as long as the film.
    if (music && !N7SoundStillPlaying(sound)) sound = PlayGameSound(music, kDemo_sound);
  }
  QvMemFree(pixels);
  if (sound) N7StopSound(sound);
  N7StopAllSounds();
  fclose(film);
  FadePaletteDown();
  WaitUntilNoKeys();
}

int NextDemoFilm() { return gDemo_film; }

int CutscenesOpened() { return gCutscenes_opened; }
int CutsceneFramesShown() { return gFrames_shown; }
