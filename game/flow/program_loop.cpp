// The top-level program loop and the begin and end of a game.
#include "game/flow/program_loop.h"

#include <algorithm>
#include <cstdlib>

#include "ai/ai_lifecycle.h"
#include "ai/opponents.h"
#include "cars/car_loading.h"
#include "cars/car_set_up.h"
#include "effects/smash_specs.h"
#include "frontend/cutscenes.h"
#include "frontend/headup.h"
#include "frontend/screens/main_menu.h"
#include "frontend/screens/race_screens.h"
#include "game/data/general_parameters.h"
#include "game/data/opponents.h"
#include "game/data/options.h"
#include "game/data/race_images.h"
#include "game/data/races.h"
#include "game/drawing/drawing_2d.h"
#include "game/drawing/graf_data.h"
#include "game/flow/flow_steps.h"
#include "game/flow/game.h"
#include "game/flow/lifetimes.h"
#include "game/flow/main_loop.h"
#include "game/flow/race_set_up.h"
#include "game/net/net_messages.h"
#include "game/net/net_player_list.h"
#include "game/net/network.h"
#include "game/network/net_players.h"
#include "game/network/net_race_start.h"
#include "game/network/net_scoring.h"
#include "game/race/race_structure.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/replay/replay_recording.h"
#include "game/world/track_loading.h"
#include "platform/screen.h"
#include "services/storage_spaces.h"
#include "sound/game_sound.h"

