// The smash queue, level changes and the car-part routines.
#include "effects/smash/smash_queue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "effects/funk_groove.h"
#include "effects/smash/smash_hooks.h"
#include "effects/smash_processing.h"
#include "effects/track_smashables.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/records/car.h"
#include "game/records/program_state.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_recording.h"
#include "physics/zolt/zolt.h"
#include "services/actor_helpers.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/random.h"
#include "services/world_scale.h"
#include "sound/game_sound.h"

// Gathers smashes as they happen and makes them later in one pass. QueueSmash picks the level the
// energy reaches and keeps one entry per smashable; ProcessQueuedSmashes then changes the
// textures, runs the effects of the levels passed, updates the changed models and empties the
// queue. A second table lists smashables under repair, which step down a level at a time. The
// current impact frame shares the same state, so it must be set or cleared before the QueueSmash
// it belongs to. The hooks defined here give access to the cars' parts.
tSmash_hooks gSmash_hooks;

namespace {

constexpr float kAll_parts_energy = 1000.0f;
constexpr int kRepair_sound = 4550;
// The prefixes the physics reads of a smashable material's identifier, by collision kind.
constexpr char kCollision_prefix[] = {'X', '!', '?'};

// The pointers are borrowed, so what they point to must live until the queue is processed or
// cleared. The vectors and the frame are copies taken at queueing time.
struct tQueued_smash {
  tCar_spec* car;
  tCollision_object* body;
  qv_actor* actor;
  const tTrack_smashable* source;
  tSmashable_info* smashable;
  qv_vector3 striker_velocity;
  qv_vector3 velocity;
  qv_vector3 point;
  int target;
  bool has_frame;
  bool model_update;
  tImpact_frame frame;
};

// A null smashable marks a free slot; time is when the last step down was due, not when the repair
// began.
struct tSmash_repair {
  tSmashable_info* smashable;
  uint32_t time;
  tCar_spec* car;
};

struct {
  std::array<tQueued_smash, kMax_queued_smashes> queue;
  // Only the entries below count are live, so setting it to 0 empties the queue.
  int count;
  std::array<tSmash_repair, kMax_smash_repairs> repairs;
  tImpact_frame frame;
  bool frame_valid;
} gQueue;

// What tells one queued smashable from another within the run, the same on
// every run of the race and on every machine, where its record's address is
// neither: the record's place. The high half is its car's number (none: a
// track's), the low half its place among the car's smashables, parts taken
// in the order of the car's actor tree, or a track tile's entry index.
constexpr uint32_t kNo_smashable_owner = 0xFFFF;

struct tSmashable_place {
  const tSmashable_info* wanted;
  uint32_t place;  // of the record found, else the count of those passed
  bool found;
};

uint32_t SmashableIdentity(const tQueued_smash& q) {
  tSmashable_place at{q.smashable, 0, false};
  if (q.car && gSmash_hooks.for_each_car_part) {
    gSmash_hooks.for_each_car_part(
        q.car,
        [](tCar_spec*, qv_actor*, tSmashable_info* list, int count, void* context) {
          auto* p = static_cast<tSmashable_place*>(context);
          // The walk over parts cannot be stopped from here, so later parts run no loop once the
          // record is found. The place runs on across parts: the second smashable of a part that
          // follows one with three gets 4 - 0 = 4.
          for (int i = 0; i < count && !p->found; ++i) {
            p->found = &list[i] == p->wanted;
            if (!p->found) ++p->place;
          }
        },
        &at);
  } else {
    while (!at.found && at.place < static_cast<uint32_t>(std::max(gTrack_smashable_count, 0))) {
      at.found = &gTrack_smashables[at.place].info == q.smashable;
      if (!at.found) ++at.place;
    }
  }
  const uint32_t owner = q.car ? q.car->car_ID : kNo_smashable_owner;
  const uint32_t place = at.found ? at.place & 0xFFFF : kNo_smashable_owner;
  // Car 2 with place 4 gives 0x00020004; a record that was not found has 0xFFFF in the low half.
  return owner << 16 | place;
}

// A car's speed when the physics step began, before the contact changed it.
qv_vector3 StrikerVelocity(const tCollision_object* body) {
  qv_vector3 v{};
  // A missing body or one of another owner kind gives a zero vector.
  if (body && body->owner_kind == 1) QvVector3Scale(&v, &body->saved_velocity, kWorld_scale);
  return v;
}

// Mirrors or turns the material's texture as the level's flags ask.
void TransformTexture(qv_material* m, uint32_t flags, bool car) {
  qv_matrix23& t = m->map_transform;
  // Bits 4, 8 and 16 ask for a change. A car material with none of them loses any earlier
  // mirroring or turn, while a track material keeps the transform it has.
  if (car && !(flags & 0x1C)) {
    QvMatrix23Identity(&t);
    return;
  }
  float a = t.m[0][0], b = t.m[0][1], c = t.m[1][0], d = t.m[1][1];
  // The chance is drawn only when its flag is set, so the flags also decide how many random
  // numbers are used up.
  if ((flags & 4) && PercentageChance(50)) a = -a;
  if ((flags & 8) && PercentageChance(50)) d = -d;
  if (flags & 16) {
    switch (RandomInt(0, 3)) {
      case 0:
        a = -a, d = -d;
        break;
      case 1: {
        // The old values are saved first because a is overwritten before b and c need it. From the
        // identity this case gives the rows (0, 1) and (-1, 0).
        const float a0 = a, b0 = b, c0 = c;
        a = b0, b = a0, c = -a0, d = -c0;
        break;
      }
      case 2: {
        const float a0 = a, b0 = b, c0 = c;
        a = -b0, b = -a0, c = -a0, d = c0;
        break;
      }
      default:
        break;
    }
  }
  t.m[0][0] = a, t.m[0][1] = b, t.m[1][0] = c, t.m[1][1] = d;
}

// The material shows texture (recorded for the replay); the in-car view
// sorts the car's materials again.
void ShowMaterialTexture(tCar_spec* car, qv_material* m, qv_pixelmap* texture, uint16_t parts) {
  // The change is recorded before the assignment, while the material still holds the old texture
  // that goes into the record.
  PipeTextureChange(m, car, m->colour_map, texture);
  m->colour_map = texture;
  QvMaterialUpdate(m, parts);
  RefreshInCarView(car);
}

// A car part's smashable at its new level shows texture.
void ShowTexture(tCar_spec* car, tSmashable_info* s, qv_pixelmap* texture, uint16_t parts) {
  if (car)
    DiagnosticPrintf("Smashable %s of car %s goes to level %d, %u ms", s->name, car->name, s->current_level,
                     GetGameTime());
  if (s->material) ShowMaterialTexture(car, s->material, texture, parts);
}

// The car's body-texture entries of material (every entry for NULL).
template <typename Visit>
void ForEachBodyTexture(tCar_spec* car, const qv_material* material, Visit visit) {
  if (!car || !car->blended_materials) return;
  for (int i = 0; i < car->blended_material_count; ++i) {
    tBlended_material& b = car->blended_materials[i];
    if (b.material && (!material || b.material == material)) visit(b);
  }
}

// Passing NULL finds a free slot, as free slots have a null smashable.
tSmash_repair* RepairSlotOf(const tSmashable_info* s) {
  for (tSmash_repair& r : gQueue.repairs)
    if (r.smashable == s) return &r;
  return nullptr;
}

void RunQueued(tQueued_smash& q) {
  tSmashable_info* s = q.smashable;
  // The entry's own frame becomes the current one, so GetImpactFrame answers for this smash while
  // its effects run.
  gQueue.frame = q.frame;
  gQueue.frame_valid = q.has_frame;
  const int top = s->level_count - 1;
  const int from = s->current_level;
  // The level is compared again because it can have changed between queueing and now.
  if (from >= top) return;
  const int to = std::min(q.target, top);
  const uint32_t now = GetGameTime();
  qv_matrix34 matrix;
  QvActorToActorMatrix34(&matrix, q.actor, gRoot_actor);
  // This already sets the current level to the new one, so the old level had to be saved in from
  // beforehand.
  SetSmashTexture(q.car, s, to);
  tSmash_context c{};
  c.body = q.body;
  c.source = q.source;
  c.smashable = s;
  // Mixing place and time gives different smashables different seeds within one millisecond:
  // 0x00020004 at 1000 ms gives 0x000203EC.
  c.seed = SmashableIdentity(q) ^ now;
  c.striker_velocity = q.striker_velocity;
  c.object_position = q.point;
  c.point = q.point;
  c.actor = q.actor;
  c.time = now;
  c.matrix = &matrix;
  c.energy = QvVector3Length(&q.velocity);
  c.vector = q.velocity;
  // A jump from level 0 to 3 runs the effects of 1, 2 and 3, but those with bit 1 set are left out
  // when more than one level is crossed. From 1 to 2 even such a level runs.
  for (int k = from + 1; k <= to; ++k)
    if (!((s->levels[k].level_flags & 1) && to - from > 1)) ApplySmashEffects(c, &s->levels[k]);
  const int kind = s->levels[to].collision_kind;
  qv_material* m = s->material;
  // An empty identifier has no first character: its terminator stays.
  if (m && m->identifier && m->identifier[0] && kind >= 0 && kind < 3) m->identifier[0] = kCollision_prefix[kind];
}

void ResetSmashables(tCar_spec* car, qv_actor*, tSmashable_info* list, int count, void*) {
  ResetPartSmashLevels(car, list, count);
}

void SmashParts(tCar_spec* car, qv_actor* actor, tSmashable_info* list, int count, void*) {
  for (int i = 0; i < count; ++i) {
    // These smashes have no contact, and a frame left from an earlier one would otherwise be
    // copied into the entry.
    ClearImpactFrame();
    QueueSmash(car, car->collision_object, &car->pos, nullptr, actor, nullptr, &list[i], kAll_parts_energy, 0);
  }
}

}  // namespace

