// The main menu, the in-race menu and the quit confirmation.
#include "frontend/screens/main_menu.h"

#include <array>
#include <cstring>

#include "cars/car_recovery.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "frontend/cursor.h"
#include "frontend/screens/net_setup_screens.h"
#include "frontend/screens/new_game_screens.h"
#include "frontend/screens/options_screens.h"
#include "frontend/screens/screen_drawing.h"
#include "game/data/race_images.h"
#include "game/data/races.h"
#include "game/drawing/drawing_2d.h"
#include "game/drawing/flics.h"
#include "game/drawing/palettes.h"
#include "game/hooks/up_calls.h"
#include "game/network/net_players.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "platform/screen.h"
#include "services/game_clock.h"
#include "services/pixelmap_helpers.h"
#include "services/random.h"
#include "sound/game_sound.h"

int gRace_entered_from_start_screen = 0;

namespace {

tBegin_game_hook gBegin_game = nullptr;

enum { kMenu_new_game, kMenu_network, kMenu_options, kMenu_load, kMenu_quit };
enum { kRace_continue, kRace_recover, kRace_abandon, kRace_options, kRace_load, kRace_save, kRace_main, kRace_quit };

// The quit screen's opening pictures (QUT1STIL, QUT2STIL, QUT3STIL), one at
// random.
constexpr int kQuit_stills[] = {130, 131, 132};

constexpr int kButton_left = 96, kButton_width = 128, kFirst_button = 44, kPitch = 18;
constexpr int kRace_pitch = 16;

const char* MenuLabel(int i) {
  static const int kTexts[] = {143, 144, 141, 139, 142};
  return GetMiscText(kTexts[i]);
}

void DrawFrontEndMenu(int choice, int) {
  BeginInterfaceDrawing(GetMiscText(0));
  const char* labels[5];
  for (int i = 0; i < 5; ++i) labels[i] = MenuLabel(i);
  DrawButtonColumn(labels, 5, 0, choice, kButton_left, kFirst_button, kButton_width, kPitch);
  DrawLabelCentred(kMenu_width / 2, 184, "Arrows choose, Return confirms, Escape quits", kLabel_dim);
}

void DrawInRaceMenu(int choice, int) {
  static const char* const kLabels[] = {"Continue",  "Recover the car", "Abandon the race", "Options",
                                        "Load game", "Save game",       "Main menu",        "Quit"};
  BeginInterfaceDrawing("Race menu");
  DrawButtonColumn(kLabels, 8, 0, choice, kButton_left, 36, kButton_width, kRace_pitch);
}

constexpr auto kFront_end_areas = ButtonColumnAreas<5>(kButton_left, kFirst_button, kButton_width, kPitch);
constexpr auto kIn_race_areas = ButtonColumnAreas<8>(kButton_left, 36, kButton_width, kRace_pitch);

// The front-end menu's opening animation and still (MAI2COME, MAI2STIL).
constexpr int kFlic_front_end_opening = 31, kFlic_front_end_still = 30;

// Each button of a menu glows and flashes with its own animations (the rows
// of a glow and its flash) and is pressed with MAINCNIN.
template <size_t kCount>
constexpr auto MenuButtonFlics(const std::array<tMouse_area, kCount>& areas, const int (&glow_flash)[kCount][2]) {
  std::array<tChoice_flics, kCount> flics{};
  for (size_t i = 0; i < kCount; ++i)
    flics[i] = FlicsAt(areas[i], glow_flash[i][0], glow_flash[i][1], kFlic_menu_pressed);
  return ChoiceFlicGroups(flics);
}
// MAI2N1, MAI2NN, MAI2OP, MAI2LD and MAI2QT (GL, FL).
constexpr int kFront_end_glows[5][2] = {{335, 334}, {337, 336}, {339, 338}, {333, 332}, {331, 330}};
constexpr auto kFront_end_flics = MenuButtonFlics(kFront_end_areas, kFront_end_glows);
// MAINCN, MAINRC, MAINAR, MAINOP, MAINLD, MAINSV, MAINAB and MAINQT (GL,
// FL): the greyed buttons play at their places.
constexpr int kIn_race_glows[8][2] = {{14, 13}, {25, 24}, {27, 26}, {29, 28}, {23, 22}, {21, 20}, {17, 16}, {19, 18}};
constexpr auto kIn_race_flics = MenuButtonFlics(kIn_race_areas, kIn_race_glows);

// The quit question's two buttons, quit and cancel, and their animations.
constexpr int kQuit_x = 80, kCancel_x = 170, kQuit_buttons_y = 110, kQuit_button_width = 70;
constexpr tMouse_area kQuit_areas[] = {ButtonArea(kQuit_x, kQuit_buttons_y, kQuit_button_width, 0, 0),
                                       ButtonArea(kCancel_x, kQuit_buttons_y, kQuit_button_width, 1, 0)};
constexpr auto kQuit_flics = ChoiceFlicGroups(
    {ButtonFlicsAt(kQuit_areas[0], kFlic_quit_pressed), ButtonFlicsAt(kQuit_areas[1], kFlic_cancel_pressed)});

void DrawQuitScreen(int choice, int) {
  BeginInterfaceDrawing(GetMiscText(298));
  DrawLabelCentred(kMenu_width / 2, 80, GetMiscText(236), kLabel_normal);
  DrawButton(kQuit_x, kQuit_buttons_y, kQuit_button_width, GetMiscText(237), choice == 0, 0);
  DrawButton(kCancel_x, kQuit_buttons_y, kQuit_button_width, GetMiscText(238), choice == 1, 0);
}

tInterface_spec MakeFrontEndSpec() {
  tInterface_spec s = ButtonMenuSpec(DrawFrontEndMenu, kFront_end_areas, kMenu_quit);
  SetScreenFlics(&s, {kFlic_front_end_opening, kFlic_front_end_still}, 0, kFront_end_flics);
  s.result = MainMenuResult;
  return s;
}

tInterface_spec MakeInRaceSpec() {
  tInterface_spec s = ButtonMenuSpec(DrawInRaceMenu, kIn_race_areas, kRace_continue);
  SetScreenFlics(&s, {}, 0, kIn_race_flics);
  s.start[0] = InRaceMenuStart;
  s.result = InRaceMenuResult;
  return s;
}

tInterface_spec MakeQuitSpec() {
  tInterface_spec s{};
  s.left = StepMoves(-1, 0, 1);
  s.right = StepMoves(1, 0, 1);
  // The question waits for the confirm keys, as the menus do: without a
  // confirm routine it would answer on its first pass with choice 0 and quit
  // without asking.
  s.confirm[0] = ConfirmOnKey;
  s.escape_flag[0] = 1;
  s.draw = DrawQuitScreen;
  s.start[0] = QuitScreenStart;
  s.result = QuitScreenResult;
  s.escape_choice = 1;
  // Its opening picture is one of three, chosen as it runs.
  SetScreenFlics(&s, {}, 0, kQuit_flics);
  s.mouse_area_count = 2;
  s.mouse_areas = kQuit_areas;
  return s;
}

}  // namespace

