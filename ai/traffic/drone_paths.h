// The traffic's drone paths: a directed graph of nodes with up to eight
// sections each, read from a track file's drone path section, the drones its
// typed nodes place, and the writer of the same section (DPATHnnn.TXT).
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/math/qv_math.h"
#include "physics/zolt/zolt_types.h"

struct qv_actor;
struct tDrone_type;

constexpr int kMax_drone_nodes = 400;
constexpr int kMax_drone_sections = 8;
constexpr int kMax_drones = 200;

// Node flags: bit 0 is set by the path editor's two-way conversion; the
// others are editor data the driver does not use.
enum : uint16_t {
  kDrone_node_two_way = 0x1,
  kDrone_node_private = 0x2,
  kDrone_node_parking = 0x4,
  kDrone_node_layby = 0x8,
  kDrone_node_small = 0x10,
};

struct tDrone_section {
  int16_t link_node;  // -1 none
  uint16_t second_value;
  qv_vector3 delta;  // to the link node
  qv_vector3 direction;
  float length;
  uint8_t third_value;
};

struct tDrone_node {
  qv_vector3 position;
  tDrone_section sections[kMax_drone_sections];
  uint16_t section_count;
  int16_t wait;  // tenths of a second
  uint16_t flags;
  int16_t third_value;
  int32_t drone_type;  // -1 none
};

// A drone's states (the driver's state machine).
enum : int32_t {
  kDrone_state_loaded = 0,
  kDrone_state_reset = 1,
  kDrone_state_driving = 2,
  kDrone_state_physical = 3,
  kDrone_state_stopped = 4,
  kDrone_state_lost = 5,
};
// The driver's sub-states.
enum : int32_t {
  kDrone_choose_section = 0,
  kDrone_straight = 1,
  kDrone_turning = 2,
};
// The owner kind of a drone's body.
constexpr uint8_t kDrone_body_owner = 16;

struct tDrone_spec {
  int32_t index;
  tDrone_type* type;
  int16_t start_node, current_node, next_node, node_after;
  tDrone_section* current_section;
  tDrone_section* next_section;
  qv_vector3 velocity;  // world units a second
  qv_vector3 position;  // at the start of the frame
  uint32_t state_change_time;
  uint32_t last_body_attempt;
  int32_t state, last_state, last_but_one_state;
  uint8_t body_in_world;
  uint8_t unused_flag;
  uint8_t near_viewpoint;
  uint8_t body_shape_made;
  float speed, section_distance, corner_speed;
  // The arc of a smooth turn, in the turn's plane.
  float arc_centre[2];
  float start_angle, current_angle, end_angle, radius, turn_distance;
  qv_matrix34 turn_rotation;  // world to the turn's plane (rows 0-2)
  qv_matrix34 turn_rotation_inverse;
  uint8_t turn_direction;  // 1 increasing angle, 0 decreasing
  int32_t sub_state;
  qv_actor* actor;
  qv_actor* model_tree;
  int32_t crushable_copy;  // -1 none
  tCollision_object body;
};

extern tDrone_node gDrone_nodes[kMax_drone_nodes];
extern int gDrone_node_count;
extern tDrone_spec gDrone_specs[kMax_drones];
extern int gDrone_count;

// Reads the drone path section of an open track file, from "START OF DRONE
// PATHS" to "END OF DRONE PATHS", placing a drone on every node that names a
// type. A count, section count or link node outside its table is refused with
// a fatal error naming source and the line; a link of -1 is no link.
void LoadInDronePaths(FILE* f, const char* source);
// Recomputes every section's delta, direction and length.
void CalcDroneSectionGeometry();
// Forgets every node and drone (for tests and between tracks).
void ResetDronePaths();

// Writes every node, as a track file's drone path section, to the run's
// DPATHnnn.TXT in the data directory (the first number whose file does not
// open, chosen on the first save): whole or not at all, through a temporary
// file. Fatal "Unable to open drone path output file" when it cannot.
void SaveDronePaths();
// Writes the section to f; 1 when every write succeeded.
int WriteDronePaths(FILE* f);
// Forgets the run's file name (for tests).
void ResetDronePathFileName();
