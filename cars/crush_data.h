// A car's crush data: the records of its crushable parts (flaps, parts that
// come off, sample points of its collision shapes, per-vertex zone codes),
// the reader of its crush data file, and handing the parts to the car's
// actors. The set-up that fills the run-time records is in crush_set_up.h.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/math/qv_math.h"
#include "services/helpers.h"
#include "services/vector_helpers.h"
#include "services/world_scale.h"

struct qv_actor;
struct qv_model;
struct tCar_spec;
struct tCollision_object;
struct tCollision_shape;
struct tGroove_spec;
struct tSmashable_info;
struct tStorage_space;

constexpr int kMax_crush_datas = 64;          // parts of one crush data file
constexpr int kMax_crush_limits = 2;          // limits the file gives per side of an axis
constexpr int kMax_crush_list = 4;            // values a limit or zone list holds
constexpr int kMax_crush_sample_points = 16;  // "poly" sample points of a part
constexpr int kCrush_identifier_size = 16;    // 15 characters and the terminator
constexpr int kCrush_shape_room = 8;          // points a crush shape has room for beyond its own
constexpr int kMax_jointed_parts = 3;
constexpr int kMax_detached_parts = 24;
constexpr int kMax_lost_parts = 8;
constexpr int kCrush_net_acks = 6;
constexpr uint8_t kDefault_crush_part_id = 233;
// Limit lists get the body's bounds widened by 0.2 m.
constexpr float kCrush_bound_margin = 0.2f / kWorld_scale;

// Flap behaviours (tDetach_data::behaviour).
enum : int32_t {
  kDetach_unknown = -1,
  kDetach_normal = 0,
  kDetach_stubborn = 1,
  kDetach_fully = 2,
  kDetach_joint_index = 3,
  kDetach_flap_joint = 4,  // a flap whose flags make it a jointed body
};

// Detach states.
enum : int32_t { kDetach_attached = 0, kDetach_jointed = 1, kDetach_detached = 2 };

// tFlap_data::flap_flags: the file's order of the hinge vertices is kept.
constexpr uint8_t kFlap_keep_hinge_order = 2;

// tCrush_vertex::flags.
enum : uint8_t {
  kCrush_vertex_flap = 0x02,     // swings with the flap
  kCrush_vertex_twisted = 0x08,  // moved by a twist
  kCrush_vertex_rigid = 0x10,    // turned rigidly by a twist
};
constexpr uint8_t kCrush_vertex_no_smashable = 255;

// A hinged flap (door, bonnet). Angles are qv_angle.
struct tFlap_data {
  uint8_t open;
  uint16_t min_angle, angle, max_angle, angle_range;
  uint16_t hinge_vertex_1;
  uint16_t body_vertex;  // the parent model's vertex at hinge vertex 1
  uint16_t hinge_vertex_2;
  uint16_t edge_vertex;
  uint16_t body_edge_vertex;  // the parent model's vertex at the edge vertex
  uint8_t free;
  uint8_t moved;
  float push;
  float push_limit;  // half the distance from hinge vertex 2 to the edge vertex
  uint8_t flap_flags;
  tCollision_object* body;  // while jointed
  uint8_t door;             // the identifier holds "DOOR" or "DOR"
};

// A part that can hang on a joint and come off.
struct tDetach_data {
  float energy;
  float threshold;
  uint16_t body_vertex_1, body_vertex_2;  // parent vertices nearest the part's box corners
  float body_vertex_1_pos[3];
  float body_vertex_2_pos[3];
  int32_t behaviour;
  int32_t state;
  tCar_spec* car;
  int16_t joint_vertex;
  uint8_t axis_signs;  // bit 0 maximum x, 1 maximum y, 2 maximum z
  uint8_t axis;        // face of the body's box nearest the part: 0 -x, 1 +x, 3 +y, 4 -z, 5 +z
  int32_t point_count;
  int32_t points[kMax_crush_sample_points];
};

