// The interface-screen engine: one loop for every front-end screen.
#include "frontend/screens/interface_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "frontend/cursor.h"
#include "frontend/cutscenes.h"
#include "frontend/rolling_letters.h"
#include "game/data/race_images.h"
#include "game/drawing/drawing_2d.h"
#include "game/drawing/flics.h"
#include "game/drawing/fonts.h"
#include "game/drawing/graf_data.h"
#include "game/drawing/palettes.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "os/os.h"
#include "platform/screen.h"
#include "platform/screen_modes.h"
#include "services/game_clock.h"
#include "services/key_state.h"
#include "services/memory_classes.h"
#include "services/pixelmap_helpers.h"
#include "sound/game_sound.h"

int gInterface_published_value = 0;

namespace {

// Key-state slots the engine reads.
constexpr int kKey_left = 70, kKey_right = 71, kKey_up = 72, kKey_down = 73;
constexpr int kKey_pad_2 = 83, kKey_pad_4 = 85, kKey_pad_6 = 87, kKey_pad_8 = 89;
constexpr int kTyped_return = 13;
// A pass gives the clock (and the machine) a rest: a stepped clock moves on.
constexpr uint32_t kPass_rest_ms = 10;

struct tEngine {
  tInterface_spec* spec = nullptr;
  int choice = -1;
  int mode = -1;
  int previous_choice = -1;
  uint32_t idle_start = 0;
  int disabled[kMax_disabled_choices] = {};
  int disabled_count = 0;
  int typing_field = -1;
  int typing_suspended = 0;
  int typing_active = 0;
  int typing_ended = 0;
  int confirm_pressed = 0;
  int passes = 0;
  int mouse_was_down = 0;
  int shot_wanted = 0;
  int fade_up_wanted = 0;
};
tEngine gEngine;
int gScreen_shots = 0;

tN7_outlet* InterfaceOutlet() { return GetSoundOutlet(kSound_outlet_interface); }

void PlayInterfaceSound(int id) {
  if (tN7_outlet* outlet = InterfaceOutlet()) PlayGameSound(outlet, id);
}

int Layout() { return std::clamp(gGraf_spec_index, 0, 1); }

// The keys of one pass, each slot read once (key repeat keeps one key's state).
struct tPass_keys {
  int left, right, up, down, escape, confirm;
  int typed;  // the key for an open field, -1 none
};

tPass_keys ReadPassKeys() {
  tPass_keys k{};
  k.typed = -1;
  if (gEngine.typing_field >= 0) {
    const int key = GetPressedKey();
    k.up = key == kKey_up || key == kKey_pad_8;
    k.down = key == kKey_down || key == kKey_pad_2;
    k.escape = key == kKey_escape;
    // Suspended typing still takes the letters, but Left and Right move the
    // choice rather than the field's cursor.
    if (gEngine.typing_suspended) {
      k.left = key == kKey_left || key == kKey_pad_4;
      k.right = key == kKey_right || key == kKey_pad_6;
    }
    if (key >= 0 && key != kKey_caps_lock && !k.up && !k.down && !k.escape && !k.left && !k.right) k.typed = key;
    return k;
  }
  k.left = IsKeyPressed(kKey_left) | IsKeyPressed(kKey_pad_4);
  k.right = IsKeyPressed(kKey_right) | IsKeyPressed(kKey_pad_6);
  k.up = IsKeyPressed(kKey_up) | IsKeyPressed(kKey_pad_8);
  k.down = IsKeyPressed(kKey_down) | IsKeyPressed(kKey_pad_2);
  k.escape = IsKeyPressed(kKey_escape);
  k.confirm = IsKeyPressed(kKey_return) | IsKeyPressed(kKey_kp_enter);
  return k;
}

bool Move(const tInterface_moves& moves, int* choice, int* mode) {
  const int m = std::clamp(*mode, 0, 1);
  if (moves.step[m]) {
    *choice += moves.step[m];
    if (*choice < moves.minimum[m]) *choice = moves.maximum[m];
    if (*choice > moves.maximum[m]) *choice = moves.minimum[m];
    PlayInterfaceSound(kSound_choice_moved);
  }
  const int r = moves.routine[m] ? moves.routine[m](choice, mode) : 0;
  const int next = moves.new_mode[std::clamp(*mode, 0, 1)];
  if (next >= 0 && r == 0) *mode = next;
  return true;
}

// A click on one of the screen's areas: the area's choice and mode, then its
// routine; a click on a choice confirms it. A disabled choice's area takes no
// click: the move off it would confirm whatever choice it landed on.
int DispatchClick() {
  const int down = AnyMouseButtonDown();
  const int pressed = down && !gEngine.mouse_was_down;
  gEngine.mouse_was_down = down;
  const tInterface_spec* spec = gEngine.spec;
  if (!pressed || !spec->mouse_areas) return 0;
  int x = 0, y = 0;
  GetMousePosition(&x, &y);
  const int l = Layout();
  for (int i = 0; i < spec->mouse_area_count; ++i) {
    const tMouse_area& a = spec->mouse_areas[i];
    if (x < a.left[l] || x > a.right[l] || y < a.top[l] || y > a.bottom[l]) continue;
    if (a.choice >= 0 && IsChoiceDisabled(a.choice)) return 0;
    if (a.choice >= 0) {
      gEngine.choice = a.choice;
      gEngine.mode = a.mode;
    }
    const int r = a.click ? a.click(&gEngine.choice, &gEngine.mode, x, y) : 0;
    return a.choice >= 0 && r == 0;
  }
  return 0;
}

void RunAttractSequence() {
  FadePaletteDown();
  const int cursor_was_active = gCursor.active;
  if (cursor_was_active) EndCursor();
  SuspendPanelFlics();
  qv_pixelmap* saved_screen = CopyOfPixelmap(gBack_screen);
  qv_pixelmap* saved_palette = CopyOfPixelmap(GetCurrentPalette());
  if (tN7_outlet* outlet = InterfaceOutlet()) StopGameOutletSounds(outlet);
  PlayDemo();
  FadePaletteDown();
  SetPalette(gFront_end_palette);
  if (saved_screen && gBack_screen) QvPixelmapCopy(gBack_screen, saved_screen);
  if (saved_palette) SetPalette(saved_palette);
  PDPresentBackScreen(0);
  if (saved_screen) QvPixelmapFree(saved_screen);
  if (saved_palette) QvPixelmapFree(saved_palette);
  FadePaletteUp();
  if (cursor_was_active) StartCursor();
  ResumePanelFlics();
}

qv_pixelmap** SaveRectangles(const tInterface_spec* spec) {
  if (spec->saved_rectangle_count <= 0 || !spec->saved_rectangles || !gBack_screen) return nullptr;
  auto* saved = static_cast<qv_pixelmap**>(QvMemCalloc(static_cast<uint32_t>(spec->saved_rectangle_count),
                                                       static_cast<uint32_t>(sizeof(qv_pixelmap*)), kMem_misc));
  if (!saved) return nullptr;
  const int l = Layout();
  for (int i = 0; i < spec->saved_rectangle_count; ++i) {
    const tSaved_rectangle& r = spec->saved_rectangles[i];
    const int w = (r.right[l] - r.left[l] + 3) & ~3, h = r.bottom[l] - r.top[l];
    if (w <= 0 || h <= 0) continue;
    saved[i] = QvPixelmapAllocate(gBack_screen->type, w, h, nullptr, 0);
    if (saved[i]) QvPixelmapRectangleCopy(saved[i], 0, 0, gBack_screen, r.left[l], r.top[l], w, h);
  }
  return saved;
}

void FreeRectangles(const tInterface_spec* spec, qv_pixelmap** saved) {
  if (!saved) return;
  for (int i = 0; i < spec->saved_rectangle_count; ++i)
    if (saved[i]) QvPixelmapFree(saved[i]);
  QvMemFree(saved);
}

void ForEachAnimation(const tInterface_spec* spec, void (*action)(int descriptor)) {
  for (const tInterface_animation* group : spec->groups) {
    if (!group) continue;
    for (int i = 0; i < spec->group_count; ++i)
      if (group[i].descriptor > 0) action(group[i].descriptor);
  }
}

void DrawPass() {
  if (!gEngine.spec->draw || !gBack_screen) return;
  gEngine.spec->draw(gEngine.choice, gEngine.mode);
  if (gEngine.spec->typing) DrawRollingLetters();
  RestoreTransientBitmaps(0);
  AnimateCursor();
  // A faded screen comes up once this pass's picture is drawn: fading up
  // before it would show what the back screen held, such as the last menu
  // screen when the quit question opens in a race.
  if (gEngine.fade_up_wanted) EnsurePaletteUp();
  gEngine.fade_up_wanted = 0;
  PDPresentBackScreen(0);
  if (gEngine.passes == 1 || gEngine.shot_wanted) WriteInterfaceScreenShot();
  gEngine.shot_wanted = 0;
}

}  // namespace

