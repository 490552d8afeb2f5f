// Car recovery and repair: the per-frame player controls, the network
// recovery sequence, putting a car back on the road and paying for it.
#include "cars/car_recovery.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cars/car_animation.h"
#include "cars/car_physics.h"
#include "cars/car_set_up.h"
#include "cars/crush/repair.h"
#include "cars/crush/welding.h"
#include "cars/crush_data.h"
#include "cars/driving_controls.h"
#include "cars/powerup_handlers.h"
#include "cars/vehicle_math_local.h"
#include "effects/particles/flames.h"
#include "effects/particles/smoke.h"
#include "engine/scene/qv_actor.h"
#include "game/data/general_parameters.h"
#include "game/data/key_map.h"
#include "game/data/options.h"
#include "game/drawing/palettes.h"
#include "game/hooks/up_calls.h"
#include "game/net/net_player_list.h"
#include "game/net/network.h"
#include "game/records/car.h"
#include "game/records/frame_timing.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/replay/replay_recording.h"
#include "game/roster/race_cars.h"
#include "game/world/world_rays.h"
#include "os/os.h"
#include "physics/zolt/zolt.h"
#include "services/game_clock.h"
#include "services/key_state.h"
#include "services/random.h"
#include "sound/game_sound.h"

using namespace vehicle;

