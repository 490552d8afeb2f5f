// The contact response of the physics world and the tyres' effects.
#include "cars/collision_response.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "cars/car_damage.h"
#include "cars/car_set_up.h"
#include "cars/crush/car_splitting.h"
#include "cars/crush/crush_impacts.h"
#include "cars/crush/jointed_parts.h"
#include "cars/non_car_physics.h"
#include "cars/vehicle_math_local.h"
#include "cars/vehicle_model.h"
#include "effects/particles/flames.h"
#include "effects/particles/smoke.h"
#include "effects/particles/sparks.h"
#include "effects/smash/smash_queue.h"
#include "effects/smash_processing.h"
#include "engine/math/qv_convert.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "game/data/general_parameters.h"
#include "game/data/options.h"
#include "game/hooks/up_calls.h"
#include "game/net/net_player_list.h"
#include "game/records/car.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/replay/replay_recording.h"
#include "physics/zolt/zolt.h"
#include "services/game_clock.h"
#include "services/random.h"
#include "sound/game_sound.h"

namespace {

using namespace vehicle;

// Bodies of this owner kind hold a tPhysical_head as owner, be it a car or a physical non-car
// object; the head's driver tells the two apart.
constexpr uint8_t kCar_owner = 1;
constexpr uint8_t kTraffic_owner = 16;
constexpr float kPed_least_impact = 0.0005f;
// Least dot product of two contact normals that still lets their contacts join one impact.
constexpr float kSame_direction = 0.707107f;  // cos 45 degrees
// Compared with a squared speed, so a body counts as moving above 0.03 world units, the root of
// 0.0009.
constexpr float kMoving_squared = 0.0009f;
// Body velocities are in world units, so the metres are divided by kWorld_scale before the
// comparison.
constexpr float kHard_landing = -20 / kWorld_scale;  // 20 m/s downwards
constexpr float kCamera_reach_squared = 200.0f;
constexpr uint32_t kPlayer_contact_memory = 5000;
// Set against the squared length of the scaled impulse, so a hit is recorded from a length of
// about 0.055 up.
constexpr float kRecorded_energy = 0.003f;
constexpr int kQuiet = 30;
constexpr int kCrash_sound = 5000, kScrape_sound = 5010, kTyre_sound = 9000;
constexpr int kPitch_low = 49152, kPitch_high = 81920, kSpeed = 65536;

// A tyre sound slot shared by all cars. The car field names who started the sound, so
// StopCarSkidSounds can end that car's sounds and leave the others.
struct tTyre_sound {
  tN7_tag tag;
  tCar_spec* car;
  int volume;
};
struct tHeld_sound {
  tN7_tag tag;
  int last_volume;
};

std::array<tTyre_sound, 2> gTyre_sounds{};
tHeld_sound gScrape_sound{};
tHeld_sound gCrash_sound{};

const qv_vector3 kNo_velocity{};

tN7_outlet* CarOutlet() { return GetSoundOutlet(kSound_outlet_effects); }

// A row outside the table falls back to row 0, so callers can hand on any row without a range
// check of their own.
const tMaterial_modifiers& SurfaceRow(int row) {
  return gRace_info.material_modifiers[row >= 0 && row < kMaterial_modifier_rows ? row : 0];
}

// One of count sounds from first at a random pitch, both drawn as it
// starts from the sound's own numbers: whether it starts hangs on whether
// the last one still plays, which follows the mixer's clock (and a machine
// without sound plays none), and the race's numbers must follow only the
// clock, the input and the seed.
tN7_tag PlayCarSound(int first, int count, const qv_vector3& point, const qv_vector3& velocity, int volume) {
  // With first 5000 and count 5 this picks one of the ids 5000 to 5004.
  const int id = first + SoundRandomInt(0, count - 1);
  const int pitch = SoundRandomInt(kPitch_low, kPitch_high);
  return PlaySoundAt(CarOutlet(), id, point.v, velocity.v, 1, volume, pitch, kSpeed);
}

// The car or physical non-car object of a body (owner kind 1), else NULL.
tPhysical_head* HeadOfBody(const tCollision_object* body) {
  // The kind must be tested before the cast: bodies of other kinds have owners that are no
  // tPhysical_head.
  if (!body || body->owner_kind != kCar_owner || !body->owner) return nullptr;
  return static_cast<tPhysical_head*>(body->owner);
}

// This test is what makes the casts from tPhysical_head to tCar_spec valid. A physical object has
// a lower driver value and a smaller claim: its head only.
bool IsRaceCar(const tPhysical_head* head) { return head && head->driver > kDriver_non_car + 1; }

// The car of a body: a car in the race (driver above 5), else NULL.
tCar_spec* CarOfBody(const tCollision_object* body) {
  tPhysical_head* head = HeadOfBody(body);
  return IsRaceCar(head) ? static_cast<tCar_spec*>(head) : nullptr;
}

bool IsPedBone(const tCollision_object* body) {
  return body && body->owner_kind >= 2 && body->owner_kind <= 4 && body->owner;
}

bool IsSmashableFace(const tCollision_face* face) {
  const char* material = face->material ? face->material->identifier : nullptr;
  const char* actor = face->actor ? face->actor->identifier : nullptr;
  if (IsSmashableName(material) || IsSmashableName(actor)) return true;
  // The test of actor[0] keeps an empty name from being read past its end. The cast is needed
  // because a plain char may be signed, and 0xA3 would then never compare equal.
  return actor && actor[0] && static_cast<unsigned char>(actor[1]) == 0xA3;
}

// A body of a non-car type with a template ("&" and two digits).
bool IsTemplatedNonCar(const tCollision_object* body) {
  const char* name = body && body->actor ? body->actor->identifier : nullptr;
  return name && name[0] == '&' && NonCarTemplateOfName(name) != nullptr;
}

// The world velocity of a body at a point of its frame (measured from the
// body's origin, as the smash and spark code expect).
qv_vector3 VelocityAt(const tCollision_object* body, const qv_vector3& body_point) {
  // A point of a turning body moves at v + w x r. Both velocities are in the body's frame, so they
  // are added there and the sum is turned into the world.
  return ToWorld(body->matrix, Add(body->local_velocity, Cross(body->angular_velocity, body_point)));
}

// Phase 1 for one contact: the smash result, -1 when nothing smashed; sets
// *smashed when a smash was tried.
float SmashContact(const tCollision_contact& c, float magnitude, bool* smashed) {
  *smashed = false;
  // A contact without another body is one with the world, where the face decides whether anything
  // can smash.
  if (!c.other) {
    if (!c.face || !IsSmashableFace(c.face)) return -1;
    tCollision_object* body = c.body;
    // Contact points are measured from the centre of mass, while the matrix and VelocityAt work
    // from the body's origin, hence the shift.
    const qv_vector3 body_point = Add(body->centre_of_mass, c.point_a);
    const qv_vector3 point =
        c.kind != 0 ? PointToWorld(body->matrix, body_point) : PointOnContactFace(c.face, c.point_b);
    const qv_vector3 velocity = VelocityAt(body, body_point);
    const qv_vector3 impulse = ToWorld(body->matrix, Scale(c.normal_a, magnitude));
    *smashed = true;
    return SmashAtContact(body, c.face, magnitude, &point, &velocity, &impulse, 1, 0);
  }
  // When both bodies have templates the contact's first one is taken, so one contact tries one
  // object only. Point and normal below must come from the same side as the body.
  const bool first = IsTemplatedNonCar(c.body);
  if (!first && !IsTemplatedNonCar(c.other)) return -1;
  tCollision_object* body = first ? c.body : c.other;
  const qv_vector3 body_point = Add(body->centre_of_mass, first ? c.point_a : c.point_b);
  const qv_vector3 point = PointToWorld(body->matrix, body_point);
  const qv_vector3 velocity = VelocityAt(body, body_point);
  const qv_vector3 impulse =
      Scale(ToWorld(body->matrix, Scale(first ? c.normal_a : c.normal_b, magnitude)), kWorld_scale);
  *smashed = true;
  return SmashFromCollision(body, body->actor, magnitude, &point, &velocity, &impulse, 0);
}

// One side of an impact, in its body's frame.
struct tImpact_side {
  tCollision_object* body;
  // Members' points weighted by their magnitudes, still measured from the centre of mass;
  // mean_point and points are measured from the body's origin.
  qv_vector3 point_sum;
  qv_vector3 impulse;
  qv_vector3 mean_point;
  int count;
  qv_vector3 points[kMax_impact_members];
};

struct tImpact {
  float total;  // M, the members' magnitudes added
  int first;    // the first member's index
  tImpact_side side[2];
};

// The sums grow for either side, but the world side has no body and so keeps no points.
void AddMember(tImpact_side& s, float m, const qv_vector3& point, const qv_vector3& normal) {
  s.point_sum = Add(s.point_sum, Scale(point, m));
  s.impulse = Add(s.impulse, Scale(normal, m));
  if (s.body && s.count < kMax_impact_members) s.points[s.count++] = Add(s.body->centre_of_mass, point);
}

// Gathers contact i and the later like contacts not yet done into one impact.
void GatherImpact(tCollision_contact* contacts, const float* magnitudes, int count, int i, uint8_t* done,
                  tImpact* impact) {
  const tCollision_contact& ci = contacts[i];
  *impact = tImpact{};
  impact->first = i;
  impact->side[0].body = ci.body;
  impact->side[1].body = ci.other;
  int members = 0;
  // A fifth like contact is not marked done and so opens an impact of its own later: six like
  // contacts become one impact of four and one of two.
  for (int j = i; j < count && members < kMax_impact_members; ++j) {
    if (done[j]) continue;
    const tCollision_contact& cj = contacts[j];
    // The first contact is always a member. Others need the same two bodies and a normal within 45
    // degrees, so a car wedged between floor and wall gets two impacts.
    const bool same =
        j == i || (cj.body == ci.body && cj.other == ci.other && Dot(cj.normal_a, ci.normal_a) > kSame_direction);
    // The same pair may be listed the other way round. Then normal_b is the one in the frame of
    // the first contact's body, so it is compared with normal_a.
    const bool swapped =
        !same && cj.body == ci.other && cj.other == ci.body && Dot(cj.normal_b, ci.normal_a) > kSame_direction;
    if (!same && !swapped) continue;
    done[j] = 1;
    ++members;
    const float m = magnitudes[j];
    impact->total += m;
    // Side 0 stays the first contact's body whichever way round the member lists the pair. Side 1
    // takes the opposite push, so its normal is negated in both branches.
    if (same) {
      AddMember(impact->side[0], m, cj.point_a, cj.normal_a);
      AddMember(impact->side[1], m, cj.point_b, Scale(cj.normal_b, -1));
    } else {
      AddMember(impact->side[0], m, cj.point_b, cj.normal_b);
      AddMember(impact->side[1], m, cj.point_a, Scale(cj.normal_a, -1));
    }
  }
  for (tImpact_side& s : impact->side) {
    // A total of 0 would divide by zero; mean_point then stays at the origin.
    if (!s.body || impact->total == 0) continue;
    // The mean leans to the stronger members: magnitudes 1 and 3 at x 0 and 4 give 12 / 4 = 3, to
    // which the centre of mass is added.
    s.mean_point = Add(Scale(s.point_sum, 1 / impact->total), s.body->centre_of_mass);
  }
}

// a and b may be NULL (a side that is no car in the race).
void UpdateEffectsAfterCrash(tCar_spec* a, tCar_spec* b) {
  if (!DoCarCrashDamage(a, b)) return;
  UpdateDamageEffects(a);
  UpdateDamageEffects(b);
}

bool Moving(const tCollision_object* body) { return body && Dot(body->velocity, body->velocity) > kMoving_squared; }

void ScrapeSound(const qv_vector3& point, const qv_vector3& velocity, int row) {
  if (SurfaceRow(row).scrape_sound == -1) return;
  // The speed times 7 is made a whole number before the scaling, so the volume moves in steps of
  // kWorld_scale and not one by one.
  const int S = ClampToInt32(float(ClampToInt32(Length(velocity) * 7)) * kWorld_scale);
  const bool playing = GameSoundStillPlaying(gScrape_sound.tag);
  // A playing scrape is only ever made louder. With last_volume 80, a speed worth 60 changes
  // nothing, while one worth 120 raises the volume and is remembered.
  if ((playing || S <= kQuiet) && S > gScrape_sound.last_volume) {
    ChangeGameSoundVolume(gScrape_sound.tag, S);
    gScrape_sound.last_volume = S;
  }
  // A new scrape waits until the last one has ended, and its start replaces last_volume, so an
  // earlier loud scrape does not hold back a quieter one.
  if (!playing && S > kQuiet) {
    gScrape_sound.tag = PlayCarSound(kScrape_sound, 3, point, kNo_velocity, S);
    gScrape_sound.last_volume = S;
  }
}

// A car or physical object against another, against any other body or
// against the world. Objects take no damage, but their knocks spark and
// sound as cars' do.
void CarImpact(tImpact& impact, const tCollision_contact& first) {
  tImpact_side& a_side = impact.side[0];
  tImpact_side& b_side = impact.side[1];
  tPhysical_head* a_head = HeadOfBody(a_side.body);
  tPhysical_head* b_head = HeadOfBody(b_side.body);
  tCar_spec* a = CarOfBody(a_side.body);
  tCar_spec* b = CarOfBody(b_side.body);
  tCollision_object* body = a_side.body;
  // Each side is handed its own point, impulse and member points, as these are in that body's
  // frame. A side that is an object passes NULL for itself but is still named as the other's
  // opponent.
  if (b_head) {
    CarHitCar(a, &a_side.mean_point, &a_side.impulse, b_head, a_side.count, a_side.points);
    CarHitCar(b, &b_side.mean_point, &b_side.impulse, a_head, b_side.count, b_side.points);
    UpdateEffectsAfterCrash(a, b);
    // Damage is already dealt by now; only sparks and sound depend on one of the two bodies
    // moving.
    if (Moving(body) || Moving(b_side.body)) {
      qv_vector3 point = PointToWorld(body->matrix, a_side.mean_point);
      qv_vector3 velocity = VelocityAt(body, a_side.mean_point);
      qv_vector3 impulse = Scale(ToWorld(body->matrix, a_side.impulse), kWorld_scale);
      // Copies taken before the spark call, so the sound does not depend on what that call does
      // with its arguments.
      const qv_vector3 world_point = point, world_impulse = impulse;
      CreateCarCrashSparks(&point, &velocity, &impulse, a, b);
      PlayCrashSound(&world_impulse, &world_point, 0);
    }
    return;
  }
  CarHitCar(a, &a_side.mean_point, &a_side.impulse, nullptr, a_side.count, a_side.points);
  // Against a pedestrian or a traffic car the work here ends with the car's own hit; PedImpact and
  // TrafficImpact see to the other side.
  if (b_side.body) return;
  qv_vector3 impulse_sum = a_side.impulse;
  // Only the sparks and the crash sound get the doubled impulse. CarHitCar has already been given
  // the plain one, so a hard landing does no extra damage.
  if (body->velocity.v[1] < kHard_landing) impulse_sum = Scale(impulse_sum, 2);
  UpdateEffectsAfterCrash(a, nullptr);
  if (!Moving(body)) return;
  // The first contact's face stands for the whole impact, even when the other members touch faces
  // of another material.
  const int row = FaceSurfaceRow(first.face);
  const qv_vector3 point = PointToWorld(body->matrix, a_side.mean_point);
  qv_vector3 velocity = VelocityAt(body, a_side.mean_point);
  const qv_vector3 impulse = Scale(ToWorld(body->matrix, impulse_sum), kWorld_scale);
  CreateCollisionSparks(&point, &velocity, &impulse, SurfaceRow(row).sparkiness, a);
  PlayCrashSound(&impulse, &point, row);
  ScrapeSound(point, velocity, row);
}

void PedImpact(const tImpact& impact, const tCollision_contact& first, float magnitude) {
  const tImpact_side& s0 = impact.side[0];
  const tImpact_side& s1 = impact.side[1];
  // Exactly one side must be a bone, so two bones touching each other do nothing. The magnitude
  // passed on is the first member's, not the impact's total.
  if (IsPedBone(s0.body) && !IsPedBone(s1.body)) {
    const qv_vector3 point = PointToWorld(s0.body->matrix, s0.mean_point);
    gAi_calls.hit_ped_with_car(s0.body, s1.body, first.face, magnitude, &point);
  } else if (IsPedBone(s1.body) && !IsPedBone(s0.body)) {
    const qv_vector3 point = PointToWorld(s1.body->matrix, s1.mean_point);
    gAi_calls.hit_ped_with_car(s1.body, s0.body, first.face, magnitude, &point);
  }
}

void TrafficImpact(const tImpact& impact) {
  // Both sides are tried, so when two traffic cars meet each is crushed with its own points and
  // impulse. The second crash sound is dropped while the first still plays.
  for (const tImpact_side& s : impact.side) {
    if (!s.body || s.body->owner_kind != kTraffic_owner) continue;
    CrushDroneModel(s.body, s.count, s.points, &s.impulse);
    const qv_vector3 impulse = Scale(ToWorld(s.body->matrix, s.impulse), kWorld_scale);
    const qv_vector3 point = PointToWorld(s.body->matrix, s.mean_point);
    PlayCrashSound(&impulse, &point, 0);
  }
}

// Remembers, for a non-car object, the body that touched it last.
void NoteTouch(tCollision_object* body, tCollision_object* other) {
  if (!body || body->owner_kind != kCar_owner || !body->owner) return;
  auto* head = static_cast<tPhysical_head*>(body->owner);
  // The driver test guards the cast, as only such objects have this field. A contact with the
  // world passes NULL for other and so clears an earlier toucher.
  if (head->driver == kDriver_non_car) static_cast<tNon_car_spec*>(head)->last_toucher = other;
}

// An opponent far from the camera takes nothing from its impacts.
bool OutOfCameraReach(const tCar_spec* car) {
  // Cars with another kind of driver are within reach at any distance; for an opponent the limit
  // is about 14.1 world units, the root of 200.
  if (car->driver != kDriver_opponent) return false;
  const qv_vector3 d = Sub(car->pos, Row(gProgram_state.camera_world_matrix, 3));
  return Dot(d, d) > kCamera_reach_squared;
}

}  // namespace

