// The action replay's 64 chunk kinds: their numbers, the payload of each (in
// memory only, natural layout; a reference is a pointer to a live object of
// the race that recorded it) and the kind table the buffer walks by.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/math/qv_math.h"
#include "game/replay/replay_buffer.h"

struct qv_actor;
struct qv_material;
struct qv_model;
struct qv_pixelmap;
struct tCar_spec;
struct tCollision_object;
struct tPed_record;
struct tPowerup_record;
struct tQuilm_char_instance;
struct tSmash_debris;
struct tSmashable_info;

enum ePipe_chunk : int {
  ePipe_chunk_frame_time = 0,
  ePipe_chunk_event = 1,
  ePipe_chunk_sound = 2,
  ePipe_chunk_shape_crush = 3,
  ePipe_chunk_spare_4 = 4,
  ePipe_chunk_car_state = 5,
  ePipe_chunk_car_wheels = 6,
  ePipe_chunk_car_damage = 7,
  ePipe_chunk_palette_fade = 8,
  ePipe_chunk_spare_9 = 9,
  ePipe_chunk_spark = 10,
  ePipe_chunk_shrapnel = 11,
  ePipe_chunk_headup_offset = 12,
  ePipe_chunk_groove_path = 13,
  ePipe_chunk_actor_matrix = 14,
  ePipe_chunk_smoke_puff = 15,
  ePipe_chunk_oil_spill = 16,
  ePipe_chunk_car_flames = 17,
  ePipe_chunk_flame_sprite = 18,
  ePipe_chunk_car_scorch = 19,
  ePipe_chunk_contact_plane = 20,
  ePipe_chunk_electro_bolt = 21,
  ePipe_chunk_skid_mark = 22,
  ePipe_chunk_flap_swing = 23,
  ePipe_chunk_shape_offsets = 24,
  ePipe_chunk_actor_relink = 25,
  ePipe_chunk_matrix_reset = 26,
  ePipe_chunk_car_cut = 27,
  ePipe_chunk_spare_28 = 28,
  ePipe_chunk_spare_29 = 29,
  ePipe_chunk_model_break_up = 30,
  ePipe_chunk_explosion_flash = 31,
  ePipe_chunk_non_car_shown = 32,
  ePipe_chunk_model_change = 33,
  ePipe_chunk_smash_faces = 34,
  ePipe_chunk_decal_quad = 35,
  ePipe_chunk_texture_change = 36,
  ePipe_chunk_powerup_effect = 37,
  ePipe_chunk_record_snapshot = 38,
  ePipe_chunk_object_shift = 39,
  ePipe_chunk_ped_state = 40,
  ePipe_chunk_ped_direction = 41,
  ePipe_chunk_ped_move = 42,
  ePipe_chunk_ped_matrix = 43,
  ePipe_chunk_ped_bone_detach = 44,
  ePipe_chunk_ped_move_value = 45,
  ePipe_chunk_ped_position = 46,
  ePipe_chunk_ped_bone_model = 47,
  ePipe_chunk_body_matrix = 48,
  ePipe_chunk_giblets = 49,
  ePipe_chunk_debris_spray = 50,
  ePipe_chunk_groove_pause = 51,
  ePipe_chunk_powerup_got = 52,
  ePipe_chunk_powerup_lost = 53,
  ePipe_chunk_funk_control = 54,
  ePipe_chunk_ped_bone_mask = 55,
  ePipe_chunk_material_toggle = 56,
  ePipe_chunk_ped_snapshot = 57,
  ePipe_chunk_point_shift = 58,
  ePipe_chunk_splash_source = 59,
  ePipe_chunk_drone_shown = 60,
  ePipe_chunk_drone_state = 61,
  ePipe_chunk_spare_62 = 62,
  ePipe_chunk_spare_63 = 63,
  kPipe_chunk_kind_count = 64,
};

