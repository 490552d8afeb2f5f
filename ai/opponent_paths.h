// The opponents' path network: nodes and the sections between them, read
// from a track file, and the police start points laid along it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/math/qv_math.h"
#include "game/records/opponent_spec.h"

struct tCar_spec;

constexpr int kMax_police_start_points = 10;
// Section codes beside the path's own section numbers (0..9999).
constexpr int kSection_code_private = 10000;  // the opponent's straight segment to a target
constexpr int kMax_path_nodes = 32768;        // node numbers are 16-bit
constexpr int kSection_code_trail = 15000;    // + i: segment i of the pursued car's trail
constexpr int kSection_code_route = 20000;    // + i: entry i of the opponent's projected route

struct tPath_network {
  int32_t node_count;
  tPath_node* nodes;
  int32_t section_count;
  tPath_section* sections;
  uint8_t* node_visited;  // one bit a node; none when there are no sections
  // The section search's shortest path length so far and paths found.
  float search_best_length;
  int32_t search_found;
  int32_t police_start_count;
  qv_vector3 police_start_points[kMax_police_start_points];
  qv_vector3 police_start_directions[kMax_police_start_points];
  int32_t special_police_start = -1;  // -1 none
};

extern tPath_network gPath_network;

// Reads the opponent path section of an open track file (source names it in
// fatal messages): from "START OF OPPONENT PATHS" to "END OF OPPONENT PATHS".
// A file without the section leaves no network. In a network game the police
// start points are passed over and none is kept. A negative count, a count
// of more lines than the rest of the file holds, a node count above
// kMax_path_nodes (nodes are 16-bit numbers), a section count of 10000 or
// more (their numbers would read as section codes), a section naming a node
// the table does not hold or more police start points than the table holds
// are refused with a fatal error naming the file and the line. A negative
// width is read as 0.
void LoadInOppoPaths(FILE* f, const char* source);
// Frees the network and clears its counts.
void DisposeOppoPaths();
// No police start points: the race set-up's, after the cars are loaded, so
// that no police car takes part in a race.
void ClearCopStartPoints();
// The segment nearest position: without a trail owner a path section (its
// number), with one a segment of that car's trail (15000 + its number); -1
// when there is none (only the distance is written then). The unit direction
// along the segment, the nearest point and the distance are written out.
int FindNearestPathSection(const tCar_spec* trail_owner, const qv_vector3* position, qv_vector3* direction,
                           qv_vector3* point, float* distance);

// What a section code names, for an opponent's follow task. A code an accessor
// does not take answers -1 for node numbers, false for points (out untouched),
// 0 for a minimum speed and 255 for a maximum speed, after the debugger hook.
// Route entries (20000 + i, i below the route length): node numbers only.
int GetOpponentsSectionStartNode(const tOpponent_spec* o, int code);
int GetOpponentsSectionFinishNode(const tOpponent_spec* o, int code);
// Route entries, trail segments and the private segment.
bool GetOpponentsSectionStartNodePoint(const tOpponent_spec* o, int code, qv_vector3* out);
bool GetOpponentsSectionFinishNodePoint(const tOpponent_spec* o, int code, qv_vector3* out);
// Any code; trail segments are 0.5 wide.
float GetOpponentsSectionWidth(const tOpponent_spec* o, int code);
// For the direction of travel when towards is 1 (route entries); trail
// segments have no limits; the private segment's entry towards.
int GetOpponentsSectionMinSpeed(const tOpponent_spec* o, int code, int towards);
int GetOpponentsSectionMaxSpeed(const tOpponent_spec* o, int code, int towards);
// The path section a code stands for: a route entry's section, the code
// itself below 10000, -1 for the private segment and trail segments.
int GetOpponentsRealSection(const tOpponent_spec* o, int code);
// The code after code along the same route or trail, or -1 (the end; a
// type-2 route entry ends the route unless the opponent is cheating).
int GetOpponentsNextSection(const tOpponent_spec* o, int code);
// The code a new follow task starts with: the first route entry, or in
// pursuit the trail segment being followed or the private segment.
int GetOpponentsFirstSection(const tOpponent_spec* o);
// The direction byte of the current route entry; 1 for other codes.
int GetOpponentsSectionDirection(const tOpponent_spec* o);
