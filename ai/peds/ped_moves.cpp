// The pedestrians' move starter with its remap table, move timing, physics
// modes, timed turns and face sequences.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>

#include "ai/peds/ped_behaviour.h"
#include "ai/peds/ped_face_cache.h"
#include "ai/peds/ped_replay.h"
#include "engine/scene/qv_actor.h"
#include "game/records/powerup_effects.h"
#include "physics/zolt/zolt.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/random.h"

namespace {

// Turns requests for moves, headings, physics modes and face sequences into calls on the bone
// library, and passes the changes to the replay recorder. StartPedMove swaps the move through the
// remap table, scales its speed and tries fallbacks until the library accepts one. SetPedHeading
// turns the figure at once or stores a timed turn in the process data, which repeated calls of
// AdvancePedTurn carry out. Both turn it through TurnPedNow, which decides whether the physics
// body's rows follow. The random helpers share one generator state, so the order of draws affects
// their results.
struct tRemap_rows {
  std::initializer_list<int> moves;
  std::array<int8_t, 6> columns;
};

// The moves the table does not list are never asked for.
constexpr int8_t kNever = -3;

constexpr std::array<std::array<int8_t, 6>, kPed_core_moves> BuildRemaps() {
  std::array<std::array<int8_t, 6>, kPed_core_moves> t{};
  for (auto& row : t) row = {kNever, kNever, kNever, kNever, kNever, kNever};
  const tRemap_rows rows[] = {
      {{0}, {-2, 5, 6, 111, 31, 112}},
      {{1}, {0, 5, 6, 111, 31, 112}},
      {{2}, {1, 5, 6, 111, 31, 112}},
      {{3, 4, 10, 12}, {2, 5, 6, 111, 31, 112}},
      {{5, 6}, {2, 2, 6, 111, 31, 112}},
      {{11, 13}, {10, 5, 6, 111, 31, 112}},
      {{14}, {1, 5, 6, 111, 31, 112}},
      {{20, 21, 22, 60, 61, 62, 63, 64, 70, 73}, {-1, -1, -1, -1, -1, -1}},
      {{30, 40}, {-2, 50, 51, 111, 31, 112}},
      {{31}, {30, 31, 31, 111, 31, 112}},
      {{41, 42, 52}, {40, 50, 51, 111, 31, 112}},
      {{50, 51}, {52, 50, 51, 111, 31, 112}},
      {{71}, {72, 71, 71, 71, 71, 71}},
      {{72}, {-2, 72, 72, 72, 72, 72}},
      {{74}, {-2, 74, 74, 74, 74, 74}},
      {{80}, {-2, 82, 83, 80, 80, 80}},
      {{81}, {-2, 84, 85, 81, 81, 81}},
      {{82, 83}, {80, 82, 83, 80, 80, 80}},
      {{84, 85}, {81, 84, 85, 81, 81, 81}},
      {{90}, {91, 90, 90, 90, 90, 90}},
      {{91}, {-2, 91, 91, 91, 91, 91}},
      {{92}, {91, 92, 92, 92, 92, 92}},
      {{93}, {94, 93, 93, 93, 93, 93}},
      {{94}, {-2, 94, 94, 94, 94, 94}},
      {{95}, {-2, 95, 95, 95, 95, 95}},
      {{96}, {91, 96, 96, 96, 96, 96}},
      {{97}, {72, 97, 97, 97, 97, 97}},
      {{110}, {72, 110, 110, 110, 110, 110}},
      {{111}, {-2, 111, 111, 111, 31, 112}},
      {{112}, {-2, 112, 112, 111, 31, 112}},
      {{113}, {91, 113, 113, 113, 113, 113}},
  };
  for (const tRemap_rows& r : rows)
    for (int m : r.moves) t[static_cast<size_t>(m)] = r.columns;
  return t;
}
constexpr auto kRemaps = BuildRemaps();

bool ReplayOn() { return gGame_clock.replay_playing != 0; }

uint32_t gPed_random = 1;

[[noreturn]] void MoveFailure(int message, int move, const tPed_record* ped) {
  char number[16];
  snprintf(number, sizeof number, "%d", move);
  FatalError(message, number, ped->instance->personality->name);
}

qv_vector3 Normalised(qv_vector3 v, const qv_vector3& fallback) {
  const float length = QvVector3Length(&v);
  if (!(length > 2.3841858e-7f)) return fallback;
  QvVector3InvScale(&v, &v, length);
  return v;
}

tQuilm_body* RootBody(tPed_record* ped) {
  tQuilm_char_instance* inst = ped->instance;
  if (inst->physics_set < 0 || !(inst->physics_mode & kQuilm_passive_simple)) return nullptr;
  return inst->personality->form->simple_sets[inst->physics_set].body;
}

// Whether a row of the body's actor has turned far from the body's own rows.
bool RowsTurnedAway(const tQuilm_body* body) {
  if (!body->actor) return false;
  const qv_matrix34& now = body->actor->t.t.mat;
  for (int r = 0; r < 3; ++r) {
    const qv_vector3& a = reinterpret_cast<const qv_vector3&>(now.m[r]);
    const qv_vector3& b = reinterpret_cast<const qv_vector3&>(body->matrix.m[r]);
    if (QvVector3Dot(&a, &b) < 0.7f) return true;
  }
  return false;
}

}  // namespace

