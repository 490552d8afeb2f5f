// The car record and the physical head it shares with every other body the
// car code handles: physical non-car objects, detached parts and split halves.
// Plain records in memory only; files copy their fields one by one.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_model;
struct qv_material;
struct qv_pixelmap;
struct tCollision_object;  // the physics library's body
struct tPhysics_joint;     // a physics joint
struct tCar_crush;         // per-car crush data (cars)
struct tN7_source;         // a sound source of the sound library

constexpr int kDamage_unit_count = 12;
constexpr int kImpact_sides = 6;
constexpr int kMax_headup_slots = 20;
// Room for a car's packed body tree and crush-sample block in a car state.
constexpr int kNet_max_car_tree_size = 104;
constexpr int kNet_max_crush_block_size = 255 - 52;
constexpr int kNet_max_object_tree_size = 72;
// The mark of a car state waiting in its record for the physics sub-step it
// is stamped with; any other mark (0 once applied, kNet_car_state_cleared for
// a state applied at once to a car out of play or dropped by a recovery)
// means nothing waits.
constexpr uint8_t kNet_car_state_waiting = 15;
constexpr uint8_t kNet_car_state_cleared = '*';

// The driver kinds of tPhysical_head::driver.
enum : int32_t {
  kDriver_free = 0,
  kDriver_non_car = 4,
  kDriver_opponent = 6,  // opponents and police cars
  kDriver_net_player = 7,
  kDriver_local_player = 8,
};

// The damage units of a car.
enum : int {
  kUnit_engine = 0,
  kUnit_transmission = 1,
  kUnit_driver = 2,
  kUnit_steering = 3,
  kUnit_lf_brake = 4,
  kUnit_rf_brake = 5,
  kUnit_lr_brake = 6,
  kUnit_rr_brake = 7,
};

// The bits of tCar_spec::control_flags: what the player's keys (or a peer's
// state) ask of the car this frame.
enum : uint32_t {
  kControl_steer_left = 1u << 16,
  kControl_steer_right = 1u << 17,
  kControl_accelerate = 1u << 18,
  kControl_brake = 1u << 19,
  kControl_handbrake = 1u << 20,
  kControl_fly_up = 1u << 21,
  kControl_fly_down = 1u << 22,
  kControl_steer_hold = 1u << 23,
  kControl_reverse = 1u << 24,  // accelerate and brake exchanged
  kControl_change_down = 1u << 26,
  kControl_horn = 1u << 27,
};

// The positions a pursued car has passed, oldest first; the last point
// follows the car. Segment i runs from point i to point i + 1.
constexpr int kMax_trail_points = 25;
struct tPursuee_trail {
  int32_t in_use;  // 0 not recording
  qv_vector3 points[kMax_trail_points];
  qv_vector3 heading_at_last_commit;
  uint32_t next_record_time;
  uint8_t point_count;
  uint8_t deviated;
  uint8_t shifted;  // the oldest point was dropped this AI step
};

// tCar_spec::hit_flags: what another car did to this one since the last AI step.
enum : uint8_t {
  kHit_hit = 1,
  kHit_big_bang = 2,
  kHit_huge = 4,
};

// What every physical body of the car code begins with, so that one pointer
// to the head serves a car, a non-car object, a part slot or a split half; the
// driver kind says which (above 5 a car in the race, 4 a non-car object).
struct tPhysical_head {
  int32_t index;
  int32_t disabled;
  tCollision_object* collision_object;
  int32_t driver;              // 8 local player, 7 network player, 6 opponent or police; 4 a non-car; 0 free
  qv_actor* car_master_actor;  // the body's root actor
  qv_vector3 pos;
  qv_vector3 cmpos;
  int32_t collided_since_step;
  int32_t shrapnel_material_count;
  qv_vector3 direction;
  float speed;
  uint16_t car_ID;
  qv_material* shrapnel_materials[10];
};

// One damage unit of a car (engine, transmission, driver, steering, 4 brakes, 4 wheels).
struct tDamage_unit {
  int32_t x, y;   // indicator position in the cockpit
  int32_t level;  // 0..99
  int32_t level_at_step_start;
  int32_t level_at_last_effects;
  int32_t flash_half_periods[5];
  qv_pixelmap* image;
};

