// Debris pieces, shards, ghost parts and physical debris objects.
#include "effects/smash/debris.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "effects/particles/flames.h"
#include "effects/particles/sparks.h"
#include "effects/smash/flashes.h"
#include "effects/smash/net_smashes.h"
#include "effects/smash/smash_hooks.h"
#include "effects/smash/smash_queue.h"
#include "effects/smash/texture_tiles.h"
#include "effects/smash_processing.h"
#include "effects/smash_specs.h"
#include "effects/track_smashables.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/records/car.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_buffer.h"
#include "game/replay/replay_chunks.h"
#include "game/replay/replay_recording.h"
#include "game/world/track_columns.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt_types.h"
#include "services/actor_helpers.h"
#include "services/game_clock.h"
#include "services/random.h"
#include "services/world_scale.h"

namespace {

constexpr float kSpin_scale = 0.09587379924285257f;
constexpr float kLeast_length = 1.0f / 4194304.0f;  // 2^-22
constexpr int kMax_shard_vertices = 200;
constexpr int kMax_splits_in_a_row = 4;

struct tShard_face {
  uint16_t v[3];
};

struct {
  std::array<tDebris_piece, kDebris_piece_count> pieces;
  uint32_t last_update;  // 0: none since the reset
  int32_t next_key;
  // While the replay makes a recorded break-up again: the pieces it may
  // still take (as many as it took live, when the pool may have been short),
  // else -1.
  int32_t pieces_left = -1;
  // A break-up's working copy.
  std::array<qv_vertex, kMax_shard_vertices> vertices;
  std::array<tShard_face, kMax_shard_faces> faces;
} gDebris;

qv_vector3 UnitOr(const qv_vector3& v) {
  qv_vector3 n{{1, 0, 0}};
  const float length = QvVector3Length(&v);
  if (length > kLeast_length) QvVector3Scale(&n, &v, 1.0f / length);
  return n;
}

void LeaveWorld(qv_actor* actor) {
  if (actor && actor->parent) QvActorRemove(actor);
}

void FreePiece(tDebris_piece& p) {
  LeaveWorld(p.actor);
  p.free_time = 0;
}

// A free time for a piece in use. 0 marks a free slot: a piece given it
// would stay in the world while its slot went to the next break-up.
uint32_t InUseUntil(uint32_t time) { return time ? time : 1; }

void SetTimes(tDebris_piece* piece, uint32_t start, int32_t time_min, int32_t time_max) {
  piece->start_time = piece->last_step = start;
  piece->free_time = InUseUntil(start + static_cast<uint32_t>(time_max));
  piece->hide_time = start + static_cast<uint32_t>(RandomInt(time_min, time_max));
}

// A random orientation with no translation (identity when the draw is degenerate).
void RandomOrientation(qv_matrix34* m) {
  QvMatrix34Identity(m);
  qv_vector3 r1, r2;
  for (float& c : r1.v) c = RandomFloatPlusMinus(1.0f);
  r2.v[0] = RandomFloatPlusMinus(1.0f);
  r2.v[1] = RandomFloatPlusMinus(1.0f);
  r2.v[2] = RandomFloatPlusMinus(1.0f);
  r2 = UnitOr(r2);
  qv_vector3 r0;
  QvVector3Cross(&r0, &r1, &r2);
  r0 = UnitOr(r0);
  QvVector3Cross(&r1, &r2, &r0);
  if (QvVector3LengthSquared(&r1) < 0.9f) return;
  for (int i = 0; i < 3; ++i) m->m[0][i] = r0.v[i], m->m[1][i] = r1.v[i], m->m[2][i] = r2.v[i];
}

void SetActorMatrix(qv_actor* actor, const qv_matrix34& m) {
  actor->t.type = QV_TRANSFORM_MATRIX34;
  actor->t.t.mat = m;
}

float PlaceDebrisPiece(qv_actor* piece, const tDebris_clumping& clumping, qv_actor* part, const tSmash_context& c,
                       const qv_matrix34& frame) {
  qv_matrix34 m;
  float fraction = 1.0f;
  if (clumping.kind == kClump_sphere) {
    RandomOrientation(&m);
    const qv_vector3& centre = clumping.origin == 0 ? c.point : c.object_position;
    qv_vector3 e{{RandomFloatPlusMinus(1), RandomFloatPlusMinus(1), RandomFloatPlusMinus(1)}};
    const float r = RandomFloat(0, clumping.radius);
    const float length = QvVector3Length(&e);
    // A draw of length 0 or a radius of 0 would make the place and the
    // launch's scale NaN: the piece stays at the centre and takes no scale.
    for (int i = 0; i < 3; ++i) m.m[3][i] = centre.v[i] + (length > 0 ? e.v[i] * r / length : 0);
    fraction = clumping.radius != 0 ? r / clumping.radius : 0;
  } else if (clumping.kind == kClump_box) {
    RandomOrientation(&m);
    for (int i = 0; i < 3; ++i)
      m.m[3][i] =
          c.object_position.v[i] + (c.size ? clumping.extents[i] * RandomFloat(c.size->min.v[i], c.size->max.v[i]) : 0);
  } else {
    qv_matrix34 own;
    QvTransformToMatrix34(&own, &part->t);
    QvMatrix34Mul(&m, &own, &frame);
  }
  SetActorMatrix(piece, m);
  return fraction;
}

qv_vector3 ActorPosition(const qv_actor* actor) { return actor->t.t.translate.t; }

void SpawnGhostParts(const tSmash_context& c, const tSmash_debris& d, const qv_matrix34& frame_in, int32_t key,
                     const qv_vector3& striker) {
  const uint32_t after = static_cast<uint32_t>(RandomNext());
  RandomSeed(c.seed);
  qv_matrix34 frame = frame_in;
  const tImpact_frame* impact = GetImpactFrame();
  // An actor file without children gives no parts: a drawn one would index
  // an empty list.
  bool make = d.part_count > 0 && d.parts;
  // Without a tile's frame there is nothing to measure: the corners left by
  // an earlier tile would size these parts to that tile.
  if (d.extent_x != 0 && d.extent_y != 0 && impact) {
    qv_vector3 a, b;
    QvVector3Sub(&a, &impact->corners[1], &impact->corners[0]);
    QvVector3Sub(&b, &impact->corners[2], &impact->corners[0]);
    const float l1 = QvVector3Length(&a), l2 = QvVector3Length(&b);
    if (l1 < 0.001f || l2 < 0.001f) make = false;
    qv_matrix34 scale, scaled;
    QvMatrix34Scale(&scale, l1 / d.extent_x, l2 / d.extent_y, 1);
    QvMatrix34Mul(&scaled, &scale, &frame);
    frame = scaled;
  }
  const bool each_once = d.count_min < 0;
  const int n = !make ? 0 : each_once ? d.part_count : RandomInt(d.count_min, d.count_max);
  for (int i = 0; i < n; ++i) {
    qv_actor* part = d.parts[each_once ? i % d.part_count : RandomInt(0, d.part_count - 1)];
    tDebris_piece* piece = TakeDebrisPiece(part->model, key, kGhost_part_priority);
    if (!piece) break;
    const float fraction = PlaceDebrisPiece(piece->actor, d.clumping, part, c, frame);
    const qv_vector3 position = ActorPosition(piece->actor);
    LaunchDebrisPiece(piece, d.motion, c.striker_velocity, fraction, d.time, c.time, qv_vector3{}, &striker, &position);
  }
  RandomSeed(after);
}

// Whole physical objects cloned from the level's templates; a network client
// waits for the host's.
void SpawnDebrisObjects(const tSmash_context& c, const tSmash_debris& d, const qv_matrix34& frame,
                        const qv_vector3& striker) {
  tTrack_columns& track = gProgram_state.track;
  if (gNet_mode == eNet_mode_client || !track.non_cars || !gSmash_hooks.make_object_physical) return;
  // A negative minimum throws each template once, in order, as ghost parts do.
  const bool each_once = d.count_min < 0;
  const int n = each_once ? d.template_count : RandomInt(d.count_min, d.count_max);
  // No templates: a drawn one would index an empty list.
  if (d.template_count <= 0 || !d.templates) return;
  for (int i = 0; i < n; ++i) {
    const uint32_t r0 = static_cast<uint32_t>(RandomNext());
    if (track.non_car_count >= gNon_car_capacity) break;
    const int number = track.non_car_count;
    qv_actor* source = d.templates[each_once ? i : RandomInt(0, d.template_count - 1)];
    qv_actor* clone = CloneActorTree(source);
    if (!clone) break;
    // Within the name's own length, which a template's tag name fills
    // exactly; a name kept otherwise is not overrun.
    if (clone->identifier && strlen(clone->identifier) >= 4)
      snprintf(clone->identifier + 4, strlen(clone->identifier) - 3, "%04d.ACT", number % 10000);
    track.non_cars[track.non_car_count++] = clone;
    QvActorAdd(gUnrendered_actors_root, clone);
    const float fraction = PlaceDebrisPiece(clone, d.clumping, clone, c, frame);
    tCollision_object* body = clone->type_data ? nullptr : gSmash_hooks.make_object_physical(clone);
    if (!body) {
      QvActorRemove(clone);
      QvActorFree(clone);
      track.non_cars[--track.non_car_count] = nullptr;
      break;
    }
    const uint32_t r1 = static_cast<uint32_t>(RandomNext());
    qv_vector3 velocity, spin;
    const qv_vector3 position = ActorPosition(clone);
    ComputeDebrisLaunch(d.motion, c.striker_velocity, &velocity, &spin, fraction, qv_vector3{}, &striker, &position);
    QvVector3Scale(&body->velocity, &velocity, 1.0f / kWorld_scale);
    QvVector3Scale(&body->angular_velocity, &spin, kSpin_scale);
    body->asleep = 0;
    SetThrownObjectAlight(clone, body, r0, d.fire_chance, d.flame_count, d.smoke_min, d.smoke_max);
    PipeNonCarShown(static_cast<uint32_t>(number));
    if (gNet_mode == eNet_mode_host) {
      tRemote_smash_actor item{};
      item.seed = r0;
      item.actor_number = static_cast<uint16_t>(number);
      item.type[0] = source->identifier ? source->identifier[1] : 0;
      item.type[1] = source->identifier && item.type[0] ? source->identifier[2] : 0;
      item.velocity = body->velocity;
      item.angular_velocity = body->angular_velocity;
      QvTransformToMatrix34(&item.matrix, &clone->t);
      item.fire_chance = d.fire_chance;
      item.flame_count = d.flame_count;
      item.smoke_min = d.smoke_min;
      item.smoke_max = d.smoke_max;
      SendRemoteSmashActor(item);
    }
    RandomSeed(r1);
  }
}

// The apex of a face: the corner opposite its shortest edge.
int Apex(const float edges[3]) {
  if (edges[0] < edges[1] && edges[0] < edges[2]) return 2;
  if (edges[1] < edges[0] && edges[1] < edges[2]) return 0;
  return 1;
}

float EdgeSquared(int a, int b) {
  qv_vector3 d;
  QvVector3Sub(&d, &gDebris.vertices[a].p, &gDebris.vertices[b].p);
  return QvVector3LengthSquared(&d);
}

qv_vertex Between(const qv_vertex& a, const qv_vertex& b, float t) {
  qv_vertex v{};
  for (int i = 0; i < 3; ++i) v.p.v[i] = a.p.v[i] + t * (b.p.v[i] - a.p.v[i]);
  for (int i = 0; i < 2; ++i) v.map.v[i] = a.map.v[i] + t * (b.map.v[i] - a.map.v[i]);
  return v;
}

// Every piece of a break-up leaves the world at once.
void FreeDebrisOfKey(int32_t key) {
  for (tDebris_piece& p : gDebris.pieces)
    if (p.free_time != 0 && p.key == key) FreePiece(p);
}

int32_t CountDebrisOfKey(int32_t key) {
  return static_cast<int32_t>(
      std::count_if(gDebris.pieces.begin(), gDebris.pieces.end(),
                    [key](const tDebris_piece& p) { return p.free_time != 0 && p.key == key; }));
}

// The frame the debris is placed in: the object's, or for actor-based ghost
// parts and objects the struck tile's.
qv_matrix34 DebrisFrame(const tSmash_context& c, const tSmash_debris& d) {
  qv_matrix34 frame;
  if (c.matrix)
    frame = *c.matrix;
  else
    QvMatrix34Identity(&frame);
  const tImpact_frame* impact = GetImpactFrame();
  if ((d.kind == kDebris_ghostparts || d.kind == kDebris_noncars) && d.clumping.kind == kClump_actor && impact) {
    qv_vector3 a, b;
    QvVector3Sub(&a, &impact->corners[1], &impact->corners[0]);
    QvVector3Sub(&b, &impact->corners[2], &impact->corners[0]);
    const qv_vector3 r0 = UnitOr(a), r1 = UnitOr(b), r2 = UnitOr(impact->normal);
    for (int i = 0; i < 3; ++i)
      frame.m[0][i] = r0.v[i], frame.m[1][i] = r1.v[i], frame.m[2][i] = r2.v[i],
      frame.m[3][i] = impact->corners[1].v[i];
  }
  return frame;
}

// One entry's debris under key; true for the kinds the replay makes again
// from their seed (shards and ghost parts).
bool MakeDebris(const tSmash_context& c, const tSmash_debris& d, const qv_matrix34& frame, int32_t key,
                const qv_vector3& striker) {
  switch (d.kind) {
    case kDebris_shards:
      if (c.smashable && c.smashable->face_count > 0 && c.smashable->vertex_count > 0 && c.actor)
        BreakModelIntoShards(c.seed, c.striker_velocity, c.actor, c.time, c.smashable->face_count,
                             &c.smashable->faces[0][0], c.smashable->vertex_count, c.smashable->vertices,
                             d.shard_material, d.shard_flags, d.split_threshold, d.motion, d.time.min_ms, d.time.max_ms,
                             key, frame);
      return true;
    case kDebris_ghostparts:
      SpawnGhostParts(c, d, frame, key, striker);
      return true;
    case kDebris_noncars:
      SpawnDebrisObjects(c, d, frame, striker);
      return false;
    case kDebris_abstract: {
      // Shrapnel: the sparks' pieces, which the replay records itself. A
      // negative energy has no root: it throws as 0 does, not NaN.
      const qv_vector3 still{}, up{{0, 1, 0}};
      CreateSmashShrapnel(&c.point, &still, c.has_direction ? &c.direction : &up,
                          std::sqrt(std::max(c.energy, 0.0f)) * 10.0f, d.material_count, d.materials);
      return false;
    }
    default:
      return false;
  }
}

// The end of a key's pieces, by its kind: a smash's break-up (key 0 on), a
// pedestrian's giblet burst (bit 30 set) or blood spray (other negative keys).
void RecordDebrisEnd(int32_t key, uint32_t last_step) {
  if (key >= 0) {
    tPipe_model_break_up expired{};
    expired.time = last_step;
    PipeModelBreakUp(static_cast<uint32_t>(key), expired);
  } else if (key & (1 << 30)) {
    PipeGibletBurst(static_cast<uint32_t>(key), GibletBurstEnd(last_step));
  } else {
    PipeDebrisSpray(static_cast<uint32_t>(key), DebrisSprayEnd(last_step));
  }
}

// The break-up as the replay makes it again: everything its debris was made from.
void RecordBreakUp(const tSmash_context& c, const tSmash_debris& d, const qv_matrix34& frame, int32_t key,
                   const qv_vector3& striker) {
  tPipe_model_break_up b{};
  b.piece_count = CountDebrisOfKey(key);
  b.smashable = c.smashable;
  b.striker_velocity = c.striker_velocity;
  b.direction = c.direction;
  b.object_position = c.object_position;
  b.impact_point = c.point;
  b.striker_position = striker;
  b.seed = c.seed;
  b.time = c.time;
  b.actor = c.actor;
  b.object_matrix = frame;
  b.debris = &d;
  if (c.size) {
    for (int i = 0; i < 3; ++i) b.size_box[i] = c.size->min.v[i], b.size_box[3 + i] = c.size->max.v[i];
  }
  b.energy = static_cast<int32_t>(c.energy);
  if (const tImpact_frame* impact = GetImpactFrame()) {
    b.impact_frame_valid = 1;
    std::copy(std::begin(impact->corners), std::end(impact->corners), b.impact_corners);
    b.impact_normal = impact->normal;
  }
  PipeModelBreakUp(static_cast<uint32_t>(key), b);
}

}  // namespace

