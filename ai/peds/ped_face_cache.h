// The faces around each active pedestrian, kept in slots of four sizes and
// handed from pedestrian to pedestrian by least recent use, so that the
// track is queried only when a pedestrian leaves the box of its slot.
#pragma once

#include <cstdint>

#include "ai/peds/ped_spawn.h"
#include "physics/zolt/zolt_types.h"

constexpr int kPed_face_tiers = 4;
constexpr int kPed_query_faces = 76;  // the spare buffer; 75 are kept

struct tFace_cache_slot {
  tCollision_face* faces;
  uint8_t count;
  uint8_t capacity;
  uint32_t filled;
  tFace_cache_slot* next;
  tFace_cache_slot* prev;
  tPed_record* owner;
  qv_vector3 box_min, box_max;
  tCollision_face* ground;
};

struct tFace_cache_tier {
  int capacity;
  int count;
  tFace_cache_slot* slots;
  tFace_cache_slot* head;  // the least recently filled
};

extern tFace_cache_tier gPed_face_tiers[kPed_face_tiers];
// Bit 0: a slot was taken from a pedestrian in the millisecond it was filled;
// bit 1: a query found more than 75 faces.
extern uint32_t gPed_cache_flags;
enum : uint32_t { kPed_cache_saturated = 1, kPed_cache_overflow = 2 };

// Where the faces come from: the track's faces in a world box (the column
// grid unless a test installs its own). Returns the count written.
using tPed_face_source = int (*)(const qv_vector3& lo, const qv_vector3& hi, tCollision_face* faces, int capacity);
void SetPedFaceSource(tPed_face_source source);

// Allocates the tiers (once) and links each into a ring of free slots.
void InitPedFaceCaches();
void ResetPedFaceCaches();
void FreePedFaceCaches();
// The pedestrian's slot, refreshed when it left the slot's box: NULL when
// it has none. ground_looked and ground_changed say whether the ground
// was looked up and whether it changed; ground_point is on it.
tFace_cache_slot* RefreshPedFaceCache(tPed_record* ped, int* ground_looked, int* ground_changed,
                                      qv_vector3* ground_point, uint32_t now);
// The slot's face under the root (searched again from a little higher when
// none is found), also written to out_point.
tCollision_face* FindPedGround(tPed_record* ped, qv_vector3* out_point);
// The pedestrian gives its slot up (it is queried afresh).
void ReleasePedFaceSlot(tPed_record* ped);
// Every pedestrian with a process record gives its slot up (the world changed).
void FlushPedFaceCaches();
// The slots and their faces kept aside while the replay plays, and put back
// as they were when it ends.
void KeepPedFaceCachesAside();
void BringPedFaceCachesBack();
