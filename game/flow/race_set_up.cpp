// Race set-up and the disposal of a race's cars.
#include "game/flow/race_set_up.h"

#include <algorithm>
#include <vector>

#include "ai/ai_lifecycle.h"
#include "cars/car_animation.h"
#include "cars/car_loading.h"
#include "cars/car_set_up.h"
#include "cars/crush/repair.h"
#include "cars/crush/welding.h"
#include "cars/crush_set_up.h"
#include "cars/oil_spills.h"
#include "cars/powerup_handlers.h"
#include "cars/powerups.h"
#include "effects/depth_effects.h"
#include "effects/funk_groove.h"
#include "effects/particles/sparks.h"
#include "effects/shadows.h"
#include "effects/skid_marks.h"
#include "effects/smash/debris.h"
#include "effects/smash/smash_queue.h"
#include "effects/smash_processing.h"
#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "frontend/headup.h"
#include "frontend/map_window.h"
#include "game/data/general_parameters.h"
#include "game/data/headup_map.h"
#include "game/data/options.h"
#include "game/data/render_options.h"
#include "game/data/save_games.h"
#include "game/data/view_options.h"
#include "game/drawing/drawing_2d.h"
#include "game/drawing/flics.h"
#include "game/drawing/fonts.h"
#include "game/drawing/graf_data.h"
#include "game/drawing/palettes.h"
#include "game/flow/lifetimes.h"
#include "game/net/net_messages.h"
#include "game/net/network.h"
#include "game/network/net_scoring.h"
#include "game/race/camera.h"
#include "game/race/frame_render.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/records/race_progress.h"
#include "game/roster/race_cars.h"
#include "game/world/scene_set_up.h"
#include "game/world/track_loading.h"
#include "os/os.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/key_state.h"
#include "services/storage_spaces.h"