// Keys with a meaning of their own.
enum : uint32_t {
  kPipe_event_ped_hit = 0,
  kPipe_event_car_crash = 1,
  kPipe_palette_fade_down = 0,
  kPipe_shrapnel_extras = 0x8000,  // a shrapnel key with the piece's age and material
};
constexpr tPipe_key kPipe_crush_key = 0xFFFFFFFF;

// ---------------------------------------------------------------- payloads

struct tPipe_frame_time {
  uint32_t time;  // game time, ms
};

// Kind 1 with key kPipe_event_car_crash.
struct tPipe_car_crash_event {
  float strength;  // impact strength from the car collision code
  uint16_t car_ID;
  qv_vector3 position;
};
// Kind 1 with key kPipe_event_ped_hit.
struct tPipe_ped_hit_event {
  uint32_t zero;
  const tPed_record* ped;
  uint32_t value;  // from the caller
};
// Every kind-1 chunk has the size of the larger.
union tPipe_event {
  tPipe_car_crash_event car;
  tPipe_ped_hit_event ped;
};

struct tPipe_sound {
  int32_t pitch;        // 16.16, 65536 normal; -1 the bank's
  qv_vector3 position;  // zero when not positional
  uint16_t outlet;      // the sound layer's outlet slot
  uint16_t volume;      // low byte left, high byte right; a positional sound's whole volume; 0 the bank's
};

// Kind 3: followed by point_count floats, one amount per point.
struct tPipe_shape_crush {
  const qv_model* model;
  qv_vector3 direction;
  uint32_t point_count;
};

struct tPipe_car_state {
  qv_matrix34 matrix;   // of the car's actor
  qv_vector3 velocity;  // of the car's body
  int16_t speed;        // speed x kCar_state_speed_scale
  uint16_t packed;      // revs / 10, replay flag, gear + 1 (kCar_state_...)
  uint32_t animation;   // the car's animation value
};
constexpr double kCar_state_speed_scale = 468099.99999999994;
constexpr uint16_t kCar_state_revs_mask = 0x7FF;
constexpr uint16_t kCar_state_replay_flag = 0x800;
constexpr int kCar_state_gear_shift = 12;

struct tPipe_car_wheels {
  int16_t steering;  // x kCar_wheels_steering_scale
  int8_t wheels[4];  // x kCar_wheels_wheel_scale
};
constexpr double kCar_wheels_steering_scale = 546.1166666666667;
constexpr double kCar_wheels_wheel_scale = 127 * 6.666666666666667;

constexpr int kPipe_damage_units = 12;
struct tPipe_car_damage {
  int8_t changes[kPipe_damage_units];  // of each damage unit's level since the last record
};

struct tPipe_palette_fade {
  uint8_t unused[2];
};

struct tPipe_spark {
  qv_vector3 position;
  qv_vector3 streak;
};

// Kind 11: only position without kPipe_shrapnel_extras in the key.
struct tPipe_shrapnel {
  qv_vector3 position;
  uint16_t age;
  const qv_material* material;  // of the piece's actor
};

struct tPipe_headup_offset {
  int8_t x, y;
};

struct tPipe_groove_path {
  uint32_t path_state;
  uint32_t object_state;
  float path_target;
  float object_target;
  qv_matrix34 matrix;  // of the groove's actor
};

struct tPipe_actor_matrix {
  qv_actor* actor;
  qv_matrix34 matrix;
};

struct tPipe_smoke_puff {
  int16_t position[3];  // minus the camera position, x 800
  uint16_t size;        // x 1024
  uint8_t strength;     // x 255
  uint8_t kind;
};
constexpr float kSmoke_puff_position_scale = 800.0f;
constexpr float kSmoke_puff_size_scale = 1024.0f;
constexpr float kSmoke_puff_strength_scale = 255.0f;

struct tPipe_oil_spill {
  qv_matrix34 matrix;  // of the spill's actor
  float full_size;
  float growth;         // per ms
  uint32_t start_time;  // ms
  uint32_t pending;     // not applied; a restore sets it to 0
  const tCar_spec* car;
  qv_vector3 position;
  uint32_t model_word;  // not applied
};

