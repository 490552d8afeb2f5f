// The race camera.
#include "game/race/camera.h"

#include <cmath>
#include <cstdio>

#include "ai/peds/ped_effects.h"
#include "ai/traffic/drone_driving.h"
#include "cars/car_animation.h"
#include "cars/non_car_physics.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "frontend/headup.h"
#include "game/data/general_parameters.h"
#include "game/data/options.h"
#include "game/data/view_options.h"
#include "game/net/net_messages.h"
#include "game/net/network.h"
#include "game/network/net_players.h"
#include "game/network/net_scoring.h"
#include "game/race/race_view_local.h"
#include "game/race/replay_cameras.h"
#include "game/race/toggles_and_chat.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/records/race_progress.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_buffer.h"
#include "game/roster/race_cars.h"
#include "game/world/scene_set_up.h"
#include "game/world/track_faces.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/key_state.h"
#include "services/world_scale.h"

const uint8_t kPlay_camera_modes[kCamera_modes] = {1, 0, 0, 0, 1, 0, 0, 1, 1};
const uint8_t kReplay_camera_modes[kCamera_modes] = {1, 1, 1, 1, 1, 0, 0, 1, 1};

tCamera_choice gCamera_choice;
tCamera_motion gCamera_motion;

namespace {

constexpr float kDegrees = kQvDegreesToAngle;  // qv_angle units per degree
constexpr float kBehind_offset = 4 / kWorld_scale;
constexpr float kStopped_speed = 0.01f / kWorld_scale;
constexpr float kParked_x = 500.0f;
// The yaw's side-view range after folding by half a turn (45 to 135 degrees).
constexpr int kSide_low = 8191;
constexpr int kSide_high = 24569;
constexpr int kHalf_turn = 32760;
constexpr int kQuarter_turn = 16380;
constexpr uint32_t kSwing_ms = 500;
constexpr float kSpectate_delay_ms = 10000;

qv_camera* RaceCameraData() { return gRace_camera ? static_cast<qv_camera*>(gRace_camera->type_data) : nullptr; }

qv_matrix34& ActorMatrix(qv_actor* actor) { return actor->t.t.mat; }

const qv_vector3& Row(const qv_matrix34& m, int row) { return reinterpret_cast<const qv_vector3&>(m.m[row]); }

bool MapFullScreen() { return gMap_mode == 2; }

bool RaceOverCountdownRunning() { return gRace_progress.race_over_countdown > 0; }

// A viewed non-car object shares only the physical head with a car: the
// camera reads a car's own fields only when the driver says it is a car.
bool IsRealCar(const tCar_spec* car) { return car && car->driver > 5; }

int SideRange(qv_angle yaw) {
  int folded = yaw % kHalf_turn;
  return folded > kSide_low && folded < kSide_high;
}

float Sign(float x) { return x < 0 ? -1.0f : 1.0f; }

float AngleRadians(qv_angle a) { return static_cast<float>(static_cast<int16_t>(a)) * kQvAngleToRadians; }

// The yaw the rotate keys add (in the camera's signed sense).
qv_angle YawUnits(float degrees) { return QvAngleFromUnits(degrees * kDegrees); }

const uint8_t* CurrentModeTable() { return Replaying() ? kReplay_camera_modes : kPlay_camera_modes; }

int StepMode(int mode, int backwards) {
  mode += backwards ? -1 : 1;
  if (mode > eCamera_in_car) mode = eCamera_chase;
  if (mode < eCamera_chase) mode = eCamera_in_car;
  return mode;
}

// The mode the camera types keep.
void StoreCameraType(int mode) {
  if (Replaying())
    gReplay_camera_type = mode;
  else
    gRace_camera_type = mode;
}

// The side effects every mode change has.
void ApplyCameraMode() {
  StoreCameraType(gCamera_choice.mode);
  if (gCamera_choice.mode == eCamera_chase || gCamera_choice.mode == eCamera_nose ||
      gCamera_choice.mode == eCamera_swing)
    ResetCameraDirection();
  ApplyCameraTurnOffMaterials(PlayerCar(), gCamera_choice.mode == eCamera_in_car);
  // A change of view has no face-camera reaction code, so the face camera is
  // not told of it.
}

// The world for the camera's line tests.
qv_actor* WorldActor() { return gProgram_state.track.world_actor; }

}  // namespace

void ResetCamera() {
  gCamera_choice = tCamera_choice{};
  gCamera_motion = tCamera_motion{};
}

void ResetCameraForRace() {
  gCamera_motion.yaw = 0;
  if (gCamera_choice.mode == eCamera_manual) gCamera_choice.mode = eCamera_chase;
  if (gRace_camera_type == eCamera_manual) gRace_camera_type = eCamera_chase;
  ResetCameraDirection();
}

tCar_spec* ChooseCarToWatch() {
  const int players = NetPlayerCount();
  // The tag games watch the tagged player; until one is known, the leader.
  if (const int tagged = NetTaggedPlayer(); IsTagGameType(gNet_game_type) && tagged >= 0 && tagged < players)
    return NetPlayerCar(tagged);
  int leader = 0;
  for (int i = 1; i < players; ++i)
    if (NetPlayerRank(i) < NetPlayerRank(leader)) leader = i;
  return players > 0 ? NetPlayerCar(leader) : nullptr;
}

int CameraModeAllowed(int mode) {
  // The range first: a mode from outside never indexes the tables.
  if (mode < 0 || mode >= kCamera_modes) return 0;
  if (!CurrentModeTable()[mode]) return 0;
  return mode != eCamera_drone || IsDroneCamAvailable();
}

void SetCameraMode(int mode) {
  gCamera_choice.mode = mode;
  ApplyCameraMode();
}

tCar_spec* GetViewedCar() { return ViewedCar(); }

int GetCameraMode() { return gCamera_choice.mode; }

void CycleCameraMode() {
  const int backwards = IsCommandKeyPressed(8) != 0;
  int mode = gCamera_choice.mode;
  // Every mode once at most: play and replay both allow mode 0.
  for (int i = 0; i < kCamera_modes; ++i) {
    mode = StepMode(mode, backwards);
    if (CameraModeAllowed(mode)) break;
  }
  gCamera_choice.mode = mode;
  ApplyCameraMode();
}