// The phases shut each other out: a call that ends in a cap, a split or a detached part returns
// before the impacts, so its contacts deal no damage, dents or crash sounds there.
void CarCollisionResponse(tCollision_contact* contacts, float* magnitudes, int count) {
  // Phase 1: smashes; the first that gives way caps the impulses of the
  // contacts from there on.
  float cap = -1;
  // Kept apart from cap because a smash that was tried may still return -1, which means nothing
  // gave way and must not start the capping.
  bool capping = false;
  std::array<int, kMax_capped_contacts> capped{};
  int capped_count = 0;
  for (int i = 0; i < count; ++i) {
    NoteTouch(contacts[i].body, contacts[i].other);
    NoteTouch(contacts[i].other, contacts[i].body);
    // Touches are noted above this test, so even the weakest contact counts as one. Written as a
    // negation, it also passes over a magnitude that is not a number.
    if (!(magnitudes[i] > kLeast_impact)) continue;
    bool smashed = false;
    const float result = SmashContact(contacts[i], magnitudes[i], &smashed);
    if (!smashed) continue;
    if (!capping && result != -1) {
      cap = result;
      capping = true;
    }
    // Once capping has begun, each later contact on which a smash was tried is taken too, whatever
    // its own result. Results -1, 0.5, 0.8, -1 give contacts 1, 2 and 3 the cap 0.5.
    if (capping && capped_count < kMax_capped_contacts) capped[capped_count++] = i;
  }
  // Phase 2: the hand-over.
  ProcessQueuedSmashes(1);
  if (capped_count > 0) {
    ZoltCapContactImpulses(contacts, magnitudes, count, capped.data(), capped_count, cap);
    return;
  }
  if (CheckSplitFromContacts(contacts, magnitudes, count)) return;
  if (CheckPartDetach(contacts, magnitudes, count)) return;
  // Phase 3: the impacts.
  std::array<uint8_t, kZolt_max_solver_rows> done{};
  // The done array has room for this many contacts, so the limit must come before the loop; the
  // phases above work on the full count.
  count = std::min(count, kZolt_max_solver_rows);
  for (int i = 0; i < count; ++i) {
    if (done[i]) continue;
    const tCollision_contact& first = contacts[i];
    tImpact impact;
    GatherImpact(contacts, magnitudes, count, i, done.data(), &impact);
    // The three tests do not exclude each other: a car that runs into a traffic car goes through
    // both CarImpact and TrafficImpact. Pedestrians react from a far lower total, 0.0005 against
    // 0.02.
    if (HeadOfBody(first.body) && impact.total > kLeast_impact) CarImpact(impact, first);
    if (impact.total > kPed_least_impact) PedImpact(impact, first, magnitudes[i]);
    if (impact.total > kLeast_impact) TrafficImpact(impact);
  }
}