void DisableChoice(int choice) {
  if (IsChoiceDisabled(choice) || gEngine.disabled_count >= kMax_disabled_choices) return;
  gEngine.disabled[gEngine.disabled_count++] = choice;
}

void EnableChoice(int choice) {
  int* end = gEngine.disabled + gEngine.disabled_count;
  int* at = std::remove(gEngine.disabled, end, choice);
  gEngine.disabled_count = static_cast<int>(at - gEngine.disabled);
}

int IsChoiceDisabled(int choice) {
  const int* begin = gEngine.disabled;
  const int* end = begin + gEngine.disabled_count;
  return std::find(begin, end, choice) != end;
}

void ChangeInterfaceSelection(const tInterface_spec* spec, int* previous, int* choice, int mode, int moving) {
  if (IsChoiceDisabled(*choice)) {
    if (!moving) {
      *choice = *previous;
    } else {
      const int m = std::clamp(mode, 0, 1);
      const int low = spec->up.minimum[m], high = spec->up.maximum[m];
      const int step = *choice > *previous ? 1 : -1;
      // Each choice of the range at most once, then back where it was.
      for (int tries = std::max(high - low + 1, 1); tries > 0 && IsChoiceDisabled(*choice); --tries) {
        *choice += step;
        if (*choice < low) *choice = high;
        if (*choice > high) *choice = low;
        if (*choice == *previous) break;
      }
      if (IsChoiceDisabled(*choice)) *choice = *previous;
    }
  }
  *previous = *choice;
}

