// The game's wiring: every hook table of the lower layers filled in one place.
// A layer below asks through its table; what answers is decided only here.
#include "game/flow/wiring.h"

#include "ai/opponent_collisions.h"
#include "ai/opponent_paths.h"
#include "ai/peds/ped_callbacks.h"
#include "ai/peds/ped_effects.h"
#include "ai/peds/ped_impacts.h"
#include "ai/peds/ped_lifecycle.h"
#include "ai/peds/ped_spawn.h"
#include "ai/track_ai_paths.h"
#include "ai/traffic/drone_driving.h"
#include "ai/traffic/drone_types.h"
#include "cars/car_loading.h"
#include "cars/car_physics.h"
#include "cars/car_set_up.h"
#include "cars/collision_response.h"
#include "cars/crush/car_splitting.h"
#include "cars/crush/impact_crush.h"
#include "cars/crush_data.h"
#include "cars/crush_settings.h"
#include "cars/non_car_physics.h"
#include "cars/oil_spills.h"
#include "cars/powerups.h"
#include "effects/depth_effects.h"
#include "effects/effects_hooks.h"
#include "effects/funk_groove.h"
#include "effects/particles/flames.h"
#include "effects/render_detail.h"
#include "effects/sky.h"
#include "effects/smash/smash_hooks.h"
#include "effects/smash/texture_tiles.h"
#include "effects/smash_specs.h"
#include "effects/track_effects.h"
#include "effects/track_smashables.h"
#include "engine/scene/qv_actor.h"
#include "frontend/cursor.h"
#include "frontend/headup.h"
#include "frontend/headup_map.h"
#include "frontend/map_window.h"
#include "frontend/replay/replay_viewer.h"
#include "frontend/screens/main_menu.h"
#include "frontend/screens/net_setup_screens.h"
#include "frontend/screens/new_game_screens.h"
#include "frontend/screens/race_screens.h"
#include "game/data/data_hooks.h"
#include "game/data/registries.h"
#include "game/data/render_options.h"
#include "game/drawing/flics.h"
#include "game/drawing/graf_data.h"
#include "game/drawing/palettes.h"
#include "game/editors/editor_keys.h"
#include "game/flow/command_line_net_game.h"
#include "game/flow/game.h"
#include "game/flow/program_loop.h"
#include "game/flow/race_set_up.h"
#include "game/hooks/up_calls.h"
#include "game/net/net_messages.h"
#include "game/net/network.h"
#include "game/network/net_car_states.h"
#include "game/network/net_item_table.h"
#include "game/network/net_players.h"
#include "game/network/net_race_start.h"
#include "game/network/net_scoreboard.h"
#include "game/network/net_scoring.h"
#include "game/network/net_smash_strikers.h"
#include "game/race/camera.h"
#include "game/race/edit_modes.h"
#include "game/race/frame_render.h"
#include "game/race/race_structure.h"
#include "game/race/toggles_and_chat.h"
#include "game/records/program_state.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_recording.h"
#include "game/roster/race_cars.h"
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