void ToggleInCarView() {
  if (ViewedCar() != PlayerCar() || MapFullScreen()) return;
  if (gCamera_choice.mode == eCamera_in_car) {
    gCamera_choice.mode =
        CameraModeAllowed(gCamera_choice.mode_before_in_car) ? gCamera_choice.mode_before_in_car : eCamera_chase;
  } else {
    gCamera_choice.mode_before_in_car = gCamera_choice.mode;
    gCamera_choice.mode = eCamera_in_car;
  }
  ApplyCameraMode();
}

void ResetCameraDirection() {
  tCar_spec* car = gProgram_state.race_running ? ViewedCar() : PlayerCar();
  gCamera_motion.base_height = car->pos.v[1];
  gCamera_motion.direction = Horizontal(car->direction);
  gCamera_motion.reverse_side = 0;
  if (car->car_master_actor)
    gCamera_motion.reverse_side =
        QvVector3Dot(&Row(ActorMatrix(car->car_master_actor), 2), &gCamera_motion.direction) > 0;
  const float yaw = AngleRadians(gCamera_motion.yaw);
  gCamera_motion.direction = TurnAboutVertical(gCamera_motion.direction, gCamera_motion.reverse_side ? -yaw : yaw);
  gCamera_motion.freeze_height = 0;
  gCamera_motion.follow_state = kCamera_follow_fresh;
  gCamera_motion.min_distance = 0.6f;
  // The camera sinks onto the car during the countdown (in a network game
  // only when the game joined starts the cars on the grid).
  if (gRace_progress.start_countdown > 4 && (!gNet_mode || gCurrent_net_game.options.grid_start))
    gCamera_motion.base_height += 10.0f;
}

void SkipCameraHeightSmoothing() { gCamera_motion.freeze_height = 1; }

void SaveCameraZoomAndYaw(int slot) {
  if (slot < 0 || slot > 1 || gCamera_motion.zoom_slots[slot].in_use) return;
  gCamera_motion.zoom_slots[slot] = {1, gCamera_choice.zoom, gCamera_motion.yaw};
}

void RestoreCameraZoomAndYaw(int slot) {
  if (slot < 0 || slot > 1 || !gCamera_motion.zoom_slots[slot].in_use) return;
  gCamera_choice.zoom = gCamera_motion.zoom_slots[slot].zoom;
  gCamera_motion.yaw = gCamera_motion.zoom_slots[slot].yaw;
  gCamera_motion.zoom_slots[slot].in_use = 0;
}

void CentreOfAllCars(const tRace_info* info) {
  qv_vector3 sum = PlayerCar()->pos;
  int count = 1;
  // A network race's rows hold our own car too: it counts once.
  for (int i = 0; i < info->opponent_count && i < kMax_race_opponents; ++i) {
    const tCar_spec* car = info->opponents[i].car;
    if (!car || car == PlayerCar()) continue;
    QvVector3Accumulate(&sum, &car->pos);
    ++count;
  }
  QvVector3InvScale(&gCamera_motion.centre_of_all_cars, &sum, static_cast<float>(count));
}

void ApplyCameraTurnOffMaterials(tCar_spec* car, int in_car) {
  const int count = car->camera_turn_off_count < 0 ? 0 : car->camera_turn_off_count;
  for (int i = 0; i < count && i < 5; ++i) {
    tCamera_turn_off& entry = car->camera_turn_off_materials[i];
    if (!entry.material) continue;
    bool shown_map = false;
    for (int k = 0; k < entry.count && k < 3; ++k)
      if (entry.material->colour_map == entry.pixelmaps[k]) shown_map = true;
    if (in_car && !shown_map)
      entry.material->flags &= ~static_cast<uint32_t>(QV_MATF_TWO_SIDED);
    else
      entry.material->flags |= QV_MATF_TWO_SIDED;
    QvMaterialUpdate(entry.material, 2);
  }
}

void CameraTargetHook(const qv_vector3*) {}

// ---------------------------------------------------------------- aiming

namespace {

// Looks from the camera's position at look, pitched up by pitch_offset radians.
void LookAt(qv_actor* camera, const qv_vector3& look, float pitch_offset) {
  qv_matrix34& m = ActorMatrix(camera);
  camera->t.type = QV_TRANSFORM_MATRIX34;
  const qv_vector3 position = Row(m, 3);
  qv_vector3 to;
  QvVector3Sub(&to, &look, &position);
  const float horizontal = std::sqrt(to.v[0] * to.v[0] + to.v[2] * to.v[2]);
  const qv_vector3 ahead = Horizontal(to);
  const float pitch = std::atan2(position.v[1] - look.v[1], horizontal) - pitch_offset;
  const float c = std::cos(pitch), s = std::sin(pitch);
  // The camera looks along its -z: z points back and up, x right, y up.
  const qv_vector3 z = {{-ahead.v[0] * c, s, -ahead.v[2] * c}};
  const qv_vector3 x = {{-ahead.v[2], 0, ahead.v[0]}};
  qv_vector3 y;
  QvVector3Cross(&y, &z, &x);
  m.m[0][0] = x.v[0], m.m[0][1] = x.v[1], m.m[0][2] = x.v[2];
  m.m[1][0] = y.v[0], m.m[1][1] = y.v[1], m.m[1][2] = y.v[2];
  m.m[2][0] = z.v[0], m.m[2][1] = z.v[1], m.m[2][2] = z.v[2];
}

float FieldOfViewRadians(qv_actor* camera) {
  return static_cast<float>(static_cast<qv_camera*>(camera->type_data)->field_of_view) * kQvAngleToRadians;
}

}  // namespace

void AimCameraAtTarget(const qv_vector3* target, qv_actor* camera, float scale) {
  qv_vector3 look = *target;
  float offset = 0.2f * scale * FieldOfViewRadians(camera);
  const float height = Row(ActorMatrix(camera), 3).v[1] - target->v[1];
  if (gRace_progress.start_countdown && height > 0.01f) {
    // Sinking at the start: the view takes in the other cars, less as it sinks.
    const float f = height * 0.1f;
    qv_vector3 towards;
    QvVector3Sub(&towards, &gCamera_motion.centre_of_all_cars, target);
    QvVector3Scale(&towards, &towards, f);
    QvVector3Accumulate(&look, &towards);
    offset *= 1.0f - f;
  }
  LookAt(camera, look, offset);
}