tPipe_giblets GibletBurstEnd(uint32_t time) {
  tPipe_giblets end{};
  end.first_kind = kNo_giblet_kind;
  end.time = time;
  return end;
}

tPipe_debris_spray DebrisSprayEnd(uint32_t time) {
  tPipe_debris_spray end{};
  end.time = time;
  return end;
}

bool IsDebrisSprayEnd(const tPipe_debris_spray& spray) {
  const auto zero = [](const qv_vector3& v) { return v.v[0] == 0 && v.v[1] == 0 && v.v[2] == 0; };
  return spray.seed == 0 && zero(spray.point) && zero(spray.direction) && zero(spray.velocity);
}

void InitDebrisPieces() {
  for (tDebris_piece& p : gDebris.pieces) {
    p = {};
    p.own_model = QvModelAllocate(nullptr, 3, 1);
    if (!p.own_model) continue;
    p.own_model->faces[0].vertices[0] = 0;
    p.own_model->faces[0].vertices[1] = 1;
    p.own_model->faces[0].vertices[2] = 2;
    p.own_model->flags |= QV_MODF_UPDATEABLE;
    QvModelAdd(p.own_model);
    p.actor = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
    if (p.actor) {
      p.actor->model = p.own_model;
      p.actor->render_style = QV_RSTYLE_FACES;
    }
  }
  InitDecalQuads();
}

