// Registration and names of the game's memory classes.
#include "services/memory_classes.h"

#include <array>
#include <cstring>

#include "engine/core/qv_core.h"
#include "services/fatal_errors.h"

namespace {

// Ties each memory class id of the game to an engine resource class record and a text name, and
// turns failed allocations into fatal errors that say what was being allocated. An id minus
// kFirst_game_mem_class is the index into both the name table and the record array, so the two
// stay in step with the enumeration. Registration passes the records to the engine one by one, and
// the name lookup also covers the engine's own ids. Callers that can't go on without memory use
// the two wrappers at the end.
constexpr int kGame_classes = kLast_game_mem_class - kFirst_game_mem_class + 1;

// Position is what links a name to its class: entry i belongs to id kFirst_game_mem_class + i. A
// class added to the enumeration needs its name at the same place here. One name too many fails to
// compile, but one too few leaves a null pointer at the end, which the lookup would return.
constexpr std::array<const char*, kGame_classes> kNames = {
    "kQuilm_mem_type_remap",
    "kQuilm_mem_type_sequence",
    "kMem_nodes_array",
    "kMem_sections_array",
    "kQuilm_mem_type_frame_2",
    "kMem_columns_z",
    "kMem_columns_x",
    "kMem_non_car_list",
    "kMem_simp_level",
    "kMem_crush_data",
    "kMem_drone_collision_stuff",
    "kQuilm_mem_type_form",
    "kQuilm_mem_type_actor_sets",
    "kQuilm_mem_type_simple_phys",
    "kQuilm_mem_type_boned_phys",
    "kQuilm_mem_type_bone_info",
    "kQuilm_mem_type_boned_coll",
    "kQuilm_mem_type_boned_coll_obj",
    "kQuilm_mem_type_simple_coll_obj",
    "kQuilm_mem_type_actor_ptrs",
    "kQuilm_mem_type_moves",
    "kQuilm_mem_type_stored_ptrs",
    "kQuilm_mem_type_stored",
    "kQuilm_mem_type_person",
    "kQuilm_mem_type_person_parts",
    "kQuilm_mem_type_person_moves",
    "kQuilm_mem_type_char_instance",
    "kMem_quilm_type_frames",
    "kMem_smash_levels",
    "kMem_smash_side_effects",
    "kMem_damage_clauses",
    "kMem_undamaged_vertices",
    "kMem_race_text_chunk",
    "kMem_race_text_str",
    "kMem_oppo_array",
    "kMem_oppo_text_chunk",
    "kMem_oppo_text_str",
    "kMem_qv_font",
    "kMem_qv_font_wid",
    "kMem_qv_font_enc",
    "kMem_qv_font_glyphs",
    "kMem_oppo_car_spec",
    "kMem_misc_string",
    "kMem_mac_host_buffer_1",
    "kMem_mac_host_buffer_2",
    "kMem_mac_net_details",
    "kMem_back_pixels",
    "kMem_quit_vfy_pixels",
    "kMem_quit_vfy_pal",
    "kMem_net_min_messages",
    "kMem_net_mid_messages",
    "kMem_net_max_messages",
    "kMem_net_pid_details",
    "kMem_net_car_spec",
    "kMem_dynamic_message",
    "kMem_player_list_join",
    "kMem_player_list_leave",
    "kMem_oppo_new_nodes",
    "kMem_oppo_new_sections",
    "kMem_cop_car_spec",
    "kMem_oppo_bit_per_node",
    "kMem_smash_poly_array",
    "kMem_smash_vertex_array",
    "kMem_ped_array_stain",
    "kMem_ped_array",
    "kMem_ped_instructions",
    "kMem_ped_new_instruc",
    "kMem_pipe_model_geometry",
    "kMem_powerup_array",
    "kMem_powerup_parms",
    "kMem_noisey_parts",
    "kMem_sound_generator",
    "kMem_gurncam_flic_array",
    "kMem_gurncam_flic_data",
    "kMem_gurncam_sequence_array",
    "kMem_gurncam_pixelmap",
    "kMem_video_pixels",
    "kMem_funk_prox_array",
    "kMem_new_mat_id",
    "kMem_new_mat_id_2",
    "kMem_new_mat_id_3",
    "kMem_special_volume",
    "kMem_special_screen",
    "kMem_new_special_vol",
    "kMem_saved_game",
    "kMem_new_save_game",
    "kMem_stor_space_table",
    "kMem_quilm",
    "kMem_ped_face_cache",
    "kMem_misc_poly_ped",
    "kMem_physics_joint",
    "kMem_funk_spec",
    "kMem_groove_spec",
    "kMem_non_car_spec",
    "kMem_N7_scan_name",
    "kMem_N7_sound_header",
    "kMem_N7_sample",
    "kMem_N7_mac_channel",
    "kMem_N7_mac_path",
    "kMem_N7_sentinel",
    "kMem_N7_outlet",
    "kMem_N7_channel",
    "kMem_N7_descriptor",
    "kMem_N7_reverse_buffer",
    "kMem_N7_source",
    "kMem_DOS_sound_driver_1",
    "kMem_N7_PC_DOS_path",
    "kMem_DOS_sound_driver_2",
    "kMem_DOS_sound_driver_3",
    "kMem_DOS_sound_driver_4",
    "kMem_N7_Windows_95_load_WAV_file",
    "kMem_N7_Windows_95_create_temp_buffer_space_to_reverse_sample",
    "kMem_N7_Windows_95_path",
    "kMem_DOS_HMI_file_open",
    "kMem_abuse_text",
    "kMem_action_replay_buffer",
    "kMem_master_crush_data",
    "kMem_collision_object",
    "kMem_collision_shape",
    "kMem_smashable_info",
    "kMem_smashable_env_info",
    "kMem_detached_bit_non_car_spec",
    "kMem_cloned_block",
    "kMem_explosion_data",
    "kMem_misc",
    "kMem_exception",
};

// One registration record per class for the program's lifetime.
std::array<qv_resource_class, kGame_classes> gClasses{};

}  // namespace

