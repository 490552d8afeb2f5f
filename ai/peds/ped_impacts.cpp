// Pedestrians hit by cars, by the world and by the power-ups: damage and
// limbs, screams, death and its score, giblets, blood and severed limbs.
#include "ai/peds/ped_impacts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/peds/ped_behaviour.h"
#include "ai/peds/ped_callbacks.h"
#include "ai/peds/ped_effects.h"
#include "ai/peds/ped_face_cache.h"
#include "ai/peds/ped_lifecycle.h"
#include "ai/peds/ped_replay.h"
#include "cars/car_animation.h"
#include "cars/powerups.h"
#include "effects/skid_marks.h"
#include "effects/smash/debris.h"
#include "effects/smash/flashes.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_scene.h"
#include "game/hooks/up_calls.h"
#include "game/records/car.h"
#include "game/records/powerup_effects.h"
#include "game/records/program_state.h"
#include "game/records/race_progress.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_recording.h"
#include "game/roster/race_cars.h"
#include "game/world/special_volumes.h"
#include "physics/zolt/zolt.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/random.h"
#include "services/world_scale.h"
#include "sound/game_sound.h"

// Turns collisions and power-ups into damage, death, score and gore. HitPedWithCar and
// PedBoneImpact note the attacker and then call DamagePed, which takes off limbs and hit points
// and hands a death to KillPed; that bursts giblets, counts the kill and lets ScorePedDeath pay
// the player. The attacker must be noted before the damage, because the score goes by it.
// gPed_scoring carries the combo, the credits of the last kill and the giblet keys from one call
// to the next. Bleeding, smears and loose limbs are handled by separate passes, and what is thrown
// or changed is also recorded for the replay.
tPed_scoring gPed_scoring;
// When nonzero, StepPedBleeding lets corpses throw a few giblets now and then; ResetPedImpacts
// turns it off.
int gPed_dead_twitch = 0;

namespace {

constexpr int kScream_outlet = 4;
constexpr int kShock_outlet = 1;
constexpr int kShock_sound = 5500;
constexpr int kPush_sound = 4900;
// Bits of the process record's reward_flags: knocked by an object that a car had touched, more
// than four bones lost to one blow, and the maiming reward already paid.
constexpr uint16_t kReward_knocked = 0x1, kReward_splatter = 0x2, kReward_maimed = 0x4;
constexpr uint32_t kStruck_group = 0x20000, kLimb_group = 0x40000;
// What the face camera is told when the player scores a kill.
constexpr int kKill_reaction = 30;

tCollision_object* gCollided_with = nullptr;  // the other body of the collision being reported
// A queue for one view: NotePedRender fills it and drops what exceeds the limit,
// UpdateSeveredLimbs empties it.
qv_actor* gPed_renders[kMax_recorded_ped_renders];
int gPed_render_count = 0;
qv_actor* gLimbs_actor = nullptr;

tPed_record* PedOfInstance(tQuilm_char_instance* inst) {
  return inst ? static_cast<tPed_record*>(inst->client) : nullptr;
}

// The owner's kind is checked before the cast, since other kinds of body keep other types behind
// the same pointer.
tPed_record* PedOfBody(const tCollision_object* body) {
  if (!body || body->owner_kind < kQuilm_owner_simple || body->owner_kind > kQuilm_owner_limb) return nullptr;
  return PedOfInstance(static_cast<tQuilm_char_instance*>(body->owner));
}

// Kind 1 covers cars and loose objects alike; the driver field tells them apart. NULL means a
// wall, an object or another pedestrian, and callers pass it straight on to IsPlayersCar.
tCar_spec* CarOfBody(const tCollision_object* body) {
  if (!body || body->owner_kind != 1 || !body->owner) return nullptr;
  auto* head = static_cast<tPhysical_head*>(body->owner);
  return head->driver == kDriver_non_car ? nullptr : static_cast<tCar_spec*>(head);
}

bool IsPlayersCar(const tCar_spec* car) { return car && car->driver == kDriver_local_player; }

// Clamped because it indexes the per-difficulty reward tables.
int Difficulty() { return std::clamp(gProgram_state.difficulty, 0, 2); }

bool Alive(const tPed_record* ped) { return ped->hit_points > 0; }

qv_vector3 Position(const qv_matrix34& m) { return {{m.m[3][0], m.m[3][1], m.m[3][2]}}; }

qv_vector3 RootOf(const tPed_record* ped) { return Position(*QuilmGetInstanceMatrix(ped->instance)); }

// The simple body, or bone 0's body when the figure moves by bones. It is NULL when no physics set
// is held, so callers must test it.
tQuilm_body* RootBody(const tPed_record* ped) {
  const tQuilm_char_instance* inst = ped->instance;
  if (inst->physics_set < 0) return nullptr;
  const tQuilm_form* form = inst->personality->form;
  if (inst->physics_mode & kQuilm_passive_simple) return form->simple_sets[inst->physics_set].body;
  if (inst->physics_mode & kQuilm_passive_boned) return form->boned_sets[inst->physics_set].bodies[0];
  return nullptr;
}

// The byte is read as signed, so 0xFF becomes -1, which callers take as having no head bone.
int HeadBone(const tPed_record* ped) { return static_cast<int8_t>(ped->instance->personality->form->client[1]); }

bool Humanoid(const tPed_record* ped) { return ped->instance->personality->form->client[0] == 0; }

// A float turned into damage without overflowing the int.
int DamageFrom(float value) {
  // Written so that NaN also gives 0. Fractions are dropped, so 0.9 is no damage, and values above
  // a million are cut before the conversion.
  if (!(value > 0)) return 0;
  return static_cast<int>(std::fmin(value, 1.0e6f));
}

void Announce(int n) { gHeadup_calls.new_announcement(n); }

}  // namespace

void PayPedMaimingReward(tPed_record* ped) {
  tPed_process_data* p = ped->process;
  // Paid once per process record and only for the player's car. The sum is the plain kill reward,
  // without the combo.
  if (!p || (p->reward_flags & kReward_maimed) || !IsPlayersCar(PedAttacker(ped))) return;
  p->reward_flags |= kReward_maimed;
  gHeadup_calls.award_credits(gPed_settings.kill_credits[Difficulty()]);
  Announce(kPed_announce_maimed);
}

