// Special volumes: the track's volume section and the shared parameter
// block, the volume holding a point, and each body's volume, depth and
// fallback under special faces.
#include "game/world/special_volumes.h"

#include <cmath>

#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "game/records/program_state.h"
#include "game/world/track_faces.h"
#include "physics/zolt/zolt.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"
#include "services/memory_classes.h"

tSpecial_volume gGeneral_default_volume;
tSpecial_volume* gDefault_special_volume = &gGeneral_default_volume;
char gGeneral_default_volume_texture[kVolume_texture_name_size];

namespace {

constexpr eFatal_error kFatal_special_volume = 130;  // "Problem with special volume number @"
// The fewest data lines a volume takes (a DEFAULT record: its keyword and parameters).
constexpr int kSpecial_volume_lines = 12;
constexpr float kNo_ground_plane = 10000.0f;
constexpr float kFar = 10000000.0f;
constexpr float kSound_reach = 10.0f;

tSpecial_volume_hooks gHooks;
uint32_t gVolume_changes;  // SpecialVolumesChangeCount

// Bounds and inverse of a box from its matrix; false when the inverse cannot
// take the matrix, which leaves the inverse as it was: for a box just read,
// zero, so any point within the bounds is inside it.
bool BoxFromMatrix(tSpecial_volume* v) {
  qv_matrix34 m, inverse;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) m.m[r][c] = v->matrix[r][c];
  }
  const qv_bounds3 cube{{{-1, -1, -1}}, {{1, 1, 1}}};
  qv_bounds3 b;
  ZoltTransformBounds(&b, &cube, &m);
  for (int a = 0; a < 3; ++a) v->bounds[0][a] = b.min.v[a], v->bounds[1][a] = b.max.v[a];
  if (QvMatrix34Inverse(&inverse, &m) == 0) return false;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) v->inverse_matrix[r][c] = inverse.m[r][c];
  }
  return true;
}

// Whether p is inside the volume; when not and near is given, the distance
// to it with a direction (near is left as it is when the volume is not near).
bool VolumeHolds(const tSpecial_volume* v, const qv_vector3* p, float* distance, qv_vector3* direction) {
  const float* x = p->v;
  if (v->kind == kVolume_plane) {
    const float* e = &v->matrix[0][0];
    float s = e[0] * x[0] + e[1] * x[1] + e[2] * x[2] - e[3];
    if (s < 0) return *distance = 0, true;
    if (s < kFar && v->sound_mode != -1) *distance = s, *direction = qv_vector3{{e[0], e[1], e[2]}};
    return false;
  }
  if (v->kind != kVolume_box) return false;
  const float(*b)[3] = v->bounds;
  if (!(b[0][0] < x[0] && x[0] < b[1][0] && b[0][2] < x[2] && x[2] < b[1][2] && b[0][1] < x[1] && x[1] < b[1][1])) {
    return false;
  }
  float q[3];
  for (int a = 0; a < 3; ++a) {
    q[a] = x[0] * v->inverse_matrix[0][a] + x[1] * v->inverse_matrix[1][a] + x[2] * v->inverse_matrix[2][a] +
           v->inverse_matrix[3][a];
  }
  float excess = 0;
  int side = 0;
  for (int a = 0; a < 3; ++a) {
    float e = 0;
    int s = a;
    if (q[a] < -1) {
      e = -q[a] - 1, s = a + 3;
    } else if (q[a] > 1) {
      e = q[a] - 1;
    }
    if (e > excess) excess = e, side = s;
  }
  if (excess == 0) return *distance = 0, true;
  if (v->sound_mode == -1) return false;
  float t = excess / v->inverse_row_lengths[side % 3];
  if (t < kFar) {
    const float* row = v->matrix[side % 3];
    float sign = side < 3 ? 1.0f : -1.0f;
    *distance = t;
    *direction = qv_vector3{{sign * row[0], sign * row[1], sign * row[2]}};
  }
  return false;
}

tCar_spec* CarOf(const tCollision_object* body) {
  return body->owner_kind == 1 ? static_cast<tCar_spec*>(body->owner) : nullptr;
}

void PlayNoise(int id) {
  if (gHooks.play_game_sound) gHooks.play_game_sound(id);
}

// The t of the nearest face of the body's range along the segment, with
// special faces included or not (the library's setting is put back); 0 when
// none, as the body-face query answers.
float NearestBodyFace(const qv_vector3* start, const qv_vector3* vector, const tCollision_object* body, bool special) {
  int excluded = ZoltSpecialFacesExcluded();
  special ? ZoltIncludeSpecialFaces() : ZoltExcludeSpecialFaces();
  qv_vector3 point;
  qv_scalar t = 0;
  NearestBodyFaceAlongLine(start, vector, body, &t, &point);
  excluded ? ZoltExcludeSpecialFaces() : ZoltIncludeSpecialFaces();
  return t;
}

}  // namespace