float CarHitFactor(const tCar_spec* a, const tPhysical_head* other, uint32_t now) {
  const int column = UpgradeColumn();
  float c = gGeneral.car_hit_factor_a[column];
  if (OutOfCameraReach(a)) return 0;
  // Keeps an upgrade level from reading outside the factor tables.
  auto level = [](int value) { return std::clamp(value, 0, kFactor_table_size - 1); };
  const tCar_spec* b = nullptr;
  if (other) {
    // Armour counts against any physical object, while the offence factor below needs another car
    // in the race.
    if (a->driver >= kDriver_net_player) c *= gGeneral.armour_factors[level(a->upgrade_levels[0])] * 1.2f;
    if (IsRaceCar(other)) {
      b = static_cast<const tCar_spec*>(other);
      if (b->driver >= kDriver_net_player)
        c *= gGeneral.car_hit_factor_b[column] * gGeneral.offence_factors[level(b->upgrade_levels[2])] *
             b->hit_multiplier * 0.9f;
      if (a->driver == kDriver_opponent && b->driver == kDriver_opponent) c *= 0.2f;
      // A high damage multiplier on the other car softens what this one takes: 0 leaves c alone
      // and 0.7 halves it. Between two opponents 0.7 thus leaves a tenth, 0.2 / 2.
      c /= (b->damage_multiplier + 0.7f) / 0.7f;
    }
  }
  // Applies to an opponent that hit the world or an object: more than five seconds after the
  // remembered contact it takes a fifth.
  if (!b && a->driver == kDriver_opponent && now - a->last_contact_time > kPlayer_contact_memory) c *= 0.2f;
  return c;
}