namespace {

// A random vector with each component in [-a, a) (y in [y0, y1) when given).
qv_vector3 RandomSpread(float a, float y0, float y1) {
  return {{PedRandomFloat(-a, a), PedRandomFloat(y0, y1), PedRandomFloat(-a, a)}};
}

uint32_t Bits(float f) {
  uint32_t u;
  memcpy(&u, &f, sizeof u);
  return u;
}

const tGiblet_model* PickModel(const tGiblet_kind& kind) {
  if (kind.model_count == 0) return nullptr;
  return &kind.models[RandomInt(0, kind.model_count - 1)];
}

void SpawnSpray(int32_t key, uint32_t time, uint32_t seed, const qv_vector3& point, const qv_vector3& direction,
                const qv_vector3& velocity) {
  const tGiblet_settings& g = gPed_settings.giblets;
  if (!g.bleed_model.model) return;
  // A number is drawn before the generator is seeded and becomes its seed afterwards. The spray
  // thus repeats exactly from its own seed, and the numbers that follow don't depend on how many
  // pieces were thrown.
  const uint32_t after = static_cast<uint32_t>(RandomNext());
  RandomSeed(seed);
  for (int i = 0; i < g.bleed_spray_count; ++i) {
    tDebris_piece* piece = TakeDebrisPiece(g.bleed_model.model, key, 1);
    if (!piece) break;
    ThrowDebrisPiece(piece, g.bleed_clumping, point, g.bleed_motion, velocity, direction, time, g.bleed_life);
  }
  RandomSeed(after);
}

int32_t NextGibletKey() {
  const int32_t key = gPed_scoring.giblet_key;
  // Keys count down from -1 and start again at -1 after INT32_MIN + 1, so they stay negative.
  gPed_scoring.giblet_key = key <= INT32_MIN + 1 ? -1 : key - 1;
  return key;
}

// Bone b's matrix (the instance's root for a bone without one).
const qv_matrix34* BoneMatrix(tPed_record* ped, int b) {
  const qv_matrix34* m = QuilmGetBoneMatrix(ped->instance, b);
  return m ? m : QuilmGetInstanceMatrix(ped->instance);
}

tQuilm_body* LimbBodyOf(const tPed_record* ped, int b) {
  const tQuilm_char_instance* inst = ped->instance;
  if (inst->limb_set < 0) return nullptr;
  return inst->personality->form->boned_sets[inst->limb_set].bodies[b];
}

// A bone without a body counts as lying still, which lets its bleeding end.
bool Still(const tCollision_object* body) { return !body || QvVector3LengthSquared(&body->velocity) == 0; }

void BleedFrom(tPed_record* ped, uint32_t now) {
  tPed_process_data* p = ped->process;
  const tGiblet_settings& g = gPed_settings.giblets;
  tQuilm_char_instance* inst = ped->instance;
  const tQuilm_form* form = inst->personality->form;
  (void)now;
  // Bone 0 is the root and has no stump. The second bound protects stump_bleed, which has room for
  // kPed_max_bones. Bones still attached or marked in restore_mask don't bleed.
  for (int b = 1; b < form->bone_count && b < kPed_max_bones; ++b) {
    if (!(inst->bone_mask >> b & 1) || (inst->restore_mask >> b & 1)) continue;
    tQuilm_body* limb = LimbBodyOf(ped, b);
    const qv_matrix34& m = *BoneMatrix(ped, b);
    // The limb's end.
    uint8_t& counter = p->stump_bleed[b];
    // SeverPedLimb fills the counter and each pass takes one spray's worth off. From 10 with
    // sprays of 4 it goes 10, 6, 2; the next pass sets it to 0 without a spray if the limb lies
    // still, while a moving limb goes on bleeding even at 0.
    if (counter < g.bleed_spray_count && Still(limb)) {
      counter = 0;
    } else {
      if (counter) counter = static_cast<uint8_t>(std::max(0, counter - g.bleed_spray_count));
      const qv_vector3 end = inst->personality->parts[b].anchor;
      const qv_vector3 axis{{m.m[0][0], m.m[0][1], m.m[0][2]}};
      SprayPedBlood(m, end, {{1, 0, 0}}, limb ? limb->velocity : inst->velocity);
      (void)axis;
    }
    // The stump.
    const int parent = form->bones[b].parent;
    if (parent < 0) continue;
    const bool parent_off = inst->bone_mask >> parent & 1;
    tQuilm_body* parent_limb = parent_off ? LimbBodyOf(ped, parent) : nullptr;
    const qv_vector3 motion = parent_off ? (parent_limb ? parent_limb->velocity : qv_vector3{}) : inst->velocity;
    // A stump on a parent that is itself off stops with the severed bone's counter. In either case
    // a motionless parent bleeds only while bleed_interval is not 0, which StepPedBleeding brings
    // about for the dead.
    if ((parent_off && !counter) || (QvVector3LengthSquared(&motion) == 0 && p->bleed_interval == 0)) continue;
    const qv_matrix34& pm = *BoneMatrix(ped, parent);
    qv_vector3 direction{{1, 0, 0}};
    // On the root the way out depends on the lost bone: up for bone 1, down for 2 to 5, +x for 6
    // and 7, -x for the rest. The directions are in the parent's frame and SprayPedBlood turns
    // them.
    if (parent == 0) {
      direction = b == 1   ? qv_vector3{{0, 1, 0}}
                  : b <= 5 ? qv_vector3{{0, -1, 0}}
                  : b <= 7 ? qv_vector3{{1, 0, 0}}
                           : qv_vector3{{-1, 0, 0}};
    }
    SprayPedBlood(pm, inst->personality->parts[b].parent_anchor, direction, motion);
  }
}

void ElectrocuteOne(tPed_record* ped, tCar_spec* car, float, uint32_t now, void*) {
  // Set before KillPed, whose scoring looks the attacker up. The car must not be NULL, as its
  // position is read for the sound.
  if (ped->process) ped->process->attacker = car;
  if (IsPlayersCar(car)) PipePedHitEvent(ped, 0);
  if (!gPeds_unkillable) {
    KillPed(ped, nullptr);
    StartPedMove(ped, 113, -1, 0, kPed_move_notify, now, kPed_dead);
  }
  StartElectroBolt(car, ped, now);
  tN7_outlet* outlet = GetSoundOutlet(kShock_outlet);
  if (IsPlayersCar(car)) {
    PlayGameSound(outlet, kShock_sound);
  } else {
    PlaySoundAt(outlet, kShock_sound, car->pos.v, nullptr, 1, 255, 65536, 65536);
  }
}

struct tPush {
  float force, spin, lift, radius_squared;
  qv_vector3 from;
};

void PushOne(tPed_record* ped, tCar_spec* car, float distance_squared, uint32_t now, void* data) {
  const tPush& push = *static_cast<const tPush*>(data);
  if (ped->process) ped->process->attacker = car;
  // Without a body the blow costs no limbs. A draw of 100 or more kills outright, a lower one is
  // taken from the hit points.
  DamagePed(ped, PedRandomInt(75, 200), 91, 91, nullptr);
  // Done before RootBody is asked below, which finds a body only for a pedestrian that has a
  // physics set.
  if (!(ped->instance->physics_mode & kQuilm_physics_active)) SetPedPhysicsMode(ped, kQuilm_active_simple, now);
  qv_vector3 d;
  const qv_vector3 at = RootOf(ped);
  QvVector3Sub(&d, &at, &push.from);
  const float length = QvVector3Length(&d);
  // A pedestrian right at the car's position has no direction to be pushed in and goes along +x.
  if (length > 2.3841858e-7f)
    QvVector3InvScale(&d, &d, length);
  else
    d = {{1, 0, 0}};
  // A nearly level push gets the lift as its height. This comes after the scaling to length 1, so
  // the lift adds to the push instead of sharing it.
  if (std::fabs(d.v[1]) < 0.1f) d.v[1] = push.lift;
  // The effect falls from 1 at the car to 0 at the rim by squared distance: at half the radius, 25
  // of 100, it is 0.75. ForEachPedNear passes distances below the radius only, so it stays above
  // 0.
  const float e = (push.radius_squared - distance_squared) / push.radius_squared;
  if (tQuilm_body* body = RootBody(ped)) {
    qv_vector3 v = body->velocity, w = body->angular_velocity;
    for (int k = 0; k < 3; ++k) {
      v.v[k] += d.v[k] * push.force * e;
      w.v[k] += PedRandomFloat(-push.spin * e, push.spin * e);
    }
    LaunchPedBody(body, v, w);
  }
  StartPowerupEffect(now, &push.from, &at, 0.03f, 0.05f);
  if (ped->process) ped->process->last_pushed = now ? now : 1;
  if (IsPlayersCar(car)) PipePedHitEvent(ped, 0);
}

}  // namespace