// The root body's rows are copied only while it is in the physics world, the figure's active
// physics bit is clear and a row has turned past the limit in RowsTurnedAway. Smaller turns leave
// the stored rows alone.
void TurnPedNow(tPed_record* ped, const qv_vector3& direction, const qv_vector3* up) {
  QuilmSetInstanceDirection(ped->instance, &direction, up);
  RecordPedDirection(ped);
  if (ReplayOn()) return;  // the replay's figure turns; its body's rows are the race's
  // A body under physics owns its rows and the figure follows it: taking
  // the turned figure's rows would spin a tumbling body round at a stroke.
  if (tQuilm_body* body = RootBody(ped))
    if (body->membership != kZolt_member_none && !(ped->instance->physics_mode & kQuilm_physics_active) &&
        RowsTurnedAway(body))
      RefreshStoredRows(body);
}

// The rows spelled out run from 0 to 113. Raising kPed_core_moves without adding rows here would
// leave zeros, and a zero in column 0 means falling back to move 0.
const int8_t kPed_move_remaps[kPed_core_moves][6] = {
#define ROW(i) \
  { kRemaps[i][0], kRemaps[i][1], kRemaps[i][2], kRemaps[i][3], kRemaps[i][4], kRemaps[i][5] }
#define ROWS10(i) \
  ROW(i), ROW(i + 1), ROW(i + 2), ROW(i + 3), ROW(i + 4), ROW(i + 5), ROW(i + 6), ROW(i + 7), ROW(i + 8), ROW(i + 9)
    ROWS10(0),  ROWS10(10), ROWS10(20),  ROWS10(30), ROWS10(40), ROWS10(50), ROWS10(60), ROWS10(70),
    ROWS10(80), ROWS10(90), ROWS10(100), ROW(110),   ROW(111),   ROW(112),   ROW(113),
#undef ROWS10
#undef ROW
};

void RefreshStoredRows(tQuilm_body* body) {
  if (body->actor) body->matrix = body->actor->t.t.mat;
  body->flags |= kZolt_body_touched_world_before;
}

qv_vector3 PedFacing(const tPed_record* ped) {
  const qv_vector3 d = ped->instance->direction;
  return Normalised({{d.v[0], 0, d.v[2]}}, {{0, 0, 1}});
}

void SeedPedRandom(uint32_t seed) { gPed_random = seed; }
uint32_t PedRandomState() { return gPed_random; }

// Both ends can come out: for 3 to 5 the span is 3, and a draw of 32767 gives 3 + 98301 / 32768 =
// 5. a must not exceed b.
int PedRandomInt(int a, int b) {
  const int64_t span = static_cast<int64_t>(b) - a + 1;
  return static_cast<int>(a + RandomNextOf(&gPed_random) * span / 32768);
}

float PedRandomFloat(float a, float b) {
  return a + (b - a) * static_cast<float>(RandomNextOf(&gPed_random)) / 32768.0f;
}

// A chance of 0 makes no draw and leaves the sequence where it was. With 50, a draw of 16383 gives
// 49 and succeeds, while 16384 gives 50 and fails.
int PedChance(int percent) { return percent != 0 && RandomNextOf(&gPed_random) * 100 / 32768 < percent; }

int RandomWalkingSpeed(const tPed_move_params* style) {
  return style->speed_min <= style->speed_max ? PedRandomInt(style->speed_min, style->speed_max)
                                              : PedRandomInt(style->speed_max, style->speed_min);
}

