// Smash levels: what happens at each stage of breaking scenery or a
// car part, read from data. This holds the records and the readers of the
// general file's tail (the wrecked-car explosion and the default smash level),
// with the material queue their materials join.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_material;
struct qv_pixelmap;
struct tStorage_space;

constexpr int kMax_smash_sounds = 3;
constexpr int kMax_smash_debris = 2;
constexpr int kMax_abstract_materials = 7;
constexpr int kMax_flag_operations = 5;
constexpr int kMax_explosion_frames = 10;  // a flash sprite holds no more
constexpr int kMax_queued_materials = 50;

// Keyword lists; a keyword's position is its stored value.
enum { kSmash_kind_nochange, kSmash_kind_decal, kSmash_kind_texturechange, kSmash_kind_remove };
enum { kDebris_abstract, kDebris_shards, kDebris_ghostparts, kDebris_noncars };
enum { kClump_sphere, kClump_box, kClump_actor };
enum { kAward_none, kAward_singleshot, kAward_repeated };
// How bodies meet a texture-change surface at a level.
enum { kCollision_solid, kCollision_passthrough, kCollision_edges };
// The frame of an activation's or chain smash's box.
enum { kBox_relative, kBox_absolute };

struct tDebris_motion {
  float radial_min, radial_max;
  float impact_velocity_factor;
  float random_axis_speed;
  float random_up_speed;
  float random_direction_speed;
  float spin;  // the file value x 0.1
};

struct tDebris_clumping {
  int32_t kind;
  float radius;
  int32_t origin;  // 0 impact, 1 model
  float extents[3];
};

struct tTime_range {
  int32_t min_ms, max_ms;
};

struct tSpill_spec {
  int32_t delay_ms;
  float size_min, size_max;
  float growth_min, growth_max;
  float param_1, param_4, param_5, param_2, param_3;
  qv_material* material;  // NULL: no spill
  qv_material* material_2;
};

struct tExplosion_frame {
  float value;
  qv_pixelmap* pixelmap;
};

struct tExplosion_data {
  int16_t flash_count_min, flash_count_max;
  uint16_t delay_min_ms, delay_max_ms;
  qv_vector3 base_offset;
  float x_min, x_max, y_min, y_max, z_min, z_max;
  uint16_t frame_period_min, frame_period_max;  // from the two frame rates, in that order
  float scale_min, scale_max;
  int32_t rotation;  // 0 norotate, 1 randomrotate
  int16_t frame_count;
  tExplosion_frame* frames;
};

struct tExplosion_list {
  int32_t count;
  tExplosion_data* entries;
};

struct tSmash_debris {
  int32_t kind;
  tDebris_motion motion;
  tTime_range time;
  tDebris_clumping clumping;
  int32_t material_count;  // abstract
  qv_material* materials[kMax_abstract_materials];
  qv_material* shard_material;  // shards
  float split_threshold;
  uint32_t shard_flags;
  int32_t count_min, count_max;  // ghostparts and noncars
  int32_t part_count;            // ghostparts
  float extent_x, extent_y;
  qv_actor** parts;
  int32_t fire_chance;  // noncars
  int32_t flame_count;
  int32_t smoke_min, smoke_max;
  int32_t template_count;
  qv_actor** templates;
};

struct tSmash_activation {
  uint16_t delay_min_ms, delay_max_ms;
  int32_t box_frame;
  int8_t actor_number;
  qv_vector3 corner_a, corner_b;
  tDebris_motion motion;
};

struct tChain_smash {
  uint16_t delay_min_ms, delay_max_ms;
  int32_t box_frame;
  char target_name[16];
  int32_t target_kind;
  qv_vector3 corner_a, corner_b;
  int32_t direction;
  float speed;
};

struct tFlag_operation {
  int16_t value;
  uint16_t index;
};

struct tSmash_level {
  qv_pixelmap* textures[3];
  int32_t texture_count;
  float threshold;
  int32_t sound_count;
  int32_t sounds[kMax_smash_sounds];
  int32_t debris_count;
  tSmash_debris debris[kMax_smash_debris];
  tExplosion_list explosion;
  tSpill_spec spill;
  int32_t activation_count;
  tSmash_activation* activations;
  int32_t chain_count;
  tChain_smash* chains;
  int32_t reserved[2];
  int32_t award_mode;
  float credits;
  float time;
  int32_t text_number;
  int32_t announcement;
  int32_t awarded;
  uint8_t flag_operation_count;
  tFlag_operation flag_operations[kMax_flag_operations];
  uint32_t level_flags;
  int32_t collision_kind;
};

