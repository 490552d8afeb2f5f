// The lifetime table of the game's modules and its walks. A new module adds
// its row here, where its place in the order is decided.
#include "game/flow/lifetimes.h"

#include "ai/opponent_paths.h"
#include "ai/peds/ped_behaviour.h"
#include "ai/peds/ped_lifecycle.h"
#include "ai/peds/ped_spawn.h"
#include "ai/traffic/drone_driving.h"
#include "ai/traffic/drone_path_display.h"
#include "ai/traffic/drone_paths.h"
#include "ai/traffic/drone_types.h"
#include "cars/car_animation.h"
#include "cars/car_loading.h"
#include "cars/car_recovery.h"
#include "cars/collision_response.h"
#include "cars/crush/crush_impacts.h"
#include "cars/crush/net_crush_items.h"
#include "cars/crush_data.h"
#include "cars/non_car_physics.h"
#include "cars/oil_spills.h"
#include "cars/powerup_handlers.h"
#include "cars/powerups.h"
#include "effects/depth_effects.h"
#include "effects/funk_groove.h"
#include "effects/particles/effects_state.h"
#include "effects/particles/flames.h"
#include "effects/render_detail.h"
#include "effects/shadows.h"
#include "effects/skid_marks.h"
#include "effects/sky.h"
#include "effects/smash/debris.h"
#include "effects/smash/flashes.h"
#include "effects/smash/net_smashes.h"
#include "effects/smash/smash_queue.h"
#include "effects/smash/texture_tiles.h"
#include "effects/smash_processing.h"
#include "effects/track_effects.h"
#include "effects/track_smashables.h"
#include "frontend/headup.h"
#include "frontend/headup_map.h"
#include "frontend/map_window.h"
#include "frontend/movie/movie_recorder.h"
#include "frontend/replay/replay_keep.h"
#include "frontend/replay/replay_viewer.h"
#include "frontend/rolling_letters.h"
#include "frontend/save_screen.h"
#include "frontend/screens/interface_engine.h"
#include "frontend/screens/lineup_screen.h"
#include "frontend/screens/main_menu.h"
#include "frontend/screens/net_setup_screens.h"
#include "frontend/screens/new_game_screens.h"
#include "frontend/screens/options_screens.h"
#include "frontend/screens/race_screens.h"
#include "frontend/screens/summary_screens.h"
#include "game/data/general_parameters.h"
#include "game/data/headup_map.h"
#include "game/data/key_map.h"
#include "game/data/misc_text.h"
#include "game/data/movie_settings.h"
#include "game/data/opponents.h"
#include "game/data/options.h"
#include "game/data/race_images.h"
#include "game/data/registries.h"
#include "game/data/render_options.h"
#include "game/data/save_games.h"
#include "game/data/view_options.h"
#include "game/drawing/drawing_2d.h"
#include "game/drawing/flics.h"
#include "game/drawing/fonts.h"
#include "game/drawing/graf_data.h"
#include "game/drawing/palettes.h"
#include "game/editors/placement_editor.h"
#include "game/flow/main_loop.h"
#include "game/network/net_car_states.h"
#include "game/network/net_players.h"
#include "game/network/net_race_start.h"
#include "game/race/camera.h"
#include "game/race/edit_modes.h"
#include "game/race/frame_render.h"
#include "game/race/key_commands.h"
#include "game/race/race_structure.h"
#include "game/race/replay_cameras.h"
#include "game/race/toggles_and_chat.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/records/race_progress.h"
#include "game/replay/replay_buffer.h"
#include "game/replay/replay_recording.h"
#include "game/roster/non_car_list.h"
#include "game/roster/race_cars.h"
#include "game/world/non_car_files.h"
#include "game/world/special_volumes.h"
#include "game/world/track_columns.h"
#include "game/world/track_loading.h"
#include "sound/game_sound.h"
#include "sound/sound_generators.h"