// One conditional damage rule of an impact side.
struct tDamage_clause {
  struct {
    int32_t axis;       // 0 x, 1 y, 2 z
    int32_t direction;  // 1 '>', 0 '<'
    float threshold;
  } conditions[2];
  int32_t effect_count;
  int32_t condition_count;
  struct {
    int32_t damage_unit;
    float factor;
  } effects[4];
};

// One head-up slot of the cockpit layout (the HEADUP.TXT line).
struct tHeadup_slot {
  int32_t number;
  int32_t x, y;
  int32_t third;
  int32_t clip;
  int32_t has_extra;
  int32_t v;
  int32_t extra[3];
  int32_t justification;  // 0 left, 1 right, 2 centre
};

// A speedometer or rev counter: the file fills set 0; set 1 is the shifted copy.
struct tInstrument {
  int32_t x, y;
  int32_t centre_x, centre_y;
  int32_t digit_pitch;  // digital dials
  int32_t digit_height;
  int32_t inner_radius, outer_radius;  // outer -1 marks a digital dial
  int32_t angle_at_zero, angle_at_max;
  int32_t needle_colour;
  qv_pixelmap* image;
};

struct tBlended_material {
  qv_material* material;
  uint8_t flag;
};

struct tCamera_turn_off {
  qv_material* material;
  int32_t count;
  qv_pixelmap* pixelmaps[3];
};

