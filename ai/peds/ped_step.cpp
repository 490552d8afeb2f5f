// The pedestrians' per-frame step: which are near enough to simulate, their
// working records, ground, steering round walls and boundaries, the threat
// check that makes them flee and the animation.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/peds/ped_behaviour.h"
#include "ai/peds/ped_face_cache.h"
#include "ai/peds/ped_impacts.h"
#include "ai/peds/ped_lifecycle.h"
#include "ai/peds/ped_replay.h"
#include "cars/car_recovery.h"
#include "engine/scene/qv_material.h"
#include "game/records/car.h"
#include "game/records/powerup_effects.h"
#include "game/records/program_state.h"
#include "game/roster/race_cars.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/keep_aside.h"
#include "services/random.h"
#include "services/world_scale.h"

tPed_process_data gPed_process_pool[kPed_process_records];
tPed_process_data gPed_dummy_process;
int gActive_ped_count = 0;

bool gPed_time_stood_still = false;
bool gPed_physics_going_off = false;

namespace {

constexpr uint8_t kScream_face[] = {4, 1, 2, 1, 99};
constexpr uint8_t kLooping_face[] = {3, 1, 2, 1};
constexpr uint8_t kCalm_face[] = {2, 0, 99};
constexpr int kPanic_moves[] = {2, 2, 2, 2, 2, 2, 3, 4};
constexpr int kFlee_moves[] = {2, 2, 2, 10, 11, 13, -41, -41, -41};
constexpr float kThreat_box = 5.0f;
constexpr float kProbe_far = 20.0f;
constexpr float kNo_ground = 10000.0f;
constexpr int kMax_panic_candidates = 10;

bool gRescan_requested = false;
uint32_t gLast_step_time = 0;
uint32_t gNext_panic_scan = 0;
uint32_t gNext_log = 0;  // the diagnostic log's line per active pedestrian, twice a second
tPed_record* gPanic_candidates[kMax_panic_candidates];
int gPanic_candidate_count = 0;

const qv_vector3& RootOf(const tPed_record* ped) {
  return reinterpret_cast<const qv_vector3&>(QuilmGetInstanceMatrix(ped->instance)->m[3]);
}

bool Physical(const tPed_record* ped) { return (ped->instance->physics_mode & kQuilm_physics_active) != 0; }

tQuilm_body* SimpleBody(const tPed_record* ped) {
  const tQuilm_char_instance* inst = ped->instance;
  if (inst->physics_set < 0 || !(inst->physics_mode & kQuilm_passive_simple)) return nullptr;
  return inst->personality->form->simple_sets[inst->physics_set].body;
}

qv_vector3 Unit(qv_vector3 v, const qv_vector3& fallback) {
  const float length = QvVector3Length(&v);
  if (!(length > 2.3841858e-7f)) return fallback;
  QvVector3InvScale(&v, &v, length);
  return v;
}

bool InList(const tPed_spawn_material* s, const qv_material* m, bool running) {
  for (int i = 0; i < s->boundary_count; ++i)
    if (s->boundaries[i].material == m) return !(running && s->boundaries[i].value);
  return false;
}

bool Ignored(const tPed_spawn_material* s, const qv_material* m) {
  for (int i = 0; i < s->ignore_count; ++i)
    if (s->ignores[i] == m) return true;
  return false;
}

void StartFreshRecord(tPed_process_data* chosen, tPed_record* ped, uint32_t now);

int Pick(const int* list, int count) { return list[PedRandomInt(0, count - 1)]; }

// A car whose driver can shock the pedestrians near it (a radius of effect).
tCar_spec* ShockingCar(const tCollision_object* b) {
  if (b->owner_kind != 1 || !b->owner) return nullptr;
  auto* head = static_cast<tPhysical_head*>(b->owner);
  if (head->driver <= 5) return nullptr;
  auto* car = static_cast<tCar_spec*>(head);
  return car->ped_effect_radius_squared > 0 ? car : nullptr;
}

// A panic move with its scream and face; the pedestrian runs from now.
void StartPanic(tPed_record* ped, uint32_t now) {
  StartPedMove(ped, Pick(kPanic_moves, 8), -1, 0, kPed_move_notify, now, kPed_panicking);
  PlayPedScream(ped, 6, 0, nullptr);
  if (ped->hit_points > 0) StartPedFaceSequence(ped, kScream_face, now);
  ped->running_since = now;
}

void Face(tPed_record* ped, const qv_vector3& towards, uint32_t now) {
  SetPedHeading(ped, towards, 0, now);
  ProbePedObstacles(ped, nullptr);
}

// The pedestrian's own look-ahead, the same every time it is asked.
float LookAhead(const tPed_record* ped) {
  uint32_t state = static_cast<uint32_t>(ped - gPeds) * 2654435761u + 12345u;
  RandomNextOf(&state);
  const float r = static_cast<float>(RandomNextOf(&state)) / static_cast<float>(kRandom_max);
  return 7.0f * (0.8f + 0.4f * r);
}

void ReleasePedBody(tPed_record* ped) {
  // The halted callback only notes the mode while the body is taken away.
  gPed_physics_going_off = true;
  QuilmSetPhysics(ped->instance, kQuilm_physics_off, 0);
  gPed_physics_going_off = false;
  QuilmReleaseActorSet(ped->instance);
}

// Takes the pedestrian out of play for good.
void RemoveFromPlay(tPed_record* ped) {
  RecordPedPosition(ped, ped->position, {});
  ped->flags |= kPed_flag_gone;
  ++gGone_ped_count;
  ped->flags &= static_cast<uint8_t>(~kPed_flag_active);
  const tPipe_ped_state before = PedModeBefore(ped);
  ReleasePedBody(ped);
  RecordPedMode(ped, before);
}

// Whether the pedestrian is inside the box about the viewpoint.
bool InBox(const qv_vector3& p, const qv_vector3& at, float across, float up) {
  return std::fabs(p.v[0] - at.v[0]) < across && std::fabs(p.v[1] - at.v[1]) < up &&
         std::fabs(p.v[2] - at.v[2]) < across;
}

void RandomTurn(tPed_record* ped, uint32_t now) {
  tPed_process_data* p = ped->process;
  const tPed_move_params* style = ped->move_style;
  p->next_random_turn =
      style->turn_max_ms != 0 ? now + static_cast<uint32_t>(PedRandomInt(style->turn_min_ms, style->turn_max_ms)) : 0;
  const tPed_process_data saved = *p;
  const qv_vector3 facing = PedFacing(ped);
  qv_angle turn = static_cast<qv_angle>(PedRandomInt(1820, style->max_turn));
  if (PedChance(50)) turn = static_cast<qv_angle>(-turn);
  const float a = QvAngleToRadians(turn), c = std::cos(a), s = std::sin(a);
  const qv_vector3 d{{facing.v[0] * c + facing.v[2] * s, 0, facing.v[2] * c - facing.v[0] * s}};
  SetPedHeading(ped, d, 1.0f, now);
  ProbePedObstacles(ped, &d);
  if (p->avoid_flags) {
    *p = saved;
    SetPedHeading(ped, facing, 0, now);
  }
}

// Steers away from what the probe or the threat check found.
void Avoid(tPed_record* ped, uint32_t now) {
  tPed_process_data* p = ped->process;
  const tPed_settings& s = gPed_settings;
  qv_vector3 to_point;
  QvVector3Sub(&to_point, &p->avoid_point, &RootOf(ped));
  const float d2 = QvVector3LengthSquared(&to_point);
  if (d2 >= s.steer_far_squared) {
    p->probe_direction = {};
    return;
  }
  float k = 0;
  if (d2 > s.steer_near_squared)
    k = std::min(0.5f, PedRandomFloat(0.7f, 1.0f) * (std::sqrt(d2) - std::sqrt(s.steer_near_squared)));
  if (p->avoid_flags == kAvoid_wall_behind &&
      (gPeds_drawn_to_cars || gPeds_oblivious || (k == 0 && ped->state == kPed_running))) {
    p->avoid_flags = 0;
    return;
  }
  if (p->avoid_flags == kAvoid_threat) {
    if (static_cast<int32_t>(now - p->next_replan) < 0) return;
    p->next_replan = now + static_cast<uint32_t>(PedRandomInt(200, 500));
  }
  const qv_vector3 facing = PedFacing(ped);
  // The side is chosen once: the other way round is this side negated, about
  // the normal the escape was taken from (the first probe may replace it).
  const qv_vector3 normal = p->avoid_normal;
  qv_vector3 side{};
  if (d2 != 0) {
    if (std::fabs(QvVector3Dot(&normal, &facing)) > 0.985f)
      side = {{0, PedChance(50) ? 1.0f : -1.0f, 0}};
    else
      QvVector3Cross(&side, &normal, &facing);
  }
  auto Escape = [&](const qv_vector3& way) {
    if (d2 == 0) return normal;
    qv_vector3 e;
    QvVector3Cross(&e, &way, &normal);
    if (QvVector3LengthSquared(&p->avoid_velocity) > 0 && QvVector3Dot(&e, &p->avoid_velocity) < 0)
      QvVector3Negate(&e, &e);
    return e;
  };
  const qv_vector3 escape = Escape(side);
  SetPedHeading(ped, escape, k, now);
  const float first = ProbePedObstacles(ped, &escape);
  if (p->avoid_flags && d2 != 0) {
    qv_vector3 opposite;
    QvVector3Negate(&opposite, &side);
    const qv_vector3 other = Escape(opposite);
    SetPedHeading(ped, other, k, now);
    const tPed_process_data saved = *p;
    const float second = ProbePedObstacles(ped, &other);
    if (!(second > first)) {
      *p = saved;
      SetPedHeading(ped, escape, k, now);
      p->probe_direction = {};
    }
  }
}

// Ground under the pedestrian: placed on it, or falling, or out of play.
void KeepOnGround(tPed_record* ped, uint32_t now) {
  ped->flags &= static_cast<uint8_t>(~(kPed_flag_hit_wall | kPed_flag_car_hit));
  int looked = 0, changed = 0;
  qv_vector3 point{};
  tFace_cache_slot* slot = RefreshPedFaceCache(ped, &looked, &changed, &point, now);
  if (!slot) slot = RefreshPedFaceCache(ped, &looked, &changed, &point, now);
  tPed_process_data* p = ped->process;
  if (slot && slot->ground) p->ground_normal = slot->ground->normal;
  if (changed) p->probe_direction = {};
  if (!looked || ped->state == kPed_falling || ped->state == kPed_impacting || ped->state == kPed_dead) return;
  const float clearance = GetClearance(ped->instance, 0);
  const float height = RootOf(ped).v[1] - point.v[1] - clearance;
  if (slot && slot->ground && height <= 3 / kWorld_scale && slot->ground->normal.v[1] > gPed_settings.walkable_cosine) {
    // A body under physics carries the figure (the pose follows the body):
    // setting it down and re-aiming it here would pull it out of its tumble.
    if (!Physical(ped)) {
      const qv_vector3 before = RootOf(ped);
      QuilmPlaceInstance(ped->instance, &point, 1);
      RecordPedPosition(ped, before, RootOf(ped));
      // A turn under way in the replay is the one the race was making at its
      // end: the replay's figure keeps the facing the recording gave it.
      const qv_vector3 at = p->turn_start && !gGame_clock.replay_playing ? p->heading_target : PedFacing(ped);
      p->turn_start = 0;
      SetPedHeading(ped, at, 0, now);
    }
    return;
  }
  // In the replay the recording says who fell and who left play: deciding it
  // again would leave the race, wound on to its end through the recording
  // alone, with a body thrown into physics or a pedestrian counted gone that
  // it never had.
  if (gGame_clock.replay_playing) return;
  if (ped->flags & kPed_flag_active_frames) {
    if (slot) slot->ground = nullptr;
    SetPedPhysicsMode(ped, kQuilm_active_simple, now);
    StartPedMove(ped, 72, -1, 0, 0, now, kPed_falling);
  } else {
    RemoveFromPlay(ped);
  }
}

void Steer(tPed_record* ped, uint32_t now) {
  tPed_process_data* p = ped->process;
  const qv_vector3 facing = PedFacing(ped);
  const bool due =
      QvVector3LengthSquared(&p->probe_direction) == 0 || QvVector3Dot(&p->probe_direction, &facing) < 0.9998f;
  if (due && !p->turn_start) ProbePedObstacles(ped, nullptr);
  if (!PedMoveSteers(ped)) return;
  if (p->turn_start)
    AdvancePedTurn(ped, now);
  else if (p->next_random_turn && static_cast<int32_t>(now - p->next_random_turn) >= 0)
    RandomTurn(ped, now);
}

void Animate(tPed_record* ped, uint32_t now) {
  tQuilm_char_instance* inst = ped->instance;
  QuilmAdvance(inst, now);
  if (!Physical(ped))
    if (tQuilm_body* body = SimpleBody(ped))
      if (body->membership != kZolt_member_none) {
        ZoltSetBodyAndActorMatrix(body, QuilmGetInstanceMatrix(inst));
        body->velocity = inst->velocity;
      }
  ped->position = RootOf(ped);
}

// A corpse lies still; while the dead twitch is set its lying move runs on
// slowly instead. The electrocution move is left to play to its end, which
// throws the body down.
void TwitchIfDead(tPed_record* ped, uint32_t now) {
  if (ped->state != kPed_dead || ped->move == 113) return;  // 113: electrocuted
  const bool runs = ped->instance->frame_period != 0;
  if (gPed_dead_twitch && !runs)
    SetPedMoveSpeed(ped->instance, -1, -gPed_dead_twitch, 0, 0, now);
  else if (!gPed_dead_twitch && runs)
    SetPedMoveSpeed(ped->instance, -1, 0, 0, 0, now);
}

// The face's next step: every 125 ms the sequence's next model level of the
// head (of every bone when the form names no head).
void StepPedFace(tPed_record* ped, uint32_t now) {
  tQuilm_char_instance* inst = ped->instance;
  tPed_process_data* p = ped->process;
  if (p->face_sequence && static_cast<int32_t>(now - p->face_step_time) >= 125) {
    p->face_step_time = now;
    if (++p->face_step > p->face_sequence[0]) p->face_step = 1;
    const uint8_t level = p->face_sequence[p->face_step];
    if (level == 99) {
      p->face_sequence = nullptr;
    } else {
      const int head = static_cast<int8_t>(inst->personality->form->client[1]);
      const int selector = ped->state == kPed_dead ? 1 : 0;
      RecordPedBoneModel(ped, head, level, selector);
      if (head >= 0)
        QuilmSetBoneModelLevel(inst, head, level, selector);
      else
        QuilmSetAllBoneModelLevels(inst, level, selector);
    }
  }
}

void DecayRun(tPed_record* ped, uint32_t period) {
  tPed_process_data* p = ped->process;
  if (Physical(ped) || (ped->state != kPed_walking && ped->state != kPed_running) || p->run_speed == 0) return;
  int32_t speed = static_cast<int32_t>(static_cast<float>(p->run_speed) - static_cast<float>(period) * p->run_decay);
  if (speed <= 30) {
    speed = 30;
    p->run_speed = 0;
  } else {
    p->run_speed = speed;
  }
  SetPedMoveSpeed(ped->instance, -1, TimeScaledPeriod(static_cast<float>(speed)), 0, 0, gLast_step_time);
}

// Makes a newly near pedestrian part of the world: its figure and its passive body.
bool Activate(tPed_record* ped) {
  tQuilm_char_instance* inst = ped->instance;
  if (inst->actor_set >= 0) return true;
  const tPipe_ped_state before = PedModeBefore(ped);
  if (QuilmTakeFreeActorSet(inst) != 0) return false;
  // Passive simple in the first free simple set (QuilmGoPhysicalFirstFree is
  // QuilmGoPhysical with set -1); 21: none free.
  if (QuilmGoPhysical(inst, 0, 0, -1) == 21) {
    QuilmReleaseActorSet(inst);
    return false;
  }
  RecordPedMode(ped, before);
  return true;
}

// An inactive pedestrian's figure goes back to its form. The working record
// and its face-cache slot stay with the pedestrian until another takes them
// as the least recently used.
void Deactivate(tPed_record* ped) {
  tQuilm_char_instance* inst = ped->instance;
  if (inst->actor_set < 0) return;
  QuilmCancelBlend(inst);
  const uint32_t mask_before = inst->restore_mask;
  // Flung out of range: out of play, and dead when it was alive. Its body
  // leaves the world before the death is scored, so the score sees no
  // moving body under it.
  const bool flung = Physical(ped) && !(ped->flags & kPed_flag_gone);
  float height = 0;
  if (flung) {
    ped->flags |= kPed_flag_gone;
    ++gGone_ped_count;
    RecordPedPosition(ped, ped->position, {});
    qv_vector3 ground{};
    if (ped->hit_points > 0 && ped->process && FindPedGround(ped, &ground)) height = ped->position.v[1] - ground.v[1];
  }
  const tPipe_ped_state before = PedModeBefore(ped);
  ReleasePedBody(ped);
  RecordPedMode(ped, before);
  if (flung && ped->hit_points > 0) ScorePedDeath(ped, height);
  RecordPedBoneMask(ped, mask_before);
}

// In water: the living drown in 30 s, the dead float.
void StepInWater(tPed_record* ped, bool deep, uint32_t now) {
  tPed_process_data* p = ped->process;
  if (!deep) {
    p->deep_since = 0;
    return;
  }
  if (!p->deep_since) p->deep_since = now ? now : 1;
  if (ped->hit_points > 0) {
    if (ped->move != 110) StartPedMove(ped, 110, -1, 0, 0, now, kPed_impacting);
    if (now - p->deep_since > 30000) KillPed(ped, nullptr);
  } else if (ped->move != 94) {
    StartPedMove(ped, 94, -1, 0, 0, now, kPed_impacting);
  }
}

// One wholly under the surface leaves its feet and turns over.
void FloatIfUnderWater(tPed_record* ped, bool deep, uint32_t now) {
  if (!deep) return;
  tQuilm_body* body = SimpleBody(ped);
  if (Physical(ped) || !body || gGravity_multiplier != 1.0f || body->immersion < 1.0f) return;
  SetPedPhysicsMode(ped, kQuilm_active_simple, now);
  qv_vector3 spin{{PedRandomFloat(-1, 1), PedRandomFloat(-1, 1), PedRandomFloat(-1, 1)}};
  spin = Unit(spin, {{1, 0, 0}});
  QvVector3Scale(&spin, &spin, 2.0f);
  ZoltSetBodyMoving(body, nullptr, &spin, 1);
}

// The power-ups' weight of pedestrian bodies, on the root body and the
// bodies of its severed limbs when it has changed.
void ApplyPedBodyValue(tPed_record* ped) {
  tQuilm_char_instance* inst = ped->instance;
  tQuilm_body* root = QuilmGetMainBody(inst);
  if (!root || root->membership == kZolt_member_none || ZoltGetBodyParam(root, kZolt_param_weight) == gPed_body_value)
    return;
  ZoltSetBodyParam(root, kZolt_param_weight, gPed_body_value);
  if (inst->limb_set < 0) return;
  const tQuilm_form* form = inst->personality->form;
  for (int b = 0; b < form->bone_count; ++b)
    if (tQuilm_body* limb = form->boned_sets[inst->limb_set].bodies[b]; limb && limb->membership != kZolt_member_none)
      ZoltSetBodyParam(limb, kZolt_param_weight, gPed_body_value);
}

// The crowd power-ups' moves, or back to walking once they end.
void FollowCrowdMode(tPed_record* ped, uint32_t now) {
  const int id = ped->move;
  if (gPeds_moves_a || gPeds_moves_b || gPeds_moves_c) {
    const int column = gPeds_moves_a ? 4 : gPeds_moves_b ? 3 : 5;
    if (id >= 0 && id < kPed_core_moves && kPed_move_remaps[id][column] >= 0 && kPed_move_remaps[id][column] != id)
      StartPedMove(ped, kPed_move_remaps[id][column], -1, 0, 0, now, -1);
  } else if (id == 31 || id == 111 || id == 112) {
    StartPedMove(ped, 30, RandomWalkingSpeed(ped->move_style), 0, 0, now, kPed_walking);
  }
}

void SpreadPanic(tPed_record* ped, uint32_t now) {
  for (int i = 0; i < gPanic_candidate_count; ++i) {
    tPed_record* c = gPanic_candidates[i];
    if (!c || c == ped || c->state != kPed_walking) continue;
    qv_vector3 d;
    QvVector3Sub(&d, &c->position, &ped->position);
    if (QvVector3LengthSquared(&d) < 9.0f) {
      StartPanic(c, now);
      gPanic_candidates[i] = nullptr;
    }
  }
}

// A figure's place, facing and motion. The replay's records set them their
// own way (a facing with the world's up) and its frames step the moves by the
// replay's periods, back and forth, which leaves a figure a fraction of a
// frame elsewhere; its move, sets and bones the records put back as the race
// had them.
struct tKept_figure {
  qv_matrix34 root, travel_orientation, pose_orientation;
  qv_vector3 direction, up, velocity;
  float frame_fraction;
};

// What the race's steps had left when the replay began: with each
// pedestrian's record, whose move the replay's records set to the one the
// figure played (the personality's fallback for the one asked for) and whose
// hits its steps clear.
struct tKept_step {
  tPed_process_data pool[kPed_process_records];
  tPed_record peds[kMax_peds];
  tKept_figure figures[kMax_peds];
  int ped_count;
  uint32_t random;
  uint32_t last_step_time, next_panic_scan, next_log;
  bool time_stood_still;
};
tKept_step gKept_step;

// Each kept value beside the figure's own; move copies it one way.
template <typename Move>
void PairFigureValues(tQuilm_char_instance& inst, tKept_figure& k, Move move) {
  move(inst.root, k.root);
  move(inst.travel_orientation, k.travel_orientation);
  move(inst.pose_orientation, k.pose_orientation);
  move(inst.direction, k.direction);
  move(inst.up, k.up);
  move(inst.velocity, k.velocity);
  move(inst.frame_fraction, k.frame_fraction);
}

}  // namespace

