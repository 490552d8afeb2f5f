// The FLIC player: 8-bit FLI and FLC animations decoded into 8-bit pixelmaps,
// read from the data directory's ANIM folder either streamed through a
// 75,000-byte window or from a copy held in memory. Blocking playback of the
// interface animations, a background queue advanced a frame at a time, two
// looping panels, and texts laid over the last frame of named animations
// (TRNSLATE.TXT).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>

// Streaming on or off and the animations held in memory (LoadFlicIntoMemory).
#include "game/data/flic_files.h"

struct qv_pixelmap;

constexpr uint32_t kFlic_window_size = 75000;
constexpr int kFlic_descriptor_count = 372;
constexpr int kFlic_group_count = 9;
constexpr int kFlic_panel_count = 2;
constexpr int kFlic_name_size = 32;

// One open animation.
struct tFlic_playback {
  const uint8_t* data;     // the file in memory, or NULL while streamed
  uint32_t data_size;      // bytes of data
  uint8_t* window;         // the stream window while streaming (NULL otherwise)
  uint32_t window_size;    // bytes in the window
  uint32_t read_position;  // next byte to read: into data, or into the window
  uint32_t file_offset;    // the file offset of read_position
  char name[kFlic_name_size];
  uint32_t file_size;     // from the header
  uint32_t frame_period;  // ms a frame
  uint32_t last_frame_time;
  qv_pixelmap* destination;  // 8-bit
  qv_pixelmap* palette;      // what the palette chunks fill: NULL the player's palette, which the screen
                             // follows; an own palette (1 x 256) leaves the screen alone
  int x, y;                  // the animation's place in the destination
  int width, height;
  int frames_left;
  int current_frame;     // frames decoded so far
  int descriptor_index;  // the interface row (or panel slot) it was opened for
  int flc;               // 0 FLI, 1 FLC
  int must_finish;       // queue entries: FlushFlicQueue plays it to its end
  uint32_t bytes_left;   // bytes of the file not yet read into the window
  FILE* file;            // while streaming
  tFlic_playback* next;  // the queue
  int open;              // set between OpenFlic and CloseFlic
};

// A row of the interface animations.
struct tFlic_descriptor {
  const char* file_name;  // NULL: no animation
  int words[4];           // kept for the screens; the player reads none of them
  int x, y;               // default position used by QueueFlic (-1 centres)
  void* preloaded;        // copy in memory, or NULL
  uint32_t preloaded_size;
};
extern std::array<tFlic_descriptor, kFlic_descriptor_count> gFlic_descriptors;

// Animations of a screen family, freed together.
struct tFlic_group {
  int count;
  const int* indices;
};
extern const tFlic_group kFlic_groups[kFlic_group_count];

// ---------------------------------------------------------------- memory copies
// Interface rows: nothing preloads them (0); the frees free a row's copy.
int PreloadInterfaceFlic(int index);
void FreeInterfaceFlic(int index);
void FreePreloadedFlic(int index);
void FreeAllPreloadedFlics();
// Every row's copy pointer cleared without freeing (start-up).
void ClearPreloadedFlics();
void FreeFlicGroup(int group);

// ---------------------------------------------------------------- decoding
// Result codes of the checked forms, which report instead of ending the program.
enum eFlic_status {
  kFlic_ok = 0,
  kFlic_not_a_flic = -1,     // not FLI or FLC
  kFlic_not_8_bits = -2,     // depth other than 8
  kFlic_no_frame_rate = -3,  // speed 0 and no rate given
  kFlic_corrupt = -4,        // a chunk past its data, a frame larger than the window, or a
                             // declared size above kFlic_max_side
  kFlic_missing = -5,        // the streamed file cannot be opened
};

// Opens an animation for decoding: streamed from ANIM\name while streaming is
// on or data is NULL, else from data (size bytes, the whole file). x or y of
// -1 centres it in the destination (which may be NULL and set later). The
// frame period is 1000 / fps, or the header's speed when fps is 0 (FLI speed
// counts 14 ms steps). Returns 0, or -1 when it is not a FLIC; a missing file
// (13), a depth other than 8 (15), no frame rate (16) and a file whose header
// is cut short or declares a side above 2048 pixels (115) are fatal errors
// naming the file.
int OpenFlic(const char* name, int descriptor_index, tFlic_playback* playback, const void* data, uint32_t size,
             qv_pixelmap* destination, int x, int y, int fps);
