// What the pedestrians do each frame: which are near enough to be simulated,
// the working records of those, the move starter with its remap table, timed
// turns, the obstacle probe, the threat check and the per-frame step.
#pragma once

#include <cstdint>

#include "ai/peds/ped_spawn.h"

constexpr int kPed_process_records = 100;
constexpr int kPed_core_moves = 114;

// Whether game time stood still since the pedestrians' last step (a paused
// game): dead twitching pauses then.
extern bool gPed_time_stood_still;
// Set while the step itself takes a pedestrian's body out of the physics.
extern bool gPed_physics_going_off;

// tPed_process_data::avoid_flags.
enum : uint8_t {
  kAvoid_wall_behind = 0x01,  // a one-sided wall met from behind
  kAvoid_wall_ahead = 0x02,
  kAvoid_threat = 0x04,
  kAvoid_boundary = 0x08,
};

// The working record of an active pedestrian.
struct tPed_process_data {
  qv_vector3 ground_normal;
  qv_vector3 probe_direction;  // zero asks for a new probe
  uint8_t avoid_flags;
  uint8_t roll_count;
  uint8_t face_step;
  const uint8_t* face_sequence;  // first byte the count
  uint8_t scream_loops;
  uint8_t player_hits;
  uint8_t stump_bleed[kPed_max_bones];
  uint16_t reward_flags;
  qv_vector3 avoid_velocity;
  qv_vector3 avoid_point;
  qv_vector3 heading_target;
  qv_vector3 turn_to, turn_from;
  uint32_t turn_start, turn_end;  // a timed turn runs while turn_start is not 0
  uint32_t last_used;
  uint32_t face_step_time;
  uint32_t next_random_turn;  // 0: none
  int32_t run_speed;
  uint32_t bleed_interval, last_bleed;
  uint32_t last_pushed;
  uint32_t next_threat_check;
  uint32_t next_replan;  // a threat alone re-plans the avoidance only now and then
  uint32_t deep_since;
  uint32_t scream_tag;
  int32_t scream_list;  // -1 none
  qv_vector3 avoid_normal;
  tFace_cache_slot* face_cache;
  tPed_record* owner;  // NULL: free
  float run_decay;
  float obstacle_distance_squared;
  void* attacker;  // tCar_spec*
  // The contacts of this frame under a sliding corpse, and its blood trail.
  uint8_t smear_count;
  uint8_t trail_open;
  int16_t trail_index;
  qv_vector3 smear_sum, smear_normal, smear_axis;
  float smear_min, smear_max;
  qv_vector3 trail_start, trail_end, trail_last_point, trail_last_normal;
  float trail_distance;
};

// The move remap table: per core move the fallback (-1 none, -2 a move every
// personality must have, -3 one never to be asked for), the replacements with
// bone 3 or bone 5 detached and under the crowd modes B, A and C.
extern const int8_t kPed_move_remaps[kPed_core_moves][6];

// The process records and the count of active pedestrians of the last step.
extern tPed_process_data gPed_process_pool[kPed_process_records];
// The working record lent, during the replay, to an active pedestrian that
// holds none of the pool's: cleared for each, so nothing lasts in it.
extern tPed_process_data gPed_dummy_process;
extern int gActive_ped_count;

// The mask bits of detached bones that change a pedestrian's moves.
constexpr uint32_t kPed_bone_3_detached = 0x8;
constexpr uint32_t kPed_bone_5_detached = 0x20;
// StartPedMove flags: ask for the next-move callback when the move ends.
constexpr int kPed_move_notify = 1;

// Starts move (remapped) on the pedestrian with speed value (frame period in
// ms, -1 the move's own), taking new_state unless it is -1 or the pedestrian
// is dead. Fatal "Core move (%) missing for %", "Bad move (%) attempted for %"
// and "Cyclic move definition (%) for %" when the personality cannot play it.
void StartPedMove(tPed_record* ped, int move, int speed, int blend, int flags, uint32_t now, int new_state);
// A frame period under the power-ups' time scale (divided by it; a scale of
// 0, which freezes the figures, leaves it as it is), and a speed value of
// StartPedMove's for move on instance so divided (-1: the move's own period).
int TimeScaledPeriod(float period);
int TimeScaledSpeed(const tQuilm_char_instance* instance, int move, int speed);
// Restarts or re-times the instance's move (-1 its current one).
void SetPedMoveSpeed(tQuilm_char_instance* instance, int move, int speed, int blend, int flags, uint32_t now);
// The instance's physics mode (0, 1, 2, 5, 6); a change of the active bit raises the serial.
void SetPedPhysicsMode(tPed_record* ped, uint32_t mode, uint32_t now);
// Turns the pedestrian towards direction on its ground: at once (turn_time 0)
// or over a time that grows with turn_time.
void SetPedHeading(tPed_record* ped, const qv_vector3& direction, float turn_time, uint32_t now);
// Turns the pedestrian to direction at once (up NULL: the instance's own up)
// and records the facing; a body that stands in the world takes the new rows.
void TurnPedNow(tPed_record* ped, const qv_vector3& direction, const qv_vector3* up);
// Runs a timed turn on and probes along the new facing.
void AdvancePedTurn(tPed_record* ped, uint32_t now);
// The model levels of the head bone from a list (first byte the count; 99 ends it).
void StartPedFaceSequence(tPed_record* ped, const uint8_t* list, uint32_t now);
// The distance to the nearest blocking wall or boundary edge along direction
// (NULL: the facing); 10000 without a ground face.
float ProbePedObstacles(tPed_record* ped, const qv_vector3* direction);
// Looks for bodies about to run the pedestrian down and reacts to the first.
void CheckPedThreats(tPed_record* ped, uint32_t now);
// The physics takes the body's rows afresh from its actor (and knows they
// are new): the pose it has now is where its next pass starts.
void RefreshStoredRows(tQuilm_body* body);
// The pedestrian's forward direction (the instance's facing).
qv_vector3 PedFacing(const tPed_record* ped);
// Gives the pedestrian a process record (a free one, else the least recently used).
tPed_process_data* TakePedProcessRecord(tPed_record* ped, uint32_t now);
// Empties the pool.
void ClearPedProcessPool();
// The working records, the step's clocks, the pedestrians' random numbers,
// each pedestrian's record and its figure's place, facing and motion as the
// race left them, kept aside while the replay plays and put back when it
// ends: the replay's steps and records use them too, and the race goes on
// from what it had. Pedestrians left with the replay's stand-in record hold
// none again. A new race's pool forgets them.
void KeepPedStepAside();
void BringPedStepBack();

// Once per race frame: activity, steering, threats and animation.
void StepAllPeds(uint32_t period);
// The next step makes every near pedestrian active at once.
void RequestPedRescan();
// The pedestrians' own random numbers: the game's generator stepping a state
// of their own, so that people walking about leave the shared sequence (which
// smashes, crushes and network peers repeat) untouched. Restarted each race;
// the state read back seeds the same sequence on.
void SeedPedRandom(uint32_t seed);
uint32_t PedRandomState();
int PedRandomInt(int a, int b);          // a..b inclusive
float PedRandomFloat(float a, float b);  // a <= value < b
int PedChance(int percent);              // 0/1
// A random speed value between the move style's walking bounds.
int RandomWalkingSpeed(const tPed_move_params* style);
// Whether the pedestrian's move allows steering: a move that travels.
bool PedMoveSteers(const tPed_record* ped);