tInterface_spec gFront_end_spec = MakeFrontEndSpec();
tInterface_spec gIn_race_spec = MakeInRaceSpec();
tInterface_spec gQuit_spec = MakeQuitSpec();

namespace {

struct tQuit_state {
  int cursor_was_active;
  int restore;
  qv_pixelmap* screen;
  qv_pixelmap* palette;
  // The stills' own random numbers. The question is asked during a race
  // too: drawn from the game's sequence, a question answered No changed the
  // race.
  uint32_t still_random = 1;
} gQuit;

void FreeQuitCopies() {
  if (gQuit.screen) QvPixelmapFree(gQuit.screen);
  if (gQuit.palette) QvPixelmapFree(gQuit.palette);
  gQuit.screen = gQuit.palette = nullptr;
}

}  // namespace

void SetBeginGameHook(tBegin_game_hook hook) { gBegin_game = hook; }

void BeginGameAt(int race_index) {
  if (gBegin_game) gBegin_game(race_index);
}

int MainMenuResult(int choice, int, int, int, int timed_out) { return timed_out ? -1 : choice; }
int InRaceMenuResult(int choice, int, int, int, int timed_out) { return timed_out ? -1 : choice; }

void InRaceMenuStart() {
  const int faded = IsPaletteFadedDown();
  if (faded) StopFlicPaletteRestore();
  SuppressFlicPalette();
  SetFlicTransparent();
  const bool recover = !gGame_clock.race_running, abandon = gRace_entered_from_start_screen;
  // The greying plays over the menu's buttons: the menu is drawn first.
  if ((recover || abandon) && !faded && !InterfaceAnswersAtOnce() && gBack_screen) {
    DrawInRaceMenu(-1, 0);
    PDPresentBackScreen(0);
  }
  const tInterface_animation& at_recover = gIn_race_spec.groups[0][kRace_recover];
  const tInterface_animation& at_abandon = gIn_race_spec.groups[0][kRace_abandon];
  if (recover) {
    DisableChoice(kRace_recover);
    PlayScreenFlic(kFlic_recover_greyed, at_recover.x[0], at_recover.y[0]);
  }
  if (abandon) {
    DisableChoice(kRace_abandon);
    PlayScreenFlic(kFlic_abandon_greyed, at_abandon.x[0], at_abandon.y[0]);
  }
  ClearFlicTransparent();
  AllowFlicPalette();
  gRace_entered_from_start_screen = 0;
  ResumeFlicPaletteRestore();
}