void AimReplayCamera(const qv_vector3* point, qv_actor* camera) {
  LookAt(camera, *point, FieldOfViewRadians(camera) / 5);
}

// ---------------------------------------------------------------- walls

namespace {

qv_scalar PlaneDistance(const tCollision_face& face, const qv_vector3& p) {
  return QvVector3Dot(&face.normal, &p) - face.offset;
}

// Moves p along direction (unit length not needed) so its distance from the
// face's plane becomes r.
void PushOutAlong(qv_vector3* p, const tCollision_face& face, const qv_vector3& direction, float r) {
  const float along = QvVector3Dot(&face.normal, &direction);
  if (std::fabs(along) < 1e-6f) return;
  qv_vector3 move;
  QvVector3Scale(&move, &direction, (r - PlaneDistance(face, *p)) / along);
  QvVector3Accumulate(p, &move);
}

// Shortens the move from p so that it ends r in front of the first world
// face it meets, as the line test leaves the camera r in front of a wall (a
// climb cut short at the face itself, at a floor say, left the camera on it,
// and the next pass's line from the target then pulled it into the car).
void StopShortOfWorld(const qv_vector3* p, qv_vector3* move, float r) {
  qv_vector3 normal;
  qv_scalar t = 100;
  FindWorldFaceAlongLine(p, move, &normal, &t, nullptr);
  if (t > 1) return;
  const float facing = -std::fabs(QvVector3Dot(&normal, move));
  if (facing < 0) t += r / facing;
  QvVector3Scale(move, move, t > 0 ? t : 0);
}

// One pass: the line from `from` a quarter past the camera pulls it in front
// of what it meets; on the first pass a camera left too close climbs the
// face. Returns 1 when the line met the world.
int CollideAlongLine(const qv_vector3* from, qv_vector3* to, float r, int first) {
  qv_vector3 segment;
  QvVector3Sub(&segment, to, from);
  QvVector3Scale(&segment, &segment, 1.25f);
  qv_vector3 normal;
  qv_scalar t = 100;
  qv_material* material = nullptr;
  qv_actor* actor = nullptr;
  if (!WorldActor()) return 0;
  ZoltFindFaceAlongLine(from, &segment, WorldActor(), &normal, &t, &material, &actor);
  if (t > 1) return 0;
  gCamera_motion.collided = 1;
  if (actor && actor->identifier && actor->identifier[0] == '&') {
    qv_vector3 world;
    QvMatrix34ApplyVector(&world, &normal, &ActorMatrix(actor));
    normal = world;
  }
  float facing = QvVector3Dot(&normal, &segment);
  if (facing > 0) {
    QvVector3Negate(&normal, &normal);
    facing = -facing;
  }
  if (facing < 0) t += r / facing;
  if (t > 0.8f) t = 0.8f;
  qv_vector3 move;
  QvVector3Scale(&move, &segment, t);
  QvVector3Add(to, from, &move);

  // Too close: climb the face (a wall that is not an overhang).
  qv_vector3 offset;
  QvVector3Sub(&offset, to, from);
  if (!first || QvVector3Length(&offset) >= gCamera_motion.min_distance || normal.v[1] <= -0.7f) return 1;
  qv_vector3 climb = {{-normal.v[1] * normal.v[0], 1 - normal.v[1] * normal.v[1], -normal.v[1] * normal.v[2]}};
  const tCar_spec* player = PlayerCar();
  if (player->car_master_actor && ActorMatrix(player->car_master_actor).m[1][1] < 0) QvVector3Negate(&climb, &climb);
  // |offset + k climb| = minimum distance: a quadratic in k.
  const float a = QvVector3Dot(&climb, &climb);
  const float b = 2 * QvVector3Dot(&offset, &climb);
  const float c = QvVector3Dot(&offset, &offset) - gCamera_motion.min_distance * gCamera_motion.min_distance;
  const float discriminant = b * b - 4 * a * c;
  if (a <= 0 || discriminant < 0) return 1;
  const float k = (-b + std::sqrt(discriminant)) / (2 * a);
  qv_vector3 climb_move;
  QvVector3Scale(&climb_move, &climb, k);
  StopShortOfWorld(to, &climb_move, r);
  QvVector3Accumulate(to, &climb_move);
  if (Replaying()) return 1;
  // Keep the camera from swinging back over the target.
  const qv_vector3 across = Horizontal(segment);
  qv_vector3 now;
  QvVector3Sub(&now, to, from);
  const float along = QvVector3Dot(&now, &across);
  const float climb_along = QvVector3Dot(&climb, &across);
  if (along < 0.03f && climb_along < -0.03f) {
    // Back down the climb (a negative move along it) until 0.03 behind.
    qv_vector3 back;
    QvVector3Scale(&back, &climb, (0.03f - along) / climb_along);
    QvVector3Accumulate(to, &back);
  }
  return 1;
}

// The second pass: the faces round the camera push it out to r.
void PushOutOfFaces(qv_vector3* to, float r) {
  tCollision_face faces[3];
  qv_matrix34 frame;
  QvMatrix34Identity(&frame);
  tFace_query_box box{};
  box.matrix = &frame;
  box.local_min = {{to->v[0] - r, to->v[1] - r, to->v[2] - r}};
  box.local_max = {{to->v[0] + r, to->v[1] + r, to->v[2] + r}};
  ZoltPrepareFaceQueryBox(&box);
  const int n = FindFacesInBox(&box, faces, 3, &gWorld_callbacks);
  if (n < 1) return;
  const float first = PlaneDistance(faces[0], *to);
  if (first >= 0 && first < r) PushOutAlong(to, faces[0], faces[0].normal, r);
  if (n < 2) return;
  // A second face in the first one's plane says nothing new: a third takes its place.
  if (n == 3 && QvVector3Dot(&faces[1].normal, &faces[0].normal) > 0.95f) faces[1] = faces[2];
  const float shared = QvVector3Dot(&faces[1].normal, &faces[0].normal);
  if (shared < 0.95f) {
    // Along the second normal without its part along the first, so the first push holds.
    qv_vector3 slide;
    QvVector3Scale(&slide, &faces[0].normal, shared);
    QvVector3Sub(&slide, &faces[1].normal, &slide);
    const float second = PlaneDistance(faces[1], *to);
    if (second >= 0 && second < r) PushOutAlong(to, faces[1], slide, r);
  }
  if (n < 3) return;
  // In a corner of three faces: along the line where the first two meet.
  qv_vector3 corner;
  QvVector3Cross(&corner, &faces[0].normal, &faces[1].normal);
  QvVector3Normalise(&corner, &corner);
  float facing = QvVector3Dot(&corner, &faces[2].normal);
  if (facing < 0) {
    QvVector3Negate(&corner, &corner);
    facing = -facing;
  }
  const float third = PlaneDistance(faces[2], *to);
  if (facing > 0.5f && third >= 0 && third < r) PushOutAlong(to, faces[2], corner, r);
}

// How far the camera at p must rise to leave the car's body grown by r on
// every side; 0 when it is outside.
float RiseOutOfCar(const tCar_spec* car, const qv_vector3& p, float r) {
  const qv_matrix34& m = ActorMatrix(car->car_master_actor);
  const qv_bounds3& box = car->collision_object->local_bounds;
  qv_vector3 offset;
  QvVector3Sub(&offset, &p, &Row(m, 3));
  float rise = 1e30f;
  for (int a = 0; a < 3; ++a) {
    // Where the camera lies along the body's axis a, and how much a rise of
    // one unit moves it along that axis.
    const float along = QvVector3Dot(&offset, &Row(m, a));
    const float low = box.min.v[a] - r, high = box.max.v[a] + r;
    if (along <= low || along >= high) return 0;
    const float per_unit = m.m[a][1];
    if (per_unit > 1e-4f) rise = std::fmin(rise, (high - along) / per_unit);
    if (per_unit < -1e-4f) rise = std::fmin(rise, (low - along) / per_unit);
  }
  return rise;
}

// The camera's collision with the cars: the world's faces do not hold their
// bodies, so a car backed against a wall, lying on its roof or on another car,
// or standing where a replay's or the manual camera begins, could hold the
// camera. A camera within r of a body rises until it clears it (no further
// than the world lets it); the car followed from inside is left alone.
void LiftOutOfCars(qv_vector3* to, float r) {
  const tCar_spec* inside = gCamera_choice.mode == eCamera_in_car ? ViewedCar() : nullptr;
  // A few rounds: clearing one car may put the camera in one lying on it.
  for (int round = 0; round < 4; ++round) {
    float rise = 0;
    for (int kind = 0; kind < kVehicle_kind_count; ++kind) {
      for (int i = 0; i < GetCarCount(kind); ++i) {
        const tCar_spec* car = GetCarSpec(kind, i);
        if (!car || car == inside || !car->collision_object || !car->car_master_actor) continue;
        rise = std::fmax(rise, RiseOutOfCar(car, *to, r));
      }
    }
    if (rise <= 0) return;
    qv_vector3 move = {{0, rise + 0.001f, 0}};
    StopShortOfWorld(to, &move, r);
    QvVector3Accumulate(to, &move);
    if (move.v[1] < rise) return;
  }
}

}  // namespace

