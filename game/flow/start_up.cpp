// Program start-up and exit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "effects/smash_specs.h"
#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_scene.h"
#include "frontend/drawing_2d.h"
#include "frontend/fonts.h"
#include "frontend/graf_data.h"
#include "frontend/palettes.h"
#include "game/data/general_parameters.h"
#include "game/data/key_map.h"
#include "game/data/misc_text.h"
#include "game/data/movie_settings.h"
#include "game/data/opponents.h"
#include "game/data/options.h"
#include "game/data/race_images.h"
#include "game/data/races.h"
#include "game/data/registries.h"
#include "game/flow/game.h"
#include "game/flow/lifetimes.h"
#include "game/flow/title_scene.h"
#include "game/flow/track_view.h"
#include "game/flow/wiring.h"
#include "game/records/program_state.h"
#include "game/records/root_actors.h"
#include "game/world/track_columns.h"
#include "game/world/track_loading.h"
#include "game/world/world_rays.h"
#include "physics/physics_glue.h"
#include "platform/engine_hooks.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "platform/screen_modes.h"
#include "services/data_files.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/key_state.h"
#include "services/memory_classes.h"
#include "services/random.h"
#include "sound/game_sound.h"
#include "sound/sound_generators.h"

namespace {

int gEngine_begun = 0;
int gOptions_loaded = 0;  // OPTIONS.TXT is rewritten at quit only once it has been read

}  // namespace

void RunGame(int argc, char** argv) {
  char data_directory[kMax_path_length];
  if (!PDGetApplicationPath(data_directory, sizeof data_directory)) FatalError(kFatal_application_path);
  OpenDiagnostics();
  if (strlen(data_directory) + strlen("DATA") >= sizeof data_directory) FatalError(kFatal_application_path);
  strcat(data_directory, "DATA");
  SetDataDirectory(data_directory);

  if (!CheckFullInstall()) {
    char cd_path[kCD_path_size];
    if (GetCDPath(cd_path, sizeof cd_path) && !PathExists(cd_path)) {
      PDCreateMainWindow();  // so that the message can be shown
      PDFatalError("Can't find the Roadmangler CD\n");
    }
  }
  InitialiseApplication(argc, argv);
  PDTestHook(kPD_test_point_running);
  DoProgramLoop();
  QuitGame();
}

void SetUpRenderWindow() {
  PDAllocateScreenAndBack();
  // The race's screen mode: the picture is drawn straight into the back screen.
  gScreen_mode = gRace_graf_spec_index;
  PDSelectRealBackScreen();
}

namespace {

// A line of text over the title picture, placed in screen pixels from the top left.
struct tTitle_text {
  int x;
  int y;
  uint32_t colour;  // 5-6-5
  const qv_font* font;
  const char* text;
};

// The title near the top and the way out near the bottom, both about centred.
constexpr tTitle_text kTitle_texts[] = {
    {.x = 276, .y = 40, .colour = 0xFFFF, .font = &qv_font_proportional_7x9, .text = "ROADMANGLER 2"},
    {.x = 262, .y = 440, .colour = 0xFFE0, .font = &qv_font_proportional_4x6, .text = "Close the window to leave"},
};

void DrawTitleText(qv_pixelmap* pm) {
  for (const tTitle_text& t : kTitle_texts)
    QvPixelmapText(pm, t.x - pm->origin_x, t.y - pm->origin_y, t.colour, t.font, t.text);
}

// A plain backdrop when there is no scene to draw.
void DrawBackdrop(qv_pixelmap* pm) {
  for (int y = 0; y < pm->height; ++y) {
    uint32_t shade = static_cast<uint32_t>(y * 31 / pm->height);
    QvPixelmapRectangleFill(pm, -pm->origin_x, y - pm->origin_y, pm->width, 1, shade | (shade >> 1) << 5);
  }
}

}  // namespace

