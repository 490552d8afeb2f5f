// Sparks and shrapnel.
#include "effects/particles/sparks.h"

#include <algorithm>
#include <cmath>

#include "effects/depth_effects.h"
#include "effects/particles/effects_state.h"
#include "effects/particles/flames.h"
#include "effects/particles/line_drawing.h"
#include "effects/particles/splashes.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/data/registries.h"
#include "game/records/car.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_buffer.h"
#include "game/replay/replay_recording.h"
#include "game/world/non_car_files.h"
#include "game/world/scene_set_up.h"
#include "physics/zolt/zolt.h"
#include "services/random.h"
#include "services/trigonometry.h"
#include "services/vector_values.h"
#include "services/world_scale.h"

using namespace vector_values;

// Makes, moves, draws and restores two kinds of short-lived debris, glowing line streaks and
// tumbling solid fragments, both held in fixed pools inside the shared effects state. Impacts fill
// pool slots; each frame UpdateEffects steps the fragments, while the sparks move only when
// DrawSparks draws them. Live steps also write every moved slot to the replay pipe, and during
// playback the setters put those values back and the steps skip the motion. A spark tied to a car
// keeps position and velocity in that car's frame, any other spark in world space. Fragment actors
// must be loaded before showers can be seen and released at the end.
tEffects_state gEffects;

// Overwrites the whole state, pointers included, and frees nothing. Models and actors still held
// there must go through DisposeShrapnelAssets first.
void ResetEffectsState() { gEffects = {}; }

// The parent pointer tells whether the actor is already in the world, so repeated calls with the
// same flag do nothing. Without a moving actors' root an actor is not added.
void PutEffectActorInWorld(qv_actor* actor, bool in_world) {
  if (!actor) return;
  if (in_world && !actor->parent && gMoving_actors_root) QvActorAdd(gMoving_actors_root, actor);
  if (!in_world && actor->parent) QvActorRemove(actor);
}