void ClearDebrisPieces() {
  for (tDebris_piece& p : gDebris.pieces) p.free_time = 0;
  gDebris.last_update = 0;
}

void RemoveAllDebris() {
  UpdateDebrisPieces(1);
  // Free pieces too: a race start frees them where they hang, and a reset
  // for tests frees the world's tree, which must not take the pool's actors.
  for (tDebris_piece& p : gDebris.pieces) LeaveWorld(p.actor);
  RemoveDecalQuads();
  RemoveFlashSprites();
}

tDebris_piece* TakeDebrisPiece(qv_model* model, int32_t key, int priority) {
  if (gDebris.pieces_left == 0) return nullptr;
  tDebris_piece* piece = nullptr;
  for (tDebris_piece& p : gDebris.pieces)
    if (p.actor && p.free_time == 0) {
      piece = &p;
      break;
    }
  if (!piece) {
    tDebris_piece* lowest = nullptr;
    for (tDebris_piece& p : gDebris.pieces)
      if (p.actor && (!lowest || p.priority < lowest->priority)) lowest = &p;
    if (!lowest || lowest->priority >= priority) return nullptr;
    piece = lowest;
  }
  piece->actor->model = model ? model : piece->own_model;
  if (!piece->actor->parent && gMoving_actors_root) QvActorAdd(gMoving_actors_root, piece->actor);
  piece->priority = static_cast<uint8_t>(priority);
  piece->key = key;
  piece->start_time = GetGameTime();
  // In use from now, launched or not.
  piece->free_time = InUseUntil(piece->start_time);
  piece->fresh = 1;
  if (gDebris.pieces_left > 0) --gDebris.pieces_left;
  return piece;
}

