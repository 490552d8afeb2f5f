// Damage units and wasting: impact damage through the car file's clauses,
// crash attribution and credits, fire stages, wheel wobble and health.
#include "cars/car_damage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cars/crush_data.h"
#include "cars/oil_spills.h"
#include "cars/vehicle_math_local.h"
#include "effects/funk_groove.h"
#include "effects/particles/flames.h"
#include "effects/smash/flashes.h"
#include "effects/smash_specs.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_model.h"
#include "game/data/general_parameters.h"
#include "game/hooks/up_calls.h"
#include "game/records/car.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/replay/replay_buffer.h"
#include "game/roster/race_cars.h"
#include "game/world/world_rays.h"
#include "os/os.h"
#include "physics/zolt/zolt_types.h"
#include "services/game_clock.h"
#include "services/random.h"
#include "sound/game_sound.h"

using namespace vehicle;

namespace {

// The level above which a unit counts as ruined.
constexpr int kRuined = kMax_damage_level;
// Fire stages come every this many levels below 99 (0: the unit never burns).
constexpr int kFire_step[kDamage_unit_count] = {20, 20, 0, 10, 10, 10, 10, 10, 10, 10, 10, 10};
// The clauses' energy unit.
constexpr float kEnergy_scale = 0.7f;
// Wheel wobble: angles in degrees per level above 30, by level mod 8.
constexpr int kWobble_from = 30;
// Both tables are indexed by the damage level mod 8, so the lean jumps between directions as
// damage grows instead of only getting steeper.
constexpr float kWobble_y[8] = {0, -0.15f, 0.4f, 0.15f, -0.4f, 0.25f, 0, -0.25f};
constexpr float kWobble_z[8] = {0.4f, -0.25f, 0, 0.25f, 0, 0.15f, -0.4f, -0.15f};
constexpr float kWobble_sight_range = 32;
// A crash counts only with some energy on either car.
constexpr float kCrash_energy_threshold = 0.00005f;

// Accepts null, so callers can pass the missing second car of a lone hit straight in.
bool IsRaceCar(const tCar_spec* car) { return car && car->driver > 5; }
// Relies on the order of the driver values: everything from kDriver_net_player up counts as a
// player. The car must not be null.
bool IsPlayerCar(const tCar_spec* car) { return car->driver >= kDriver_net_player; }
bool SinglePlayer() { return gNet_mode == eNet_mode_none; }
// Clamped because the result indexes the three-entry award tables in gGeneral.
int Difficulty() { return std::clamp(gProgram_state.difficulty, 0, 2); }

// A float to an int, truncated toward zero; out of range clamps, NaN is 0.
int TruncInt(double v) {
  // Only NaN differs from itself. It has to go first, since clamp would let it through and casting
  // it to int is undefined. The limits are doubles because a float cannot hold 2147483647 exactly.
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// Both box helpers need a collision object; DamageCar checks for one before calling them.
const qv_vector3& BodyBoxMin(const tCar_spec* car) { return car->collision_object->local_bounds.min; }
const qv_vector3& BodyBoxMax(const tCar_spec* car) { return car->collision_object->local_bounds.max; }

// The side of the box nearest the point (ties go to the high face).
int ImpactSide(const qv_vector3& p, const qv_vector3& lo, const qv_vector3& hi) {
  // Each entry is the distance to the nearer face on that axis, negative for a point outside the
  // box. The codes are 0 high y, 1 low y, 2 low x, 3 high x, 4 low z and 5 high z; equal axes are
  // settled z first, then x, then y. In a box of x -1..1, y 0..1, z -2..2 the point (0.9, 0.5, 0)
  // has distances 0.1, 0.5 and 2, so the side is 3.
  float d[3];
  for (int i = 0; i < 3; ++i) d[i] = std::min(p.v[i] - lo.v[i], hi.v[i] - p.v[i]);
  auto low_face = [&](int i) { return p.v[i] - lo.v[i] < hi.v[i] - p.v[i]; };
  if (d[2] <= d[0] && d[2] <= d[1]) return low_face(2) ? 4 : 5;
  if (d[0] <= d[1] && d[0] <= d[2]) return low_face(0) ? 2 : 3;
  return low_face(1) ? 1 : 0;
}

// All conditions must hold. At most two are looked at, an axis outside 0..2 is ignored, and a
// clause without conditions applies everywhere on its side.
bool ClauseApplies(const tDamage_clause& clause, const float fraction[3]) {
  for (int i = 0; i < std::min(clause.condition_count, 2); ++i) {
    const auto& c = clause.conditions[i];
    if (c.axis < 0 || c.axis > 2) continue;
    const float f = fraction[c.axis];
    // Both comparisons are strict, so a fraction equal to the threshold fails in either direction.
    if (c.direction == 1 ? !(f > c.threshold) : !(f < c.threshold)) return false;
  }
  return true;
}

// The damage points an effect of weight n does to the car.
void ApplyClauseEffect(tCar_spec* car, int unit, float n) {
  // Players in a network game take a fixed amount, while a lone player takes twice that behind a
  // random draw. With n = 0.5 that is 7 points on the network and 15 alone. DamageUnit drops
  // amounts below 5, so weak effects leave no mark.
  if (IsPlayerCar(car)) {
    if (!SinglePlayer())
      DamageUnit(car, unit, TruncInt(15 * n));
    else if (PercentageChance(TruncInt(1500 * n)))
      DamageUnit(car, unit, TruncInt(30 * n));
    return;
  }
  // Computer cars get more fragile as the race value rises. A value of 20 doubles the damage, so n
  // = 0.5 costs 10 points; any value below 10 is replaced by 0.5, a factor of 1.025.
  const float race_value = gRace_info.race_value >= 10 ? static_cast<float>(gRace_info.race_value) : 0.5f;
  DamageUnit(car, unit, TruncInt(10 * n * (1 + 0.05f * race_value)));
}

// The local player's screen shakes along the struck side, drawn in the
// order period, y, x.
void ShakeForImpact(int side, float u) {
  // The strength u must not be 0, since the periods divide by it; DamageCar returns before this on
  // a zero u. Harder hits give larger shifts and smaller periods: for side 0, u = 2 draws a period
  // of 0.5 to 2.5 and y of 60 to 120.
  float period, y, x;
  switch (side) {
    case 0:
    case 1:
      period = RandomFloat(1 / u, 5 / u);
      y = RandomFloat(30 * u, 60 * u);
      x = RandomFloat(5 * u, 20 * u);
      break;
    case 2:
    case 3:
      period = RandomFloat(4 / u, 7 / u);
      y = RandomFloat(5 * u, 20 * u);
      x = RandomFloat(50 * u, 100 * u);
      if (side == 3) x = -x;
      break;
    default:
      // Side 4 shakes upwards by 50u..150u; side 5's range runs from -50u to
      // 150u as the table gives it, not negated as side 3's is.
      period = RandomFloat(7 / u, 25 / u);
      y = side == 5 ? RandomFloat(-50 * u, 150 * u) : RandomFloat(50 * u, 150 * u);
      x = RandomFloat(5 * u, 20 * u);
      break;
  }
  gRace_calls.add_screen_shake(x, y, period);
}

// ---------------------------------------------------------------- crash attribution

// The face a car was struck on: the front or back for side hits near them.
int StruckFace(const tCar_spec* car) {
  // The position is a fraction of the body box along z, so a hit on side 3 at 0.1 counts as face
  // 4. A car that was not struck keeps its code 7.
  const int side = car->impact_side;
  if (side >= 0 && side <= 3) {
    if (car->impact_position[2] < 0.25f) return 4;
    if (car->impact_position[2] > 0.75f) return 5;
  }
  return side;
}

// The face leading the car's motion at the step start.
int LeadingFace(const tCar_spec* car) {
  // Uses the same face codes as ImpactSide, so the two can be compared directly. The velocity is
  // the one from before the crash, in the body's frame. A standing car, or one with no single
  // largest axis among x and y, falls through to the z faces.
  const qv_vector3& v = car->step_local_velocity;
  const float ax = std::fabs(v.v[0]), ay = std::fabs(v.v[1]), az = std::fabs(v.v[2]);
  if (ax > ay && ax > az) return v.v[0] < 0 ? 2 : 3;
  if (ay > ax && ay > az) return v.v[1] < 0 ? 1 : 0;
  return v.v[2] < 0 ? 4 : 5;
}

// An unstruck car has face 7, which LeadingFace does not return, so it cannot count as having
// driven into anything.
bool DroveIntoCrash(const tCar_spec* car) { return StruckFace(car) == LeadingFace(car); }

// A player's car driven by its engine: accelerating in the way it moves.
bool UnderPower(const tCar_spec* car) {
  // Forward motion is negative z. A car with vz = -0.01 passes in gear 2 but not in gear 0 or
  // below, and one rolling backwards passes only with the gear at 0 or below.
  const float vz = car->step_local_velocity.v[2];
  if (vz == 0 || (vz > 0) != (car->gear <= 0)) return false;
  return (car->control_flags & kControl_accelerate) || car->joystick_accel > 32768;
}

bool Rams(const tCar_spec* car, const tCar_spec* other) {
  // The rammer must be going at more than a fifth of the other car's speed: 0.01 against 0.04
  // passes, 0.01 against 0.06 does not. Computer cars need no throttle test. Both cars of one
  // crash can pass.
  return DroveIntoCrash(car) && 5 * car->step_speed > other->step_speed && car->step_speed > 0.0005f &&
         (!IsPlayerCar(car) || UnderPower(car));
}

// No wheel down and well clear of the ground under the body. The actor's
// position is taken in the world units it holds here (crashes are dealt with
// after the car's metric sub-step, and twists after the physics step), not
// divided by 6.9 again: that would look for the ground under a point nowhere
// near the car.
bool Airborne(const tCar_spec* car) {
  if (car->wheels_on_ground || !car->car_master_actor || !car->main_model_actor) return false;
  const qv_matrix34& m = car->car_master_actor->t.t.mat;
  // Reads the translation row of the matrix as a vector, which depends on qv_vector3 being three
  // consecutive floats.
  const qv_vector3& offset = reinterpret_cast<const qv_vector3&>(car->main_model_actor->t.t.mat.m[3]);
  qv_vector3 q = Add(Row(m, 3), ToWorld(m, offset));
  // The ground search starts 0.15 above the body point; the same amount is taken off again when
  // the clearance is measured below.
  q.v[1] += 0.15f;
  const float h = GroundHeightUnder(&q);
  // The clearance must be at least four times the body's height offset, so an offset of 0.2 asks
  // for 0.8. A ground height under -100 never counts as airborne.
  return h >= -100 && q.v[1] - h - 0.15f >= 4 * offset.v[1];
}

bool Spinning(const tCar_spec* car) {
  if (!car->collision_object) return false;
  const qv_vector3& w = car->collision_object->angular_velocity;
  return std::fabs(w.v[0]) > 4 || std::fabs(w.v[1]) > 6 || std::fabs(w.v[2]) > 4;
}

// Moves the victim's rise of this step to double and the rammer's to a
// tenth; the victim's rise afterwards is the damage dealt.
int ShiftDamage(tCar_spec* rammer, tCar_spec* victim) {
  // Works on the rise since SnapshotCarForCrash, so it must run before level_at_step_start is
  // refreshed. A victim that went from 20 to 30 ends at 40 with 20 dealt; a rammer that went from
  // 10 to 30 ends at 12.
  int dealt = 0;
  for (tDamage_unit& u : victim->damage_units) {
    const int d = u.level - u.level_at_step_start;
    if (d > 0) u.level = std::min(kRuined, u.level_at_step_start + 2 * d);
    dealt += u.level - u.level_at_step_start;
  }
  for (tDamage_unit& u : rammer->damage_units) {
    const int d = u.level - u.level_at_step_start;
    if (d > 0) u.level = std::max(0, TruncInt(u.level_at_step_start + 0.1 * d));
  }
  return dealt;
}

// Used where two network players ram each other and no damage is shifted between them.
int RiseThisStep(const tCar_spec* car) {
  int rise = 0;
  for (const tDamage_unit& u : car->damage_units) rise += u.level - u.level_at_step_start;
  return rise;
}

// One crash on its way from DoCarCrashDamage through AttributeCrash to CreditCrash. It is filled
// by position, so the field order matters.
struct tCrash {
  tCar_spec* a;
  // Null for a lone hit; a is always a race car.
  tCar_spec* b;
  // Rammer and victim stay null until someone is found to blame.
  tCar_spec* rammer;
  tCar_spec* victim;
  float multiplier;
  bool head_on;
  // Set when the rammer comes from an earlier hit or ram. CreditCrash then leaves the ram memory
  // alone, so remembered crashes cannot keep extending it.
  bool remembered;
  uint32_t now;
};

// The credit for the victim's damage and wasting, to the local player or
// between network players.
void CreditCrash(const tCrash& crash, tCar_spec* rammer, tCar_spec* victim, int dealt) {
  const int difficulty = Difficulty();
  // Cars that take less damage pay more: a damage multiplier of 0.7 gives 1, and 0.35 gives 2.
  const double armour = kEnergy_scale / victim->damage_multiplier;
  // ShiftDamage writes the levels directly without this test, so a victim ruined by the doubling
  // is only noticed here.
  CheckCarWasted(victim);
  if (victim->wasted && !victim->wasted_credited) {
    // Set at once so that the wasting is paid a single time; the snapshot also sets it for a car
    // already wasted when the step begins.
    victim->wasted_credited = 1;
    if (!SinglePlayer()) {
      gNet_game_calls.send_wasted_notice(victim, rammer);
    } else {
      gHeadup_calls.new_announcement(20);
      // Rounds to the nearest hundred: 260 becomes 310, then 3, then 300. The armour is squared
      // here but enters only once in the damage credit.
      gHeadup_calls.award_credits(100 * TruncInt((armour * armour * gGeneral.wasted_credits[difficulty] + 50) * 0.01));
      gHeadup_calls.award_time(gGeneral.wasted_time_award[difficulty]);
    }
  }
  victim->last_hit_time = crash.now;
  victim->last_hit_by = rammer;
  if (!crash.remembered) {
    victim->last_ram_time = crash.now;
    victim->last_rammer = rammer;
  }
  float multiplier = crash.multiplier;
  // Stunts stack on the head-on factor: a head-on crash with a spinning victim gives 4. The
  // credits cap the product at 8.
  if (Spinning(victim)) multiplier *= 2;
  if (Airborne(crash.a)) multiplier *= 2;
  if (crash.b && Airborne(crash.b)) multiplier *= 2;
  const int paid = TruncInt(armour * dealt);
  // Network games pay no damage credits, only the wasted notice above.
  if (!SinglePlayer() || victim->no_damage_credit) return;
  const int credits =
      100 * TruncInt((gGeneral.damage_credit_factor[difficulty] * paid * std::min(multiplier, 8.0f) + 50) * 0.01);
  // Returning here skips the refresh at the end, so damage too small to pay still counts as this
  // step's rise.
  if (credits == 0 && !victim->wasted) return;
  if (!victim->wasted) {
    gHeadup_calls.award_credits(std::min(credits, 2000));
    // Rounds to the nearest five, at most 90: a product of 12 gives 10 and 13 gives 15.
    gHeadup_calls.award_time(std::min(5 * TruncInt((gGeneral.damage_time_factor[difficulty] * paid + 2.5) * 0.2), 90));
    if (crash.b) {
      if (crash.head_on)
        gHeadup_calls.new_announcement(19);
      else if (multiplier > 2)
        gHeadup_calls.new_announcement(3);
      else if (multiplier > 1)
        gHeadup_calls.new_announcement(2);
    }
  }
  // The same damage is not paid twice.
  for (tDamage_unit& u : victim->damage_units) u.level_at_step_start = u.level;
}

// Who rammed whom, the damage shift and the credit. Returns 1 when a lone
// hit comes long after the car was last hit: nothing more is done.
bool AttributeCrash(tCrash* crash) {
  // Looks for a rammer in this order: the present crash, or the hit memory for a lone hit, and
  // then the ram memory. The damage is shifted before the credit because the payment depends on
  // the doubled rise.
  tCar_spec* a = crash->a;
  tCar_spec* b = crash->b;
  const uint32_t now = crash->now;
  // Hit memory: a player driving into another car under power.
  if (b && IsPlayerCar(a) && DroveIntoCrash(a) && UnderPower(a)) {
    b->last_hit_time = now;
    b->last_hit_by = a;
  } else if (b && !IsPlayerCar(a) && IsPlayerCar(b) && DroveIntoCrash(b) && UnderPower(b)) {
    a->last_hit_time = now;
    a->last_hit_by = b;
  }
  crash->multiplier = 1;
  if (!b) {
    // A lone hit is paid to whoever hit the car shortly before.
    if (now - a->last_hit_time >= kHit_memory_ms) return true;
    crash->rammer = a->last_hit_by;
    crash->victim = a;
    crash->remembered = true;
  } else {
    bool a_rams = Rams(a, b);
    const bool b_rams = Rams(b, a);
    // Two network players ramming each other are both credited, each for the damage the other
    // took, and nothing is shifted.
    if (!SinglePlayer() && a_rams && b_rams) {
      CreditCrash(*crash, b, a, RiseThisStep(a));
      CreditCrash(*crash, a, b, RiseThisStep(b));
      return false;
    }
    // Car a wins when both ram, so a local player in place b needs this to be named the rammer.
    if (b_rams && b->driver == kDriver_local_player) a_rams = false;
    if (a_rams || b_rams) {
      crash->rammer = a_rams ? a : b;
      crash->victim = a_rams ? b : a;
      // Both cars must be struck on face 4, both moving, and their directions nearly opposite: for
      // unit directions, -0.7 allows about 45 degrees off a straight line.
      crash->head_on = StruckFace(a) == 4 && StruckFace(b) == 4 && a->step_speed > 0.001f && b->step_speed > 0.001f &&
                       Dot(a->step_direction, b->step_direction) < -0.7f;
      if (crash->head_on) crash->multiplier = 2;
    }
  }
  // A ram shortly before decides who pays, unless a player's ram is known.
  if (!(crash->rammer && IsPlayerCar(crash->rammer) && crash->victim)) {
    // Clock differences are unsigned, so they stay right when the millisecond counter wraps.
    if (b && b->last_rammer == a && now - b->last_ram_time < kRam_memory_ms) {
      crash->rammer = a;
      crash->victim = b;
      crash->remembered = true;
    } else if (b && a->last_rammer == b && now - a->last_ram_time < kRam_memory_ms) {
      crash->rammer = b;
      crash->victim = a;
      crash->remembered = true;
    } else if (!b && now - a->last_ram_time < kRam_memory_ms && a->last_rammer) {
      crash->rammer = a->last_rammer;
      crash->victim = a;
      crash->remembered = true;
    }
  }
  // With nobody to blame, both cars keep the damage exactly as it was done.
  if (!crash->rammer || !crash->victim) return false;
  const int dealt = ShiftDamage(crash->rammer, crash->victim);
  if (crash->rammer->driver == kDriver_local_player || !SinglePlayer())
    CreditCrash(*crash, crash->rammer, crash->victim, dealt);
  return false;
}

// ---------------------------------------------------------------- wobble

uint16_t DegreesToAngle(float degrees) {
  // A full turn is 65536, so -4.8 degrees becomes 355.2 and then 64662. Only one turn is added,
  // which is enough for the small wobble angles.
  if (degrees < 0) degrees += 360;
  return static_cast<uint16_t>(std::clamp(degrees * (65536.0f / 360.0f), 0.0f, 65535.0f));
}

void WobbleWheel(qv_actor* actor, uint16_t about_y, uint16_t about_z) {
  // The rotations multiply into the matrix as it stands, so calling this twice on an unchanged
  // matrix adds up the tilt.
  if (!actor) return;
  QvMatrix34PreRotateY(&actor->t.t.mat, about_y);
  QvMatrix34PreRotateZ(&actor->t.t.mat, about_z);
}

void WobbleCarWheels(tCar_spec* car) {
  for (int wheel = 0; wheel < 4; ++wheel) {
    qv_actor* actor = car->wheel_actors[wheel];
    if (!actor) continue;
    const int v = car->damage_units[kFirst_wheel_unit + wheel].level;
    if (v <= kWobble_from || gRace_calls.race_is_over()) {
      car->wheel_wobble[wheel] = 0;
      continue;
    }
    // The test depends only on the car's position, so one failure ends the work for all its
    // wheels.
    if (gRace_calls.is_point_out_of_sight(&car->pos, kWobble_sight_range)) return;
    const float e = static_cast<float>(v - kWobble_from);
    // Level 42 is 12 above the threshold and 42 mod 8 is 2, so the wheel turns 12 x 0.4 = 4.8
    // degrees about y and none about z.
    const uint16_t about_y = DegreesToAngle(e * kWobble_y[v % 8]);
    const uint16_t about_z = DegreesToAngle(e * kWobble_z[v % 8]);
    WobbleWheel(actor, about_y, about_z);
    // Wheels 0 and 1 have a second actor at index 4 and 5, which must tilt by the same angles to
    // stay lined up.
    if (wheel < 2) WobbleWheel(car->wheel_actors[4 + wheel], about_y, about_z);
    if (SinglePlayer() || car->driver == kDriver_local_player) {
      const float c = car->driven_wheel_spin_refs[wheel] >= 0 ? car->driven_wheel_circumference
                                                              : car->non_driven_wheel_circumference;
      // Read from the matrix after both rotations, so it must follow the WobbleWheel calls.
      car->wheel_wobble[wheel] = std::fabs(0.16f * c * actor->t.t.mat.m[0][1]);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- the step

void SnapshotCarForCrash(tCar_spec* car) {
  // Must run before the step does any damage: the crash code measures damage, speed and direction
  // against these values.
  for (tDamage_unit& u : car->damage_units) u.level_at_step_start = u.level;
  car->impact_energy = 0;
  // 7 means not struck yet; DamageCar records only the first car contact while it still reads 7.
  car->impact_side = 7;
  if (car->car_master_actor) car->step_matrix = car->car_master_actor->t.t.mat;
  car->wasted_credited = car->wasted;
  car->step_speed = car->speed;
  car->step_direction = car->direction;
  if (const tCollision_object* body = car->collision_object) {
    car->step_velocity = body->velocity;
    car->step_local_velocity = ToFrame(body->matrix, body->velocity);
  }
}

void RememberDamageValues(tCar_spec* car) {
  // UpdateDamageEffects compares against these levels, so calling this alone accepts the present
  // damage without starting fires.
  for (tDamage_unit& u : car->damage_units) u.level_at_last_effects = u.level;
}

// ---------------------------------------------------------------- units

void DamageUnit(tCar_spec* car, int unit, int amount) {
  if (unit < 0 || unit >= kDamage_unit_count) return;
  // Amounts below 5 are lost, not saved up, and a player's driver unit cannot be hurt.
  if ((IsPlayerCar(car) && unit == kUnit_driver) || amount < 5 || car->invulnerable) return;
  tDamage_unit& u = car->damage_units[unit];
  // Summed in 64 bits so a huge amount cannot overflow. An amount of 5 to 9 that would reach the
  // ruined level is dropped whole; it takes 10 or more to ruin a unit.
  const int64_t raised = int64_t{u.level} + amount;
  if (raised < kRuined)
    u.level = static_cast<int>(raised);
  else if (amount >= 10)
    u.level = kRuined;
  if (CheckCarWasted(car) || car->driver == kDriver_opponent) return;
  if (!SinglePlayer()) return;
  const tDamage_unit* units = car->damage_units;
  // Oil spills when engine and transmission both worked at the step start and one is ruined now. A
  // car wasted by this damage has already left above.
  const bool was_running =
      units[kUnit_engine].level_at_step_start < kRuined && units[kUnit_transmission].level_at_step_start < kRuined;
  if (was_running && (units[kUnit_engine].level >= kRuined || units[kUnit_transmission].level >= kRuined))
    SpillOilUnderCar(car);
}

void DamageAllUnits(tCar_spec* car, int least, int most) {
  // Each unit gets its own draw, and draws below 5 do nothing.
  for (int unit = 0; unit < kDamage_unit_count; ++unit) DamageUnit(car, unit, RandomInt(least, most));
  // Lifts the car well over kCrash_energy_threshold, so a following crash check between two cars
  // counts.
  car->impact_energy += 0.5f;
}

void DamageCar(tCar_spec* car, const qv_vector3* impact_point, const qv_vector3* impulse, int other_car_present) {
  const float magnitude = Length(*impulse);
  // A contact with another car goes on even without an impulse, because the struck side is still
  // needed to decide who rammed whom.
  if ((magnitude == 0 && !other_car_present) || !car->collision_object) return;
  const qv_vector3& p = *impact_point;
  const qv_vector3& lo = BodyBoxMin(car);
  const qv_vector3& hi = BodyBoxMax(car);
  const int side = ImpactSide(p, lo, hi);
  float fraction[3];
  for (int i = 0; i < 3; ++i) {
    const float size = hi.v[i] - lo.v[i];
    // A box with no extent on an axis places the hit in its middle instead of dividing by zero.
    fraction[i] = size > 0 ? (p.v[i] - lo.v[i]) / size : 0.5f;
  }
  float u = magnitude * car->damage_multiplier / kEnergy_scale;
  // Recorded before the invulnerable test, so a car that takes no damage can still be named as
  // rammer or victim.
  if (other_car_present && car->impact_side == 7) {
    car->impact_side = side;
    for (int i = 0; i < 3; ++i) car->impact_position[i] = fraction[i];
  }
  if (u == 0 || car->invulnerable) return;
  // Hits on the underside without another car, such as landings, count half.
  if (!other_car_present && side == 1) u *= 0.5f;
  const tDamage_clause* clauses = car->damage_clauses[side];
  for (int i = 0; clauses && i < car->damage_clause_count[side]; ++i) {
    const tDamage_clause& clause = clauses[i];
    if (!ClauseApplies(clause, fraction)) continue;
    for (int e = 0; e < std::min(clause.effect_count, 4); ++e)
      ApplyClauseEffect(car, clause.effects[e].damage_unit, clause.effects[e].factor * u);
  }
  if (car->driver == kDriver_local_player) ShakeForImpact(side, u);
}

// ---------------------------------------------------------------- wasting

int CheckCarWasted(tCar_spec* car) {
  // Returns 1 only when the car turns out wasted in this call; for a car already marked it returns
  // 0.
  if (car->wasted) return 0;
  const tDamage_unit* units = car->damage_units;
  bool wheel_left = false;
  // One wheel unit below the ruined level is enough here; engine, transmission and driver must
  // each be below it.
  for (int i = kFirst_wheel_unit; i < kFirst_wheel_unit + 4; ++i) wheel_left |= units[i].level < kRuined;
  if (units[kUnit_engine].level < kRuined && units[kUnit_transmission].level < kRuined &&
      units[kUnit_driver].level < kRuined && wheel_left)
    return 0;
  if (PercentageChance(gWasted_explosion_chance)) {
    if (car->car_master_actor && car->main_model_actor && car->main_model_actor->model) {
      const qv_bounds3& bounds = car->main_model_actor->model->bounds;
      StartExplosion(&gWasted_explosion, car->car_master_actor, &bounds, &bounds.min);
    }
    tN7_outlet* outlet = GetSoundOutlet(kSound_outlet_effects);
    if (car->driver == kDriver_local_player) {
      PlayGameSound(outlet, gWasted_explosion_sound);
    } else {
      const float still[3] = {0, 0, 0};
      PlaySoundAt(outlet, gWasted_explosion_sound, car->pos.v, still, 1, 255, 0x10000, 0x10000);
    }
  }
  // A network client shows the explosion but does not mark the car itself.
  if (gNet_mode == eNet_mode_client) return 1;
  MarkCarWasted(car);
  if (!SinglePlayer()) return 1;
  // Half the time the old fires are put out and a shorter fire is added; the long fire below
  // starts in both cases.
  if (RandomInt(0, 1) != 0) {
    DouseCarFlames(car);
    BurnWastedCar(car, 0, RandomInt(0, kDamage_unit_count - 1), 20000);
  }
  BurnWastedCar(car, 0, RandomInt(0, kDamage_unit_count - 1), 180000);
  return 1;
}

void MarkCarWasted(tCar_spec* car) {
  if (SinglePlayer() && car->driver == kDriver_local_player) gRace_calls.race_over(5);
  // Set before the opponents still running are counted below.
  car->wasted = 1;
  gRace_calls.add_recent_event(car->index);
  if (SinglePlayer() && GetCarCount(kVehicle_opponent) > 0 && gRace_calls.count_opponents_running() == 0) {
    gHeadup_calls.new_queueable_text(4, 0, 5000, -4, GetMiscText(10));
    gRace_calls.race_over(2);
  }
  SpillOilUnderCar(car);
  if (SinglePlayer()) {
    KillGroovidelics(car->index);
    KillFunkotronics(car->index);
  }
}

// ---------------------------------------------------------------- crashes

int DoCarCrashDamage(tCar_spec* a, tCar_spec* b) {
  // Kept as copies because the cars' own energies are cleared below, before the return value is
  // worked out.
  float energy_a = IsRaceCar(a) ? a->impact_energy : 0;
  float energy_b = IsRaceCar(b) ? b->impact_energy : 0;
  if (!IsRaceCar(a)) {
    if (!IsRaceCar(b)) return 0;
    // A lone race car is moved into place a, so the code below can count on a being valid and only
    // has to test b.
    a = b;
    energy_a = energy_b;
    b = nullptr;
  }
  if (!IsRaceCar(b)) {
    b = nullptr;
    energy_b = 0;
  }
  // A crash is ignored if either car had already been wasted, or if two cars met with hardly any
  // energy. A lone hit needs no minimum.
  const bool crash_counts = !(a->wasted_credited || (b && b->wasted_credited) ||
                              (b && !(energy_a > kCrash_energy_threshold || energy_b > kCrash_energy_threshold)));
  if (crash_counts) {
    tCrash crash{a, b, nullptr, nullptr, 1, false, false, OsClockMs()};
    if (AttributeCrash(&crash)) return 1;
    a->impact_energy = 0;
    if (b) b->impact_energy = 0;
  }
  return TruncInt(energy_a) != 0 || (b && energy_b != 0);
}

// ---------------------------------------------------------------- effects

int DamageFireStage(int unit, int level, int previous_level) {
  if (unit < 0 || unit >= kDamage_unit_count) return -1;
  const int k = kFire_step[unit];
  // Only a rise in damage can start a fire.
  if (k == 0 || level <= previous_level) return -1;
  const int stage = (kRuined - level) / k;
  // Stages run from 2 down to 0 as damage grows, each reported on entry. With step 10 and a ruined
  // level of 99, going from 65 to 72 moves from 3 to 2 and returns 2; going on to 75 stays at 2
  // and returns -1.
  return stage != (kRuined - previous_level) / k && stage <= 2 ? stage : -1;
}

void UpdateDamageEffects(tCar_spec* car) {
  if (!IsRaceCar(car)) return;
  for (int i = 0; i < kDamage_unit_count; ++i) {
    const tDamage_unit& u = car->damage_units[i];
    const int stage = DamageFireStage(i, u.level, u.level_at_last_effects);
    if (stage >= 0) BurnDamagedCar(car, i, stage);
  }
  // Must follow the loop, or no rise would be left to compare; doing it each time keeps a stage
  // from starting twice.
  RememberDamageValues(car);
}

void WobbleDamagedWheels(uint32_t) {
  if (gGame_clock.replay_playing && IsReplayPaused()) return;
  for (int i = 0; i < gActive_car_count; ++i) {
    tCar_spec* car = gActive_car_list[i];
    // Cars with twisted crush data keep their wheels as they are; a car without crush data is
    // still wobbled.
    if (!IsRaceCar(car) || (car->crush_data && car->crush_data->twisted)) continue;
    WobbleCarWheels(car);
  }
}

int CarHealthPercent(const tCar_spec* car) {
  if (car->wasted) return 0;
  const tDamage_unit* units = car->damage_units;
  int wheels = 0;
  // The wheels count by their average, so a single wheel at 80 weighs 20 and leaves 80 percent
  // health. Damage to the remaining units does not show here.
  for (int i = kFirst_wheel_unit; i < kFirst_wheel_unit + 4; ++i) wheels += units[i].level;
  const int worst =
      std::max({units[kUnit_engine].level, units[kUnit_transmission].level, units[kUnit_driver].level, wheels / 4});
  return 100 - worst;
}