void CarHitCar(tCar_spec* a, const qv_vector3* point, const qv_vector3* impulse, tPhysical_head* other, int n,
               const qv_vector3* points) {
  // A car keeps what it last hit, a car or an object; an object's record
  // has no such field and keeps its last toucher instead (NoteTouch).
  tCar_spec* b = IsRaceCar(other) ? static_cast<tCar_spec*>(other) : nullptr;
  // Done before the camera test, so an opponent out of reach still remembers the collision though
  // it takes nothing from it.
  if (a && other) {
    a->last_collision_car = other;
    if (b) b->last_collision_car = a;
  }
  if (!a || a->driver <= kDriver_non_car + 1 || OutOfCameraReach(a)) return;
  if (b) gAi_calls.note_contact_with_player(a, b);
  const float c = CarHitFactor(a, other, GetGameTime()) * 0.2f;
  qv_vector3 scaled = Scale(*impulse, c);
  // Taken before the mass multiplier is applied, so neither impact_energy nor the replay's
  // threshold depends on that multiplier.
  const float energy = Dot(scaled, scaled);
  if (!a->invulnerable) a->impact_energy += energy;
  qv_vector3 crush;
  if (a->driver >= kDriver_net_player) {
    // A multiplier of 0 is passed over: dividing by it would give the car an
    // infinite impulse, and infinite damage and crush from it.
    if (a->mass_multiplier != 1.0f && a->mass_multiplier != 0) scaled = Scale(scaled, 1 / a->mass_multiplier);
    // Dents get an impulse of their own, while DamageCar below gets scaled. For equal scaled
    // impulses the other branch gives three times as much crush, 1.5 against 0.5.
    crush = Scale(scaled, 0.5f);
  } else {
    crush = Scale(scaled, 1.5f);
  }
  if (gNet_mode == eNet_mode_host && IsTagGameType(gNet_game_type) && b && a->driver >= kDriver_net_player &&
      b->driver >= kDriver_net_player) {
    const int it = gNet_game_calls.tagged_player();
    const int player_a = NetFindPlayerOfCar(a), player_b = NetFindPlayerOfCar(b);
    if (it >= 0 && it == player_a && !b->wasted) {
      gNet_game_calls.make_player_it(player_b);
    } else if (it >= 0 && it == player_b && !a->wasted) {
      gNet_game_calls.make_player_it(player_a);
    }
  }
  // A network client leaves out the damage from another race car but still works out its hits on
  // the world and on objects. The dents below are made in either case.
  if (!(gNet_mode == eNet_mode_client && b)) DamageCar(a, point, &scaled, b != nullptr);
  if (!a->invulnerable) CrushFromCarImpact(a, n, points, &crush, int32_t(ZoltGetWorld()->clock));
  // The face camera's reactions would follow the player's impacts here, but
  // no impact has a reaction code, so the face camera is not told of them.
  if (energy > kRecorded_energy) {
    // CarHitCar runs once for each car of a pair. The player's crash is recorded from the other
    // car's call alone, so it does not enter the replay twice.
    if (b && b->driver == kDriver_local_player) {
      PipeCarCrashEvent(energy, a->car_ID, *point);
    } else if (!b && a->driver == kDriver_local_player) {
      PipeCarImpact(a, energy);
    }
  }
}