int CollideCameraWithWorld(const qv_vector3* from, qv_vector3* to, int) {
  const qv_camera* data = RaceCameraData();
  const float r = 3 * (data ? data->hither_z : gGeneral.camera_hither);
  gCamera_motion.collided = 0;
  int passes = 1;
  if (CollideAlongLine(from, to, r, 1)) {
    // Where the first pass put it (perhaps up a wall) is checked once more.
    ++passes;
    CollideAlongLine(from, to, r, 0);
  }
  PushOutOfFaces(to, r);
  LiftOutOfCars(to, r);
  return passes;
}

// ---------------------------------------------------------------- the chase camera

void TurnChaseCameraDirection(const qv_matrix34* matrix, const qv_vector3* travel_in,
                              const qv_vector3* angular_velocity, float, float forward_speed, uint32_t frame_ms) {
  qv_vector3 travel = *travel_in;
  const float rate_scale = gCamera_motion.fast_turn ? 0.06f : 0.04f;
  if (gCamera_motion.swing_timer > static_cast<int32_t>(kSwing_ms))
    gCamera_motion.swing_timer = -1;
  else if (gCamera_motion.swing_timer >= 0)
    gCamera_motion.swing_timer += static_cast<int32_t>(frame_ms);

  const int backwards = QvVector3Dot(&travel, &Row(*matrix, 2)) > 0;
  if (backwards == gCamera_motion.reverse_side) {
    gCamera_motion.swing_timer = -1;
  } else if (QvVector3Dot(&travel, &gCamera_motion.last_travel) > 0 && gCamera_motion.swing_timer < 0) {
    gCamera_motion.reverse_side = !gCamera_motion.reverse_side;
    if (SideRange(gCamera_motion.yaw)) gCamera_motion.yaw = static_cast<qv_angle>(-gCamera_motion.yaw);
  } else {
    bool flipped = false;
    if (gCamera_choice.mode != eCamera_chase || gCamera_motion.reverse_side) {
      if (gCamera_motion.swing_timer < 0) gCamera_motion.swing_timer = 0;
      const bool waited = gCamera_motion.swing_timer >= static_cast<int32_t>(kSwing_ms) || !backwards;
      const float needed = backwards ? 0.0006f : 0.0001f;
      if (waited && std::fabs(forward_speed) > needed && !gFlight_mode) {
        gCamera_motion.swing_timer = kSwing_ms;
        gCamera_motion.reverse_side = !gCamera_motion.reverse_side;
        gCamera_motion.turn_rate = YawUnits(200 * rate_scale);
        const qv_angle yaw = gCamera_motion.yaw;
        if (static_cast<qv_angle>(yaw + kQuarter_turn) > kHalf_turn || SideRange(yaw))
          gCamera_motion.yaw = static_cast<qv_angle>(kHalf_turn - yaw);
        flipped = true;
      }
    }
    if (!flipped) QvVector3Negate(&travel, &travel);
  }
  gCamera_motion.last_travel = travel;
  qv_vector3 target = Horizontal(travel);
  if (!gFlight_mode) {
    const float yaw = AngleRadians(gCamera_motion.yaw);
    target = TurnAboutVertical(target, gCamera_motion.reverse_side ? -yaw : yaw);
  }

  const float c = QvVector3Dot(&target, &gCamera_motion.direction);
  // The sine from the camera's direction to the target about the vertical.
  const float s = gCamera_motion.direction.v[2] * target.v[0] - gCamera_motion.direction.v[0] * target.v[2];
  if (c < 0.5f && gCamera_motion.yaw == 0) gCamera_motion.fast_turn = 1;
  const qv_vector3 up_in_body = {{matrix->m[0][1], matrix->m[1][1], matrix->m[2][1]}};
  const float w = angular_velocity ? QvVector3Dot(angular_velocity, &up_in_body) : 0;
  const float minimum = (std::fabs(w) + 0.0872665f) * static_cast<float>(frame_ms) * 0.001f;

  auto take_at_once = [&] {
    gCamera_motion.direction = target;
    gCamera_motion.turn_rate = 0;
    gCamera_motion.fast_turn = 0;
    gCamera_motion.follow_state = kCamera_follow;
  };
  const float s_clamped = std::fmin(1.0f, std::fabs(s));
  // The yaw moved since the last placement: the keys turned the camera.
  if ((gCamera_motion.turn_rate == 0 && c > 0 && std::asin(s_clamped) < minimum) || gFlight_mode ||
      gCamera_motion.yaw != gCamera_motion.last_yaw) {
    take_at_once();
    return;
  }
  const float scale = gCamera_motion.fast_turn ? 0.06f : 0.04f;
  if (gCamera_motion.turn_rate == 0) gCamera_motion.turn_rate = YawUnits(50 * scale);
  float step = static_cast<float>(frame_ms) * static_cast<float>(gCamera_motion.turn_rate) * kQvAngleToRadians / 100;
  if (step < minimum) step = minimum;
  if (c >= std::cos(step)) {
    take_at_once();
    return;
  }
  if (c < -0.7f && std::fabs(w) > 0.8f && w * s > 0) step = -step;
  gCamera_motion.direction = Horizontal(TurnAboutVertical(gCamera_motion.direction, Sign(s) * step));
  const float cap = gCamera_motion.fast_turn ? 40 * kDegrees : 10 * kDegrees;
  float rate = static_cast<float>(gCamera_motion.turn_rate) + static_cast<float>(frame_ms) * scale * kDegrees;
  gCamera_motion.turn_rate = static_cast<qv_angle>(rate > cap ? cap : rate);
}