void ClearPedProcessPool() {
  // Whole records, not only owner, face cache and last use: the rest holds
  // the last race's attacking cars and blood trails, gone with that race.
  for (tPed_process_data& p : gPed_process_pool) p = {};
  gPed_dummy_process = {};
  gActive_ped_count = 0;
  gPanic_candidate_count = 0;
  // A rescan asked for before the pool is cleared (a race's set-up) waits
  // for the first step.
  gLast_step_time = 0;
  gNext_panic_scan = 0;
  gNext_log = 0;
  // Nor does what a replay kept aside outlive the race it was kept from.
  tKept_step& k = gKept_step;
  std::fill(std::begin(k.pool), std::end(k.pool), tPed_process_data{});
  std::fill(k.peds, k.peds + k.ped_count, tPed_record{});
  k.ped_count = 0;
}

void KeepPedStepAside() {
  tKept_step& k = gKept_step;
  std::copy(std::begin(gPed_process_pool), std::end(gPed_process_pool), k.pool);
  k.ped_count = gPeds ? gPed_count : 0;
  for (int i = 0; i < k.ped_count; ++i) {
    k.peds[i] = gPeds[i];
    if (gPeds[i].instance) PairFigureValues(*gPeds[i].instance, k.figures[i], kKeep_aside);
  }
  k.random = PedRandomState();
  k.last_step_time = gLast_step_time;
  k.next_panic_scan = gNext_panic_scan;
  k.next_log = gNext_log;
  k.time_stood_still = gPed_time_stood_still;
  KeepPedFaceCachesAside();
}

