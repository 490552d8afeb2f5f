// Per-frame car animation and level of detail, suspension set-up, the
// lift-off mode and the line queries against the world.
#include "cars/car_animation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "cars/car_physics.h"
#include "cars/car_set_up.h"
#include "cars/crush_data.h"
#include "cars/oil_spills.h"
#include "effects/funk_groove.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/data/general_parameters.h"
#include "game/data/options.h"
#include "game/data/render_options.h"
#include "game/hooks/up_calls.h"
#include "game/net/net_player_list.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/records/race_progress.h"
#include "game/replay/replay_buffer.h"
#include "game/roster/race_cars.h"
#include "game/world/special_volumes.h"
#include "game/world/track_faces.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt.h"
#include "platform/screen_modes.h"
#include "services/actor_helpers.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/key_state.h"
#include "services/random.h"
#include "services/vector_values.h"
#include "services/world_scale.h"

// Brings the cars' appearance in line with their motion each frame, and also holds the suspension
// set-up, a flying mode and the line queries against the world. UpdateCarAnimations hides the cars
// out of sight first; its later steps, the light bits and the choice of model level then skip
// hidden cars. PickCarModelLevels and RestoreCarModelLevels work as a pair around the use of the
// simpler models. The stunt timers and the flying speed and axis carry over from one frame to the
// next. Lengths come both in world units and in physics units, and the scaled line queries convert
// between them.
const float kLod_factors[2][5] = {{10, 3, 1.5f, 0.75f, 0}, {10, 5, 2.5f, 1.5f, 0}};

tStunt_timers gStunt_timers;
uint32_t gLast_wheels_down_time;
// The row of the actor's matrix to fly along: 0 right, 1 up, 2 backwards.
int gFly_thrust_axis = 2;
// Movement goes against the chosen row, so on axis 2 a positive speed flies forwards, while on
// axis 1 climbing has a negative speed.
float gFly_speed;
int gCollision_normal_query;