namespace {

// The zoom, yaw and auto-zoom work of a chase placement.
void ReadChaseKeys(uint32_t frame_ms, int automatic) {
  if (MapFullScreen() || (Replaying() && gCamera_choice.mode != eCamera_chase)) return;
  const float divisor = automatic ? 3.0f : 1.0f;
  const float step = static_cast<float>(frame_ms) * 0.0005f / divisor;
  if ((gCamera_motion.keys & kCamera_key_zoom_out) ||
      (automatic && gCamera_choice.zoom <= 1 && !gCamera_motion.collided)) {
    gCamera_choice.zoom += step;
    const float most = automatic ? 1.0f : 2.0f;
    if (gCamera_choice.zoom > most) gCamera_choice.zoom = most;
  }
  if ((gCamera_motion.keys & kCamera_key_zoom_in) || (automatic && gCamera_choice.zoom > 1)) {
    gCamera_choice.zoom -= step;
    const float least = automatic ? 1.0f : (gCamera_choice.mode == eCamera_ped ? 0.001f : 0.1f);
    if (gCamera_choice.zoom < least) gCamera_choice.zoom = least;
  }
  if (automatic && PlayerCar()->speedo_speed < kStopped_speed) {
    // Circle the car once it has stopped.
    gCamera_motion.keys = (gCamera_motion.keys | kCamera_key_rotate_a) & ~static_cast<uint32_t>(kCamera_key_rotate_b);
  }
  const bool a = gCamera_motion.keys & kCamera_key_rotate_a, b = gCamera_motion.keys & kCamera_key_rotate_b;
  if (a && b) {
    gCamera_motion.yaw_latch = 1;
    gCamera_motion.yaw = 0;
    return;
  }
  if (!a && !b) {
    gCamera_motion.yaw_latch = 0;
    return;
  }
  if (gCamera_motion.yaw_latch) return;
  const qv_angle turn = YawUnits(static_cast<float>(frame_ms) * 0.05f);
  const bool adds = gCamera_motion.reverse_side ? a : b;
  gCamera_motion.yaw = static_cast<qv_angle>(adds ? gCamera_motion.yaw + turn : gCamera_motion.yaw - turn);
}

// The steering angle of a stopped car, in radians.
float SteeringAngle(const tCar_spec* car) { return std::atan(car->curvature * car->wheel_pos[0].v[2]); }

}  // namespace