namespace {

// Runs the player's horn, repair and recovery during a race. PollCarControls does a frame's work,
// while RequestCarRecovery and TickCarRecovery mostly raise a request that the poll then carries
// out and charges for. Outside a network game RecoverCar puts the car back at once; in one,
// RecoverOrParkCar parks it and starts a fade, and the poll calls RecoverCar halfway through.
// TickCarRecovery also parks the other players' cars when their time comes. These steps share
// gRecovery, which ResetCarRecovery sets back to its defaults.
constexpr int kSound_horn = 5209;
constexpr int kSound_repair = 5200;
constexpr uint32_t kOut_of_world_check_ms = 200;
constexpr int32_t kFade_half_ms = 500;
// The fade darkens over the first 500 ms, stays black until 1000 and brightens until 1500, so this
// is where the brightening starts and not the length of the whole.
constexpr int32_t kFade_ms = 1000;
constexpr int kBrightness_full = 256;
// Dividing by kWorld_scale turns metres into world units, the reverse of the multiplication in the
// car step.
constexpr float kRecovery_lift = 2 / kWorld_scale;      // 2 m
constexpr float kRecovery_nudge = 0.5f / kWorld_scale;  // 0.5 m
constexpr float kRecovery_drift = 0.0002f;
constexpr int kMax_nudges = 10;
constexpr int kMax_placements = 3;
constexpr int kTrail_length = 5;
constexpr uint32_t kCancel_margin_ms = 600;
// Head-up texts: key 4, font -4.
constexpr int kText_key = 4;
constexpr int kText_font = -4;
constexpr int kText_free_repair = 4;
constexpr int kText_repair_cost = 5;
constexpr int kText_recovery_cost = 7;
constexpr int kText_free_recovery = 48;
constexpr int kText_recover_in = 97;
constexpr int kText_second = 98;
constexpr int kText_seconds = 99;
constexpr int kText_recovery_cancelled = 125;
constexpr int kText_recovery_too_late = 242;

// The module's state about the local player's car, for one race.
struct tRecovery_state {
  int32_t auto_recovery_countdown = 0;   // ms, 0 not running
  uint32_t last_out_of_world_check = 0;  // OsClockMs
  int32_t recovery_requested = 0;        // acted on at the end of the poll
  int32_t recovery_pending = 0;          // the countdown expired; blocks new requests
  uint32_t recovery_fade_start = 0;      // race ms, 0 none
  int32_t recovery_fade_last = 0;        // elapsed ms at the previous frame
  int32_t auto_repair = 0;               // latched by a double press
  int32_t repairing = 0;                 // the repair key was acted on last frame
  uint32_t last_repair_time = 0;         // game time
  int32_t repair_total = 0;              // credits charged since the key went down
  int32_t repair_points = 0;             // damage points repaired, modulo 100
  uint32_t repair_sound = 0;             // sound tag
  // The repair busy flag has no field: see RepairStep.
  int32_t suppress_countdown_text = 0;  // a late second press hides the countdown
};
tRecovery_state gRecovery;

tCar_spec* Player() { return &gProgram_state.player_car; }
bool NetGame() { return gNet_mode != eNet_mode_none; }
// NetGetPlayerStatus's reading, which the cars' layer cannot call.
int OwnNetStatus() {
  // An index outside the player table reads as no status instead of reaching past the players in
  // use.
  return gThis_net_player_index >= 0 && gThis_net_player_index < gNumber_of_net_players
             ? gNet_players[gThis_net_player_index].status
             : eNet_status_none;
}
// Unsigned, so callers cast a difference of two such times to signed before comparing it.
uint32_t RaceMs() { return GetSimulatedClock() - gGame_clock.race_start_stamp; }
// A float to an int, rounded to the nearest; out of range clamps.
int RoundInt(double v) {
  // Only a NaN differs from itself. It gives 0, since neither the clamp nor the cast has a defined
  // result for it.
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}
bool IsSplit(const tCar_spec* car) { return car->crush_data && car->crush_data->split; }

void ShowText(int duration_ms, const char* text) {
  gHeadup_calls.new_text(kText_key, 0, duration_ms, kText_font, text, 0);
}
void ShowTextWithNumber(int text, int number, int duration_ms) {
  char line[256];
  snprintf(line, sizeof line, "%s %d", GetMiscText(text), number);
  ShowText(duration_ms, line);
}

tN7_outlet* CarOutlet() { return GetSoundOutlet(kSound_outlet_effects); }

// Stops a sound and the outlet's sounds until it no longer plays. A sound
// that never reports its end would hold the frame in this loop for good, so
// it gives up after a few tries.
void StopCarSound(uint32_t* tag) {
  for (int tries = 0; *tag && tries < 8 && GameSoundStillPlaying(*tag); ++tries) {
    StopGameSound(*tag);
    StopGameOutletSounds(CarOutlet());
  }
  *tag = 0;
}

void UpdateCarHorn(tCar_spec* car) {
  const bool horn = car->control_flags & kControl_horn;
  // The tag doubles as the state: while it is non-zero a held horn starts nothing new, so each
  // press gives one sound, which ends when the key is let go.
  if (horn && car->horn_sound == 0) {
    if (!NetGame()) {
      car->horn_sound = PlayGameSound(CarOutlet(), kSound_horn);
    } else {
      const tCollision_object* body = car->collision_object;
      const qv_vector3 velocity = body ? body->velocity : qv_vector3{};
      // The value built from car_ID differs between neighbouring cars: ID 0 gives 49152, ID 4
      // gives 65536 and ID 7 gives 77824, after which it repeats.
      car->horn_sound = PlaySoundAt(CarOutlet(), kSound_horn, car->pos.v, velocity.v, 1, 255,
                                    ((car->car_ID & 7) + 12) * 4096, 0x10000);
    }
  } else if (!horn && car->horn_sound) {
    StopCarSound(&car->horn_sound);
  }
}

void SoundHorns() {
  if (!NetGame()) {
    UpdateCarHorn(Player());
    return;
  }
  UpdateCarHorn(Player());
  for (int i = 0; i < GetCarCount(kVehicle_net_player); ++i)
    if (tCar_spec* car = GetCarSpec(kVehicle_net_player, i)) UpdateCarHorn(car);
}

void RequestFromCountdown() {
  gRecovery.auto_recovery_countdown = 0;
  // In a network game a fade already under way will put the car back, so a second request would
  // only charge for it twice.
  if (!NetGame() || !gRecovery.recovery_fade_start) gRecovery.recovery_requested = 1;
  // Drops a countdown the player started by hand, which would otherwise fire a second recovery
  // soon after this one.
  Player()->recovery_due_time = 0;
  gRecovery.recovery_pending = 1;
}

void RunOutOfWorldCountdown(uint32_t period) {
  tCar_spec* car = Player();
  const int below = GetPlayerBelowGround();
  if (gRecovery.auto_recovery_countdown) {
    // Any contact or a wheel on the ground calls the countdown off, but not while the car is below
    // the ground, where touching something does not mean it is back.
    if ((car->collided_since_step || car->wheels_on_ground) && below == 0) {
      gRecovery.auto_recovery_countdown = 0;
      return;
    }
    // Limiting the period to the countdown's full length keeps a very long frame from turning
    // negative in the cast; it simply ends the countdown.
    gRecovery.auto_recovery_countdown -= static_cast<int32_t>(std::min<uint32_t>(period, kOut_of_world_countdown_ms));
    // State 2 means the car has lost the ground after being below it, so the recovery does not
    // wait for the rest of the time.
    if (gRecovery.auto_recovery_countdown <= 0 || below == 2) RequestFromCountdown();
    return;
  }
  const uint32_t now = OsClockMs();
  // The ground test casts rays, so it runs at most once in 200 ms. The time is taken before the
  // test, whatever its result.
  if (now - gRecovery.last_out_of_world_check >= kOut_of_world_check_ms) {
    gRecovery.last_out_of_world_check = now;
    if (IsCarOutOfWorld(car)) gRecovery.auto_recovery_countdown = kOut_of_world_countdown_ms;
  }
  // Being below the ground starts the countdown without waiting for the timed check. This is
  // reached only when none is running, so it cannot keep restarting one.
  if (below) gRecovery.auto_recovery_countdown = kOut_of_world_countdown_ms;
}

void RunNetRecoveryFade() {
  tCar_spec* car = Player();
  if (!gRecovery.recovery_fade_start) {
    // The status says we are parked, whoever set it; any other status (the
    // in-race menu's, say) is left as it stands.
    if (NetGame() && OwnNetStatus() == eNet_status_recovering) gNet_game_calls.set_player_status(eNet_status_racing);
    return;
  }
  const int32_t e = static_cast<int32_t>(RaceMs() - gRecovery.recovery_fade_start);
  // The race clock has gone back to before the fade began, so the fade's times mean nothing and it
  // is dropped.
  if (e < 0) {
    gRecovery.recovery_fade_start = 0;
    gRecovery.recovery_fade_last = 0;
    return;
  }
  int brightness;
  if (e < kFade_half_ms) {
    brightness = kBrightness_full - e * kBrightness_full / kFade_half_ms;
  } else {
    // Makes the middle of the fade happen once, even if no frame falls on it: 480 then 530
    // recovers the car, and on the next frame the last value is already past 500.
    if (gRecovery.recovery_fade_last < kFade_half_ms) {
      RecoverCar(car);
      PipePaletteFade(0);
    }
    // At 700 ms this gives about -153, shown as black by the clamp below; at 1250 it gives 128 and
    // at 1500 the full 256.
    brightness = (e - kFade_ms) * kBrightness_full / kFade_half_ms;
    tCollision_object* body = car->collision_object;
    if (brightness < kBrightness_full) {
      // RecoverCar wakes the car, so it is put back to sleep here and held until the picture is
      // fully bright.
      if (body && !body->asleep) ZoltSetTreeAsleep(body, 1);
    } else {
      gRecovery.recovery_fade_start = 0;
      if (body) ZoltSetTreeAsleep(body, 0);
      brightness = kBrightness_full;
    }
  }
  // Back to 0 once the fade is over, so that the next one reaches its middle again.
  gRecovery.recovery_fade_last = gRecovery.recovery_fade_start ? e : 0;
  SetPaletteBrightness(std::max(brightness, 0));
}

// One frame of the repair key: crush repaired by the crush code, damage
// units by the same fraction, paid for.
void RepairStep(tCar_spec* car, uint32_t period) {
  // A car in two halves is first welded and put back on the road; the repair then works on a whole
  // car.
  if (IsSplit(car)) RecoverCar(car);
  const uint32_t now = GetGameTime();
  // Latches when the key comes back soon after the last repairing frame. The time is renewed on
  // each such frame, so the gap is measured from the release, not from the first press.
  if (!gRecovery.auto_repair && !gRecovery.repairing && now - gRecovery.last_repair_time < kAuto_repair_press_ms)
    gRecovery.auto_repair = 1;
  gRecovery.last_repair_time = now;
  gRecovery.repairing = 1;
  // The crush code's repair step runs to its end inside the call, so no step
  // is ever still running when the next frame asks: the busy flag of a
  // repair in progress (gRepair_busy) has nothing to guard here.
  float total = 0;
  const float amount = RepairCarByID(car->car_ID, period, &total);
  const int cost = RepairDamageUnits(car, amount, total, gGeneral.repair_cost[UpgradeColumn()]);
  gRecovery.repair_points %= 100;
  // Charged in whole tens, rounded down: a cost of 47 charges 40, and one below 10 charges
  // nothing.
  const int charge = cost / 10 * 10;
  // The sound needs either crush repaired or a first charge since the key went down, and it waits
  // for the previous one to end, so a held key does not pile sounds up.
  if ((amount != 0 || (charge != 0 && gRecovery.repair_total == 0)) && !GameSoundStillPlaying(gRecovery.repair_sound))
    gRecovery.repair_sound = PlayGameSound(CarOutlet(), kSound_repair);
  DouseCarFlames(car);
  // Nothing repaired and nothing charged means the work is finished, which releases the latch.
  // Without this a double press would keep repairing for the rest of the race.
  if (charge == 0 && amount == 0) gRecovery.auto_repair = 0;
  if (!gFree_repairs) PayWithUpgradeSales(car, charge);
  // Counted even when repairs are free, because the total decides whether any text is shown.
  gRecovery.repair_total += charge;
  if (gRecovery.repair_total == 0) return;
  if (gFree_repairs)
    ShowText(1000, GetMiscText(kText_free_repair));
  else
    ShowTextWithNumber(kText_repair_cost, gRecovery.repair_total, 1000);
}

void RunRepairKey(uint32_t period) {
  tCar_spec* car = Player();
  // The latch stands in for a held key. If one of the conditions below blocks the repair, the
  // latch survives and the repair resumes once they pass.
  const bool wanted = IsCommandKeyPressed(kCommand_repair) || gRecovery.auto_repair;
  if (wanted && !gRace_calls.race_is_over() && !car->wasted && !gFront_end_calls.net_start_holding() &&
      !gRace_calls.chat_typing_active()) {
    RepairStep(car, period);
    return;
  }
  // Letting go resets the running total, so the next press shows its cost from zero. The time of
  // the last repair is kept for the double press.
  gRecovery.repairing = 0;
  gRecovery.repair_total = 0;
  gRecovery.repair_points = 0;
  if (gRecovery.repair_sound) StopGameSound(gRecovery.repair_sound);
  gRecovery.repair_sound = 0;
}

void ActOnRecoveryRequest() {
  tCar_spec* car = Player();
  // A quiet poll is what clears the pending mark, so it outlives the recovery itself by one frame
  // and keeps a new request out in between.
  if (!gRecovery.recovery_requested || car->wasted) {
    gRecovery.recovery_pending = 0;
    return;
  }
  gRecovery.auto_recovery_countdown = 0;
  RecoverOrParkCar(car);
  if (NetGame()) ShowText(1500, " ");
  // A free recovery is used up before any credits, and then no price is charged.
  if (GetFreeRecoveries() > 0) {
    AddFreeRecoveries(-1);
    ShowText(1500, GetMiscText(kText_free_recovery));
  } else {
    const int price = RoundInt(gGeneral.recovery_cost[UpgradeColumn()]);
    // May sell upgrades when the credits do not reach.
    PayWithUpgradeSales(car, price);
    ShowTextWithNumber(kText_recovery_cost, price, 1500);
  }
  ResetStuntTimers();
  PipePaletteFade(0);
}

// ---------------------------------------------------------------- placing the car

void SetCarMatrix(tCar_spec* car, const qv_matrix34& m) {
  // Actor, saved matrix and body must agree, so placements go through here. With a body, pos is
  // its centre of mass in the world; without one, it is the matrix's own position.
  if (car->car_master_actor) car->car_master_actor->t.t.mat = m;
  car->saved_matrix = m;
  if (tCollision_object* body = car->collision_object) {
    body->matrix = m;
    QvMatrix34ApplyPoint(&car->pos, &body->centre_of_mass, &m);
  } else {
    car->pos = Row(m, 3);
  }
}

void MoveCar(tCar_spec* car, const qv_vector3& by) {
  // Starts from the saved matrix, so repeated moves add up: two nudges shift the car twice.
  qv_matrix34 m = car->saved_matrix;
  for (int a = 0; a < 3; ++a) m.m[3][a] += by.v[a];
  SetCarMatrix(car, m);
}

// Every child body takes its parent's orientation, at rest.
void ResetChildBodies(tCollision_object* parent) {
  for (tCollision_object* child = parent->child; child; child = child->next) {
    // Only the three orientation rows are copied. The positions are left to ZoltAlignChildBodies,
    // which the caller runs next.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) child->matrix.m[r][c] = parent->matrix.m[r][c];
    child->velocity = {};
    child->angular_velocity = {};
    ResetChildBodies(child);
  }
}

bool OnFourWheels(const tCar_spec* car) {
  for (int i = 0; i < 4; ++i)
    if (!(car->susp_distance[i] < car->max_travel[i / 2])) return false;
  return true;
}

// One placement at a trail entry; true when the car is free of the world.
bool PlaceAtTrailEntry(tCar_spec* car) {
  const qv_matrix34 current = car->car_master_actor ? car->car_master_actor->t.t.mat : car->saved_matrix;
  const qv_vector3 d = Sub(Row(current, 3), Row(car->recovery_trail[0], 3));
  // A car standing on four wheels close to the newest entry would gain nothing from being put
  // there, so the second entry is used instead.
  const int use_older = OnFourWheels(car) && Dot(d, d) < kTrail_near_squared ? 1 : 0;
  SetCarMatrix(car, car->recovery_trail[use_older]);
  const qv_vector3 start = Row(car->saved_matrix, 3);
  const qv_vector3 up = Vec(0, kRecovery_lift, 0);
  qv_vector3 normal{};
  // Starts far above 1, so a line that meets nothing leaves it there. A result up to 1 means a
  // face lies within the 2 m above the car, and lifting would push it into a ceiling.
  float t = 100;
  qv_material* material = nullptr;
  FindWorldFaceAlongLine(&start, &up, &normal, &t, &material);
  if (!(t <= 1)) MoveCar(car, up);
  const qv_vector3 forward = Scale(Row(car->saved_matrix, 2), -1);
  if (tCollision_object* body = car->collision_object) {
    body->velocity = Scale(forward, kRecovery_drift);
    body->angular_velocity = {};
    // The car has jumped, so its stamp is set two generations behind the world's and the faces
    // gathered at the old place are not taken as current. The cast wraps: generation 1 gives
    // 65535.
    body->face_stamp = static_cast<uint16_t>(ZoltGetWorld()->face_generation - 2);
  }
  car->direction = forward;
  // The entries used move down to the start; the tail stays.
  const int shift = use_older + 1;
  // With one entry used, 1 to 4 move to 0 to 3 and 4 keeps its value. Repeated recoveries thus
  // step back along the trail and end up staying at the oldest entry.
  for (int i = shift; i < kTrail_length; ++i) car->recovery_trail[i - shift] = car->recovery_trail[i];
  if (tCollision_object* body = car->collision_object) {
    ResetChildBodies(body);
    ZoltAlignChildBodies(body);
  }
  // Pushes the car out along the collision normal half a metre at a time, 5 m at most. A non-zero
  // answer means it is free.
  for (int nudge = 0; nudge < kMax_nudges; ++nudge) {
    qv_vector3 out{};
    if (FindCarCollisionNormal(car, &out) != 0) return true;
    MoveCar(car, Scale(out, kRecovery_nudge));
  }
  qv_vector3 out{};
  // The last nudge has not been tested yet, so the place it led to is checked here.
  return FindCarCollisionNormal(car, &out) != 0;
}

// IsCarOutOfWorld's test at the car's place: ground under it or one unit up its up axis.
int IsCarOutOfWorldTest(tCar_spec* car, int offsets) {
  // A wheel on the ground settles the question without casting a ray. The player's car in flight
  // and a playing replay are never out of the world.
  if (car->wheels_on_ground || (car->driver == kDriver_local_player && gFlight_mode) || gGame_clock.replay_playing)
    return 0;
  if (!car->car_master_actor) return 0;
  qv_matrix34& m = car->car_master_actor->t.t.mat;
  const qv_vector3 above = Add(Row(m, 3), Vec(0, 0.5f, 0));
  const qv_vector3 along_up = Add(Row(m, 3), Row(m, 1));
  // Heights below -100 stand for no ground. The second point follows the car's own up axis, so one
  // on its side or roof is tested at another spot than the first.
  if (GroundHeightUnder(&above) >= -100 || GroundHeightUnder(&along_up) >= -100) return 0;
  if (!offsets) return 1;
  int out = 1;
  for (int axis : {0, 2}) {
    // The test is repeated with the actor shifted slightly along x and z, so a ray slipping
    // through a seam between faces does not count. The zero argument stops the recursion, and the
    // shift is taken back after each try.
    m.m[3][axis] += 0.05f;
    out &= IsCarOutOfWorldTest(car, 0);
    m.m[3][axis] -= 0.05f;
  }
  return out;
}

}  // namespace