// The record shared by every car of a race, after the physical head.
struct tCar_spec : tPhysical_head {
  uint16_t fire_vertices[12];
  // Set: each scorch of the car's fires also darkens one of its fire
  // vertices at random.
  int32_t second_scorch_point;
  float step_time_override;
  char name[32];
  char driver_name[32];
  char grid_image_names[3][14];
  qv_pixelmap* cockpit_images[3];
  qv_pixelmap* cockpit_extra_images[4];
  qv_pixelmap* damage_backdrop_image;
  qv_pixelmap* steering_images[7];
  qv_pixelmap* grid_image;
  qv_pixelmap* gear_image;
  int32_t funk_slot;
  int32_t volume_resist;
  int32_t invulnerable;
  int32_t grip_anywhere;
  int32_t can_be_stolen;
  int32_t no_damage_credit;
  int32_t not_simulated;
  int32_t wasted;
  int32_t wasted_credited;
  int32_t cockpit_rects[4][3];  // left[3], top[3], right[3], bottom[3]
  int32_t mirror_rect[4];
  int32_t mirror_source_rect[4];
  tInstrument speedometer[2];
  tInstrument rev_counter[2];
  float speedo_max;
  int32_t gear_x, gear_y;
  int32_t red_line;
  int32_t steering_image_x[7], steering_image_y[7];
  int32_t steering_image_x2[7], steering_image_y2[7];
  int32_t steering_image_count;
  int32_t damage_backdrop_rect[4];
  int32_t headup_backdrop_count[2];
  int32_t headup_backdrops[2][4][4];
  int32_t anim_non_player;
  int32_t steering_ref_count;
  int32_t steering_refs[6];
  int32_t wheel_refs_a[4], wheel_refs_b[4];
  int32_t wheel_refs_c[2], wheel_refs_d[2];
  int32_t driven_wheel_spin_refs[4], non_driven_wheel_spin_refs[4];
  int32_t engine_noises[3];
  qv_vector3 head_position;
  qv_vector3 mirror_camera_position;
  float mirror_field_of_view;
  float head_turn_angles[2];
  float steering_display_angle;
  float speedo_speed;
  float wheel_display_drop[4];
  float driven_wheel_circumference, non_driven_wheel_circumference;
  float no_settle;
  float mass_multiplier;
  float grip_multiplier;
  float engine_power;
  tDamage_unit damage_units[kDamage_unit_count];
  int32_t impact_side;  // 0..5, 7 none
  int32_t damage_clause_count[kImpact_sides];
  tDamage_clause* damage_clauses[kImpact_sides];
  tHeadup_slot headup_slots[2][kMax_headup_slots];
  qv_actor* car_model_actor;
  qv_actor* main_model_actor;
  int32_t lod_count, current_lod;
  float lod_distances[2];
  int32_t pristine;
  qv_model* shell_model;
  int32_t blended_material_count;
  tBlended_material* blended_materials;
  qv_pixelmap* blend_pixelmap;
  qv_matrix34 recovery_trail[5];
  uint32_t skid_flags;
  float damping_ratio;
  float spring_rate[2], damper_rate[2];
  float front_susp_give, rear_susp_give;
  float max_travel[2];
  float ride_height;
  qv_vector3 wheel_pos[4];  // 0 rear left, 1 rear right, 2 front left, 3 front right
  float curvature, max_curvature, steering_rate, steering_bias;
  float susp_distance[4];
  int32_t wheel_material[4];
  float grip_slide_rear, grip_front, grip_rear, long_grip_ratio, downforce_speed;
  int32_t front_lifted;
  float brake_base, brake_rise, slide_grip, drive_force, engine_torque, brake_force;
  int32_t traction_limit_on;
  float rolling_resistance[2];  // [0] front, [1] rear
  uint32_t control_flags;
  int32_t joystick_left, joystick_right, joystick_accel, joystick_brake;
  int32_t wheels_on_ground;
  qv_actor* wheel_actors[6];
  qv_actor* pivot_actors[6];
  float wheel_wobble[4];
  float impact_energy;
  float revs, target_revs;
  qv_vector3 contact_normal;
  float front_grip_total, rear_grip_total;
  int32_t gear, gear_hold, gear_count;
  float speed_per_rev, torque_scale;
  qv_matrix34 step_matrix;
  float step_speed;
  qv_vector3 step_direction, step_velocity, step_local_velocity;
  float impact_position[3];
  uint32_t last_hit_time, last_ram_time;
  tCar_spec* last_hit_by;
  tCar_spec* last_rammer;
  uint32_t steering_fault_end, transmission_fault_end;
  int32_t fault_steer_left, fault_steer_right;
  uint32_t oil_spills_under;
  uint32_t skidding_wheels;
  qv_vector3 skid_points[4];
  qv_vector3 wheel_normal[4];
  float wheel_oil[4];
  float ped_effect_radius_squared;
  uint32_t recovery_due_time;
  int32_t upgrade_levels[3];  // 0 armour, 1 power, 2 offence
  int32_t upgrade_maxima[3];
  uint32_t horn_sound;
  int32_t driver_is_girl;
  uint8_t no_wheel_physics;
  uint32_t light_bits;
  float damage_multiplier;
  tCar_crush* crush_data;
  qv_vector3 camera_positions[2];
  int32_t camera_turn_off_count;
  tCamera_turn_off camera_turn_off_materials[5];
  // Further run-time fields of the collision, power-up, sound, network and oil modules.
  tPhysical_head* last_collision_car;  // the car or object it last hit
  uint32_t last_contact_time;
  tCar_spec* last_contact_car;
  float hit_multiplier;
  float bounce_speed;
  uint32_t last_bounce_time;
  uint32_t powerup_end_times[100];
  qv_matrix34 saved_matrix;
  qv_vector3 sound_velocity;
  int32_t repair_total;
  float wheel_oil_grip[4];
  qv_material* wheel_oil_trail[4];
  // Each wheel's skid trail (wheel_oil is the length an oil trail has left):
  // the trails in progress, the mark being stretched (-1 none), the last point
  // laid and its surface normal, the mark's start and first end point, and
  // how far the trail has run.
  uint32_t skid_in_progress;
  int16_t skid_mark_index[4];
  qv_vector3 skid_last_point[4];
  qv_vector3 skid_last_normal[4];
  qv_vector3 skid_start[4];
  qv_vector3 skid_end[4];
  float skid_distance[4];
  uint32_t wheel_dust_time[4];  // ms to each wheel's next dust puff
  // What the game keeps of the car's body: the network state waiting for it,
  // the recovery and repair progress and the body's lowest reach (body units,
  // below its centre), which the crush and recovery code read.
  uint8_t net_state_pending;
  uint32_t net_state_time;
  uint32_t net_applied_stamp;
  int32_t recovery_progress;
  int32_t repair_progress;
  float lowest_point;
  // The rest of a received car state, applied at the sub-step it is stamped with.
  uint32_t net_state_stamp;    // the sender's reset stamp
  int32_t net_state_mode;      // 0 into the body, 1 and 2 into the actors
  int16_t net_state_steering;  // curvature as a fraction of max_curvature, x 32767
  uint16_t net_state_revs;
  uint8_t net_state_wheels[4];  // susp_distance as a fraction of max_travel, x 255
  float net_state_wobble[4];
  uint8_t net_state_damage[12];    // the damage units' levels
  uint8_t net_state_damage_taken;  // the car has taken those levels
  uint32_t net_last_state_time;    // race ms of the newest state received (network cars)
  // The rest of the last stored state: the controls, upgrades, the packed body
  // tree and the crush blocks by their flags (1 samples, 2 twist, 4 split).
  uint32_t net_state_controls;  // the control word as the state carried it
  uint16_t net_state_upgrades;
  uint16_t net_state_crush_sequence;
  uint8_t net_state_crush_flags;
  uint8_t net_state_tree_size;
  uint8_t net_state_crush_size;
  uint8_t net_state_tree[kNet_max_car_tree_size];
  uint8_t net_state_crush[kNet_max_crush_block_size];
  uint8_t net_state_twist[3];
  uint8_t net_state_split[8];
  // The engine sound the sound layer plays (engine_noises[0] is its bank id).
  tN7_source* sound_source;    // made by StartCarSounds, cleared by StopCarSounds
  int32_t engine_sound_on;     // 0: the engine is silent
  int32_t engine_sound_muted;  // not 0: the engine is silent
  float engine_noise_factor;   // above 1 raises the engine's volume
  // What the action replay keeps per car.
  uint8_t replay_damage_levels[kDamage_unit_count];  // the damage levels last recorded
  int32_t replay_flag;                               // recorded with the car's state
  uint32_t animation_value;                          // the word the material animations read
  // What the opponents' AI keeps of the car: its last collision with another
  // car (AI clock), who hit it and whom it hit, and what kind of hit it took
  // since the last AI step (kHit_*).
  uint32_t last_collision_time;
  tCar_spec* last_hitter;
  tCar_spec* last_car_hit;
  uint8_t hit_flags;
  uint8_t levitates;  // a wasted opponent rises out of the race instead of standing
  tPursuee_trail trail;
  qv_vector3 stored_position;  // the position while the car moves without physics
};