void SetWheelContactPoint(tCar_spec* car, tCollision_face* const faces[4], int wheel) {
  const tCollision_face* face = faces ? faces[wheel] : nullptr;
  if (!face || IsSmashableName(face->material ? face->material->identifier : nullptr)) return;
  car->skidding_wheels |= 1u << wheel;
  qv_vector3 p = car->wheel_pos[wheel];
  // Odd wheels are shifted to negative x and even ones to positive x, in metres, before the point
  // is scaled to world units.
  p.v[0] += (wheel & 1) ? -0.1725f : 0.1725f;
  p.v[1] -= car->susp_distance[wheel];
  const qv_vector3 w = PointToWorld(car->collision_object->matrix, Scale(p, kMetres_to_world));
  // The bracket is the point's signed distance from the face's plane, taken off along the normal.
  // On a floor with normal (0, 1, 0) and offset 2, a point at height 2.3 moves down 0.3.
  car->skid_points[wheel] = Sub(w, Scale(face->normal, Dot(face->normal, w) - face->offset));
}

void WheelSurfaceEffects(tCar_spec* car, int wheel, float strength, int row) {
  const tMaterial_modifiers& surface = SurfaceRow(row);
  // A surface without a tyre sound gives no smoke either, as the return comes before the smoke.
  if (strength < 5 || surface.tyre_sound == -1) return;
  const qv_matrix34& m = car->car_master_actor->t.t.mat;
  const qv_vector3 wheel_point = Sub(car->wheel_pos[wheel], Vec(0, car->susp_distance[wheel], 0));
  // This draw and the next come from the race's numbers and are made before the mixer is asked
  // anything, so a machine without sound draws equally many.
  tTyre_sound& slot = gTyre_sounds[size_t(RandomInt(0, 1))];
  if (RandomInt(0, 4) == 0) {
    slot.volume = ClampToInt32(strength * 10);
    const qv_vector3 point = Scale(PointToWorld(m, wheel_point), kMetres_to_world);
    const bool playing = GameSoundStillPlaying(slot.tag);
    // A playing sound is left to finish, except that the local player's car may take over a slot
    // another car holds.
    if (!playing || (car->driver == kDriver_local_player && slot.car != car)) {
      slot.tag = PlayCarSound(kTyre_sound, 5, point, car->sound_velocity, slot.volume);
      slot.car = car;
    }
  }
  if (surface.smoke_type != 1) return;
  const tCollision_object* body = car->collision_object;
  // The wheel's velocity in the car's frame and in metres: the body's velocity is turned and
  // scaled, then the part from the car's spin is added.
  qv_vector3 v = Add(Scale(ToFrame(m, body->velocity), kWorld_scale), Cross(body->angular_velocity, wheel_point));
  // Removing the part along the contact normal leaves the slide along the ground, so the bounce of
  // the suspension does not drive the smoke.
  v = Sub(v, Scale(car->contact_normal, Dot(v, car->contact_normal)));
  const qv_vector3 velocity = ToWorld(m, v);
  const qv_vector3 point = Scale(PointToWorld(m, wheel_point), kMetres_to_world);
  AddSmokePuff(&point, &velocity, strength * 0.04f, 1.0f, 4);
}

