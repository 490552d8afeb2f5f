// Readers of smash levels: explosion lists, spills, debris,
// activations, chain smashes and awards, and the general file's tail.
#include "effects/smash_specs.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/depth_effects.h"
#include "engine/core/qv_core.h"
#include "engine/math/qv_convert.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene_files.h"
#include "game/data/registries.h"
#include "services/actor_helpers.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"
#include "services/material_helpers.h"
#include "services/memory_classes.h"
#include "services/storage_spaces.h"

tDefault_smashable gDefault_smashable;
int32_t gWasted_explosion_chance;
int32_t gWasted_explosion_sound;
tExplosion_list gWasted_explosion;

namespace {

constexpr const char* kDebris_kinds[] = {"abstract", "shards", "ghostparts", "noncars"};
constexpr const char* kClumping_kinds[] = {"sphereclumped", "boxclumped", "actorbased"};
constexpr const char* kSphere_origins[] = {"impact", "model"};
constexpr const char* kRotations[] = {"norotate", "randomrotate"};
constexpr const char* kChain_directions[] = {"parallel", "toward", "away"};
constexpr const char* kBox_frames[] = {"relative", "absolute"};
constexpr const char* kAward_modes[] = {"none", "singleshot", "repeated"};
constexpr int kMax_chain_name = 15;
// The fewest data lines of each record a count may announce: counts are
// bounded by the lines left in the file.
constexpr int kActivation_lines = 11;  // delays, frame, actor, two corners, a motion of six
constexpr int kChain_lines = 7;
constexpr int kExplosion_entry_lines = 10;
constexpr int kSmash_level_lines = 12;
constexpr int kTemplate_lines = 2;  // an actor name and a non-car file

qv_material* gQueued_materials[kMax_queued_materials];
int gQueued_material_count = 0;

template <size_t N>
int Keyword(FILE* f, const char* const (&keywords)[N]) {
  return ReadKeywordIndex(f, keywords, static_cast<int>(N));
}

// A count from the file that must lie in 0..max, else the file is refused:
// they fill records of fixed room (3 sounds or textures, 2 debris entries,
// 7 materials, 5 flag operations, 10 frames), past which they would write,
// and one below 0 names nothing to read.
// The value the line just read gave, refused with its file and line.
[[noreturn]] void RefuseValue(FILE* f, const char* source, const char* value) {
  FatalErrorAtLine(f, source, 178, value);
}

int ReadCount(FILE* f, const char* source, int max) {
  const int n = ReadInt(f);
  if (n < 0 || n > max) {
    char text[16];
    snprintf(text, sizeof text, "%d", n);
    RefuseValue(f, source, text);
  }
  return n;
}

// Seconds to milliseconds as 16 bits, clamped first: a delay past 65.535 s
// would wrap round to a short one, and one below 0 is none.
uint16_t SecondsToMs16(float seconds) {
  float ms = seconds * 1000.0f;
  if (!(ms > 0.0f)) return 0;
  return static_cast<uint16_t>(std::min(ms, 65535.0f));
}

// A NULL source names the stream's file.
qv_material* FindSmashMaterial(FILE* f, const char* source) {
  char name[kData_line_size] = "";
  ReadString(f, name, sizeof name);
  qv_material* m = QvMaterialFind(name);
  if (!m) FatalErrorAtLine(f, source, 120, name);
  QueueMaterialForPreparation(m);
  return m;
}

void* Allocate(int count, size_t size, uint8_t mem_class) {
  if (count == 0) return nullptr;
  return CallocOrFatal(static_cast<uint32_t>(count), static_cast<uint32_t>(size), mem_class, "smash data");
}

// Frame rate per second to a 16-bit frame period. A rate of 0 divides by
// zero and one below 0 is no rate at all: both are refused. A rate so slow
// that its period passes 65535 ms is held there, not wrapped round.
uint16_t FramePeriod(FILE* f, float rate, const char* source) {
  if (!(rate > 0.0f)) {
    char text[32];
    snprintf(text, sizeof text, "%g", rate);
    RefuseValue(f, source, text);
  }
  return static_cast<uint16_t>(std::min(1000.0f / rate, 65535.0f));
}

// The track whose folder holds the debris actors, with its shared templates
// and the non-car names they give; no folder while the general file is read.
const char* gSmash_folder = nullptr;
qv_actor* gSmash_templates[kMax_smash_templates];
char gSmash_template_names[kMax_smash_templates][kSmash_non_car_name_size * 2];  // as named before tagging
int gSmash_template_count = 0;
char (*gSmash_non_car_names)[kSmash_non_car_name_size] = nullptr;
int gSmash_non_car_name_count = 0;

// Queues every material of an actor tree for preparation.
void QueueActorMaterials(qv_actor* actor) {
  FindInActorTree(
      actor,
      [](qv_actor* a, void*) -> void* {
        if (a->material) QueueMaterialForPreparation(a->material);
        if (a->model)
          for (int i = 0; i < a->model->nfaces; ++i)
            if (a->model->faces[i].material) QueueMaterialForPreparation(a->model->faces[i].material);
        return nullptr;
      },
      nullptr);
}

// An actor file of the track's folder named by the next line (fatal 129 when it cannot be loaded). The
// engine opens it through the data-file opener, so a partial installation finds it on the CD.
qv_actor* LoadSmashActor(FILE* f, const char* source, char* name, size_t name_size) {
  ReadString(f, name, name_size);
  char path[kMax_path_length];
  qv_actor* actor = nullptr;
  if (gSmash_folder && PathJoin(path, gSmash_folder, name) == 0) actor = QvActorLoad(path);
  if (!actor) FatalErrorAtLine(f, source, 129, name);
  QueueActorMaterials(actor);
  return actor;
}

qv_actor** AllocateActors(int n) {
  return static_cast<qv_actor**>(Allocate(n, sizeof(qv_actor*), kMem_smashable_env_info));
}

void ReadGhostParts(FILE* f, const char* source, tSmash_debris* d) {
  ReadTwoInts(f, &d->count_min, &d->count_max);
  int parts = ReadInt(f);
  char name[kData_line_size] = "";
  if (parts > 0) {
    d->part_count = CheckedRecordCount(f, source, parts, 1);
    d->parts = AllocateActors(parts);
    for (int i = 0; i < parts; ++i) d->parts[i] = LoadSmashActor(f, source, name, sizeof name);
    return;
  }
  qv_actor* root = LoadSmashActor(f, source, name, sizeof name);
  qv_bounds3 bounds{};
  QvActorToBounds(&bounds, root);
  d->extent_x = bounds.max.v[0] - bounds.min.v[0];
  d->extent_y = bounds.max.v[1] - bounds.min.v[1];
  d->parts = AllocateActors(kMax_ghost_parts);
  while (root->children && d->part_count < kMax_ghost_parts) d->parts[d->part_count++] = QvActorRemove(root->children);
  QvActorFree(root);
}

void AddNonCarName(FILE* f, const char* name, const char* source) {
  if (!gSmash_non_car_names) {
    gSmash_non_car_names = static_cast<char(*)[kSmash_non_car_name_size]>(
        Allocate(kMax_smash_non_car_names, kSmash_non_car_name_size, kMem_smashable_env_info));
  }
  for (int i = 0; i < gSmash_non_car_name_count; ++i)
    if (strcmp(gSmash_non_car_names[i], name) == 0) return;
  // The list has room for 100; more would write past it.
  if (gSmash_non_car_name_count >= kMax_smash_non_car_names) RefuseLine(f, source, "more than 100 non-car names");
  StrCopyBounded(gSmash_non_car_names[gSmash_non_car_name_count++], kSmash_non_car_name_size, name);
}

void ReadNonCarDebris(FILE* f, const char* source, tSmash_debris* d) {
  ReadTwoInts(f, &d->count_min, &d->count_max);
  d->fire_chance = ReadInt(f);
  if (d->fire_chance != 0) {
    d->flame_count = ReadInt(f);
    ReadTwoInts(f, &d->smoke_min, &d->smoke_max);
  }
  char file_name[kData_line_size] = "";
  qv_actor* root = LoadSmashActor(f, source, file_name, sizeof file_name);
  int count = ReadRecordCount(f, source, kTemplate_lines);
  d->template_count = count;
  d->templates = AllocateActors(count);
  bool root_kept = false;
  for (int i = 0; i < count; ++i) {
    char actor_name[kData_line_size] = "";
    char non_car[kData_line_size] = "";
    ReadString(f, actor_name, sizeof actor_name);
    ReadString(f, non_car, sizeof non_car);
    // The shared list first: a template this same file gave already has
    // left its tree, where a name given twice would not be found again.
    qv_actor* shared = nullptr;
    for (int k = 0; k < gSmash_template_count && !shared; ++k)
      if (strcmp(gSmash_template_names[k], actor_name) == 0) shared = gSmash_templates[k];
    if (!shared) {
      qv_actor* found = static_cast<qv_actor*>(FindInActorTree(
          root,
          [](qv_actor* a, void* name) -> void* {
            return a->identifier && strcmp(a->identifier, static_cast<const char*>(name)) == 0 ? a : nullptr;
          },
          actor_name));
      if (!found) FatalErrorAtLine(f, source, 129, actor_name);
      // The shared list holds 100; more would write past it.
      if (gSmash_template_count >= kMax_smash_templates) RefuseLine(f, source, "more than 100 template actors");
      if (found == root)
        root_kept = true;
      else
        QvActorRemove(found);
      StrCopyBounded(gSmash_template_names[gSmash_template_count], sizeof gSmash_template_names[0], actor_name);
      gSmash_templates[gSmash_template_count++] = found;
      shared = found;
    }
    AddNonCarName(f, non_car, source);
    char tag[32];
    snprintf(tag, sizeof tag, "&%c%c!bbbb.ACT", non_car[0], non_car[1]);
    char* fresh = QvResStrDup(shared, tag);
    if (!fresh) FatalError(kFatal_out_of_memory, tag);
    shared->identifier = fresh;
    d->templates[i] = shared;
  }
  // The root stays whenever it became a template, whatever the count (freed,
  // it would take that template with it), and goes whenever it did not.
  if (!root_kept) QvActorFree(root);
}

void ReadSmashDebris(FILE* f, const char* source, tSmash_level* level) {
  level->debris_count = ReadCount(f, source, kMax_smash_debris);
  for (int i = 0; i < level->debris_count; ++i) {
    tSmash_debris& d = level->debris[i];
    d.kind = Keyword(f, kDebris_kinds);
    if (d.kind == kDebris_abstract) {
      d.material_count = ReadCount(f, source, kMax_abstract_materials);
      for (int m = 0; m < d.material_count; ++m) d.materials[m] = FindSmashMaterial(f, source);
      continue;
    }
    ReadDebrisMotion(f, &d.motion);
    if (d.kind != kDebris_shards) ReadDebrisClumping(f, &d.clumping);
    if (d.kind != kDebris_noncars) ReadTimeRange(f, &d.time);
    if (d.kind == kDebris_shards) {
      d.split_threshold = ReadScalar(f);
      d.shard_flags = static_cast<uint32_t>(ReadInt(f));
      d.shard_material = FindSmashMaterial(f, source);
      d.shard_material->flags = QV_MATF_TWO_SIDED;
      QvMatrix23Identity(&d.shard_material->map_transform);
      QvMaterialUpdate(d.shard_material, QV_MATU_ALL);
    } else if (d.kind == kDebris_ghostparts) {
      ReadGhostParts(f, source, &d);
    } else if (d.kind == kDebris_noncars) {
      ReadNonCarDebris(f, source, &d);
    }
  }
}

// A count line and room for that many records of at least lines_each lines;
// 0 or less reads nothing more.
template <typename T>
T* ReadListCount(FILE* f, const char* source, int32_t* count, int lines_each) {
  int n = ReadInt(f);
  *count = 0;
  if (n <= 0) return nullptr;
  *count = CheckedRecordCount(f, source, n, lines_each);
  return static_cast<T*>(Allocate(n, sizeof(T), kMem_smash_side_effects));
}

// A line of two delays in whole seconds, kept as 16-bit milliseconds.
void ReadDelays(FILE* f, uint16_t* min_ms, uint16_t* max_ms) {
  int lo = 0, hi = 0;
  ReadTwoInts(f, &lo, &hi);
  *min_ms = SecondsToMs16(static_cast<float>(lo));
  *max_ms = SecondsToMs16(static_cast<float>(hi));
}

void ReadActivations(FILE* f, const char* source, tSmash_level* level) {
  level->activations = ReadListCount<tSmash_activation>(f, source, &level->activation_count, kActivation_lines);
  for (int i = 0; i < level->activation_count; ++i) {
    tSmash_activation& a = level->activations[i];
    ReadDelays(f, &a.delay_min_ms, &a.delay_max_ms);
    a.box_frame = Keyword(f, kBox_frames);
    a.actor_number = static_cast<int8_t>(ReadInt(f));
    ReadVector3(f, &a.corner_a);
    ReadVector3(f, &a.corner_b);
    ReadDebrisMotion(f, &a.motion);
  }
}

int ChainTargetKind(const char* name) {
  size_t n = strlen(name);
  auto ends_with = [&](const char* tail) { return n >= 4 && strcmp(name + n - 4, tail) == 0; };
  if (strcmp(name, "*") == 0) return 0;
  if (name[0] == '*' && ends_with(".MAT")) return 1;
  if (name[0] == '*' && ends_with(".DAT")) return 2;
  if (strcmp(name, "&*") == 0) return 3;
  if (name[0] == '&') return 6;
  if (ends_with(".MAT")) return 4;
  if (ends_with(".DAT")) return 5;
  return 0;
}

void ReadChainSmashes(FILE* f, const char* source, tSmash_level* level) {
  level->chains = ReadListCount<tChain_smash>(f, source, &level->chain_count, kChain_lines);
  for (int i = 0; i < level->chain_count; ++i) {
    tChain_smash& c = level->chains[i];
    ReadDelays(f, &c.delay_min_ms, &c.delay_max_ms);
    ReadString(f, c.target_name, kMax_chain_name + 1);
    c.target_kind = ChainTargetKind(c.target_name);
    c.box_frame = Keyword(f, kBox_frames);
    ReadVector3(f, &c.corner_a);
    ReadVector3(f, &c.corner_b);
    c.direction = Keyword(f, kChain_directions);
    c.speed = ReadScalar(f);
  }
}

void FreeLevel(tSmash_level* level) {
  for (int i = 0; i < level->debris_count; ++i) {
    tSmash_debris& d = level->debris[i];
    for (int k = 0; k < d.part_count && d.parts; ++k) QvActorFree(d.parts[k]);
    if (d.parts) QvMemFree(d.parts);
    if (d.templates) QvMemFree(d.templates);  // the templates are the track's
  }
  FreeExplosionList(&level->explosion);
  if (level->activations) QvMemFree(level->activations);
  if (level->chains) QvMemFree(level->chains);
  *level = {};
}

}  // namespace