namespace {

constexpr int32_t kSpark_life_ms = 1000;
constexpr int32_t kWater_spark_life_ms = 500;
constexpr int32_t kShrapnel_life_ms = 1000;
// Longest stretch of flight that a spark's streak covers.
constexpr float kTail_ms = 150;
constexpr float kDrag = 0.71428573f;
constexpr float kGravity_per_ms = 10.0f / (1000 * kWorld_scale);  // 10 m/s^2 at the world scale 6.9
// Flag bit in a recorded shrapnel key. The slot number sits in the bits below it.
constexpr uint32_t kShrapnel_extras = 0x8000;

// The milliseconds from the physics sub-step running now to the end of the
// frame's step (1 outside a step): what a new effect moves on its first frame.
int32_t StepRemainingMs() {
  const tZolt_world* world = ZoltGetWorld();
  return world ? world->remaining : 1;
}

// A null result tells the callers to treat a spark's position and velocity as world space.
const qv_matrix34* CarMatrix(const tCar_spec* car) {
  return car && car->car_master_actor ? &car->car_master_actor->t.t.mat : nullptr;
}

// Fills in only the defaults. Position, velocity and slide_normal still hold whatever the slot had
// before, so every caller has to set them.
tSpark& NewSpark() {
  tSpark& s = gEffects.sparks.slots[gEffects.sparks.Take()];
  s.time_left = kSpark_life_ms;
  s.pending_ms = StepRemainingMs();
  s.kind = 0;
  s.car = nullptr;
  s.streak = {};
  return s;
}

// The y range leans upwards, and the result is not a unit vector, so speeds vary as well as
// directions.
qv_vector3 RandomSparkDirection() {
  const float x = RandomFloat(-1, 1), y = RandomFloat(-0.2f, 1), z = RandomFloat(-1, 1);
  return Vec(x, y, z);
}

// Slows by a share that grows with speed: at 7 units a second over 20 ms the factor is 1 - 7 x
// 0.714 x 0.02 = 0.9. The floor of 0.1 keeps a fast piece or a long frame from stopping or
// reversing the motion.
void Drag(qv_vector3* velocity, uint32_t elapsed_ms) {
  const float e = std::max(0.1f, 1 - Length(*velocity) * kDrag * static_cast<float>(elapsed_ms) * 0.001f);
  *velocity = Scale(*velocity, e);
}

void PieceJoinsWorld(const tShrapnel_piece& p) { PutEffectActorInWorld(p.actor, true); }

void PieceLeavesWorld(const tShrapnel_piece& p) { PutEffectActorInWorld(p.actor, false); }

// Rotation about a unit axis by whole degrees from the game's sine table,
// then the piece's shear; the translation stays.
void SetPieceMatrix(tShrapnel_piece& p) {
  if (!p.actor) return;
  qv_matrix34& m = p.actor->t.t.mat;
  // The angle comes from the age alone and is not accumulated, so restoring a piece's age in the
  // replay also restores its pose. The cast to 16 bits lets an age that was stored as a wrapped
  // negative number work too.
  const auto angle = static_cast<qv_angle>(static_cast<int16_t>(p.age) * 182);
  const int degrees = AngleToDegrees(angle);
  const float c = CosDegrees(degrees), s = SinDegrees(degrees);
  const float x = p.spin_axis.v[0], y = p.spin_axis.v[1], z = p.spin_axis.v[2];
  const float k = 1 - c;
  const float rows[3][3] = {{c + k * x * x, z * s + k * x * y, k * x * z - y * s},
                            {k * x * y - z * s, c + k * y * y, x * s + k * y * z},
                            {y * s + k * x * z, k * y * z - x * s, c + k * z * z}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = rows[i][j];
  // The nine rotation cells were just rewritten, so the shear is applied once to a fresh matrix
  // and does not build up from frame to frame.
  QvMatrix34PreShearX(&m, p.shear_y, p.shear_z);
}

void StepShrapnel(uint32_t elapsed_ms) {
  auto& pool = gEffects.shrapnel;
  if (!pool.mask) return;
  // In playback positions come from SetShrapnelPiece; only the age runs on here, at the replay's
  // speed, to keep the pieces tumbling between the records that carry an age.
  if (ActionReplayPlaying()) {
    for (int i = 0; i < kMax_shrapnel; ++i) {
      if (!pool.InUse(i)) continue;
      tShrapnel_piece& p = pool.slots[i];
      p.age = static_cast<int32_t>(static_cast<float>(p.age) + GetReplaySpeed() * static_cast<float>(elapsed_ms));
      SetPieceMatrix(p);
    }
    return;
  }
  OpenPipeGroup(ePipe_chunk_shrapnel);
  for (int i = 0; i < kMax_shrapnel; ++i) {
    if (!pool.InUse(i)) continue;
    tShrapnel_piece& p = pool.slots[i];
    // An age of -1 was set at the end of the previous step. Waiting until now to remove the piece
    // leaves it in the world for the frame in which its last position was recorded.
    if (p.age == -1) {
      PieceLeavesWorld(p);
      pool.Free(i);
      continue;
    }
    float dt;
    // The first step covers only the time left after the impact and leaves the age at 0. Later
    // steps use the whole frame and add it to the age.
    if (p.pending_ms) {
      dt = static_cast<float>(p.pending_ms) / 1000;
      p.pending_ms = 0;
    } else {
      dt = static_cast<float>(elapsed_ms) / 1000;
      p.age += static_cast<int32_t>(elapsed_ms);
    }
    if (p.actor) {
      qv_matrix34& m = p.actor->t.t.mat;
      for (int k = 0; k < 3; ++k) m.m[3][k] += p.velocity.v[k] * dt;
    }
    p.velocity.v[1] -= static_cast<float>(elapsed_ms) * 10 * (1 / (1000 * kWorld_scale));
    SetPieceMatrix(p);
    Drag(&p.velocity, elapsed_ms);
    const auto age = static_cast<uint32_t>(p.age);
    // True on the last step, and on a first step that left the age at 0. Those records carry age
    // and material; the ones between need only the position.
    const bool ending = age > kShrapnel_life_ms || age < elapsed_ms;
    if (p.actor)
      AddShrapnelToPipe(static_cast<uint32_t>(i) | (ending ? kShrapnel_extras : 0), Translation(p.actor->t.t.mat),
                        static_cast<uint16_t>(p.age - static_cast<int32_t>(elapsed_ms)), p.actor->material);
    if (age > kShrapnel_life_ms) p.age = -1;
  }
  EndPipeGroup();
}

// The streak points backwards from the spark, so adding it to the position gives the tail. Both
// ends are taken into camera space before drawing.
void DrawOneSpark(const tSpark& s, const qv_vector3& world_position, const qv_matrix34& camera, qv_pixelmap* colour) {
  const qv_vector3 tail = PointToLocal(camera, Add(world_position, s.streak));
  const qv_vector3 head = PointToLocal(camera, world_position);
  if (gScene_on_3d_card && LineModel()) {
    // Red at the tail to yellow at the head; water sparks white.
    const uint8_t tail_green = s.kind == 0 ? 0 : 255, blue = s.kind == 0 ? 0 : 255;
    // Vertices 0 and 1 are the tail, 2 and 3 the head. The colours are written again for each
    // spark because both kinds can occur in one pass.
    qv_vertex* v = LineModel()->vertices;
    for (int k = 0; k < 4; ++k) {
      v[k].colour[0] = 0;
      v[k].colour[1] = 255;
      v[k].colour[2] = k < 2 ? tail_green : 255;
      v[k].colour[3] = blue;
    }
    QvModelUpdate(LineModel(), QV_MODU_VERTEX_COLOURS);
  }
  DrawLineSegment3D(tail, head, colour, gDepth_buffer,
                    GetDepthShadeTable(s.kind == 0 ? kDepth_table_acidfog : kDepth_table_fog));
}

}  // namespace

// ---------------------------------------------------------------- creation

void CreateCollisionSparks(const qv_vector3* point, qv_vector3* velocity, const qv_vector3* impulse, float spark_factor,
                           tCar_spec* car) {
  const float length = Length(*impulse);
  if (!(length > 0)) return;  // no push, no direction to fly off along
  const qv_vector3 n = Scale(*impulse, 1 / length);
  // A negative d means the point moves into the surface. The push then cancels that part and adds
  // 0.1 along the normal: with impulse (0, 5, 0) and velocity (3, -2, 0), d is -10, g is 0.02 +
  // 0.4 = 0.42, and the velocity becomes (3, 0.1, 0).
  const float d = Dot(*impulse, *velocity);
  float g = 1 / (10 * length);
  if (d < 0) g -= d / (length * length);
  *velocity = Add(*velocity, Scale(*impulse, g));

  // At speed 10 and factor 1 the random range is 0 to 5.7, cut to a whole number; a factor of 0
  // gives none. These sparks stay in world space.
  const int free_count = std::min(10, static_cast<int>(RandomFloat(0, 0.7f + 0.5f * Length(*velocity)) * spark_factor));
  for (int i = 0; i < free_count; ++i) {
    tSpark& s = NewSpark();
    s.position = *point;
    s.slide_normal = n;
    for (int k = 0; k < 3; ++k) s.velocity.v[k] = velocity->v[k] * RandomFloat(0.5f, 0.9f);
  }
  // A light scrape, or a surface that gives few sparks, throws no shrapnel.
  if (!(length * spark_factor >= 10)) return;
  if (const qv_matrix34* m = CarMatrix(car)) {
    const qv_vector3 normal = ToFrame(*m, n);
    // Lifted 0.01 along the normal so the sparks start just off the contact point.
    const qv_vector3 at = Add(PointToLocal(*m, *point), Scale(normal, 0.01f));
    // The product is at least 10 here, so this gives 4 to 10 sparks; a product of 25 gives 5.
    const int count = std::min(10, 3 + static_cast<int>(length * spark_factor / 10));
    for (int i = 0; i < count; ++i) {
      tSpark& s = NewSpark();
      s.position = at;
      s.slide_normal = normal;
      s.car = car;
      const qv_vector3 r = RandomSparkDirection();
      // Taking out the part along the normal makes the sparks fly along the surface.
      s.velocity = Sub(r, Scale(normal, Dot(r, normal)));
    }
  }
  // The shower tests the impulse length alone: length 5 with factor 3 reaches this line but throws
  // no pieces. Passing the car twice makes either pick in the shower land on it.
  CreateShrapnelShower(point, velocity, &n, length, car, car, 0, nullptr);
}

void CreateCarCrashSparks(qv_vector3* point, qv_vector3* velocity, qv_vector3* impulse, tCar_spec* car1,
                          tCar_spec* car2) {
  const float length = Length(*impulse);
  if (length < 10) return;
  tCar_spec* x = car1 && car1->driver == kDriver_local_player ? car1 : car2;
  const qv_vector3 n = Scale(*impulse, 1 / length);
  // Has to come before the conversions below, because the shower works in world space and point,
  // velocity and impulse are about to be overwritten with car-frame values.
  CreateShrapnelShower(point, velocity, &n, length, car1, car2, 0, nullptr);
  const qv_matrix34* m = CarMatrix(x);
  // Without a car matrix the three vectors stay in world space and no sparks are made.
  if (!m) return;
  const float squared = length * length;
  // The contact's velocity along the impulse, kept in the car's frame like the sparks.
  *velocity = ToFrame(*m, Scale(*impulse, Dot(*impulse, *velocity) / squared));
  *point = PointToLocal(*m, *point);
  *impulse = ToFrame(*m, *impulse);
  // Length 10 gives 4 sparks, and from 170 on the count stays at 20.
  const int count = std::min(20, 3 + static_cast<int>(length / 10));
  for (int i = 0; i < count; ++i) {
    tSpark& s = NewSpark();
    s.position = *point;
    // A zero normal turns off the sliding step in DrawSparks, so these sparks are not held to a
    // plane.
    s.slide_normal = {};
    s.car = x;
    const qv_vector3 r = RandomSparkDirection();
    s.velocity = Add(Sub(r, Scale(*impulse, Dot(r, *impulse) / squared)), *velocity);
  }
}

void CreateShrapnelShower(const qv_vector3* point, const qv_vector3* velocity, const qv_vector3* unit_normal,
                          float impulse_size, tCar_spec* car1, tCar_spec* car2, int material_count,
                          qv_material* const* materials) {
  // Written as a negated test so that a NaN size is turned away too.
  if (!(impulse_size >= 10)) return;
  const qv_vector3& n = *unit_normal;
  const bool listed = materials && material_count > 0;
  float u = listed ? 0.7f : 0.3f;
  // A falling contact gets its downward speed added to the lift. Against a vertical wall with
  // velocity y of -2, u is 2.3 and the base velocity rises at 0.3. On flat ground the lift
  // vanishes, as straight up is then the normal itself.
  if (velocity->v[1] < 0) u -= velocity->v[1];
  const qv_vector3 base = Add(*velocity, Scale(Sub(Vec(0, 1, 0), Scale(n, n.v[1])), u));
  // An impulse from 10 to just under 20 gives 12 pieces, and from 20 on 20. The inner limit keeps
  // the conversion to int in range for huge impulses.
  const int count = std::min(20, 12 * static_cast<int>(std::min(impulse_size / 10, 1000.0f)));
  const float spread = (impulse_size + 20) * 0.015f;
  auto& pool = gEffects.shrapnel;
  for (int i = 0; i < count; ++i) {
    // Must be read before Take, which claims the slot. A piece that is recycled while still flying
    // already has its actor in the world.
    const bool was_in_use = pool.InUse(pool.ring);
    tShrapnel_piece& p = pool.slots[pool.Take()];
    if (!was_in_use) PieceJoinsWorld(p);
    if (p.actor) {
      qv_matrix34& m = p.actor->t.t.mat;
      for (int k = 0; k < 3; ++k) m.m[3][k] = point->v[k];
    }
    const float rx = RandomFloat(-spread, spread), ry = RandomFloat(0.3f - base.v[1], spread),
                rz = RandomFloat(-spread, spread);
    const qv_vector3 r = Vec(rx, ry, rz);
    p.velocity = Sub(Add(base, r), Scale(n, Dot(r, n)));
    p.pending_ms = StepRemainingMs();
    p.age = 0;
    // The default stays when the one-in-three draw keeps it, or when the chosen car is null or has
    // no materials of its own.
    qv_material* material = gEffects.default_shrapnel_material;
    if (listed) {
      material = materials[RandomInt(0, material_count - 1)];
    } else if (RandomInt(0, 2) != 0) {
      const tCar_spec* car = RandomInt(0, 1) == 0 ? car1 : car2;
      if (car && car->shrapnel_material_count > 0)
        material = car->shrapnel_materials[RandomInt(0, std::min(car->shrapnel_material_count, 10) - 1)];
    }
    if (p.actor) p.actor->material = material;
  }
}

void CreateSmashShrapnel(const qv_vector3* point, const qv_vector3* velocity, const qv_vector3* unit_normal,
                         float impulse_size, int material_count, qv_material* const* materials) {
  CreateShrapnelShower(point, velocity, unit_normal, impulse_size, nullptr, nullptr, material_count, materials);
}

void AddWaterSpark(tCar_spec* car, const qv_vector3& point, const qv_vector3& velocity) {
  tSpark& s = NewSpark();
  s.time_left = kWater_spark_life_ms;
  // Replaces the remaining step time set by NewSpark, so the drop moves just 1 ms on its first
  // frame.
  s.pending_ms = 1;
  s.kind = 1;
  s.car = car;
  s.position = point;
  s.velocity = velocity;
  s.slide_normal = {};
}

// ---------------------------------------------------------------- per frame

void UpdateEffects(uint32_t elapsed_ms) {
  UpdateFlames(elapsed_ms);
  UpdateSplashes(elapsed_ms);
  // Sparks are not stepped here, since DrawSparks moves them.
  StepShrapnel(elapsed_ms);
}

void DrawSparks(qv_actor* camera, qv_pixelmap* colour, const qv_matrix34* camera_matrix, uint32_t elapsed_ms) {
  if (!camera || !colour || !camera_matrix) return;
  SetLineProjection(camera, colour, camera_matrix);
  auto& pool = gEffects.sparks;
  if (!pool.mask) return;
  // Playback draws the restored positions and streaks as they are, without moving or ageing
  // anything.
  if (ActionReplayPlaying()) {
    for (int i = 0; i < kMax_sparks; ++i) {
      if (!pool.InUse(i)) continue;
      const tSpark& s = pool.slots[i];
      const qv_matrix34* m = CarMatrix(s.car);
      DrawOneSpark(s, m ? PointToWorld(*m, s.position) : s.position, *camera_matrix, colour);
    }
  } else {
    OpenPipeGroup(ePipe_chunk_spark);
    const float g = static_cast<float>(elapsed_ms) * kGravity_per_ms;
    for (int i = 0; i < kMax_sparks; ++i) {
      if (!pool.InUse(i)) continue;
      tSpark& s = pool.slots[i];
      if (s.time_left <= 0) {
        s.time_left = 0;
        pool.Free(i);  // moved and drawn once more
      }
      // Removes the velocity's part along the contact normal each frame, so gravity and the random
      // jitter cannot push a sliding spark into or off its surface.
      s.velocity = Sub(s.velocity, Scale(s.slide_normal, Dot(s.velocity, s.slide_normal)));
      float dt;
      if (s.pending_ms) {
        dt = static_cast<float>(s.pending_ms) / 1000;
        s.time_left += s.pending_ms - static_cast<int32_t>(elapsed_ms);
        s.pending_ms = 0;
      } else {
        dt = static_cast<float>(elapsed_ms) / 1000;
        s.time_left -= static_cast<int32_t>(elapsed_ms);
      }
      s.position = Add(s.position, Scale(s.velocity, dt));
      // The tail grows with the spark's age: with 960 ms left it covers 40 ms of flight, and from
      // 850 ms down the full 150. Water sparks start at 500 ms, so theirs has full length at once,
      // then is halved below.
      const float tail_ms = std::min(kTail_ms, static_cast<float>(kSpark_life_ms - s.time_left));
      s.streak = Scale(s.velocity, -tail_ms / 1000 * (s.kind == 1 ? 0.5f : 1.0f));
      qv_vector3 world_position = s.position;
      if (const qv_matrix34* m = CarMatrix(s.car)) {
        s.streak = ToWorld(*m, s.streak);
        world_position = PointToWorld(*m, s.position);
        // The second column of the car's matrix is world up seen along the car's own axes, so
        // gravity pulls towards the ground even when the car is tilted or upside down.
        s.velocity = Sub(s.velocity, Scale(Vec(m->m[0][1], m->m[1][1], m->m[2][1]), g));
      } else {
        s.velocity.v[1] -= g;
      }
      // Recorded in world space, so a record does not depend on the car's frame. The kind sits
      // above the slot's eight bits: a water spark in slot 5 gives 261, which SetSpark splits
      // again.
      AddSparkToPipe(static_cast<uint32_t>(i) + s.kind * 256u, world_position, s.streak);
      const float jx = RandomFloat(-0.1f, 0.1f), jy = RandomFloat(-0.1f, 0.1f), jz = RandomFloat(-0.1f, 0.1f);
      s.velocity = Add(s.velocity, Vec(jx, jy, jz));
      Drag(&s.velocity, elapsed_ms);
      DrawOneSpark(s, world_position, *camera_matrix, colour);
    }
    EndPipeGroup();
  }
}

// ---------------------------------------------------------------- resets and the replay

void ClearSparks() { gEffects.sparks.mask = 0; }

// The actors have to leave first, because the mask is what tells which pieces are in the world.
void ClearShrapnel() {
  auto& pool = gEffects.shrapnel;
  for (int i = 0; i < kMax_shrapnel; ++i)
    if (pool.InUse(i)) PieceLeavesWorld(pool.slots[i]);
  pool.mask = 0;
}

void SetSpark(uint32_t key, const qv_vector3& world_position, const qv_vector3& streak) {
  const uint32_t slot = key & 0xFF;
  // Rejects slots outside the pool before the slot is used as an index and a shift count.
  if (slot >= kMax_sparks) return;
  tSpark& s = gEffects.sparks.slots[slot];
  gEffects.sparks.mask |= 1u << slot;
  const qv_matrix34* m = CarMatrix(s.car);
  s.position = m ? PointToLocal(*m, world_position) : world_position;
  s.streak = streak;
  s.kind = static_cast<uint8_t>(key >> 8);
}

void SetShrapnelPiece(uint32_t key, const qv_vector3& position, uint16_t age, qv_material* material) {
  const uint32_t slot = key & 0x7FFF;
  if (slot >= kMax_shrapnel) return;
  auto& pool = gEffects.shrapnel;
  tShrapnel_piece& p = pool.slots[slot];
  if (!pool.InUse(static_cast<int>(slot))) PieceJoinsWorld(p);
  pool.mask |= 1u << slot;
  if (p.actor)
    for (int k = 0; k < 3; ++k) p.actor->t.t.mat.m[3][k] = position.v[k];
  // Without the flag the piece keeps its age and material, and StepShrapnel goes on ageing it. A
  // first record made in a 20 ms frame holds 0 - 20 as 65516; adding 20 at normal speed gives
  // 65536, which the 16-bit cast reads as angle 0.
  if (key & kShrapnel_extras) {
    p.age = age;
    if (p.actor) p.actor->material = material;
  }
}

void ForgetCarSparks(const tCar_spec* car) {
  auto& pool = gEffects.sparks;
  for (int i = 0; i < kMax_sparks; ++i)
    if (pool.InUse(i) && pool.slots[i].car == car) {
      // Freed at once, so unlike a spark that runs out of time it is not drawn once more.
      pool.slots[i].time_left = 0;
      pool.Free(i);
    }
}

// ---------------------------------------------------------------- track assets

void LoadShrapnelAssets() {
  for (int i = 0; i < 2; ++i) {
    qv_model* model = LoadModelByName(i == 0 ? "FRAG4.DAT" : "FRAG5.DAT");
    if (model) {
      // Halved before the model is added, so it is registered at its final size.
      for (int v = 0; v < model->nvertices; ++v) model->vertices[v].p = Scale(model->vertices[v].p, 0.5f);
      QvModelAdd(model);
    }
    gEffects.fragment_models[i] = model;
  }
  gEffects.default_shrapnel_material = GetSimpleMaterial("M14");
  if (gMoving_actors_root) gMoving_actors_root->material = gEffects.default_shrapnel_material;
  qv_material* debris = QvMaterialFind("DEBRIS.MAT");
  auto& pool = gEffects.shrapnel;
  pool.mask = 0;
  pool.ring = 0;
  for (int i = 0; i < kMax_shrapnel; ++i) {
    tShrapnel_piece& p = pool.slots[i];
    // Drops any actor pointer without freeing it, so an earlier set must have been released by
    // DisposeShrapnelAssets.
    p = {};
    p.actor = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
    if (p.actor) {
      p.actor->model = gEffects.fragment_models[i % 2];
      p.actor->render_style = QV_RSTYLE_DEFAULT;
      p.actor->t.type = QV_TRANSFORM_MATRIX34;
      // Holds only until a shower or a replay record gives the piece its own material.
      p.actor->material = debris;
    }
    p.shear_y = RandomFloat(-2, 2);
    p.shear_z = RandomFloat(-2, 2);
    const float x = RandomFloat(-1, 1), y = RandomFloat(-1, 1), z = RandomFloat(-1, 1);
    p.spin_axis = Vec(x, y, z);
    const float length = Length(p.spin_axis);
    // The rotation needs a unit axis. A random vector too short to divide by safely is replaced by
    // the x axis.
    p.spin_axis = length > 1.0f / (1 << 22) ? Scale(p.spin_axis, 1 / length) : Vec(1, 0, 0);
  }
}

void DisposeShrapnelAssets() {
  auto& pool = gEffects.shrapnel;
  for (int i = 0; i < kMax_shrapnel; ++i) {
    tShrapnel_piece& p = pool.slots[i];
    // Taken out of the world before being freed, so the scene keeps no pointer to a dead actor.
    // The models go afterwards, once no piece refers to them.
    if (pool.InUse(i)) PieceLeavesWorld(p);
    if (p.actor) QvActorFree(p.actor);
    p.actor = nullptr;
  }
  pool.mask = 0;
  for (qv_model*& model : gEffects.fragment_models) {
    if (!model) continue;
    QvModelRemove(model);
    QvModelFree(model);
    model = nullptr;
  }
  gEffects.default_shrapnel_material = nullptr;
}