// One crushable part of a car.
struct tCrush_data {
  char identifier[kCrush_identifier_size];  // the actor it binds to
  uint8_t part_id;                          // 1.. in file order; kDefault_crush_part_id for a default part
  float mass;
  float softness;
  uint8_t crushed;
  tFlap_data* flap;
  tDetach_data* detach;  // flap and detach parts
  uint16_t smashable_count;
  tSmashable_info* smashables;
  // The line of the part's entry in its crush data file (0 for a default
  // part): a part refused at set-up, once the file is closed, names it.
  int32_t line;
};

// One point of a crush shape.
struct tCrush_sample {
  qv_vector3 initial;
  qv_vector3 current;
  qv_vector3 target;
  qv_vector3 saved_target;  // target before a twist
  float weight;             // 0 in the outermost zone on both sides of every axis
  uint16_t zone;
};

// A crush copy of one of the body's collision shapes.
struct tCrush_shape {
  tCollision_shape* shape;       // what the body collides with
  tCollision_shape* work_shape;  // the car's side of the shape after a split
  int32_t excluded;
  int32_t point_count;
  int32_t capacity;           // point count + kCrush_shape_room
  int32_t saved_point_count;  // before a twist
  tCrush_sample* samples;     // capacity records
};

// One vertex of a crushable model.
struct tCrush_vertex {
  tPacked_vector3 initial;  // packed over -10..10
  uint8_t flags;
  uint8_t spare;
  uint16_t zone;
  uint8_t smashable;  // the smashable owning the vertex, or kCrush_vertex_no_smashable
  uint8_t spare_2;
};

// The crush record of a car model (its user word).
struct tCrush_model {
  int32_t update_pending;  // set while a deferred update waits
  tCrush_vertex* vertices;
  int32_t vertex_count;
  int32_t first_saved_vertex;  // index of its first entry in saved_vertices
};

// A car actor's record (its user word): the models by level of detail, the
// part's crush data and its groove.
struct tLod_table {
  qv_model* models[2];
  tCrush_data* crush_data;
  tGroove_spec* groove;
};

struct tCrush_ack {
  uint32_t player_id;
  uint8_t pending;
};

struct tLoose_part {
  qv_actor* actor;
  qv_actor* parent;  // its former parent
  tCollision_object* body;
  tDetach_data* detach;
  uint32_t time;  // ms
};

// The twist frame.
struct tTwist {
  float box[6];
  qv_vector3 pivot;
  float blend_box[6];
  uint16_t angles[3];
  qv_vector3 corners[4];
  int32_t far_above;
};

// The car body's values saved while it is split.
struct tSaved_body {
  qv_actor* actor;
  float mass;
  qv_vector3 inertia;
  qv_vector3 centre_of_mass;
  qv_bounds3 local_bounds;
  qv_bounds3 second_bounds;
  qv_vector3 gravity_step;
  qv_vector3 velocity;
  qv_vector3 angular_velocity;
};

// The crush state of one car.
struct tCar_crush {
  int32_t shape_count;
  tCrush_shape* shapes;
  int32_t changed;
  tCollision_shape* body_shapes;  // the body's own shape list, put aside
  tCrush_ack* net_acks;           // kCrush_net_acks, host only
  int16_t crush_sequence;
  int16_t received_crush_sequence;
  int32_t state_changed;
  int32_t limit_counts[3][2];  // per axis: low side, high side
  float limits[3][2][kMax_crush_list];
  int32_t zone_counts[3][2];
  float zones[3][2][kMax_crush_list];
  float crush_box[6];
  uint8_t open_flaps;
  float last_velocity[3];
  uint8_t twisted;
  float impact_factor;
  float twist_low, twist_high;
  tTwist twist;
  qv_vector3 saved_wheel_offsets[6];
  qv_vector3 saved_wheel_positions[4];
  qv_vector3 saved_centre;
  tPacked_vector3* saved_vertices;  // packed over -10..10; room for every crushable vertex
  int32_t saved_vertex_capacity;
  int32_t saved_vertex_count;
  int32_t jointed_count;
  tLoose_part jointed[kMax_jointed_parts];
  int32_t detached_count;
  tLoose_part detached[kMax_detached_parts];
  int32_t lost_count;
  qv_actor* lost_parts[kMax_lost_parts];
  uint8_t split;
  float split_ease;
  float split_height;
  qv_model* uncut_models[2];
  qv_actor* half_actor;
  qv_actor* half_model_actor;
  tSaved_body saved_body;
  float split_plane[4];
  qv_vector3 keep_point;
  tCollision_shape* wheel_lines[4];
  char file_name[kMax_path_length];  // the crush data file's path, for errors
};