tDebris_piece* GetDebrisPiece(int index) {
  return index >= 0 && index < kDebris_piece_count ? &gDebris.pieces[index] : nullptr;
}

void ComputeDebrisLaunch(const tDebris_motion& m, const qv_vector3& impact_velocity, qv_vector3* v, qv_vector3* spin,
                         float scale, const qv_vector3& direction, const qv_vector3* reference,
                         const qv_vector3* position) {
  QvVector3Scale(v, &impact_velocity, m.impact_velocity_factor);
  if (reference && position && m.radial_min != 0 && m.radial_max != 0) {
    qv_vector3 d;
    QvVector3Sub(&d, reference, position);
    const float length = QvVector3Length(&d);
    // A piece at the reference point has no way out: no radial push.
    if (length > 0)
      for (int i = 0; i < 3; ++i) v->v[i] += RandomFloat(m.radial_min, m.radial_max) / length * d.v[i];
  }
  for (int i = 0; i < 3; ++i) {
    v->v[i] = (v->v[i] + RandomFloatPlusMinus(m.random_axis_speed)) * scale;
    spin->v[i] = RandomFloat(0, 1);
  }
  v->v[1] += RandomFloat(0, m.random_up_speed);
  const qv_vector3 n = UnitOr(direction);
  for (int i = 0; i < 3; ++i) v->v[i] += RandomFloat(0, m.random_direction_speed) * n.v[i];
  const qv_vector3 axis = UnitOr(*spin);
  QvVector3Scale(spin, &axis, scale * m.spin);
}

