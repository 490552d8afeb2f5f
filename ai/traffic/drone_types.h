// The traffic's vehicle types: the list DRONES\DRONE.TXT and each type's
// file (mass, cornering, speed, crushability, respawning), and per race the
// type's models and each drone's actor, with the crushable copies of a type's
// model that cars dent.
#pragma once

#include <cstdint>
#include <cstdio>

struct qv_model;
struct tCollision_object;
struct tCrushable_model;

constexpr int kMax_drone_types = 64;
constexpr int kMax_drone_type_name = 8;  // characters
constexpr int kMax_drone_crush_copies = 14;
// The constant speed of a type whose speed varies.
constexpr float kDrone_variable_speed = -1.0f;

struct tDrone_type {
  char name[kMax_drone_type_name + 1];
  float mass;
  float speed;               // world units a second, or kDrone_variable_speed
  float variable_values[2];  // read, not used by the driver
  float acceleration;        // world units a second a second, for variable speed
  float crush_softness;      // 0: not crushable
  uint8_t smooth;            // 1 turns follow arcs, 0 sharp
  uint8_t respawn;
  uint8_t crush_limits_computed;
  float centre_of_mass[3];  // percentages of the model box: z, x, y
  float crush_insets[6];    // percentages of the box: max z, min z, min x, max x, min y, max y
  float crush_limits[6];    // the box after the insets: min x, min y, min z, max x, max y, max z
  // Per race.
  int drone_count;
  int first_model;  // in the traffic storage space, -1 until loaded
  int model_count;
  int crushable_model;  // in the traffic storage space, -1 none
  int copy_count;
  uint8_t* copy_in_use;
  qv_model** copies;
};

extern tDrone_type gDrone_types[kMax_drone_types];
extern int gDrone_type_count;

// Start-up: DATA\DRONES\DRONE.TXT and each type's file; any error is fatal
// (175 naming the file or type).
void LoadDroneTypes();
// DRONE.TXT from an open stream (source names it in errors); each type's file
// is read from DATA\DRONES\<name>\<name>.TXT.
void ReadDroneTypeList(FILE* f, const char* source);
// One type's file from an open stream into type, whose name is name.
void ReadDroneTypeFile(FILE* f, const char* source, const char* name, tDrone_type* type);
// The type whose name is exactly name, or -1.
int FindDroneType(const char* name);
// Forgets every type (for tests).
void ResetDroneTypes();

// Race set-up, after the track's drone paths: each used type's assets into the
// traffic storage space (once per type), each drone's actor under the moving
// actors' root, the crush limits and the crushable copies.
void LoadDroneModels();
// Race end: the copies, every drone's actor and the type's per-race counts.
void FreeDroneModels();

// What a car's crush code dents when it hits a drone's body: the drone's own
// copy of its type's crushable model (taken on the first hit while one is
// free), or none for a type that is not crushable or when every copy is taken.
const tCrushable_model* GetDroneCrushTarget(const tCollision_object* body);
// Gives a drone's copy back, its vertices restored from the type's model.
void ReleaseDroneCrushCopy(int drone);
// Computes a type's crush limits from the bounds of its model box.
void CalcDroneCrushLimits(tDrone_type* type, const float box_min[3], const float box_max[3]);