void BringPedStepBack() {
  tKept_step& k = gKept_step;
  std::copy(std::begin(k.pool), std::end(k.pool), gPed_process_pool);
  for (int i = 0; i < k.ped_count && i < gPed_count && gPeds; ++i) {
    gPeds[i] = k.peds[i];
    if (gPeds[i].instance) PairFigureValues(*gPeds[i].instance, k.figures[i], kBring_back);
  }
  SeedPedRandom(k.random);
  gLast_step_time = k.last_step_time;
  gNext_panic_scan = k.next_panic_scan;
  gNext_log = k.next_log;
  gPed_time_stood_still = k.time_stood_still;
  BringPedFaceCachesBack();
  gPed_dummy_process = {};
  for (int i = 0; i < gPed_count && gPeds; ++i)
    if (gPeds[i].process == &gPed_dummy_process) gPeds[i].process = nullptr;
}

tPed_process_data* TakePedProcessRecord(tPed_record* ped, uint32_t now) {
  // One that held the dummy through the replay takes a record of the pool.
  if (ped->process && ped->process != &gPed_dummy_process && ped->process->owner == ped) {
    ped->process->last_used = now;
    return ped->process;
  }
  if (gGame_clock.replay_playing) {
    // The replay takes no record from another pedestrian; the dummy starts
    // out fresh for each that uses it.
    gPed_dummy_process = {};
    StartFreshRecord(&gPed_dummy_process, ped, now);
    return &gPed_dummy_process;
  }
  tPed_process_data* chosen = nullptr;
  for (tPed_process_data& p : gPed_process_pool)
    if (!p.owner) {
      chosen = &p;
      break;
    }
  if (!chosen) {
    chosen = &gPed_process_pool[0];
    for (tPed_process_data& p : gPed_process_pool)
      if (static_cast<int32_t>(p.last_used - chosen->last_used) < 0) chosen = &p;
    tPed_record* before = chosen->owner;
    ReleasePedFaceSlot(before);
    before->process = nullptr;
  }
  if (chosen->face_cache && chosen->face_cache->owner) chosen->face_cache->owner = nullptr;
  StartFreshRecord(chosen, ped, now);
  return chosen;
}