void PositionChaseCamera(tCar_spec* car, const qv_matrix34* matrix, const qv_vector3* target, float speed,
                         float forward_speed, const qv_vector3* travel, const qv_vector3* angular_velocity,
                         uint32_t frame_ms) {
  // 1. The race-end zoom.
  const int automatic =
      RaceOverCountdownRunning() && !Replaying() && car && (car == PlayerCar() || (IsRealCar(car) && car->wasted));
  if (automatic && !gCamera_motion.auto_zoom) SaveCameraZoomAndYaw(0);
  if (!automatic && gCamera_motion.auto_zoom) RestoreCameraZoomAndYaw(0);
  gCamera_motion.auto_zoom = automatic;

  // 2. Keys.
  ReadChaseKeys(frame_ms, automatic);

  // 3. Sinking onto the car at the start.
  const int descending = gRace_progress.start_countdown && gCamera_motion.base_height > target->v[1] + 0.001f;
  if (descending) gCamera_motion.yaw = 0;

  // 4. Follow state.
  if (std::fabs(forward_speed) > 0.0006f && gCamera_motion.follow_state >= kCamera_follow_hold) {
    gCamera_motion.follow_state = kCamera_follow_resume;
    gCamera_motion.reverse_side = gCamera_choice.mode == eCamera_chase ? 0 : QvVector3Dot(&Row(*matrix, 2), travel) > 0;
  }
  if (car && car->collided_since_step && gCamera_motion.follow_state != kCamera_follow_fresh &&
      (!Replaying() || IsReplayMovingForwards()))
    gCamera_motion.follow_state = kCamera_follow_hold;
  if (gFlight_mode || gCamera_motion.yaw_latch || gCamera_motion.follow_state == kCamera_follow_fresh ||
      gCamera_choice.mode == eCamera_nose)
    gCamera_motion.follow_state = kCamera_follow;

  // 5.-7. Distance and direction.
  const float distance = std::sqrt(gCamera_choice.zoom) + kBehind_offset;
  if (gCamera_motion.follow_state == kCamera_follow || gCamera_motion.follow_state == kCamera_follow_resume) {
    qv_vector3 source;
    if (gCamera_choice.mode == eCamera_nose)
      source = {{-matrix->m[2][0], 0, -matrix->m[2][2]}};
    else
      source = {{travel->v[0], 0, travel->v[2]}};
    if (IsRealCar(car) && speed <= 0.0001f && gCamera_motion.follow_state == kCamera_follow) {
      const float steer = SteeringAngle(car);
      const int side = SideRange(gCamera_motion.yaw), was_side = SideRange(gCamera_motion.last_yaw);
      if (side && !was_side) {
        gCamera_motion.yaw = static_cast<qv_angle>(gCamera_motion.yaw + QvRadiansToAngle(steer));
        gCamera_motion.steer_comp = 0;
      } else if (!side && was_side) {
        gCamera_motion.yaw = static_cast<qv_angle>(gCamera_motion.yaw - QvRadiansToAngle(steer));
        gCamera_motion.steer_comp = 1;
      }
      if (gCamera_motion.steer_comp && !gFlight_mode && gCamera_choice.mode != eCamera_nose)
        source = TurnAboutVertical(source, steer);
    }
    source = Horizontal(source);
    if (gFlight_mode || gCamera_choice.mode == eCamera_nose) gCamera_motion.reverse_side = 0;
    const uint32_t turn_ms = Replaying() && IsReplayPaused() ? 0 : frame_ms;
    TurnChaseCameraDirection(matrix, &source, angular_velocity, speed, forward_speed, turn_ms);
  } else if (gCamera_motion.follow_state == kCamera_follow_hold) {
    qv_vector3 held;
    QvVector3Sub(&held, target, &gCamera_motion.last_position);
    held = TurnAboutVertical(Horizontal(held),
                             AngleRadians(static_cast<qv_angle>(gCamera_motion.yaw - gCamera_motion.last_yaw)));
    gCamera_motion.direction = held;
    gCamera_motion.turn_rate = 0;
    gCamera_motion.fast_turn = 0;
  }

  // 8.-10. Position and height.
  qv_vector3 position = {{target->v[0] - gCamera_motion.direction.v[0] * distance, 0,
                          target->v[2] - gCamera_motion.direction.v[2] * distance}};
  const float lift = gCamera_choice.zoom * gCamera_choice.zoom + 0.3f;
  if (!gCamera_motion.freeze_height && !(Replaying() && IsReplayPaused())) {
    const float ty = target->v[1];
    if (frame_ms >= 5000) {
      gCamera_motion.base_height = ty;
    } else if (descending) {
      gCamera_motion.base_height -= 5 * std::fmin(static_cast<float>(frame_ms) * 0.001f, 0.2f);
      if (gCamera_motion.base_height < ty) gCamera_motion.base_height = ty;
    } else {
      const float t = static_cast<float>(frame_ms) * 0.001f;
      gCamera_motion.base_height = (gCamera_motion.base_height + 5 * t * ty) / (1 + 5 * t);
    }
    const float climb = travel->v[1] * distance;
    if (climb > 0 && gCamera_motion.base_height < ty - climb - lift / 2)
      gCamera_motion.base_height = ty - climb - lift / 2;
  }
  position.v[1] = gCamera_motion.base_height + lift;
  gCamera_motion.last_position = position;

  // 11.-12. Walls and aim.
  CollideCameraWithWorld(target, &position, (gCamera_motion.keys & ~kCamera_key_modifier) != 0);
  if (gCamera_motion.collided && descending) gCamera_motion.base_height = target->v[1];
  CameraPosition() = position;
  CameraTargetHook(target);
  AimCameraAtTarget(target, gRace_camera, 1.0f);
  gCamera_motion.last_yaw = gCamera_motion.yaw;
}

// ---------------------------------------------------------------- manual and in-car