void LaunchDebrisPiece(tDebris_piece* piece, const tDebris_motion& motion, const qv_vector3& impact_velocity,
                       float scale, const tTime_range& range, uint32_t start, const qv_vector3& direction,
                       const qv_vector3* reference, const qv_vector3* position) {
  ComputeDebrisLaunch(motion, impact_velocity, &piece->velocity, &piece->spin, scale, direction, reference, position);
  SetTimes(piece, start, range.min_ms, range.max_ms);
}

void StepDebrisPhysics(tDebris_piece* piece, uint32_t now, int32_t elapsed_ms) {
  const float t = static_cast<float>(elapsed_ms) * 0.001f;
  qv_actor* actor = piece->actor;
  if (t != 0 && !piece->fresh) {
    const float g = gGravity_multiplier;
    if (actor->t.type != QV_TRANSFORM_MATRIX34) {
      qv_matrix34 m;
      QvTransformToMatrix34(&m, &actor->t);
      SetActorMatrix(actor, m);
    }
    qv_matrix34& m = actor->t.t.mat;
    m.m[3][0] += piece->velocity.v[0] * t / kWorld_scale;
    m.m[3][1] += (piece->velocity.v[1] * t - 4.9f * g * t * t) / kWorld_scale;
    m.m[3][2] += piece->velocity.v[2] * t / kWorld_scale;
    piece->velocity.v[1] -= 9.8f * g * t;
    const float w = QvVector3Length(&piece->spin);
    const float angle = w * t;
    if (std::fabs(angle) >= 0.0001f) {
      qv_vector3 axis;
      QvVector3Scale(&axis, &piece->spin, 1.0f / w);
      const auto turn = static_cast<qv_angle>(static_cast<int64_t>(angle * 65536.0f / 6.2831853f) & 0xFFFF);
      QvMatrix34PreRotate(&m, turn, &axis);
    }
  }
  actor->render_style = static_cast<int32_t>(now - piece->hide_time) < 0 ? QV_RSTYLE_FACES : QV_RSTYLE_NONE;
}

