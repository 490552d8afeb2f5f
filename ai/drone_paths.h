// The traffic's drone paths: a directed graph of nodes with up to eight
// sections each, read from a track file, and the drones it places.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/math/qv_math.h"

constexpr int kMax_drone_nodes = 400;
constexpr int kMax_drone_sections = 8;
constexpr int kMax_drones = 200;
constexpr int kDrone_type_name_size = 16;

struct tDrone_section {
  int16_t link_node;  // -1 none
  uint16_t second_value;
  qv_vector3 delta;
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

struct tDrone_spec {
  int32_t index;
  int32_t type;
  int16_t start_node, current_node, next_node, node_after;
  qv_vector3 velocity;
  qv_vector3 position;
  int32_t state;
  int32_t sub_state;
  float speed;
  int32_t crushable_copy;  // -1 none
};

extern tDrone_node gDrone_nodes[kMax_drone_nodes];
extern int gDrone_node_count;
extern tDrone_spec gDrone_specs[kMax_drones];
extern int gDrone_count;

// The traffic types' names (upper case), filled when the traffic types load;
// a node naming a type not among them is refused.
void SetDroneTypeNames(const char (*names)[kDrone_type_name_size], int count);

// Reads the drone path section of an open track file, from "START OF DRONE
// PATHS" to "END OF DRONE PATHS", placing a drone on every node that names a
// type. A node count or link node outside the node table is refused with a
// fatal error naming source.
void LoadInDronePaths(FILE* f, const char* source);
// Recomputes every section's delta, direction and length.
void CalcDroneSectionGeometry();
// Forgets every node and drone (for tests and between tracks).
void ResetDronePaths();