namespace {

// Prepares a race and later takes its cars apart. InitialiseRace clears what earlier races left,
// loads fonts, track and cars, then derives caps, clock and counters from the loaded race record,
// and ends on the loading picture. DisposeRaceCars passes each car to DisposeCar, which releases
// materials, crush data, actors and physics, and then empties the car storage spaces. Both halves
// work on gProgram_state, gRace_info and gGame_flags, so order matters: race values are read after
// the track load, and grid images are freed while the opponent rows still point at their cars.
constexpr int kDifficulty_columns = 3;  // of the general parameters' ten-column tables
constexpr int kStart_countdown = 7;

// The race fonts: slots 1 and 2 only when no FLIC translations are loaded.
constexpr int kTranslated_font_slots[] = {1, 2};
constexpr int kRace_font_slots[] = {3, 4, 5, 6, 7, 8, 23};

// Head-up text keys and fonts of the single-player race.
constexpr int kHeadup_plain_font = -6;
constexpr int kHeadup_clock_font = -5;
constexpr int kHeadup_key_11_font = -2;

bool NetworkGame() { return gNet_mode != eNet_mode_none; }

// A head-up text slot with an empty text and no time-out.
int32_t TextSlot(int key, int font) { return NewQueueableTextHeadup(key, 0, -1, font, ""); }

void MakeHeadupTextSlots() {
  // Every slot starts at -1, so the slots that the current kind of game does not make hold no
  // index from an earlier race. A network game fills only the two net slots, a single-player race
  // only the others.
  gRace_headup_slots = {-1, -1, -1, -1, -1, -1, {-1, -1}};
  if (NetworkGame()) {
    gRace_headup_slots.net[0] = TextSlot(13, kHeadup_plain_font);
    gRace_headup_slots.net[1] = TextSlot(14, kHeadup_plain_font);
    return;
  }
  gRace_headup_slots.credits = TextSlot(1, kHeadup_plain_font);
  gRace_headup_slots.peds = TextSlot(2, kHeadup_plain_font);
  gRace_headup_slots.opponents = TextSlot(12, kHeadup_plain_font);
  gRace_headup_slots.clock = TextSlot(7, kHeadup_clock_font);
  gRace_headup_slots.key_11 = TextSlot(11, kHeadup_key_11_font);
  gRace_headup_slots.checkpoints = TextSlot(8, kHeadup_plain_font);
}

void SetUpgradeCaps() {
  for (int k = 0; k < kUpgrade_categories; ++k) {
    if (NetworkGame()) {
      // Columns 0 to 2 belong to the difficulties and the network game types follow, so type 2
      // reads column 5. The value is taken as it stands; race_value plays no part in a network
      // game.
      gGame_flags.upgrade_caps[k] = gGeneral.upgrade_cap_levels[k][kDifficulty_columns + gNet_game_type];
    } else {
      const int d = gProgram_state.difficulty;
      // The cap depends on the race's value as well as the difficulty, so gRace_info must be
      // filled before this runs.
      gGame_flags.upgrade_caps[k] =
          UpgradeCap(gGeneral.upgrade_cap_levels[k][d], gGeneral.upgrade_buy_levels[k][d], gRace_info.race_value);
    }
  }
}

// Reads the time, laps and checkpoint count from gRace_info, so it has to run after the race's
// data is in place.
void ResetRaceState() {
  const int d = gProgram_state.difficulty;
  gRace_progress.start_countdown = kStart_countdown;
  gRace_progress.lap = 1;
  gRace_progress.checkpoint = 1;
  gRace_progress.clock_frozen = 0;
  gFree_repairs = 0;
  // The table entry is scaled by 1000 for the running clock: an entry of 90 becomes 90000.
  gRace_progress.time_left = gRace_info.race_time[d] * 1000;
  gRace_progress.laps = gRace_info.laps;
  gRace_progress.checkpoints_per_lap = gRace_info.checkpoint_count;
  gRace_progress.cars_on_map = NetworkGame() ? gCurrent_net_game.options.show_cars_on_map : 1;
  gPowerup_distortion = 0;
  gRace_progress.race_over_countdown = 0;
  gOpponent_speed_factor = 1.0f;
  gPolice_speed_factor = 1.0f;
  gGravity_multiplier = gGeneral.default_gravity;
  gInstant_handbrake = 0;
  gShow_all_on_map = NetworkGame() ? gCurrent_net_game.options.show_peds_on_map : 0;
}

// Takes the pointer by reference and clears it, so a second call on the same field does nothing.
void FreeImage(qv_pixelmap*& image) {
  if (image) QvPixelmapFree(image);
  image = nullptr;
}

// The cockpit, instrument, damage and head-up images of the local player's
// view, each freed once (a dial's shifted copy may share its image).
void FreePlayerViewImages(tCar_spec* car) {
  // Holds the addresses of the fields rather than the images, so that the last loop can clear the
  // car's own pointers.
  std::vector<qv_pixelmap**> images;
  for (qv_pixelmap*& image : car->cockpit_images) images.push_back(&image);
  for (qv_pixelmap*& image : car->cockpit_extra_images) images.push_back(&image);
  for (qv_pixelmap*& image : car->steering_images) images.push_back(&image);
  for (tInstrument& dial : car->speedometer) images.push_back(&dial.image);
  for (tInstrument& dial : car->rev_counter) images.push_back(&dial.image);
  for (tDamage_unit& unit : car->damage_units) images.push_back(&unit.image);
  images.push_back(&car->damage_backdrop_image);
  images.push_back(&car->gear_image);
  // An image is freed only at its first place in the list. If entries 5 and 9 share one image,
  // entry 5 frees it and entry 9 finds it among the earlier ones and skips it. The fields are
  // cleared in a separate pass afterwards, because clearing them here would hide the match and
  // free the image twice.
  for (size_t i = 0; i < images.size(); ++i) {
    qv_pixelmap* image = *images[i];
    if (image && std::none_of(images.begin(), images.begin() + static_cast<long>(i),
                              [image](qv_pixelmap** earlier) { return *earlier == image; }))
      QvPixelmapFree(image);
  }
  for (qv_pixelmap** image : images) *image = nullptr;
}

}  // namespace

int UpgradeCap(int cap_value, int buy_value, int race_value) {
  // With a cap of 10 and a buy value of 4, race value 50 gives 4 + 6 * 49 / 98 = 7, and race value
  // 51 gives 4 + 288 / 98 = 6. The multiplication comes before the division; dividing first would
  // give 0 for nearly every race value.
  return buy_value + (cap_value - buy_value) * (99 - race_value) / 98;
}