namespace {

constexpr float kWorld_unit = 1 / kWorld_scale;
constexpr float kWheel_speed_to_speedo = 1 / (1000 * kWorld_scale);
constexpr float kMoving_speed = 0.0000724638f;  // 0.0005 m/s as a rounded decimal, a hair above 0.0005f / kWorld_scale
constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kSteer_left = 1u << 16;
constexpr uint32_t kSteer_right = 1u << 17;
constexpr uint32_t kAccelerate = 1u << 18;
constexpr uint32_t kBrake = 1u << 19;
constexpr uint32_t kHandbrake = 1u << 20;
constexpr uint32_t kFly_up = 1u << 21;
constexpr uint32_t kFly_down = 1u << 22;
constexpr uint32_t kSteering_hold = 1u << 23;
constexpr int kMax_vehicle_kind = 3;  // self, network players, opponents, police
constexpr uint32_t kStunt_quiet_ms = 10000;
constexpr int kStunt_announcement = 18;

// Calls fn on every car the physics steps this frame (the active car list).
template <typename Fn>
void ForEachActiveCar(Fn fn) {
  // Empty slots and cars without a master actor are passed over, so fn may use car_master_actor
  // without testing it.
  for (int i = 0; i < gActive_car_count; ++i)
    if (tCar_spec* car = gActive_car_list[i]; car && car->car_master_actor) fn(car);
}

// Calls fn on every car of the race (kinds 0 to 3).
template <typename Fn>
void ForEachRaceCar(Fn fn) {
  // Unlike the active list, this may hand over a car without a master actor, so fn has to test for
  // one.
  for (int kind = 0; kind <= kMax_vehicle_kind; ++kind)
    for (int i = 0; i < GetCarCount(kind); ++i)
      if (tCar_spec* car = GetCarSpec(kind, i)) fn(car);
}

// The car of the tagged player in the tag games, else NULL.
const tCar_spec* TaggedCar() {
  if (!NetTagGameOn()) return nullptr;
  const int it = gNet_game_calls.tagged_player();
  return it >= 0 ? NetPlayerCar(it) : nullptr;
}

// Needs a car with a master actor, as ForEachActiveCar guarantees.
bool IsHidden(const tCar_spec* car) { return car->car_master_actor->render_style == QV_RSTYLE_NONE; }

bool ReplayPaused() { return ActionReplayPlaying() && IsReplayPaused(); }

// Always counts up from the whole number below, so 2.75 gives 0.75 and -0.25 gives 0.75 too.
float Fraction(float x) { return x - std::floor(x); }

tCar_spec* PlayerCar() { return &gProgram_state.player_car; }

// Level 0 of a pristine car with a shell: only the shell shows.
void ShowShell(tCar_spec* car) {
  FindInActorTree(
      car->car_master_actor,
      [](qv_actor* actor, void*) -> void* {
        // Actors that carry a level table and no groove are switched off; grooved parts stay
        // visible beside the shell.
        auto* table = static_cast<tLod_table*>(actor->user);
        if (table && !table->groove) {
          actor->type = QV_ACTOR_NONE;
          actor->model = nullptr;
        }
        return nullptr;
      },
      nullptr);
  // Done after the walk, which may have switched this same actor off.
  car->car_model_actor->type = QV_ACTOR_MODEL;
  car->car_model_actor->model = car->shell_model;
  car->current_lod = 0;
}

void FindActorPosition(const qv_actor* actor, qv_vector3* out) {
  const float* t = actor->t.t.mat.m[3];
  *out = qv_vector3{{t[0], t[1], t[2]}};
}

// The body's z axis points out of the back of the car, so driving ahead gives a negative value and
// rolling backwards a positive one. CarLightBits depends on this sign.
float ForwardVelocity(const tCar_spec* car) {
  return car->collision_object ? car->collision_object->local_velocity.v[2] : 0;
}

void SetWheelVariables(const tCar_spec* car) {
  for (int i = 0; i < car->steering_ref_count && i < 6; ++i)
    SetFunkVariable(car->steering_refs[i], car->steering_display_angle);
  for (int i = 0; i < 4; ++i) {
    // Odd wheels take the opposite sign: a drop of 0.02 sets 0.02 for wheels 0 and 2 and -0.02 for
    // 1 and 3.
    SetFunkVariable(car->wheel_refs_a[i], i & 1 ? -car->wheel_display_drop[0] : car->wheel_display_drop[0]);
    SetFunkVariable(car->wheel_refs_b[i], car->wheel_display_drop[1]);
  }
  for (int i = 0; i < 2; ++i) {
    SetFunkVariable(car->wheel_refs_c[i], i & 1 ? -car->wheel_display_drop[2] : car->wheel_display_drop[2]);
    SetFunkVariable(car->wheel_refs_d[i], car->wheel_display_drop[3]);
  }
}

void SpinWheels(const tCar_spec* car, uint32_t period) {
  const tWheel_turns turns = WheelTurnsPerFrame(car, period);
  for (int i = 0; i < 4; ++i) {
    AddToFunkVariable(car->non_driven_wheel_spin_refs[i], turns.non_driven);
    AddToFunkVariable(car->driven_wheel_spin_refs[i], turns.driven);
  }
}

qv_pixelmap* ReflectionPixelmap(const tCar_spec* car) {
  const tCollision_object* body = car->collision_object;
  const tSpecial_volume* volume = body ? body->special_volume : nullptr;
  // The replay shows the race's own reflection under the default volume.
  if (volume && ActionReplayPlaying() && volume == gDefault_special_volume) volume = nullptr;
  // The volume's own texture comes first, then the picture for depth cue mode 1, then one of two
  // according to whether the sky texture is on.
  if (volume && volume->windscreen_texture) return volume->windscreen_texture;
  if (gProgram_state.depth_cue_mode == 1) return gProgram_state.reflection_pixelmaps[0];
  return gProgram_state.reflection_pixelmaps[GetSkyTextureOn() ? 1 : 2];
}

void UpdateReflections(const tCar_spec* car) {
  qv_pixelmap* reflection = ReflectionPixelmap(car);
  qv_vector3 p;
  FindActorPosition(car->car_master_actor, &p);
  for (int i = 0; i < car->blended_material_count; ++i) {
    tBlended_material& b = car->blended_materials[i];
    if (b.flag != 0 || !b.material) continue;
    // Most frames only slide the texture, so only the transform is updated; a changed colour map
    // needs the whole material prepared again.
    uint32_t parts = QV_MATU_MAP_TRANSFORM;
    if (b.material->colour_map != reflection) {
      b.material->colour_map = reflection;
      parts = QV_MATU_ALL;
    }
    // The reflection slides with the car's world x and z. Only the part below one is kept, with
    // its sign: 12.25 gives 0.25 and -12.25 gives -0.25.
    b.material->map_transform.m[2][0] = std::fmod(p.v[0], 1.0f);
    b.material->map_transform.m[2][1] = std::fmod(p.v[2], 1.0f);
    QvMaterialUpdate(b.material, parts);
  }
}

void PayStuntBonus() {
  gHeadup_calls.new_announcement(kStunt_announcement);
  // Clamped because there is one award for each of three difficulties.
  gHeadup_calls.award_credits(gGeneral.stunt_credits[std::clamp(gProgram_state.difficulty, 0, 2)]);
}

void StuntBonuses(tCar_spec* car) {
  const tCollision_object* body = car->collision_object;
  if (!body) return;
  tStunt_frame frame{};
  frame.now = GetGameTime();
  frame.spin = body->angular_velocity;
  // The spin measures take the inertia of a body whose mass is in tonnes: the
  // car files give kilograms, and in those a car rocking on its springs
  // would already count as spinning.
  for (int a = 0; a < 3; ++a) frame.inertia.v[a] = body->inertia.v[a] * 0.001f;
  frame.wheels_on_ground = car->wheels_on_ground;
  // The vertical part of the car's up axis: 1 when upright, 0 on its side and -1 on its roof.
  frame.up_y = car->car_master_actor->t.t.mat.m[1][1];
  frame.odd_gravity = body->special_volume && body->special_volume->gravity_multiplier != 1.0f;
  if (StepStuntTimers(&gStunt_timers, frame)) PayStuntBonus();
}

// What the player's motion tells the face camera: 0 standing, 1 forwards, 2
// backwards, 3 in the air. Nothing while the player only watches another car.
void NoteDrivingState(uint32_t now) {
  tCar_spec* car = PlayerCar();
  const tCar_spec* viewed = gRace_calls.get_viewed_car();
  if (viewed && viewed != car) return;
  if (car->wheels_on_ground) gLast_wheels_down_time = now;
  int state = 3;
  if (car->wheels_on_ground) state = car->speed <= kStarting_speed ? 0 : car->speedo_speed >= 0 ? 1 : 2;
  SetGurncamDrivingState(state);
}

// Cars nobody can see are not drawn (the player's own car is left alone, the viewed car always shows).
void HideCarsOutOfSight() {
  const tCar_spec* viewed = gRace_calls.get_viewed_car();
  ForEachRaceCar([&](tCar_spec* car) {
    if (car == PlayerCar() || !car->car_master_actor) return;
    // The viewed car is let through before the sight test is asked. The style set here is what
    // IsHidden reads for the rest of the frame.
    const bool out = car != viewed && gRace_calls.is_point_out_of_sight(&car->pos, 0);
    car->car_master_actor->render_style = out ? QV_RSTYLE_NONE : QV_RSTYLE_DEFAULT;
  });
}

// The rotation becomes the heading alone (no pitch, no roll).
void KeepHeadingOnly(qv_matrix34* m) {
  // Dropping the y part of the backward axis leaves the heading. The position row is not touched.
  qv_vector3 back{{m->m[2][0], 0, m->m[2][2]}};
  // A car pointing straight up or down has no heading left, and normalising a zero vector would
  // fail, so it gets a fixed one.
  if (QvVector3Length(&back) <= 1e-6f) back = qv_vector3{{0, 0, 1}};
  QvVector3Normalise(&back, &back);
  const qv_vector3 up{{0, 1, 0}};
  qv_vector3 right;
  // Up and back are unit vectors at right angles, so their product is already a unit vector: up y
  // and back z give right x.
  QvVector3Cross(&right, &up, &back);
  for (int a = 0; a < 3; ++a) {
    m->m[0][a] = right.v[a];
    m->m[1][a] = up.v[a];
    m->m[2][a] = back.v[a];
  }
}

// The ground under the flying car: distance below p (negative when the
// ground is just above it) and the ground's upward normal. A probe goes 10
// units down; when one from 10 units above finds a face before p, half-unit
// probes from p upwards find the nearest face above. The nearer one counts.
bool FindGroundDistance(const qv_vector3& p, float* distance, qv_vector3* normal) {
  constexpr float kReach = 10, kStep = 0.5f;
  constexpr int kSteps = 20;
  bool found = false;
  const auto take = [&](float d, const qv_vector3& n) {
    // Nearness is judged without the sign, and on a tie the first face taken stays.
    if (found && std::fabs(*distance) <= std::fabs(d)) return;
    *distance = d;
    *normal = n.v[1] < 0 ? qv_vector3{{-n.v[0], -n.v[1], -n.v[2]}} : n;
    found = true;
  };
  qv_vector3 n;
  float t;
  qv_material* material = nullptr;
  const qv_vector3 down{{0, -kReach, 0}};
  FindWorldFaceAlongLine(&p, &down, &n, &t, &material);
  // A miss leaves t at 100, so any value above 1 means no face within the probe. The fraction t of
  // a 10-unit probe is t times 10 units down.
  if (t <= 1) take(t * kReach, n);
  const qv_vector3 above{{p.v[0], p.v[1] + kReach, p.v[2]}};
  FindWorldFaceAlongLine(&above, &down, &n, &t, &material);
  // Nothing was hit between 10 units above and p, so the half-unit probes would find nothing and
  // are skipped.
  if (t > 1) return found;
  // The long probe stops at the topmost face, which may be a bridge or a roof. Short probes
  // climbing from p find the lowest face above it instead.
  const qv_vector3 step{{0, -kStep, 0}};
  for (int k = 1; k <= kSteps; ++k) {
    const qv_vector3 start{{p.v[0], p.v[1] + float(k) * kStep, p.v[2]}};
    FindWorldFaceAlongLine(&start, &step, &n, &t, &material);
    if (t > 1) continue;
    // With the ground 0.7 above p, the second probe starts at 1.0 and hits at t 0.6, so the
    // distance is -(2 - 0.6) * 0.5 = -0.7.
    take(-(float(k) - t) * kStep, n);
    break;
  }
  return found;
}

// Pitched, then rolled, so that the forward and right axes lie in the ground
// plane: each turn by the asin of the axis's dot product with the normal.
void LieOnGround(qv_matrix34* m, const qv_vector3& n) {
  using vector_values::Row;
  qv_vector3 x = Row(*m, 0), y = Row(*m, 1), z = Row(*m, 2);
  const auto turn = [](qv_vector3* a, qv_vector3* b, float sine) {
    // Rounding can push the dot product of two unit vectors just past 1, where asin gives no
    // number. A dot product of 0.5 turns the axis by 30 degrees.
    const float angle = std::asin(std::clamp(sine, -1.0f, 1.0f));
    const float c = std::cos(angle), s = std::sin(angle);
    // Both results need the values from before the turn, so they are copied first.
    const qv_vector3 a0 = *a, b0 = *b;
    for (int i = 0; i < 3; ++i) {
      a->v[i] = a0.v[i] * c - b0.v[i] * s;
      b->v[i] = b0.v[i] * c + a0.v[i] * s;
    }
  };
  turn(&z, &y, QvVector3Dot(&z, &n));
  // Uses the up axis that the pitch has already moved; the order matters, and the roll leaves the
  // forward axis where it is.
  turn(&x, &y, QvVector3Dot(&x, &n));
  for (int i = 0; i < 3; ++i) m->m[0][i] = x.v[i], m->m[1][i] = y.v[i], m->m[2][i] = z.v[i];
}

// A start time of 0 means the timer is not running. The unsigned difference stays right when the
// clock wraps round.
bool Elapsed(uint32_t now, uint32_t since, uint32_t ms) { return since != 0 && now - since > ms; }

void ClearTimersBut(tStunt_timers* t, uint32_t last_bonus) {
  *t = {};
  // The time of the last bonus outlives every reset, because the quiet period is measured from it.
  t->last_bonus = last_bonus;
}

}  // namespace