void ReadDebrisClumping(FILE* f, tDebris_clumping* c) {
  c->kind = Keyword(f, kClumping_kinds);
  if (c->kind == kClump_sphere) {
    c->radius = ReadScalar(f);
    c->origin = Keyword(f, kSphere_origins);
  } else if (c->kind == kClump_box) {
    ReadThreeScalars(f, &c->extents[0], &c->extents[1], &c->extents[2]);
  }
}

void ResetQueuedMaterials() { gQueued_material_count = 0; }

void QueueMaterialForPreparation(qv_material* material) {
  if (gQueued_material_count < kMax_queued_materials) gQueued_materials[gQueued_material_count++] = material;
}

int QueuedMaterialCount() { return gQueued_material_count; }

void PrepareQueuedMaterials() {
  ApplyTextureHintsToMaterials(gQueued_materials, gQueued_material_count);
  // Debris, shards and spills hang in no actor tree the depth cue walks.
  for (int i = 0; i < gQueued_material_count; ++i) ApplyDepthCueToMaterial(gQueued_materials[i]);
  gQueued_material_count = 0;
}

void ReadDebrisMotion(FILE* f, tDebris_motion* motion) {
  ReadTwoScalars(f, &motion->radial_min, &motion->radial_max);
  motion->impact_velocity_factor = ReadScalar(f);
  motion->random_axis_speed = ReadScalar(f);
  motion->random_up_speed = ReadScalar(f);
  motion->random_direction_speed = ReadScalar(f);
  motion->spin = ReadScalar(f) * 0.1f;
}

