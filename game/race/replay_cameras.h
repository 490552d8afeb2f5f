// The action replay's own cameras: the track-side camera that stands beside
// the followed car's recorded path and lets it drive past, and the director
// that looks ahead in the recording for a pedestrian struck, a crash or an
// object hit and places the camera to watch it.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct tCar_spec;
struct tReplay_event;

// Director event kinds, in order of interest.
enum : int32_t {
  kDirector_ped_hit = 0,
  kDirector_car_crash = 1,
  kDirector_object = 2,
  kDirector_none = 3,
};

// The event the director watches.
struct tDirector_event {
  int32_t kind;
  const void* subject;  // the pedestrian's actor or the struck car
  qv_actor* striker;    // a pedestrian hit's car actor, the viewed car's once watched
  qv_vector3 position;  // a crash's or an object event's position
  float value;
  uint32_t time;  // absolute replay time
};

extern uint32_t gTrack_side_hold_until;  // game time
extern int32_t gTrack_side_recheck;
extern tDirector_event gDirector_event;
extern qv_actor* gDirector_watched_ped;
extern int32_t gDirector_depth;

// The replay's look-ups the cameras read the recording through (tests put
// their own in; NULL restores the replay's).
struct tReplay_lookups {
  void (*find_car_position)(const tCar_spec* car, const qv_vector3& point, float min_distance_squared, int32_t start_ms,
                            int32_t window_ms, qv_vector3* out_position, uint32_t* out_time);
  uint32_t (*find_next_event)(int32_t ms, int* out_kind, float* out_value, tReplay_event* out_event, int32_t* out_dt);
};
void SetReplayLookups(const tReplay_lookups* lookups);

// As the program starts (for tests).
void ResetReplayCameras();
// Lets the cameras' line tests meet special faces ('!' and '?' materials)
// while the car's body reports no contact plane or sits below it.
void PrepareReplayCameraFaces(tCar_spec* car);
// Picks a vantage point beside the car's recorded path and how long to hold it.
void ChooseTrackSideCameraPosition(tCar_spec* car);
// Holds or moves the track-side camera and aims it at the car.
void UpdateTrackSideCamera(tCar_spec* car);
// Places the camera to watch the next interesting event: 1 when it did.
int ReplayDirectorCamera(tCar_spec* car, uint32_t frame_ms);
// In replay, in mode 1 or 2, while a pedestrian hit is watched: the director again.
void ContinueDirectorCamera(tCar_spec* car, uint32_t frame_ms);