void SetSpecialVolumeHooks(const tSpecial_volume_hooks* hooks) { gHooks = hooks ? *hooks : tSpecial_volume_hooks{}; }
const tSpecial_volume_hooks& GetSpecialVolumeHooks() { return gHooks; }

void ReadSpecialVolumeParams(FILE* f, tSpecial_volume* volume, char* name, size_t name_size, int with_sound,
                             tStorage_space* space) {
  volume->gravity_multiplier = ReadScalar(f);
  volume->viscosity_multiplier = ReadScalar(f);
  volume->car_damage_per_ms = ReadFloat(f);
  volume->ped_damage_per_ms = ReadFloat(f);
  volume->camera_effect_index = ReadInt(f);
  volume->sky_colour = ReadInt(f);
  char texture[kData_line_size] = "";
  ReadString(f, texture, sizeof texture);
  if (name) {
    StrCopyBounded(name, name_size, texture);
  } else {
    volume->windscreen_texture = QvMapFind(texture);
  }
  volume->entry_noise = ReadInt(f);
  volume->exit_noise = ReadInt(f);
  volume->engine_noise_index = ReadInt(f);
  volume->material_index = ReadInt(f);
  volume->sound_mode = -1;
  if (!with_sound) return;
  volume->sound_mode = ReadKeywordIndex(f, kVolume_sound_modes, 2);
  if (volume->sound_mode != -1) ReadSoundSpec(f, &volume->sound_spec, space);
}

void ReadSpecialVolumes(FILE* f, const char* file_name, tStorage_space* space) {
  ReadInt(f);
  FreeSpecialVolumes();
  const int n = ReadRecordCount(f, file_name, kSpecial_volume_lines);
  if (n == 0) return;
  auto* volumes = static_cast<tSpecial_volume*>(QvMemCalloc(uint32_t(n), sizeof(tSpecial_volume), kMem_special_volume));
  if (!volumes) FatalError(kFatal_out_of_memory, "special volumes");
  gProgram_state.special_volumes = volumes;
  gProgram_state.special_volume_count = n;
  static const char* const kKinds[] = {"BOX", "PLANE", "DEFAULT", "NEW"};
  for (int i = 0; i < n; ++i) {
    tSpecial_volume* v = &volumes[i];
    int kind = ReadKeywordIndex(f, kKinds, 4);
    switch (kind) {
      case 0:
      case 3: {
        v->kind = kVolume_box;
        for (auto& row : v->matrix) ReadThreeScalars(f, &row[0], &row[1], &row[2]);
        const bool inverted = BoxFromMatrix(v);
        for (int r = 0; r < 3; ++r) {
          const float* row = v->inverse_matrix[r];
          v->inverse_row_lengths[r] = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
        }
        ReadSpecialVolumeParams(f, v, nullptr, 0, kind == 0, space);
        // A box with no inverse holds all its bounds: widened for its sound,
        // it would hold points up to 10 units outside it, which are only to
        // be heard. Its sound is heard from within it.
        if (v->sound_mode != -1 && inverted) {
          for (int a = 0; a < 3; ++a) v->bounds[0][a] -= kSound_reach, v->bounds[1][a] += kSound_reach;
        }
        break;
      }
      case 1:
        v->kind = kVolume_plane;
        ReadFourScalars(f, &v->matrix[0][0], &v->matrix[0][1], &v->matrix[0][2], &v->matrix[1][0]);
        ReadSpecialVolumeParams(f, v, nullptr, 0, 1, space);
        break;
      case 2:
        v->kind = kVolume_default;
        ReadSpecialVolumeParams(f, v, nullptr, 0, 0);
        gDefault_special_volume = v;
        break;
      default: {
        const int number[] = {i + 1};
        FatalErrorAtLine(f, file_name, kFatal_special_volume, nullptr, nullptr, number);
      }
    }
  }
}

void FreeSpecialVolumes() {
  ++gVolume_changes;
  if (gProgram_state.special_volumes) QvMemFree(gProgram_state.special_volumes);
  gProgram_state.special_volumes = nullptr;
  gProgram_state.special_volume_count = 0;
  gDefault_special_volume = &gGeneral_default_volume;
}