// The sections of GENERAL.TXT and the registries' palette step, read by
// their owners; what a render option's change does to the race on show.
void InstallDataHooks() {
  gData_hooks = {
      .read_crush_settings = LoadCrushSettings,
      .read_default_volume = ReadGeneralDefaultVolume,
      .find_default_volume_texture = FindGeneralDefaultVolumeTexture,
      // The default smash level's sounds go with the track's (the track's
      // storage exists by the time the general file's tail is read).
      .read_general_tail = [](FILE* f, const char* file_name) { ReadGeneralTail(f, file_name, &gTrack_storage); },
      .init_palettes = InitPalettes,
      .sky_texture_switched = SkyTextureSwitched,
      .depth_cueing_switched = DepthCueingSwitched,
      // The player's car space and the other cars' space (an empty one has
      // no materials to change).
      .car_texturing_changed =
          [](int new_level, int old_level) {
            ChangeCarTexturingLevel(&gRace_car_storage, new_level, old_level);
            ChangeCarTexturingLevel(&gOpponent_car_storage, new_level, old_level);
          },
      .show_accessories = ApplyAccessoryRendering,
      .apply_yon = ApplyYonToCameras,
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
  gGame_services.pipe_body_matrix = [](tCollision_object* body) { PipeBodyMatrix(body); };
  ZoltSetGameServices(&gGame_services);
  gWorld_callbacks.faces_in_box = FindFacesInBox;
  gWorld_callbacks.friction = GetFaceFriction;
  gWorld_callbacks.surface = SetBodyGroundPlane;
  gWorld_callbacks.contact = CarCollisionResponse;
  gWorld_callbacks.actor_found = NonCarActorFound;
  // Faces taken from moving scenery: its groove is brought up to date first.
  gWorld_callbacks.faces_taken = [](qv_actor* actor, int) { GrooveOnDemand(actor); };
  SetCarTickCallbacks();
}

// The column grid asks the smashables; the special volumes play their sounds
// on the effects outlet and put out the fires of cars that drown in them; the
// sound generators find their actors through the grid's search; the sound
// layer has the volumes near the listener play their sounds and gives a car
// in a volume that volume's engine noise.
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
      .is_car_burning = IsCarBurning,
      .douse_car_flames = DouseCarFlames,
  };
  SetSpecialVolumeHooks(&kVolume_hooks);
  SetNearActorSearch(FindSoundActorsNear);
  static constexpr tSound_world_hooks kSound_hooks = {
      .play_sounds_near =
          [](const float* listener) {
            const qv_vector3 at{{listener[0], listener[1], listener[2]}};
            FindSpecialVolume(&at, 1);
          },
      .engine_kind = [](const tSpecial_volume* volume) { return int{volume->engine_noise_index}; },
  };
  SetSoundWorldHooks(&kSound_hooks);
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
      .striker_key = NetSmashStrikerKey,
      .striker_body = NetSmashStrikerBody,
      .refresh_in_car_view =
          [](tCar_spec* car) {
            if (car == &gProgram_state.player_car && gCamera_choice.mode == eCamera_in_car)
              ApplyCameraTurnOffMaterials(car, 1);
          },
  };
}

// A network player's car, freed mid-race when its player leaves, leaves the
// head-up's status panel first (the network layer cannot reach the panel).
void DisposeNetPlayerCar(tCar_spec* car, int owner) {
  ForgetHeadupMapCar(car);
  DisposeCar(car, owner);
}

// The clock's music and network service (long loads call it, so a peer keeps
// hearing from a machine that loads a track), the fatal errors' message screen
// and the quit that a second fatal error takes; the front end's confirmation
// that the quit keys ask for; the network transport's pools and players, and
// how the network players' cars are loaded and disposed of.
void InstallServiceHooks() {
  SetMusicServiceHook(ServiceMusic);
  SetNetServiceHook(NetService);
  SetMessageScreen(ShowMessageText);
  SetQuitScreenHook(RunQuitScreen);
  SetQuitGameHook(QuitGame);
  PDNetSetGameHooks(&gNet_transport_hooks);
  gNet_car_hooks = {NetLoadPlayerCar, DisposeNetPlayerCar};
}

// The front end's way into a new game (hosting or joining first when the
// command line asks for a network game).
void InstallFlowHooks() { SetBeginGameHook(BeginCommandLineGame); }

// The animations' player keeps the front end serviced while it plays (input,
// messages, sound, network) and the menus' mouse cursor drawn over the
// animations a screen leaves to finish.
void InstallFlicHooks() {
  static constexpr tFlic_hooks kFlic_hooks = {
      .idle_service = ServiceWhileIdle,
      .restore_cursor = [] { RestoreTransientBitmaps(1); },
      .draw_cursor = [] { AnimateCursor(); },
  };
  SetFlicHooks(&kFlic_hooks);
}

