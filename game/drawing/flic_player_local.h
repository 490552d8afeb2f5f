// What the FLIC player's files share: its flags and the palette the FLIC
// palette chunks fill.
#pragma once

#include <cstdint>

struct qv_pixelmap;

struct tFlic_player_flags {
  int palette_suppressed = 0;
  int transparent = 0;
  int keep_faded = 0;  // PlayFlic leaves a faded palette down
  int panels_suspended = 0;
  int cue_sound = 0;  // sound of the cue, 0: none
  uint32_t cue_time = 0;
  qv_pixelmap* palette = nullptr;
};
extern tFlic_player_flags gFlic_flags;

struct tFlic_hooks;
// The wiring's table (kept through the player's reset, as every hook is).
extern const tFlic_hooks* gFlic_hooks;

// Sets both decoding flags for a scope and puts them back after it.
class tQuiet_transparent_decoding {
 public:
  tQuiet_transparent_decoding() : transparent_(gFlic_flags.transparent), suppressed_(gFlic_flags.palette_suppressed) {
    gFlic_flags.transparent = gFlic_flags.palette_suppressed = 1;
  }
  ~tQuiet_transparent_decoding() {
    gFlic_flags.transparent = transparent_;
    gFlic_flags.palette_suppressed = suppressed_;
  }
  tQuiet_transparent_decoding(const tQuiet_transparent_decoding&) = delete;
  tQuiet_transparent_decoding& operator=(const tQuiet_transparent_decoding&) = delete;

 private:
  int transparent_, suppressed_;
};