tSpecial_volume* FindSpecialVolume(const qv_vector3* point, int play_sounds) {
  tSpecial_volume* found = nullptr;
  for (int i = 0; i < gProgram_state.special_volume_count; ++i) {
    tSpecial_volume* v = &gProgram_state.special_volumes[i];
    float distance = kFar;
    qv_vector3 direction{};
    bool inside = VolumeHolds(v, point, &distance, &direction);
    if (inside && !found) found = v;
    if (!play_sounds) {
      if (found) return found;
      continue;
    }
    if (v->sound_mode != -1 && distance < kSound_reach && gHooks.play_sound_spec_near_point) {
      gHooks.play_sound_spec_near_point(v, point->v, v->sound_mode, &v->sound_spec, distance, direction.v);
    }
  }
  return found;
}

void UpdateBodySpecialVolume(tCollision_object* body) {
  // The volume holding the body's position, its matrix's translation (the
  // position the collision pass sorts by), not its world centre, which the
  // physics side of this call names: the volume rules take the position, as
  // do the car steps that move "the body's position".
  const qv_scalar* at = body->matrix.m[3];
  qv_vector3 p{{at[0], at[1], at[2]}};
  tSpecial_volume* v = FindSpecialVolume(&p, 0);
  tCar_spec* car = CarOf(body);
  if (body->fallback_volume && (!v || v->gravity_multiplier == 1.0f)) {
    if (body->surface_distance != kNo_ground_plane || body->immersion == 1.0f) {
      v = body->fallback_volume;
    } else {
      body->fallback_volume = nullptr;
    }
  }
  tSpecial_volume* old = body->special_volume;
  if (v != old && car && car->driver == kDriver_local_player) {
    if (old && old->exit_noise >= 0 && (!v || v->exit_noise != old->exit_noise)) PlayNoise(old->exit_noise);
    if (v && v->entry_noise >= 0 && (!old || old->entry_noise != v->entry_noise)) PlayNoise(v->entry_noise);
  }
  body->special_volume = v;
  if (car && v && v->gravity_multiplier < 1.0f && gHooks.is_car_burning && gHooks.is_car_burning(car) &&
      gHooks.douse_car_flames) {
    gHooks.douse_car_flames(car);
  }
}

void WaterDepthFraction(tCollision_object* body) {
  const qv_vector3& n = body->surface_normal;
  float d = body->surface_distance;
  qv_vector3 corner;
  QvMatrix34ApplyPoint(&corner, &body->local_bounds.min, &body->matrix);
  qv_vector3 high = corner, low = corner;
  float base = QvVector3Dot(&n, &corner);
  float lowest = base, highest = base;
  for (int r = 0; r < 3; ++r) {
    float extent = body->local_bounds.max.v[r] - body->local_bounds.min.v[r];
    qv_vector3 edge{{body->matrix.m[r][0] * extent, body->matrix.m[r][1] * extent, body->matrix.m[r][2] * extent}};
    float along = QvVector3Dot(&n, &edge);
    if (along > 0) {
      highest += along;
      QvVector3Accumulate(&high, &edge);
    } else if (along < 0) {
      lowest += along;
      QvVector3Accumulate(&low, &edge);
    }
  }
  if (lowest >= d) {
    body->fallback_volume = nullptr;
    body->immersion = 1.0f;
    return;
  }
  body->immersion = d >= highest - 0.001f ? 1.0f : (d - lowest) / (highest - lowest);
  if (body->fallback_volume) return;
  if (!gDefault_special_volume) {
    body->immersion = 1.0f;
    return;
  }
  qv_vector3 down;
  QvVector3Sub(&down, &low, &high);
  float with_special = NearestBodyFace(&high, &down, body, true);
  float without = NearestBodyFace(&high, &down, body, false);
  // An answer of 0 is no face: a special face counts only when a face that
  // is not special lies beyond it along the segment.
  if (with_special < without) {
    body->fallback_volume = gDefault_special_volume;
  } else {
    body->immersion = 1.0f;
  }
}

void CheckBodyUnderSpecialFace(tCollision_object* body) {
  body->fallback_volume = nullptr;
  body->immersion = 1.0f;
  qv_actor* world = gProgram_state.track.world_actor;
  if (!world || !body->actor) return;
  const qv_scalar* at = body->actor->t.t.mat.m[3];
  qv_vector3 start{{at[0], at[1], at[2]}};
  if (body->actor->t.type == QV_TRANSFORM_IDENTITY) start = qv_vector3{};
  const qv_vector3 up{{0, 200, 0}};
  int excluded = ZoltSpecialFacesExcluded();
  ZoltIncludeSpecialFaces();
  qv_vector3 normal;
  float t = 100;
  qv_material* material = nullptr;
  ZoltFindFaceAlongLine(&start, &up, world, &normal, &t, &material, nullptr);
  if (excluded) ZoltExcludeSpecialFaces();
  if (t != 100 && material && material->identifier &&
      (material->identifier[0] == '!' || material->identifier[0] == '#')) {
    body->fallback_volume = gDefault_special_volume;
  }
}