int IsHornPressed() { return (Player()->control_flags & kControl_horn) != 0; }

void HornHook() {}

// ---------------------------------------------------------------- the poll

int PollCarControls() {
  const uint32_t period = gGame_clock.frame_period;
  gRace_calls.poll_full_map_keys(period);
  SoundHorns();
  RunOutOfWorldCountdown(period);
  RunNetRecoveryFade();
  RunRepairKey(period);
  // Runs last, so a request raised by the countdown above is met in the same frame. Clearing it
  // afterwards drops one a wasted car could not use.
  ActOnRecoveryRequest();
  gRecovery.recovery_requested = 0;
  return 0;
}

void RequestCarRecovery() {
  tCar_spec* car = Player();
  if (gRace_calls.race_is_over() || car->wasted || gFront_end_calls.net_start_holding() || gRecovery.recovery_pending ||
      gRecovery.recovery_fade_start)
    return;
  // Without other players there is no delay: the next poll recovers the car.
  if (!NetGame()) {
    gRecovery.recovery_requested = 1;
    gRecovery.auto_recovery_countdown = 0;
    return;
  }
  const uint32_t now = RaceMs();
  if (car->recovery_due_time) {
    // A second press cancels only with more than 600 ms left: with the recovery due at 8000, a
    // press at 7300 cancels it and one at 7500 is too late.
    if (static_cast<int32_t>(car->recovery_due_time - now) > static_cast<int32_t>(kCancel_margin_ms)) {
      car->recovery_due_time = 0;
      ShowText(2000, GetMiscText(kText_recovery_cancelled));
    } else {
      gHeadup_calls.new_queueable_text(kText_key, 0, 2000, kText_font, GetMiscText(kText_recovery_too_late));
      gRecovery.suppress_countdown_text = 1;
    }
    return;
  }
  // The tag games put the hunted player back slowest, the hunter fastest.
  const uint32_t delay = !NetTagGameOn() ? 3000 : NetWeAreHunted() ? 5000 : 1000;
  car->recovery_due_time = now + delay;
  // 0 means no recovery is due, so a sum that wraps to exactly 0 is moved on by one millisecond.
  if (car->recovery_due_time == 0) car->recovery_due_time = 1;
  gRecovery.suppress_countdown_text = 0;
}

