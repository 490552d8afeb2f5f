// Explosion flashes: a pool of 50 camera-facing sprites, each playing a few
// pixelmap frames at its own rate and size around the actor it follows.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_pixelmap;
struct tExplosion_list;

constexpr int kFlash_sprite_count = 50;
constexpr int kFlash_frame_count = 10;

struct tFlash_frame {
  float value;
  qv_pixelmap* pixelmap;
};

struct tFlash_sprite {
  uint32_t start_time;    // 0: free
  uint32_t frame_period;  // ms, at least 1
  int8_t current_frame;   // -1 before the first
  uint8_t frame_count;    // at most kFlash_frame_count
  uint8_t finished;
  qv_actor* anchor;
  qv_actor* sprite;  // the slot's own quad actor
  float scale;       // world units per 128 pixels
  qv_angle angle;
  qv_vector3 offset;  // in the anchor's frame
  tFlash_frame frames[kFlash_frame_count];
};

// Start-up: the 50 sprites with their quads and materials, all free.
void SetUpFlashSprites();
// Race start: every slot free; the delayed smashes are dropped too.
void ResetExplosions();
// Starts the list's flashes round actor (none: nothing), their offsets
// scaled by size's maximum corner (NULL: 1) plus offset (NULL: none). With
// every slot busy and none finished the rest of the explosion is dropped.
void StartExplosion(const tExplosion_list* list, qv_actor* actor, const qv_bounds3* size, const qv_vector3* offset);
// Per frame: each started sprite shows the frame its clock has reached.
void UpdateFlashSprites();
// The replay's copy of a recorded slot.
void SetFlashSprite(int slot, const tFlash_sprite& record);
const tFlash_sprite* GetFlashSprite(int slot);
// Shutdown: every sprite leaves the world.
void RemoveFlashSprites();
// Tests: forgets the sprites, whose actors and materials went with the
// engine's end.
void ForgetFlashSprites();
