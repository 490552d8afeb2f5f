// The pedestrians' records and their data: the settings file read at start-up
// (move styles, groups, giblets), the spawn material list a track file gives,
// the marks put on those materials' names, the scattering of pedestrians over
// the faces that carry them and the pedestrian array.
#pragma once

#include <cstdint>
#include <cstdio>

#include "ai/quilm/quilm.h"
#include "effects/smash_specs.h"
#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_material;
struct qv_model;
struct qv_pixelmap;
struct qv_order_table;
struct tFace_cache_slot;

constexpr int kMax_peds = 2000;
constexpr int kPed_name_size = 17;  // a group's personality names: 16 characters and the end
constexpr int kMax_giblet_models = 3;
constexpr int kPed_sound_lists = 11;
constexpr int kPed_sound_list_ids = 5;
constexpr int kPed_max_bones = 10;  // the stump counters hold one per bone

// Behaviour states.
enum : int32_t {
  kPed_walking = 0,
  kPed_running = 1,
  kPed_panicking = 2,
  kPed_falling = 3,
  kPed_getting_up = 4,
  kPed_impacting = 5,
  kPed_dead = 6,
};

// tPed_record::flags.
enum : uint8_t {
  kPed_flag_active = 0x01,
  kPed_flag_hit_wall = 0x02,
  kPed_flag_car_hit = 0x04,
  kPed_flag_pinned = 0x08,
  kPed_flag_pool_chance = 0x10,  // dead, it had its chance of a pool of blood
  kPed_flag_active_one_frame = 0x20,
  kPed_flag_active_frames = 0x40,
  kPed_flag_gone = 0x80,  // removed from play
};

struct tPed_move_params {
  int32_t turn_min_ms, turn_max_ms;  // random turns; a maximum of 0: none
  qv_angle max_turn;
  int32_t speed_min, speed_max;  // walking move's frame period bounds; a maximum of 0: standing
};

struct tPed_group {
  int32_t count;
  char (*names)[kPed_name_size];
};

struct tGiblet_model {
  float scale;
  int32_t colour_base;
  uint32_t colour;  // 0xRRGGBB
  qv_model* model;
};

struct tGiblet_kind {
  float min_fraction;
  float fraction_per_piece;
  uint8_t max_pieces;
  uint8_t model_count;
  tGiblet_model models[kMax_giblet_models];
};

struct tGiblet_settings {
  int32_t first_kind;
  tDebris_clumping clumping;
  tDebris_motion motion;
  tTime_range life;
  int32_t kind_count;
  tGiblet_kind* kinds;
  tExplosion_list flashes[3];  // damage fractions above 0.05, 0.25 and 0.5
  tSpill_spec spill;
  int32_t bleed_spray_count;
  int32_t bleed_interval_ms;
  int32_t bleed_counter;
  tDebris_clumping bleed_clumping;
  tDebris_motion bleed_motion;
  tTime_range bleed_life;
  tGiblet_model bleed_model;
};

// PEDS\SETTINGS.TXT as stored.
struct tPed_settings {
  float activation_distance, activation_height;  // A, 0.6 A
  float no_pop_distance, no_pop_height;          // B, 0.6 B
  float walkable_cosine;                         // a face whose normal's y exceeds it is ground
  float steer_near_squared, steer_far_squared;
  float bone_body_value;
  int32_t kill_credits[3];
  int32_t kill_time_bonus[3];
  int32_t damage_unit;
  int32_t limb_loss_chance;
  float impact_divisor;
  float car_hit_factor;
  tGiblet_settings giblets;
  int32_t move_style_count;
  tPed_move_params* move_styles;
  int32_t group_count;
  tPed_group* groups;
};
extern tPed_settings gPed_settings;

struct tPed_boundary {
  uint8_t value;  // non-zero: does not stop a running pedestrian
  qv_material* material;
};

struct tPed_spawn_material {
  int32_t move_style;  // index into the move styles
  int32_t group;       // index into the groups
  qv_material* material;
  float density;  // per 1000 square metres; -n asks for n on every face
  float carry;
  uint8_t boundary_count;
  uint8_t ignore_count;
  uint8_t boundaries_all_odd;
  tPed_boundary* boundaries;
  qv_material** ignores;
};

struct tPed_process_data;

// A pedestrian of the array.
struct tPed_record {
  tQuilm_char_instance* instance;  // its client points back here
  int8_t hit_points;
  uint8_t flags;
  int16_t serial;
  tPed_process_data* process;
  int32_t state;
  int32_t move;  // the core move last started, before any fallback of the personality
  const tPed_move_params* move_style;
  tPed_spawn_material* spawn_material;
  qv_vector3 position;
  uint32_t running_since;
  uint32_t last_flee;
  uint32_t last_hit;
  float speed_divisor;
};

extern tPed_spawn_material* gPed_spawn_materials;
extern int gPed_spawn_material_count;
extern tPed_record* gPeds;
extern int gPed_count;

// How many move styles and groups the pedestrian settings define (0 until
// they are read); spawn entries must index below them.
void SetPedTableSizes(int move_styles, int groups);

// Reads PEDS\SETTINGS.TXT from the open file (source names it in refusals):
// the fifteen items with the giblet part. A walking speed or impact divisor
// of 0, a giblet kind of more than 3 models and a personality name longer
// than 15 characters are refused with a fatal error naming the file and line.
void ReadPedSettingsFile(FILE* f, const char* source);
// Frees what the settings hold.
void FreePedSettings();

// Reads the spawn material list of an open track file (source names it),
// marks each material's identifier ('?' at index 7, padded to 12 characters)
// and allocates the array for 2000 pedestrians. A count or list length that
// is negative or beyond a byte, or an identifier shorter than eight
// characters, is refused with a fatal error naming the file and line.
void ReadPedSpawnMaterials(FILE* f, const char* source);
// The pedestrians that fall on a face of a world model (the column grid's
// spawn hook): at most 2000 in all.
void SpawnPedsOnFace(qv_model* model, int face);
// The point of the triangle with barycentric weights a, b drawn in [0.1, 0.9]
// (mirrored when they sum above 1), exposed for its test.
qv_vector3 PedSpawnPoint(const qv_vector3& p0, const qv_vector3& p1, const qv_vector3& p2, float a, float b);
// Makes one pedestrian in ped: its bone-library instance at position facing
// the horizontal direction, its first move and state.
void CreatePedInstance(tPed_record* ped, const char* personality, const qv_vector3& position, qv_vector3 facing,
                       const tPed_move_params* move_style, tPed_spawn_material* spawn_material);
// The render callback of every pedestrian model: notes the pedestrian drawn
// (for its severed limbs) and draws the model.
int RecordPedRender(qv_actor* actor, qv_model* model, qv_material* material, qv_order_table* order_table, uint8_t style,
                    int on_screen);
// Trims the pedestrian array to the number spawned and points every
// instance back at its record.
void ShrinkPedArray();
// Whether a material identifier carries the spawn mark.
int IsPedSpawnName(const char* identifier);
// The root actor of a pedestrian's animated figure; NULL while it has none.
qv_actor* GetPedRootActor(const tPed_record* ped);
// Frees the instances, the list and the array.
void ReleasePedSpawnMaterials();
// Ends the program naming the file, the line the stream has just read and what
// is wrong with it.
[[noreturn]] void RefusePedFile(FILE* f, const char* source, const char* what);
