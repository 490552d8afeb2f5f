// The action replay's track-side and director cameras.
#include "game/race/replay_cameras.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>

#include "cars/car_animation.h"
#include "cars/non_car_physics.h"
#include "engine/scene/qv_actor.h"
#include "frontend/replay/replay_searches.h"
#include "game/race/camera.h"
#include "game/race/race_view_local.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_buffer.h"
#include "game/world/scene_set_up.h"
#include "physics/zolt/zolt.h"
#include "services/game_clock.h"
#include "services/random.h"
#include "services/world_scale.h"

uint32_t gTrack_side_hold_until = 0;
int32_t gTrack_side_recheck = 0;
tDirector_event gDirector_event = {kDirector_none, nullptr, nullptr, {}, 0, 0};
qv_actor* gDirector_watched_ped = nullptr;
int32_t gDirector_depth = 0;

namespace {

// Squared distances of the track-side camera ((140/6.9)^2, (70/6.9)^2, twice that).
constexpr float kFar_squared = 411.678f;
constexpr float kNear_squared = 102.92f;
constexpr float kLeave_squared = 205.84f;
constexpr int32_t kLook_ahead_ms = 5000;
constexpr int32_t kEvent_ahead_ms = 2500;
constexpr int32_t kCompare_ahead_ms = 3500;
constexpr int kCompared_events = 10;
constexpr int kDirector_retries = 2;
constexpr float kNo_contact_plane = 10000.0f;
constexpr float kMetres_to_units = 1 / kWorld_scale;

constexpr tReplay_lookups kReplay_lookups = {FindCarReplayPosition, FindNextReplayEvent};
tReplay_lookups gLookups = kReplay_lookups;

float DistanceSquared(const qv_vector3& a, const qv_vector3& b) {
  qv_vector3 d;
  QvVector3Sub(&d, &a, &b);
  return QvVector3LengthSquared(&d);
}

float HorizontalDistanceSquared(const qv_vector3& a, const qv_vector3& b) {
  const float x = a.v[0] - b.v[0], z = a.v[2] - b.v[2];
  return x * x + z * z;
}

// 1 when the world lies between a and b.
int LineBlocked(const qv_vector3& a, const qv_vector3& b) {
  qv_vector3 along, normal;
  QvVector3Sub(&along, &b, &a);
  qv_scalar t = 100;
  FindWorldFaceAlongLine(&a, &along, &normal, &t, nullptr);
  return t <= 1;
}

// The actor's position in the world.
qv_vector3 WorldPosition(qv_actor* actor) {
  qv_matrix34 m;
  QvActorToActorMatrix34(&m, actor, gRoot_actor);
  return reinterpret_cast<const qv_vector3&>(m.m[3]);
}

// The car's last recorded position within window_ms of play on from start_ms
// of play from now.
int RecordedPositionAt(tCar_spec* car, int32_t start_ms, int32_t window_ms, qv_vector3* out) {
  uint32_t time = 0;
  gLookups.find_car_position(car, car->pos, 100000.0f, start_ms, window_ms, out, &time);
  return time != 0;
}

// The farther of base +- side from base, each pulled in by the wall test from `from`.
qv_vector3 FartherSide(const qv_vector3& from, const qv_vector3& base, const qv_vector3& side, float jitter) {
  qv_vector3 a, b;
  QvVector3Add(&a, &base, &side);
  QvVector3Sub(&b, &base, &side);
  CollideCameraWithWorld(&from, &a, 1);
  CollideCameraWithWorld(&from, &b, 1);
  return DistanceSquared(a, base) + jitter > DistanceSquared(b, base) ? a : b;
}

// The replay time moved past t in the replay's direction (the director's events).
bool Passed(uint32_t now, uint32_t t) {
  const int32_t d = static_cast<int32_t>(now - t);
  return GetReplayDirection() > 0 ? d > 0 : d < 0;
}

// The game time ms of play on from t, and the play time from now to t, in
// the direction of play the look-ups walk in (backwards at the newest record
// and while wound back, whatever the replay's direction).
uint32_t PlayTimeOn(uint32_t t, uint32_t ms) { return IsReplayMovingForwards() ? t + ms : t - ms; }
int32_t PlayTimeTo(uint32_t now, uint32_t t) {
  return static_cast<int32_t>(IsReplayMovingForwards() ? t - now : now - t);
}

}  // namespace

void SetReplayLookups(const tReplay_lookups* lookups) { gLookups = lookups ? *lookups : kReplay_lookups; }