void LaunchPedBody(tQuilm_body* body, const qv_vector3& v, const qv_vector3& w) {
  // The body is woken and stamped one sub-step past the world's clock before it gets its
  // velocities; without a world the stamp stays as it was.
  body->asleep = 0;
  if (const tZolt_world* world = ZoltGetWorld()) body->step_stamp = world->clock + kZolt_sub_step_ms;
  ZoltSetBodyMoving(body, &v, &w, 1);
}

void ResetPedImpacts() {
  gPed_scoring = {};
  gPed_dead_twitch = 0;
  // A last_kill of 0 stands for no kill yet, so the first one starts at combo 1 whatever the time.
  gPed_scoring.combo = 1;
  gPed_scoring.giblet_key = -1;
  gPed_scoring.roll_strength = 8.0f;
  gPed_render_count = 0;
}

tCar_spec* PedAttacker(const tPed_record* ped) {
  return ped->process ? static_cast<tCar_spec*>(ped->process->attacker) : nullptr;
}

// Process records hold bare pointers to cars. Clearing them here keeps later scoring and
// PedAttacker from following a car that is no longer valid.
void ForgetPedAttacker(const tCar_spec* car) {
  if (!car || !gPeds) return;
  for (int i = 0; i < gPed_count; ++i)
    if (tPed_process_data* p = gPeds[i].process; p && p->attacker == car) p->attacker = nullptr;
}

// Callers use this to leave out giblets; a kill there still counts and scores.
bool PedInLowGravity(const tPed_record* ped) {
  const qv_vector3 at = RootOf(ped);
  const tSpecial_volume* v = FindSpecialVolume(&at, 0);
  return v && v->gravity_multiplier < 1.0f;
}

void NotePedAttacker(tPed_record* ped, tCollision_object* body) {
  // A wall or an unowned body leaves the attacker as it was, so a pedestrian thrown by a car and
  // killed by the landing still counts for that car.
  if (!ped->process || !body || body->owner_kind != 1 || !body->owner) return;
  auto* head = static_cast<tPhysical_head*>(body->owner);
  if (head->driver == kDriver_non_car) {
    // An object a car knocked into the pedestrian.
    if (tCar_spec* car = CarOfBody(static_cast<tNon_car_spec*>(head)->last_toucher)) {
      ped->process->attacker = car;
      ped->process->reward_flags |= kReward_knocked;
    }
    return;
  }
  ped->process->attacker = static_cast<tCar_spec*>(head);
}

void PlayPedScream(tPed_record* ped, int list, int loop, const tCollision_object* body) {
  tPed_process_data* p = ped->process;
  if (!p || list < 0 || list >= kPed_sound_lists) return;
  auto Major = [](int l) { return l == 0 || l == 1 || l == 2 || l == 3 || l == 5; };
  // A scream that still plays gives way only to a different major list, and only when it is itself
  // not major. List 4 from a flinch is cut short by list 1 at death, but list 1 is not by list 2.
  if (p->scream_tag && GameSoundStillPlaying(p->scream_tag)) {
    if (p->scream_list == list || !Major(list) || Major(p->scream_list)) return;
    StopGameSound(p->scream_tag);
  }
  p->scream_loops = loop ? 1 : 0;
  p->scream_list = list;
  // The first entry is the number of sounds and the ids follow from index 1, which is why the draw
  // starts at 1.
  const int16_t* ids = GetPedSoundList(ped->instance->personality, list);
  if (!ids || ids[0] <= 0) {
    p->scream_tag = 0;
    return;
  }
  // Whether a scream is chosen hangs on whether the last one still plays,
  // which is the sound's to say (a machine without sound plays none, a
  // replay watched lets them run out): drawn from the crowd's numbers, it
  // made the crowd walk on differently. So the sound's own numbers choose.
  const int id = ids[SoundRandomInt(1, ids[0])];
  // 65536 is the unchanged pitch: a mean scale of 2 gives 32768, a scale of 0.5 gives 131072. The
  // lower bound keeps a scale of 0 from dividing by zero.
  const int pitch = static_cast<int>(65536.0f / std::max(GetPedScaleMean(), 0.01f));
  tN7_outlet* outlet = GetSoundOutlet(kScream_outlet);
  const int repeats = loop ? 0 : 1;
  // A blow from the player's own car is heard without a position, others from where the pedestrian
  // is.
  if (IsPlayersCar(CarOfBody(body)))
    p->scream_tag = PlayGameSoundWithOptions(outlet, id, repeats, 255, 255, pitch, 65536);
  else
    p->scream_tag = PlaySoundAt(outlet, id, ped->position.v, nullptr, repeats, 255, pitch, 65536);
}

void StopPedScream(tPed_record* ped) {
  tPed_process_data* p = ped->process;
  if (!p || !p->scream_tag) return;
  StopGameSound(p->scream_tag);
  p->scream_tag = 0;
  p->scream_list = -1;
  p->scream_loops = 0;
}

