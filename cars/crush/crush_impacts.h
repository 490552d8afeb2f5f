// Denting a mesh where something hit it (the distance of a vertex from up to
// four contact points, the reach test, the dent stopped at a limit box), the
// queue of car-to-car impacts the per-frame crush applies, the small queues
// of parts to loosen and flaps to open or shut, and the door key.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_model;
struct tCar_spec;
struct tCollision_object;

constexpr int kMax_impact_points = 4;
constexpr int kMax_car_impacts = 4;          // impacts one car keeps in a frame
constexpr int kMax_impacted_cars = 8;        // cars the queue holds
constexpr int kMax_loose_parts = 16;         // parts waiting to come loose
constexpr int kMax_flap_requests = 16;       // flaps waiting to open or shut
constexpr float kMax_impact_amount = 10.0f;  // a queued impact's amount is capped here
constexpr float kDoor_open_spin = 20.0f;     // what a physical door opens with

// One impact on a car, in the car's frame.
struct tCrush_impact {
  int32_t count;  // distinct contact points, 1..4
  qv_vector3 points[kMax_impact_points];
  qv_vector3 centre;     // mean of the points
  float amount;          // 0..10; negated while it waits to twist the car
  qv_vector3 direction;  // unit
  int32_t seed;          // physics clock (ms) of the impact: seeds every draw peers must agree on
};

struct tCar_impacts {
  tCar_spec* car;  // NULL: free
  int32_t count;
  tCrush_impact impacts[kMax_car_impacts];
};

struct tLoose_entry {
  qv_actor* actor;
  tCar_spec* car;
};

struct tFlap_request {
  qv_actor* actor;
  tCar_spec* car;
  int32_t open;  // bit 0: 1 open, 0 shut
  float spin;    // given to a physical flap when it opens
};

// The impacts of the frame, used from the front; the per-frame crush empties it.
extern tCar_impacts gCrush_impacts[kMax_impacted_cars];
// Parts hit hard enough to come loose, taken last first.
extern tLoose_entry gLoose_parts[kMax_loose_parts];
extern int gLoose_part_count;
extern tFlap_request gFlap_requests[kMax_flap_requests];
extern int gFlap_request_count;

// A traffic car's crushable model: its softness and limit box (minimum x, y,
// z, then maximum x, y, z, model coordinates).
struct tCrushable_model {
  qv_model* model;
  float softness;
  float limits[6];
};

// Empties the impact queue, the loose parts and the flap requests (race start).
void ClearCrushQueues();
void ClearLooseParts();
void ClearFlapRequests();

// Keeps at most the first four of n points, dropping each exactly equal to
// one kept before it, into out; returns how many were kept.
int MakeDistinctPoints(int n, const qv_vector3* points, qv_vector3* out);

// The squared distance from p to the set of n (0..4) contact points: 0 for
// none; the point; the segment; the triangle; for four, the rectangle with
// a corner among the first three (the fourth is not used).
float PointSetDistanceSquared(const qv_vector3* p, int n, const qv_vector3* points);
// 1 when neither corner of the model's bounding box is within the box's
// diagonal plus radius_squared (squared) of the points.
int IsModelOutOfCrushReach(const qv_model* model, int n, const qv_vector3* points, float radius_squared);
// Dents the model: every vertex within the impact radius of the points moves
// along push by one minus its distance in metres, but no further along the
// push's main axis than the limit box (minimum x, y, z, maximum x, y, z)
// allows. The model is prepared again before its next render. A model's user
// word must be its tCrush_model or NULL.
void CrushModelAtPoints(qv_model* model, int n, const qv_vector3* points, const qv_vector3* push,
                        const float limits[6]);
// Dents the crushable model of a traffic car's body, if it has one, with the
// push times its softness inside its own limit box.
void CrushDroneModel(tCollision_object* body, int n, const qv_vector3* points, const qv_vector3* push);
// The same for a given record. Returns 0.
int CrushCrushableModel(const tCrushable_model* crushable, int n, const qv_vector3* points, const qv_vector3* push);

// Queues a car-to-car impact on car (points in the car's frame, impact the
// impulse vector, seed the physics clock): nothing for a car without crush
// data, split, or hit no harder than the car impact threshold; the amount is
// capped at 10. A car keeps its four strongest impacts of the frame; a ninth
// car in one frame is not queued.
void CrushFromCarImpact(tCar_spec* car, int n, const qv_vector3* points, const qv_vector3* impact, int32_t seed);
// Asks for the part to come loose (single player or host only): not twice,
// not for a part without a detach block or already jointed, not past 16.
void QueuePartToLoosen(qv_actor* actor, tCar_spec* car);
// Asks for a flap to open (open 1, with spin) or shut (0); not twice for one
// actor, not past 16.
void QueueFlapRequest(qv_actor* actor, tCar_spec* car, int open, float spin);
// Key command: every shut door of the viewed car asks to open, every open one to shut.
void ToggleCarDoors();