void UpdateDebrisPieces(int force) {
  const uint32_t now = GetGameTime();
  if (gDebris.last_update == 0 && !force) {
    gDebris.last_update = now ? now : 1;
    return;
  }
  // While the replay stands or runs backwards no piece is too old to show.
  const bool held = ActionReplayPlaying() && GetReplaySpeed() <= 0.0f;
  for (tDebris_piece& p : gDebris.pieces) {
    if (p.free_time == 0) continue;
    const bool started = static_cast<int32_t>(now - p.start_time) >= 0;
    if (!force && started && (static_cast<int32_t>(now - p.free_time) < 0 || held)) {
      // Each piece flies from the time it was last stepped to, and back when
      // the replay runs backwards; a fresh piece (launched since the last
      // update, or made again by the replay and caught up to now) holds
      // still on its first step.
      StepDebrisPhysics(&p, now, static_cast<int32_t>(now - p.last_step));
      p.fresh = 0;
      p.last_step = now;
      continue;
    }
    // A break-up, burst or spray that ran its course is recorded, so that a
    // replay running backwards over this frame makes it again.
    const int32_t key = p.key;
    if (static_cast<int32_t>(now - p.free_time) >= 0) RecordDebrisEnd(key, p.last_step);
    FreeDebrisOfKey(key);
  }
  gDebris.last_update = now ? now : 1;
}

void ProcessDebrisAndRepairs() {
  UpdateDebrisPieces(0);
  ProcessSmashRepairs();
}

void ThrowDebrisPiece(tDebris_piece* piece, const tDebris_clumping& clumping, const qv_vector3& point,
                      const tDebris_motion& motion, const qv_vector3& velocity, const qv_vector3& direction,
                      uint32_t time, const tTime_range& life) {
  tSmash_context c{};
  c.point = c.object_position = point;
  c.time = time;
  qv_matrix34 frame;
  QvMatrix34Identity(&frame);
  frame.m[3][0] = point.v[0], frame.m[3][1] = point.v[1], frame.m[3][2] = point.v[2];
  const float fraction = PlaceDebrisPiece(piece->actor, clumping, piece->actor, c, frame);
  const qv_vector3 position = ActorPosition(piece->actor);
  LaunchDebrisPiece(piece, motion, velocity, fraction, life, time, direction, &point, &position);
}

void AdvanceDebrisOfKey(int32_t key, uint32_t now, int32_t elapsed_ms) {
  for (tDebris_piece& p : gDebris.pieces) {
    if (!p.free_time || p.key != key) continue;
    const uint8_t fresh = p.fresh;
    p.fresh = 0;
    StepDebrisPhysics(&p, now, elapsed_ms);
    p.fresh = fresh;
    p.last_step = now;
  }
}

