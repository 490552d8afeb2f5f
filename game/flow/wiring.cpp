// The game's wiring: every hook table of the lower layers filled in one place.
// A layer below asks through its table; what answers is decided only here.
#include "game/flow/wiring.h"

#include "ai/peds/ped_spawn.h"
#include "ai/race_cars.h"
#include "cars/car_physics.h"
#include "cars/car_set_up.h"
#include "cars/collision_response.h"
#include "cars/crush_data.h"
#include "cars/crush_settings.h"
#include "cars/edit_modes.h"
#include "cars/non_car_physics.h"
#include "effects/depth_effects.h"
#include "effects/effects_hooks.h"
#include "effects/render_detail.h"
#include "effects/smash/smash_hooks.h"
#include "effects/smash_specs.h"
#include "effects/track_smashables.h"
#include "engine/scene/qv_actor.h"
#include "frontend/palettes.h"
#include "frontend/screens.h"
#include "game/data/data_hooks.h"
#include "game/data/registries.h"
#include "game/data/render_options.h"
#include "game/editors/editor_keys.h"
#include "game/flow/command_line_net_game.h"
#include "game/flow/game.h"
#include "game/flow/program_loop.h"
#include "game/flow/race_set_up.h"
#include "game/network/net_messages.h"
#include "game/network/net_players.h"
#include "game/network/network.h"
#include "game/records/root_actors.h"
#include "game/world/special_volumes.h"
#include "game/world/track_columns.h"
#include "game/world/track_faces.h"
#include "game/world/track_loading.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt.h"
#include "platform/net_transport.h"
#include "platform/screen.h"
#include "platform/screen_modes.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/loader_hooks.h"
#include "sound/game_sound.h"
#include "sound/n7/n7.h"
#include "sound/sound_generators.h"