void ShowLoadingPicture() {
  UseMenuScreenMode();
  ShowPicture("intro5.pix");
  HoldLoadingPicture();
  ClearScreens();
}

void HoldLoadingPicture() {
  // A network peer may end the game meanwhile (the program state changes).
  // Only a key or button pressed while the picture shows ends it, not one
  // still down from the screen before (the car chosen with Return a moment
  // ago).
  const uint32_t held = HoldPictureForFreshKey(kLoading_picture_ms, KeepServicesAlive, &gProgram_state.program_state);
  DiagnosticPrintf("Loading picture held %u ms", held);
}

void InitialiseRace() {
  // Every module's race state starts fresh, whatever an earlier race left.
  BeginRaceAll(&gProgram_state);
  UseRaceScreenMode();
  ClearSmashFlags();
  ZoltResetWorld();
  PreparePhysicsForRace();
  KeepServicesAlive();
  ClearDebrisAndNetSmashes();
  ClearSmashRepairs();
  ClearScreenShakes();
  ClearAllHeadups();
  ResetOilSpills();
  HideAllSkidMarks();
  FindStandardColours(gRender_palette);
  KeepServicesAlive();

  // Slots 1 and 2 follow the same test in ShutdownGame, which disposes them only when no
  // translations are loaded. The two conditions must stay alike, or fonts are loaded and disposed
  // unevenly.
  if (GetFlicTranslationCount() == 0)
    for (int slot : kTranslated_font_slots) LoadFont(slot);
  for (int slot : kRace_font_slots) LoadFont(slot);
  KeepServicesAlive();

  ResetPowerupTally();
  gMap_mode = gHeadup_map.mode;
  gProgram_state.cockpit_index = 0;
  gProgram_state.view_layout = 2;
  gProgram_state.view_layout_target = 0;
  gGame_clock.replay_playing = 0;
  // The race mode is already in force from the first step, so this call
  // switches nothing; going back to the menu mode regardless would load the
  // track below in the menu's mode, its map fitted to the menu's screen.
  const int switched = UseRaceScreenMode();
  ResetGurncamForRace();
  if (switched) UseMenuScreenMode();

  tCar_spec& player = gProgram_state.player_car;
  player.speed = 0;
  player.steering_display_angle = 0;
  for (float& drop : player.wheel_display_drop) drop = 0;
  PlaceMapWindow();
  ApplyViewSize();
  KeepServicesAlive();

  LoadTrackData(gProgram_state.track_file_name, &gProgram_state.track, &gRace_info);
  // The view was sized above before the track was loaded; a scale factor other than 1 needs it
  // sized again.
  if (gTrack_scale_factor != 1.0f) ApplyViewSize();
  KeepServicesAlive();

  ResetCrushForRace();
  LoadRaceCarsAndDrones(&gRace_info);
  KeepServicesAlive();

  MakeHeadupTextSlots();
  SetUpgradeCaps();
  InitRaceDepthEffects(gProgram_state.depth_cue_mode, gProgram_state.sky_pixelmap, gProgram_state.depth_cue_values[0],
                       gProgram_state.depth_cue_values[1], gProgram_state.fog_colour[0], gProgram_state.fog_colour[1],
                       gProgram_state.fog_colour[2]);
  // These are toggles, not setters: each runs once, and only when its option is off, after
  // InitRaceDepthEffects has set the effects up. A second call would not leave the same state.
  if (!GetSkyTextureOn()) SwapSkyTexture();
  if (!GetDepthCueingOn()) SwapDepthCueing();
  SnapshotShadeTables();
  KeepServicesAlive();

  // Comes after LoadTrackData, which is handed gRace_info, because the clock, laps and checkpoints
  // are copied from there.
  ResetRaceState();
  SetCarSuspension(&player, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f);
  ResetPowerupsForRace();
  ClearSparks();
  MakeSavedGame(&gRace_start_snapshot);
  ResetNetScores();
  gProgram_state.credits = gGeneral.starting_credits[gProgram_state.difficulty];
  SetCameraMode(gRace_camera_type);
  KeepServicesAlive();

  // Switches to the menu screen mode, so the race mode chosen at the start no longer holds from
  // here on.
  ShowLoadingPicture();
  ConvertInterfaceImages();
}