void ResetReplayCameras() {
  gTrack_side_hold_until = 0;
  gTrack_side_recheck = 0;
  gDirector_event = {kDirector_none, nullptr, nullptr, {}, 0, 0};
  gDirector_watched_ped = nullptr;
  gDirector_depth = 0;
}

void PrepareReplayCameraFaces(tCar_spec* car) {
  const tCollision_object* body = car->collision_object;
  if (!body || !car->car_master_actor) return;
  if (body->surface_distance == kNo_contact_plane) {
    ZoltIncludeSpecialFaces();
    return;
  }
  // The highest reach of the body's box.
  const qv_matrix34& m = car->car_master_actor->t.t.mat;
  float top = 0;
  for (int r = 0; r < 3; ++r) {
    const float up = m.m[r][1];
    top += up * (up > 0 ? body->local_bounds.max.v[r] : body->local_bounds.min.v[r]);
  }
  top += m.m[3][1] * kMetres_to_units;
  if (top < body->surface_distance) ZoltIncludeSpecialFaces();
}

// ---------------------------------------------------------------- track-side

void ChooseTrackSideCameraPosition(tCar_spec* car) {
  gTrack_side_recheck = 0;
  const uint32_t now = GetGameTime();
  // The look-up answers the far record's game time; the spans below are play
  // time from now to it.
  qv_vector3 far{};
  uint32_t far_time = 0;
  gLookups.find_car_position(car, car->pos, kFar_squared, 0, kLook_ahead_ms, &far, &far_time);
  qv_vector3 path, base = car->pos;
  float chosen = 0;
  if (far_time && DistanceSquared(far, car->pos) > 0.01f) {
    chosen = RandomFloat(0.8f, 1.5f) * static_cast<float>(PlayTimeTo(now, far_time));
    uint32_t near_time = 0;
    qv_vector3 near{};
    gLookups.find_car_position(car, car->pos, kNear_squared, 0, static_cast<int32_t>(chosen / 2), &near, &near_time);
    if (near_time) base = near;
    QvVector3Sub(&path, &far, &car->pos);
  } else {
    if (!car->car_master_actor) return;
    const qv_matrix34& m = car->car_master_actor->t.t.mat;
    path = {{-m.m[2][0], -m.m[2][1], -m.m[2][2]}};
    far_time = 0;
  }
  const qv_vector3 up = {{0, 1, 0}};
  qv_vector3 side;
  QvVector3Cross(&side, &path, &up);
  const float length = QvVector3Length(&side);
  if (length < 0.1f) return;
  QvVector3Scale(&side, &side, 2 * RandomFloat(1.0f / 3, 1.0f) / length);
  base.v[1] += 2 * RandomFloat(1.0f / 3, 1.0f);
  const float jitter = ScalarRandomFloatPlusMinus(0.01f);
  CameraPosition() = FartherSide(base, base, side, jitter);

  // Without a far record the hold is the look-ahead's 5000 ms of play from
  // now. The game time 5000 itself, a moment early in the program's run,
  // would lie behind a replay played forwards (no hold at all) and ahead of
  // one played backwards (a hold that never ends).
  const uint32_t limit = PlayTimeOn(now, kLook_ahead_ms);
  uint32_t hold = far_time ? far_time : limit;
  if (far_time && LineBlocked(far, CameraPosition())) {
    qv_vector3 soon;
    uint32_t soon_time = 0;
    gLookups.find_car_position(car, car->pos, 10000.0f, 0, 1000, &soon, &soon_time);
    if (soon_time) CollideCameraWithWorld(&soon, &CameraPosition(), 1);
  }
  if (chosen > 0) {
    // Hold on while the car's position at the hold time (its last record up
    // to and with that time) is out of sight. The step is at least 1 ms: a
    // far record under 16 ms ahead would give a step of 0, and the loop
    // would never end while the view stays blocked.
    const uint32_t step = std::max(static_cast<uint32_t>(chosen / 16), 1u);
    qv_vector3 then;
    while (PlayTimeTo(now, hold) < kLook_ahead_ms && RecordedPositionAt(car, 0, PlayTimeTo(now, hold), &then) &&
           LineBlocked(CameraPosition(), then))
      hold = PlayTimeOn(hold, step);
    if (PlayTimeTo(now, hold) > kLook_ahead_ms) hold = limit;
  }
  gTrack_side_hold_until = hold;
}