// Here d is a squared distance, and a smaller factor makes the car count as farther away: 10 units
// away gives 100, which factor 10 turns into 10 and factor 0.75 into about 133. A factor of 0
// gives the largest value instead of a division by zero, so the simplest level allowed is chosen.
float CarModelLevelValue(float d, float factor) { return factor < 0.001f ? FLT_MAX : d / factor; }

int ChooseCarModelLevel(const tCar_spec* car, float v) {
  // The cap of 2 means that level 1 is the simplest ever chosen, even for a car with more levels,
  // and a car with one level always gets 0. The distances are compared with v as they are, so they
  // are on the same squared scale.
  for (int n = std::min(car->lod_count, 2) - 1; n >= 1; --n)
    if (car->lod_distances[n] < v) return n;
  return 0;
}

void PickCarModelLevels() {
  int mode = gScreen_mode == 0 ? 0 : 1;
  int option = std::clamp(GetCarSimplificationLevel(), 0, 4);
  // The row depends on the screen mode and the column on the player's simplification option; both
  // are kept inside the table.
  float factor = kLod_factors[mode][option];
  const float* camera = gProgram_state.camera_world_matrix.m[3];
  const tCar_spec* tagged = TaggedCar();
  ForEachActiveCar([&](tCar_spec* car) {
    if (IsHidden(car)) return;
    qv_vector3 p;
    FindActorPosition(car->car_master_actor, &p);
    float d = 0;
    for (int a = 0; a < 3; ++a) d += (p.v[a] - camera[a]) * (p.v[a] - camera[a]);
    // Everyone sees the tagged car at its best, however far and whatever the option.
    const float v = car == tagged ? 0 : CarModelLevelValue(d, factor);
    int level = ChooseCarModelLevel(car, v);
    // A car at level 0 without a shell to show is left alone, which counts on
    // RestoreCarModelLevels having put level 0 back after the last pick.
    if (level > 0)
      SetCarModelLevel(car, level);
    else if (!ActionReplayPlaying() && car->pristine && car->shell_model && car->car_model_actor)
      ShowShell(car);
  });
}