// What the world effects ask of the cars: the race's cars, each car's
// materials at every level of detail, its faces, the oil spills, and which
// side of a cut car a fire is on.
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
      .car_face_list = [](const tCar_spec* car, tCollision_face** first) { return GetCarFaceList(car, first); },
      .place_oil_spill = [](int slot) -> qv_actor* {
        if (slot < 0 || slot >= GetOilSpillSlotCount()) return nullptr;
        qv_actor* actor = nullptr;
        float size = 0;
        GetOilSpillSlot(slot, &actor, &size);
        if (actor) PositionOilSpillActor(slot);
        return actor;
      },
      .add_camera_texture = AddCameraTexture,
      .is_point_beyond_split_plane = IsPointBeyondSplitPlane,
      .defer_model_update = DeferModelUpdate,
      .take_model_update = TakeDeferredModelUpdate,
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

// The calls that go up the middle tier's order: the head-up display's texts
// and awards, the race's rules, camera and view, the drones and pedestrians,
// the network game, the front end, and what a smash gives the cars.
void InstallUpCalls() {
  gHeadup_calls = {
      .new_text = NewTextHeadup,
      .new_queueable_text = NewQueueableTextHeadup,
      .new_announcement = NewAnnouncementHeadup,
      .award_credits = AwardCredits,
      .award_credits_rounded = AwardCreditsRounded,
      .award_credits_with_text = AwardCreditsWithText,
      .spend_credits = SpendCredits,
      .award_time = AwardTime,
      .award_time_rounded = AwardTimeRounded,
      .change_text = ChangeHeadupText,
      .car_icons = HeadupCarIcons,
  };
  gRace_calls = {
      .race_over = RaceOver,
      .race_is_over = RaceIsOver,
      .start_countdown_running = StartCountdownRunning,
      .add_recent_event = AddRecentEvent,
      .count_opponents_running = CountOpponentsRunning,
      .announce_checkpoint = AnnounceCheckpoint,
      .wrong_checkpoint = WrongCheckpoint,
      .pick_next_race = PickNextRace,
      .get_viewed_car = GetViewedCar,
      .set_viewed_car_from_actor = SetViewedCarFromActor,
      .skip_camera_height_smoothing = SkipCameraHeightSmoothing,
      .reset_camera_direction = ResetCameraDirection,
      .update_camera = UpdateCamera,
      .add_screen_shake = AddScreenShake,
      .is_point_out_of_sight = IsPointOutOfSight,
      .apply_view_size = ApplyViewSize,
      .clear_screen_shakes = ClearScreenShakes,
      .toggle_view_layout_1 = ToggleViewLayout1,
      .return_to_view_layout_2 = ReturnToViewLayout2,
      .toggle_view_layout_3 = ToggleViewLayout3,
      .camera_yaw_latched = [] { return static_cast<int>(gCamera_motion.yaw_latch); },
      .clear_camera_reverse_side = [] { gCamera_motion.reverse_side = 0; },
      .chat_typing_active = ChatTypingActive,
      .poll_full_map_keys = PollFullMapKeys,
      .render_game_frame = RenderGameFrame,
      .service_in_race = ServiceInRace,
      .get_camera_mode = GetCameraMode,
      .set_camera_mode = SetCameraMode,
      .cycle_camera_mode = CycleCameraMode,
      .save_camera_zoom_and_yaw = SaveCameraZoomAndYaw,
      .restore_camera_zoom_and_yaw = RestoreCameraZoomAndYaw,
      .toggle_full_map = ToggleFullMap,
      .pause_game = PauseGame,
      .unpause_game = UnpauseGame,
      .fill_race_opponent_list = FillRaceOpponentList,
      .dispose_grid_images = DisposeGridImages,
  };
  gAi_calls = {
      .move_drone = MoveMyDroneBaby,
      .drone_collided = MyDroneHathCollideth,
      .drone_halted = MyDroneHathHalteth,
      .advance_drone_frame_counter = AdvanceDroneFrameCounter,
      .ped_body_collided = PedBodyCollided,
      .ped_body_halted = PedBodyHalted,
      .ped_body_moved = PedBodyMoved,
      .hit_ped_with_car = HitPedWithCar,
      .note_contact_with_player = NoteContactWithPlayer,
      .drone_crush_target = GetDroneCrushTarget,
      .make_peds_opaque = MakePedsOpaque,
      .make_peds_translucent = MakePedsTranslucent,
      .push_peds_near = PushPedsNear,
      .set_ped_scale = SetPedScale,
      .set_ped_uniform_scale = SetPedUniformScale,
      .shock_peds_near = ShockPedsNear,
      .ped_count = GetPedCount,
      .damp_limb_spin = DampLimbSpin,
  };
  gNet_game_calls = {
      .send_wasted_notice = NetSendWastedNotice,
      .is_designated_player = NetIsDesignatedPlayer,
      .make_player_it = NetMakePlayerIt,
      .tagged_player = NetTaggedPlayer,
      .apply_crush_state = ApplyNetCrushState,
      .send_car_states = NetSendCarStates,
      .set_player_status = NetSetPlayerStatus,
      .set_car_player_status = NetSetCarPlayerStatus,
  };
  gFront_end_calls = {
      .toggle_action_replay = ToggleActionReplay,
      .exclude_cars_for_net_game = ExcludeRacesForNetGame,
      .pick_random_net_car = PickRandomNetRace,
      .place_map_window = PlaceMapWindow,
      .net_start_holding = NetStartHolding,
  };
  gCar_calls = {
      .queue_oil_spill = QueueOilSpill,
      .collect_powerup = CollectPowerup,
  };
}