namespace {

// Every listed network player's car (a player without one has nothing to
// go), the network game left or not; with the car goes the record another
// player's car was made in, as the game that needed it is over (kept, it
// would be lost to the heap).
void DisposeNetPlayerCars() {
  for (int i = 0; i < std::min(gNumber_of_net_players, kMax_net_players); ++i) NetDisposePlayerCar(i);
}

constexpr int kDifficulty_columns = 3;  // of the general parameters' ten-column tables

const tLoop_screens kFront_end_screens = {
    .main_menu = RunMainMenu,
    .start_race = RunStartRaceScreen,
    .grid = RunGridScreen,
    .net_start_sync = RunNetStartSync,
};

const tLoop_screens* gScreens = &kFront_end_screens;

// A screen's answer to go on.
constexpr int kScreen_go_on = 3;

int& State() { return gProgram_state.program_state; }

bool NetworkGame() { return gNet_mode != eNet_mode_none; }

bool NetworkModeChanged() { return gNet_mode != gGame_flags.net_mode_at_game_start; }

// The race sequence stops when the front end left the racing state for the
// menu, the quit or a new start, or when the player abandoned the set-up.
bool SetUpInterrupted() {
  const int s = State();
  return s == kProgram_race_requested || s == kProgram_quit || s == kProgram_main_menu || gGame_flags.abandon;
}

void PlayIntroduction() {
  Step("ClearScreens", ClearScreens);
  Step("PrepareIntroSequence", PrepareIntroSequence);
  Step("PlayIntroSequence", PlayIntroSequence);
  Step("FinishIntroSequence", FinishIntroSequence);
}

void StopFirstOutletSounds() {
  Step("StopGameOutletSounds", [] { StopGameOutletSounds(GetSoundOutlet(0)); });
}

// Runs screen until it answers "go on", the in-race menu after each refusal,
// as long as the sequence is still racing and not abandoned.
void RunUntilAccepted(int (*screen)()) {
  while (screen() != kScreen_go_on) {
    gScreens->main_menu(0, 1);
    gGame_flags.menu_requested = 0;
    if (State() != kProgram_racing || gGame_flags.abandon) return;
  }
}

// Undoes a race set-up that the front end interrupted; the sequence starts
// again when it is still racing.
void UndoSetUp() {
  Step("ShutdownGame", ShutdownGame);
  if (!NetworkGame() && gGame_flags.net_mode_at_game_start == eNet_mode_none)
    Step("DisposeRaceCars", [] { DisposeRaceCars(&gRace_info); });
  Step("FreeCurrentTrack", FreeCurrentTrack);
  if (State() == kProgram_racing) State() = kProgram_race_requested;
}

// State 4: the race's set-up and the race, then the quit.
void RunRaceSequence() {
  gGame_flags.abandon = 0;
  gGame_flags.menu_requested = 0;
  gGame_flags.viewed_car = &gProgram_state.player_car;
  Step("ShowLoadingScreen", ShowLoadingScreen);
  State() = kProgram_racing;
  if (NetworkModeChanged()) {
    State() = kProgram_main_menu;
    return;
  }
  // A network race's grid is its players' cars, loaded when they joined, a
  // row each from the player list: the standard opponents filled in here
  // would take those rows and bring the single-player rivals into the race.
  if (NetworkGame())
    Step("NetMakeGridRows", NetMakeGridRows);
  else
    Step("FillRaceOpponentList", [] { FillRaceOpponentList(&gRace_info); });
  if (NetworkGame()) {
    Step("LoadRaceInfo", [] {
      LoadRaceInfo(gProgram_state.current_race, &gRace_info);
      CopyRaceTrackName(&gRace_info);
      DisposeRaceInfo(&gRace_info);
    });
  } else {
    RunUntilAccepted(gScreens->start_race);
    // The race's track is the one to load, whichever screen loaded the race.
    Step("CopyRaceTrackName", [] { CopyRaceTrackName(&gRace_info); });
  }
  if (SetUpInterrupted()) {
    if (State() == kProgram_racing) State() = kProgram_race_requested;
    return;
  }
  Step("PrepareRaceSetUp", PrepareRaceSetUp);
  if (NetworkGame() && gCurrent_net_game.options.car_choice_mode && !gGame_flags.first_race)
    Step("LoadNetRaceCars", LoadNetRaceCars);
  Step("InitialiseRace", InitialiseRace);
  if (NetworkModeChanged()) {
    State() = kProgram_main_menu;
    return;
  }
  if (SetUpInterrupted()) {
    UndoSetUp();
    return;
  }
  if (NetworkGame()) {
    RunUntilAccepted(gScreens->net_start_sync);
  } else {
    RunUntilAccepted(gScreens->grid);
    Step("PlaceAllCarsAtStart", [] { PlaceAllCarsAtStart(&gRace_info); });
  }
  if (SetUpInterrupted()) {
    UndoSetUp();
    return;
  }
  Step("UseRaceScreenMode", [] { UseRaceScreenMode(); });
  Step("StartRaceAI", [] {
    // A test that needs a pursuer dares an opponent (its number in the
    // opponent list): nothing a player does sets off a pursuit for certain.
    if (const char* dare = getenv("ROADMANGLER_DARE"); dare && *dare) SetDareOpponent(atoi(dare), 1);
    StartRaceAI(&gRace_info);
  });
  Step("ResetAllCarsForRace", [] { ResetAllCarsForRace(&gRace_info); });
  Step("StartCarSounds", [] { StartCarSounds(); });
  Step("AssignCarIDs", AssignCarIDs);
  Step("PrepareQueuedMaterials", PrepareQueuedMaterials);
  Step("MainLoop", [] { MainLoop(); });
  // One race per program start: the program ends after it, through the
  // closing pictures. QuitGame never returns; the loop ends here for a run
  // that only records its steps.
  Step("QuitGame", QuitGame);
  State() = kProgram_quit;
}

}  // namespace

const tLoop_screens* SetLoopScreens(const tLoop_screens* screens) {
  const tLoop_screens* previous = gScreens;
  gScreens = screens ? screens : &kFront_end_screens;
  return previous;
}

void RunTopLevelLoop() {
  gProgram_state.mirror_view = 1;
  State() = kProgram_intro;
  gProgram_state.player_character = 0;
  gProgram_state.difficulty = 1;
  gProgram_state.race_running = 0;
  gProgram_state.start_race_mode = 0;
  gProgram_state.player_car_file_name[0] = '\0';
  gProgram_state.cockpit_view = 0;
  Step("ApplySoundVolumes", [] { ApplySoundVolumes(); });
  while (State() != kProgram_quit) {
    switch (State()) {
      case kProgram_intro:
        Step("EndCurrentGame", EndCurrentGame);
        PlayIntroduction();
        State() = kProgram_after_intro;
        break;
      case kProgram_after_intro:
        Step("EndCurrentGame", EndCurrentGame);
        State() = kProgram_main_menu;
        StopFirstOutletSounds();
        break;
      case kProgram_main_menu:
        Step("EndCurrentGame", EndCurrentGame);
        gScreens->main_menu(kMain_menu_time_out_ms, 0);
        break;
      case kProgram_intro_again:
        PlayIntroduction();
        State() = kProgram_main_menu;
        StopFirstOutletSounds();
        break;
      case kProgram_race_requested:
        RunRaceSequence();
        break;
      default:
        break;
    }
  }
}