void RestoreCarModelLevels() {
  // Hidden cars are included, so one that was hidden after its level was picked does not keep the
  // simpler model.
  ForEachActiveCar([](tCar_spec* car) { SetCarModelLevel(car, 0); });
}

uint32_t CarLightBits(const tCar_spec* car, int local_player) {
  uint32_t bits = 0;
  float forward = ForwardVelocity(car);
  // The handbrake lights the lamps even at a standstill, the foot brake only while the car moves.
  if ((car->control_flags & kHandbrake) || (car->brake_force != 0 && std::fabs(forward) > kMoving_speed))
    bits |= kCar_light_brake;
  // The local player's reversing light follows the gear alone; other cars also show it whenever
  // they roll backwards.
  if (car->gear < 0 || (!local_player && forward > 0)) bits |= kCar_light_reverse;
  return bits;
}

void SetCarLightBits() {
  if (ActionReplayPlaying()) return;
  ForEachActiveCar([](tCar_spec* car) {
    if (!IsHidden(car)) car->light_bits = CarLightBits(car, car == &gProgram_state.player_car);
  });
}

tWheel_turns WheelTurnsPerFrame(const tCar_spec* car, uint32_t period) {
  const float p = float(period);
  tWheel_turns turns;
  // A speed of 0.002 units a millisecond on a circumference of 0.25 turns the wheel by 0.16 in 20
  // ms; the minus sign gives the direction of rolling.
  turns.non_driven = -(car->speedo_speed / car->non_driven_wheel_circumference * p);
  turns.driven = turns.non_driven;
  // For these drivers the driven wheels follow the engine rather than the road, so they can spin
  // faster or slower than the car moves. In neutral they roll with the road, unless the handbrake
  // holds them still.
  if (car->driver == 7 || car->driver == 8) {
    // gear x speed_per_rev x revs is the wheels' speed in metres per second;
    // kWheel_speed_to_speedo takes it to the speedometer's world units per ms.
    if (car->gear != 0)
      turns.driven = -(p * float(car->gear) * car->speed_per_rev * car->revs * kWheel_speed_to_speedo /
                       car->driven_wheel_circumference);
    else if (car->control_flags & kHandbrake)
      turns.driven = 0;
  }
  return turns;
}