int SeverPedLimb(tPed_record* ped, int bone) {
  tQuilm_char_instance* inst = ped->instance;
  const tQuilm_form* form = inst->personality->form;
  if (bone < 0 || bone >= form->bone_count || bone >= kPed_max_bones || (inst->bone_mask >> bone & 1)) return 0;
  // Bones hanging from this one come off first, each by the same function, and the count includes
  // them: a bone with two attached below it returns 3. A bone already off returns 0, so nothing is
  // counted twice.
  int count = 0;
  for (int b = 0; b < form->bone_count; ++b)
    if (form->bones[b].parent == bone && !(inst->bone_mask >> b & 1)) count += SeverPedLimb(ped, b);
  if (ped->process) ped->process->stump_bleed[bone] = static_cast<uint8_t>(gPed_settings.giblets.bleed_counter);
  // Read before the detachment, which may change it, because the replay record wants the earlier
  // value.
  const int limb_set = inst->limb_set;
  int off;
  if (gPeds_explode) {
    qv_vector3 v = inst->velocity;
    const qv_vector3 extra = RandomSpread(3, 0, 3);
    QvVector3Add(&v, &v, &extra);
    const qv_vector3 spin{{PedRandomFloat(-20, 20), PedRandomFloat(-20, 20), PedRandomFloat(-20, 20)}};
    off = QuilmDetachBone(inst, bone, &v, &spin);
  } else {
    off = QuilmDetachBone(inst, bone, nullptr, nullptr);
  }
  // A bone that came loose without a parent actor is hung under the moving actors, or it would
  // have no place in the scene.
  if (off && inst->actor_set >= 0) {
    RecordPedBoneDetached(ped, bone, limb_set);
    qv_actor* actor = inst->personality->form->actor_sets[inst->actor_set].actors[bone];
    if (actor && !actor->parent && gMoving_actors_root) QvActorAdd(gMoving_actors_root, actor);
  }
  return count + (off ? 1 : 0);
}

int DamagePed(tPed_record* ped, int damage, int alive_move, int dead_move, tCollision_object* body) {
  const uint32_t now = GetGameTime();
  tQuilm_char_instance* inst = ped->instance;
  // A figure that is not humanoid takes at least 100 under these two power-ups, which is enough to
  // kill.
  if (!Humanoid(ped) && (gPeds_explode || gPeds_fragile)) damage = std::max(damage, 100);
  // Limbs come off the dead as off the living.
  if (body && !gPeds_unkillable) {
    // A damage unit of 0 (or below) from the settings would never be used up:
    // the units are taken as 1 then.
    const int unit = gPeds_fragile ? 5 : std::max(gPed_settings.damage_unit, 1);
    // A bone of the form's own, 1 to its count - 1, not 1 to 9: drawn from 1
    // to 9, a form of fewer bones would name bones it lacks, and a blow of
    // one whole unit at a sure chance would take off none where it takes off
    // one.
    const int last = std::min<int>(inst->personality->form->bone_count, kPed_max_bones) - 1;
    int off = 0;
    // One try for each whole unit: damage 35 with a unit of 10 tries at 35, 25 and 15 and stops at
    // 5. It also ends once more than four bones are off, counting those that came along with a
    // severed one.
    for (int left = damage; left >= unit && off <= 4 && last >= 1; left -= unit)
      if (gPeds_explode || gPeds_fragile || PedChance(gPed_settings.limb_loss_chance))
        off += SeverPedLimb(ped, PedRandomInt(1, last));
    if (off > 4 && ped->process) ped->process->reward_flags |= kReward_splatter;
  }
  // The dead return here, after the limbs but before KillPed, so that one death is not counted or
  // paid twice.
  if (!Alive(ped)) {
    if (damage > 2) PlayPedScream(ped, 5, 0, body);
    return 1;
  }
  int hit_points;
  // A figure that is not humanoid dies with the first bone it loses.
  if (!Humanoid(ped) && inst->bone_mask) {
    hit_points = 0;
  } else {
    const int head = HeadBone(ped);
    const bool head_off = head >= 0 && (inst->bone_mask >> head & 1);
    // A lost head or 100 damage kills whatever is left; otherwise 60 hit points less 25 damage
    // leaves 35.
    hit_points = head_off || damage >= 100 ? 0 : std::max(0, ped->hit_points - damage);
  }
  // The power-up leaves one hit point, so the blow still plays its move and scream.
  if (gPeds_unkillable && hit_points <= 0) hit_points = 1;
  ped->hit_points = static_cast<int8_t>(hit_points);
  if (hit_points > 0) {
    if (alive_move >= 0) StartPedMove(ped, alive_move, -1, 0, kPed_move_notify, now, kPed_impacting);
    PlayPedScream(ped, 4, 0, body);
    return 0;
  }
  // The move starts first and KillPed runs last, so the state ends as kPed_dead. The limbs came
  // off earlier still, because the score reads the splatter flag.
  if (dead_move >= 0) StartPedMove(ped, dead_move, -1, 0, kPed_move_notify, now, kPed_impacting);
  PlayPedScream(ped, 1, 0, body);
  KillPed(ped, body);
  return 1;
}

// Does not ask whether the pedestrian still lives. DamagePed and ShockPedsNear keep the dead away
// from it; another caller must do the same or the kill counts again.
void KillPed(tPed_record* ped, tCollision_object* body) {
  tQuilm_char_instance* inst = ped->instance;
  if (!PedInLowGravity(ped)) {
    if (inst->actor_set >= 0) {
      const int head = HeadBone(ped);
      const int selector = QuilmGetModelSelector(inst);
      // Each change of model level is recorded before it is made. The head's level comes second
      // because the call for all bones sets it too.
      RecordPedBoneModel(ped, -1, 0, selector);
      QuilmSetAllBoneModelLevels(inst, 0, selector);
      if (head >= 0) {
        RecordPedBoneModel(ped, head, 2, selector);
        QuilmSetBoneModelLevel(inst, head, 2, selector);
      }
    }
    if (ped->process) ped->process->face_sequence = nullptr;
    tQuilm_body* root = RootBody(ped);
    // A fraction of 0.4 selects the middle flash and the giblet kinds from 1 on. The striking body
    // is the fallback when the pedestrian has no body of its own.
    BurstPedGiblets(ped, root ? root : body, nullptr, 0.4f, ped->position, 1);
  }
  // A pedestrian marked gone neither adds to the count nor ends the race, though its death is
  // still scored.
  if (!(ped->flags & kPed_flag_gone)) {
    ++gPed_kill_count;
    if (gPed_kill_count >= GetPedsLeftToKill()) {
      gHeadup_calls.new_queueable_text(kHeadup_key_message, 0, 5000, -4, GetMiscText(26));
      gRace_calls.race_over(kRace_over_peds_killed);
    }
  }
  ScorePedDeath(ped, 0);
}