namespace {

// The sections of GENERAL.TXT and the registries' palette step, read by their owners.
void InstallDataHooks() {
  gData_hooks = {
      .read_crush_settings = LoadCrushSettings,
      .read_default_volume = ReadGeneralDefaultVolume,
      .find_default_volume_texture = FindGeneralDefaultVolumeTexture,
      .read_general_tail = ReadGeneralTail,
      .init_palettes = InitPalettes,
  };
}

// What the services' asset helpers read of the screen, the game's settings,
// its loaders, the sound layer and the render-detail options.
void InstallLoaderHooks() {
  gLoader_hooks = {
      .screen_pixel_type = [] { return gScreen_pixel_type; },
      .current_palette = [] { return gCurrent_palette; },
      .mode_folder = []() -> const char* {
        if (gScreen_mode < 0 || static_cast<size_t>(gScreen_mode) >= kGraf_specs.size()) return nullptr;
        return kGraf_specs[static_cast<size_t>(gScreen_mode)].data_dir_name;
      },
      .texture_filtering = [] { return gCard_settings.texture_filtering; },
      .texture_antialiasing = [] { return gCard_settings.antialiasing; },
      .texture_perspective = [] { return gCard_settings.perspective; },
      .texture_conversion_off = [] { return gTexture_conversion_off; },
      .current_load_folder = CurrentLoadFolder,
      .current_item_folder = CurrentItemFolder,
      .world_root = [] { return gRoot_actor; },
      .texture_hints = TrackTextureHints,
      .road_texturing_level = GetRoadTexturingLevel,
      .wall_texturing_level = GetWallTexturingLevel,
      .general_storage = [] { return &gGeneral_storage; },
      .load_pixelmap_by_name = LoadPixelmapByName,
      .load_shade_table_by_name = LoadShadeTableByName,
      .load_material_by_name = LoadMaterialByName,
      .load_pixelmap_from_dir = LoadPixelmapFromDir,
      .load_pix_file_from_dir = LoadPixFileFromDir,
      .sample_loaded = [](int id) { return N7GetSampleHeader(id) ? 1 : 0; },
      .load_sample = [](int id) { LoadGameSoundSample(id); },
      .stop_all_sounds = [] { StopAllGameSounds(); },
      .substitute_model_materials = SubstituteForTexturingLevel,
  };
}

// The physics library's services, the world's answers in the callback records
// every step is handed (the cars' contact response, the scenery objects made
// physical), and the car tick's callbacks around each sub-step.
void InstallPhysicsHooks() {
  gGame_services.check_body_under_special_face = CheckBodyUnderSpecialFace;
  gGame_services.water_depth_fraction = WaterDepthFraction;
  gGame_services.update_body_special_volume = UpdateBodySpecialVolume;
  gGame_services.volume_medium = GetVolumeMedium;
  ZoltSetGameServices(&gGame_services);
  gWorld_callbacks.faces_in_box = FindFacesInBox;
  gWorld_callbacks.friction = GetFaceFriction;
  gWorld_callbacks.surface = SetBodyGroundPlane;
  gWorld_callbacks.contact = CarCollisionResponse;
  gWorld_callbacks.actor_found = NonCarActorFound;
  SetCarTickCallbacks();
}

// The column grid asks the smashables; the special volumes play their sounds
// on the effects outlet; the sound generators find their actors through the
// grid's search.
void InstallWorldHooks() {
  static constexpr tTrack_column_hooks kColumn_hooks = {
      .tag_smashable_actor = TagSmashableActor,
      .is_geometry_smash_material = IsGeometrySmashMaterial,
      .estimate_smash_split_size = EstimateSmashSplitSize,
      .spawn_peds_on_face = SpawnPedsOnFace,
  };
  SetTrackColumnHooks(&kColumn_hooks);
  static constexpr tSpecial_volume_hooks kVolume_hooks = {
      .play_sound_spec_near_point = PlaySoundSpecNearPoint,
      .play_game_sound = [](int id) { PlayGameSound(GetSoundOutlet(kSound_outlet_effects), id); },
      .is_car_burning = nullptr,  // the flame effects join here
      .douse_car_flames = nullptr,
  };
  SetSpecialVolumeHooks(&kVolume_hooks);
  SetNearActorSearch(FindSoundActorsNear);
}

// What smashing asks of the cars and the network game: a car's crush parts,
// track objects made physical, items sent to the other players and the bodies
// named by the network's striker keys.
void VisitCarParts(qv_actor* actor, tCar_spec* car, tSmash_part_visit visit, void* context) {
  if (tCrush_data* part = CrushPartOf(actor); part && part->smashable_count > 0)
    visit(car, actor, part->smashables, part->smashable_count, context);
  for (qv_actor* child = actor->children; child; child = child->next) VisitCarParts(child, car, visit, context);
}

void InstallSmashHooks() {
  gSmash_hooks = {
      .for_each_car_part =
          [](tCar_spec* car, tSmash_part_visit visit, void* context) {
            if (car && car->car_master_actor) VisitCarParts(car->car_master_actor, car, visit, context);
          },
      .make_object_physical = [](qv_actor* actor) -> tCollision_object* {
        tNon_car_spec* object = MakeNonCarPhysical(actor);
        return object ? object->collision_object : nullptr;
      },
      .send_item_to_all =
          [](const uint8_t* bytes, int size) {
            NetSendGuaranteedItemToAll(std::span<const uint8_t>(bytes, static_cast<size_t>(size)));
          },
      .striker_body = [](uint32_t key) -> tCollision_object* {
        if (key & 0x40000000u) return nullptr;  // pedestrians strike nothing yet
        if (key & 0x80000000u) {
          const tTrack_columns& track = gProgram_state.track;
          const uint32_t index = key & 0x7FFFFFFFu;
          if (!track.non_cars || index >= static_cast<uint32_t>(track.non_car_count) || !track.non_cars[index])
            return nullptr;
          auto* object = static_cast<tNon_car_spec*>(track.non_cars[index]->type_data);
          return object ? object->collision_object : nullptr;
        }
        tCar_spec* car = key < 256 ? &gProgram_state.player_car : GetCarSpec(static_cast<int>(key >> 8), key & 0xFF);
        return car ? car->collision_object : nullptr;
      },
  };
}

// The clock's music service, the fatal errors' message screen and the quit
// that a second fatal error takes; the network transport's pools and players,
// and how the network players' cars are loaded and disposed of.
void InstallServiceHooks() {
  SetMusicServiceHook(ServiceMusic);
  SetMessageScreen(ShowMessageScreen);
  SetQuitGameHook(QuitGame);
  PDNetSetGameHooks(&gNet_transport_hooks);
  gNet_car_hooks = {NetLoadPlayerCar, DisposeCar};
}

// The front end's way into a new game (hosting or joining first when the
// command line asks for a network game).
void InstallFlowHooks() { SetBeginGameHook(BeginCommandLineGame); }

// What the world effects ask of the cars: the race's cars and each car's
// materials at every level of detail.
void InstallEffectsHooks() {
  gEffects_hooks = {
      .car_count = GetCarCount,
      .car_spec = GetCarSpec,
      .for_each_car_material =
          [](void (*fn)(qv_material*)) {
            for (int kind = 0; kind < kVehicle_kind_count; ++kind)
              for (int i = 0; i < GetCarCount(kind); ++i) {
                tCar_spec* car = GetCarSpec(kind, i);
                if (!car || !car->car_master_actor) continue;
                const int shown = car->current_lod;
                for (int level = 0; level < car->lod_count; ++level) {
                  SetCarModelLevel(car, level);
                  ForEachActorTreeMaterial(car->car_master_actor, fn);
                }
                if (car->lod_count > 0) SetCarModelLevel(car, shown);
              }
          },
  };
}

// The edit modes above "Options" are the editors'.
void InstallEditorHooks() {
  static constexpr tEdit_mode_hooks kEditor_hooks = {
      .mode_has_keys = EditorModeHasKeys,
      .edit_key = EditorKey,
      .enter_mode = EditorEnterMode,
      .leave_mode = EditorLeaveMode,
  };
  SetEditModeHooks(&kEditor_hooks);
}

}  // namespace

void InstallAllHooks() {
  InstallEffectsHooks();
  InstallDataHooks();
  InstallLoaderHooks();
  InstallPhysicsHooks();
  InstallWorldHooks();
  InstallServiceHooks();
  InstallFlowHooks();
  InstallEditorHooks();
  InstallSmashHooks();
}
