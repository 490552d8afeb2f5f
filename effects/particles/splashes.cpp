// Water splashes.
#include "effects/particles/splashes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/quilm/quilm.h"
#include "effects/particles/effects_state.h"
#include "effects/particles/sparks.h"
#include "effects/particles/sprite_quad.h"
#include "effects/track_effects.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/records/car.h"
#include "game/records/program_state.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_buffer.h"
#include "game/replay/replay_chunks.h"
#include "game/replay/replay_recording.h"
#include "game/roster/race_cars.h"
#include "physics/zolt/zolt.h"
#include "services/fatal_errors.h"
#include "services/random.h"
#include "services/vector_values.h"
#include "services/world_scale.h"

using namespace vector_values;

namespace {

constexpr float kTrail_offset = 0.2f / kWorld_scale;  // 0.2 m at the world scale
constexpr uint32_t kPlayer_splash_ms = 100;           // the player's splashes spray as if each frame were this long
// A splash's size before the water's speed adds to it: 0.33 m.
constexpr float kLeast_size = 33 / (100 * kWorld_scale);

struct {
  qv_model* model;
  qv_material* materials[kMax_splash_images];
  int material_count;
} gSplash_assets;

// Sources live in the effects state's list with a mask of the entries in use.
auto& Sources() { return gEffects.splash_sources; }

qv_bounds3 BoundsOf(const float box[6]) { return {Vec(box[0], box[1], box[2]), Vec(box[3], box[4], box[5])}; }

const qv_matrix34& BodyMatrix(const tCollision_object* body) {
  return body->actor ? body->actor->t.t.mat : body->matrix;
}

// The racing car a body is, or none. Spray comes from cars: a body of owner
// kind 1 may also be a physical non-car object's, whose record shares only a
// car's head and which throws splashes but no spray, as it makes no wheel
// splashes.
tCar_spec* CarOfBody(const tCollision_object* body) {
  if (!body || body->owner_kind != 1 || !body->owner) return nullptr;
  auto* head = static_cast<tPhysical_head*>(body->owner);
  return head->driver >= kDriver_opponent ? static_cast<tCar_spec*>(head) : nullptr;
}

struct tSplash_motion {
  const tCollision_object* body;
  const qv_matrix34* matrix;
  qv_vector3 velocity;          // world, units a second
  qv_vector3 local_velocity;    // the body's frame
  qv_vector3 angular_velocity;  // the body's frame
  qv_vector3 local_normal;
  uint32_t elapsed_ms;
};

void AddSplash(const tSplash_motion& m, const qv_vector3& point) {
  auto& pool = gEffects.splashes;
  const int i = pool.ring;
  const bool was_in_use = pool.InUse(i);
  pool.Take();
  tSplash_sprite& s = pool.slots[i];
  if (s.actor)
    for (int k = 0; k < 3; ++k) s.actor->t.t.mat.m[3][k] = PointToWorld(*m.matrix, point).v[k];
  // The water's speed past the point, in metres a second.
  const qv_vector3 pv = Add(ToWorld(*m.matrix, Cross(m.angular_velocity, point)), Scale(m.velocity, kWorld_scale));
  const float pv_length = Length(pv);
  float d = std::min(
      0.5f, (pv_length + 5 * std::fabs(Dot(pv, ToWorld(*m.matrix, m.local_normal)))) * 0.006666667f + kLeast_size);
  if (Dot(point, m.local_velocity) < 0) d /= 2;  // the trailing side
  s.size = ScalarRandomFloat(d / 2, d);
  if (!was_in_use) PutEffectActorInWorld(s.actor, true);
  s.alive = 1;

  // Water spray: from racing cars only (see CarOfBody), and not while the replay plays.
  tCar_spec* car = m.body ? CarOfBody(m.body) : nullptr;
  if (!car || ActionReplayPlaying()) return;
  if (!(ScalarRandomFloat(0, 1) < static_cast<float>(m.elapsed_ms) * 0.003f)) return;
  qv_vector3 t = Scale(pv, -0.1f / kWorld_scale);
  // Below about 7.8 m/s past the point the upper bound is under 5: the draw
  // then falls between the two, slower water throwing its spray lower.
  t.v[1] += ScalarRandomFloat(5, std::min(15.0f, 15 * std::sqrt(pv_length * (1.0f / 70)))) / kWorld_scale;
  const qv_matrix34& car_matrix = BodyMatrix(m.body);
  qv_vector3 v = ToFrame(car_matrix, t);
  const qv_vector3 c = Scale(Cross(v, m.body->surface_normal), 0.5f);
  v = Dot(point, c) > 0 ? Add(v, c) : Sub(v, c);
  AddWaterSpark(car, point, v);
}

// The splashes where the wheels' sides cut the water (racing cars only).
void WheelSplashes(const tSplash_motion& m, const tCar_spec& car, const qv_bounds3& box, float plane) {
  const qv_vector3& n = m.local_normal;
  if (!(std::fabs(n.v[1]) > kDegenerate_length)) return;
  const float bottom = 0.01f / kWorld_scale;
  for (int i = 0; i < 4; ++i) {
    const float x = i % 2 == 0 ? box.min.v[0] : box.max.v[0];
    const float z = car.wheel_pos[i].v[2] / kWorld_scale;
    const float y = (plane - n.v[0] * x - n.v[2] * z) / n.v[1];
    if (y >= bottom && y <= box.max.v[1]) AddSplash(m, Vec(x, y, z));
  }
}

}  // namespace