void ReadTimeRange(FILE* f, tTime_range* range) {
  float lo = 0.0f, hi = 0.0f;
  ReadTwoScalars(f, &lo, &hi);
  // Held to the int range; a NaN from the file is 0.
  range->min_ms = ClampToInt32(lo * 1000.0f);
  range->max_ms = ClampToInt32(hi * 1000.0f);
}

void ReadSpillSpec(FILE* f, tSpill_spec* spill) {
  *spill = {};
  char name[kData_line_size] = "";
  ReadString(f, name, sizeof name);
  if (strcmp(name, "none") == 0) return;
  spill->material = QvMaterialFind(name);
  if (!spill->material) FatalErrorAtLine(f, nullptr, 120, name);
  QueueMaterialForPreparation(spill->material);
  float delay = 0.0f;
  ReadThreeScalars(f, &delay, &spill->growth_min, &spill->growth_max);
  spill->delay_ms = ClampToInt32(delay);
  ReadThreeScalars(f, &spill->param_1, &spill->size_min, &spill->size_max);
  ReadTwoScalars(f, &spill->param_2, &spill->param_3);
  if (spill->param_3 == 0.0f) return;
  ReadTwoScalars(f, &spill->param_4, &spill->param_5);
  spill->material_2 = FindSmashMaterial(f, nullptr);
}