void SetImpactFrame(const tImpact_frame& frame) {
  gQueue.frame = frame;
  gQueue.frame_valid = true;
}

// Only the flag changes; the old frame stays in memory but is not read while the flag is false.
void ClearImpactFrame() { gQueue.frame_valid = false; }

// The pointer leads to the shared frame, which the next SetImpactFrame or processed smash
// overwrites; a caller that needs it longer must copy it.
const tImpact_frame* GetImpactFrame() { return gQueue.frame_valid ? &gQueue.frame : nullptr; }

// Returns the level now queued, or -1 when this call changes nothing. The point is read for every
// new entry and so must not be NULL; the velocity may be, and then counts as zero.
int QueueSmash(tCar_spec* car, tCollision_object* body, const qv_vector3* point, const qv_vector3* velocity,
               qv_actor* actor, const tTrack_smashable* source, tSmashable_info* s, float energy, int model_update) {
  const int top = s->level_count - 1;
  if (s->current_level >= top || gQueue.count >= kMax_queued_smashes || !actor || !actor->model) return -1;
  int target = -1;
  // The search runs from the top, so the highest level within reach wins: with thresholds 10, 50
  // and 200 for levels 1 to 3, an energy of 60 gives level 2.
  for (int k = top; k > s->current_level && target < 0; --k)
    if (s->levels[k].threshold <= energy) target = k;
  if (target < 0) return -1;
  // A smashable already waiting only has its target raised; the point, velocity and frame of its
  // first contact stay.
  for (int i = 0; i < gQueue.count; ++i) {
    tQueued_smash& q = gQueue.queue[i];
    if (q.smashable != s) continue;
    if (target <= q.target) return -1;
    q.target = target;
    return target;
  }
  tQueued_smash& q = gQueue.queue[gQueue.count++];
  q = {};
  q.car = car;
  q.body = body;
  q.actor = actor;
  q.source = source;
  q.smashable = s;
  q.target = target;
  q.point = *point;
  q.has_frame = gQueue.frame_valid;
  if (q.has_frame) q.frame = gQueue.frame;
  if (velocity) q.velocity = *velocity;
  q.model_update = model_update != 0;
  // Taken now, because the body's saved velocity may belong to a later physics step when the queue
  // is processed.
  q.striker_velocity = StrikerVelocity(body);
  return target;
}

