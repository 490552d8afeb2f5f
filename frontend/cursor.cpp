// The tilting hand cursor, its giblet trail and the save-under bitmaps.
#include "frontend/cursor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/pixelmap/qv_pixelmap.h"
#include "game/data/race_images.h"
#include "game/drawing/drawing_2d.h"
#include "os/os.h"
#include "platform/screen.h"
#include "services/fatal_errors.h"
#include "services/key_state.h"
#include "services/pixelmap_helpers.h"
#include "services/random.h"

// Draws the mouse hand and its trail sprites straight onto the back screen, saving the pixels
// beneath each one first. AnimateCursor drives an update: it reads the clock and mouse, steps the
// tilt, spawns and moves sprites, then draws them with the hand last. Each draw goes through
// SaveUnder, which numbers the saves so that RestoreTransientBitmaps can undo them backwards. That
// restore has to run before the next AnimateCursor, or the old cursor would be saved as
// background. StartCursor has to run first, since it takes the hand's slot and marks the sprites
// free.
tCursor_state gCursor{};
tTransient_bitmap gTransient_bitmaps[kMax_transient_bitmaps]{};
tTrail_sprite gTrail_sprites[kMax_trail_sprites]{};

namespace {

constexpr eFatal_error kFatal_no_transient_bitmap = 18;
// Caps the cursor at about 47 updates a second, as AnimateCursor sleeps out the rest.
constexpr uint32_t kMin_update_ms = 21;
constexpr uint32_t kTarget_hold_ms = 200;
constexpr uint32_t kTilt_step_ms = 50;
// The last speed survives five updates without movement and is cleared on the sixth, so a short
// pause does not straighten the hand.
constexpr int kStill_updates = 5;
constexpr int kPress_sprites = 6;
// Per tilt: the hot spot and where sprites leave the hand.
constexpr int kCursor_x[4] = {6, 8, 16, 36};
constexpr int kCursor_y[4] = {26, 19, 12, 5};
constexpr int kSpawn_x[4] = {82, 72, 66, 36};
constexpr int kSpawn_y[4] = {74, 86, 93, 106};
struct tSequence {
  int first, count;
};
// Each entry is a run of frames in gCursor_giblets: {6, 4} plays frames 6 to 9.
constexpr tSequence kSequences[4] = {{0, 6}, {6, 4}, {10, 4}, {14, 4}};

// Number of the latest save since the last restore. Slots count from 1, so an order of 0 means
// that nothing is saved there.
int gSave_order = 0;
// The trail's own random numbers. The menus a race can open (the in-race
// menu, the quit question) draw the trail every update, as many as the time
// they stay open gives: drawn from the game's sequence, they made a look at
// a menu change the race.
uint32_t gTrail_random = 1;

qv_pixelmap* Screen() { return gBack_screen; }

// The rectangle's pixels between two pixelmaps, in pixel coordinates.
void CopyPixels(qv_pixelmap* dst, int dx, int dy, qv_pixelmap* src, int sx, int sy, int w, int h) {
  // The copy call counts from each pixelmap's origin, so the origin is subtracted: with an origin
  // of 160, pixel column 0 is passed as -160.
  QvPixelmapRectangleCopy(dst, dx - dst->origin_x, dy - dst->origin_y, src, sx - src->origin_x, sy - src->origin_y, w,
                          h);
}

// A free save-under slot with a bitmap of w x h in the screen's type.
int TakeTransientBitmap(int w, int h, int kind) {
  for (int i = 0; i < kMax_transient_bitmaps; ++i) {
    tTransient_bitmap& t = gTransient_bitmaps[i];
    if (t.in_use) continue;
    t.bitmap = AllocatePixelmap(Screen() ? Screen()->type : uint8_t{QV_PMT_INDEX_8}, std::max(w, 1), std::max(h, 1),
                                nullptr, 0);
    // A failed allocation ends the search and raises the same fatal error as a full table.
    if (!t.bitmap) break;
    t.in_use = 1;
    t.order = 0;
    t.kind = kind;
    return i;
  }
  FatalError(kFatal_no_transient_bitmap);
  return -1;
}

void FreeTransientBitmap(int slot) {
  if (slot < 0 || slot >= kMax_transient_bitmaps) return;
  tTransient_bitmap& t = gTransient_bitmaps[slot];
  if (t.bitmap) QvPixelmapFree(t.bitmap);
  t = {};
}

// Saves the screen under the slot's bitmap at (x, y) as this frame's next save.
void SaveUnder(int slot, int x, int y) {
  tTransient_bitmap& t = gTransient_bitmaps[slot];
  if (!Screen() || !t.bitmap) return;
  CopyPixels(t.bitmap, 0, 0, Screen(), x, y, t.bitmap->width, t.bitmap->height);
  t.x = x;
  t.y = y;
  t.order = ++gSave_order;
}

qv_pixelmap* CursorFrame(int tilt, int button) { return gCursor_sets[button ? 1 : 0][std::clamp(tilt, 0, 3)]; }

void SpawnSprite(int dx, int dy, uint32_t dt, uint32_t now) {
  int slot = -1;
  for (int i = 0; i < kMax_trail_sprites && slot < 0; ++i)
    if (gTrail_sprites[i].in_use < 0) slot = i;
  // With at most 45 sprites and one hand, 46 of the 50 save-under slots are ever needed at once.
  if (slot < 0) return;  // every sprite lives: no new one
  tTrail_sprite& s = gTrail_sprites[slot];
  s.sequence = RandomIntOf(&gTrail_random, 0, 3);
  s.frame = 0;
  const qv_pixelmap* first = gCursor_giblets[kSequences[s.sequence].first];
  const int w = first ? first->width : 8, h = first ? first->height : 8;
  int max_w = w, max_h = h;
  // The slot is sized for the largest frame of the sequence, because one bitmap serves the sprite
  // for its whole life.
  for (int f = 0; f < kSequences[s.sequence].count; ++f)
    if (const qv_pixelmap* pm = gCursor_giblets[kSequences[s.sequence].first + f])
      max_w = std::max<int>(max_w, pm->width), max_h = std::max<int>(max_h, pm->height);
  s.bitmap = TakeTransientBitmap(max_w, max_h, 1);
  s.in_use = 1;
  // The spawn offsets from the mouse, in the table's units as the hot spot's:
  // half of x and 200/480 of y on the menus' screen.
  const int t = gCursor.tilt;
  // At tilt 2 the sprite starts 66 / 2 = 33 pixels right of the mouse, less half its width, and 93
  // * 200 / 480 = 38.75 below it, before the random shift.
  s.x = static_cast<float>(gCursor.mouse_x + kSpawn_x[t] / 2 - w / 2) + RandomFloatPlusMinusOf(&gTrail_random, 5);
  s.y = static_cast<float>(gCursor.mouse_y) + static_cast<float>(kSpawn_y[t]) * 200.0f / 480.0f +
        RandomFloatPlusMinusOf(&gTrail_random, 2.5f);
  // Sprites inherit a quarter of the mouse's sideways speed and a third of its vertical speed, in
  // pixels a second: 10 pixels in 25 ms is 400 a second, giving 100 across or 133 down. The caller
  // keeps dt at 1 or more, so the division holds.
  s.x_velocity = static_cast<float>(dx) / static_cast<float>(dt) * 250.0f;
  s.y_velocity = static_cast<float>(dy) / static_cast<float>(dt) * 333.3333333333333f;
  s.falling = 0;
  // AnimateCursor has already stored this update's button, so sprites shed while it is held drop
  // after 50 ms instead of 400.
  s.fall_time = now + (gCursor.button ? 50 : 400);
  s.frame_period_ms = 1000;
  s.next_frame_time = now + 1000;
}

// Moves one sprite over dt ms; false when it left the screen.
bool StepSprite(tTrail_sprite& s, uint32_t dt, uint32_t now) {
  const float h = Screen() ? Screen()->height : 200, w = Screen() ? Screen()->width : 320;
  const float ms = static_cast<float>(dt);
  // Falling is never switched off again; the drag below applies only before it.
  if (!s.falling && now >= s.fall_time) s.falling = 1;
  if (!s.falling) {
    s.x += s.x_velocity * 0.001f * ms;
    s.y += s.y_velocity * 0.001f * ms;
    // Drag takes 5% off in a 25 ms step. The floor of 0 stops a step over 500 ms from reversing
    // the sprite.
    s.x_velocity *= std::max(0.0f, 1.0f - ms * 0.002f);
  } else {
    // Gravity scales with screen height: at 480 rows it adds 120 pixels a second every second, up
    // to 160. Only downward speed is capped.
    s.y_velocity = std::min(s.y_velocity + h * 60.0f / 480.0f * 0.002f * ms, h * 160.0f / 480.0f);
    s.x += s.x_velocity * 0.001f * ms;
    s.y += s.y_velocity * 0.001f * ms;
    // The animation quickens during the fall, from 1000 ms a frame to 50 after 1900 ms.
    s.frame_period_ms = std::max(50.0f, s.frame_period_ms - ms / 2);
  }
  if (now >= s.next_frame_time) {
    s.frame = (s.frame + 1) % kSequences[s.sequence].count;
    s.next_frame_time = now + static_cast<uint32_t>(s.frame_period_ms);
  }
  // The 64-pixel margin lets a sprite hang over the left or top edge before it is dropped.
  return s.y < h && s.x < w && s.x > -64 && s.y > -64;
}

}  // namespace