namespace {

// A row's place decides when it runs: the begin walks go down the table, the end and reset walks
// go up it. At a race's end the sound generators therefore go first, and the special volumes, the
// track and the game state last, so a module that uses the track's data must stand below the
// track's row to be ended while that data still exists. Entries a row leaves out stay null and are
// skipped. The lambdas capture nothing, so they convert to plain function pointers; most adapt a
// function without parameters to an entry that is handed the race.
constexpr tSubsystem kSubsystems[] = {
    // ---- records
    {.name = "game state", .end_race = EndRaceState, .reset_for_tests = ResetGameState},
    {.name = "game flags", .reset_for_tests = ResetGameFlags},
    {.name = "race progress", .reset_for_tests = ResetRaceProgress},
    // ---- loaders and the settings they keep
    {.name = "general parameters", .reset_for_tests = ResetGeneralParameters},
    {.name = "opponents", .reset_for_tests = FreeOpponents},
    {.name = "screen texts", .reset_for_tests = FreeMiscText},
    {.name = "save games", .reset_for_tests = FreeSavedGames},
    {.name = "registries", .reset_for_tests = ResetRegistryLists},
    {.name = "render options", .reset_for_tests = ResetRenderOptions},
    {.name = "view options", .reset_for_tests = ResetViewOptions},
    {.name = "race images", .reset_for_tests = ResetRaceImages},
    {.name = "key map", .reset_for_tests = ResetKeyMap},
    {.name = "network settings", .reset_for_tests = ResetNetSettings},
    {.name = "movie settings", .reset_for_tests = ResetMovieSettings},
    {.name = "head-up map", .reset_for_tests = ResetHeadupMap},
    // ---- the world
    {.name = "track", .end_race = [](tRace_state* race) { FreeTrackData(&race->track); }},
    {.name = "column grid", .reset_for_tests = ResetTrackColumns},
    {.name = "special volumes", .end_race = EndRaceSpecialVolumes, .reset_for_tests = ResetSpecialVolumes},
    {.name = "non-car materials", .reset_for_tests = ResetSimpleMaterials},
    // ---- the other modules
    {.name = "race cars", .reset_for_tests = ClearRaceCars},
    {.name = "opponent paths", .end_race = [](tRace_state*) { DisposeOppoPaths(); }},
    {.name = "pedestrian spawn materials", .end_race = [](tRace_state*) { ReleasePedSpawnMaterials(); }},
    // The first step of the race takes in every pedestrian near the camera.
    {.name = "pedestrians",
     .begin_race =
         [](tRace_state*) {
           // UpdateViewpoint asks for the same rescan only when the camera has moved more than 20
           // units since its last call (a squared length above 400). Asking here as well means a
           // new race does not depend on how far the camera jumped.
           RequestPedRescan();
           ClearPedsForRace();
         }},
    {.name = "network players", .reset_for_tests = NetResetPlayers},
    {.name = "active non-cars", .reset_for_tests = ClearActiveNonCars},
    {.name = "power-ups", .reset_for_tests = ResetPowerupsForTests},
    {.name = "power-up effects", .reset_for_tests = ResetPowerupHandlersForTests},
    {.name = "oil spills", .reset_for_tests = ResetOilSpillsForTests},
    {.name = "crush data parts", .reset_for_tests = ResetCrushPartCounter},
    {.name = "crush impacts and loose parts", .reset_for_tests = ClearCrushQueues},
    {.name = "crush network items", .reset_for_tests = ClearNetPartQueues},
    {.name = "car funk slots", .reset_for_tests = ResetCarFunkSlots},
    {.name = "stunt timers",
     .begin_race = [](tRace_state*) { ResetStuntTimers(); },
     .reset_for_tests = ResetStuntTimers},
    {.name = "traffic paths", .reset_for_tests = ResetDronePaths},
    // The traffic's types stay for the program; their models, the drones'
    // bodies and the path display are the race's.
    {.name = "traffic",
     .end_race =
         [](tRace_state*) {
           // EndRaceAll reaches this row before the track's, so the display, the bodies and the
           // models are all dropped while the track's data is still there. The traffic paths have
           // a row of their own, which is reset only for tests.
           DisposeDronePathDisplay();
           FreeDroneBodies();
           FreeDroneModels();
         }},
    {.name = "edit modes", .reset_for_tests = ResetEditModes},
    {.name = "placement editor",
     .end_race = [](tRace_state*) { ResetPlacementEditor(); },
     .reset_for_tests = ResetPlacementEditor},
    {.name = "toggles and chat", .reset_for_tests = ResetTogglesAndChat},
    {.name = "car recovery",
     .begin_race = [](tRace_state*) { ResetCarRecovery(); },
     .reset_for_tests = ResetCarRecovery},
    {.name = "physical non-cars",
     .begin_race = [](tRace_state*) { ResetPhysicalNonCars(); },
     .reset_for_tests = ResetPhysicalNonCars},
    {.name = "collision sounds",
     .begin_race = [](tRace_state*) { ResetCollisionSounds(); },
     .reset_for_tests = ResetCollisionSounds},
    {.name = "network race",
     .begin_race =
         [](tRace_state*) {
           ResetNetCarStates();
           // Only these two fields are cleared as a race begins. grid_received is cleared when a
           // race ends instead, so a grid noted between two races is still marked as received
           // after this call.
           gNet_race_start.grid_arranged = gNet_race_start.full_grid_sent = 0;
         },
     .end_race = [](tRace_state*) { gNet_race_start.grid_received = 0; },
     .reset_for_tests =
         [] {
           ResetNetCarStates();
           // The race entries above clear single fields of gNet_race_start, some at the beginning
           // and one at the end. A test may start from any point between them, so it calls the
           // record's own reset instead.
           ResetNetRaceStart();
         }},
    {.name = "funk and groove",
     .end_race =
         [](tRace_state*) {
           // Both calls name the track as owner, so the request is limited to the track's entries.
           // This row stands below the track's, so they are disposed of before FreeTrackData runs.
           DisposeFunkotronics(kFunk_owner_track);
           DisposeGroovidelics(kFunk_owner_track);
         },
     .reset_for_tests = ResetFunkGroove},
    {.name = "track smashables", .end_race = [](tRace_state*) { DisposeTrackSmashables(); }},
    {.name = "track effects and smoke colours",
     .end_race =
         [](tRace_state*) {
           // Going up the table, the texturing levels have already been reverted when this runs;
           // the smashables and the track's funk and groove entries follow, and the track itself
           // is freed after them all. Moving one of these rows above the track's would run it on a
           // track already freed.
           DisposeTrackEffects();
           DisposeSmokeColours();
         }},
    // Before the track's models and materials go (the track's row ends later).
    {.name = "track texturing levels", .end_race = [](tRace_state*) { RevertTrackTexturing(); }},
    {.name = "depth effects and sky", .reset_for_tests = ResetDepthEffectState},
    {.name = "sky model", .reset_for_tests = ResetSkyState},
    {.name = "pending smashes", .reset_for_tests = ClearPendingSmashes},
    {.name = "explosion flashes",
     .begin_race = [](tRace_state*) { ResetExplosions(); },
     .reset_for_tests = ForgetFlashSprites},
    {.name = "smash queue and repairs",
     .reset_for_tests =
         [] {
           // RunFrame empties this queue near the top of each frame, before it reads the key
           // commands, but it does not clear the repairs there. A test that starts without a frame
           // needs both calls.
           ClearSmashQueue();
           ClearSmashRepairs();
         }},
    {.name = "debris", .reset_for_tests = ClearDebrisPieces},
    {.name = "decal quads and tile calls", .reset_for_tests = ResetDecalQuads},
    {.name = "network smashes", .reset_for_tests = ClearNetSmashes},
    {.name = "skid marks", .reset_for_tests = ResetSkidMarkState},
    {.name = "effect pools", .reset_for_tests = ResetEffectsState},
    {.name = "smoke and flames", .begin_race = [](tRace_state*) { ClearSmokeAndFlames(); }},
    {.name = "shadows",
     .end_race = [](tRace_state*) { DropShadowTrackMaterials(); },
     .reset_for_tests = ResetShadowState},
    {.name = "screen layout", .reset_for_tests = ResetGrafData},
    {.name = "palettes", .reset_for_tests = ResetPalettes},
    {.name = "2D drawing", .reset_for_tests = ResetDrawing2D},
    {.name = "fonts", .reset_for_tests = ResetFonts},
    {.name = "rolling letters", .reset_for_tests = ResetRollingLetters},
    {.name = "network set-up screens", .reset_for_tests = ResetNetGameScreens},
    {.name = "save screen", .reset_for_tests = ResetSaveScreen},
    {.name = "interface screens", .reset_for_tests = ResetInterfaceEngine},
    {.name = "main menu", .reset_for_tests = ResetMainMenu},
    {.name = "new game screens", .reset_for_tests = ResetNewGameScreens},
    {.name = "options screens", .reset_for_tests = ResetOptionsScreens},
    {.name = "race screens", .reset_for_tests = ResetRaceScreens},
    {.name = "summary screens", .reset_for_tests = ResetSummaryScreens},
    {.name = "car line-up",
     .end_race = [](tRace_state*) { ForgetLineupScene(); },
     .reset_for_tests = [] { ResetLineup(0); }},
    {.name = "FLIC player", .reset_for_tests = ResetFlicPlayer},
    {.name = "head-up display", .reset_for_tests = ResetHeadups},
    {.name = "race maps", .reset_for_tests = DisposeHeadupMap},
    {.name = "tracked opponent", .begin_race = [](tRace_state*) { StopTrackingOpponent(); }},
    {.name = "action replay",
     .end_race = [](tRace_state*) { DisposeReplayRecording(); },
     .reset_for_tests = ResetActionReplay},
    {.name = "replay viewer",
     .end_race = [](tRace_state*) { ResetReplayViewer(); },
     .reset_for_tests = ResetReplayViewer},
    {.name = "race kept aside for the replay",
     .end_race = [](tRace_state*) { ForgetKeptRace(); },
     .reset_for_tests = ForgetKeptRace},
    {.name = "effects kept aside for the replay",
     .end_race = [](tRace_state*) { ForgetKeptEffects(); },
     .reset_for_tests = ForgetKeptEffects},
    {.name = "movie recorder", .reset_for_tests = ResetMovieRecorder},
    {.name = "game sound", .reset_for_tests = ResetGameSound},
    {.name = "sound generators",
     .end_race = [](tRace_state*) { DisposeSoundGenerators(); },
     .reset_for_tests = DisposeSoundGenerators},
    {.name = "race structure", .reset_for_tests = ResetRaceStructure},
    {.name = "key commands", .reset_for_tests = ResetKeyCommands},
    {.name = "camera",
     .begin_race = [](tRace_state*) { gCamera_motion = tCamera_motion{}; },
     .reset_for_tests = ResetCamera},
    {.name = "replay cameras", .reset_for_tests = ResetReplayCameras},
    {.name = "frame render", .reset_for_tests = ResetFrameRender},
    // ---- the flow
    {.name = "race loop", .reset_for_tests = ResetRaceLoop},
};

}  // namespace