void TickCarRecovery(uint32_t race_ms) {
  tCar_spec* car = Player();
  if (car->recovery_due_time) {
    if (!gRecovery.suppress_countdown_text) {
      // Adds a second before dividing, so the text does not reach 0 too early: 2500 ms left shows
      // 3, and 500 ms left shows 1.
      const int seconds = static_cast<int32_t>(car->recovery_due_time - race_ms + 1000) / 1000;
      char line[256];
      snprintf(line, sizeof line, "%s %d %s", GetMiscText(kText_recover_in), seconds,
               GetMiscText(seconds > 1 ? kText_seconds : kText_second));
      ShowText(2000, line);
    }
    // The signed difference stays right when the clock wraps, and a frame that passes the due time
    // still triggers.
    if (static_cast<int32_t>(race_ms - car->recovery_due_time) >= 0) {
      if (!NetGame() || !gRecovery.recovery_fade_start) gRecovery.recovery_requested = 1;
      car->recovery_due_time = 0;
    }
  }
  if (!NetGame()) return;
  for (int i = 0; i < GetCarCount(kVehicle_net_player); ++i) {
    tCar_spec* other = GetCarSpec(kVehicle_net_player, i);
    // The player's own car is handled above through a request; the others are parked here without
    // a fade or a charge.
    if (!other || other == car || !other->recovery_due_time) continue;
    if (static_cast<int32_t>(race_ms - other->recovery_due_time) < 0) continue;
    gNet_game_calls.set_car_player_status(other, eNet_status_recovering);
    other->net_state_time = race_ms;
    SetNetResetStamp(other, kNet_stamp_take_next);
    if (tCollision_object* body = other->collision_object) {
      const qv_bounds3& box = body->local_bounds;
      const qv_vector3 velocity = Scale(body->velocity, kWorld_scale);
      for (float along : {0.3f, 0.7f}) {
        // Two puffs along the car's length: a box from -2 to 3 puts them at -0.5 and 1.5. They are
        // made before the car is parked, while the body still stands where it vanishes.
        const qv_vector3 local = Vec(body->centre_of_mass.v[0], body->centre_of_mass.v[1],
                                     box.min.v[2] + along * (box.max.v[2] - box.min.v[2]));
        const qv_vector3 at = PointToWorld(body->matrix, local);
        AddSmokePuff(&at, &velocity, 1.0f, 1.0f, 7);
      }
    }
    // The halves are joined before parking, so the car goes away as one.
    if (IsSplit(other)) WeldCarHalves(other);
    ParkCarOffWorld(other);
    other->recovery_due_time = 0;
  }
}