struct tPipe_car_flames {
  // The flame record's kind, car and actor words.
  int32_t kind;
  const void* car;
  const void* actor;
  uint16_t vertex;
};

struct tPipe_flame_sprite {
  int16_t frame;
  float sx, sy, tx, tz;
};

// Kind 19: followed by count tPipe_scorch_entry.
struct tPipe_car_scorch {
  uint16_t count;  // at most kMax_scorch_entries
  uint32_t value;
};
struct tPipe_scorch_entry {
  uint16_t vertex;
  uint8_t amount;
  uint8_t unused;
};
constexpr int kMax_scorch_entries = 600;

struct tPipe_contact_plane {
  float water_level;  // 10000.0: not in water
  qv_vector3 normal;
};

struct tPipe_electro_bolt {
  uint16_t ped_index;
  uint16_t car_ID;
  uint32_t start_time;
};

struct tPipe_skid_mark {
  qv_matrix34 matrix;
  const qv_material* material;
};

struct tPipe_flap_swing {
  qv_actor* actor;
  int16_t angle_change;
};

// Kind 24: followed by point_count vectors, one offset per point.
struct tPipe_shape_offsets {
  const qv_model* model;
  uint32_t point_count;
};

struct tPipe_actor_relink {
  qv_actor* actor;
  qv_actor* old_parent;  // when recorded, or NULL
  qv_actor* new_parent;  // or NULL
};

struct tPipe_matrix_reset {
  qv_actor* actor;
};

struct tPipe_car_cut {
  float plane[4];
  uint32_t cut;  // 0: the uncut car is put back
};

struct tPipe_spare_28 {
  uint16_t a, b, c;
  qv_vector3 vector;
  uint32_t word;
};

struct tPipe_spare_29 {
  uint16_t a, b, c;
};

struct tPipe_model_break_up {
  const tSmashable_info* smashable;  // or NULL
  qv_vector3 striker_velocity;
  qv_vector3 direction;
  qv_vector3 object_position;
  qv_vector3 impact_point;
  qv_vector3 striker_position;
  uint32_t seed;
  uint32_t time;
  qv_actor* actor;
  qv_matrix34 object_matrix;    // the frame the debris was placed in
  const tSmash_debris* debris;  // NULL: nothing to replay
  float size_box[6];
  int32_t energy;
  // The smash's impact frame when it had one (ghost parts are sized by it):
  // the tile's corners and the face's normal.
  uint32_t impact_frame_valid;
  qv_vector3 impact_corners[4];
  qv_vector3 impact_normal;
  int32_t piece_count;  // the pieces the break-up took from the pool
};

// The explosion flash record, copied whole. Its owner's record, pointers
// and all ten frames, must fit (playback checks it at compile time).
constexpr uint32_t kFlash_sprite_record_size = 224;
struct tPipe_explosion_flash {
  uint8_t record[kFlash_sprite_record_size];
};

struct tPipe_non_car_shown {
  uint32_t zero;
};

struct tPipe_model_change {
  const qv_model* old_model;
  const qv_model* new_model;  // NULL: the actor is hidden
};

// Kind 34: followed by count tPipe_smash_face.
struct tPipe_smash_faces {
  const qv_material* material;  // of the removed faces
  uint32_t count;
};
struct tPipe_smash_face {
  uint16_t vertices[3];
  uint16_t smoothing;
};

struct tPipe_decal_quad {
  uint32_t zero;
};

struct tPipe_texture_change {
  const tCar_spec* car;
  const qv_pixelmap* old_map;
  const qv_pixelmap* new_map;
};

struct tPipe_powerup_effect {
  const qv_vector3* from;
  const qv_vector3* to;
  uint32_t start_time;
};

// Kind 38: size is the whole payload's size (even), at least
// kRecord_snapshot_head; the bytes after the head follow.
struct tPipe_record_snapshot {
  uint32_t size;
  uint8_t head[124];
  int16_t values[64];
};
constexpr uint32_t kRecord_snapshot_head = sizeof(tPipe_record_snapshot);