void BeginGame(int race_index) {
  gNet_race_running = 1;
  gGame_flags.rendering_suspended = 1;
  Step("UseRaceScreenMode", [] { UseRaceScreenMode(); });
  gRace_info.opponent_count = 0;
  Step("LoadRacePopupImages", LoadRacePopupImages);
  gGame_flags.game_begun = 1;
  gGame_flags.net_mode_at_game_start = gNet_mode;
  gGame_flags.first_race = 1;
  StepWith("NetSetPlayerStatus", NetSetPlayerStatus, eNet_status_in_menus);
  gProgram_state.current_race = race_index;
  // Columns 0 to 2 by difficulty; a network game's by its game type from 3.
  const int column = NetworkGame() ? kDifficulty_columns + gNet_game_type : gProgram_state.difficulty;
  for (int k = 0; k < kUpgrade_categories; ++k) {
    gGame_flags.initial_upgrade_levels[k] = gGeneral.upgrade_start_levels[k][column];
    gGame_flags.initial_upgrade_maxima[k] = gGeneral.upgrade_buy_levels[k][column];
  }
  for (int i = 0; i < gRace_count; ++i) gRace_list[i].play_count = 0;
  for (int i = 0; i < gOpponent_count; ++i) gOpponents[i].game_value = 0;
  gProgram_state.owned_car_count = 1;
  gProgram_state.all_cars_owned = 0;
  gProgram_state.rank = gGeneral.starting_rank;
  gProgram_state.last_race = -1;
  gProgram_state.credits = gGeneral.starting_credits[gProgram_state.difficulty];
  gProgram_state.owned_cars[0] = gProgram_state.player_character;
  gGame_flags.rendering_suspended = 0;
  Step("UseMenuScreenMode", [] { UseMenuScreenMode(); });
}

void EndCurrentGame() {
  if (NetworkGame()) Step("NetLeaveGame", NetLeaveGame);
  if (gGame_flags.game_begun) {
    Step("FreeRacePopupImages", FreeRacePopupImages);
    Step("FreeHUDImages", FreeHUDImages);
    gGame_flags.game_begun = 0;
    // A network game's players' cars go (leaving it took those of a game
    // still joined), its race list gives way to the single-player one and
    // the space its players' cars were loaded into is emptied: that is the
    // race cars' space, which lives as long as the program, not a space of
    // the network game's own to free.
    if (gGame_flags.net_mode_at_game_start != eNet_mode_none) {
      Step("DisposeNetPlayerCars", DisposeNetPlayerCars);
      Step("LoadRaceList", [] { LoadRaceList(gRace_list, &gRace_count, -1); });
      Step("EmptyNetCarStorage", [] { EmptyStorageSpace(&gRace_car_storage); });
    }
  }
  Step("NetShutdown", NetShutdown);
}

// The race's end for every module: the track and what points into it, the
// replay's recording, the race's records.
void FreeCurrentTrack() { EndRaceAll(&gProgram_state); }

void LoadNetRaceCars() {
  NetBlockService();
  ResetCarFunkSlots();
  for (int i = 0; i < std::min(gNumber_of_net_players, kMax_net_players); ++i) NetLoadRaceCar(i);
  NetResumeService();
}

void DisposeNetRaceCars() {
  NetBlockService();
  for (int i = 0; i < std::min(gNumber_of_net_players, kMax_net_players); ++i) {
    tNet_player& player = gNet_players[i];
    // The record stays the player's, and its grid row with it: the next
    // race loads the player's car into it (LoadNetRaceCars).
    if (player.car) DisposeCar(player.car, player.car_index);
    NetFreeCarChoice(player.car_index);
  }
  // The race cars' space is the one the players' cars are loaded into.
  EmptyStorageSpace(&gRace_car_storage);
  NetResumeService();
}