void ScorePedDeath(tPed_record* ped, float hit) {
  const uint32_t now = GetGameTime();
  ped->hit_points = 0;
  if (ped->state != kPed_dead) {
    const tPed_move_before before = PedMoveBefore(ped);
    ped->state = kPed_dead;
    RecordPedMove(ped, before, -1, -1, 0);
  }
  // HitPedWithCar measures the time for a pile driver from here.
  ped->last_hit = now;
  tCar_spec* car = PedAttacker(ped);
  if (!IsPlayersCar(car)) return;
  tPed_scoring& s = gPed_scoring;
  // Kills at most a second apart raise the combo up to its limit: at 5000, 5800 and 7000 ms they
  // give 1, 2 and 1. The signed difference keeps working when the clock wraps.
  s.combo =
      static_cast<int32_t>(now - s.last_kill) > 1000 || s.last_kill == 0 ? 1 : std::min(s.combo + 1, kMax_ped_combo);
  s.last_kill = now ? now : 1;
  int credits = s.combo * gPed_settings.kill_credits[Difficulty()];
  const tCollision_object* cb = car->collision_object;
  qv_vector3 rel{};
  qv_vector3 v{}, w{};
  float car_height = 0, up_y = 1;
  if (cb) {
    qv_vector3 d;
    const qv_vector3 cp = Position(cb->matrix);
    QvVector3Sub(&d, &ped->position, &cp);
    // The offset is projected on the car's own axes, so rel.v[0] is how far to the side the
    // pedestrian is and rel.v[2] how far along the car.
    for (int k = 0; k < 3; ++k) rel.v[k] = QvVector3Dot(&d, reinterpret_cast<const qv_vector3*>(cb->matrix.m[k]));
    v = cb->local_velocity;
    w = cb->angular_velocity;
    car_height = cp.v[1] - ped->position.v[1];
    up_y = cb->matrix.m[1][1];
  }
  const uint16_t reward = ped->process ? ped->process->reward_flags : 0;
  const tQuilm_body* simple = nullptr;
  if (ped->instance->physics_set >= 0 && (ped->instance->physics_mode & kQuilm_passive_simple))
    simple = ped->instance->personality->form->simple_sets[ped->instance->physics_set].body;
  // |rel x| / |rel z| >= 0.5 and |w y / v z| > 600 without the division:
  // right beside the car the ratio is unbounded, as is the turn of a car
  // with no forward speed; 0 / 0 passes neither.
  const bool side_on = std::fabs(rel.v[0]) >= 0.5f * std::fabs(rel.v[2]) && (rel.v[0] != 0 || rel.v[2] != 0);
  const bool hard_turn = std::fabs(w.v[1]) > 600 * std::fabs(v.v[2]);
  int announcement = -1;
  // The first match wins, so the order is a ranking. The factor comes on top of the combo: at
  // combo 3 an artistic kill pays 12 times the base. A combo without a style gets its announcement
  // but no further factor, and it hides the splatter bonus.
  if (reward & kReward_knocked) {
    credits *= 4, announcement = kPed_announce_billiard;
  } else if (hit == 0 && (std::fabs(w.v[0]) > 5 || std::fabs(w.v[2]) > 5 || up_y < 0.1f || car_height > 0.05f)) {
    credits *= 4, announcement = kPed_announce_artistic;
  } else if (hit > 1) {
    credits *= 2, announcement = kPed_announce_drop;
  } else if ((simple && QvVector3LengthSquared(&simple->velocity) >= 2) ||
             (simple && QvVector3LengthSquared(&simple->local_velocity) >= 2)) {
    credits *= 4, announcement = kPed_announce_punt;
  } else if (hit == 0 &&
             ((side_on && (std::fabs(v.v[0]) > std::fabs(v.v[2]) || hard_turn)) || (rel.v[2] > 0 && v.v[2] > 0))) {
    credits *= 2, announcement = kPed_announce_extra_style;
  } else if (s.combo > 1) {
    announcement = kPed_announce_combo + s.combo;
  } else if (reward & kReward_splatter) {
    credits *= 2, announcement = kPed_announce_splatter;
  }
  if (announcement >= 0) Announce(announcement);
  PlayGurncamReaction(kKill_reaction);
  gHeadup_calls.award_credits(credits);
  // Kept so that HitPedWithCar can pay the same sum again if this pedestrian is soon crushed
  // against a wall.
  s.pending_credits = credits;
  s.pending_ped = ped;
  gHeadup_calls.award_time(gPed_settings.kill_time_bonus[Difficulty()]);
  DiagnosticPrintf("Ped %d killed by the player's car: %d credits, announcement %d, combo %d",
                   static_cast<int>(ped - gPeds), credits, announcement, s.combo);
}

void BurstPedGiblets(tPed_record* ped, tCollision_object* body, tCollision_object* other, float fraction,
                     const qv_vector3& position, int first_kind) {
  const tGiblet_settings& g = gPed_settings.giblets;
  // Picks the flash by strength: 0.4 gives list 1, 0.06 gives list 0, and 0.05 or less gives none.
  const int list = fraction > 0.5f ? 2 : fraction > 0.25f ? 1 : fraction > 0.05f ? 0 : -1;
  if (list >= 0 && g.flashes[list].count > 0)
    if (qv_actor* root = GetPedRootActor(ped)) StartExplosion(&g.flashes[list], root, nullptr, nullptr);
  const uint32_t now = GetGameTime();
  // Stable identities: the pedestrian's index and the other body's slot in the world.
  uint32_t other_id = 0;
  if (const tZolt_world* world = other ? ZoltGetWorld() : nullptr)
    for (int i = 0; i < kZolt_max_bodies && !other_id; ++i)
      if (world->bodies[i].body == other) other_id = static_cast<uint32_t>(i) + 1;
  // The seed goes into the replay record with the other inputs, so the replay throws the same
  // pieces without working it out again.
  const uint32_t seed = static_cast<uint32_t>(static_cast<int32_t>(position.v[0])) ^
                        static_cast<uint32_t>(static_cast<int32_t>(position.v[1])) ^
                        static_cast<uint32_t>(static_cast<int32_t>(position.v[2])) ^ now ^ other_id ^
                        static_cast<uint32_t>(ped - gPeds);
  // The pieces take the striking body's velocity where there is one, otherwise the pedestrian's.
  // It is scaled here and recorded scaled, so RestoreGibletBurst passes it on unchanged.
  const tCollision_object* mover = other ? other : body;
  qv_vector3 velocity = mover ? mover->velocity : qv_vector3{};
  QvVector3Scale(&velocity, &velocity, kWorld_scale);
  const int32_t key = NextGibletKey();
  const int thrown = SpawnGibletPieces(key, now, seed, fraction, first_kind, ped->position, position, velocity);
  if (thrown) DiagnosticPrintf("Ped %d time %u bursts into %d giblets", static_cast<int>(ped - gPeds), now, thrown);
  tPipe_giblets burst{};
  burst.first_kind = static_cast<uint32_t>(first_kind);
  burst.seed = seed;
  burst.time = now;
  burst.damage = fraction;
  burst.ped_position = ped->position;
  burst.burst_position = position;
  burst.velocity = velocity;
  PipeGibletBurst(static_cast<uint32_t>(key), burst);
}