void ReadExplosionList(FILE* f, const char* source, tExplosion_list* list) {
  *list = {};
  // Checked before the entries are allocated.
  const int n = ReadRecordCount(f, source, kExplosion_entry_lines);
  if (n == 0) return;
  list->entries = static_cast<tExplosion_data*>(Allocate(n, sizeof(tExplosion_data), kMem_explosion_data));
  list->count = n;
  for (int i = 0; i < n; ++i) {
    tExplosion_data& e = list->entries[i];
    int lo = 0, hi = 0;
    ReadTwoInts(f, &lo, &hi);
    e.flash_count_min = static_cast<int16_t>(lo);
    e.flash_count_max = static_cast<int16_t>(hi);
    float a = 0.0f, b = 0.0f;
    ReadTwoScalars(f, &a, &b);
    e.delay_min_ms = SecondsToMs16(a);
    e.delay_max_ms = SecondsToMs16(b);
    ReadVector3(f, &e.base_offset);
    ReadTwoScalars(f, &e.x_min, &e.x_max);
    ReadTwoScalars(f, &e.y_min, &e.y_max);
    ReadTwoScalars(f, &e.z_min, &e.z_max);
    a = b = 0.0f;
    ReadTwoScalars(f, &a, &b);
    e.frame_period_min = FramePeriod(f, a, source);
    e.frame_period_max = FramePeriod(f, b, source);
    ReadTwoScalars(f, &e.scale_min, &e.scale_max);
    e.rotation = Keyword(f, kRotations);
    e.frame_count = static_cast<int16_t>(ReadCount(f, source, kMax_explosion_frames));
    e.frames = static_cast<tExplosion_frame*>(Allocate(e.frame_count, sizeof(tExplosion_frame), kMem_explosion_data));
    for (int k = 0; k < e.frame_count; ++k) {
      ReadScalar(f);  // the frame's number: every frame is stored as 100
      e.frames[k].value = 100.0f;
      char name[kData_line_size] = "";
      ReadString(f, name, sizeof name);
      e.frames[k].pixelmap = QvMapFind(name);
      if (!e.frames[k].pixelmap) FatalErrorAtLine(f, source, 119, name);
    }
  }
}