namespace {

void PositionChaseOnCar(tCar_spec* car, uint32_t frame_ms);

void UpdateManualCamera(uint32_t frame_ms) {
  tCar_spec* car = ViewedCar();
  const bool a = gCamera_motion.keys & kCamera_key_rotate_a, b = gCamera_motion.keys & kCamera_key_rotate_b;
  if (a && b) {
    ResetCameraDirection();
    PositionChaseOnCar(car, frame_ms);
    return;
  }
  gCamera_motion.manual_spin = a   ? gCamera_motion.manual_spin - 0.00025f
                               : b ? gCamera_motion.manual_spin + 0.00025f
                                   : 0;
  const bool in = gCamera_motion.keys & kCamera_key_zoom_in, out = gCamera_motion.keys & kCamera_key_zoom_out;
  float& moved =
      (gCamera_motion.keys & kCamera_key_modifier) ? gCamera_motion.manual_climb : gCamera_motion.manual_speed;
  float& still =
      (gCamera_motion.keys & kCamera_key_modifier) ? gCamera_motion.manual_speed : gCamera_motion.manual_climb;
  moved = in ? moved + 0.00025f : out ? moved - 0.00025f : 0;
  still = 0;
  const float ms = static_cast<float>(frame_ms);
  qv_vector3 position = CameraPosition();
  const qv_vector3& target = car->pos;
  position.v[1] += gCamera_motion.manual_climb * ms;
  // Forwards along the horizontal view, never closer than 0.2 to the target.
  qv_vector3 offset = {{position.v[0] - target.v[0], 0, position.v[2] - target.v[2]}};
  float horizontal = QvVector3Length(&offset);
  const qv_vector3 away = Horizontal(offset);
  const float nearest = 0.2f;
  float new_distance = horizontal - gCamera_motion.manual_speed * ms;
  if (new_distance < nearest) new_distance = nearest;
  horizontal = new_distance;
  const float angle = gCamera_motion.manual_spin * ms / horizontal;
  const qv_vector3 turned = TurnAboutVertical(away, angle);
  position.v[0] = target.v[0] + turned.v[0] * horizontal;
  position.v[2] = target.v[2] + turned.v[2] * horizontal;
  CollideCameraWithWorld(&target, &position, 1);
  if (gCamera_motion.collided)
    gCamera_motion.manual_spin = gCamera_motion.manual_speed = gCamera_motion.manual_climb = 0;
  CameraPosition() = position;
  CameraTargetHook(&target);
  AimCameraAtTarget(&target, gRace_camera, 1.0f);
}

void UpdateInCarCamera(uint32_t frame_ms) {
  tCar_spec* car = ViewedCar();
  if (!car->car_master_actor || !IsRealCar(car)) return;
  const float ms = static_cast<float>(frame_ms);
  const bool modifier = gCamera_motion.keys & kCamera_key_modifier;
  const bool in = gCamera_motion.keys & kCamera_key_zoom_in, out = gCamera_motion.keys & kCamera_key_zoom_out;
  const bool editing = IsKeyPressed(25) && (gCamera_motion.in_car_blend == 0 || gCamera_motion.in_car_blend == 1);
  if (editing) {
    // The E key held at either end: the keys move that end's position.
    qv_vector3& end = car->camera_positions[gCamera_motion.in_car_blend == 0 ? 0 : 1];
    const bool a = gCamera_motion.keys & kCamera_key_rotate_a, b = gCamera_motion.keys & kCamera_key_rotate_b;
    const bool any = in || out || a || b;
    const float move = gCamera_motion.in_car_edit_speed * ms;
    if (in || out) end.v[modifier ? 1 : 2] += in ? -move : move;
    if (a || b) end.v[0] += a ? -move : move;
    gCamera_motion.in_car_edit_speed = any ? gCamera_motion.in_car_edit_speed + 0.00001f : 0;
  } else if (!modifier) {
    if (in && gCamera_motion.in_car_blend_speed >= 0) gCamera_motion.in_car_blend_speed = -0.0002f;
    if (out && gCamera_motion.in_car_blend_speed <= 0) gCamera_motion.in_car_blend_speed = 0.0002f;
  }
  gCamera_motion.in_car_blend += ms * gCamera_motion.in_car_blend_speed;
  if (gCamera_motion.in_car_blend <= 0 || gCamera_motion.in_car_blend >= 1) {
    gCamera_motion.in_car_blend = gCamera_motion.in_car_blend <= 0 ? 0.0f : 1.0f;
    gCamera_motion.in_car_blend_speed = 0;
  } else {
    gCamera_motion.in_car_blend_speed += gCamera_motion.in_car_blend_speed < 0 ? -0.0001f : 0.0001f;
  }
  const qv_vector3& near = car->camera_positions[0];
  const qv_vector3& far = car->camera_positions[1];
  const float blend = gCamera_motion.in_car_blend;
  qv_matrix34& m = ActorMatrix(gRace_camera);
  QvMatrix34Copy(&m, &ActorMatrix(car->car_master_actor));
  gRace_camera->t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34PreTranslate(&m, (1 - blend) * near.v[0] + blend * far.v[0], (1 - blend) * near.v[1] + blend * far.v[1],
                         (1 - blend) * near.v[2] + blend * far.v[2]);
  CollideCameraWithWorld(&car->pos, &CameraPosition(), 0);
}

// The chase camera on a car, from its record.
void PositionChaseOnCar(tCar_spec* car, uint32_t frame_ms) {
  const qv_matrix34& m = ActorMatrix(car->car_master_actor);
  const qv_vector3 forward = {{-m.m[2][0], -m.m[2][1], -m.m[2][2]}};
  const float forward_speed = car->speed * QvVector3Dot(&car->direction, &forward);
  const qv_vector3* spin = car->collision_object ? &car->collision_object->angular_velocity : nullptr;
  PositionChaseCamera(car, &m, &car->pos, car->speed, forward_speed, &car->direction, spin, frame_ms);
}

// Network spectating: once the local race is over, other players are watched.
void UpdateSpectating() {
  if (!gNet_mode || !IsLastPlayerInGameType(gNet_game_type)) return;
  if (!NetLocalRaceFinished()) {
    gCamera_motion.spectating = 0;
    gCamera_motion.spectate_start = 0;
    return;
  }
  const uint32_t now = GetGameTime();
  if (!gCamera_motion.spectate_start) gCamera_motion.spectate_start = now;
  if (!gCamera_motion.spectating) {
    if (static_cast<float>(now - gCamera_motion.spectate_start) < kSpectate_delay_ms) return;
    gCamera_motion.spectating = 1;
    gCamera_motion.watched_player = -2;
    WatchNextNetPlayer();
  }
  if (gCamera_motion.watched_player >= NetPlayerCount()) {
    gCamera_motion.watched_player = -2;
    WatchNextNetPlayer();
  } else if (gCamera_motion.watched_player < 0) {
    tCar_spec* choice = ChooseCarToWatch();
    if (choice && choice != gGame_flags.viewed_car) {
      gCamera_motion.watched_player = -2;
      WatchNextNetPlayer();
    }
  }
  if (now - gCamera_motion.spectate_text_time < 1000 || gRace_progress.race_over_reason >= 0) return;
  gCamera_motion.spectate_text_time = now;
  char text[128];
  const char* who = gCamera_motion.watched_player >= 0 ? NetPlayerName(gCamera_motion.watched_player)
                                                       : GetMiscText(gNet_game_type == kNet_type_tag_out ? 241 : 218);
  snprintf(text, sizeof text, "%s %s", GetMiscText(217), who);
  NewQueueableTextHeadup(6, 0, 500, -4, text);
}

}  // namespace