// Serves both the live burst and its replay, so everything it draws must follow from the
// arguments. A change in the number or order of draws changes what a recorded burst looks like.
int SpawnGibletPieces(int32_t key, uint32_t time, uint32_t seed, float fraction, int first_kind,
                      const qv_vector3& ped_position, const qv_vector3& position, const qv_vector3& velocity) {
  const tGiblet_settings& g = gPed_settings.giblets;
  if (first_kind < 0 || !g.kinds) return 0;
  int thrown = 0;
  const uint32_t after = static_cast<uint32_t>(RandomNext());
  RandomSeed(seed);
  for (int k = first_kind; k < g.kind_count; ++k) {
    const tGiblet_kind& kind = g.kinds[k];
    if (fraction < kind.min_fraction) continue;
    // A step of 0 gives every burst the most pieces; the count is bounded
    // before it becomes whole (0 / 0 and a negative count throw none).
    const float count = std::floor((fraction - kind.min_fraction) / kind.fraction_per_piece + 1);
    // With a fraction of 0.45, a minimum of 0.1 and a step of 0.1, the count is 4.5 rounded down
    // to 4, then held to max_pieces.
    const int n = count >= kind.max_pieces ? kind.max_pieces : count > 0 ? static_cast<int>(count) : 0;
    for (int i = 0; i < n; ++i) {
      const tGiblet_model* model = PickModel(kind);
      if (!model || !model->model) break;
      tDebris_piece* piece = TakeDebrisPiece(model->model, key, 2);
      // No piece to be had ends this kind only; the next kind still tries.
      if (!piece) break;
      qv_vector3 away;
      QvVector3Sub(&away, &position, &ped_position);
      ThrowDebrisPiece(piece, g.clumping, position, g.motion, velocity, away, time, g.life);
      ++thrown;
    }
  }
  // Puts the shared generator on the number drawn before seeding, so the burst's length doesn't
  // affect later draws.
  RandomSeed(after);
  return thrown;
}

void SprayPedBlood(const qv_matrix34& m, const qv_vector3& point, const qv_vector3& direction,
                   const qv_vector3& velocity) {
  qv_vector3 at, along;
  // Point and direction come in the bone's frame; the point takes the matrix's translation, the
  // direction does not.
  QvMatrix34ApplyPoint(&at, &point, &m);
  QvMatrix34ApplyVector(&along, &direction, &m);
  qv_vector3 v;
  QvVector3Scale(&v, &velocity, kWorld_scale);
  const uint32_t now = GetGameTime();
  const uint32_t seed = now ^ Bits(at.v[0]) ^ Bits(at.v[1]) ^ Bits(at.v[2]);
  // Clearing bit 30 tells a spray's key from a burst's: key -1 stays -1 for a burst and becomes
  // -1073741825 for a spray.
  const int32_t key = NextGibletKey() & ~(1 << 30);
  SpawnSpray(key, now, seed, at, along, v);
  tPipe_debris_spray spray{seed, now, at, along, v};
  PipeDebrisSpray(static_cast<uint32_t>(key), spray);
}

void RestoreGibletBurst(int32_t key, const tPipe_giblets& b, int backwards) {
  SpawnGibletPieces(key, b.time, b.seed, b.damage, static_cast<int>(b.first_kind), b.ped_position, b.burst_position,
                    b.velocity);
  const uint32_t now = GetGameTime();
  // Played backwards, a burst is met after it began, so its pieces are moved on by the time gone
  // since. At 1500 ms, one from 1200 is advanced by 300.
  if (backwards && now > b.time) AdvanceDebrisOfKey(key, now, now - b.time);
}

void RestoreBloodSpray(int32_t key, const tPipe_debris_spray& s, int backwards) {
  if (IsDebrisSprayEnd(s)) return;  // the spray ran out: nothing to throw
  SpawnSpray(key, s.time, s.seed, s.point, s.direction, s.velocity);
  const uint32_t now = GetGameTime();
  // As with bursts, a spray met backwards is moved on to its present age.
  if (backwards && now > s.time) AdvanceDebrisOfKey(key, now, now - s.time);
}

