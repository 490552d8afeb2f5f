// The tables of the calls that go up the game tier's order, with slots that do
// nothing until InstallAllHooks fills them.
#include "game/hooks/up_calls.h"

#include "game/data/options.h"
#include "game/records/net_mode.h"

namespace {

// Lets low modules call upwards through tables of function pointers, before and after the wiring.
// Each global table starts as a copy of a constant one whose lambdas ignore their arguments, so a
// caller needs no null test on a slot; ResetUpCalls copies the constants in again. The two network
// questions at the end combine the current mode and game type with an answer asked through
// gNet_game_calls. A slot added in the header needs an entry here too, in declaration order, or it
// would be a null pointer.
constexpr tHeadup_calls kHeadup_calls_none = {
    .new_text = [](int, int, int, int, const char*, int) -> int { return 0; },
    .new_queueable_text = [](int, int, int, int, const char*) -> int { return 0; },
    .new_announcement = [](int) {},
    .award_credits = [](int) {},
    .award_credits_rounded = [](int) {},
    .award_credits_with_text = [](int, const char*) {},
    .spend_credits = [](int) -> int { return 0; },
    .award_time = [](int) {},
    .award_time_rounded = [](int) {},
    .change_text = [](int, const char*) {},
    .car_icons = []() -> qv_pixelmap* { return nullptr; },
};
// Together these answers describe a race neither over nor counting down, with no opponents
// running. get_viewed_car answers null, so a caller that can run before the wiring has to test it.
constexpr tRace_calls kRace_calls_none = {
    .race_over = [](int) -> int32_t { return 0; },
    .race_is_over = []() -> int { return 0; },
    .start_countdown_running = []() -> int { return 0; },
    .add_recent_event = [](int) {},
    .count_opponents_running = []() -> int { return 0; },
    .announce_checkpoint = [](int) {},
    .wrong_checkpoint = [](int) {},
    .pick_next_race = [](int, int) -> int { return 0; },
    .get_viewed_car = []() -> tCar_spec* { return nullptr; },
    .set_viewed_car_from_actor = [](qv_actor*) {},
    .skip_camera_height_smoothing = []() {},
    .reset_camera_direction = []() {},
    .update_camera = [](tCar_spec*, uint32_t) {},
    .add_screen_shake = [](double, double, double) {},
    .is_point_out_of_sight = [](const qv_vector3*, float) -> int { return 0; },
    .apply_view_size = []() {},
    .clear_screen_shakes = []() {},
    .toggle_view_layout_1 = []() {},
    .return_to_view_layout_2 = []() {},
    .toggle_view_layout_3 = []() {},
    .camera_yaw_latched = []() -> int { return 0; },
    .clear_camera_reverse_side = []() {},
    .chat_typing_active = []() -> int { return 0; },
    .poll_full_map_keys = [](uint32_t) {},
    .render_game_frame = []() {},
    .service_in_race = []() {},
    .get_camera_mode = []() -> int { return 0; },
    .set_camera_mode = [](int) {},
    .cycle_camera_mode = []() {},
    .save_camera_zoom_and_yaw = [](int) {},
    .restore_camera_zoom_and_yaw = [](int) {},
    .toggle_full_map = []() {},
    .pause_game = []() {},
    .unpause_game = []() {},
    .fill_race_opponent_list = [](tRace_info*) {},
    .dispose_grid_images = [](tRace_info*) {},
};
// The two collided slots answer 1, unlike the other int slots: for them 0 means that the body was
// set moving, which nothing here has done.
constexpr tAi_calls kAi_calls_none = {
    .move_drone = [](tCollision_object*) {},
    .drone_collided = [](tCollision_object*) -> int { return 1; },
    .drone_halted = [](tCollision_object*) -> int { return 0; },
    .advance_drone_frame_counter = []() {},
    .ped_body_collided = [](void*, tCollision_object*) -> int { return 1; },
    .ped_body_halted = [](void*) -> int { return 0; },
    .ped_body_moved = [](void*, int) {},
    .hit_ped_with_car = [](tCollision_object*, tCollision_object*, tCollision_face*, float, const qv_vector3*) {},
    .note_contact_with_player = [](tCar_spec*, tCar_spec*) {},
    .drone_crush_target = [](const tCollision_object*) -> const tCrushable_model* { return nullptr; },
    .make_peds_opaque = []() {},
    .make_peds_translucent = []() {},
    .push_peds_near = [](tCar_spec*, float, float, float, float) -> int { return 0; },
    .set_ped_scale = [](float, float, float) {},
    .set_ped_uniform_scale = [](float) {},
    .shock_peds_near = [](tCar_spec*, float) -> int { return 0; },
    .ped_count = []() -> int { return 0; },
    .damp_limb_spin = [] {},
};
constexpr tNet_game_calls kNet_game_calls_none = {
    .send_wasted_notice = [](const tCar_spec*, const tCar_spec*) {},
    .is_designated_player = []() -> int { return 0; },
    .make_player_it = [](int) {},
    .tagged_player = []() -> int { return 0; },
    .apply_crush_state = [](tCar_spec*) {},
    .send_car_states = [](uint32_t) {},
    .set_player_status = [](int) {},
    .set_car_player_status = [](const tCar_spec*, int) {},
};
constexpr tFront_end_calls kFront_end_calls_none = {
    .toggle_action_replay = []() {},
    .exclude_cars_for_net_game = [](const tNet_options*) {},
    .pick_random_net_car = []() -> int { return 0; },
    .place_map_window = []() {},
    .net_start_holding = []() -> int { return 0; },
};
constexpr tCar_calls kCar_calls_none = {
    .queue_oil_spill = [](tCar_spec*, qv_actor*, qv_model*, uint32_t, float, float, float, float, float, float, float,
                          float, float, qv_material*, qv_material*) {},
    .collect_powerup = [](tCar_spec*, int) -> int { return 0; },
};

}  // namespace

// The initialisers are constant expressions, so the slots are filled before any global constructor
// can call through them.
tHeadup_calls gHeadup_calls = kHeadup_calls_none;
tRace_calls gRace_calls = kRace_calls_none;
tAi_calls gAi_calls = kAi_calls_none;
tNet_game_calls gNet_game_calls = kNet_game_calls_none;
tFront_end_calls gFront_end_calls = kFront_end_calls_none;
tCar_calls gCar_calls = kCar_calls_none;

// Whole structs are assigned, so slots set by InstallAllHooks are lost too, until it runs again.
void ResetUpCalls() {
  gHeadup_calls = kHeadup_calls_none;
  gRace_calls = kRace_calls_none;
  gAi_calls = kAi_calls_none;
  gNet_game_calls = kNet_game_calls_none;
  gFront_end_calls = kFront_end_calls_none;
  gCar_calls = kCar_calls_none;
}

// The type counts only while a network mode is set; a tag type in gNet_game_type outside a network
// game gives false.
bool NetTagGameOn() { return gNet_mode != eNet_mode_none && IsTagGameType(gNet_game_type); }

// The second comparison flips what being designated means. For kNet_type_tag it reads true ==
// designated, so the designated player is hunted; for the other tag type it reads false ==
// designated, so the rest are. With the unfilled table, which answers 0, the result is false for
// the first and true for the second.
bool NetWeAreHunted() {
  return NetTagGameOn() && (gNet_game_type == kNet_type_tag) == (gNet_game_calls.is_designated_player() != 0);
}