void StopCarSkidSounds(tCar_spec* car) {
  for (tTyre_sound& slot : gTyre_sounds) {
    if (slot.car != car) continue;
    // The slot's car is cleared even when its sound has already ended, so a stale owner does not
    // linger.
    if (GameSoundStillPlaying(slot.tag)) StopGameSound(slot.tag);
    slot.car = nullptr;
  }
}

// An impulse of length 1 gives 60, one of 0.5 gives 30 and stays silent, and from 4.25 up the
// volume is 255.
int CrashSoundVolume(const qv_vector3* impulse) { return std::min(ClampToInt32(Length(*impulse) * 60), 255); }

void PlayCrashSound(const qv_vector3* impulse, const qv_vector3* position, int row) {
  if (SurfaceRow(row).crash_sound == -1) return;
  const int volume = CrashSoundVolume(impulse);
  if (volume <= kQuiet) return;
  // One crash sound at a time: a later crash, even a louder one, does not cut off the one playing.
  if (GameSoundStillPlaying(gCrash_sound.tag)) return;
  gCrash_sound.last_volume = volume;
  gCrash_sound.tag = PlayCarSound(kCrash_sound, 5, *position, kNo_velocity, volume);
}

int FaceSurfaceRow(const tCollision_face* face) {
  const char* name = face && face->material ? face->material->identifier : nullptr;
  // Row 0 is kept for faces without a leading digit, hence the + 1: a name starting with '3' gives
  // row 4.
  return name && name[0] >= '0' && name[0] <= '9' ? name[0] - '0' + 1 : 0;
}