int OpenFlicChecked(const char* name, int descriptor_index, tFlic_playback* playback, const void* data, uint32_t size,
                    qv_pixelmap* destination, int x, int y, int fps);
void SetFlicDestination(tFlic_playback* playback, qv_pixelmap* destination);
// The palette chunks fill palette instead of the player's (set after opening).
void SetFlicOwnPalette(tFlic_playback* playback, qv_pixelmap* palette);
// Decodes the next frame: 1 when it was the last, else 0. A chunk of another
// kind than a frame is skipped whole and decodes nothing else. Writes stay
// inside the destination and the animation; palette entries stay within the
// 256. A chunk that runs past its data or a frame larger than the window is
// fatal error 115 naming the file (the checked form answers kFlic_corrupt).
int DecodeFlicFrame(tFlic_playback* playback);
int DecodeFlicFrameChecked(tFlic_playback* playback);
// Closes the stream and frees the window.
void CloseFlic(tFlic_playback* playback);

// ---------------------------------------------------------------- playing
using tFlic_frame_routine = void (*)();
// Plays the row's animation from the start to its last frame (or until a key
// when interruptible), pacing frames by the period, calling routine after each
// frame. Returns 0, or -1 when it is not a FLIC.
int PlayFlic(int descriptor_index, uint32_t size, const void* data, qv_pixelmap* destination, int x, int y,
             tFlic_frame_routine routine, int interruptible, int fps);
// Plays a row into the back screen, presenting each frame.
void RunInterfaceFlic(int descriptor_index, int x, int y);
// Presents the back screen (the per-frame routine of RunInterfaceFlic).
void PresentFlicFrame();
// Adds a row's animation to the background queue at x, y (below 0: the row's
// own), replacing one queued at the same place; 20 frames a second into the
// back screen. Returns OpenFlic's result.
int QueueFlic(int descriptor_index, int x, int y, int must_finish);
// Decodes one due frame of every queued animation, transparently and without
// palette changes; finished ones leave the queue.
void ServiceFlicQueue();
// Plays the queued animations that must finish to their ends (presenting
// after each pass) and empties the queue.
void FlushFlicQueue();
// Forgets the queue without closing its entries.
void ClearFlicQueue();
int NoMustFinishFlicQueued();
int FlicQueueLength();

// ---------------------------------------------------------------- panels
void InitPanelFlic(int slot, int x, int y, int width, int height);
void StartPanelFlic(int slot, const void* data, uint32_t size);
// Decodes the frames due in each panel (looping at the end) and, with draw,
// copies the panels to the back screen.
void ServicePanelFlics(int draw);
void DisposePanelFlic(int slot);
qv_pixelmap* GetPanelPixelmap(int slot);
int GetPanelFlicFrame(int slot);

// ---------------------------------------------------------------- flags
void SuppressFlicPalette();
void AllowFlicPalette();
void SetFlicTransparent();
void ClearFlicTransparent();
void StopFlicPaletteRestore();
void ResumeFlicPaletteRestore();  // also fades the palette up
void SuspendPanelFlics();
void ResumePanelFlics();
void SetFlicSoundCue(int sound_id, uint32_t time);
// The palette FLIC palette chunks fill (created at start-up).
void InitFlicPalette();
qv_pixelmap* GetFlicPalette();
void ClearLastFlicMarker();
void RestoreLastFlicMarker();
// What the player asks of the layers above it: the front end's idle service,
// which PlayFlic runs after each frame and once at its end, and the mouse
// cursor, which FlushFlicQueue takes off the back screen before each pass and
// draws again after it. The wiring installs them; a NULL table or slot does
// nothing. Returns the table it replaces.
struct tFlic_hooks {
  void (*idle_service)();
  void (*restore_cursor)();
  void (*draw_cursor)();
};
const tFlic_hooks* SetFlicHooks(const tFlic_hooks* hooks);

// ---------------------------------------------------------------- translations
// Reads TRNSLATE.TXT (missing: no records): per line an animation name, x, y,
// font (0 or 1), alignment (L, R or C) and the rest of the line as text. A
// name that no row has is fatal error 101; a bad font is fatal error 115.
// Loads ORANGHED and BLUEHEAD as the two overlay fonts.
void LoadFlicTranslations();
int GetFlicTranslationCount();
// Draws the texts of the playback's row over its destination.
void DrawFlicTexts(const tFlic_playback* playback);
void FreeFlicTranslations();

// Every flag, the queue, the panels and the rows' copies forgotten (tests).
void ResetFlicPlayer();