void SetThrownObjectAlight(qv_actor* clone, tCollision_object* body, uint32_t seed, int chance, int count,
                           int smoke_min, int smoke_max) {
  RandomSeed(seed);
  StartSmashFires(2, clone, static_cast<tNon_car_spec*>(body->owner), chance, count, smoke_min, smoke_max);
}

void SpawnSmashDebris(const tSmash_context& c, const tSmash_debris& d) {
  const qv_matrix34 frame = DebrisFrame(c, d);
  const qv_vector3 striker =
      c.body ? qv_vector3{{c.body->matrix.m[3][0], c.body->matrix.m[3][1], c.body->matrix.m[3][2]}} : c.point;
  if (!MakeDebris(c, d, frame, gDebris.next_key, striker)) return;
  RecordBreakUp(c, d, frame, gDebris.next_key, striker);
  ++gDebris.next_key;
}

void ReplayModelBreakUp(uint32_t now, int32_t key, const tPipe_model_break_up& b) {
  if (!b.debris || (b.debris->kind != kDebris_shards && b.debris->kind != kDebris_ghostparts)) return;
  // Made again, a break-up replaces its pieces still in flight rather than
  // doubling them.
  FreeDebrisOfKey(key);
  tSmash_context c{};
  c.smashable = const_cast<tSmashable_info*>(b.smashable);
  c.seed = b.seed;
  c.striker_velocity = b.striker_velocity;
  c.object_position = b.object_position;
  c.point = b.impact_point;
  c.actor = b.actor;
  c.time = b.time;
  c.matrix = &b.object_matrix;
  const qv_bounds3 size{{{b.size_box[0], b.size_box[1], b.size_box[2]}},
                        {{b.size_box[3], b.size_box[4], b.size_box[5]}}};
  if (std::any_of(std::begin(b.size_box), std::end(b.size_box), [](float v) { return v != 0; })) c.size = &size;
  c.direction = b.direction;
  c.energy = static_cast<float>(b.energy);
  if (b.impact_frame_valid) {
    tImpact_frame impact{};
    std::copy(std::begin(b.impact_corners), std::end(b.impact_corners), impact.corners);
    impact.normal = b.impact_normal;
    SetImpactFrame(impact);
  } else {
    ClearImpactFrame();
  }
  // No more pieces than the race had: when its pool ran short, the pieces
  // the replay has free at this time (another break-up's, gone by then,
  // while it runs backwards) must not make up the difference.
  gDebris.pieces_left = std::max(b.piece_count, 0);
  MakeDebris(c, *b.debris, b.object_matrix, key, b.striker_position);
  gDebris.pieces_left = -1;
  ClearImpactFrame();
  AdvanceDebrisOfKey(key, now, static_cast<int32_t>(now - b.time));
}