void RegisterMemoryClasses() {
  for (int i = 0; i < kGame_classes; ++i) {
    // The engine is given the address of this record, so it has to be an array element that
    // outlives the loop. Assigning the whole record also means a repeated call starts from the
    // same contents as the first.
    gClasses[i] = qv_resource_class{0, nullptr, static_cast<uint32_t>(kFirst_game_mem_class + i), nullptr, 0};
    // A refused registration counts as lack of memory; the class name in the message shows how far
    // the loop got.
    if (!QvResClassAdd(&gClasses[i])) FatalError(kFatal_out_of_memory, kNames[i]);
  }
}

// An id outside both ranges gives an empty string, so the result can go straight into a message.
const char* MemoryClassName(int mem_class) {
  if (mem_class >= kFirst_game_mem_class && mem_class <= kLast_game_mem_class)
    return kNames[mem_class - kFirst_game_mem_class];
  // The engine is asked about its own ids only while it is active; at other times they have no
  // name.
  if (mem_class >= 1 && mem_class <= QV_MEMORY_TOKEN_TEMPLATE && QvFwActive()) {
    const char* name = QvResClassIdentifier(static_cast<uint8_t>(mem_class));
    // The engine's text for a class without a name is treated as no name and falls through to the
    // empty string.
    if (strcmp(name, "<NULL>") != 0) return name;
  }
  return "";
}

// Hands the pointer back so that an allocation call can be wrapped in place; the second argument
// is used only in the error.
void* AllocatedOrFatal(void* p, const char* what) {
  if (!p) FatalError(kFatal_out_of_memory, what);
  return p;
}

void* CallocOrFatal(uint32_t count, uint32_t size, uint8_t mem_class, const char* what) {
  return AllocatedOrFatal(QvMemCalloc(count, size, mem_class), what);
}
