// The menus' and the replay's mouse cursor: a hand that tilts with the
// mouse's sideways speed and sheds falling giblet sprites, drawn over the
// screen with save-under ("transient") bitmaps that are put back, the last
// saved first, before the next frame is drawn.
#pragma once

#include <cstdint>

constexpr int kMax_transient_bitmaps = 50;
constexpr int kMax_trail_sprites = 45;

struct qv_pixelmap;

struct tTransient_bitmap {
  qv_pixelmap* bitmap;
  int in_use;
  int x, y;
  int order;  // the saves of one frame, numbered
  int kind;   // 0 the cursor, 1 a trail sprite
};

struct tTrail_sprite {
  int in_use;  // -1 free
  int sequence, frame;
  int bitmap;  // its save-under slot
  float x_velocity, y_velocity;
  float x, y;
  int falling;
  float frame_period_ms;
  uint32_t fall_time, next_frame_time;
};

struct tCursor_state {
  int active;
  int tilt, target_tilt;
  uint32_t target_changed_at, tilt_stepped_at;
  uint32_t last_update;  // 0 before the first update
  int mouse_x, mouse_y;
  int button;
  float speed;  // sideways pixels a second
  int still_updates;
  int cursor_bitmap;
  int suppress_sprites;
};
extern tCursor_state gCursor;
extern tTransient_bitmap gTransient_bitmaps[kMax_transient_bitmaps];
extern tTrail_sprite gTrail_sprites[kMax_trail_sprites];

// Every save-under slot free (start-up).
void ClearTransientBitmaps();
// Sets the cursor up on a screen that shows it: a save-under slot for the
// largest cursor frame (none free: fatal error 18), the mouse's place, no
// sprites, upright.
void StartCursor();
// Puts back the screen under everything saved, frees every save-under
// bitmap; the cursor stops.
void EndCursor();
// One cursor frame: the tilt, the trail sprites and the hand drawn at the
// mouse. 1 when the mouse moved.
int AnimateCursor();
// With restore, copies every saved rectangle back onto the back screen, the
// last saved first (not while screen saving is suspended); then the frame's
// save count starts again.
void RestoreTransientBitmaps(int restore);
// Saves the screen under the sprite and draws its frame, colour 0 clear.
void DrawTrailSprite(tTrail_sprite* sprite);
// The cursor state back to the start (tests).
void ResetCursor();