void UpdateTrackSideCamera(tCar_spec* car) {
  const float d2 = DistanceSquared(car->pos, CameraPosition());
  const uint32_t now = GetGameTime();
  const bool reached = gTrack_side_hold_until && PlayTimeTo(now, gTrack_side_hold_until) <= 0;
  if (d2 < kNear_squared && !reached) {
    gTrack_side_recheck = 1;
  } else if (gTrack_side_recheck || d2 > kLeave_squared) {
    if (d2 > 25 || LineBlocked(car->pos, CameraPosition())) ChooseTrackSideCameraPosition(car);
  }
  AimCameraAtTarget(&car->pos, gRace_camera, 1.0f);
}

// ---------------------------------------------------------------- the director

namespace {

// Looks ahead for the most interesting event within reach; 1 when one is
// taken. An object hit is watched from where the viewed car was before it.
int TakeNextEvent(tCar_spec* viewed) {
  int kind = kDirector_none;
  float value = 0;
  tReplay_event event{};
  int32_t dt = 0;
  if (!gLookups.find_next_event(0, &kind, &value, &event, &dt) || std::abs(dt) > kEvent_ahead_ms) return 0;
  int32_t cursor = std::abs(dt);
  for (int i = 0; i < kCompared_events; ++i) {
    int later_kind = kDirector_none;
    float later_value = 0;
    tReplay_event later{};
    int32_t later_dt = 0;
    if (!gLookups.find_next_event(cursor, &later_kind, &later_value, &later, &later_dt)) break;
    if (std::abs(later_dt) > kCompare_ahead_ms || std::abs(later_dt) <= cursor) break;
    cursor = std::abs(later_dt);
    // Pedestrian hits before crashes before objects; of one kind the stronger.
    if (later_kind < kind || (later_kind == kind && later_value >= value)) {
      kind = later_kind;
      value = later_value;
      event = later;
      dt = later_dt;
    }
  }
  tDirector_event& e = gDirector_event;
  e = {.kind = kind,
       .subject = event.subject,
       .striker = nullptr,
       .position = event.position,
       .value = value,
       .time = GetGameTime() + static_cast<uint32_t>(dt)};
  if (kind != kDirector_object) return 1;

  // An object event is watched from beside where the car was just before it.
  qv_vector3 recorded;
  if (value < 0.1f || !RecordedPositionAt(viewed, -1, std::abs(dt), &recorded) ||
      DistanceSquared(recorded, viewed->pos) > kNear_squared) {
    e.kind = kDirector_none;
    return 0;
  }
  qv_vector3 u;
  QvVector3Sub(&u, &recorded, &e.position);
  QvVector3Normalise(&u, &u);
  qv_vector3 base = {{recorded.v[0] + 2 * u.v[0], recorded.v[1] + 2 * u.v[1] + 2, recorded.v[2] + 2 * u.v[2]}};
  const qv_vector3 side = {{2 * u.v[2], 0, -2 * u.v[0]}};
  // FartherSide measures from base; the replay's choice is measured from the recorded position.
  qv_vector3 a, b;
  QvVector3Add(&a, &base, &side);
  QvVector3Sub(&b, &base, &side);
  CollideCameraWithWorld(&recorded, &a, 1);
  CollideCameraWithWorld(&recorded, &b, 1);
  CameraPosition() = DistanceSquared(a, recorded) > DistanceSquared(b, recorded) ? a : b;
  return 1;
}

// A viewed object resting in a track column stands in the way of the
// camera's line tests from its own place: it leaves the column for them and
// goes back into the column of where it is afterwards. NULL when the viewed
// actor is not in a column (a car, or an object on the move).
qv_actor* TakeOutOfColumn(qv_actor* actor) {
  qv_actor* column = actor ? actor->parent : nullptr;
  if (!column || column == gMoving_actors_root) return nullptr;
  QvActorRemove(actor);
  return column;
}

void PutBackIntoColumn(qv_actor* actor, qv_actor* column) {
  if (!column) return;
  QvActorAdd(column, actor);
  if (actor->t.type == QV_TRANSFORM_MATRIX34) MoveNonCarActor(actor, &actor->t.t.mat);
}

// The watch on a pedestrian hit: 1 placed, 0 too close (nothing placed), and *ended.
int WatchPedHit(tCar_spec* viewed, uint32_t now, bool* ended) {
  tDirector_event& e = gDirector_event;
  auto* ped = static_cast<qv_actor*>(const_cast<void*>(e.subject));
  gDirector_watched_ped = ped;
  if (viewed->car_master_actor) e.striker = viewed->car_master_actor;
  const qv_vector3 ped_position = WorldPosition(ped);
  const qv_vector3 striker = viewed->car_master_actor ? WorldPosition(viewed->car_master_actor) : viewed->pos;
  const int32_t since = static_cast<int32_t>(now - e.time);
  const bool forwards = GetReplayDirection() > 0;
  const qv_vector3 before = CameraPosition();
  qv_actor* column = TakeOutOfColumn(viewed->car_master_actor);
  if (since < 0 || !forwards) {
    const qv_vector3 d = HorizontalFrom(viewed->pos, ped_position);
    qv_vector3 camera = {
        {ped_position.v[0] + 0.4f * d.v[2], ped_position.v[1] + 0.25f, ped_position.v[2] - 0.4f * d.v[0]}};
    if (forwards) {
      camera.v[0] += d.v[0];
      camera.v[2] += d.v[2];
    }
    CollideCameraWithWorld(&ped_position, &camera, 1);
    if (HorizontalDistanceSquared(camera, ped_position) < 0.15f * 0.15f) {
      PutBackIntoColumn(viewed->car_master_actor, column);
      CameraPosition() = before;
      gDirector_watched_ped = nullptr;
      *ended = false;
      return 0;
    }
    CameraPosition() = camera;
  }
  AimReplayCamera(&ped_position, gRace_camera);
  const bool late = forwards ? since > 300 : since < -600;
  *ended = std::abs(since) > kEvent_ahead_ms ||
           (late && (DistanceSquared(CameraPosition(), striker) > 25 || LineBlocked(striker, CameraPosition())));
  PutBackIntoColumn(viewed->car_master_actor, column);
  return 1;
}

// Crashes and objects end alike: too long ago, or lost from the viewed car once past.
bool EventOver(tCar_spec* viewed, uint32_t now) {
  const uint32_t t = gDirector_event.time;
  if (std::abs(static_cast<int32_t>(now - t)) > kEvent_ahead_ms) return true;
  return Passed(now, t) &&
         (DistanceSquared(CameraPosition(), viewed->pos) > 25 || LineBlocked(viewed->pos, CameraPosition()));
}

int DirectorStep(tCar_spec* car, uint32_t frame_ms, int depth) {
  tDirector_event& e = gDirector_event;
  tCar_spec* viewed = ViewedCar();
  if (e.kind == kDirector_none) {
    if (!TakeNextEvent(viewed)) return 0;
  } else {
    gTrack_side_recheck = 1;
  }
  const uint32_t now = GetGameTime();
  bool ended = false;
  switch (e.kind) {
    case kDirector_ped_hit:
      if (!WatchPedHit(viewed, now, &ended)) return 0;
      break;
    case kDirector_car_crash: {
      auto* struck = static_cast<const tCar_spec*>(e.subject);
      const qv_vector3 d = HorizontalFrom(viewed->pos, struck->pos);
      qv_vector3 camera = {{struck->pos.v[0] + 2 * d.v[0], struck->pos.v[1] + 1, struck->pos.v[2] + 2 * d.v[2]}};
      CollideCameraWithWorld(&struck->pos, &camera, 1);
      CameraPosition() = camera;
      AimReplayCamera(&struck->pos, gRace_camera);
      ended = EventOver(viewed, now);
      break;
    }
    case kDirector_object:
      AimReplayCamera(&viewed->pos, gRace_camera);
      ended = EventOver(viewed, now);
      break;
    default:
      return 0;
  }
  if (!ended) return 1;
  e.kind = kDirector_none;
  gDirector_depth = depth + 1;
  if (depth < kDirector_retries) return DirectorStep(car, frame_ms, depth + 1);
  ChooseTrackSideCameraPosition(car);
  return 0;
}

}  // namespace

int ReplayDirectorCamera(tCar_spec* car, uint32_t frame_ms) {
  gDirector_watched_ped = nullptr;
  gDirector_depth = 0;
  return DirectorStep(car, frame_ms, 0);
}

void ContinueDirectorCamera(tCar_spec* car, uint32_t frame_ms) {
  if (!gGame_clock.replay_playing || !gDirector_watched_ped) return;
  if (gCamera_choice.mode != eCamera_track_side && gCamera_choice.mode != eCamera_director) return;
  ReplayDirectorCamera(car, frame_ms);
}