void HitPedWithCar(tCollision_object* bone, tCollision_object* other, tCollision_face* face, float impact,
                   const qv_vector3* point) {
  if (gGame_clock.replay_playing) return;
  tPed_record* ped = PedOfBody(bone);
  if (!ped) return;
  const uint32_t now = GetGameTime();
  // Comes before the damage so that a death in this very contact is credited, and before the
  // return for no damage, so that a faint touch still names the attacker.
  NotePedAttacker(ped, other);
  // The blow that knocked a standing figure over has already been reported
  // to the bone library (the physics wakes it, and its impact damages it):
  // this contact deals its own damage besides.
  const int damage = gPeds_explode ? 9 * gPed_settings.damage_unit
                                   : DamageFrom(impact * gPed_settings.car_hit_factor * (other ? 1.0f : 1.5f));
  if (damage == 0) return;
  DamagePed(ped, damage, -1, 94, other);
  tCar_spec* car = CarOfBody(other);
  tPed_process_data* p = ped->process;
  if (Alive(ped) && IsPlayersCar(car) && p && !(p->reward_flags & kReward_maimed)) {
    // Counts contacts with the moving car that leave the pedestrian alive; 80 of them earn the
    // maiming reward. The limit of 255 keeps the eight-bit counter from wrapping.
    if (QvVector3LengthSquared(&other->velocity) > 0.001f && p->player_hits < 255) ++p->player_hits;
    if (p->player_hits >= 80) PayPedMaimingReward(ped);
  }
  if (impact >= 0.01f) {
    if (other)
      ped->flags |= kPed_flag_car_hit;
    else if (face && face->normal.v[1] < 0.707f)
      ped->flags |= kPed_flag_hit_wall;
    // The two flags may come from different contacts, in either order. A normal with y below 0.707
    // is steeper than 45 degrees and counts as a wall. The pinned flag keeps the move and the
    // bonus from repeating.
    if ((ped->flags & kPed_flag_car_hit) && (ped->flags & kPed_flag_hit_wall) && !(ped->flags & kPed_flag_pinned)) {
      StartPedMove(ped, 96, -1, 0, kPed_move_notify, now, kPed_impacting);
      ped->flags |= kPed_flag_pinned;
      tPed_scoring& s = gPed_scoring;
      // Pays the last kill's credits a second time if this is that pedestrian and it died less
      // than 750 ms ago. Clearing the pending entry makes it a single payment.
      if (s.pending_ped == ped && !Alive(ped) && static_cast<int32_t>(now - ped->last_hit) < 750) {
        Announce(kPed_announce_pile_driver);
        gHeadup_calls.award_credits(s.pending_credits);
        s.pending_credits = 0;
        s.pending_ped = nullptr;
      }
    }
  }
  if (PedInLowGravity(ped)) return;
  const qv_vector3 at = point ? *point : ped->position;
  BurstPedGiblets(ped, bone, other, impact, at, gPed_settings.giblets.first_kind);
  // From here on it is about smears, which only a corpse touching the world itself can leave.
  if (Alive(ped) || other || !p || !face || !point) return;
  const qv_material* m = face->material;
  // Faces whose material name has 12 characters with a bar as the sixth take no smear.
  if (m && m->identifier && strlen(m->identifier) == 12 && m->identifier[5] == '|') return;
  // Gather the frame's contacts under the sliding body for its smear.
  if (p->smear_count == 0) {
    qv_vector3 velocity = bone->velocity;
    const float speed = QvVector3Length(&velocity);
    if (speed > 0)
      QvVector3InvScale(&velocity, &velocity, speed);
    else
      velocity = {{1, 0, 0}};
    p->smear_count = 1;
    p->smear_sum = *point;
    p->smear_normal = face->normal;
    // The axis lies in the face, across the direction of travel. The spread of contacts along it
    // becomes the width of the trail in LayPedBloodTrails.
    QvVector3Cross(&p->smear_axis, &face->normal, &velocity);
    p->smear_min = p->smear_max = QvVector3Dot(point, &p->smear_axis);
    return;
  }
  // Later contacts join only if they lie in nearly the same plane: normals within about 4.5
  // degrees and at most 0.01 off the mean point. Otherwise the mean would fall off the surface.
  // The limit of 255 protects the counter.
  if (QvVector3Dot(&face->normal, &p->smear_normal) < 0.997f || p->smear_count == 255) return;
  qv_vector3 mean;
  QvVector3InvScale(&mean, &p->smear_sum, static_cast<float>(p->smear_count));
  qv_vector3 off;
  QvVector3Sub(&off, point, &mean);
  if (std::fabs(QvVector3Dot(&off, &p->smear_normal)) > 0.01f) return;
  ++p->smear_count;
  QvVector3Add(&p->smear_sum, &p->smear_sum, point);
  const float s = QvVector3Dot(point, &p->smear_axis);
  p->smear_min = std::min(p->smear_min, s);
  p->smear_max = std::max(p->smear_max, s);
}

int PedBodyCollided(void* owner, tCollision_object* other) {
  // PedBoneImpact gets no other body as an argument and reads it here. It is cleared right after,
  // so an impact reported outside this call sees NULL instead of an old body.
  gCollided_with = other;
  const int result = QuilmBodyCollided(static_cast<tQuilm_char_instance*>(owner), 0);
  gCollided_with = nullptr;
  return result;
}

void PedBoneImpact(tQuilm_char_instance* inst, tQuilm_body* body, int) {
  tPed_record* ped = PedOfInstance(inst);
  if (!ped || !(ped->flags & kPed_flag_active_frames) || gGame_clock.replay_playing) return;
  // The state is taken before anything changes, because RecordPedMode compares with it at the end.
  const tPipe_ped_state before = PedModeBefore(ped);
  const uint32_t now = GetGameTime();
  ++ped->serial;
  if (ped->process) {
    ped->process->roll_count = 0;
    ped->process->turn_start = 0;
  }
  tCollision_object* other = gCollided_with;
  NotePedAttacker(ped, other);
  qv_vector3 vector{};
  // The strength is the difference of the two momenta; against the world only the pedestrian's own
  // counts. Its squared length over impact_divisor, times 100, is the damage.
  if (other) QvVector3Scale(&vector, &other->velocity, other->mass);
  qv_vector3 own;
  QvVector3Scale(&own, &inst->velocity, inst->personality->mass);
  QvVector3Sub(&vector, &vector, &own);
  const float v2 = QvVector3LengthSquared(&vector);
  // Taken before the damage, so that the hit event goes out for a blow to the living and not for
  // one to a corpse.
  const bool was_alive = Alive(ped);
  const int damage =
      gPeds_explode ? 5 * gPed_settings.damage_unit : DamageFrom(v2 / gPed_settings.impact_divisor * 100.0f);
  if (!DamagePed(ped, damage, 90, v2 >= 10 ? 92 : 91, other)) {
    PlayPedScream(ped, damage > 66 ? 1 : 0, 0, other);
  } else {
    PlayPedScream(ped, damage > 200 ? 2 : 1, 0, other);
    StartPedMove(ped, 94, -1, 0, 0, now, kPed_dead);
  }
  if (body) {
    const bool limb = body->owner_kind == kQuilm_owner_limb;
    // A loose limb and a struck body go into separate collision groups, and both are told to
    // ignore the limbs' group.
    body->collide_mask = limb ? kLimb_group : kStruck_group;
    body->ignore_mask = kLimb_group;
  }
  RecordPedMode(ped, before);
  if (was_alive && IsPlayersCar(CarOfBody(other))) PipePedHitEvent(ped, 0);
}

void StepPedBleeding(tPed_record* ped, uint32_t now) {
  tPed_process_data* p = ped->process;
  if (!p || gGame_clock.replay_playing) return;
  // A twitching corpse dribbles a few giblets now and then.
  if (ped->state == kPed_dead && gPed_dead_twitch && now - gPed_scoring.last_dribble > 300 && PedChance(40)) {
    // The time is shared by all pedestrians, so the corpses together dribble no more than once in
    // 300 ms.
    gPed_scoring.last_dribble = now;
    BurstPedGiblets(ped, RootBody(ped), nullptr, 0.06f, ped->position, gPed_settings.giblets.first_kind);
  }
  tQuilm_char_instance* inst = ped->instance;
  if (!inst->bone_mask) return;
  if (static_cast<int32_t>(now - p->last_bleed) <= static_cast<int32_t>(p->bleed_interval)) return;
  if (ped->state == kPed_dead) {
    // A corpse's interval grows by a fifth each time: 500 becomes 600, then 720. Past 1000 it
    // becomes 0, as 900 does by way of 1080, and from then on BleedFrom bleeds only stumps whose
    // parent moves.
    const uint32_t longer = static_cast<uint32_t>(static_cast<float>(p->bleed_interval) * 1.2f);
    p->bleed_interval = longer > 1000 ? 0 : longer;
  }
  p->last_bleed = now;
  BleedFrom(ped, now);
}