void QueueCrushSmash(tCar_spec* car, tCollision_object* body, const qv_vector3* car_position, qv_actor* actor,
                     tSmashable_info* smashable, float energy) {
  ClearImpactFrame();
  QueueSmash(car, body, car_position, nullptr, actor, nullptr, smashable, energy, 0);
}

void NoteVertexCrushed(const qv_model*, int) {}

void ProcessQueuedSmashes(int defer_powerups) {
  // The count is read again on each turn, so smashes queued by the effects are made in this same
  // pass. The model is tested here because an earlier smash may have taken it away.
  for (int i = 0; i < gQueue.count; ++i)
    if (gQueue.queue[i].actor->model) RunQueued(gQueue.queue[i]);
  for (int i = 0; i < gQueue.count; ++i) {
    tQueued_smash& q = gQueue.queue[i];
    if (!q.model_update || !q.actor->model) continue;
    UpdateModelFaceGroups(q.actor->model, QV_MODU_ALL);
    // Entries sharing the model lose their mark, so one update serves them all; it comes after
    // every effect has run.
    for (int k = i + 1; k < gQueue.count; ++k)
      if (gQueue.queue[k].actor->model == q.actor->model) gQueue.queue[k].model_update = false;
  }
  gQueue.count = 0;
  if (!defer_powerups) GrantCreditedPowerups();
}

void ClearSmashQueue() { gQueue.count = 0; }

int QueuedSmashCount() { return gQueue.count; }