float ComputerCarRevs(const tCar_spec* car, int countdown, uint32_t now) {
  float red_line = float(car->red_line);
  if (countdown > 0) {
    const float r = RandomFloat(0.4f, 1.6f);
    // The random rate is drawn again at every call, so the phase jumps about and the engine seems
    // to be blipped. The height grows as the count runs down: 0.8 of the red line at 3 and all of
    // it at 1.
    float phase = Fraction(r * float(now) / float(countdown * 100));
    return float(11 - countdown) * 0.1f * red_line * std::fabs(std::sin(2 * kPi * phase));
  }
  // The revs climb from 800 to the red line and drop back for about every 0.003 of speed, as if
  // changing gear. At 0.0045 and a red line of 6000 the fraction is 0.5, which gives 3400.
  return 800 + (red_line - 800) * Fraction(car->speedo_speed * 333.333f);
}

void UpdateCarAnimations(uint32_t period) {
  uint32_t now = GetGameTime();
  // The tag games hold the hunted player's power upgrade at 0.
  if (NetWeAreHunted()) PlayerCar()->upgrade_levels[1] = 0;
  NoteDrivingState(now);
  // Has to come before the loop below, which skips the cars it hides.
  HideCarsOutOfSight();
  ForEachActiveCar([&](tCar_spec* car) {
    if (IsHidden(car) || car->driver <= 5) return;
    car->oil_spills_under = OilSpillMaskNear(car);
    if (car->driver == 6 && !ReplayPaused()) car->revs = ComputerCarRevs(car, gRace_progress.start_countdown, now);
    SetWheelVariables(car);
    if (!ReplayPaused()) SpinWheels(car, period);
    // In a replay the special volume is worked out here, before UpdateReflections reads it to
    // choose the picture. Stunts are timed only in live play and only for the player's car.
    if (ActionReplayPlaying()) {
      if (car->collision_object) UpdateBodySpecialVolume(car->collision_object);
    } else if (car == &gProgram_state.player_car) {
      StuntBonuses(car);
    }
    UpdateReflections(car);
  });
}

void ClearCarSpecialVolumes() {
  for (int kind = 0; kind <= kMax_vehicle_kind; ++kind)
    for (int i = 0; i < GetCarCount(kind); ++i)
      if (tCar_spec* car = GetCarSpec(kind, i); car && car->collision_object)
        car->collision_object->special_volume = nullptr;
  // A period of 0 renews the reflections and wheel positions at once without turning the wheels.
  UpdateCarAnimations(0);
}

void ResetStuntTimers() { gStunt_timers = {}; }