int ForEachPedNear(tCar_spec* car, int alive_only, float radius_squared, void* data, tPed_near_callback callback) {
  if (!car || !gPeds) return 0;
  const uint32_t now = GetGameTime();
  int any = 0;
  for (int i = 0; i < gPed_count; ++i) {
    tPed_record* ped = &gPeds[i];
    if (!(ped->flags & kPed_flag_active) || (ped->flags & kPed_flag_gone) || (alive_only && !Alive(ped))) continue;
    qv_vector3 d;
    QvVector3Sub(&d, &ped->position, &car->pos);
    const float d2 = QvVector3LengthSquared(&d);
    // Both sides are squared, which saves the root; a pedestrian exactly on the rim is left out.
    if (d2 >= radius_squared) continue;
    callback(ped, car, d2, now, data);
    any = 1;
  }
  return any;
}

void ElectrocutePed(tPed_record* ped, tCar_spec* car, uint32_t now) { ElectrocuteOne(ped, car, 0, now, nullptr); }

int ShockPedsNear(tCar_spec* car, float radius_squared) {
  // Only the living are visited, as ElectrocuteOne would otherwise count a corpse as a new kill.
  return ForEachPedNear(car, 1, radius_squared, nullptr, ElectrocuteOne);
}

int PushPedsNear(tCar_spec* car, float force, float spin, float lift, float radius_squared) {
  // Written so that NaN is refused too; PushOne divides by this value.
  if (!car || !(radius_squared > 0)) return 0;
  tPush push{force, spin, lift, radius_squared, car->pos};
  // The dead are pushed as well. The sound is played once for the whole push and not for each
  // pedestrian.
  const int any = ForEachPedNear(car, 0, radius_squared, &push, PushOne);
  if (any) PlaySoundAt(GetSoundOutlet(kShock_outlet), kPush_sound, car->pos.v, nullptr, 1, 255, 65536, 65536);
  return any;
}

void LayPedBloodTrails() {
  if (!gPeds || !gPed_smear_material) return;
  for (tPed_process_data& p : gPed_process_pool) {
    if (!p.owner || !(p.owner->flags & kPed_flag_active)) continue;
    // A pass without contact closes the trail, so the next contact starts a new mark instead of
    // being joined to the old one.
    if (p.smear_count == 0) {
      p.trail_open = 0;
      continue;
    }
    if (p.smear_count < 2) continue;  // one contact neither lays nor ends it
    qv_vector3 mean;
    QvVector3InvScale(&mean, &p.smear_sum, static_cast<float>(p.smear_count));
    // Contacts at 2.0 and 2.3 along the axis give a width of 0.31; the added 0.01 keeps contacts
    // in one line from giving no width.
    const float width = p.smear_max - p.smear_min + 0.01f;
    // The first mean only opens the trail and is remembered below; a mark needs two points, so
    // laying begins on the next pass.
    if (!p.trail_open) {
      p.trail_open = 1;
      p.trail_index = -1;
      p.trail_distance = 0;
    } else {
      qv_vector3 step;
      QvVector3Sub(&step, &mean, &p.trail_last_point);
      const float d = QvVector3Length(&step);
      if (ExtendSkidMark(&p.trail_index, &p.trail_start, &p.trail_end, gPed_smear_material, &mean, &p.smear_normal,
                         &p.trail_last_point, &p.trail_last_normal, p.trail_distance, width))
        p.trail_open = 0;
      // Added after the call, so each stretch is laid with the distance at its beginning.
      p.trail_distance += d;
    }
    p.trail_last_point = mean;
    p.trail_last_normal = p.smear_normal;
  }
}

void NotePedRender(qv_actor* actor) {
  if (gPed_render_count < kMax_recorded_ped_renders) gPed_renders[gPed_render_count++] = actor;
}

void UpdateSeveredLimbs() {
  // Made on first use and kept. If the allocation fails the function returns and tries again on
  // the next call.
  if (!gLimbs_actor) {
    gLimbs_actor = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    if (!gLimbs_actor) return;
    gLimbs_actor->identifier = QvResStrDup(gLimbs_actor, "Limbs_actor");
    if (gRoot_actor) QvActorAdd(gRoot_actor, gLimbs_actor);
  }
  // Bones the figure keeps in the scene are drawn already; only those
  // without a place of their own join the limbs' actor for this view.
  int added = 0;
  for (int i = 0; i < gPed_render_count; ++i) {
    auto* inst = static_cast<tQuilm_char_instance*>(gPed_renders[i]->type_data);
    if (!inst || inst->actor_set < 0) continue;
    const tQuilm_form* form = inst->personality->form;
    for (int b = 1; b < form->bone_count; ++b) {
      qv_actor* a = form->actor_sets[inst->actor_set].actors[b];
      if ((inst->bone_mask >> b & 1) || a->parent) continue;
      QvActorAdd(gLimbs_actor, a);
      ++added;
    }
  }
  if (added) {
    // The limbs are taken off again right after drawing. Left in place they would have a parent,
    // and the test above would skip them in the next view.
    QvZbsSceneRenderAdd(gLimbs_actor);
    while (gLimbs_actor->children) QvActorRemove(gLimbs_actor->children);
  }
  // Emptied even when nothing was drawn, or the next view would start with this view's figures.
  gPed_render_count = 0;
}

void DampLimbSpin() {
  const tZolt_world* world = ZoltGetWorld();
  if (!world) return;
  for (int i = 0; i < kZolt_max_bodies; ++i) {
    tCollision_object* b = world->bodies[i].body;
    // Only severed limbs are slowed; the amount grows with the square of the spin and keeps its
    // sign: 10 gives 0.0004, -100 gives -0.04. Fast spins are thus damped far more strongly than
    // slow ones.
    if (!b || b->owner_kind != kQuilm_owner_limb) continue;
    qv_vector3 amount;
    for (int k = 0; k < 3; ++k)
      amount.v[k] = std::fabs(b->angular_velocity.v[k]) * b->angular_velocity.v[k] * 0.000004f;
    ZoltDampAngularVelocity(b, &amount);
  }
}