void ClearTransientBitmaps() {
  for (tTransient_bitmap& t : gTransient_bitmaps) t.in_use = 0;
  gSave_order = 0;
}

void StartCursor() {
  int w = 0, h = 0;
  for (qv_pixelmap* const* set : gCursor_sets)
    for (int f = 0; f < kCursor_frames; ++f)
      if (set[f]) w = std::max<int>(w, set[f]->width), h = std::max<int>(h, set[f]->height);
  gCursor.cursor_bitmap = TakeTransientBitmap(w + 8, h, 0);
  // Starting from the real position keeps the first update from seeing a jump.
  GetMousePosition(&gCursor.mouse_x, &gCursor.mouse_y);
  for (tTrail_sprite& s : gTrail_sprites) s.in_use = -1;
  gCursor.tilt = gCursor.target_tilt = 2;
  gCursor.last_update = 0;
  gCursor.speed = 0;
  gCursor.still_updates = 0;
  gCursor.active = 1;
}

void EndCursor() {
  // The saved pixels live in the slots' bitmaps, so they must be put back before those are freed.
  RestoreTransientBitmaps(1);
  for (int i = 0; i < kMax_transient_bitmaps; ++i) FreeTransientBitmap(i);
  for (tTrail_sprite& s : gTrail_sprites) s.in_use = -1;
  gCursor.active = 0;
}