qv_vector3 PointOnContactFace(const tCollision_face* face, const qv_vector3& point) {
  const qv_vector3& n = face->normal;
  qv_vector3 p = point;
  const float distance = Dot(n, p) - face->offset;
  if (std::fabs(distance) <= 0.5f) p = Sub(p, Scale(n, distance));
  // The triangle in the two coordinates other than the normal's largest.
  int major = std::fabs(n.v[1]) > std::fabs(n.v[0]) ? 1 : 0;
  if (std::fabs(n.v[2]) > std::fabs(n.v[major])) major = 2;
  const int x = major == 0 ? 1 : 0, y = major == 2 ? 1 : 2;
  const qv_vector3* c = face->corners;
  const float e1x = c[1].v[x] - c[0].v[x], e1y = c[1].v[y] - c[0].v[y];
  const float e2x = c[2].v[x] - c[0].v[x], e2y = c[2].v[y] - c[0].v[y];
  const float px = p.v[x] - c[0].v[x], py = p.v[y] - c[0].v[y];
  const float den = e1x * e2y - e1y * e2x;
  // A triangle without area has no inside, so it goes straight to the corner search.
  if (den != 0) {
    // u and v are the shares of the two edges from corner 0 that lead to the point. The limits
    // below leave a thin margin, so a point right on an edge counts as outside.
    const float u = (px * e2y - py * e2x) / den, v = (e1x * py - e1y * px) / den;
    if (u >= 0.0001f && v >= 0.0001f && u + v <= 0.999f) return p;
  }
  int nearest = 0;
  float best = 0;
  for (int k = 0; k < 3; ++k) {
    const qv_vector3 d = Sub(c[k], point);
    if (k == 0 || Dot(d, d) < best) best = Dot(d, d), nearest = k;
  }
  const qv_vector3& a = c[nearest];
  const qv_vector3& b = c[(nearest + 1) % 3];
  const qv_vector3& d = c[(nearest + 2) % 3];
  // The weights add up to 1 and are all positive, so the result lies on the triangle and just
  // inside it, not on the corner itself.
  return Add(Scale(a, 0.98f), Add(Scale(b, 0.01f), Scale(d, 0.01f)));
}

// Only the records are dropped; a sound that is still playing is not stopped here.
void ResetCollisionSounds() {
  gTyre_sounds = {};
  gScrape_sound = {};
  gCrash_sound = {};
}
