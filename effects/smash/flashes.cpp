// Explosion flashes.
#include "effects/smash/flashes.h"

#include <algorithm>
#include <array>
#include <span>

#include "effects/smash_processing.h"
#include "effects/smash_specs.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/hooks/up_calls.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_recording.h"
#include "game/world/scene_set_up.h"
#include "platform/screen.h"
#include "services/game_clock.h"
#include "services/material_helpers.h"
#include "services/random.h"
#include "services/world_scale.h"

namespace {

// Plays explosion flashes as camera-facing quads from a fixed pool, where slot and material share
// an index so that flashes can show different frames at once. SetUpFlashSprites builds the quads,
// StartExplosion fills slots with random places and timings, and UpdateFlashSprites works out each
// slot's frame from the game clock and moves its sprite in or out of the world. A start_time of 0
// marks an unused slot, while a finished one keeps its record until it is taken again.
// SetFlashSprite loads a record straight into a slot, and the next update plays it.
struct {
  std::array<tFlash_sprite, kFlash_sprite_count> slots;
  std::array<qv_material*, kFlash_sprite_count> materials;
} gFlash;

void LeaveWorld(qv_actor* actor) {
  if (actor && actor->parent) QvActorRemove(actor);
}

void JoinWorld(qv_actor* actor) {
  if (actor && !actor->parent && gMoving_actors_root) QvActorAdd(gMoving_actors_root, actor);
}

// A unit square centred on the origin in the XY plane, so scaling and turning act about the
// flash's middle. Its two triangles share the diagonal from corner 0 to corner 2.
qv_model* MakeQuad() {
  qv_model* quad = QvModelAllocate(nullptr, 4, 2);
  if (!quad) return nullptr;
  constexpr float kCorners[4][4] = {{-0.5f, -0.5f, 0, 1}, {-0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 1, 0}, {0.5f, -0.5f, 1, 1}};
  for (int i = 0; i < 4; ++i) {
    quad->vertices[i].p = {{kCorners[i][0], kCorners[i][1], 0}};
    quad->vertices[i].map = {{kCorners[i][2], kCorners[i][3]}};
  }
  quad->faces[0].vertices[0] = 0, quad->faces[0].vertices[1] = 2, quad->faces[0].vertices[2] = 1;
  quad->faces[1].vertices[0] = 0, quad->faces[1].vertices[1] = 3, quad->faces[1].vertices[2] = 2;
  quad->faces[0].smoothing = quad->faces[1].smoothing = 1;
  QvModelAdd(quad);
  return quad;
}

// Slots with no record go first, then finished ones; a flash still waiting or playing is not
// displaced, so a full pool gives nullptr.
tFlash_sprite* FreeSlot() {
  for (tFlash_sprite& s : gFlash.slots)
    if (s.start_time == 0) return &s;
  for (tFlash_sprite& s : gFlash.slots)
    if (s.finished) return &s;
  return nullptr;
}

// A hi below lo collapses the range to lo.
uint32_t RandomBetween(uint32_t lo, uint32_t hi) {
  return static_cast<uint32_t>(RandomInt(static_cast<int>(lo), static_cast<int>(std::max(lo, hi))));
}

}  // namespace

void SetUpFlashSprites() {
  for (int i = 0; i < kFlash_sprite_count; ++i) {
    tFlash_sprite& s = gFlash.slots[i];
    s = {};
    qv_material* m = QvMaterialAllocate("BANG!");
    if (m) {
      m->flags = (m->flags & ~QV_MATF_LIT) | QV_MATF_ALWAYS_VISIBLE | QV_MATF_TWO_SIDED;
      m->colour_map = gBack_screen;  // a placeholder until the first frame shows
      ApplyTextureHintsToMaterials(&m, 1);
      QvMaterialAdd(m);
    }
    gFlash.materials[i] = m;
    s.sprite = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
    if (s.sprite) {
      s.sprite->model = MakeQuad();
      s.sprite->material = m;
      s.sprite->render_style = QV_RSTYLE_FACES;
    }
  }
}

