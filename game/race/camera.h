// The race camera: nine modes (the chase cameras, the replay's track-side and
// director cameras, the manual and in-car cameras), the car it follows, the
// chase camera's zoom, yaw and smoothing, network spectating, and the test
// that keeps the camera out of walls. It writes the race camera actor's
// matrix and its field of view and near plane every frame.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct tCar_spec;
struct tRace_info;

// The camera modes.
enum eCamera_mode : int32_t {
  eCamera_chase = 0,       // behind the viewed car's direction of travel
  eCamera_track_side = 1,  // replay: beside the car's recorded path
  eCamera_director = 2,    // replay: watching recorded events, else as 1
  eCamera_manual = 3,      // orbiting the viewed car
  eCamera_nose = 4,        // behind the car's own forward axis
  eCamera_ped = 5,         // on the focused pedestrian (never allowed)
  eCamera_drone = 6,       // on the selected traffic car (never allowed)
  eCamera_swing = 7,       // as 0, swinging round when the car keeps reversing
  eCamera_in_car = 8,      // between the car's two camera positions
};
constexpr int kCamera_modes = 9;

// Bits of gCamera_motion.keys (the key reader writes them every frame).
enum : uint32_t {
  kCamera_key_modifier = 0x01,
  kCamera_key_zoom_in = 0x02,
  kCamera_key_zoom_out = 0x04,
  kCamera_key_rotate_a = 0x08,
  kCamera_key_rotate_b = 0x10,
};

// Follow states of the chase camera.
enum : int32_t {
  kCamera_follow_fresh = -2,  // after a reset
  kCamera_follow_resume = -1,
  kCamera_follow = 0,
  kCamera_follow_hold = 1,  // keeps its world direction after the car collided
};

// Modes allowed during play and during the action replay (1 allowed).
extern const uint8_t kPlay_camera_modes[kCamera_modes];
extern const uint8_t kReplay_camera_modes[kCamera_modes];

// What the player chose of the camera; it stays from race to race. Here and
// in tCamera_motion each field's comment gives its name as a camera global.
struct tCamera_choice {
  int32_t mode = eCamera_chase;                // gCamera_mode
  int32_t mode_before_in_car = eCamera_chase;  // gMode_before_in_car
  float zoom = 0.2f;  // gCamera_zoom, 0.1..2: distance sqrt(zoom) + 4/6.9 behind, height zoom^2 + 0.3
};
extern tCamera_choice gCamera_choice;

struct tCamera_zoom_slot {
  int32_t in_use = 0;
  float zoom = 0;
  qv_angle yaw = 0;
};
// How the camera moves in one race; each race begins with a fresh one.
struct tCamera_motion {
  int32_t previous_mode = -1;                   // gPrevious_camera_mode: of the last UpdateCamera, -1 at first
  qv_angle yaw = 0;                             // gCamera_yaw
  qv_vector3 direction = {{0, 0, -1}};          // gCamera_direction: horizontal, from the camera towards the target
  int32_t reverse_side = 0;                     // gCamera_reverse_side
  float base_height = 0;                        // gCamera_base_height
  int32_t freeze_height = 0;                    // gFreeze_camera_height
  int32_t follow_state = kCamera_follow_fresh;  // gCamera_follow_state
  uint32_t keys = 0;                            // gCamera_keys: the key reader writes them every frame
  qv_angle turn_rate = 0;                       // gCamera_turn_rate: units per 100 ms
  int32_t fast_turn = 0;                        // gCamera_fast_turn
  int32_t swing_timer = -1;                     // gCamera_swing_timer: ms since a reversal began, -1 idle
  qv_vector3 last_travel = {};                  // gCamera_last_travel
  qv_vector3 last_position = {};                // gCamera_last_position
  qv_angle last_yaw = 0;                        // gCamera_last_yaw
  int32_t yaw_latch = 0;                        // gCamera_yaw_latch
  int32_t steer_comp = 1;                       // gCamera_steer_comp
  int32_t collided = 0;                         // gCamera_collided
  float min_distance = 0.6f;                    // gCamera_min_distance
  float manual_spin = 0;                        // gManual_spin: units per ms
  float manual_speed = 0;                       // gManual_speed
  float manual_climb = 0;                       // gManual_climb
  float in_car_blend = 1.0f;                    // gIn_car_blend
  float in_car_blend_speed = 0;                 // gIn_car_blend_speed
  float in_car_edit_speed = 0;                  // gIn_car_edit_speed
  int32_t spectating = 0;                       // gSpectating
  int32_t watched_player = -1;                  // gWatched_player: network player index, -1 automatic
  uint32_t spectate_start = 0;                  // gSpectate_start
  uint32_t spectate_text_time = 0;              // gSpectate_text_time
  qv_vector3 centre_of_all_cars = {};           // gCentre_of_all_cars
  tCamera_zoom_slot zoom_slots[2] = {};         // slot 0: the zoom and yaw kept while the race-end zoom runs
  int32_t auto_zoom = 0;                        // the race-end zoom was on at the last chase placement
  float last_good_hither = 1.0f;                // the last finite near plane
};
extern tCamera_motion gCamera_motion;

