// A car's crush state made ready once its models and body exist (crush
// copies of its collision shapes with a sample record per point, crush zones,
// flap hinges, detach anchors, part masses and per-vertex records), the
// pools of part slots made at start-up, the reset at race start and the
// disposal of a car's crush state.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"
#include "services/world_scale.h"

struct qv_model;
struct tCar_crush;
struct tCar_spec;
struct tCrush_data;
struct tCollision_shape;
struct tCrush_model;
struct tNon_car_spec;
struct tPhysics_joint;

constexpr int kCrush_part_slots = 16;  // detached parts, each with a 16-point shape
constexpr int kCrush_part_shape_points = 16;
constexpr int kCrush_joints = 32;  // each with three limit records
constexpr int kCrush_joint_limits = 3;
constexpr int kCrush_half_slots = 3;  // spare halves, each with four 10-point shapes
constexpr int kCrush_half_shapes = 4;
constexpr int kCrush_half_shape_points = 10;

// Flap vertices lie beyond 0.1 m of the hinge (squared, world units) and not
// more than 0.01 m behind the flap's plane.
constexpr float kFlap_hinge_distance_squared = (0.1f / kWorld_scale) * (0.1f / kWorld_scale);
constexpr float kFlap_plane_tolerance = -1 / (100 * kWorld_scale);

// The pools of start-up (AllocateCrushPools). A part slot's driver is its
// state (kPart_slot_free, _jointed, _detached); a joint whose kind is 0 is free.
enum : int32_t { kPart_slot_free = 0, kPart_slot_jointed = 1, kPart_slot_detached = 2 };
constexpr int32_t kHalf_in_use = 3;  // a half slot's driver while it is a car's half
extern tNon_car_spec* gPart_slots[kCrush_part_slots];
extern tPhysics_joint* gPart_joints[kCrush_joints];
extern int gNext_recycled_part;  // where the search for a slot to recycle starts
extern tNon_car_spec* gCrush_half_slots[kCrush_half_slots];
// Each half slot's four shapes: its body's shape list holds only those a cut
// filled, so the slot keeps them all here.
extern tCollision_shape* gCrush_half_shapes[kCrush_half_slots][kCrush_half_shapes];
extern int gNext_half_slot;
// The ids of loose part bodies and split halves run from 10000 to 19999.
constexpr uint16_t kFirst_part_body_id = 10000;
constexpr uint16_t kPart_body_id_end = 20000;
extern uint16_t gPart_body_id;
// The next id of a part body or split half (20000 starts again at 10000).
uint16_t NextPartBodyId();
// Frees a part slot or split half: out of the active objects and the physics
// world, driver 0, its actor's link to it (type data) cleared.
void ReleaseCrushPoolSlot(tNon_car_spec* slot);

// The run-time set-up of a car with crush data (called last by the car
// loader); nothing for a car without. The car's body shapes must be
// polyhedra, and every vertex number of its parts (hinges, edge, sample
// points, joint vertex) must lie within its part's level-0 model: otherwise
// fatal 115 naming the crush data file.
void SetUpCarCrush(tCar_spec* car);
// Both sequence numbers 0; in a hosted game the six acknowledgement entries.
void SetUpCarCrushNetState(tCar_crush* crush);
// Frees a car's crush state and gives the body its own shapes back.
void DisposeCarCrush(tCar_crush* crush, tCar_spec* car);

// Start-up: 16 part slots with a body and a 16-point polyhedron each, 32
// joints with three limit records each, 3 half slots with a body and four
// 10-point polyhedra each.
void AllocateCrushPools();
// Frees the pools (shut-down and tests).
void FreeCrushPools();
// Race start: every pooled joint and part slot free, the round-robin
// indices 0, the part numbers restarted, the crush queues empty.
void ResetCrushForRace();

// Marks the flap vertices of a part's level-0 model (flag kCrush_vertex_flap)
// in table, from the flap's hinge and edge vertices; clears the others.
void MarkFlapVertices(const qv_model* model, const tCrush_data* part, tCrush_model* table);
// The squared distance from p to the segment a-b (projection clamped to it).
float PointSegmentDistanceSquared(const qv_vector3* p, const qv_vector3* a, const qv_vector3* b);