// The span views the constant table itself, so it stays valid for the whole program, and its
// length comes from the array: a new row is counted without any change here.
std::span<const tSubsystem> Subsystems() { return kSubsystems; }

// Nothing but the table's order says which module comes first, so one that relies on another at
// start-up must have its row further down.
void BeginProgramAll() {
  // The check is needed because calling a null function pointer is undefined, and a row fills in
  // only the entries it needs.
  for (const tSubsystem& s : kSubsystems)
    if (s.begin_program) s.begin_program();
}

// Runs from the pedestrians' row down to the camera's. The race is handed on unchecked; the
// begin_race entries in the table ignore it and work on their modules' own state, but a new entry
// may use it, so pass the race that is starting.
void BeginRaceAll(tRace_state* race) {
  for (const tSubsystem& s : kSubsystems)
    if (s.begin_race) s.begin_race(race);
}

// race must point to a live record: the track's row takes the address of its track member and
// frees what that holds. The record must also outlast the whole walk, because the game state's
// row, the first in the table, is handed it last.
void EndRaceAll(tRace_state* race) {
  // s is a reverse iterator, so ++s steps towards the top of the table. A forward walk would free
  // the track second, ahead of the rows below that still have to let go of its materials, effects
  // and smashables.
  for (auto s = std::rbegin(kSubsystems); s != std::rend(kSubsystems); ++s)
    if (s->end_race) s->end_race(race);
}

// No race is passed, so a row that needs one to free its data, such as the track's, has no entry
// here and relies on EndRaceAll. Several functions serve both walks, among them
// DisposeSoundGenerators, ForgetKeptRace and ResetReplayViewer. A test that ends a race and then
// resets calls them twice running, so they must cope with having nothing left to release.
void ResetAllForTests() {
  // The same upward order as at a race's end: the race loop is reset first, then the frame render
  // and the cameras, and finally the race progress, the game flags and the game state. A reset may
  // therefore still read the records, but must not count on a module below it keeping its state.
  for (auto s = std::rbegin(kSubsystems); s != std::rend(kSubsystems); ++s)
    if (s->reset_for_tests) s->reset_for_tests();
}