// ---------------------------------------------------------------- emission

void EmitWaterSplashes(tCollision_object* body, const qv_vector3& velocity, const qv_vector3& angular_velocity,
                       const qv_vector3& water_normal, float water_level, const float box_values[6],
                       const qv_matrix34& matrix, uint32_t elapsed_ms) {
  if (Dot(velocity, velocity) * (kWorld_scale * kWorld_scale) < 1) return;
  const qv_bounds3 box = BoundsOf(box_values);
  tSplash_motion m{
      body, &matrix, velocity, ToFrame(matrix, velocity), angular_velocity, ToFrame(matrix, water_normal), elapsed_ms};
  const qv_vector3& n = m.local_normal;
  // The plane in the body's frame: n . p = plane.
  const float plane = water_level - Dot(water_normal, Translation(matrix));
  float lowest = Dot(n, box.min) - plane, highest = lowest;
  for (int a = 0; a < 3; ++a) {
    const float along = (box.max.v[a] - box.min.v[a]) * n.v[a];
    (along > 0 ? highest : lowest) += along;
  }
  if (lowest >= 0 || highest <= 0) return;  // wholly out of or under the water

  // Where the plane cuts the box's twelve edges. The two that trail the
  // motion furthest are held back to splash along the trailing edge.
  qv_vector3 held[2];
  float held_x[2];
  int held_count = 0;
  for (int f = 0; f < 3; ++f) {
    const int first = RandomInt(0, 3);
    // Edges along an axis the water plane runs along never cross it: the
    // division below would make a point of nothing, or of NaN.
    if (!(std::fabs(n.v[f]) > kDegenerate_length)) continue;
    const int a = (f + 1) % 3, b = (f + 2) % 3;
    for (int e = 0; e < 4; ++e) {
      const int edge = (first + e) % 4;
      qv_vector3 p;
      p.v[a] = edge & 1 ? box.max.v[a] : box.min.v[a];
      p.v[b] = edge & 2 ? box.max.v[b] : box.min.v[b];
      p.v[f] = (plane - n.v[a] * p.v[a] - n.v[b] * p.v[b]) / n.v[f];
      if (p.v[f] < box.min.v[f] || p.v[f] > box.max.v[f]) continue;
      const float x = Dot(m.local_velocity, p);
      if (x >= 0) {
        AddSplash(m, p);
      } else if (held_count < 2) {
        const int at = held_count == 1 && x < held_x[0] ? 0 : held_count;
        if (at == 0 && held_count == 1) held[1] = held[0], held_x[1] = held_x[0];
        held[at] = p, held_x[at] = x;
        ++held_count;
      } else if (x < held_x[1]) {
        AddSplash(m, held[1]);  // pushed out by a point further behind
        if (x < held_x[0]) {
          held[1] = held[0], held_x[1] = held_x[0];
          held[0] = p, held_x[0] = x;
        } else {
          held[1] = p, held_x[1] = x;
        }
      } else {
        AddSplash(m, p);
      }
    }
  }
  if (held_count == 1) AddSplash(m, held[0]);
  if (held_count == 2) {
    const qv_vector3 e = held[0], h = held[1], span = Sub(h, e);
    const qv_vector3 along = Unit(Sub(m.local_velocity, Scale(n, Dot(m.local_velocity, n))));
    const qv_vector3 o = Scale(along, -kTrail_offset);
    AddSplash(m, Add(Add(e, Scale(span, ScalarRandomFloat(0.4f, 0.6f))), o));
    AddSplash(m, Add(Add(e, Scale(span, ScalarRandomFloat(0.2f, 0.3f))), Scale(o, 0.5f)));
    AddSplash(m, Add(Sub(h, Scale(span, ScalarRandomFloat(0.2f, 0.3f))), Scale(o, 0.5f)));
  }
  if (const tCar_spec* car = body ? CarOfBody(body) : nullptr) WheelSplashes(m, *car, box, plane);
}