void ChangeInterfaceSelectionTo(int choice, int mode) {
  if (!gEngine.spec) return;
  gEngine.choice = choice;
  gEngine.mode = mode;
  ChangeInterfaceSelection(gEngine.spec, &gEngine.previous_choice, &gEngine.choice, gEngine.mode, 1);
}

void SuspendTyping() { gEngine.typing_suspended = 1; }
void ResumeTyping() { gEngine.typing_suspended = 0; }
void StartKeyRepeatMode() { SetKeyRepeatMode(1); }
void EndKeyRepeatMode() { SetKeyRepeatMode(0); }
void StampIdleTime() { gEngine.idle_start = OsClockMs(); }

void OpenTypingField(int field, const char* text, int length) {
  gEngine.typing_field = field;
  gEngine.typing_active = 1;
  StartTyping(field, text, length);
}

int TypingField() { return gEngine.typing_field; }
int TypingEndedThisPass() { return gEngine.typing_ended; }
int FrontEndTextTyping() { return gEngine.typing_active && gEngine.typing_field >= 0; }

int InterfaceConfirmPressed() { return gEngine.confirm_pressed || InterfaceAnswersAtOnce(); }
int ConfirmOnKey(int*, int*) { return InterfaceConfirmPressed(); }
int InterfaceAnswersAtOnce() { return PictureWaitsSkipped(); }
int InterfaceChoice() { return gEngine.spec ? gEngine.choice : -1; }
int InterfaceMode() { return gEngine.spec ? gEngine.mode : -1; }
int InterfacePassCount() { return gEngine.passes; }