void RecalcSpecialVolumeBox(tSpecial_volume* volume) { BoxFromMatrix(volume); }

void ReadGeneralDefaultVolume(FILE* f) {
  gGeneral_default_volume = {};
  gGeneral_default_volume.kind = kVolume_default;
  ReadSpecialVolumeParams(f, &gGeneral_default_volume, gGeneral_default_volume_texture,
                          sizeof gGeneral_default_volume_texture);
  gDefault_special_volume = &gGeneral_default_volume;
}

void FindGeneralDefaultVolumeTexture() {
  gGeneral_default_volume.windscreen_texture = QvMapFind(gGeneral_default_volume_texture);
}

tSpecial_volume* GetDefaultSpecialVolume() { return gDefault_special_volume; }

void GetVolumeMedium(const tSpecial_volume* volume, float* gravity_multiplier, float* viscosity) {
  *gravity_multiplier = volume->gravity_multiplier;
  *viscosity = volume->viscosity_multiplier;
}

namespace {

// Calls fn on every body of the physics world (queued ones and the player's
// car included).
template <typename Fn>
void ForEachVolumeHolder(Fn&& fn) {
  // A suspended world still lists exactly the bodies not taken out: it
  // lets a body go before its owner frees it.
  const tZolt_world* world = ZoltGetWorld();
  for (const tZolt_body_slot& slot : world->bodies)
    if (slot.body) fn(slot.body);
  for (int i = 0; i < world->pending_add_count; ++i)
    if (world->pending_adds[i].slot.body) fn(world->pending_adds[i].slot.body);
  if (gProgram_state.player_car.collision_object) fn(gProgram_state.player_car.collision_object);
}

// A pointer into the old array moved to the same entry of the new one; an
// entry the move drops (index removed) becomes gone; later ones move down.
tSpecial_volume* MovedVolume(tSpecial_volume* v, const tSpecial_volume* old_base, int old_count,
                             tSpecial_volume* new_base, int removed, tSpecial_volume* gone) {
  if (!v || v < old_base || v >= old_base + old_count) return v;
  const int index = static_cast<int>(v - old_base);
  if (index == removed) return gone;
  return new_base + (removed >= 0 && index > removed ? index - 1 : index);
}

void MoveVolumeHolders(const tSpecial_volume* old_base, int old_count, tSpecial_volume* new_base, int removed) {
  ForEachVolumeHolder([&](tCollision_object* body) {
    body->special_volume = MovedVolume(body->special_volume, old_base, old_count, new_base, removed, nullptr);
    body->fallback_volume = MovedVolume(body->fallback_volume, old_base, old_count, new_base, removed, nullptr);
  });
  gDefault_special_volume =
      MovedVolume(gDefault_special_volume, old_base, old_count, new_base, removed, &gGeneral_default_volume);
}

}  // namespace

tSpecial_volume* AddSpecialVolume(const tSpecial_volume& volume) {
  const int count = gProgram_state.special_volume_count;
  tSpecial_volume* old_base = gProgram_state.special_volumes;
  auto* volumes = static_cast<tSpecial_volume*>(
      CallocOrFatal(uint32_t(count + 1), sizeof(tSpecial_volume), kMem_new_special_vol, "special volumes"));
  for (int i = 0; i < count; ++i) volumes[i] = old_base[i];
  volumes[count] = volume;
  MoveVolumeHolders(old_base, count, volumes, -1);
  if (old_base) QvMemFree(old_base);
  gProgram_state.special_volumes = volumes;
  gProgram_state.special_volume_count = count + 1;
  ++gVolume_changes;
  return &volumes[count];
}

void RemoveSpecialVolume(int index) {
  const int count = gProgram_state.special_volume_count;
  tSpecial_volume* volumes = gProgram_state.special_volumes;
  if (index < 0 || index >= count) return;
  // Moved first, while the pointers still name the entries they meant.
  MoveVolumeHolders(volumes, count, volumes, index);
  for (int i = index; i + 1 < count; ++i) volumes[i] = volumes[i + 1];
  gProgram_state.special_volume_count = count - 1;
  ++gVolume_changes;
}

uint32_t SpecialVolumesChangeCount() { return gVolume_changes; }

void EndRaceSpecialVolumes(tRace_state*) {
  ForEachVolumeHolder([](tCollision_object* body) { body->special_volume = body->fallback_volume = nullptr; });
  FreeSpecialVolumes();
}

void ResetSpecialVolumes() {
  gHooks = {};
  FreeSpecialVolumes();
}