// Returns 1 on the frame when a bonus is due. There are two ways to earn one: half a second of
// hard spinning without a break, or a tumble through the air, roof down on the way, that ends with
// all four wheels staying on the ground. It must be called every frame, since the timers hold the
// moments when things were last seen.
int StepStuntTimers(tStunt_timers* t, const tStunt_frame& f) {
  // The spin is weighted by inertia. For a body whose scaled inertia equals the added constant,
  // the limits below come to 8 radians a second about x and z and 14 about y, and tumbling starts
  // at 0.5.
  float x = std::fabs(f.spin.v[0]) * (f.inertia.v[0] * (kWorld_scale * kWorld_scale) + 3.3f) / 2;
  float y = std::fabs(f.spin.v[1]) * (f.inertia.v[1] * (kWorld_scale * kWorld_scale) + 3.57f) / 2;
  float z = std::fabs(f.spin.v[2]) * (f.inertia.v[2] * (kWorld_scale * kWorld_scale) + 0.44f) / 2;
  bool quiet = t->last_bonus != 0 && f.now - t->last_bonus <= kStunt_quiet_ms;
  if (x > 26.4f || y > 49.98f || z > 3.52f) {
    if (quiet) return 0;
    // In odd gravity the start moves up to the present on every frame, so the half second is never
    // reached there.
    if (t->spin_start == 0 || f.odd_gravity) t->spin_start = f.now;
    if (f.now - t->spin_start > 499) {
      ClearTimersBut(t, f.now);
      return 1;
    }
    return 0;
  }
  // A single frame below the limits starts the spin count again.
  t->spin_start = 0;
  bool tumbling = x > 1.65f || z > 0.22f;
  if (f.wheels_on_ground < 4) {
    t->landing = 0;
    // A wheel touching, or a calm flight, moves last_not_flat on. Only a car tumbling with every
    // wheel off the ground starts the airborne time and notes when it was last on its roof.
    if (f.wheels_on_ground > 0 || !tumbling) {
      t->last_not_flat = f.now;
    } else {
      if (t->airborne_start == 0) t->airborne_start = f.now;
      if (f.up_y < -0.8f) t->upside_down = f.now;
    }
    return 0;
  }
  if (t->last_not_flat == 0) t->last_not_flat = f.now;
  // Example: tumbling from 1000, last on its roof at 2200 and last touching with fewer than four
  // wheels at 3100. That is 2100 ms, at least the 2000 needed, and the roof time lies between the
  // two.
  bool flip = t->airborne_start != 0 && !quiet && t->last_not_flat - t->airborne_start >= 2000 &&
              t->upside_down >= t->airborne_start && t->upside_down <= t->last_not_flat;
  // Ordinary driving on four wheels ends here on each frame and clears the traces of small jumps.
  if (!flip) {
    ClearTimersBut(t, t->last_bonus);
    return 0;
  }
  if (t->landing == 0) {
    // The settled landing has to begin within 299 ms of the last frame that was not flat; after a
    // longer gap the flip is forgotten.
    if (Elapsed(f.now, t->last_not_flat, 299)) {
      ClearTimersBut(t, t->last_bonus);
      return 0;
    }
    t->landing = f.now;
  }
  // Four wheels must stay down for half a second; lifting one sets landing back to 0 above. In odd
  // gravity the payment waits and the timers are kept.
  if (f.now - t->landing >= 500 && !f.odd_gravity) {
    ClearTimersBut(t, f.now);
    return 1;
  }
  return 0;
}

void SetCarSuspension(tCar_spec* car, float give_b, float give_a, float damping, float height_b, float height_a) {
  const tCollision_object* body = car->collision_object;
  // Without a body the mass is 0 and so are the spring and damper rates, while the travel is still
  // set.
  float m = body ? body->mass : 0;
  // The ratio of the axles' distances from the centre of mass shares out the weight. With 1.5 for
  // wheels 0 and 1 and 1.0 for 2 and 3, the shares are 1 / (1.5 + 1) = 0.4 and 1 / (1 / 1.5 + 1) =
  // 0.6: the nearer axle carries more. A wheel level with the centre of mass would divide by zero.
  float r = std::fabs((car->wheel_pos[0].v[2] - car->cmpos.v[2]) / (car->wheel_pos[2].v[2] - car->cmpos.v[2]));
  // The axle of wheels 0 and 1 takes the give of the car file's front blocks.
  float ga = car->front_susp_give * give_a * kWorld_scale;
  float gb = car->rear_susp_give * give_b * kWorld_scale;
  const float root5 = std::sqrt(5.0f);
  // Stiffness times give is fixed by the mass an axle carries, so half the give makes a spring
  // twice as stiff.
  car->spring_rate[0] = 5 * m / ((r + 1) * ga);
  car->spring_rate[1] = 5 * m / ((1 / r + 1) * gb);
  // This is the square root of spring rate times carried mass, scaled by the two damping factors,
  // so a softer spring gets a weaker damper to match.
  car->damper_rate[0] = root5 * m / ((r + 1) * std::sqrt(ga)) * car->damping_ratio * damping;
  car->damper_rate[1] = root5 * m / ((1 / r + 1) * std::sqrt(gb)) * car->damping_ratio * damping;
  car->max_travel[0] = ga + height_a + car->ride_height;
  car->max_travel[1] = gb + height_b + car->ride_height;
  // Comes last because it reads the max_travel values set just above.
  car->lowest_point = GetCarLowestPoint(car);
}