struct tPipe_object_shift {
  qv_actor* actor;
  qv_vector3 shift;  // added to the actor's translation
};

// Pairs of (before, after); an after of -1 changes nothing.
struct tPipe_ped_state {
  int8_t actor_set_held[2];
  int8_t mode[2];
  int8_t actor_set[2];
  int8_t physics_set[2];
  qv_vector3 facing;
  qv_vector3 up;
  qv_matrix34 matrix;  // the instance's root matrix
};

struct tPipe_ped_direction {
  qv_vector3 direction;
};

struct tPipe_ped_move {
  int16_t new_move;
  int16_t previous_move;
  uint16_t flagged;  // 1 when the move's flags are not 0
  int16_t previous_frame;
  float new_speed;
  float previous_speed;
  const void* blend;  // the move's blend data, or NULL
  qv_vector3 previous_position;
  qv_vector3 new_position;
  int32_t previous_state;
  int32_t new_state;  // -1: unchanged
  qv_matrix34 matrix;
};

struct tPipe_ped_matrix {
  qv_matrix34 matrix;
};

struct tPipe_ped_bone_detach {
  uint16_t bone;
  int8_t before;
  int8_t after;
};

struct tPipe_ped_move_value {
  float held;   // the speed value the instance held before the change
  float given;  // the speed value given
};

struct tPipe_ped_position {
  qv_vector3 previous;
  qv_vector3 next;  // zero: the pedestrian is gone
};

struct tPipe_ped_bone_model {
  int16_t bone;  // negative: every bone
  int16_t level;
  int16_t selector;
  int16_t previous_selector;
  const qv_model* previous_model;
};

struct tPipe_body_matrix {
  qv_matrix34 matrix;  // of the body's actor
};

struct tPipe_giblets {
  uint32_t first_kind;
  uint32_t seed;
  uint32_t time;
  float damage;  // fraction
  qv_vector3 ped_position;
  qv_vector3 burst_position;
  qv_vector3 velocity;
};

struct tPipe_debris_spray {
  uint32_t seed;
  uint32_t time;
  qv_vector3 point;
  qv_vector3 direction;
  qv_vector3 velocity;
};

struct tPipe_groove_pause {
  uint32_t flag;
  uint32_t bits;
};

// Kinds 52 and 53.
struct tPipe_powerup_car {
  const tCar_spec* car;
};

struct tPipe_funk_control {
  uint16_t value;
};

struct tPipe_ped_bone_mask {
  uint32_t previous;
  uint32_t next;
};

struct tPipe_material_toggle {
  uint16_t alternative;
};

struct tPipe_ped_snapshot {
  uint8_t record[80];
  uint8_t first[236];  // of the record its first word refers to
  uint8_t third[296];  // of the record its third word refers to
};

struct tPipe_point_shift {
  qv_vector3 shift;
};

struct tPipe_splash_source {
  uint8_t kind;  // 255 when the body's parameter 6 is set, else its owner kind
  float water_level;
  qv_vector3 normal;
  float box[6];  // in the body's own frame
};

// Kinds 60 to 63.
struct tPipe_drone_word {
  uint16_t value;
};
struct tPipe_spare_62 {
  uint32_t value;
};

// ---------------------------------------------------------------- variable sizes

// Largest counts of the variable kinds.
constexpr uint32_t kMax_crush_points = 4092;
constexpr uint32_t kMax_offset_points = 1365;
// The recording scratch in which the variable payloads are assembled: room
// for the largest of them.
constexpr uint32_t kRecording_scratch_size =
    std::max({uint32_t{16384}, uint32_t{sizeof(tPipe_shape_crush) + kMax_crush_points * sizeof(float)},
              uint32_t{sizeof(tPipe_shape_offsets) + kMax_offset_points * sizeof(qv_vector3)}});