void UpdateCamera(tCar_spec*, uint32_t frame_ms) {
  qv_camera* data = RaceCameraData();
  if (!data) return;
  // 1. A near plane that went bad takes the last good one, kept as the float
  // it was: kept as a whole number, a near plane below 1 would come back as 0.
  if (!std::isfinite(data->hither_z))
    data->hither_z = gCamera_motion.last_good_hither;
  else
    gCamera_motion.last_good_hither = data->hither_z;

  // 2. A mode this state does not allow moves on.
  if (!CameraModeAllowed(gCamera_choice.mode)) {
    gCamera_choice.mode = StepMode(gCamera_choice.mode, IsCommandKeyPressed(8) != 0);
    if (!CameraModeAllowed(gCamera_choice.mode)) CycleCameraMode();
    SetCameraMode(gCamera_choice.mode);
  }

  // 3.-4. Spectating and the followed car.
  UpdateSpectating();
  tCar_spec* car = gCamera_motion.spectating && Replaying() ? PlayerCar() : ViewedCar();
  if (!car->car_master_actor || ActorMatrix(car->car_master_actor).m[3][0] > kParked_x) return;

  // 5. Field of view and near plane.
  if (gCamera_choice.mode != gCamera_motion.previous_mode)
    data->field_of_view = QvDegreesToAngle(gGeneral.camera_angle);
  data->hither_z = gCamera_choice.mode == eCamera_in_car ? kIn_car_hither : gGeneral.camera_hither;

  // 6. The mode's camera.
  switch (gCamera_choice.mode) {
    case eCamera_chase:
    case eCamera_nose:
    case eCamera_swing:
      PositionChaseOnCar(car, frame_ms);
      break;
    case eCamera_track_side:
    case eCamera_director: {
      data->field_of_view = QvDegreesToAngle(0.7f * gGeneral.camera_angle);
      const int director = gCamera_choice.mode == eCamera_director;
      PrepareReplayCameraFaces(car);
      if (!director || !ReplayDirectorCamera(car, frame_ms)) {
        if (gCamera_motion.previous_mode != gCamera_choice.mode) ChooseTrackSideCameraPosition(car);
        UpdateTrackSideCamera(car);
      }
      ZoltExcludeSpecialFaces();
      break;
    }
    case eCamera_manual:
      UpdateManualCamera(frame_ms);
      break;
    case eCamera_ped:
      if (tQuilm_char_instance* ped = GetFocusedPedInstance()) {
        const qv_matrix34* m = QuilmGetInstanceMatrix(ped);
        const qv_vector3 still = {{0, 0, 0}};
        const qv_vector3 ahead = {{-m->m[2][0], 0, -m->m[2][2]}};
        PositionChaseCamera(nullptr, m, &Row(*m, 3), 0, 0, &ahead, &still, frame_ms);
      }
      break;
    case eCamera_drone: {
      qv_matrix34 m;
      qv_vector3 velocity;
      if (GetDroneCamMatrix(&m) && GetDroneCamVelocity(&velocity)) {
        const qv_vector3 still = {{0, 0, 0}};
        const float speed = QvVector3Length(&velocity);
        const qv_vector3 travel = Horizontal(velocity);
        PositionChaseCamera(nullptr, &m, &Row(m, 3), speed, speed, &travel, &still, frame_ms);
      }
      break;
    }
    case eCamera_in_car:
      UpdateInCarCamera(frame_ms);
      break;
    default:
      break;
  }
  // 7.
  gCamera_motion.previous_mode = gCamera_choice.mode;
}

// ---------------------------------------------------------------- the viewed car

namespace {

// The race's car whose actor this is; NULL when none. A car's actor holds no
// record of its car here, so the cars are searched.
tCar_spec* CarOfActor(const qv_actor* actor) {
  for (int kind = 0; kind < kVehicle_kind_count; ++kind)
    for (int i = 0; i < GetCarCount(kind); ++i)
      if (tCar_spec* car = GetCarSpec(kind, i); car && car->car_master_actor == actor) return car;
  return nullptr;
}

}  // namespace

void SetViewedCarFromActor(qv_actor* actor) {
  tCar_spec* car = PlayerCar();
  // The moving actors' root is the cars' parent: under it hang the cars'
  // actors and the objects already physical, these with their records in
  // their type data (an object is followed through its physical head,
  // IsRealCar). Any other actor is made physical first.
  tNon_car_spec* non_car = nullptr;
  if (actor && actor->parent && actor->parent == gMoving_actors_root) {
    if (tCar_spec* owner = CarOfActor(actor))
      car = owner;
    else
      non_car = static_cast<tNon_car_spec*>(actor->type_data);
  } else if (actor) {
    non_car = MakeNonCarPhysical(actor);
  }
  if (non_car) car = reinterpret_cast<tCar_spec*>(static_cast<tPhysical_head*>(non_car));
  gGame_flags.viewed_car = car;
  gCamera_motion.yaw = 0;
  ResetCameraDirection();
  UpdateCamera(nullptr, 200);
}

void WatchNextNetPlayer() {
  if (!gCamera_motion.spectating) return;
  ++gCamera_motion.watched_player;
  if (gCamera_motion.watched_player >= NetPlayerCount()) gCamera_motion.watched_player = -1;
  tCar_spec* car =
      gCamera_motion.watched_player >= 0 ? NetPlayerCar(gCamera_motion.watched_player) : ChooseCarToWatch();
  if (car) gGame_flags.viewed_car = car;
  gCamera_motion.yaw = 0;
  ResetCameraDirection();
  UpdateCamera(nullptr, 200);
}

void CycleViewedCar() {
  static int index = -1;
  ++index;
  tCar_spec* car = nullptr;
  const char* name = "";
  if (gNet_mode) {
    if (index >= NetPlayerCount()) index = 0;
    car = NetPlayerCar(index);
    name = NetPlayerName(index);
  } else {
    if (index >= GetCarCount(kVehicle_opponent)) index = 0;
    car = GetCarSpec(kVehicle_opponent, index);
    if (car) name = car->driver_name;
  }
  if (!car) return;
  gGame_flags.viewed_car = car;
  NewQueueableTextHeadup(4, 0, 2000, -3, name);
  gCamera_motion.yaw = 0;
  ResetCameraDirection();
  UpdateCamera(nullptr, 200);
}