float GetCarLowestPoint(const tCar_spec* car) {
  // Wheel positions and travel are in physics units and are divided into world units; the body's
  // bounds below are already in them.
  float lowest = std::min((car->wheel_pos[0].v[1] - car->max_travel[0]) / kWorld_scale,
                          (car->wheel_pos[2].v[1] - car->max_travel[1]) / kWorld_scale);
  if (car->collision_object) lowest = std::min(lowest, car->collision_object->local_bounds.min.v[1]);
  return lowest;
}

void FlyCar(tCar_spec* car, float dt) {
  tCollision_object* body = car->collision_object;
  qv_actor* actor = car->car_master_actor;
  if (!body || !actor) return;
  uint32_t c = car->control_flags;
  bool k0 = KeySlot(0) != 0;
  // Key 0 wins when both are held, so the two meanings of the steering keys never mix.
  bool k1 = KeySlot(1) != 0 && !k0;
  // 1. Thrust along one of the car's axes.
  int axis = gFly_thrust_axis;
  float change = 0;
  bool thrust = false;
  // Each push replaces the one before, so only one axis is driven in a frame and the later tests
  // below take precedence over the earlier ones.
  auto push = [&](int a, float d) {
    axis = a;
    change = d;
    thrust = true;
  };
  if ((c & kAccelerate) || car->joystick_accel > 0) push(2, -10 * dt);
  if ((c & kBrake) || car->joystick_brake > 0) push(2, 10 * dt);
  if ((c & kFly_up) && k0) push(1, 3 * dt);
  if ((c & kFly_down) && k0) push(1, -3 * dt);
  if ((c & kSteer_left) && k1) push(0, -3 * dt);
  if ((c & kSteer_right) && k1) push(0, 3 * dt);
  // The speed belongs to one axis, so changing the axis starts from rest instead of carrying the
  // old speed into a new direction.
  if (axis != gFly_thrust_axis || (c & kHandbrake)) gFly_speed = 0;
  gFly_thrust_axis = axis;
  // Without thrust the speed falls towards 0, and the last step lands exactly on it; subtracting a
  // full step there would make the car jitter back and forth.
  if (thrust)
    gFly_speed -= change / kWorld_scale;
  else if (std::fabs(gFly_speed) <= 3 * dt)
    gFly_speed = 0;
  else
    gFly_speed -= std::copysign(3 * dt, gFly_speed);
  // 2. Turning rates, kept in the body's spin.
  qv_vector3& w = body->angular_velocity;
  float turn = 0;
  if (!k1 && (c & kSteer_left)) turn += dt;
  if (!k1 && (c & kSteer_right)) turn -= dt;
  // With key 0 the steering keys roll the car, otherwise they turn its heading. The rate not in
  // use is cleared so that it cannot run on.
  float& steer_rate = k0 ? w.v[2] : w.v[1];
  (k0 ? w.v[1] : w.v[2]) = 0;
  // The rate grows while a key is held, reaching 1 radian a second after one second, and stops at
  // once on release. Pressing both directions cancels out and counts as release.
  steer_rate = turn ? steer_rate + turn : 0;
  float pitch = 0;
  if (!k0 && (c & kFly_up)) pitch += dt;
  if (!k0 && (c & kFly_down)) pitch -= dt;
  w.v[0] = pitch ? w.v[0] + pitch : 0;
  // 3. Turn the actor: x and z about its own axes, y about its position.
  qv_matrix34& m = actor->t.t.mat;
  actor->t.type = QV_TRANSFORM_MATRIX34;
  if (w.v[0] != 0) QvMatrix34PreRotateX(&m, QvRadiansToAngle(w.v[0] * dt));
  if (w.v[2] != 0) QvMatrix34PreRotateZ(&m, QvRadiansToAngle(w.v[2] * dt));
  if (w.v[1] != 0) {
    // Turning about the world's y axis would also swing the position round the origin, so the
    // position is taken out for the turn and put back.
    qv_vector3 at{{m.m[3][0], m.m[3][1], m.m[3][2]}};
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0;
    QvMatrix34PostRotateY(&m, QvRadiansToAngle(w.v[1] * dt));
    for (int a = 0; a < 3; ++a) m.m[3][a] = at.v[a];
  }
  // 4. Move along the thrust axis.
  for (int a = 0; a < 3; ++a) {
    // The minus sign is there because the z row points backwards. The velocity is stored in the
    // body as well, so that it agrees with how the actor moved.
    body->velocity.v[a] = -gFly_speed * m.m[gFly_thrust_axis][a];
    m.m[3][a] += dt * body->velocity.v[a];
  }
  // 5. With the steering hold the car loses its pitch and roll, and without
  // key 0 it also follows the ground within a unit of it.
  if (c & kSteering_hold) {
    KeepHeadingOnly(&m);
    float distance;
    qv_vector3 normal;
    // At 0.4 above the ground and a frame of 0.05 s the car drops by 0.2; a negative distance
    // lifts it out of the ground in the same way.
    if (!k0 && FindGroundDistance(vector_values::Translation(m), &distance, &normal) && std::fabs(distance) <= 1) {
      // Ten times the distance a second (never past the ground): a
      // whole ten times each frame would throw the car through it.
      m.m[3][1] -= distance * std::min(1.0f, 10 * dt);
      LieOnGround(&m, normal);
    }
  }
  // 6. The car's direction and position; the body tree follows the actor.
  car->direction = qv_vector3{{-m.m[2][0], -m.m[2][1], -m.m[2][2]}};
  // The car's position is its centre of mass in the world, not the actor's origin, so it has to be
  // taken after the matrix has its final values.
  QvMatrix34ApplyPoint(&car->pos, &body->centre_of_mass, &m);
  ZoltMoveTreeWithActor(body, nullptr);
}

