// Program start-up in its fixed order, the services of the wait loops, the
// shutdown of a race's subsystems, and the one normal way out.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "ai/ai_lifecycle.h"
#include "ai/ai_storage.h"
#include "ai/peds/ped_lifecycle.h"
#include "cars/car_animation.h"
#include "cars/car_loading.h"
#include "cars/crush_set_up.h"
#include "cars/oil_spills.h"
#include "cars/powerups.h"
#include "effects/depth_effects.h"
#include "effects/particles/line_drawing.h"
#include "effects/particles/smoke.h"
#include "effects/shadows.h"
#include "effects/skid_marks.h"
#include "effects/smash/debris.h"
#include "effects/smash/flashes.h"
#include "effects/smash/smash_queue.h"
#include "effects/smash_specs.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_scene.h"
#include "frontend/cursor.h"
#include "frontend/headup.h"
#include "frontend/movie/movie_recorder.h"
#include "frontend/screens/interface_engine.h"
#include "frontend/screens/main_menu.h"
#include "game/data/general_parameters.h"
#include "game/data/key_map.h"
#include "game/data/misc_text.h"
#include "game/data/movie_settings.h"
#include "game/data/options.h"
#include "game/data/race_images.h"
#include "game/data/races.h"
#include "game/data/registries.h"
#include "game/drawing/drawing_2d.h"
#include "game/drawing/flics.h"
#include "game/drawing/fonts.h"
#include "game/drawing/graf_data.h"
#include "game/drawing/palettes.h"
#include "game/flow/flow_steps.h"
#include "game/flow/game.h"
#include "game/flow/lifetimes.h"
#include "game/flow/program_loop.h"
#include "game/flow/race_set_up.h"
#include "game/flow/wiring.h"
#include "game/net/net_messages.h"
#include "game/net/network.h"
#include "game/network/net_players.h"
#include "game/race/edit_modes.h"
#include "game/race/frame_render.h"
#include "game/race/key_commands.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_recording.h"
#include "game/world/scene_set_up.h"
#include "game/world/track_columns.h"
#include "game/world/track_loading.h"
#include "game/world/world_rays.h"
#include "physics/physics_glue.h"
#include "physics/zolt/zolt.h"
#include "platform/engine_hooks.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "services/data_files.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/key_state.h"
#include "services/memory_classes.h"
#include "services/random.h"
#include "sound/game_sound.h"
#include "sound/n7/n7.h"
#include "sound/sound_generators.h"

int gEngine_begun = 0;
int gHybrid_begun = 0;
int gApplication_initialised = 0;
int gOptions_loaded = 0;

namespace {

int gArgc = 0;
char** gArgv = nullptr;

// The closing pictures: the first stays longer.
constexpr struct {
  const char* name;
  uint32_t ms;
} kClosing_pictures[] = {{"outro1.pix", 6000}, {"outro2.pix", 3000}, {"outro3.pix", 3000},
                         {"outro4.pix", 3000}, {"outro5.pix", 3000}, {"outro6.pix", 3000}};

// The fonts a race's shutdown disposes, after slots 1 and 2 (disposed only
// when no FLIC translations are loaded).
constexpr int kTranslated_font_slots[] = {1, 2};
constexpr int kRace_font_slots[] = {6, 7, 8, 3, 4, 5};

void BeginEngine() {
  InstallEngineBeginHooks();
  // The engine's error handler goes in later, so a failed begin is reported
  // here the way the handler reports engine failures: fatal, exit code 15.
  if (int code = QvFullBegin(); code != QV_OK) {
    char failure[64];
    snprintf(failure, sizeof failure, "Failure: Unable to begin the engine (error %d)", code);
    EngineFailureHandler(failure);
  }
}

void SetDefaultPlayerNames() {
  for (int i = 0; i < 2; ++i) StrCopyBounded(gProgram_state.player_names[i], kDefault_player_names[i]);
}

// Each light the registries loaded goes under the root, without its first
// child, and is switched on.
void EnableRegistryLights() {
  for (int i = 0; i < gRegistry_light_count; ++i) {
    qv_actor* light = gRegistry_lights[i];
    QvActorAdd(gRoot_actor, light);
    if (qv_actor* child = light->children) {
      QvActorRemove(child);
      QvActorFree(child);
    }
    QvLightEnable(light);
  }
}

// A key ends the picture it is pressed during, not the ones after it: a key
// still held from before must be let go first.
void HoldClosingPicture(uint32_t ms) {
  const uint32_t held = HoldPictureForFreshKey(ms, ServiceMusic, nullptr);
  DiagnosticPrintf("Closing picture held %u ms", held);
}

// The race ends with the palette faded down: the pictures after it would
// stay black unless it comes up again.
void ShowClosingPicture(int index) {
  ShowPicture(kClosing_pictures[index].name);
  EnsurePaletteUp();
  WriteInterfaceScreenShot();
}

}  // namespace