namespace {

void StartFreshRecord(tPed_process_data* chosen, tPed_record* ped, uint32_t now) {
  // A pedestrian whose record went to another while it was out of range
  // starts afresh: its stumps no longer bleed, a drowning one has its 30 s
  // again, and its hits by the player and its reward flags start from 0, so
  // the maiming reward can be paid for it a second time.
  const tPed_move_params* style = ped->move_style;
  chosen->face_cache = nullptr;
  chosen->next_random_turn = style && style->turn_max_ms != 0
                                 ? now + static_cast<uint32_t>(PedRandomInt(style->turn_min_ms, style->turn_max_ms))
                                 : 0;
  chosen->bleed_interval = static_cast<uint32_t>(gPed_settings.giblets.bleed_interval_ms);
  chosen->scream_list = -1;
  chosen->avoid_flags = chosen->roll_count = chosen->player_hits = 0;
  memset(chosen->stump_bleed, 0, sizeof chosen->stump_bleed);
  chosen->reward_flags = 0;
  chosen->face_sequence = nullptr;
  chosen->turn_start = chosen->turn_end = 0;
  chosen->run_speed = 0;
  chosen->attacker = nullptr;
  chosen->scream_tag = chosen->last_bleed = chosen->last_pushed = chosen->next_threat_check = 0;
  chosen->deep_since = chosen->next_replan = 0;
  // The last probe was the previous owner's, along its facing: a new one is due.
  chosen->probe_direction = {};
  chosen->trail_open = 0;
  chosen->owner = ped;
  chosen->last_used = now;
  ped->process = chosen;
}

}  // namespace