void RecoverOrParkCar(tCar_spec* car) {
  if (NetGame() && car->driver == kDriver_local_player) {
    ParkCarOffWorld(car);
    // A start of 0 would read as no fade, so a recovery in the race's first millisecond counts
    // from 1.
    gRecovery.recovery_fade_start = std::max<uint32_t>(RaceMs(), 1);
    gRecovery.recovery_fade_last = 0;
    gNet_game_calls.set_player_status(eNet_status_recovering);
    return;
  }
  RecoverCar(car);
}

void RecoverCar(tCar_spec* car) {
  // Off the network the picture goes dark first and this waits until the recover key is let go,
  // holding the frame meanwhile.
  if (!NetGame() && car->driver == kDriver_local_player) {
    FadePaletteDown();
    while (IsCommandKeyPressed(kCommand_recover)) OsSleepMs(1);
  }
  // The order matters: the halves are welded, the body woken and the car unparked before it is
  // placed, because the placement sets the matrix of one whole car in the world.
  if (IsSplit(car)) WeldCarHalves(car);
  if (car->collision_object) ZoltSetTreeAsleep(car->collision_object, 0);
  UnparkCar(car);
  // Each failed placement uses up trail entries, so the next try is further back. After the third
  // the car stays where it was last put.
  for (int placement = 0; placement < kMax_placements; ++placement)
    if (PlaceAtTrailEntry(car)) break;
  car->curvature = 0;
  for (float& d : car->susp_distance) d = car->ride_height;
  car->revs = 0;
  car->gear = 0;
  // A network state still waiting was sent for the old place. Once it is marked cleared, the car
  // tick does not take it and pull the car back.
  car->net_state_pending = kNet_car_state_cleared;
  if (car->driver == kDriver_local_player) {
    gRace_calls.reset_camera_direction();
    // Comes after the placement, so the camera settles on the new position.
    gRace_calls.update_camera(car, 100);
  }
}