void FreeExplosionList(tExplosion_list* list) {
  for (int i = 0; i < list->count; ++i)
    if (list->entries[i].frames) QvMemFree(list->entries[i].frames);
  if (list->entries) QvMemFree(list->entries);
  *list = {};
}

void ReadWastedExplosion(FILE* f, const char* source, int32_t* chance, int32_t* sound, tExplosion_list* explosion) {
  *chance = ReadInt(f);
  *sound = ReadInt(f);
  char name[kData_line_size] = "";
  ReadString(f, name, sizeof name);
  size_t n = strlen(name);
  name[n >= 4 ? n - 4 : 0] = '\0';
  char folder[kMax_path_length];
  if (PathJoin(folder, DataDirectory(), "COMMON") != 0 || PathJoin(folder, folder, name) != 0)
    RefuseLine(f, source, "a folder name too long");
  LoadDirectoryPixelmaps(&gGeneral_storage, folder);
  ReadExplosionList(f, source, explosion);
}

void FreeDefaultSmashLevel() {
  FreeLevel(&gDefault_smashable.level);
  gDefault_smashable = {};
}

void ReadSmashLevelEffects(FILE* f, const char* source, tSmash_level* level, tStorage_space* sounds) {
  level->sound_count = ReadCount(f, source, kMax_smash_sounds);
  for (int i = 0; i < level->sound_count; ++i) {
    const int id = ReadInt(f);
    level->sounds[i] = sounds ? LoadSingleSound(sounds, id) : id;
  }
  ReadSmashDebris(f, source, level);
  ReadExplosionList(f, source, &level->explosion);
  ReadSpillSpec(f, &level->spill);
  ReadActivations(f, source, level);
  ReadChainSmashes(f, source, level);
  ReadTwoInts(f, &level->reserved[0], &level->reserved[1]);
  level->award_mode = Keyword(f, kAward_modes);
  if (level->award_mode != kAward_none) {
    level->credits = ReadScalar(f);
    level->time = ReadScalar(f);
    level->text_number = ReadInt(f);
    level->announcement = ReadInt(f);
  }
  level->flag_operation_count = static_cast<uint8_t>(ReadCount(f, source, kMax_flag_operations));
  for (int i = 0; i < level->flag_operation_count; ++i) {
    int index = 0, value = 0;
    ReadTwoInts(f, &index, &value);
    level->flag_operations[i] = {static_cast<int16_t>(value), static_cast<uint16_t>(index)};
  }
}