void RunGame(int argc, char** argv) {
  char data_directory[kMax_path_length];
  PDSetPathSeparator();
  if (!PDGetApplicationPath(data_directory, sizeof data_directory)) FatalError(kFatal_application_path);
  OpenDiagnostics();
  if (strlen(data_directory) + strlen("DATA") >= sizeof data_directory) FatalError(kFatal_application_path);
  strcat(data_directory, "DATA");
  SetDataDirectory(data_directory);

  if (!CheckFullInstall()) {
    char cd_path[kCD_path_size];
    if (GetCDPath(cd_path, sizeof cd_path) && !PathExists(cd_path)) {
      // The window first, so that the message can be shown.
      Step("PDCreateMainWindow", [] { PDCreateMainWindow(); });
      // Named with the path and where PATHS.TXT gives it, so that a player
      // can mend the line.
      char place[kMax_path_length + 32], text[kCD_path_size + sizeof place + 64];
      FormatCDPathPlace(place, sizeof place);
      const char* const parts[] = {cd_path, place};
      SubstitutePlaceholders(text, sizeof text, "Can't find the Roadmangler CD '%' named in %\n", parts, {});
      PDFatalError(text);
    }
  }
  InitialiseApplication(argc, argv);
  PDTestHook(kPD_test_point_running);
  RunTopLevelLoop();
  QuitGame();
}

