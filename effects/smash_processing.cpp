// Smash processing: contacts to smashes, side effects, delayed smashes,
// flags and the power-ups credited by pickups.
#include "effects/smash_processing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "effects/particles/flames.h"
#include "effects/smash/debris.h"
#include "effects/smash/flashes.h"
#include "effects/smash/net_smashes.h"
#include "effects/smash/smash_hooks.h"
#include "effects/smash/smash_queue.h"
#include "effects/smash/texture_tiles.h"
#include "effects/track_smashables.h"
#include "engine/math/qv_convert.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/hooks/up_calls.h"
#include "game/records/car.h"
#include "game/records/program_state.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_chunks.h"
#include "game/replay/replay_recording.h"
#include "game/world/track_columns.h"
#include "game/world/track_faces.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt.h"
#include "services/actor_helpers.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/random.h"
#include "services/world_scale.h"
#include "sound/game_sound.h"

namespace {

constexpr float kMost_scaled_credits = 20000;
constexpr float kMost_scaled_seconds = 60;
constexpr int kSmash_sound_volume = 255;
constexpr float kSpin_scale = 0.09587379924285257f;
// Flag operation values that act instead of being stored.
constexpr uint16_t kFlag_toggle = 0x8001, kFlag_increment = 0x8002, kFlag_decrement = 0x8003;
// Faces a chain smash looks at in its box.
constexpr int kMax_chain_faces = 300;
// Faces one removal records at a time; a model with more of the material
// records them in several lists, so that the replay can put back every
// face it lost, not only the first 256.
constexpr int kRemoved_face_batch = 256;

// What SmashByImpact needs of an entry: the track's entries and the default
// one (a pickup's) are different records.
struct tImpact_entry {
  const tTrack_smashable* source;
  int32_t kind;
  tSmash_level* level;
  qv_model* replacement;
  int32_t fire_chance, flame_count, smoke_min, smoke_max;  // the replacement's fires
};

struct tCredited_powerup {
  tCar_spec* car;
  int index;
};

struct tActivated_actor {
  qv_actor* actor;
  uint32_t due;
};

// A delayed smash: a group of activated actors (mode 0) or one chain smash (mode 1).
struct tPending_smash {
  int mode;
  tCollision_object* body;  // NULL: the slot is free
  qv_vector3 striker_velocity;
  // Mode 0.
  qv_vector3 striker_position;
  tDebris_motion motion;
  int actor_count;
  std::array<tActivated_actor, kMax_activated_actors> actors;
  // Mode 1.
  qv_vector3 target_position;
  uint32_t due;
  qv_vector3 push;
  const tTrack_smashable* target;
  tCollision_face face;
  bool actor_target;
  float energy;
};

struct {
  std::array<int8_t, kSmash_flag_count> flags;
  std::array<tCredited_powerup, kMax_credited_powerups> credited;
  int credited_count;
  std::array<tPending_smash, kMax_pending_smashes> pending;
  std::array<tCollision_face, kMax_chain_faces> chain_faces;
  std::array<tPipe_smash_face, kRemoved_face_batch> removed;
} gSmash;

bool FlagIndexValid(int index) { return index >= 0 && index < kSmash_flag_count; }

bool Hidden(const qv_actor* actor) { return actor->render_style == QV_RSTYLE_NONE; }

tPhysical_head* OwnerHead(const tCollision_object* body) {
  return body && body->owner_kind == 1 ? static_cast<tPhysical_head*>(body->owner) : nullptr;
}

// The player's car when body is its body, else NULL.
tCar_spec* PlayerCarOf(const tCollision_object* body) {
  tPhysical_head* head = OwnerHead(body);
  return head && head->driver == kDriver_local_player ? static_cast<tCar_spec*>(head) : nullptr;
}

// The player's car when body is its body or an object the player touched last.
tCar_spec* PlayerStriker(const tCollision_object* body) {
  if (tCar_spec* car = PlayerCarOf(body)) return car;
  tPhysical_head* head = OwnerHead(body);
  if (!head || head->driver > kDriver_non_car) return nullptr;
  return PlayerCarOf(static_cast<tNon_car_spec*>(head)->last_toucher);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsPickupName(const char* name) { return name && name[0] && static_cast<unsigned char>(name[1]) == kPickup_mark; }

// The table entry of an "&NN" actor, or NULL. Only two digits are a number
// here, for contacts and collisions alike: other characters could give one
// outside the table's 100 entries.
tTrack_smashable* ActorNumberEntry(const char* name) {
  if (!name || name[0] != '&' || !IsDigit(name[1]) || !IsDigit(name[2])) return nullptr;
  return gSmashable_by_actor[(name[1] - '0') * 10 + (name[2] - '0')];
}

// An "&NN" actor takes a direct hit when its hit flags' bit 0 is set and it
// is not loose ('!' at 3), or bit 2 when it is.
bool ActorTakesDirectHit(const tTrack_smashable* e, const char* name) {
  const bool loose = strlen(name) > 3 && name[3] == '!';
  return ((e->actor_hit_flags & 1) && !loose) || ((e->actor_hit_flags & 4) && loose);
}

// A collision with an "&NN" actor: a direct one as above, one by an object
// when bit 1 is set.
bool ActorTakesHit(const tTrack_smashable* e, const char* name, int by_object) {
  return by_object ? (e->actor_hit_flags & 2) != 0 : ActorTakesDirectHit(e, name);
}

// A track entry refuses hits by objects with bit 1, direct ones with bit 0.
bool EntryRefuses(const tTrack_smashable* e, int by_object) {
  return (by_object && (e->hit_flags & 2)) || (!by_object && (e->hit_flags & 1));
}

tImpact_entry EntryOf(tTrack_smashable* e) {
  return {e, e->kind, &e->level, e->replacement, e->fire_chance, e->flame_count, e->smoke_min, e->smoke_max};
}

// The seed of a contact's debris: the contact vector's whole parts.
uint32_t ContactSeed(const qv_vector3* vector) {
  if (!vector) return 0;
  auto whole = [](float f) { return static_cast<uint32_t>(ClampToInt32(f)); };
  return whole(vector->v[1]) ^ whole(vector->v[2]) ^ whole(vector->v[0]);
}

tSmash_context ContextOf(const tTrack_smashable* source, tCollision_object* body, qv_actor* actor, float energy,
                         const qv_vector3* point, const qv_vector3* vector, qv_matrix34* matrix,
                         const qv_bounds3* size) {
  tSmash_context c{};
  c.body = body;
  c.source = source;
  c.seed = ContactSeed(vector);
  // Whatever struck, car or not, at the speed it had when the step began:
  // the contact being handled may have stopped it already.
  if (body) QvVector3Scale(&c.striker_velocity, &body->saved_velocity, kWorld_scale);
  c.actor = actor;
  c.time = GetGameTime();
  c.energy = energy;
  c.has_direction = 1;  // the zero vector, or the struck face's normal
  if (point) c.point = *point;
  if (vector) c.vector = *vector;
  if (actor) {
    QvActorToActorMatrix34(matrix, actor, gRoot_actor);
    c.matrix = matrix;
    c.object_position = {{matrix->m[3][0], matrix->m[3][1], matrix->m[3][2]}};
  }
  c.size = size;
  return c;
}

float SmashEntry(const tImpact_entry& e, tCollision_object* body, qv_actor* actor, float energy,
                 const qv_vector3* point, const qv_vector3* vector, int* smashed) {
  *smashed = 0;
  if (energy < e.level->threshold) return -1;
  // The struck model's box, before a replacement takes its place: the
  // explosion and the debris spread over what was hit.
  qv_bounds3 size{};
  const bool sized = actor && actor->model;
  if (sized) size = actor->model->bounds;
  switch (e.kind) {
    case kSmash_kind_nochange:
      *smashed = 1;
      break;
    case kSmash_kind_remove:
      if (!Hidden(actor)) {
        actor->render_style = QV_RSTYLE_NONE;
        PipeActorModelChange(actor, actor->model, nullptr);
        *smashed = 1;
      }
      MarkFacesStale(body);
      break;
    case kSmash_kind_replacemodel:
      if (e.replacement && actor->model != e.replacement) {
        PipeActorModelChange(actor, actor->model, e.replacement);
        actor->model = e.replacement;
        *smashed = 1;
        StartSmashFires(0, actor, nullptr, e.fire_chance, e.flame_count, e.smoke_min, e.smoke_max);
      }
      MarkFacesStale(body);
      break;
    default:
      break;
  }
  if (*smashed) {
    DiagnosticPrintf("Smashed %s at %.2f %.2f %.2f, %u ms", actor->identifier ? actor->identifier : "an actor",
                     double(point ? point->v[0] : 0), double(point ? point->v[1] : 0), double(point ? point->v[2] : 0),
                     GetGameTime());
    qv_matrix34 matrix;
    ApplySmashEffects(ContextOf(e.source, body, actor, energy, point, vector, &matrix, sized ? &size : nullptr),
                      e.level);
  }
  return e.level->threshold;
}

// Takes every face of material out of the model (later faces move down),
// recording them in batches, also when none is left: the replay running
// backwards gives a model it shows again the faces it had. Returns the
// count removed.
int RemoveMaterialFaces(qv_model* model, const qv_material* material) {
  int removed = 0, batch = 0, kept = 0;
  for (int i = 0; i < model->nfaces; ++i) {
    const qv_face& face = model->faces[i];
    if (face.material != material) {
      model->faces[kept++] = face;
      continue;
    }
    gSmash.removed[batch++] = {{face.vertices[0], face.vertices[1], face.vertices[2]}, face.smoothing};
    ++removed;
    if (batch == kRemoved_face_batch) {
      PipeSmashFaces(model, material, std::span(gSmash.removed.data(), batch));
      batch = 0;
    }
  }
  if (batch > 0) PipeSmashFaces(model, material, std::span(gSmash.removed.data(), batch));
  model->nfaces = static_cast<uint16_t>(kept);
  return removed;
}

float SmashMaterialFaces(tTrack_smashable* e, tCollision_object* body, tCollision_face* face, float energy,
                         const qv_vector3* point, const qv_vector3* vector) {
  if (energy < e->level.threshold) return -1;
  qv_actor* actor = face->actor;
  if (e->kind != kSmash_kind_remove || !actor || !actor->model || !(actor->model->flags & QV_MODF_UPDATEABLE))
    return e->level.threshold;
  if (RemoveMaterialFaces(actor->model, face->material) == 0) return e->level.threshold;
  if (actor->model->nfaces > 0) {
    UpdateActorModel(actor, actor->model, QV_MODU_ALL);
  } else {
    actor->render_style = QV_RSTYLE_NONE;
    PipeActorModelChange(actor, actor->model, nullptr);
  }
  MarkFacesStale(body);
  qv_matrix34 matrix;
  // No size box: box-placed debris starts at the object's place, and the
  // explosion keeps its list's own extents.
  tSmash_context c = ContextOf(e, body, actor, energy, point, vector, &matrix, nullptr);
  c.direction = face->normal;
  ApplySmashEffects(c, &e->level);
  return e->level.threshold;
}

void CreditPowerup(tCar_spec* car, int index) {
  if (gSmash.credited_count < kMax_credited_powerups) gSmash.credited[gSmash.credited_count++] = {car, index};
}

void Award(const tSmash_level& level, float energy) {
  if (level.credits > 0)
    gHeadup_calls.award_credits(ClampToInt32(level.credits));
  else
    gHeadup_calls.award_credits_rounded(ClampToInt32(std::min(-(energy * level.credits), kMost_scaled_credits)));
  if (level.time > 0)
    gHeadup_calls.award_time(ClampToInt32(level.time));
  else
    gHeadup_calls.award_time_rounded(ClampToInt32(std::min(-(energy * level.time), kMost_scaled_seconds)));
  if (level.text_number) gHeadup_calls.new_queueable_text(4, 0, 1000, -4, GetMiscText(level.text_number));
  if (level.announcement) gHeadup_calls.new_announcement(level.announcement);
}

void ApplyFlagOperation(const tFlag_operation& op) {
  switch (static_cast<uint16_t>(op.value)) {
    case kFlag_toggle:
      ToggleSmashFlag(op.index);
      break;
    case kFlag_increment:
      AddToSmashFlag(op.index, 1);
      break;
    case kFlag_decrement:
      AddToSmashFlag(op.index, -1);
      break;
    default:
      SetSmashFlag(op.index, op.value);
      break;
  }
}

tPending_smash* FreePendingSlot() {
  for (tPending_smash& p : gSmash.pending)
    if (!p.body) return &p;
  return nullptr;
}

// The box of an activation or chain smash in the world: "relative" corners
// move with the striker and are sorted per axis; "absolute" ones stay as read.
void SmashBox(int frame, const qv_vector3& a, const qv_vector3& b, const tCollision_object* body, qv_vector3* lo,
              qv_vector3* hi) {
  *lo = a, *hi = b;
  if (frame != kBox_relative || !body) return;
  QvMatrix34ApplyPoint(lo, &a, &body->matrix);
  QvMatrix34ApplyPoint(hi, &b, &body->matrix);
  for (int i = 0; i < 3; ++i)
    if (lo->v[i] > hi->v[i]) std::swap(lo->v[i], hi->v[i]);
}

bool Inside(const qv_vector3& p, const qv_vector3& lo, const qv_vector3& hi) {
  for (int i = 0; i < 3; ++i)
    if (p.v[i] < lo.v[i] || p.v[i] > hi.v[i]) return false;
  return true;
}

qv_vector3 BodyPosition(const tCollision_object* body) {
  return {{body->matrix.m[3][0], body->matrix.m[3][1], body->matrix.m[3][2]}};
}

struct tActivation_walk {
  const qv_vector3* lo;
  const qv_vector3* hi;
  int number;
  tPending_smash* slot;
};

void* CollectActivated(qv_actor* actor, void* user) {
  auto* walk = static_cast<tActivation_walk*>(user);
  if (walk->slot->actor_count >= kMax_activated_actors) return actor;  // ends this cell's walk
  const char* name = actor->identifier;
  if (!name || name[0] != '&' || !IsDigit(name[1])) return nullptr;
  if (walk->number >= 0 && (!IsDigit(name[2]) || (name[1] - '0') * 10 + (name[2] - '0') != walk->number))
    return nullptr;
  const qv_vector3 p = actor->t.t.translate.t;
  if (Inside(p, *walk->lo, *walk->hi)) walk->slot->actors[walk->slot->actor_count++].actor = actor;
  return nullptr;
}

void AddSmashActivations(const tSmash_context& c, const tSmash_level& level) {
  const tTrack_columns& track = gProgram_state.track;
  if (!c.body || !track.cells) return;
  for (int i = 0; i < level.activation_count; ++i) {
    const tSmash_activation& a = level.activations[i];
    qv_vector3 lo, hi;
    SmashBox(a.box_frame, a.corner_a, a.corner_b, c.body, &lo, &hi);
    tPending_smash scratch{};
    tActivation_walk walk{&lo, &hi, a.actor_number, &scratch};
    uint8_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
    GetTrackColumnOfPoint(&c0, &r0, lo.v[0], lo.v[2], &track);
    GetTrackColumnOfPoint(&c1, &r1, hi.v[0], hi.v[2], &track);
    for (int col = c0; col <= c1; ++col)
      for (int row = r0; row <= r1; ++row)
        if (qv_actor* cell = track.cells[row][col].column_actor) FindInActorTree(cell, CollectActivated, &walk);
    const uint32_t now = GetGameTime();
    for (int k = 0; k < scratch.actor_count; ++k)
      scratch.actors[k].due = now + static_cast<uint32_t>(RandomInt(a.delay_min_ms, a.delay_max_ms));
    tPending_smash* slot = FreePendingSlot();
    if (!slot) continue;
    scratch.mode = 0;
    scratch.body = c.body;
    scratch.striker_velocity = c.striker_velocity;
    scratch.striker_position = BodyPosition(c.body);
    scratch.motion = a.motion;
    *slot = scratch;
  }
}

// An actor target's entry, which serves only to tell it from the smash's
// source: the one its identifier's characters 6 and 7 number (a tag's own
// entry; for an "&NN" object the last two digits of its object number, not
// its actor number, so that a chain reaches the other objects of its kind).
// A name too short for them, or without two digits there, names none: their
// value would index the table with whatever the name holds, or past its end.
const tTrack_smashable* ActorTargetEntry(const char* name) {
  if (strlen(name) < 8 || !IsDigit(name[6]) || !IsDigit(name[7])) return nullptr;
  const int index = (name[6] - '0') * 10 + (name[7] - '0');
  return index < gTrack_smashable_capacity ? &gTrack_smashables[index] : nullptr;
}

// Whether a chain smash may take a face or actor: what it names, not what waits already.
bool ChainAccepts(const tChain_smash& chain, const tCollision_face& face, const tTrack_smashable** entry,
                  qv_vector3* position, bool* actor_target) {
  const char* material_name = face.material ? face.material->identifier : nullptr;
  if (tTrack_smashable* e = FindTaggedSmashable(material_name)) {
    const int k = chain.target_kind;
    if (!(k == 0 || k == 1 || (k == 4 && strcmp(material_name, chain.target_name) == 0))) return false;
    for (int i = 0; i < 3; ++i)
      position->v[i] = (face.corners[0].v[i] + face.corners[1].v[i] + face.corners[2].v[i]) / 3.0f;
    *entry = e;
    *actor_target = false;
    return true;
  }
  qv_actor* actor = face.actor;
  const char* name = actor ? actor->identifier : nullptr;
  if (!name) return false;
  const int k = chain.target_kind;
  if (name[0] == '&' && ActorNumberEntry(name)) {
    if (strlen(name) > 3 && name[3] == '!') return false;
    if (!(k == 0 || k == 3 ||
          (k == 6 && strlen(chain.target_name) >= 3 && name[1] == chain.target_name[1] &&
           name[2] == chain.target_name[2])))
      return false;
  } else if (FindTaggedSmashable(name) || IsPickupName(name)) {
    if (!(k == 0 || k == 2 || (k == 5 && strcmp(name, chain.target_name) == 0))) return false;
  } else {
    return false;
  }
  *entry = ActorTargetEntry(name);
  *position = actor->t.t.translate.t;
  *actor_target = true;
  return true;
}

bool AlreadyPending(const tCollision_face& face, bool actor_target) {
  for (const tPending_smash& p : gSmash.pending) {
    if (!p.body || p.mode != 1 || p.face.actor != face.actor) continue;
    if (actor_target || (p.face.group == face.group && p.face.face == face.face)) return true;
  }
  return false;
}

void AddChainSmashes(const tSmash_context& c, const tSmash_level& level) {
  if (!c.body) return;
  const qv_vector3 striker = BodyPosition(c.body);
  for (int i = 0; i < level.chain_count; ++i) {
    const tChain_smash& chain = level.chains[i];
    qv_vector3 lo, hi;
    SmashBox(chain.box_frame, chain.corner_a, chain.corner_b, c.body, &lo, &hi);
    qv_matrix34 identity;
    QvMatrix34Identity(&identity);
    tFace_query_box query{};
    query.matrix = &identity;
    query.local_min = lo;
    query.local_max = hi;
    query.world_bounds = {lo, hi};
    for (int a = 0; a < 3; ++a) query.world_centre.v[a] = (lo.v[a] + hi.v[a]) * 0.5f;
    qv_vector3 half;
    QvVector3Sub(&half, &hi, &query.world_centre);
    query.radius = QvVector3Length(&half);
    const int n = FindFacesInBox(&query, gSmash.chain_faces.data(), kMax_chain_faces, &gWorld_callbacks);
    for (int f = 0; f < n; ++f) {
      const tCollision_face& face = gSmash.chain_faces[f];
      const tTrack_smashable* entry = nullptr;
      qv_vector3 position;
      bool actor_target = false;
      if (!ChainAccepts(chain, face, &entry, &position, &actor_target)) continue;
      if (AlreadyPending(face, actor_target) || (entry && entry == c.source)) continue;
      qv_vector3 direction{{1, 0, 0}};
      if (chain.direction != 0) {
        qv_vector3 d;
        QvVector3Sub(&d, &striker, &position);
        if (chain.direction == 2) QvVector3Negate(&d, &d);
        const float length = QvVector3Length(&d);
        if (length > 0) QvVector3Scale(&direction, &d, 1.0f / length);
      } else if (QvVector3Length(&c.vector) > 0) {
        // "parallel": along the contact's impulse.
        QvVector3Scale(&direction, &c.vector, 1.0f / QvVector3Length(&c.vector));
      }
      const float speed = chain.speed >= 0 ? chain.speed : -(c.energy * chain.speed);
      tPending_smash* slot = FreePendingSlot();
      if (!slot) return;
      *slot = {};
      slot->mode = 1;
      slot->body = c.body;
      slot->striker_velocity = c.striker_velocity;
      slot->target_position = position;
      slot->due = GetGameTime() + static_cast<uint32_t>(RandomInt(chain.delay_min_ms, chain.delay_max_ms));
      QvVector3Scale(&slot->push, &direction, speed);
      slot->target = entry;
      slot->face = face;
      slot->actor_target = actor_target;
      slot->energy = speed;
    }
  }
}

void RunChainSmash(tPending_smash& p) {
  if (p.actor_target && p.face.actor && p.face.actor->identifier && p.face.actor->identifier[0] == '&') {
    qv_actor* actor = p.face.actor;
    if (gSmash_hooks.make_object_physical) gSmash_hooks.make_object_physical(actor);
    // A three-character name has its end at 3: the mark would run it into
    // whatever follows.
    if (strlen(actor->identifier) > 3) actor->identifier[3] = '!';
    SmashFromCollision(p.body, actor, p.energy, &p.target_position, &p.striker_velocity, &p.push, 1);
  } else {
    SmashAtContact(p.body, &p.face, p.energy, &p.target_position, &p.striker_velocity, &p.push, 1, 0);
  }
}

void RunActivations(tPending_smash& p, uint32_t now) {
  int kept = 0;
  for (int i = 0; i < p.actor_count; ++i) {
    tActivated_actor& a = p.actors[i];
    if (static_cast<int32_t>(now - a.due) < 0) {
      p.actors[kept++] = a;
      continue;
    }
    tCollision_object* body = gSmash_hooks.make_object_physical ? gSmash_hooks.make_object_physical(a.actor) : nullptr;
    if (!body) continue;
    qv_vector3 velocity, spin, zero{};
    const qv_vector3 position = a.actor->t.t.translate.t;
    ComputeDebrisLaunch(p.motion, p.striker_velocity, &velocity, &spin, 1.0f, zero, &p.striker_position, &position);
    QvVector3Scale(&body->velocity, &velocity, 1.0f / kWorld_scale);
    QvVector3Scale(&body->angular_velocity, &spin, kSpin_scale);
    body->asleep = 0;
  }
  p.actor_count = kept;
  if (kept == 0) p.body = nullptr;
}

}  // namespace

float SmashAtContact(tCollision_object* body, tCollision_face* face, float energy, const qv_vector3* point,
                     const qv_vector3* velocity, const qv_vector3* vector, int by_object, int quiet) {
  qv_actor* actor = face ? face->actor : nullptr;
  const char* name = actor ? actor->identifier : nullptr;
  ClearImpactFrame();
  if (IsPickupName(name)) {
    if (!Hidden(actor)) {
      tCar_spec* player = PlayerStriker(body);
      // Only two digits name a power-up. Testing the first also keeps a name
      // that ends at index 2 from being read past its end.
      if (player && IsDigit(name[2]) && IsDigit(name[3])) CreditPowerup(player, (name[2] - '0') * 10 + (name[3] - '0'));
      int smashed = 0;
      // The default entry stands outside the table: no chain target can be it.
      SmashEntry({nullptr, gDefault_smashable.kind, &gDefault_smashable.level, nullptr, 0, 0, 0, 0}, body, actor,
                 energy, point, vector, &smashed);
      if (smashed && !quiet) SendNetSmash(body, face, energy, point, velocity, vector, by_object);
    }
    MarkFacesStale(body);
    return 0;
  }
  // A contact with an "&NN" actor tests the direct-hit bits, by_object or
  // not: a network smash of one breaks it on every machine, as the contact
  // did on the machine where it was made.
  if (tTrack_smashable* e = ActorNumberEntry(name)) {
    if (!ActorTakesDirectHit(e, name)) return -1;
    int smashed = 0;
    const float used = SmashEntry(EntryOf(e), body, actor, energy, point, vector, &smashed);
    if (smashed && !quiet) SendNetSmash(body, face, energy, point, velocity, vector, by_object);
    return used;
  }
  const char* material_name = face && face->material ? face->material->identifier : nullptr;
  if (tTrack_smashable* e = FindTaggedSmashable(material_name)) {
    ResetTileCallCount();
    if (EntryRefuses(e, by_object)) return -1;
    if (e->kind == kSmash_kind_decal || e->kind == kSmash_kind_texturechange) {
      int smashed = 0;
      const float used = SmashTextureTile(body, actor, e, e, *face, energy, point, velocity, vector, -1,
                                          e->tile_marker == 0, &smashed);
      if (smashed && !quiet) SendNetSmash(body, face, energy, point, velocity, vector, by_object);
      return used;
    }
    const uint16_t faces_before = actor && actor->model ? actor->model->nfaces : 0;
    const float used = SmashMaterialFaces(e, body, face, energy, point, vector);
    const bool smashed =
        used >= 0 && actor && (Hidden(actor) || (actor->model && actor->model->nfaces != faces_before));
    if (smashed && !quiet) SendNetSmash(body, face, energy, point, velocity, vector, by_object);
    return used;
  }
  if (tTrack_smashable* e = FindTaggedSmashable(name)) {
    if (EntryRefuses(e, by_object) || energy < e->level.threshold) return -1;
    int smashed = 0;
    const float used = SmashEntry(EntryOf(e), body, actor, energy, point, vector, &smashed);
    if (smashed && !quiet) SendNetSmash(body, face, energy, point, velocity, vector, by_object);
    return used;
  }
  return -1;
}

float SmashFromCollision(tCollision_object* body, qv_actor* actor, float energy, const qv_vector3* point,
                         const qv_vector3* velocity, const qv_vector3* vector, int by_object) {
  const char* name = actor ? actor->identifier : nullptr;
  tTrack_smashable* e = ActorNumberEntry(name);
  if (!e || !ActorTakesHit(e, name, by_object)) return -1;
  ClearImpactFrame();
  int smashed = 0;
  const float used = SmashEntry(EntryOf(e), body, actor, energy, point, vector, &smashed);
  if (smashed) SendNetSmash(body, nullptr, energy, point, velocity, vector, 1);
  return used;
}

float SmashByImpact(tTrack_smashable* entry, tCollision_object* body, qv_actor* actor, float energy,
                    const qv_vector3* point, const qv_vector3*, const qv_vector3* vector, int* smashed) {
  return SmashEntry(EntryOf(entry), body, actor, energy, point, vector, smashed);
}

void SmashNonCarObject(tNon_car_spec* object, tCollision_object* body, const qv_vector3* position,
                       const qv_vector3* velocity) {
  tCollision_object* own = object ? object->collision_object : nullptr;
  if (!own || !own->actor || !velocity) return;
  SmashFromCollision(body, own->actor, QvVector3Length(velocity), position, velocity, velocity, 1);
}

void ApplySmashEffects(const tSmash_context& c, tSmash_level* level) {
  if (level->sound_count > 0) {
    // The race's numbers, drawn heard or not: every machine draws them alike.
    const int id = level->sounds[RandomInt(0, level->sound_count - 1)];
    // On the effects outlet, where the sound layer's table puts smashes; outlet 1 is the engines',
    // whose channels the cars' engine sources hold.
    PlaySoundAt(GetSoundOutlet(kSound_outlet_effects), id, c.point.v, nullptr, 1, kSmash_sound_volume,
                RandomInt(0xE000, 0x12000), 0x10000);
  }
  if (level->activation_count > 0) AddSmashActivations(c, *level);
  if (level->chain_count > 0) AddChainSmashes(c, *level);
  for (int i = 0; i < level->debris_count; ++i) SpawnSmashDebris(c, level->debris[i]);
  if (PlayerCarOf(c.body) &&
      (level->award_mode == kAward_repeated || (level->award_mode == kAward_singleshot && !level->awarded))) {
    level->awarded = 1;
    Award(*level, c.energy);
  }
  if (level->explosion.count > 0 && c.actor) StartExplosion(&level->explosion, c.actor, c.size, nullptr);
  if (level->spill.material && c.actor) QueueSpillAtActor(level->spill, c.actor);
  for (int i = 0; i < level->flag_operation_count; ++i) ApplyFlagOperation(level->flag_operations[i]);
}

void QueueSpillAtActor(const tSpill_spec& s, qv_actor* actor) {
  gCar_calls.queue_oil_spill(nullptr, actor, actor->model, static_cast<uint32_t>(s.delay_ms), s.size_min, s.size_max,
                             s.growth_min, s.growth_max, s.param_1, s.param_2, s.param_3, s.param_4, s.param_5,
                             s.material, s.material_2);
}

void GrantCreditedPowerups() {
  for (int i = 0; i < gSmash.credited_count; ++i)
    gCar_calls.collect_powerup(gSmash.credited[i].car, gSmash.credited[i].index);
  gSmash.credited_count = 0;
}

int CreditedPowerupCount() { return gSmash.credited_count; }

void ProcessSmashActivations() {
  const uint32_t now = GetGameTime();
  for (tPending_smash& p : gSmash.pending) {
    if (!p.body) continue;
    if (p.mode == 0) {
      RunActivations(p, now);
    } else if (static_cast<int32_t>(now - p.due) >= 0) {
      tPending_smash run = p;
      p.body = nullptr;
      RunChainSmash(run);
    }
  }
}

int PendingSmashCount() {
  return static_cast<int>(std::count_if(gSmash.pending.begin(), gSmash.pending.end(),
                                        [](const tPending_smash& p) { return p.body != nullptr; }));
}

void ClearPendingSmashes() {
  for (tPending_smash& p : gSmash.pending) p.body = nullptr;
}

void ForgetSmashStriker(const tCollision_object* body) {
  for (tPending_smash& p : gSmash.pending)
    if (p.body == body && p.mode == 1) p.body = nullptr;
}

void ClearSmashFlags() { gSmash.flags.fill(0); }

int SetSmashFlag(int index, int value) {
  if (!FlagIndexValid(index)) return 0;
  return gSmash.flags[index] = static_cast<int8_t>(static_cast<uint8_t>(value));
}

int AddToSmashFlag(int index, int delta) {
  if (!FlagIndexValid(index)) return 0;
  return SetSmashFlag(index, gSmash.flags[index] + delta);
}

int ToggleSmashFlag(int index) {
  if (!FlagIndexValid(index)) return 0;
  return SetSmashFlag(index, gSmash.flags[index] ? 0 : 1);
}

int GetSmashFlag(int index) { return FlagIndexValid(index) ? gSmash.flags[index] : 0; }

void MarkFacesStale(tCollision_object* body) {
  if (body) body->face_stamp = static_cast<uint16_t>(ZoltGetWorld()->face_generation - 2);
}

void ClearDebrisAndNetSmashes() {
  gSmash.credited_count = 0;
  ClearDebrisPieces();
  ClearDecalQuads();
  ClearNetSmashes();
}