int IsCarOutOfWorld(tCar_spec* car) { return IsCarOutOfWorldTest(car, 1); }

// ---------------------------------------------------------------- queries

int CarRecoveryRequested() { return gRecovery.recovery_requested; }
int NetRecoveryFadeRunning() { return gRecovery.recovery_fade_start != 0; }
int NetRecoveryHidesFrames() {
  // True in the first half second of the fade only, before RecoverCar has moved the car.
  return gRecovery.recovery_fade_start &&
         static_cast<int32_t>(RaceMs() - gRecovery.recovery_fade_start) < kFade_half_ms;
}
// Read by the car tick, which skips the player's car while this holds and its body is asleep.
int RecoveryHoldsCar() { return gRecovery.recovery_fade_start != 0; }

void PayWithUpgradeSales(tCar_spec* car, int price) {
  const int trade_in = gGeneral.upgrade_trade_in[UpgradeColumn()];
  while (gProgram_state.credits < price) {
    // With no upgrade left the sales end, even if the credits are still short. It also guarantees
    // that the draw below can find a kind with a level to sell.
    if (car->upgrade_levels[0] <= 0 && car->upgrade_levels[1] <= 0 && car->upgrade_levels[2] <= 0) break;
    int k = RandomInt(0, 2);
    while (car->upgrade_levels[k] <= 0) k = RandomInt(0, 2);
    --car->upgrade_levels[k];
    // With 100 credits, a price of 500 and a trade-in of 300, two levels are sold, leaving 700
    // before the price is spent.
    gProgram_state.credits += trade_in;
  }
  gHeadup_calls.spend_credits(price);
}

int RepairDamageUnits(tCar_spec* car, float amount, float total, float price) {
  int cost = 0;
  for (tDamage_unit& unit : car->damage_units) {
    const int old = unit.level;
    int level = old;
    // Each unit loses the fraction of the crush just repaired, rounded down: with amount 0.2 of
    // total 1, a level of 50 drops by 10 and one of 3 not at all. A total of 0 leaves the levels
    // alone and avoids the division.
    if (total != 0) level = old - static_cast<int>(std::clamp(std::floor(old * amount / total), -1e6f, 1e6f));
    level = std::clamp(level, 0, 99);
    unit.level = unit.level_at_last_effects = level;
    // Priced by the levels removed: 10 levels at 12.5 cost 125. A level that starts above 99 is
    // also brought down and paid for.
    cost += RoundInt(price * (old - level));
    gRecovery.repair_points += old - level;
  }
  return cost;
}

void ResetCarRecovery() { gRecovery = {}; }