int FindCarCollisionNormal(tCar_spec* car, qv_vector3* direction) {
  // Outside a race, or without a body, the answer is 1 and direction is left as it was.
  if (!gProgram_state.race_running || !car->collision_object) return 1;
  // Raised only for the length of the query, so that code called back from it can tell it apart
  // from real collision handling.
  gCollision_normal_query = 1;
  int result = ZoltFindCollisionNormal(car->collision_object, ZoltGetWorld()->roots, direction, &gWorld_callbacks);
  gCollision_normal_query = 0;
  return result;
}

// A miss, or no world at all, leaves t at 100, and normal and material may then hold old values:
// test t against 1 before using them.
void FindWorldFaceAlongLine(const qv_vector3* start, const qv_vector3* vector, qv_vector3* normal, float* t,
                            qv_material** material) {
  *t = 100;
  if (qv_actor* world = gProgram_state.track.world_actor)
    ZoltFindFaceAlongLine(start, vector, world, normal, t, material, nullptr);
}

void FindWorldFaceAlongScaledLine(const qv_vector3* start, const qv_vector3* vector, qv_vector3* normal, float* t,
                                  qv_material** material) {
  // Start and vector shrink by the same factor, so t is the same fraction of the line in either
  // unit.
  qv_vector3 s, v;
  QvVector3Scale(&s, start, kWorld_unit);
  QvVector3Scale(&v, vector, kWorld_unit);
  FindWorldFaceAlongLine(&s, &v, normal, t, material);
}

// The caller fills in query->body; the hit point and t come back in the query. Unlike the world
// queries, a miss gives t 0 rather than 100, and the returned surface row is 0 as well.
int FindBodyFaceAlongLine(const qv_vector3* start, const qv_vector3* vector, tBody_line_query* query) {
  qv_scalar t = 0;
  const tCollision_face* found = NearestBodyFaceAlongLine(start, vector, query->body, &t, &query->hit);
  query->t = found ? t : 0;
  return found ? MaterialSurfaceRow(found->material) : 0;
}

int FindBodyFaceAlongScaledLine(const qv_vector3* start, const qv_vector3* vector, tBody_line_query* query) {
  qv_vector3 s, v;
  QvVector3Scale(&s, start, kWorld_unit);
  QvVector3Scale(&v, vector, kWorld_unit);
  return FindBodyFaceAlongLine(&s, &v, query);
}

// ---------------------------------------------------------------- debug operations

int gCar_car_collisions = 1;

namespace {
void ShowDebugText(const char* text, int ms) { gHeadup_calls.new_queueable_text(4, 0, ms, -4, text); }
}  // namespace

void ToggleCarCarCollisions() {
  gCar_car_collisions = !gCar_car_collisions;
  ShowDebugText(gCar_car_collisions ? "Car Car Collisions" : "Ghost Cars", 3000);
}

void TogglePhysicsFreeze() {
  gPhysics_frozen = !gPhysics_frozen;
  ShowDebugText(gPhysics_frozen ? "Mechanics Frozen" : "Thawed Mechanics", 3000);
}

void ToggleOpponentsNeutral() {
  gOpponents_stopped = !gOpponents_stopped;
  ShowDebugText(gOpponents_stopped ? "Opponents in neutral" : "Back in gear", 3000);
}

void StepViewedCarDownforce() {
  tCar_spec* car = gRace_calls.get_viewed_car();
  if (!car) return;
  float& d = car->downforce_speed;
  d += 50;
  // The tests run from the top down, which makes the cycle 50, 100 and so on to 300, then 2000,
  // then 50 again: 300 becomes 350 and jumps to 2000, and 2000 becomes 2050 and wraps.
  if (d > 2000)
    d = 50;
  else if (d > 300)
    d = 2000;
  char text[48];
  snprintf(text, sizeof text, "DownForceSpeed %f", double(d));
  ShowDebugText(text, 1500);
}

void SetGurncamDrivingState(int) {}
void PlayGurncamReaction(int) {}
void ResetGurncamForRace() {}
void FreeGurncam() {}
void DrawGurncamView(int) {}