// The near plane of the in-car view, close enough for the windscreen.
constexpr float kIn_car_hither = 0.05f;

// The camera's state as the program starts (mode 0, zoom 0.2 ...), for tests.
void ResetCamera();

// Race set-up: yaw 0, the manual camera turned into the chase camera (also
// as the race's camera type), the chase direction reset.
void ResetCameraForRace();
// The car to watch while spectating: the tagged player's in game types 5 and
// 6, otherwise the leader's (the first player's when alone); NULL when none.
tCar_spec* ChooseCarToWatch();

// 1 when the current table (play or replay) allows mode: within 0..8, in the
// table, and for mode 6 a drone camera to use.
int CameraModeAllowed(int mode);
// Makes mode current: stores it as the race's or the replay's camera type,
// resets the chase direction for modes 0, 4 and 7, and makes the player's
// car's turn-off materials one-sided in mode 8 (two-sided otherwise).
void SetCameraMode(int mode);
// The car the camera follows (the player's unless another was chosen) and the mode.
tCar_spec* GetViewedCar();
int GetCameraMode();
// The next allowed mode (the previous one while command key 8 is held).
void CycleCameraMode();
// The in-car view on or off (only for the player's car, and not under the full map).
void ToggleInCarView();
// Per frame: the mode fixed up, network spectating, then the camera of the
// mode placed for the followed car; nothing while that car is parked (x > 500).
void UpdateCamera(tCar_spec* ignored, uint32_t frame_ms);
// The chase camera: zoom and yaw keys, the race-end auto zoom, the follow
// state, the direction turned towards the travel, the smoothed height, the
// wall test and the aim. car may be NULL (a pedestrian or drone target).
void PositionChaseCamera(tCar_spec* car, const qv_matrix34* matrix, const qv_vector3* target, float speed,
                         float forward_speed, const qv_vector3* travel, const qv_vector3* angular_velocity,
                         uint32_t frame_ms);
// Turns gCamera_motion.direction towards the travel direction (turned by the yaw),
// flipping the side the camera sits on when the car keeps reversing.
void TurnChaseCameraDirection(const qv_matrix34* matrix, const qv_vector3* travel, const qv_vector3* angular_velocity,
                              float speed, float forward_speed, uint32_t frame_ms);
// Rebuilds the camera actor's rotation to look from its position at target,
// the target sitting below the picture's centre by 0.2 x scale x the field of
// view (blended towards the centre of all cars while the camera sinks at the start).
void AimCameraAtTarget(const qv_vector3* target, qv_actor* camera, float scale);
// The same from the camera's position at point, a fifth of the field of view
// below the centre, no blending.
void AimReplayCamera(const qv_vector3* point, qv_actor* camera);
// Keeps the camera position *to out of the world seen from *from: a line test
// pulls it in front of a wall (climbing a low wall while closer than the
// minimum distance), then the faces round it push it to 3 x the near plane.
// Sets gCamera_motion.collided on a hit; returns the passes made (1 or 2).
int CollideCameraWithWorld(const qv_vector3* from, qv_vector3* to, int moving);
// Resets the chase camera behind the viewed car (the player's car outside a race).
void ResetCameraDirection();
// The next chase placement does not smooth the height (the car touched its contact plane).
void SkipCameraHeightSmoothing();
// Slot 0 only: keeps the zoom and yaw while free / restores and frees it.
void SaveCameraZoomAndYaw(int slot);
void RestoreCameraZoomAndYaw(int slot);
// The mean position of the race's cars (the player's and the rows' others).
void CentreOfAllCars(const tRace_info* info);
// Makes the in-car materials of car one-sided (in_car) or two-sided.
void ApplyCameraTurnOffMaterials(tCar_spec* car, int in_car);
// Views the car of actor: NULL the player's car, a car actor its car, else a
// non-car object made physical (the player's car when it cannot be).
void SetViewedCarFromActor(qv_actor* actor);
// Key handlers: the next network player to watch while spectating; the next
// opponent's (or network player's) car (bound to no key).
void WatchNextNetPlayer();
void CycleViewedCar();
// Called with the chase and manual cameras' target each frame; does nothing.
void CameraTargetHook(const qv_vector3* target);