bool PedMoveSteers(const tPed_record* ped) {
  const tQuilm_char_instance* inst = ped->instance;
  if (inst->current_move < 0) return false;
  const tQuilm_move* move = inst->personality->form->moves[inst->current_move].move;
  return move && !move->stationary;
}

// A scale of 2 turns a period of 40 into 20. A scale of 0 leaves the period undivided, and the
// clamp keeps a scaled one within 16 bits.
int TimeScaledPeriod(float period) {
  const float divisor = gPed_time_scale;
  if (divisor == 0.0f) return static_cast<int>(period);
  return static_cast<int>(std::clamp(period / divisor, float(INT16_MIN), float(INT16_MAX)));
}

int TimeScaledSpeed(const tQuilm_char_instance* instance, int move, int speed) {
  if (gPed_time_scale == 1.0f || gPed_time_scale == 0.0f) return speed;
  if (speed >= 0) return TimeScaledPeriod(static_cast<float>(speed));
  // A move at its own period (a multiple of it) is divided through that
  // period: the library's value is whole, and -1 over a divisor above 1
  // would come out 0, a move that stands still.
  const tQuilm_form* form = instance->personality->form;
  const tQuilm_move* own = nullptr;
  for (int i = 0; i < form->move_count; ++i)
    if (form->moves[i].id == move) own = form->moves[i].move;
  if (!own) return speed;  // a move the form lacks: the library says so
  // Here -speed is the multiple: -2 on a move with a frame period of 30, at scale 1.5, gives 60 /
  // 1.5 = 40.
  return TimeScaledPeriod(static_cast<float>(own->frame_period) * static_cast<float>(-speed));
}

void SetPedMoveSpeed(tQuilm_char_instance* instance, int move, int speed, int blend, int flags, uint32_t now) {
  if (ReplayOn()) return;
  const auto* ped = static_cast<const tPed_record*>(instance->client);
  // Taken before the library overwrites the old move and speed, because the record needs both
  // sides of the change.
  const tPed_move_before before = ped ? PedMoveBefore(ped) : tPed_move_before{};
  QuilmStartMove(instance, move, speed, blend, flags, now);
  if (!ped) return;
  if (move < 0)
    RecordPedMoveSpeed(ped, before.speed, static_cast<float>(speed));
  else
    RecordPedMove(ped, before, move, speed, flags);
}

// The condition columns may replace the move first; ped->move takes that choice, and column 0 then
// supplies substitutes while the library answers 2. Move 11 can fall through 10, 2, 1 and 0, where
// -2 makes it a fatal error. A negative new_state leaves the state to the move.
void StartPedMove(tPed_record* ped, int move, int speed, int blend, int flags, uint32_t now, int new_state) {
  const tPed_move_before before = PedMoveBefore(ped);
  if (new_state >= 0 && move >= 0 && ped->state != kPed_dead) ped->state = new_state;
  if (move >= 0 && move < kPed_core_moves) {
    const uint32_t mask = ped->instance->bone_mask;
    // The first condition that holds wins, so the three modes outrank lost limbs. Move 10 becomes
    // 31 under gPeds_moves_a, but 5 when only bone 3 is detached.
    const int column = gPeds_moves_a                   ? 4
                       : gPeds_moves_b                 ? 3
                       : gPeds_moves_c                 ? 5
                       : (mask & kPed_bone_3_detached) ? 1
                       : (mask & kPed_bone_5_detached) ? 2
                                                       : -1;
    if (column > 0 && kPed_move_remaps[move][column] >= 0) move = kPed_move_remaps[move][column];
  }
  if (move == 31 || move == 111 || move == 112) ped->state = kPed_running;
  ped->move = move;
  if (move != 40 && move != 41 && move != 42 && ped->process) ped->process->run_speed = 0;
  // The limit of ten tries makes a circle of fallbacks in the table end in an error instead of
  // hanging.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int value = TimeScaledSpeed(ped->instance, move, speed);
    if (QuilmStartMove(ped->instance, move, value, blend, flags, now) != 2) {
      RecordPedMove(ped, before, move, value, flags);
      return;
    }
    const int fallback = move >= 0 && move < kPed_core_moves ? kPed_move_remaps[move][0] : kNever;
    if (fallback == -2) MoveFailure(161, move, ped);
    if (fallback == kNever) MoveFailure(162, move, ped);
    if (fallback == -1) return;
    move = fallback;
  }
  MoveFailure(163, move, ped);
}