// The network's own assets, loaded in the race's screen mode (whose folders
// hold the race's pictures). A program that has not started (a test of the
// network alone) has no engine or palette to load them with.
void LoadNetworkAssets() {
  if (!gApplication_initialised) return;
  const int switched = UseRaceScreenMode();
  LoadTauntTexts();
  LoadHeadupDigits();
  BuildEffectsShadeTable();
  if (switched) UseMenuScreenMode();
}

void FreeNetworkAssets() {
  FreeTauntTexts();
  FreeHeadupDigits();
  DisposeEffectsShadeTable();
}

// What servicing the network does besides the messages, and the game's table
// of item handlers.
void InstallNetHooks() {
  gNet_service_hooks = {
      .poll_join_list = NetPollJoinList,
      .send_status_to_all = NetSendStatusToAll,
      .check_silences = NetCheckSilence,
      .check_all_ready = NetCheckAllReady,
      .load_assets = LoadNetworkAssets,
      .free_assets = FreeNetworkAssets,
  };
  InstallNetItemHandlers();
}

// The track file's sections that the effects and the AI read and free, and
// the depth effects and funk that follow the world's sky and cameras.
void InstallTrackHooks() {
  gTrack_hooks = {
      .read_smashables = [](FILE* f, const char* source,
                            const char* folder) { ReadTrackSmashables(f, source, folder, &gTrack_storage); },
      .clear_smashables = ClearTrackSmashables,
      .tag_smashable_models = TagSmashableModels,
      .read_ped_spawn_materials = ReadPedSpawnMaterials,
      .shrink_ped_array = ShrinkPedArray,
      .load_funk =
          [](FILE* f, const char* source) {
            LoadFunkotronics(f, source, kFunk_owner_track, kTrack_funk_variable_base);
          },
      .load_groove =
          [](FILE* f, const char* source) {
            LoadGroovidelics(f, source, kFunk_owner_track, gRoot_actor, kTrack_funk_variable_base);
          },
      .load_ai_paths = LoadTrackAIPaths,
      .read_smoke_colours = ReadSmokeColours,
      .load_track_effects = LoadTrackEffects,
      .adjust_sky_to_camera = AdjustSkyToCamera,
      .adjust_depth_cue_to_yon = AdjustDepthCueToYon,
      .refresh_sky_texture = RefreshSkyTexture,
      .reset_depth_effects = ResetDepthEffects,
      .set_funk_activation_range = SetFunkActivationRange,
      .smash_non_car_name_count = GetSmashNonCarNameCount,
      .smash_non_car_name = GetSmashNonCarName,
      .free_smash_non_car_names = FreeSmashNonCarNames,
  };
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
  InstallFlicHooks();
  InstallEditorHooks();
  InstallSmashHooks();
  InstallUpCalls();
  InstallNetHooks();
  InstallTrackHooks();
}