void RestoreTransientBitmaps(int restore) {
  if (restore && Screen()) {
    // Where rectangles overlap, a later save holds pixels of the sprite drawn before it. Undoing
    // the newest first uncovers the clean background last.
    for (int order = gSave_order; order > 0; --order)
      for (tTransient_bitmap& t : gTransient_bitmaps)
        if (t.in_use && t.bitmap && t.order == order)
          CopyPixels(Screen(), t.x, t.y, t.bitmap, 0, 0, t.bitmap->width, t.bitmap->height);
  }
  // The orders are cleared even without restore, which discards the saves.
  for (tTransient_bitmap& t : gTransient_bitmaps) t.order = 0;
  gSave_order = 0;
}

void DrawTrailSprite(tTrail_sprite* s) {
  qv_pixelmap* frame = gCursor_giblets[kSequences[s->sequence].first + s->frame];
  const int x = static_cast<int>(s->x), y = static_cast<int>(s->y);
  SaveUnder(s->bitmap, x, y);
  if (frame && Screen()) CopyRectTransparent(Screen(), x, y, frame, 0, 0, frame->width, frame->height);
}

int AnimateCursor() {
  if (!gCursor.active) return 0;
  uint32_t now = OsClockMs();
  // The unsigned difference stays right when the millisecond clock wraps. A last_update of 0 skips
  // the wait.
  while (gCursor.last_update && now - gCursor.last_update < kMin_update_ms) {
    OsSleepMs(1);
    now = OsClockMs();
  }
  const uint32_t dt = gCursor.last_update ? std::max<uint32_t>(now - gCursor.last_update, 1) : 1000;
  gCursor.last_update = now;
  int x = 0, y = 0;
  GetMousePosition(&x, &y);
  const int button = AnyMouseButtonDown();
  const int dx = x - gCursor.mouse_x, dy = y - gCursor.mouse_y;
  const bool moved = dx != 0 || dy != 0;
  if (moved) {
    gCursor.speed = static_cast<float>(dx) * 1000.0f / static_cast<float>(dt);
    gCursor.still_updates = 0;
  } else if (++gCursor.still_updates > kStill_updates) {
    gCursor.speed = 0;
  }
  // Tilt 1 is never a target, only a step on the way. Purely vertical movement gives speed 0 and
  // so the rest tilt, 2.
  const int target = gCursor.speed < -10 ? 0 : gCursor.speed > 10 ? 3 : 2;
  // A new target is accepted only 200 ms after the last change, so jittery movement does not make
  // the hand flap.
  if (target != gCursor.target_tilt && now - gCursor.target_changed_at >= kTarget_hold_ms) {
    gCursor.target_tilt = target;
    gCursor.target_changed_at = now;
  }
  if (gCursor.tilt != gCursor.target_tilt && now - gCursor.tilt_stepped_at >= kTilt_step_ms) {
    gCursor.tilt += gCursor.tilt < gCursor.target_tilt ? 1 : -1;
    gCursor.tilt_stepped_at = now;
  }
  // The press is found by comparing with the previous button, so this must come before the store
  // below.
  const int pressed = button && !gCursor.button;
  gCursor.button = button;
  // SpawnSprite places sprites from this stored position, so it is updated before any spawn.
  gCursor.mouse_x = x;
  gCursor.mouse_y = y;
  if (!gCursor.suppress_sprites) {
    // The rate grows with mouse speed: 10 pixels in 25 ms gives 1 + 20 * 10 / 25 = 9.
    const float rate = 1.0f + 20.0f * static_cast<float>(std::abs(dx) + std::abs(dy)) / static_cast<float>(dt);
    const int spawn =
        (pressed ? kPress_sprites : 0) + RandomChancePerSecondOf(&gTrail_random, static_cast<int>(dt), rate);
    for (int i = 0; i < spawn; ++i) SpawnSprite(dx, dy, dt, now);
  }
  for (tTrail_sprite& s : gTrail_sprites) {
    if (s.in_use < 0) continue;
    if (!StepSprite(s, dt, now)) {
      FreeTransientBitmap(s.bitmap);
      s.in_use = -1;
      continue;
    }
    DrawTrailSprite(&s);
  }
  if (qv_pixelmap* hand = CursorFrame(gCursor.tilt, button)) {
    // Puts the hot spot on the mouse: at tilt 2 the hand is drawn 8 pixels left of it and 5 above.
    const int cx = x - kCursor_x[gCursor.tilt] / 2, cy = y - kCursor_y[gCursor.tilt] * 200 / 480;
    SaveUnder(gCursor.cursor_bitmap, cx, cy);
    if (Screen()) CopyRectTransparent(Screen(), cx, cy, hand, 0, 0, hand->width, hand->height);
  }
  return moved;
}

void ResetCursor() {
  for (int i = 0; i < kMax_transient_bitmaps; ++i) FreeTransientBitmap(i);
  // This leaves in_use at 0, which counts as live, not free. StartCursor sets -1 before the
  // sprites are used again; until then the cleared active flag stops AnimateCursor.
  for (tTrail_sprite& s : gTrail_sprites) s = {};
  gCursor = {};
  gSave_order = 0;
}