// The old mode is noted before the call replaces it. The serial and the record move on only when
// the active bit, read back from the instance, has really flipped.
void SetPedPhysicsMode(tPed_record* ped, uint32_t mode, uint32_t) {
  const tPipe_ped_state record = PedModeBefore(ped);
  const uint32_t before = ped->instance->physics_mode;
  QuilmSetPhysics(ped->instance, mode, (mode & kQuilm_physics_active) != 0);
  if ((before ^ ped->instance->physics_mode) & kQuilm_physics_active) {
    ++ped->serial;
    RecordPedMode(ped, record);
  }
}

void SetPedHeading(tPed_record* ped, const qv_vector3& direction, float turn_time, uint32_t now) {
  tPed_process_data* p = ped->process;
  if (!p || !p->face_cache || !p->face_cache->ground) return;
  const qv_vector3 up{{0, 1, 0}};
  qv_vector3 across, d;
  // Up crossed with direction gives the sideways axis, and that crossed with the ground normal
  // gives a heading that follows the slope. A vertical direction leaves nothing to normalise and
  // takes the fallback.
  QvVector3Cross(&across, &up, &direction);
  QvVector3Cross(&d, &across, &p->ground_normal);
  d = Normalised(d, {{1, 0, 0}});
  // While a turn runs, a new target within about 18 degrees of the old one is ignored, so repeated
  // requests don't keep restarting it.
  if (p->turn_start && QvVector3Dot(&d, &p->heading_target) > 0.95f) return;
  p->heading_target = d;
  if (turn_time == 0.0f) {
    p->turn_start = 0;
    TurnPedNow(ped, d, nullptr);
    return;
  }
  const float speed = QvVector3Length(&ped->instance->velocity);
  const float own = static_cast<float>(ped->instance->frame_period);
  // A turn_time of 2 at speed 4 with a frame period of 20 gives about 0.33 s. A figure at rest
  // takes half a second, which is also the ceiling below.
  float seconds = speed > 0 ? turn_time / speed * own * 0.033333335f : 0.5f;
  // A move played backwards (a negative period) makes the time negative: the
  // turn ends at once, as one of no time does, without a negative count of
  // milliseconds.
  seconds = std::fmax(0.0f, std::fmin(0.5f, seconds));
  p->turn_from = PedFacing(ped);
  p->turn_to = d;
  // 0 in turn_start means that no turn is running, so a clock reading of 0 is stored as 1.
  p->turn_start = now ? now : 1;
  p->turn_end = p->turn_start + static_cast<uint32_t>(seconds * 1000.0f);
}

// Runs a timed turn on: the facing blends towards the target, and the
// pedestrian probes along it.
void AdvancePedTurn(tPed_record* ped, uint32_t now) {
  tPed_process_data* p = ped->process;
  if (!p->turn_start) return;
  // Signed differences stay right when the millisecond clock wraps. A duration of 0 is caught
  // before the division below.
  const int32_t duration = static_cast<int32_t>(p->turn_end - p->turn_start);
  const int32_t elapsed = static_cast<int32_t>(now - p->turn_start);
  if (duration <= 0 || elapsed >= duration) {
    p->turn_start = 0;
    TurnPedNow(ped, p->heading_target, nullptr);
    ProbePedObstacles(ped, nullptr);
    return;
  }
  const float f = static_cast<float>(elapsed) / static_cast<float>(duration);
  qv_vector3 d;
  // At 100 ms of 400 this mixes a quarter of the target with three quarters of the start. Opposite
  // directions cancel halfway, and the target is used instead.
  for (int k = 0; k < 3; ++k) d.v[k] = p->turn_to.v[k] * f + p->turn_from.v[k] * (1 - f);
  d = Normalised(d, p->turn_to);
  TurnPedNow(ped, d, nullptr);
  ProbePedObstacles(ped, nullptr);
}

void StartPedFaceSequence(tPed_record* ped, const uint8_t* list, uint32_t now) {
  tPed_process_data* p = ped->process;
  if (!p || ped->hit_points <= 0 || !list) return;
  p->face_sequence = list;
  p->face_step_time = now;
  p->face_step = 0;
  // Read as signed, so a byte of 0xFF becomes -1, and a negative head sends the level to all the
  // bones.
  const int head = static_cast<int8_t>(ped->instance->personality->form->client[1]);
  RecordPedBoneModel(ped, head, list[1], 0);
  if (head >= 0)
    QuilmSetBoneModelLevel(ped->instance, head, list[1], 0);
  else
    QuilmSetAllBoneModelLevels(ped->instance, list[1], 0);
}