void RequestPedRescan() { gRescan_requested = true; }

float ProbePedObstacles(tPed_record* ped, const qv_vector3* direction) {
  tPed_process_data* p = ped->process;
  tFace_cache_slot* slot = p ? p->face_cache : nullptr;
  if (!slot || !slot->ground) return kNo_ground;
  const qv_vector3 ground_normal = slot->ground->normal;
  const qv_vector3 dir = Unit(direction ? *direction : PedFacing(ped), {{1, 0, 0}});
  p->probe_direction = dir;
  float result = kNo_ground;
  p->avoid_flags &= static_cast<uint8_t>(~(kAvoid_wall_behind | kAvoid_wall_ahead | kAvoid_boundary));
  const qv_vector3 root = RootOf(ped);
  const bool running = ped->state == kPed_running;
  const tPed_spawn_material* spawn = ped->spawn_material;
  // The corridor either side of the probe, as wide as the figure.
  const qv_vector3 up{{0, 1, 0}};
  qv_vector3 across;
  QvVector3Cross(&across, &up, &dir);
  across = Unit(across, {{1, 0, 0}});
  const float half_width = 1.3f * ped->instance->personality->box.max.v[0];
  const float ground_offset = QvVector3Dot(&ground_normal, &slot->ground->corners[0]);
  const float root_offset = QvVector3Dot(&ground_normal, &root);
  for (int i = 0; i < slot->count; ++i) {
    tCollision_face& f = slot->faces[i];
    const bool ground = f.normal.v[1] > gPed_settings.walkable_cosine;
    if (ground) {
      if (!spawn || gPeds_drawn_to_cars || (running && spawn->boundaries_all_odd) ||
          !InList(spawn, f.material, running))
        continue;
    } else if (spawn && Ignored(spawn, f.material)) {
      continue;
    }
    float distance = 0;
    if (!ground) {
      const float along = QvVector3Dot(&f.normal, &dir);
      distance = std::fabs(along) < 0.001f ? kProbe_far : (f.offset - QvVector3Dot(&f.normal, &root)) / along;
      if (distance < 0 || distance > kProbe_far || distance > result) continue;
    }
    // The face is out of the way when all its corners lie behind the
    // pedestrian or all beyond one side of the corridor. (Asking for a corner
    // ahead inside the corridor would miss every face wider than the
    // corridor that crosses it, such as a long wall or a large boundary
    // triangle: people walked through the sample track's walls and off their
    // pavement.)
    int behind = 0, left = 0, right = 0;
    for (const qv_vector3& c : f.corners) {
      qv_vector3 rel;
      QvVector3Sub(&rel, &c, &root);
      const float side = QvVector3Dot(&rel, &across);
      behind += QvVector3Dot(&rel, &dir) <= 0;
      left += side < -half_width;
      right += side > half_width;
    }
    if (behind == 3 || left == 3 || right == 3) continue;
    if (ground) {
      // The boundary's edges crossed by the horizontal probe ray.
      for (int e = 0; e < 3; ++e) {
        const qv_vector3& a = f.corners[e];
        const qv_vector3& b = f.corners[(e + 1) % 3];
        const float ex = b.v[0] - a.v[0], ez = b.v[2] - a.v[2];
        const float cross = dir.v[0] * ez - dir.v[2] * ex;
        if (std::fabs(cross) <= 0.0001f) continue;
        const float wx = a.v[0] - root.v[0], wz = a.v[2] - root.v[2];
        const float t = (wx * ez - wz * ex) / cross;
        const float u = (wx * dir.v[2] - wz * dir.v[0]) / cross;
        if (t < 0 || u < 0 || u > 1 || t >= result) continue;
        result = t;
        p->avoid_normal = {{-ez, 0, ex}};
        if (QvVector3Dot(&p->avoid_normal, &dir) > 0) QvVector3Negate(&p->avoid_normal, &p->avoid_normal);
      }
      if (result <= kProbe_far) {
        p->avoid_normal = Unit(p->avoid_normal, {{1, 0, 0}});
        p->obstacle_distance_squared = result * result;
        p->avoid_velocity = {};
        p->avoid_point = {{root.v[0] + result * dir.v[0], root.v[1], root.v[2] + result * dir.v[2]}};
        p->avoid_flags |= kAvoid_boundary;
      }
      continue;
    }
    qv_vector3 normal = f.normal;
    if (QvVector3Dot(&normal, &dir) > 0) {
      if (f.material && (f.material->flags & QV_MATF_TWO_SIDED)) {
        QvVector3Negate(&normal, &normal);
      } else {
        for (const qv_vector3& c : f.corners)
          if (QvVector3Dot(&ground_normal, &c) <= root_offset) p->avoid_flags |= kAvoid_wall_behind;
      }
    }
    if (QvVector3Dot(&normal, &dir) <= 0)
      for (const qv_vector3& c : f.corners)
        if (QvVector3Dot(&ground_normal, &c) >= ground_offset) p->avoid_flags |= kAvoid_wall_ahead;
    if (p->avoid_flags) {
      p->obstacle_distance_squared = distance * distance;
      p->avoid_velocity = {};
      p->avoid_point = {
          {root.v[0] + distance * dir.v[0], root.v[1] + distance * dir.v[1], root.v[2] + distance * dir.v[2]}};
      result = distance;
      p->avoid_normal = normal;
    }
  }
  return result;
}