void WriteInterfaceScreenShot() {
  const char* folder = getenv("ROADMANGLER_SCREEN_SHOTS");
  if (!folder || !*folder || !gFront_screen) return;
  char path[1024];
  snprintf(path, sizeof path, "%s/screen%02d.bmp", folder, ++gScreen_shots);
  if (!WriteBmp24File(path, gFront_screen)) OsLog("Can't write the screen shot %s", path);
}

void WantInterfaceScreenShot() { gEngine.shot_wanted = 1; }

void FadeUpAfterDrawing() { gEngine.fade_up_wanted = 1; }

void ResetInterfaceEngine() {
  gEngine = tEngine{};
  gInterface_published_value = 0;
  gScreen_shots = 0;
}

int RunInterfaceScreen(tInterface_spec* spec, int initial_choice) {
  // 1.
  const int state_at_start = gProgram_state.program_state;
  tEngine saved = gEngine;
  gEngine = tEngine{};
  // Typing suspended around a screen stays so while it runs.
  gEngine.typing_suspended = saved.typing_suspended;
  gEngine.spec = spec;
  StartKeyRepeatMode();
  LoadInterfaceCursors();
  gInterface_published_value = spec->published_value;
  ForEachAnimation(spec, [](int d) { PreloadInterfaceFlic(d); });
  ClearFlicQueue();
  StampIdleTime();
  gEngine.choice = initial_choice;
  gEngine.mode = spec->initial_mode;
  gEngine.mouse_was_down = AnyMouseButtonDown();
  StartCursor();
  // 2.
  if (spec->typing) {
    CreateRollingLetters();
    LoadFont(kFont_typeable);
  }
  // 3.
  FreeShownPicture();
  for (tInterface_start start : spec->start)
    if (start) start();
  // 4., 5.
  ChangeInterfaceSelection(spec, &gEngine.previous_choice, &gEngine.choice, gEngine.mode, 0);
  // A screen that answers at once takes no time: nothing waits, nothing draws.
  const int at_once = InterfaceAnswersAtOnce();
  if (!at_once) WaitUntilNoKeys();
  qv_pixelmap** rectangles = SaveRectangles(spec);
  gEngine.previous_choice = gEngine.choice;

  int confirmed = 0, escaped = 0, timed_out = 0;
  for (;;) {
    ++gEngine.passes;
    gEngine.typing_ended = 0;
    // 6.1.
    if (gEngine.choice != gEngine.previous_choice)
      ChangeInterfaceSelection(spec, &gEngine.previous_choice, &gEngine.choice, gEngine.mode, 1);
    gEngine.previous_choice = gEngine.choice;
    // 6.2.
    ResetPollCounter();
    PollInputDevices();
    // The quit keys work on every screen, not only while one waits for keys.
    CheckQuitKeys();
    // The other players of a network game drop one silent for 20 s: while a
    // screen waits for the player (the quit question, the line-up) the
    // network is serviced, and the music.
    KeepServicesAlive();
    EndKeyRepeatMode();
    const int any = GetPressedKey();
    // A key restarts the idle timer; the cursor keeps no mouse-activity flag
    // for it to clear (its drawing follows the mouse alone).
    if (any != -1 && any != kKey_caps_lock) StampIdleTime();
    StartKeyRepeatMode();
    // 6.3.
    // Answering at once, the screen takes no keys: a key held for what
    // follows (a race's accelerator) moves nothing here.
    const tPass_keys keys = at_once ? tPass_keys{0, 0, 0, 0, 0, 0, -1} : ReadPassKeys();
    if (keys.left) Move(spec->left, &gEngine.choice, &gEngine.mode);
    if (keys.right) Move(spec->right, &gEngine.choice, &gEngine.mode);
    if (keys.up) Move(spec->up, &gEngine.choice, &gEngine.mode);
    if (keys.down) Move(spec->down, &gEngine.choice, &gEngine.mode);
    gEngine.confirm_pressed = keys.confirm | (at_once ? 0 : DispatchClick());
    if (keys.typed >= 0 && TypeKey(gEngine.typing_field, keys.typed) == kTyped_return) {
      // Return ends typing: the field keeps its text and the pass confirms.
      RemoveCursorLetter(gEngine.typing_field);
      gEngine.typing_ended = 1;
      gEngine.typing_active = 0;
      gEngine.typing_field = -1;
      gEngine.confirm_pressed = 1;
    }
    // 6.4.
    const int m = std::clamp(gEngine.mode, 0, 1);
    if (gEngine.typing_field >= 0 && !gEngine.typing_suspended && spec->typing_takes_choice[m] &&
        gEngine.choice != gEngine.typing_field) {
      gEngine.choice = gEngine.typing_field;
    }
    if (gEngine.choice != gEngine.previous_choice)
      ChangeInterfaceSelection(spec, &gEngine.previous_choice, &gEngine.choice, gEngine.mode, 1);
    // 6.5.
    const uint32_t now = OsClockMs();
    timed_out = spec->time_out_ms && now - gEngine.idle_start >= spec->time_out_ms;
    if (!spec->time_out_ms && now - gEngine.idle_start >= kAttract_idle_ms) {
      RunAttractSequence();
      StampIdleTime();
    }
    // 6.6.
    if (!at_once) DrawPass();
    // 6.7.
    const int cm = std::clamp(gEngine.mode, 0, 1);
    confirmed = spec->confirm[cm] ? spec->confirm[cm](&gEngine.choice, &gEngine.mode) : 1;
    // 6.8.
    escaped = 0;
    if (keys.escape) {
      PlayInterfaceSound(kSound_escape);
      const int em = std::clamp(gEngine.mode, 0, 1);
      escaped = spec->escape[em] ? spec->escape[em](&gEngine.choice, &gEngine.mode) : spec->escape_flag[em];
    }
    // 6.9.
    if (escaped && gEngine.typing_field >= 0 && !gEngine.typing_suspended) {
      char text[kMax_typed_text + 1] = {};
      int length = 0;
      if (spec->typing_restore) spec->typing_restore(gEngine.typing_field, text, &length);
      text[kMax_typed_text] = '\0';
      ShowTextInField(gEngine.typing_field, text);
      gEngine.typing_active = 0;
      gEngine.typing_field = -1;
      escaped = 0;
    }
    // 6.10.
    if (gEngine.choice != gEngine.previous_choice)
      ChangeInterfaceSelection(spec, &gEngine.previous_choice, &gEngine.choice, gEngine.mode, 1);
    // 6.11.
    if (state_at_start != kProgram_main_menu && gProgram_state.program_state == kProgram_main_menu) escaped = 1;
    // 6.12.
    const int done = spec->done ? spec->done(&gEngine.choice, &gEngine.mode) : 0;
    if (done || confirmed || timed_out || escaped) break;
    OsSleepMs(kPass_rest_ms);
  }
  // 7.
  gEngine.typing_active = 0;
  if (spec->typing) {
    FreeRollingLetters();
    DisposeFont(kFont_typeable);
  }
  FreeRectangles(spec, rectangles);
  RestoreTransientBitmaps(1);
  FlushFlicQueue();
  ForEachAnimation(spec, [](int d) { FreeInterfaceFlic(d); });
  // 8.
  if (gEngine.choice == spec->escape_choice) {
    escaped = 1;
    confirmed = 0;
  }
  if (escaped) gEngine.choice = spec->escape_choice;
  const int answer =
      spec->result ? spec->result(gEngine.choice, gEngine.mode, confirmed, escaped, timed_out) : gEngine.choice;
  gInterface_published_value = 0;
  EndCursor();
  FreeInterfaceCursors();
  EndKeyRepeatMode();
  // A screen run from another screen's routine leaves that one's state as it
  // was, but for the idle timer: it is the clock of the last key, and keys on
  // this screen (the quit question's) are that one's player's too.
  const int passes = gEngine.passes;
  const uint32_t idle_start = gEngine.idle_start;
  gEngine = saved;
  if (!gEngine.spec) gEngine.passes = passes;
  gEngine.idle_start = idle_start;
  return answer;
}
