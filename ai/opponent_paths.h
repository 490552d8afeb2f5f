// The opponents' path network: nodes and the sections between them, read
// from a track file, and the police start points laid along it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/math/qv_math.h"

constexpr int kMax_sections_per_node = 8;
constexpr int kMax_police_start_points = 10;

struct tPath_node {
  qv_vector3 position;
  int16_t sections[kMax_sections_per_node];  // in the order they were read
  uint8_t section_count;
};

struct tPath_section {
  int16_t node[2];
  uint8_t min_speed[2];  // entry 0 from node[1] to node[0], entry 1 from node[0] to node[1]
  uint8_t max_speed[2];  // 255: no limit
  float width;
  float length;
  uint8_t type;  // 0 ordinary, 1 race route, 2 cheating opponents only
  uint8_t one_way;
};

struct tPath_network {
  int32_t node_count;
  tPath_node* nodes;
  int32_t section_count;
  tPath_section* sections;
  uint8_t* node_visited;  // one bit a node; none when there are no sections
  int32_t police_start_count;
  qv_vector3 police_start_points[kMax_police_start_points];
  qv_vector3 police_start_directions[kMax_police_start_points];
  int32_t special_police_start = -1;  // -1 none
};

extern tPath_network gPath_network;
// Set while a network game runs: the police start points are then skipped.
extern int gPaths_network_game;

// Reads the opponent path section of an open track file (source names it in
// fatal messages): from "START OF OPPONENT PATHS" to "END OF OPPONENT PATHS".
// A file without the section leaves no network. A node or section number out
// of range, a negative count or more police start points than the table holds
// are refused with a fatal error naming the file.
void LoadInOppoPaths(FILE* f, const char* source);
// Frees the network and clears its counts.
void DisposeOppoPaths();
// The section nearest position (no trail owner): its number, or -1 with no
// sections; the unit direction along it, the nearest point and the distance.
int FindNearestPathSection(const qv_vector3* position, qv_vector3* direction, qv_vector3* point, float* distance);