void CheckPedThreats(tPed_record* ped, uint32_t now) {
  tPed_process_data* p = ped->process;
  p->avoid_flags &= static_cast<uint8_t>(~kAvoid_threat);
  const float look_ahead = LookAhead(ped);
  const qv_vector3 at = RootOf(ped);
  const tCollision_object* threat = nullptr;
  float threat_d2 = 0;
  tCar_spec* player = GetCarSpec(0, 0);
  const bool horn = IsHornPressed() && player->collision_object;
  auto Near = [&](const qv_vector3& q) {
    return std::fabs(q.v[0] - at.v[0]) < kThreat_box && std::fabs(q.v[1] - at.v[1]) < kThreat_box &&
           std::fabs(q.v[2] - at.v[2]) < kThreat_box;
  };
  if (horn && Near(reinterpret_cast<const qv_vector3&>(player->collision_object->matrix.m[3]))) {
    threat = player->collision_object;
  } else {
    const tZolt_world* world = ZoltGetWorld();
    float nearest = 1e30f;
    for (int i = 0; i < kZolt_max_bodies && world; ++i) {
      const tCollision_object* b = world->bodies[i].body;
      if (!b || (b->owner_kind >= kQuilm_owner_simple && b->owner_kind <= kQuilm_owner_limb)) continue;
      const qv_vector3& q = reinterpret_cast<const qv_vector3&>(b->matrix.m[3]);
      if (!Near(q)) continue;
      const float dx = at.v[0] - q.v[0], dz = at.v[2] - q.v[2];
      tCar_spec* shocker = ShockingCar(b);
      if (gPeds_drawn_to_cars) {
        const float dy = at.v[1] - q.v[1];
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (shocker && d2 < shocker->ped_effect_radius_squared) {
          ElectrocutePed(ped, shocker, now);
          threat = nullptr;
          break;
        }
        if (d2 < nearest) nearest = d2, threat = b, threat_d2 = d2;
        continue;
      }
      const float vx = b->velocity.v[0] - ped->instance->velocity.v[0];
      const float vz = b->velocity.v[2] - ped->instance->velocity.v[2];
      const float v2 = vx * vx + vz * vz;
      if (v2 == 0 && !shocker) continue;
      // Closest approach of the body's line of relative motion.
      const float t = v2 > 0 ? (dx * vx + dz * vz) / v2 : 0;
      const float cx = dx - vx * t, cz = dz - vz * t;
      const float d2 = cx * cx + cz * cz;
      if (shocker && d2 < shocker->ped_effect_radius_squared) {
        ElectrocutePed(ped, shocker, now);
        threat = nullptr;
        break;
      }
      if (d2 < 2 * b->radius_squared && t >= 0 && t < look_ahead) {
        threat = b;
        threat_d2 = d2;
        break;
      }
    }
  }
  if (threat && !(gPeds_oblivious && !horn)) {
    const bool wall_ahead = p->avoid_flags & kAvoid_wall_ahead;
    if (!wall_ahead || threat_d2 < 0.25f * p->obstacle_distance_squared) {
      p->avoid_flags |= kAvoid_threat;
      const qv_vector3& q = reinterpret_cast<const qv_vector3&>(threat->matrix.m[3]);
      qv_vector3 away;
      QvVector3Sub(&away, &at, &q);
      if (gPeds_drawn_to_cars) {
        qv_vector3 towards;
        QvVector3Negate(&towards, &away);
        Face(ped, towards, now);
        return;
      }
      p->avoid_velocity = threat->velocity;
      p->avoid_point = q;
      p->avoid_normal = Unit(away, {{1, 0, 0}});
      const bool frightening =
          QvVector3LengthSquared(&threat->velocity) > 1.0f || (horn && threat == player->collision_object);
      if (!frightening) return;
      qv_vector3 towards;
      QvVector3Negate(&towards, &p->avoid_normal);
      const bool walking = ped->state == kPed_walking;
      if (walking || static_cast<int32_t>(now - ped->last_flee) >= 10000)
        DiagnosticPrintf("Ped %d time %u flees %s at %.3f %.3f from %.3f %.3f", static_cast<int>(ped - gPeds), now,
                         player && threat == player->collision_object ? "the player's car" : "a body", double(q.v[0]),
                         double(q.v[2]), double(at.v[0]), double(at.v[2]));
      if (walking) {
        Face(ped, towards, now);
        StartPanic(ped, now);
        ped->last_flee = now;
        return;
      }
      if (static_cast<int32_t>(now - ped->last_flee) < 10000) return;
      if (ped->hit_points > 0) StartPedFaceSequence(ped, kLooping_face, now);
      const int entry = Pick(kFlee_moves, 9);
      const int move = entry < 0 ? -entry : entry;
      if (move != 13 && move != 40 && move != 41) Face(ped, towards, now);
      StartPedMove(ped, move, -1, 0, kPed_move_notify, now, entry < 0 ? kPed_running : kPed_panicking);
      if (move == 2)
        PlayPedScream(ped, 6, 0, nullptr);
      else if (move == 13)
        PlayPedScream(ped, 10, 1, nullptr);
      else if (move != 41)
        PlayPedScream(ped, 8, 1, nullptr);
      if (ped->state != kPed_running && ped->state != kPed_panicking && ped->state != kPed_getting_up)
        StartPanic(ped, now);
      ped->running_since = now;
      return;
    }
  }
  if (!threat && ped->state == kPed_running && static_cast<int32_t>(now - ped->running_since) >= 10000 &&
      p->avoid_flags == 0 && ped->instance->bone_mask == 0) {
    StartPedMove(ped, 30, RandomWalkingSpeed(ped->move_style), 0, 0, now, kPed_walking);
    StartPedFaceSequence(ped, kCalm_face, now);
  }
}