void InitialiseApplication(int argc, char** argv) {
  gArgc = argc;
  gArgv = argv;
  Step("InstallAllHooks", InstallAllHooks);
  // 1-3: the window, the random numbers, the engine.
  Step("PDCreateMainWindow", [] { PDCreateMainWindow(); });
  // Asked once: the sound, cars, interface and effects read the kept answer.
  Step("PDQueryAlternativeMode", [] { gProgram_state.alternative_mode = PDQueryAlternativeMode(); });
  Step("StartUpMovieRecorder", StartUpMovieRecorder);
  Step("InitMemoryDiagnostics", InitMemoryDiagnostics);
  // A run that must repeat exactly fixes the seed (ROADMANGLER_SEED).
  Step("RandomSeed", [] { RandomSeed(PDState().seed_fixed ? PDState().seed : static_cast<uint32_t>(time(nullptr))); });
  Step("QvFullBegin", BeginEngine);
  Step("RegisterMemoryClasses", RegisterMemoryClasses);
  Step("ResetQueuedMaterials", ResetQueuedMaterials);
  // 4-7: the general settings, the names, the options and the key map, the graphics mode.
  Step("LoadGeneralParameters", LoadGeneralParameters);
  Step("NetObtainDefaultName", NetObtainDefaultName);
  Step("SetDefaultPlayerNames", SetDefaultPlayerNames);
  Step("LoadOptions", [] {
    LoadOptions();
    gOptions_loaded = 1;
  });
  Step("LoadKeyMap", LoadKeyMap);
  Step("PDSelectGraphicsSpec", [] {
    if (!PDSelectGraphicsSpec(gArgc, gArgv)) FatalError(kFatal_screen_depth);
  });
  // 8-10: the layout, the engine's hooks, the render window.
  Step("SelectLayoutRecord", SelectLayoutRecord);
  Step("PDInitialiseSystem", PDInitialiseSystem);
  Step("PDLateInitialiseHook", PDLateInitialiseHook);
  gEngine_begun = 1;
  Step("InstallEngineErrorHandler", InstallEngineErrorHandler);
  Step("InstallAllocatorHooks", InstallAllocatorHooks);
  Step("InstallFilesystemHooks", InstallFilesystemHooks);
  Step("SetUpRenderWindow", [] {
    SetUpRenderWindow();
    gHybrid_begun = 1;
  });
  // 11-14: the top-level actors, the self actor and cameras, fonts, texts.
  Step("CreateRootActors", CreateRootActors);
  Step("CreateSelfActor", CreateSelfActor);
  Step("CreateCameras", CreateCameras);
  Step("ClearFontSlots", ClearFontSlots);
  Step("LoadBinaryFont", [] { gBig_font = LoadBinaryFont("BIGFONT.FNT"); });
  Step("LoadBinaryFont", [] { gFont_7 = LoadBinaryFont("FONT7.FNT"); });
  Step("LoadBinaryFont", [] { gHeadup_font = LoadBinaryFont("HEADUP.FNT"); });
  Step("SetUpFlashSprites", SetUpFlashSprites);
  Step("LoadMiscText", LoadMiscText);
  // 15: the general storage space and the registries; the screen shakes'
  // picture loads once the file hooks are in.
  Step("CreateGeneralStorage", CreateGeneralStorage);
  Step("LoadRegistries", LoadRegistries);
  Step("InitScreenShakes", InitScreenShakes);
  // 16-21: the line actor, smoke, 2D objects, replay buffer, physics, sound.
  Step("CreateLineActor", CreateLineActor);
  Step("SetUpLineDrawing", SetUpLineDrawing);
  Step("InitialiseSmokeAndBlends", InitialiseSmokeAndBlends);
  Step("Create2DObjects", Create2DObjects);
  Step("ClearScreens", ClearScreens);
  Step("LoadFlicTranslations", LoadFlicTranslations);
  Step("PDGetActionReplayBuffer", [] { PDGetActionReplayBuffer(nullptr, nullptr); });
  Step("InitPhysics", InitPhysics);
  Step("AllocateCrushPools", AllocateCrushPools);
  Step("InitFlicPalette", InitFlicPalette);
  Step("ResetInterfaceCursors", ResetInterfaceCursors);
  Step("ClearTransientBitmaps", ClearTransientBitmaps);
  Step("SetUpGameSound", [] {
    SetUpGameSound();
    DiagnosticPrintf("Sound: %s", GameSoundPossible() ? "on" : "off (no audio device or no sound bank)");
  });
  Step("LoadHUDImages", LoadHUDImages);
  // 22-26: the default track material, shadows, lights, the opponents,
  // power-ups and races, the pick camera and depth effects.
  Step("CreateDefaultTrackMaterial", [] { CreateDefaultTrackMaterial(gRender_palette); });
  Step("BuildRepulseRings", BuildRepulseRings);
  Step("InitShadows", InitShadows);
  Step("ClearPreloadedFlics", ClearPreloadedFlics);
  Step("EnableRegistryLights", EnableRegistryLights);
  Step("LoadAIDefinitions", LoadAIDefinitions);
  Step("ReadPowerupFile", ReadPowerupFile);
  Step("LoadRaceList", [] { LoadRaceList(gRace_list, &gRace_count, -1); });
  Step("ResetPaletteEffects", ResetPaletteEffects);
  Step("MakePickCamera", MakePickCamera);
  Step("InitDepthEffects", InitDepthEffects);
  Step("InitDebrisPieces", InitDebrisPieces);
  // 27-29: the other storage spaces, the rest of the general settings, oil,
  // skid marks, pedestrians; no track yet; the menus' screen mode.
  Step("CreateCarStorageSpaces", CreateCarStorageSpaces);
  Step("CreateTrafficAndPedStorage", CreateTrafficAndPedStorage);
  Step("CreateTrackStorage", CreateTrackStorage);
  Step("FinishLoadingGeneral", FinishLoadingGeneral);
  Step("InitOilSpills", InitOilSpills);
  Step("ClearScreens", ClearScreens);
  Step("SetUpSkidMarks", SetUpSkidMarks);
  Step("ReadPedSettings", ReadPedSettings);
  gProgram_state.track.world_actor = nullptr;
  QvMatrix34Identity(&gProgram_state.camera_world_matrix);
  Step("UseMenuScreenMode", [] { UseMenuScreenMode(); });
  Step("BeginProgramAll", BeginProgramAll);
  gApplication_initialised = 1;
}