void SetSmashTexture(tCar_spec* car, tSmashable_info* s, int level) {
  if (car) {
    // The car's reflections leave a smashed body texture alone.
    if (s->material) ForEachBodyTexture(car, s->material, [](tBlended_material& b) { b.flag = 1; });
    // A new smash ends a repair in progress, which would otherwise go on stepping the new level
    // down.
    if (tSmash_repair* r = RepairSlotOf(s)) *r = {};
  }
  const tSmash_level& l = s->levels[level];
  qv_pixelmap* texture = l.texture_count > 0 ? l.textures[RandomInt(0, l.texture_count - 1)] : nullptr;
  // The level is set before the texture is shown because ShowTexture logs it.
  s->current_level = level;
  if (s->material) {
    TransformTexture(s->material, l.level_flags, car != nullptr);
    ShowTexture(car, s, texture, QV_MATU_ALL);
  }
  // A smashed material's animation would paint over its new texture.
  if (s->funk_index >= 0) StopFunk(s->funk_index);
}

// The way down, for repairs and resets: unlike SetSmashTexture it leaves the repair slot and the
// texture's transform alone, so a repair can call it at each step.
void SetSmashLevel(tCar_spec* car, tSmashable_info* s, int level) {
  const tSmash_level& l = s->levels[level];
  s->current_level = level;
  ShowTexture(car, s, l.texture_count > 0 ? l.textures[RandomInt(0, l.texture_count - 1)] : l.textures[0],
              QV_MATU_COLOURMAP);
  if (level == 0) {
    // Back at level 0 the animation that SetSmashTexture stopped runs again.
    if (s->funk_index >= 0) StartFunk(s->funk_index);
    RestoreCarBodyTextures(car, s->material);
  }
  // On the effects outlet with the smash sounds, not the engines' (see ApplySmashEffects).
  if (car && car->driver == kDriver_local_player && gProgram_state.race_running)
    PlayGameSound(GetSoundOutlet(kSound_outlet_effects), kRepair_sound);
}

// Undoes the mark SetSmashTexture put on the entries and shows the car's blend texture again; a
// NULL material restores every entry.
void RestoreCarBodyTextures(tCar_spec* car, qv_material* material) {
  ForEachBodyTexture(car, material, [car](tBlended_material& b) {
    b.flag = 0;
    ShowMaterialTexture(car, b.material, car->blend_pixelmap, QV_MATU_COLOURMAP);
  });
}

void RepairPartSmashLevels(tCar_spec* car, tSmashable_info* smashables, int count) {
  const uint32_t now = GetGameTime();
  for (int i = 0; i < count; ++i) {
    tSmashable_info* s = &smashables[i];
    if (s->current_level <= 0) continue;
    // The first step down happens at once; the slot below leaves the others to
    // ProcessSmashRepairs.
    SetSmashLevel(car, s, s->current_level - 1);
    tSmash_repair* slot = RepairSlotOf(s);
    // A slot the smashable already has is used again, so it is never listed twice. With no free
    // slot it gets just this one step.
    if (!slot) slot = RepairSlotOf(nullptr);
    if (slot) *slot = {s, now, car};
  }
}

void ProcessSmashRepairs() {
  const uint32_t now = GetGameTime();
  for (tSmash_repair& r : gQueue.repairs) {
    if (!r.smashable) continue;
    // A finished repair gives up its slot on the next pass, as does one whose level was reset to 0
    // elsewhere.
    if (r.smashable->current_level <= 0) {
      r = {};
      continue;
    }
    if (now - r.time < kSmash_repair_step_ms) continue;
    SetSmashLevel(r.car, r.smashable, r.smashable->current_level - 1);
    // Adding the period instead of taking the present time keeps the rhythm: a repair three
    // periods late takes one step in each of the next three calls.
    r.time += kSmash_repair_step_ms;
  }
}

// Smashables already at level 0 are skipped, so they keep their texture and cause no repair sound.
void ResetPartSmashLevels(tCar_spec* car, tSmashable_info* smashables, int count) {
  for (int i = 0; i < count; ++i)
    if (smashables[i].current_level > 0) SetSmashLevel(car, &smashables[i], 0);
}

void ResetCarSmashLevels(tCar_spec* car) {
  if (gSmash_hooks.for_each_car_part) gSmash_hooks.for_each_car_part(car, ResetSmashables, nullptr);
}

// This only queues the smashes; nothing shows until ProcessQueuedSmashes runs.
void SmashAllCarParts(tCar_spec* car) {
  if (gSmash_hooks.for_each_car_part) gSmash_hooks.for_each_car_part(car, SmashParts, nullptr);
}

// Repairs are dropped, not completed: each smashable stays at the level it had reached.
void ClearSmashRepairs() { gQueue.repairs.fill({}); }

// The slots hold pointers to the car and its smashables, so this has to run before either goes
// away.
void ForgetCarSmashRepairs(const tCar_spec* car) {
  for (tSmash_repair& r : gQueue.repairs)
    if (r.smashable && r.car == car) r = {};
}