void ReadDefaultSmashLevel(FILE* f, const char* source, tStorage_space* sounds) {
  FreeDefaultSmashLevel();
  ReadSmashLevelEffects(f, source, &gDefault_smashable.level, sounds);
  gDefault_smashable.object_type = 3;
  gDefault_smashable.kind = kSmash_kind_remove;
}

void ReadGeneralTail(FILE* f, const char* source, tStorage_space* sounds) {
  ReadWastedExplosion(f, source, &gWasted_explosion_chance, &gWasted_explosion_sound, &gWasted_explosion);
  ReadDefaultSmashLevel(f, source, sounds);
}

namespace {

qv_pixelmap* FindSmashPixelmap(FILE* f, const char* source) {
  char name[kData_line_size] = "";
  ReadString(f, name, sizeof name);
  qv_pixelmap* pm = QvMapFind(name);
  if (!pm) FatalErrorAtLine(f, source, 119, name);
  return pm;
}

constexpr const char* kCollision_kinds[] = {"solid", "passthrough", "edges"};

}  // namespace

tSmash_level* ReadSmashLevels(FILE* f, const char* source, int* count, int read_collision_kind,
                              tStorage_space* sounds) {
  qv_pixelmap* base = FindSmashPixelmap(f, source);
  const int n = ReadRecordCount(f, source, kSmash_level_lines);
  auto* levels = static_cast<tSmash_level*>(Allocate(n + 1, sizeof(tSmash_level), kMem_smash_levels));
  levels[0].textures[0] = base;
  levels[0].texture_count = 1;
  for (int i = 1; i <= n; ++i) {
    tSmash_level& level = levels[i];
    level.threshold = ReadScalar(f);
    level.level_flags = static_cast<uint32_t>(ReadInt(f));
    if (read_collision_kind) level.collision_kind = Keyword(f, kCollision_kinds);
    ReadSmashLevelEffects(f, source, &level, sounds);
    level.texture_count = ReadCount(f, source, 3);
    for (int k = 0; k < level.texture_count; ++k) level.textures[k] = FindSmashPixelmap(f, source);
  }
  *count = n + 1;
  return levels;
}

void FreeSmashLevel(tSmash_level* level) { FreeLevel(level); }

void FreeSmashLevels(tSmash_level* levels, int count) {
  if (!levels) return;
  for (int i = 0; i < count; ++i) FreeLevel(&levels[i]);
  QvMemFree(levels);
}

void BeginTrackSmashReading(const char* folder) {
  gSmash_folder = folder;
  FreeSmashNonCarNames();
}

void EndTrackSmashReading() { gSmash_folder = nullptr; }

int GetSmashNonCarNameCount() { return gSmash_non_car_name_count; }

const char* GetSmashNonCarName(int index) {
  return index >= 0 && index < gSmash_non_car_name_count ? gSmash_non_car_names[index] : "";
}

void FreeSmashNonCarNames() {
  if (gSmash_non_car_names) QvMemFree(gSmash_non_car_names);
  gSmash_non_car_names = nullptr;
  gSmash_non_car_name_count = 0;
}

int GetSmashTemplateCount() { return gSmash_template_count; }

qv_actor* GetSmashTemplate(int index) {
  return index >= 0 && index < gSmash_template_count ? gSmash_templates[index] : nullptr;
}

void DisposeSmashTemplates() {
  for (int i = 0; i < gSmash_template_count; ++i) QvActorFree(gSmash_templates[i]);
  gSmash_template_count = 0;
}