void QuitGameSteps() {
  // Test hook: the last frame before the closing pictures.
  PDScreenshotHook();
  Step("EndMovieCapture", EndMovieCapture);
  // The other players are told now that we left, not after the closing
  // pictures: by then they would have given us up as silent.
  if (gNet_mode != eNet_mode_none) Step("NetLeaveGame", NetLeaveGame);
  Step("ZoltSuspendWorld", ZoltSuspendWorld);
  Step("StopMusic", StopMusic);
  if (GameSoundOn()) Step("ShutdownGameSound", ShutdownGameSound);
  // Without the engine the pictures have nothing to show them with.
  if (gEngine_begun) {
    Step("UseMenuScreenMode", [] { UseMenuScreenMode(); });
    for (int i = 0; i < static_cast<int>(std::size(kClosing_pictures)); ++i) {
      StepWith("ShowPicture", ShowClosingPicture, i);
      HoldClosingPicture(kClosing_pictures[i].ms);
    }
  }
  gProgram_state.race_running = 0;
  gGame_clock.race_running = 0;
  // A start-up that ended before the options file was read has only the
  // defaults, which would overwrite the player's settings.
  if (gOptions_loaded) Step("SaveOptions", [] { SaveOptions(); });
  Step("NetShutdown", NetShutdown);
  // The race's cars and track go before the engine ends, so that the program
  // ends with nothing of its own left allocated.
  if (gApplication_initialised) {
    Step("DisposeRaceCars", [] { DisposeRaceCars(&gRace_info); });
    Step("FreeCurrentTrack", FreeCurrentTrack);
  }
  if (gEngine_begun) {
    Step("ClearScreens", ClearScreens);
    Step("PDShutdownHook", PDShutdownHook);
  }
  if (gHybrid_begun) Step("QvZbsEnd", [] { QvZbsEnd(); });
  gHybrid_begun = 0;
  if (gEngine_begun) {
    Step("DisposePickCamera", DisposePickCamera);
    Step("QvFullEnd", [] { QvFullEnd(); });
  }
  gEngine_begun = 0;
}

void QuitGame() {
  PDNoteQuitting();
  QuitGameSteps();
  PDShutdownSystem();
}

void ServiceWhileIdle() {
  CheckMemory();
  ResetPollCounter();
  PollInputDevices();
  RandomNext();
  PDPumpMessages();
  CheckKeyCommands(0);
  if (GameSoundOn()) N7Service(0, 2);
  NetService(0);
}

void ServiceInRace() {
  CheckMemory();
  PollInputDevices();
  RandomNext();
  PDPumpMessages();
  NetService(1);
  CheckCheatCodes();
}

void ShutdownGame() {
  Step("RemoveAllDebris", RemoveAllDebris);
  Step("DisposeReplayRecording", DisposeReplayRecording);
  KeepServicesAlive();
  Step("EndAllActivePowerups", EndAllActivePowerups);
  KeepServicesAlive();
  if (GetFlicTranslationCount() == 0)
    for (int slot : kTranslated_font_slots) StepWith("DisposeFont", DisposeFont, slot);
  for (int slot : kRace_font_slots) StepWith("DisposeFont", DisposeFont, slot);
  KeepServicesAlive();
  Step("FreeShadeTableSnapshots", FreeShadeTableSnapshots);
  Step("StopCarSounds", [] { StopCarSounds(); });
  Step("FreeRaceAI", FreeRaceAI);
  Step("ReleasePeds", ReleasePeds);
  Step("FreeGurncam", FreeGurncam);
}