void BreakModelIntoShards(uint32_t seed, const qv_vector3& impact_velocity, qv_actor* actor, uint32_t time,
                          int face_count, const uint16_t* faces, int vertex_count, const uint16_t* vertices,
                          qv_material* material, uint32_t flags, float threshold, const tDebris_motion& motion,
                          int32_t time_min, int32_t time_max, int32_t key, const qv_matrix34& matrix) {
  qv_model* model = actor ? actor->model : nullptr;
  if (!face_count || !faces || !vertex_count || !vertices || !model || !model->vertices) return;
  const uint32_t after = static_cast<uint32_t>(RandomNext());
  RandomSeed(seed);
  int nv = std::min(vertex_count, kMax_shard_vertices);
  // An index past the model's vertices, or past the working copy, is read as
  // nothing rather than from beyond the array.
  for (int i = 0; i < nv; ++i)
    gDebris.vertices[i] = vertices[i] < model->nvertices ? model->vertices[vertices[i]] : qv_vertex{};
  int nf = 0;
  for (int i = 0; i < face_count && nf < kMax_shard_faces; ++i) {
    const uint16_t* f = &faces[i * 3];
    if (f[0] < nv && f[1] < nv && f[2] < nv) gDebris.faces[nf++] = {{f[0], f[1], f[2]}};
  }
  // The room is checked before each split too: the four splits of a face
  // visited near the end would otherwise write past the working copy.
  for (int i = 0; i < nf && nf < kMax_shard_faces - 1 && nv < kMax_shard_vertices - 1; ++i) {
    for (int split = 0; split < kMax_splits_in_a_row && nf < kMax_shard_faces - 1 && nv < kMax_shard_vertices - 1;
         ++split) {
      tShard_face& face = gDebris.faces[i];
      const float edges[3] = {EdgeSquared(face.v[0], face.v[1]), EdgeSquared(face.v[1], face.v[2]),
                              EdgeSquared(face.v[2], face.v[0])};
      if (edges[0] < threshold && edges[1] < threshold && edges[2] < threshold) break;
      const int apex_corner = Apex(edges);
      const uint16_t apex = face.v[apex_corner];
      uint16_t b = face.v[(apex_corner + 1) % 3], c = face.v[(apex_corner + 2) % 3];
      if (RandomInt(0, 1)) std::swap(b, c);
      const float t1 = RandomFloat(0.2f, 0.8f), t2 = RandomFloat(0.2f, 0.8f);
      const auto n1 = static_cast<uint16_t>(nv++), n2 = static_cast<uint16_t>(nv++);
      gDebris.vertices[n1] = Between(gDebris.vertices[apex], gDebris.vertices[b], t1);
      gDebris.vertices[n2] = Between(gDebris.vertices[apex], gDebris.vertices[c], t2);
      face = {{apex, n1, n2}};
      gDebris.faces[nf++] = {{b, n1, n2}};
      gDebris.faces[nf++] = {{b, c, n2}};
    }
  }
  qv_vector3 centre{};
  for (int i = 0; i < nv; ++i) {
    qv_vector3 world;
    QvMatrix34ApplyPoint(&world, &gDebris.vertices[i].p, &matrix);
    gDebris.vertices[i].p = world;
    QvVector3Accumulate(&centre, &world);
  }
  QvVector3Scale(&centre, &centre, 1.0f / static_cast<float>(nv));
  for (int i = 0; i < nf; ++i) {
    tDebris_piece* piece = TakeDebrisPiece(nullptr, key, kShard_priority);
    if (!piece) break;
    qv_model* own = piece->own_model;
    qv_vector3 centroid{};
    for (int k = 0; k < 3; ++k) {
      own->vertices[k] = gDebris.vertices[gDebris.faces[i].v[k]];
      QvVector3Accumulate(&centroid, &own->vertices[k].p);
    }
    QvVector3Scale(&centroid, &centroid, 1.0f / 3.0f);
    for (int k = 0; k < 3; ++k) QvVector3Sub(&own->vertices[k].p, &own->vertices[k].p, &centroid);
    own->faces[0].material = material;
    own->faces[0].flags = 0;
    qv_matrix34 m;
    QvMatrix34Identity(&m);
    const qv_vector3& from = (flags & 1) ? centre : centroid;
    const float jitter = (flags & 1) ? 0.04f : 0.015f;
    for (int k = 0; k < 3; ++k) m.m[3][k] = from.v[k] + RandomFloatPlusMinus(jitter);
    SetActorMatrix(piece->actor, m);
    QvModelUpdate(own, 0x15);
    qv_vector3 e1, e2, normal;
    QvVector3Sub(&e1, &own->vertices[1].p, &own->vertices[0].p);
    QvVector3Sub(&e2, &own->vertices[2].p, &own->vertices[0].p);
    QvVector3Cross(&normal, &e1, &e2);
    float size = 0;
    for (int k = 0; k < 3; ++k) {
      float lo = own->vertices[0].p.v[k], hi = lo;
      for (int v = 1; v < 3; ++v)
        lo = std::min(lo, own->vertices[v].p.v[k]), hi = std::max(hi, own->vertices[v].p.v[k]);
      size += hi - lo;
    }
    const float scale = size >= 0.1f ? 0.5f : (0.2f - size) * 5.0f;
    LaunchDebrisPiece(piece, motion, impact_velocity, scale, tTime_range{time_min, time_max}, time, normal, nullptr,
                      nullptr);
  }
  RandomSeed(after);
}

int CountDebrisPieces(int* showing) {
  const uint32_t now = GetGameTime();
  int used = 0, shown = 0;
  for (const tDebris_piece& p : gDebris.pieces) {
    if (p.free_time == 0) continue;
    ++used;
    if (static_cast<int32_t>(now - p.hide_time) < 0) ++shown;
  }
  if (showing) *showing = shown;
  return used;
}