void EmitBodySplashes(tCollision_object* body, uint32_t elapsed_ms) {
  const qv_bounds3& b = body->local_bounds;
  const float box[6] = {b.min.v[0], b.min.v[1], b.min.v[2], b.max.v[0], b.max.v[1], b.max.v[2]};
  EmitWaterSplashes(body, body->velocity, body->angular_velocity, body->surface_normal, body->surface_distance, box,
                    BodyMatrix(body), elapsed_ms);
}

namespace {

bool InWater(const tCollision_object* body) { return body && body->surface_distance != kNot_in_water; }

// The number in characters 4 to 7 of an object actor's name, or -1.
int ObjectNumber(const qv_actor* actor) {
  const char* name = actor ? actor->identifier : nullptr;
  if (!name || strnlen(name, 8) < 8) return -1;
  int number = 0;
  for (int i = 4; i < 8; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

// The recorded matrix of the source in the frame ahead, and the one it has now.
bool SourceMatrices(const tSplash_source& s, qv_matrix34* current, qv_matrix34* next) {
  switch (s.kind) {
    case kSplash_source_actor: {
      const auto* actor = static_cast<const qv_actor*>(s.key);
      const int number = ObjectNumber(actor);
      if (number < 0) return false;
      const uint8_t* chunk = FindUpcomingPipeChunk(ePipe_chunk_actor_matrix, static_cast<tPipe_key>(number));
      if (!chunk) return false;
      *current = actor->t.t.mat;
      *next = ReadPipePayload<tPipe_actor_matrix>(chunk).matrix;
      return true;
    }
    case kSplash_source_pedestrian: {
      // The source is the pedestrian's bone-library instance; its matrices
      // are recorded under the pedestrian record the instance's client holds.
      const auto* instance = static_cast<const tQuilm_char_instance*>(s.key);
      const tPipe_key key = reinterpret_cast<uintptr_t>(instance->client);
      const uint8_t* chunk = FindUpcomingPipeChunk(ePipe_chunk_ped_matrix, key);
      const uint8_t* now = FindPreviousPipeChunk(GetReplayHead(), ePipe_chunk_ped_matrix, key);
      if (!chunk || !now) return false;
      *current = ReadPipePayload<tPipe_ped_matrix>(now).matrix;
      *next = ReadPipePayload<tPipe_ped_matrix>(chunk).matrix;
      return true;
    }
    case kSplash_source_body: {
      const auto* body = static_cast<const tCollision_object*>(s.key);
      const uint8_t* chunk = FindUpcomingPipeChunk(ePipe_chunk_body_matrix, reinterpret_cast<uintptr_t>(s.key));
      if (!chunk) return false;
      *current = BodyMatrix(body);
      *next = ReadPipePayload<tPipe_body_matrix>(chunk).matrix;
      return true;
    }
    default:
      return false;
  }
}

void ReplaySplashes(uint32_t elapsed_ms) {
  tCar_spec* player = GetCarSpec(kVehicle_player, 0);
  for (int kind = kVehicle_net_player; kind <= kVehicle_police; ++kind) {
    for (int i = 0; i < GetCarCount(kind); ++i) {
      tCar_spec* car = GetCarSpec(kind, i);
      tCollision_object* body = car && car != player ? car->collision_object : nullptr;
      if (!InWater(body)) continue;
      const qv_bounds3& b = body->local_bounds;
      const float box[6] = {b.min.v[0], b.min.v[1], b.min.v[2], b.max.v[0], b.max.v[1], b.max.v[2]};
      EmitWaterSplashes(body, body->velocity, body->angular_velocity, body->surface_normal, body->surface_distance, box,
                        BodyMatrix(body), elapsed_ms);
    }
  }
  if (player && InWater(player->collision_object)) EmitBodySplashes(player->collision_object, elapsed_ms);
  auto& sources = Sources();
  for (int i = 0; i < kMax_splash_sources; ++i) {
    if (!sources.InUse(i)) continue;
    const tSplash_source& s = sources.slots[i];
    qv_matrix34 current, next;
    if (!SourceMatrices(s, &current, &next)) continue;
    qv_vector3 velocity, spin;
    VelocitiesFromMatrices(current, next, elapsed_ms, &velocity, &spin);
    EmitWaterSplashes(nullptr, velocity, spin, s.normal, s.water_level, s.box, current, elapsed_ms);
  }
}

}  // namespace

void UpdateSplashes(uint32_t elapsed_ms) {
  if (gSplash_image_count == 0) return;
  const bool replaying = ActionReplayPlaying();
  const bool paused = replaying && GetReplaySpeed() == 0;
  if (replaying) {
    if (!paused) ReplaySplashes(elapsed_ms);
  } else if (const tZolt_world* world = ZoltGetWorld()) {
    for (const tZolt_body_slot& slot : world->bodies) {
      tCollision_object* body = slot.body;
      if (!InWater(body)) continue;
      const tCar_spec* car = CarOfBody(body);
      EmitBodySplashes(body, car && car->driver == kDriver_local_player ? kPlayer_splash_ms : elapsed_ms);
    }
  }
  auto& pool = gEffects.splashes;
  if (const int placed = CountSplashesPlaced(); placed > 0 && !replaying) {
    for (int i = 0; i < kMax_splash_sprites; ++i)
      if (pool.InUse(i) && pool.slots[i].alive && pool.slots[i].actor) {
        const qv_matrix34& m = pool.slots[i].actor->t.t.mat;
        DiagnosticPrintf("Splashes: %d, one at %.2f %.2f %.2f", placed, double(m.m[3][0]), double(m.m[3][1]),
                         double(m.m[3][2]));
        break;
      }
  }
  // Each sprite shows for the frame it was placed in, facing the camera.
  const qv_matrix34& camera = gProgram_state.camera_world_matrix;
  for (int i = 0; i < kMax_splash_sprites; ++i) {
    if (!pool.InUse(i)) continue;
    tSplash_sprite& s = pool.slots[i];
    if (s.alive || paused) {
      if (s.actor)
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) s.actor->t.t.mat.m[r][c] = s.factor * s.size * camera.m[r][c];
      s.alive = 0;
    } else {
      PutEffectActorInWorld(s.actor, false);
      pool.Free(i);
    }
  }
}

int CountSplashesPlaced() {
  int n = 0;
  for (int i = 0; i < kMax_splash_sprites; ++i)
    if (gEffects.splashes.InUse(i) && gEffects.splashes.slots[i].alive) ++n;
  return n;
}

// ---------------------------------------------------------------- sources

const void* GetSplashSourceKey(tCollision_object* body, uint8_t* kind) {
  uint8_t k = 0;
  const void* key = nullptr;
  if (!body) {
  } else if (ZoltGetBodyParam(body, kZolt_param_record_matrix) != 0) {
    key = body, k = kSplash_source_body;
  } else if (body->owner_kind == 1) {
    key = body->actor, k = kSplash_source_actor;
  } else if (body->owner_kind >= 2 && body->owner_kind <= 4) {
    key = body->owner, k = body->owner_kind;
  }
  if (kind) *kind = k;
  return key;
}

const tSplash_source* FindSplashSource(const void* key) {
  auto& sources = Sources();
  for (int i = 0; i < kMax_splash_sources; ++i)
    if (sources.InUse(i) && sources.slots[i].key == key) return &sources.slots[i];
  return nullptr;
}

void MarkOutOfWater(tCollision_object* body) {
  if (!body || body->surface_distance == kNot_in_water) return;
  body->surface_distance = kNot_in_water;
  uint8_t kind = 0;
  const void* key = GetSplashSourceKey(body, &kind);
  if (!key || !FindSplashSource(key)) return;
  tPipe_splash_source chunk{};
  chunk.kind = kind;
  chunk.water_level = body->surface_distance;
  chunk.normal = body->surface_normal;
  const qv_bounds3& b = body->local_bounds;
  for (int a = 0; a < 3; ++a) chunk.box[a] = b.min.v[a], chunk.box[3 + a] = b.max.v[a];
  // In a group of its own: no kind-59 group is open here, and a chunk added
  // with none open is lost, so the replay went on splashing the source after
  // the body had left the water.
  PipeContactSource(key, chunk);
}

void SetSplashSource(const void* key, uint8_t kind, float water_level, const qv_vector3& normal, const float box[6]) {
  auto& sources = Sources();
  int slot = -1;
  for (int i = 0; i < kMax_splash_sources && slot < 0; ++i)
    if (sources.InUse(i) && sources.slots[i].key == key) slot = i;
  if (slot < 0) {
    for (int i = 0; i < kMax_splash_sources && slot < 0; ++i)
      if (!sources.InUse(i)) slot = i;
    if (slot < 0) slot = RandomInt(0, kMax_splash_sources - 1);
    sources.mask |= 1u << slot;
    sources.slots[slot].key = key;
    sources.slots[slot].kind = kind;
  }
  tSplash_source& s = sources.slots[slot];
  s.water_level = water_level;
  s.normal = normal;
  std::copy(box, box + 6, s.box);
}

void ForgetSplashSource(const void* key) {
  auto& sources = Sources();
  for (int i = 0; i < kMax_splash_sources; ++i)
    if (sources.InUse(i) && sources.slots[i].key == key) sources.Free(i);
}

void CollectSplashSources() {
  Sources().mask = 0;
  const tZolt_world* world = ZoltGetWorld();
  if (!world) return;
  for (const tZolt_body_slot& slot : world->bodies) {
    tCollision_object* body = slot.body;
    if (!InWater(body)) continue;
    // The racing cars splash through their own bodies in the replay.
    if (ZoltGetBodyParam(body, kZolt_param_record_matrix) == 0 && CarOfBody(body)) continue;
    uint8_t kind = 0;
    const void* key = GetSplashSourceKey(body, &kind);
    if (!key) continue;
    const qv_bounds3& b = body->local_bounds;
    const float box[6] = {b.min.v[0], b.min.v[1], b.min.v[2], b.max.v[0], b.max.v[1], b.max.v[2]};
    SetSplashSource(key, kind, body->surface_distance, body->surface_normal, box);
  }
}

// ---------------------------------------------------------------- replay motion

void VelocitiesFromMatrices(const qv_matrix34& current, const qv_matrix34& recorded, uint32_t elapsed_ms,
                            qv_vector3* velocity, qv_vector3* angular_velocity) {
  const float seconds = static_cast<float>(elapsed_ms) / 1000;
  if (!(seconds > 0)) {
    *velocity = *angular_velocity = Vec(0, 0, 0);
    return;
  }
  *velocity = Scale(Sub(Translation(recorded), Translation(current)), 1 / seconds);
  qv_quat from, to, inverse, turn;
  QvMatrix34ToQuat(&from, &current);
  QvMatrix34ToQuat(&to, &recorded);
  QvQuatInvert(&inverse, &from);
  QvQuatMul(&turn, &inverse, &to);
  *angular_velocity = Scale(Vec(turn.x, turn.y, turn.z), 2 / seconds);
}

// ---------------------------------------------------------------- track assets

void SetUpSplashSprites() {
  auto& pool = gEffects.splashes;
  pool.mask = 0;
  pool.ring = 0;
  qv_model* m = AllocateSpriteQuad("Splash");
  gSplash_assets.model = m;
  gSplash_assets.material_count = 0;
  for (int i = 0; i < gSplash_image_count; ++i) {
    qv_material* material = QvMaterialAllocate(nullptr);
    if (!material) FatalError(kFatal_out_of_memory, "");
    material->flags = (material->flags & ~QV_MATF_LIT) | QV_MATF_ALWAYS_VISIBLE;
    material->colour_map = gSplash_images[i];
    QvMaterialAdd(material);
    gSplash_assets.materials[gSplash_assets.material_count++] = material;
  }
  QvModelAdd(m);
  for (tSplash_sprite& s : pool.slots) {
    s = {};
    s.actor = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
    if (!s.actor) FatalError(kFatal_out_of_memory, "");
    s.actor->model = m;
    s.actor->render_style = QV_RSTYLE_FACES;
    s.actor->t.type = QV_TRANSFORM_MATRIX34;
    QvMatrix34Identity(&s.actor->t.t.mat);
    const int count = gSplash_assets.material_count;
    s.actor->material = count > 0 ? gSplash_assets.materials[RandomInt(0, count - 1)] : nullptr;
    // One draw a statement: the order of draws inside one expression is the
    // compiler's choice.
    const float flip = static_cast<float>(2 * RandomInt(0, 1) - 1);
    s.factor = flip * RandomFloat(0.9f, 1.1f);
  }
}

void DisposeSplashAssets() {
  for (int i = 0; i < gSplash_image_count; ++i) {
    QvMapRemove(gSplash_images[i]);
    QvPixelmapFree(gSplash_images[i]);
    gSplash_images[i] = nullptr;
  }
  gSplash_image_count = 0;
  for (int i = 0; i < gSplash_assets.material_count; ++i) {
    QvMaterialRemove(gSplash_assets.materials[i]);
    QvMaterialFree(gSplash_assets.materials[i]);
    gSplash_assets.materials[i] = nullptr;
  }
  gSplash_assets.material_count = 0;
  auto& pool = gEffects.splashes;
  for (tSplash_sprite& s : pool.slots) {
    if (s.actor && s.actor->parent) QvActorRemove(s.actor);
    if (s.actor) QvActorFree(s.actor);
    s.actor = nullptr;
  }
  pool.mask = 0;
  if (gSplash_assets.model) {
    QvModelRemove(gSplash_assets.model);
    QvModelFree(gSplash_assets.model);
    gSplash_assets.model = nullptr;
  }
}