void ResetExplosions() {
  for (tFlash_sprite& s : gFlash.slots) {
    s.start_time = 0;
    s.finished = 0;
    LeaveWorld(s.sprite);
  }
  ClearPendingSmashes();
}

void StartExplosion(const tExplosion_list* list, qv_actor* actor, const qv_bounds3* size, const qv_vector3* offset) {
  if (!actor || !list) return;
  const uint32_t now = GetGameTime();
  // A smash with no box (a queued car part, a material's faces taken out)
  // spreads its flashes over the list's extents as they stand.
  const qv_vector3 scale = size ? size->max : qv_vector3{{1, 1, 1}};
  for (int e = 0; e < list->count; ++e) {
    const tExplosion_data& d = list->entries[e];
    const int n = RandomInt(d.flash_count_min, std::max(d.flash_count_min, d.flash_count_max));
    // The ranges are distances from the centre, mirrored at random below. With x_min 0.5, x_max 1
    // and a size of 2, x is drawn from 1 to 2 and then may be negated, which leaves the middle
    // empty.
    const float lo[3] = {d.x_min * scale.v[0], d.y_min * scale.v[1], d.z_min * scale.v[2]};
    const float hi[3] = {d.x_max * scale.v[0], d.y_max * scale.v[1], d.z_max * scale.v[2]};
    for (int k = 0; k < n; ++k) {
      qv_vector3 at;
      for (int i = 0; i < 3; ++i) {
        at.v[i] = RandomFloat(lo[i], hi[i]);
        if (!PercentageChance(50)) at.v[i] = -at.v[i];
      }
      if (offset) QvVector3Accumulate(&at, offset);
      // Added after the mirroring and the size scaling, so neither changes it.
      QvVector3Accumulate(&at, &d.base_offset);
      const qv_angle angle = d.rotation ? static_cast<qv_angle>(RandomInt(0, 65535)) : 0;
      const float sprite_scale = RandomFloat(d.scale_min, d.scale_max);
      // A frame period of 0 would stop the clock's division; a slot holds 10 frames.
      const uint32_t period = std::max<uint32_t>(1, RandomBetween(d.frame_period_min, d.frame_period_max));
      const uint32_t start = now + RandomBetween(d.delay_min_ms, d.delay_max_ms);
      tFlash_sprite* slot = FreeSlot();
      // A full pool also drops the remaining flashes and list entries.
      if (!slot) return;
      // 0 would mark the slot unused, so that time moves on to 1.
      slot->start_time = start ? start : 1;
      slot->frame_count = static_cast<uint8_t>(std::clamp<int>(d.frame_count, 0, kFlash_frame_count));
      slot->frame_period = period;
      slot->scale = sprite_scale / kWorld_scale;
      slot->anchor = actor;
      slot->finished = 0;
      // Matches no frame, so the first one shown gets its map into the material.
      slot->current_frame = -1;
      for (int f = 0; f < slot->frame_count; ++f) slot->frames[f] = {d.frames[f].value, d.frames[f].pixelmap};
      slot->offset = at;
      slot->angle = angle;
      // Recorded last, once every field is set, under the slot's place in the pool.
      const auto index = static_cast<uint32_t>(slot - gFlash.slots.data());
      PipeExplosionFlash(index, std::span(reinterpret_cast<const uint8_t*>(slot), sizeof *slot));
    }
  }
}

