// The opponents' records: the path network's node and section records, the
// projected route's entries and the per-race AI record every computer-driven
// car of a race has beside its car record. Plain records in memory only.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct tCar_spec;

constexpr int kMax_sections_per_node = 8;
constexpr int kMax_opponent_specs = 30;
constexpr int kMax_police_specs = 10;
constexpr int kMax_route_sections = 12;
// A police record's definition index: police cars have no opponent definition.
constexpr int kPolice_index = 98;

struct tPath_node {
  qv_vector3 position;
  int16_t sections[kMax_sections_per_node];  // in the order they were read
  uint8_t section_count;
};

struct tPath_section {
  int16_t node[2];
  uint8_t min_speed[2];  // m/s; entry 0 from node[1] to node[0], entry 1 from node[0] to node[1]
  uint8_t max_speed[2];  // m/s; 255: no limit
  float width;           // world units either side of the centre line
  float length;
  uint8_t type;  // 0 ordinary, 1 race route, 2 cheating opponents only
  uint8_t one_way;
};

// One entry of a projected route: a path section and the way it is travelled
// (1 node[0] to node[1], 0 back).
struct tNext_section {
  int16_t section;
  uint8_t direction;
};

// tOpponent_spec::flags.
enum : uint32_t {
  kOpponent_must_choose = 0x01,
  kOpponent_out_of_race = 0x02,
  kOpponent_knackered_handled = 0x04,
  kOpponent_physics_on = 0x08,
  kOpponent_dared = 0x10,
  kOpponent_cheating = 0x20,
  kOpponent_was_pursuing = 0x80,
  kOpponent_has_moved = 0x100,
  kOpponent_spotted = 0x200,
  kOpponent_spotting_acted = 0x400,
  kOpponent_witnessed_murder = 0x800,
};

// tOpponent_spec::follow_flags: the low byte counts struggles.
enum : uint32_t {
  kFollow_struggle_count = 0xFF,
  kFollow_moving = 0x100,
  kFollow_on_run = 0x200,
  kFollow_dematerialised = 0x400,
  kFollow_in_corner = 0x800,
  kFollow_corner_side = 0x1000,
};

// The objectives (objective).
enum : int32_t {
  kObjective_none = 0,
  kObjective_complete_race = 1,
  kObjective_pursue_and_twat = 2,
  kObjective_run_away = 3,
  kObjective_get_near_player = 4,
  kObjective_levitate = 5,
  kObjective_knackered = 6,
  kObjective_frozen = 7,
  kObjective_wait_at_start = 8,
  kObjective_return_to_start = 9,
};

// The AI record of an opponent or police car. Times are AI-clock ms,
// distances world units.
struct tOpponent_spec {
  int32_t index;  // the opponent definition; police records hold kPolice_index
  int32_t objective;
  tCar_spec* car;
  float aggressiveness;
  float home_distance;    // police only
  float player_distance;  // refreshed every step
  qv_vector3 home_position;
  qv_vector3 home_direction;
  qv_vector3 player_vector;  // own position minus the player's
  uint32_t next_out_of_world_check;
  uint32_t next_repair_check;
  int32_t repair_interval;  // ms after the player's last contact before a repair
  uint32_t hold_until;      // the objective waits until then
  uint32_t next_visibility_check;
  uint32_t last_near_player;
  uint32_t objective_start;
  int16_t players_section_when_last_calced_full_path;
  int32_t route_length;
  tNext_section next_sections[kMax_route_sections];
  uint32_t flags;
  uint8_t ran_out_of_race_path;
  uint8_t on_race_path;
  uint32_t struggle_start;  // 0 not struggling
  uint32_t stop_check_base;
  uint32_t reverse_steer_timer;
  uint32_t section_entry_time;
  float speed_output;
  float previous_speed_error;
  float target_speed;  // m/s
  qv_vector3 cheat_entry_point;
  int16_t current_section;  // a section code
  int16_t last_struggle_section;
  uint32_t follow_flags;
  int32_t reverse_steer;
  int32_t moving_to_entry;
  float corner_centre[2];  // (z, x)
  float corner_radius;
  float corner_tangent;
  float corner_width;
  int32_t after_corner;  // the section code after the corner
  tCar_spec* pursued_car;
  uint32_t next_sight_check;
  uint32_t backing_up_start;
  uint32_t last_pursuee_contact;  // the last collision with the quarry
  uint32_t last_seen;
  uint32_t last_far;
  tPath_node private_start;   // section code 10000's start
  tPath_node private_target;  // and finish
  tPath_section private_segment;
  uint8_t pursuit_state;
  float levitation_base;
  uint32_t levitation_phase_start;
  uint32_t levitation_settling;
  uint32_t run_away_end;
  int16_t home_section;
  uint8_t arrived_home;
};