// A keyword and the value it stands for.
struct tCrush_keyword {
  const char* word;
  float value;
};

// Softness by keyword ("very_soft" 4 .. "uncrushable" 0); anything else 1.
extern const tCrush_keyword kCrush_softness_keywords[6];
// Detach ease by keyword: the factor of the settings' detach threshold; anything else 1.
extern const tCrush_keyword kCrush_ease_keywords[5];
// Detach behaviour by keyword ("normal" 0 .. "joint_index" 3); anything else -1.
extern const tCrush_keyword kCrush_behaviour_keywords[4];

// Reads the crush data file at path: "VERSION 4", six limit lists, the
// car's values and up to kMax_crush_datas parts, numbered from 1 in file
// order. The car's record is allocated into *crush and the parts into list
// (their count into *count). Returns 1, or 0 with nothing allocated when the
// file cannot be opened. A bad version is fatal 171, a limit count above 2
// fatal 122, a part count above 64 fatal 124, a negative count fatal 115.
int LoadCrushData(int* count, tCrush_data** list, const char* path, tStorage_space* space, tCar_crush** crush);
// One part entry of the open crush data file (source names it) into record
// (zeroed, allocated by the caller), smashables included. An identifier of
// fewer than 4 characters and more than 16 sample points are fatal with
// their literal texts; an identifier longer than 15 characters is cut.
void LoadCrushPart(FILE* f, const char* source, tCrush_data* record, tStorage_space* space);

// Part numbers start again from 1 (race start; each file starts them anew too).
void ResetCrushPartCounter();

// Hands each part of the list to the car actor (with a level-of-detail
// table) of exactly its identifier, the first match winning, and frees the
// parts nobody took. The list is emptied.
void BindCrushDataToActors(qv_actor* car_model_actor, int* count, tCrush_data** list);
// Every model actor with a table but neither crush data nor groove gets a
// default part (part id 233, softness 1).
void AddDefaultCrushData(qv_actor* car_model_actor, tCar_spec* car);
// A car actor's level-of-detail table (its user word), the table's crush
// part and level-0 model; NULL when there is none (NULL actor included).
tLod_table* LodTableOf(const qv_actor* actor);
tCrush_data* CrushPartOf(const qv_actor* actor);
qv_model* Level0ModelOf(const qv_actor* actor);
// A model's crush record (its user word), or NULL.
tCrush_model* CrushModelOf(const qv_model* model);

// Frees a part with its flap, detach block and smashables.
void FreeCrushData(tCrush_data* data);
// Frees a model's crush record (its user word) with its vertex table; NULL does nothing.
void FreeCrushVertexTable(tCrush_model* table);

// The zone code of point against the low-side (decreasing) and high-side
// (increasing) lists of each axis: per axis a, j (position in the low list)
// in bits 4a..4a+1 and i (position in the high list) in bits 4a+2..4a+3. The
// last entry of a list is never compared. *found is 1 when some position was
// found before the end of its list.
uint16_t GetCrushZoneCode(const qv_vector3* point, const float (*lists)[2][kMax_crush_list], const int32_t (*counts)[2],
                          int* found);