void UpdateFlashSprites() {
  const uint32_t now = GetGameTime();
  for (int i = 0; i < kFlash_sprite_count; ++i) {
    tFlash_sprite& s = gFlash.slots[i];
    if (s.start_time == 0 || !s.sprite) continue;
    // The signed difference keeps a delayed flash waiting even when the clock wraps: at 1000 with
    // a start of 1200 it is -200.
    if (static_cast<int32_t>(now - s.start_time) < 0) {
      LeaveWorld(s.sprite);
      continue;
    }
    // With a period of 50 and 6 frames, 120 ms in gives frame 2, and 300 ms in ends the flash.
    const uint32_t frame = (now - s.start_time) / std::max<uint32_t>(s.frame_period, 1);
    if (frame >= s.frame_count) {
      LeaveWorld(s.sprite);
      s.finished = 1;
      continue;
    }
    // Without an anchor the flash stays hidden, yet still finishes on time because the end is
    // tested first.
    if (!s.anchor) {
      LeaveWorld(s.sprite);
      continue;
    }
    qv_matrix34 anchor;
    QvActorToActorMatrix34(&anchor, s.anchor, gRoot_actor);
    // Out of every view's sight the flash hides and keeps its timing.
    const qv_vector3 anchor_position{{anchor.m[3][0], anchor.m[3][1], anchor.m[3][2]}};
    if (gRace_calls.is_point_out_of_sight && gRace_calls.is_point_out_of_sight(&anchor_position, 0)) {
      LeaveWorld(s.sprite);
      continue;
    }
    qv_pixelmap* map = s.frames[frame].pixelmap;
    // A frame with no pixelmap is a gap: the sprite hides for that period and the flash runs on.
    if (!map) {
      LeaveWorld(s.sprite);
      s.current_frame = static_cast<int8_t>(frame);
      continue;
    }
    JoinWorld(s.sprite);
    qv_material* m = gFlash.materials[i];
    if (static_cast<int>(frame) != s.current_frame && m) {
      m->colour_map = map;
      QvMaterialUpdate(m, QV_MATU_ALL);
    }
    s.current_frame = static_cast<int8_t>(frame);
    qv_matrix34 out;
    QvMatrix34Identity(&out);
    // Taking the camera's rotation turns the quad to face the view; without a camera it stays
    // aligned with the world axes.
    if (gRace_camera) {
      qv_matrix34 camera;
      QvActorToActorMatrix34(&camera, gRace_camera, gRoot_actor);
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = camera.m[r][c];
    }
    qv_vector3 turned;
    // The offset turns with the anchor, and the anchor's position is added separately below.
    QvMatrix34ApplyVector(&turned, &s.offset, &anchor);
    for (int k = 0; k < 3; ++k) out.m[3][k] = anchor.m[3][k] + turned.v[k];
    // A map 128 pixels wide spans s.scale units, so 64 pixels at scale 2 give a width of 1. Scale
    // and angle are applied ahead of the camera's rotation, so they act in the quad's own plane.
    QvMatrix34PreScale(&out, map->width * s.scale / 128.0f, map->height * s.scale / 128.0f, 1);
    QvMatrix34PreRotateZ(&out, s.angle);
    s.sprite->t.type = QV_TRANSFORM_MATRIX34;
    s.sprite->t.t.mat = out;
  }
}

void SetFlashSprite(int slot, const tFlash_sprite& record) {
  if (slot < 0 || slot >= kFlash_sprite_count) return;
  tFlash_sprite& s = gFlash.slots[slot];
  // The record's sprite pointer is not this slot's actor, so the slot's own is kept across the
  // copy.
  qv_actor* sprite = s.sprite;
  s = record;
  s.sprite = sprite;
  s.frame_count = std::min<uint8_t>(s.frame_count, kFlash_frame_count);
}

const tFlash_sprite* GetFlashSprite(int slot) {
  return slot >= 0 && slot < kFlash_sprite_count ? &gFlash.slots[slot] : nullptr;
}

// Timings are left alone, so a later update brings back flashes that are still running.
void RemoveFlashSprites() {
  for (tFlash_sprite& s : gFlash.slots) LeaveWorld(s.sprite);
}

// Only drops the pointers and frees nothing; with each start_time at 0, updates skip the slots.
void ForgetFlashSprites() { gFlash = {}; }
