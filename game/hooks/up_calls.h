// The calls that go up the game tier's order: a module low in the order asks
// through one of these tables, and InstallAllHooks (game/flow/wiring.cpp) fills
// each with the module above that answers. Until then every slot does nothing
// and answers 0 (or no car), as a program without that module would.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_material;
struct qv_model;
struct qv_pixelmap;
struct tCar_spec;
struct tCollision_face;
struct tCollision_object;
struct tCrushable_model;
struct tNet_options;
struct tRace_info;

// The head-up display's texts and the awards it shows (frontend/headup.h has
// what each does).
struct tHeadup_calls {
  int (*new_text)(int key, int flashes_per_s, int duration_ms, int font, const char* text, int may_queue);
  int (*new_queueable_text)(int key, int flashes_per_s, int duration_ms, int font, const char* text);
  void (*new_announcement)(int n);
  void (*award_credits)(int amount);
  void (*award_credits_rounded)(int amount);
  void (*award_credits_with_text)(int amount, const char* prefix);
  int (*spend_credits)(int amount);
  void (*award_time)(int seconds);
  void (*award_time_rounded)(int seconds);
  void (*change_text)(int slot, const char* text);
  // The head-up's car icons, one row a car by its opponent index; NULL when none.
  qv_pixelmap* (*car_icons)();
};
extern tHeadup_calls gHeadup_calls;
// The head-up slot key of the centred message line, the font of its texts.
constexpr int kHeadup_key_message = 4;

// The race's rules, its camera and its view (game/race).
struct tRace_calls {
  int32_t (*race_over)(int reason);
  int (*race_is_over)();
  int (*start_countdown_running)();
  void (*add_recent_event)(int opponent);
  int (*count_opponents_running)();
  void (*announce_checkpoint)(int with_sound);
  void (*wrong_checkpoint)(int c);
  int (*pick_next_race)(int n, int random);
  tCar_spec* (*get_viewed_car)();
  void (*set_viewed_car_from_actor)(qv_actor* actor);
  void (*skip_camera_height_smoothing)();
  void (*reset_camera_direction)();
  void (*update_camera)(tCar_spec* ignored, uint32_t frame_ms);
  void (*add_screen_shake)(double x_amplitude, double y_amplitude, double period);
  int (*is_point_out_of_sight)(const qv_vector3* point, float range_squared);
  void (*apply_view_size)();
  void (*clear_screen_shakes)();
  // The view layout commands a finished head-up slide runs when it queued one.
  void (*toggle_view_layout_1)();
  void (*return_to_view_layout_2)();
  void (*toggle_view_layout_3)();
  int (*camera_yaw_latched)();
  void (*clear_camera_reverse_side)();
  int (*chat_typing_active)();
  void (*poll_full_map_keys)(uint32_t period);
  // What the replay viewer asks of the race: a frame drawn and presented, the
  // race's service while it waits, the camera's mode with its zoom and yaw
  // (slot 0), the full-screen map switched.
  void (*render_game_frame)();
  void (*service_in_race)();
  int (*get_camera_mode)();
  void (*set_camera_mode)(int mode);
  void (*cycle_camera_mode)();
  void (*save_camera_zoom_and_yaw)(int slot);
  void (*restore_camera_zoom_and_yaw)(int slot);
  void (*toggle_full_map)();
  // The front end's screens: the game paused while the quit screen asks,
  // the race's opponent rows, the grid pictures freed.
  void (*pause_game)();
  void (*unpause_game)();
  void (*fill_race_opponent_list)(tRace_info* info);
  void (*dispose_grid_images)(tRace_info* info);
};
extern tRace_calls gRace_calls;

// The drones' and pedestrians' answers to the physics and to the cars (ai).
struct tAi_calls {
  void (*move_drone)(tCollision_object* body);
  int (*drone_collided)(tCollision_object* body);  // 0: the body was set moving
  int (*drone_halted)(tCollision_object* body);
  void (*advance_drone_frame_counter)();                            // once per physics sub-step
  int (*ped_body_collided)(void* owner, tCollision_object* other);  // likewise
  int (*ped_body_halted)(void* owner);
  void (*ped_body_moved)(void* owner, int value);
  void (*hit_ped_with_car)(tCollision_object* bone, tCollision_object* other, tCollision_face* face, float magnitude,
                           const qv_vector3* point);
  void (*note_contact_with_player)(tCar_spec* a, tCar_spec* b);
  const tCrushable_model* (*drone_crush_target)(const tCollision_object* body);
  void (*make_peds_opaque)();
  void (*make_peds_translucent)();
  int (*push_peds_near)(tCar_spec* car, float a, float b, float c, float d);
  void (*set_ped_scale)(float x, float y, float z);
  void (*set_ped_uniform_scale)(float scale);
  int (*shock_peds_near)(tCar_spec* car, float radius_squared);
  int (*ped_count)();
  void (*damp_limb_spin)();  // before each physics sub-step
};
extern tAi_calls gAi_calls;

// What the cars ask of the network game (game/network).
struct tNet_game_calls {
  void (*send_wasted_notice)(const tCar_spec* victim, const tCar_spec* rammer);
  int (*is_designated_player)();
  void (*make_player_it)(int player);
  int (*tagged_player)();
  void (*apply_crush_state)(tCar_spec* car);
  void (*send_car_states)(uint32_t physics_ms);
  void (*set_player_status)(int status);
  void (*set_car_player_status)(const tCar_spec* car, int status);
};
extern tNet_game_calls gNet_game_calls;
// A tag game is on: a network game of type 5 or 6.
bool NetTagGameOn();
// In a tag game, the local player is the hunted one, whom the others chase:
// the tagged player (the fox) of type 6, every untagged player of type 5
// (the hot potato chases them). The hunted buy no power and its power level
// is held at 0, see no map and wait longest to be put back on the road.
bool NetWeAreHunted();

// What the cars and the network game ask of the front end (frontend).
struct tFront_end_calls {
  void (*toggle_action_replay)();
  void (*exclude_cars_for_net_game)(const tNet_options* options);
  int (*pick_random_net_car)();
  void (*place_map_window)();
  int (*net_start_holding)();
};
extern tFront_end_calls gFront_end_calls;

// What a smash gives the cars (cars): a spill queued, a power-up collected.
struct tCar_calls {
  void (*queue_oil_spill)(tCar_spec* car, qv_actor* source_actor, qv_model* source_model, uint32_t delay_ms,
                          float full_min, float full_max, float growth_min, float growth_max, float initial_size,
                          float coating_min, float coating_max, float grip_min, float grip_max, qv_material* material,
                          qv_material* trail_material);
  int (*collect_powerup)(tCar_spec* car, int index);
};
extern tCar_calls gCar_calls;

// Every table back to its slots that do nothing (tests).
void ResetUpCalls();