// The default smash entry of the track table: object type 3, kind "remove".
struct tDefault_smashable {
  int32_t object_type;
  int32_t kind;
  tSmash_level level;
};

extern tDefault_smashable gDefault_smashable;
// The wrecked-car explosion of the general file.
extern int32_t gWasted_explosion_chance;  // per cent
extern int32_t gWasted_explosion_sound;
extern tExplosion_list gWasted_explosion;

// The queue of materials named by smash levels and spills, prepared
// after a race's set-up; the 51st and later are not queued.
void ResetQueuedMaterials();
void QueueMaterialForPreparation(qv_material* material);
int QueuedMaterialCount();
// Gives each queued material its texture hints and the depth cue in force
// (fog on fogged tracks), then empties the queue.
void PrepareQueuedMaterials();

constexpr int kMax_smash_templates = 100;      // template actors shared across a track
constexpr int kMax_smash_non_car_names = 100;  // non-car files the templates name
constexpr int kSmash_non_car_name_size = 16;
constexpr int kMax_ghost_parts = 50;

// Readers of one item each; source names the file in fatal messages. Counts
// that would overrun a record's arrays, negative counts, more than 1000
// activations or chain smashes and a frame rate of 0 are refused with a fatal
// error naming the file.
void ReadDebrisClumping(FILE* f, tDebris_clumping* clumping);
void ReadDebrisMotion(FILE* f, tDebris_motion* motion);
void ReadTimeRange(FILE* f, tTime_range* range);
void ReadSpillSpec(FILE* f, tSpill_spec* spill);
void ReadExplosionList(FILE* f, const char* source, tExplosion_list* list);
void FreeExplosionList(tExplosion_list* list);

// The general file's wrecked-car explosion: chance and sound lines, a folder
// under DATA\COMMON (the first token less its last four characters) whose
// pixelmaps are loaded into the general storage space, then an explosion list.
void ReadWastedExplosion(FILE* f, const char* source, int32_t* chance, int32_t* sound, tExplosion_list* explosion);
// The general file's default smash level into gDefault_smashable; its sound
// ids are loaded into sounds, the space that holds the track's sounds (NULL:
// kept as read).
void ReadDefaultSmashLevel(FILE* f, const char* source, tStorage_space* sounds = nullptr);
// The general file's tail: the wrecked-car explosion into gWasted_explosion
// (with its chance and sound), then the default smash level with its sounds
// loaded into sounds.
void ReadGeneralTail(FILE* f, const char* source, tStorage_space* sounds = nullptr);
// Frees what the default level holds and clears it.
void FreeDefaultSmashLevel();

// A track's smash levels read their debris actors from the track's folder:
// between these two calls the ghost-part and non-car debris entries load their
// actor files from folder (without a folder they are refused, fatal 129), the
// template actors are shared across the track and the non-car file names they
// give are collected.
void BeginTrackSmashReading(const char* folder);
void EndTrackSmashReading();
// The non-car file names collected (at most 100, 15 characters each).
int GetSmashNonCarNameCount();
const char* GetSmashNonCarName(int index);
void FreeSmashNonCarNames();
// The template actors collected, detached from their files; freed with the track.
void DisposeSmashTemplates();
int GetSmashTemplateCount();
qv_actor* GetSmashTemplate(int index);

// A level's side effects as a track entry or the default level hold them:
// sounds, debris, explosion, spill, activations, chain smashes, the two
// reserved integers, the award and the flag operations. Each sound id is
// loaded into sounds (its owner's storage space; NULL: kept as read).
void ReadSmashLevelEffects(FILE* f, const char* source, tSmash_level* level, tStorage_space* sounds);
// A level list: the base texture, a count n, then levels 1..n (with the
// collision kind keyword when asked); level 0 is the intact state. Returns the
// array (kMem_smash_levels) and its length n + 1 in *count. Sound ids go into
// sounds as above.
tSmash_level* ReadSmashLevels(FILE* f, const char* source, int* count, int read_collision_kind, tStorage_space* sounds);
// Frees what one level holds and clears it.
void FreeSmashLevel(tSmash_level* level);
// Frees a level array from ReadSmashLevels.
void FreeSmashLevels(tSmash_level* levels, int count);