void DoProgramLoop() {
  // A bounded run for tests and benchmarks: ROADMANGLER_FRAMES=n ends after n frames.
  const char* limit_text = getenv("ROADMANGLER_FRAMES");
  long limit = limit_text ? strtol(limit_text, nullptr, 10) : -1;
  // The 3D view: the whole back screen with the projection centred on it.
  qv_pixelmap* view = nullptr;
  qv_pixelmap* depth = nullptr;
  // The title scene begins the renderer; the first race's track loads after
  // it, so that its models are prepared for it before their sources go.
  const bool track_view = TrackViewRequested();
  bool scene = TitleSceneLoad();
  LoadStartingTrack();
  if (track_view) scene = scene && TrackViewBegin(gReal_back_screen);
  if (scene) {
    view = QvPixelmapAllocateSub(gReal_back_screen, 0, 0, gReal_back_screen->width, gReal_back_screen->height);
    depth = view ? QvPixelmapMatch(view, 1) : nullptr;
    if (depth) {
      view->origin_x = depth->origin_x = static_cast<int16_t>(view->width / 2);
      view->origin_y = depth->origin_y = static_cast<int16_t>(view->height / 2);
      gRender_screen = view;
    } else {
      DiagnosticPrintf("Title scene: no memory for the view or its depth buffer; showing the plain backdrop");
    }
  }
  for (uint32_t frame = 0; limit < 0 || frame < static_cast<uint32_t>(limit); ++frame) {
    // Reading the input also drains the window's events.
    ResetPollCounter();
    PollInputDevices();
    LogKeySlotChanges();
    CheckQuitKeys();
    if (depth) {
      QvPixelmapFill(view, 0x0008);
      if (track_view)
        TrackViewRender(view, depth);
      else
        TitleSceneRender(view, depth, frame);
    } else {
      DrawBackdrop(gBack_screen);
    }
    if (!track_view) DrawTitleText(gBack_screen);
    PDPresentBackScreen(0);
    OsSleepMs(16);
  }
}

void InitialiseApplication(int argc, char** argv) {
  InstallAllHooks();
  PDCreateMainWindow();
  StartUpMovieRecorder();
  InitMemoryDiagnostics();
  RandomSeed(static_cast<uint32_t>(time(nullptr)));
  InstallEngineBeginHooks();
  // The engine's error handler goes in later, so a failed begin is reported
  // here the way the handler reports engine failures: fatal, exit code 15.
  if (int code = QvFullBegin(); code != QV_OK) {
    char failure[64];
    snprintf(failure, sizeof failure, "Failure: Unable to begin the engine (error %d)", code);
    EngineFailureHandler(failure);
  }
  gEngine_begun = 1;
  RegisterMemoryClasses();
  ResetQueuedMaterials();
  LoadGeneralParameters();
  for (int i = 0; i < 2; ++i) StrCopyBounded(gProgram_state.player_names[i], kDefault_player_names[i]);
  LoadOptions();
  gOptions_loaded = 1;
  LoadKeyMap();
  if (!PDSelectGraphicsSpec(argc, argv)) FatalError(kFatal_screen_depth);
  SelectLayoutRecord();
  PDInitialiseSystem();
  PDLateInitialiseHook();
  InstallEngineErrorHandler();
  InstallAllocatorHooks();
  InstallFilesystemHooks();
  SetUpRenderWindow();
  ClearFontSlots();
  gBig_font = LoadBinaryFont("BIGFONT.FNT");
  gFont_7 = LoadBinaryFont("FONT7.FNT");
  gHeadup_font = LoadBinaryFont("HEADUP.FNT");
  LoadMiscText();
  CreateGeneralStorage();
  CreateRootActors();
  LoadRegistries();
  ClearScreens();
  InitPhysics();
  SetUpGameSound();
  ResetPaletteEffects();
  MakePickCamera();
  DiagnosticPrintf("Sound: %s", GameSoundPossible() ? "on" : "off (no audio device or no sound bank)");
  ResetInterfaceCursors();
  LoadOpponents();  // the opponents half of the AI definitions
  LoadRaceList(gRace_list, &gRace_count, -1);
  CreateTrackStorage();
  FinishLoadingGeneral();
  gProgram_state.track.world_actor = nullptr;
  BeginProgramAll();
}

void QuitGame() {
  gProgram_state.race_running = 0;
  ShutdownGameSound();
  if (gOptions_loaded) SaveOptions();
  PDShutdownHook();
  PDScreenshotHook();
  DisposePickCamera();
  if (gEngine_begun) QvFullEnd();
  gEngine_begun = 0;
  PDShutdownSystem();
}