// A car's reset stamp (net_applied_stamp, physics-clock ms) rises when the
// host puts the car back on the track or another body hits it there; every
// car state carries its sender's, and one stamped before the car's reset is
// stale. Every test of a stamp and every reset of one goes through here.
//
// The stamps a reset takes besides the host's clock: none, so that the next
// state is taken whatever its stamp; and a car set up on the grid, whose own
// player and the host's echo of it carry the same stamp until the host first
// puts it back.
constexpr uint32_t kNet_stamp_take_next = 0;
constexpr uint32_t kNet_stamp_set_up = 1;
constexpr bool NetStampIsStale(uint32_t stamp, uint32_t reset_stamp) { return stamp < reset_stamp; }
// A reset that came after the car's own: the host put the car back since.
constexpr bool NetStampIsNewer(uint32_t stamp, uint32_t reset_stamp) { return NetStampIsStale(reset_stamp, stamp); }
inline void SetNetResetStamp(tCar_spec* car, uint32_t stamp) { car->net_applied_stamp = stamp; }

// A physical non-car object (driver 4 when active, 0 for a free slot): the
// car code treats it as a car through its physical head.
struct tNon_car_spec : tPhysical_head {
  // The template the object file fills.
  float mass_when_free;
  float mass_when_fixed;
  float break_cosine;         // cosine of the break angle; 1 without a joint
  float fixed_value;          // the hold of the world joint
  float break_angle_squared;  // radians squared
  qv_vector3 inertia_factors;
  tPhysics_joint* joint;  // the world joint, or NULL
  float tumble_factor;
  float tumble_threshold;
  int32_t drivable_on;  // cars can stand on it
  // While active.
  float attached_value;             // fixed_value while held by its joint, else 0
  tCollision_object* last_toucher;  // the body that touched it last, or NULL
  int32_t asleep;                   // its body's asleep byte at the end of the last frame
  // A loose part's slot or a split half.
  tCar_spec* owner_car;      // the car it came from
  float step_time_override;  // -1: none
  // A state received for the object, waiting for the sub-step it is stamped with.
  uint8_t net_state_pending;  // 0 none
  uint32_t net_state_time;
  uint8_t net_state_tree_size;
  uint8_t net_state_tree[kNet_max_object_tree_size];
};

// The car being loaded, NULL between loads (the animation readers' bit lists keep it).
extern tCar_spec* gCurrent_loading_car;