void DisposeRaceCars(tRace_info* info) {
  tCar_spec& player = gProgram_state.player_car;
  // The levels and maxima are copied to gGame_flags, from where the next race can take them after
  // this car is gone.
  for (int k = 0; k < kUpgrade_categories; ++k) {
    gGame_flags.initial_upgrade_levels[k] = player.upgrade_levels[k];
    gGame_flags.initial_upgrade_maxima[k] = player.upgrade_maxima[k];
  }
  // The player's record is part of gProgram_state, so only its contents are disposed; the
  // opponents' records below are allocated and are freed as well.
  DisposeCar(&player, player.index);
  EmptyStorageSpace(&gRace_car_storage);
  // The lists must not keep the opponents' cars freed below.
  ClearRaceCars();
  for (int i = 0; i < info->opponent_count; ++i) {
    tRace_opponent_row& row = info->opponents[i];
    // A negative index marks a row without an opponent. A car already freed has a null pointer, so
    // a repeated call passes over it.
    if (row.index < 0 || !row.car) continue;
    KeepServicesAlive();
    DisposeCar(row.car, row.index);
    QvMemFree(row.car);
    row.car = nullptr;
  }
  EmptyStorageSpace(&gOpponent_car_storage);
}

void DisposeCar(tCar_spec* car, int owner) {
  // The first byte of the driver's name doubles as the mark of a loaded car. It is cleared just
  // below, so a second call for the same car returns here and frees nothing twice.
  if (!car->driver_name[0]) return;
  ReleaseCarFunkSlot(car);
  car->driver_name[0] = '\0';
  if (car->driver == kDriver_local_player) {
    FreePlayerViewImages(car);
    gProgram_state.player_car_file_name[0] = '\0';
  }
  if (car->blended_materials) QvMemFree(car->blended_materials);
  car->blended_materials = nullptr;
  car->blended_material_count = 0;
  for (tDamage_clause*& clauses : car->damage_clauses) {
    if (clauses) QvMemFree(clauses);
    clauses = nullptr;
  }
  if (car->crush_data) {
    // Welding and resetting both work on the car, so they come before its crush data is disposed.
    WeldCarHalves(car);
    ResetCarCrush(car);
    DisposeCarCrush(car->crush_data, car);
  }
  // Needs the model actor, so it runs before RemoveCarBodyActor frees the body's tree. The wheel
  // pointers are only cleared here, not freed one by one.
  FreeCarPartRecords(car->car_model_actor);
  for (qv_actor*& wheel : car->wheel_actors) wheel = nullptr;
  RemoveCarBodyActor(car);
  car->car_model_actor = nullptr;
  // The actor of the car's main model stands outside the tree.
  if (car->main_model_actor) QvActorFree(car->main_model_actor);
  car->main_model_actor = nullptr;
  DisposeFunkotronics(owner);
  DisposeGroovidelics(owner);
  DisposePhysicsBody(car->collision_object);
  car->collision_object = nullptr;
}

void RemoveCarBodyActor(tCar_spec* car) {
  if (qv_actor* actor = car->car_master_actor) {
    // Unlinked before it is freed, so that the parent does not keep a child that no longer exists.
    if (actor->parent) QvActorRemove(actor);
    QvActorFree(actor);
  }
  car->car_master_actor = nullptr;
}

void FreeOpponentGridImage(tRace_info* info, int row) {
  // Tested against both the race's count and the array's size, so that a count larger than the
  // array cannot lead to a read past its end.
  if (row < 0 || row >= info->opponent_count || row >= kMax_race_opponents) return;
  tRace_opponent_row& r = info->opponents[row];
  if (r.index >= 0 && r.car) FreeImage(r.car->grid_image);
}

// Reaches the opponents' images through their rows' car pointers, which DisposeRaceCars clears. It
// must therefore run first; afterwards those rows would be skipped.
void DisposeGridImages(tRace_info* info) {
  for (int i = 0; i < info->opponent_count; ++i) FreeOpponentGridImage(info, i);
  FreeImage(gProgram_state.player_car.grid_image);
}