namespace {

// The step of StepAllPeds, which may end early.
void StepPeds(uint32_t period) {
  const uint32_t now = GetGameTime();
  gPed_time_stood_still = now == gLast_step_time;
  gLast_step_time = now;
  if (!gPeds || gPed_count == 0) return;
  // In the replay the recording's chunks take and give back the figures;
  // the step keeps those it has on the ground and plays their moves on to
  // the replay's time.
  const bool replay = gGame_clock.replay_playing != 0;
  const bool panic_scan = !gPeds_oblivious && static_cast<int32_t>(now - gNext_panic_scan) >= 0;
  if (panic_scan) gNext_panic_scan = now + 300;
  gPanic_candidate_count = 0;
  const qv_vector3& view = reinterpret_cast<const qv_vector3&>(gProgram_state.camera_world_matrix.m[3]);
  const tPed_settings& s = gPed_settings;
  // Activity.
  for (int i = 0; i < gPed_count && !replay; ++i) {
    tPed_record* ped = &gPeds[i];
    if (ped->flags & kPed_flag_gone) continue;
    const bool pushed = ped->process && ped->process->last_pushed && now - ped->process->last_pushed < 7500;
    const bool near = InBox(ped->position, view, s.activation_distance, s.activation_height) || pushed;
    bool active = false;
    if (near) {
      if ((ped->flags & kPed_flag_active) || gRescan_requested)
        active = true;
      else
        active = !(std::fabs(ped->position.v[0] - view.v[0]) <= s.no_pop_distance &&
                   std::fabs(ped->position.v[1] - view.v[1]) <= s.no_pop_height &&
                   std::fabs(ped->position.v[2] - view.v[2]) <= s.no_pop_distance);
    }
    if (active) {
      ped->flags |= kPed_flag_active;
      if (panic_scan && ped->state == kPed_walking && gPanic_candidate_count < kMax_panic_candidates)
        gPanic_candidates[gPanic_candidate_count++] = ped;
    } else {
      ped->flags &= static_cast<uint8_t>(~(kPed_flag_active | kPed_flag_active_one_frame | kPed_flag_active_frames));
    }
  }
  // The active pedestrians, in array order. One newly come near takes its
  // figure here; those that left keep theirs until every active one has
  // stepped, so a figure freed this frame serves another only the next.
  gActive_ped_count = 0;
  for (int i = 0; i < gPed_count; ++i) {
    tPed_record* ped = &gPeds[i];
    if (!(ped->flags & kPed_flag_active) || (ped->flags & kPed_flag_gone)) continue;
    if (replay && ped->instance->actor_set < 0) continue;
    if (!replay && !Activate(ped)) {
      ped->flags &= static_cast<uint8_t>(~kPed_flag_active);
      continue;
    }
    ++gActive_ped_count;
    if (!replay)
      ped->flags |= (ped->flags & kPed_flag_active_one_frame) ? kPed_flag_active_frames : kPed_flag_active_one_frame;
    if (ped->speed_divisor != gPed_time_scale && ped->hit_points > 0) {
      SetPedMoveSpeed(ped->instance, -1, -1, 0, 0, now);
      if (ped->speed_divisor == 0.0f) QuilmUnfreeze();
      if (gPed_time_scale != 0.0f)
        SetPedMoveSpeed(ped->instance, -1, TimeScaledPeriod(ped->instance->frame_period), 0, 0, now);
      else
        QuilmFreeze();
      ped->speed_divisor = gPed_time_scale;
    }
    tPed_process_data* p = TakePedProcessRecord(ped, now);
    p->smear_count = 0;
    const bool deep = !replay && PedInLowGravity(ped);
    if (!replay) {
      ApplyPedBodyValue(ped);
      StepInWater(ped, deep, now);
      DecayRun(ped, period);
    }
    KeepOnGround(ped, now);
    // One taken out of play in its first frame is active no longer: the
    // debug report's count leaves it out.
    if (ped->flags & kPed_flag_gone) {
      --gActive_ped_count;
      continue;
    }
    // The replay turns and frightens its figures only as the recording says:
    // steering them again there turned them, and their moves carried them,
    // where the race never had them, and ended runs and began panics the
    // race never had.
    if (!replay && !Physical(ped) && ped->hit_points > 0 && p->face_cache && p->face_cache->ground) {
      Steer(ped, now);
      CheckPedThreats(ped, now);
      if (p->avoid_flags) Avoid(ped, now);
    }
    FloatIfUnderWater(ped, deep, now);
    // The crowd modes are the race's of now, not of the replay's time: the
    // recording holds the moves they gave.
    if (!replay) FollowCrowdMode(ped, now);
    Animate(ped, now);
    TwitchIfDead(ped, now);
    if (!replay) {
      StepPedFace(ped, now);
      if (!deep) StepPedBleeding(ped, now);
    }
    if (panic_scan && (ped->state == kPed_running || ped->state == kPed_dead || ped->state == kPed_impacting))
      SpreadPanic(ped, now);
    // The dummy's face-cache slot goes back with it: nothing in it lasts.
    if (p == &gPed_dummy_process) ReleasePedFaceSlot(ped);
  }
  // The figures of those no longer active go back.
  for (int i = 0; i < gPed_count && !replay; ++i)
    if (!(gPeds[i].flags & kPed_flag_active)) Deactivate(&gPeds[i]);
  if (!replay && static_cast<int32_t>(now - gNext_log) >= 0) {
    gNext_log = now + 500;
    for (int i = 0; i < gPed_count; ++i)
      if (gPeds[i].flags & kPed_flag_active)
        DiagnosticPrintf("Ped %d time %u at %.3f %.3f %.3f state %d", i, now, double(gPeds[i].position.v[0]),
                         double(gPeds[i].position.v[1]), double(gPeds[i].position.v[2]), gPeds[i].state);
  }
}

}  // namespace

void StepAllPeds(uint32_t period) {
  StepPeds(period);
  // Whatever the step found (no pedestrians, the replay), a rescan asked for
  // has had its step.
  gRescan_requested = false;
}