void QuitScreenStart() {
  FreeQuitCopies();
  gQuit.screen = CopyOfPixelmap(gBack_screen);
  gQuit.palette = CopyOfPixelmap(GetCurrentPalette());
  FadePaletteDown();
}

int QuitScreenResult(int choice, int, int, int, int) {
  FadePaletteDown();
  ResumePanelFlics();
  if (gQuit.cursor_was_active) RestoreTransientBitmaps(1);
  if (gQuit.restore) {
    if (choice != 0 && gQuit.screen && gBack_screen) {
      QvPixelmapCopy(gBack_screen, gQuit.screen);
      if (gQuit.palette) SetPalette(gQuit.palette);
    } else if (choice == 0) {
      ClearScreens();
    }
  }
  PDPresentBackScreen(0);
  FadePaletteUp();
  FreeQuitCopies();
  return choice == 0 ? 1 : 0;
}

int RunQuitScreen(int restore) {
  // 1.
  const int paused = gGame_clock.race_running;
  if (paused) {
    // The test hook's picture is the race's last frame, not the quit screen.
    PDScreenshotHook();
    FadePaletteDown();
    ClearScreens();
    gRace_calls.pause_game();
    // The pause selects the menu buffer, which still holds the last menu
    // drawn before the race (the grid screen): it is cleared too, so that
    // what the question keeps and No puts back is a blank screen, and the
    // race comes back with no other screen between.
    ClearScreens();
    gGame_clock.race_running = 0;
  }
  // 2.
  gQuit_spec.animations[0] = kQuit_stills[RandomIntOf(&gQuit.still_random, 1, 3) - 1];
  // 3.
  gQuit.cursor_was_active = gCursor.active;
  if (gQuit.cursor_was_active) EndCursor();
  SuspendPanelFlics();
  if (tN7_outlet* outlet = GetSoundOutlet(kSound_outlet_interface)) StopGameOutletSounds(outlet);
  gQuit.restore = restore;
  LoadInterfaceCursors();
  // 4.
  const int answer = RunInterfaceScreen(&gQuit_spec, 0);
  // 5.
  if (gQuit.cursor_was_active) {
    LoadInterfaceCursors();
    StartCursor();
  }
  if (paused) {
    gRace_calls.unpause_game();
    gGame_clock.race_running = 1;
  }
  return answer;
}

void RunMainMenu(uint32_t time_out_ms, int in_race) {
  // 1.
  const int status = NetGetPlayerStatus();
  NetSetPlayerStatus(eNet_status_race_menu);
  if (gGame_clock.race_running) FadePaletteDown();
  // 2.
  enum eAction { kNothing, kNew_game, kNetwork, kOptions, kQuit, kRecover, kAbandon, kMain_menu, kIntro, kContinue };
  eAction action = kNothing;
  if (in_race) {
    static const eAction kIn_race[] = {kContinue, kRecover, kAbandon, kOptions, kNothing, kNothing, kMain_menu, kQuit};
    const int r = RunInterfaceScreen(&gIn_race_spec, 0);
    action = r >= 0 && r < 8 ? kIn_race[r] : r == -1 ? kIntro : kContinue;
  } else {
    static const eAction kFront_end[] = {kNew_game, kNetwork, kOptions, kNothing, kQuit};
    gFront_end_spec.time_out_ms = time_out_ms;
    const int r = RunInterfaceScreen(&gFront_end_spec, kMenu_new_game);
    action = r >= 0 && r < 5 ? kFront_end[r] : kIntro;
  }
  // 3.
  if (gProgram_state.program_state != kProgram_race_requested) {
    switch (action) {
      case kNew_game:
        if (in_race) DisableFlicStreaming();
        if (RunNewGameScreens()) gProgram_state.program_state = kProgram_race_requested;
        if (in_race) EnableFlicStreaming();
        break;
      case kNetwork:
        if (DoNetRaceSetup())
          gProgram_state.program_state = kProgram_race_requested;
        else
          LoadRaceList(gRace_list, &gRace_count, -1);
        break;
      case kOptions:
        LoadDialImage();
        DoOptions();
        FreeDialImage();
        break;
      case kQuit:
        if (RunQuitScreen(0)) gProgram_state.program_state = kProgram_quit;
        break;
      case kRecover:
        RequestCarRecovery();
        break;
      case kAbandon:
        gGame_flags.abandon = 1;
        break;
      case kMain_menu:
        gProgram_state.program_state = kProgram_main_menu;
        break;
      case kIntro:
        gProgram_state.program_state = kProgram_intro_again;
        break;
      case kNothing:
      case kContinue:
        break;
    }
  }
  // 4.
  FreeFlicGroup(0);
  if (NetGetPlayerStatus() == eNet_status_race_menu) NetSetPlayerStatus(status);
  if (in_race) DisableFlicStreaming();
}

void ResetMainMenu() { gRace_entered_from_start_screen = 0; }
