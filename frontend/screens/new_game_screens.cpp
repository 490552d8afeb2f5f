// The new-game screens.
#include "frontend/screens/new_game_screens.h"

#include <algorithm>
#include <cstdio>

#include "frontend/cursor.h"
#include "frontend/cutscenes.h"
#include "frontend/rolling_letters.h"
#include "frontend/screens/main_menu.h"
#include "frontend/screens/screen_drawing.h"
#include "game/data/flic_files.h"
#include "game/data/options.h"
#include "game/data/races.h"
#include "game/drawing/flics.h"
#include "game/drawing/fonts.h"
#include "game/drawing/graf_data.h"
#include "game/net/network.h"
#include "game/records/program_state.h"
#include "os/os.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"

namespace {

constexpr int kName_places = 13;
constexpr int kCharacter_back = 2;
constexpr int kDifficulty_back = 3;
const char* const kPortraits[2] = {"KRUNK.FLI", "VELVA.FLI"};

struct tPortrait {
  void* data;
  uint32_t size;
};
tPortrait gPortraits[2];
int gName_typed_for = -1;  // the character whose name Return ended, -1 none

int ToBack(int* choice, int*) {
  *choice = kCharacter_back;
  return 0;
}
int ToCharacters(int* choice, int*) {
  *choice = 1;
  return 0;
}

int CharacterConfirm(int* choice, int*) {
  if (TypingEndedThisPass()) {
    gName_typed_for = *choice;
    return 1;
  }
  if (TypingField() >= 0 || !InterfaceConfirmPressed()) return 0;
  if (InterfaceAnswersAtOnce() || *choice < 0 || *choice > 1) return 1;
  // Return on a driver opens the name for typing; Return again starts.
  OpenTypingField(*choice, gProgram_state.player_names[*choice], kName_places);
  return 0;
}

// While a name is typed on a driver: text 191 in GRNLIT at the driver's
// prompt place, blinking with bit 8 of the clock (alternate 256 ms).
void DrawNameTypingPrompt(int choice) {
  if (!FrontEndTextTyping() || (choice != 0 && choice != 1) || !(OsClockMs() & 0x100)) return;
  const tGraf_data& g = *gGraf_data;
  DrawFontLabel(kFont_grnlit, g.choose_prompt_x[choice], g.choose_prompt_y, GetMiscText(191));
}

void DrawCharacterChoice(int choice, int mode) {
  BeginInterfaceDrawing(GetMiscText(143));
  ServicePanelFlics(1);
  const tGraf_data& g = *gGraf_data;
  for (int i = 0; i < 2; ++i) {
    const int* p = g.choose_panels[i];
    DrawHighlightFrame(p[0] - 2, p[1] - 2, p[2] + 1, p[3] + 1, mode == 0 && choice == i);
  }
  DrawNameTypingPrompt(choice);
  DrawButton(130, 180, 60, "Back", choice == kCharacter_back, 0);
  if (TypingField() < 0) DrawLabelCentred(kMenu_width / 2, 30, "Return names the driver, then starts", kLabel_dim);
}

void DrawDifficulty(int choice, int) {
  BeginInterfaceDrawing(GetMiscText(277));
  const char* labels[4] = {GetMiscText(278), GetMiscText(279), GetMiscText(280), "Back"};
  DrawButtonColumn(labels, 4, 0, choice, 110, 56, 100, 20);
}

constexpr tMouse_area kCharacter_areas[] = {
    {{24, 24}, {40, 40}, {152, 152}, {140, 140}, 0, 0, 0, nullptr},
    {{168, 168}, {40, 40}, {296, 296}, {140, 140}, 1, 0, 0, nullptr},
    ButtonArea(130, 180, 60, kCharacter_back, 1),
};
constexpr auto kDifficulty_areas = ButtonColumnAreas<4>(110, 56, 100, 20);

// The character choice opens with NEWGCOME and closes with NEWGAWAY; a
// driver's panel glows and flashes with NEWGHLGL and NEWGHLFL (its glow also
// its press), the back button as every button, pressed with CANBUTIN.
constexpr int kFlic_character_opening = 80, kFlic_character_closing = 81;
constexpr int kFlic_driver_glow = 83, kFlic_driver_flash = 82;
constexpr auto kCharacter_flics =
    ChoiceFlicGroups({FlicsAt(kCharacter_areas[0], kFlic_driver_glow, kFlic_driver_flash, kFlic_driver_glow),
                      FlicsAt(kCharacter_areas[1], kFlic_driver_glow, kFlic_driver_flash, kFlic_driver_glow),
                      ButtonFlicsAt(kCharacter_areas[2], kFlic_cancel_pressed)});

// The difficulty opens with SKILCOME and closes with SKILAWAY (its fourth
// word alone); each difficulty glows and flashes with its own (SKILL1,
// SKILL2, SKILL3: GL, FL) and is pressed with SKILLIN.
constexpr int kFlic_skill_opening = 110, kFlic_skill_closing = 111, kFlic_skill_pressed = 117;
constexpr auto kDifficulty_flics = ChoiceFlicGroups({FlicsAt(kDifficulty_areas[0], 116, 115, kFlic_skill_pressed),
                                                     FlicsAt(kDifficulty_areas[1], 119, 118, kFlic_skill_pressed),
                                                     FlicsAt(kDifficulty_areas[2], 121, 120, kFlic_skill_pressed),
                                                     ButtonFlicsAt(kDifficulty_areas[3], kFlic_cancel_pressed)});

tInterface_spec MakeCharacterSpec() {
  tInterface_spec s{};
  s.left = StepMoves(-1, 0, 1);
  s.right = StepMoves(1, 0, 1);
  s.left.step[1] = s.right.step[1] = 0;
  s.up = {{1, 0}, {0, 0}, {0, 2}, {1, 2}, {ToBack, ToCharacters}};
  s.down = s.up;
  // The drivers wait for Return, the back button for a confirm key: on its
  // first pass the screen would take the first driver unasked.
  s.confirm[0] = CharacterConfirm;
  s.confirm[1] = ConfirmOnKey;
  s.escape_flag[0] = s.escape_flag[1] = 1;
  s.draw = DrawCharacterChoice;
  s.start[0] = CharacterChoiceStart;
  s.start[1] = StartCharacterPanels;
  s.result = CharacterChoiceResult;
  s.typing = 1;
  s.typing_takes_choice[0] = 1;
  s.typing_restore = RestorePlayerName;
  s.escape_choice = kCharacter_back;
  s.mouse_area_count = 3;
  s.mouse_areas = kCharacter_areas;
  SetScreenFlics(
      &s, {kFlic_character_opening, 0, kFlic_character_closing, kFlic_character_closing, kFlic_character_closing}, 0,
      kCharacter_flics);
  return s;
}

tInterface_spec MakeDifficultySpec() {
  tInterface_spec s = ButtonMenuSpec(DrawDifficulty, kDifficulty_areas, kDifficulty_back);
  SetScreenFlics(&s, {kFlic_skill_opening, 0, 0, kFlic_skill_closing, 0}, 0, kDifficulty_flics);
  return s;
}

void FreePortraits() {
  for (tPortrait& p : gPortraits) FreeFlicInMemory(&p.data, &p.size);
}

}  // namespace

tInterface_spec gCharacter_spec = MakeCharacterSpec();
tInterface_spec gDifficulty_spec = MakeDifficultySpec();

void CharacterChoiceStart() {
  const tGraf_data& g = *gGraf_data;
  gName_typed_for = -1;
  for (int i = 0; i < 2; ++i) {
    SetTypingFieldPosition(i, g.choose_name_x[i], g.choose_name_y);
    // The drums draw random letters: a screen that answers at once shows
    // nothing and leaves the random numbers as they were.
    if (!InterfaceAnswersAtOnce())
      RollText(gProgram_state.player_names[i], g.choose_name_x[i], g.choose_name_y, kRolling_letter);
    if (!gPortraits[i].data && !LoadFlicIntoMemory(kPortraits[i], &gPortraits[i].data, &gPortraits[i].size))
      FatalError(kFatal_mug_shot);
    const int* p = g.choose_panels[i];
    InitPanelFlic(i, p[0], p[1], p[2] - p[0], p[3] - p[1]);
  }
}

void StartCharacterPanels() {
  for (int i = 0; i < 2; ++i) StartPanelFlic(i, gPortraits[i].data, gPortraits[i].size);
}

void RestorePlayerName(int field, char* text, int* length) {
  snprintf(text, kPlayer_name_size, "%s", gProgram_state.player_names[std::clamp(field, 0, 1)]);
  *length = kName_places;
}

int CharacterChoiceResult(int choice, int, int, int, int) {
  RestoreTransientBitmaps(1);
  for (int i = 0; i < 2; ++i) DisposePanelFlic(i);
  FreePortraits();
  if (choice == 0 || choice == 1) {
    gProgram_state.player_character = choice;
    // Only a name typed here: the typed text is shared by every field, and
    // a driver taken without typing (the screen answering at once) would
    // otherwise get another field's text, or none, in place of its name.
    if (gName_typed_for == choice) GetTypedText(gProgram_state.player_names[choice], kName_places);
  }
  return choice;
}

int RunNewGameScreens() {
  static tProgram_state saved;
  saved = gProgram_state;
  for (;;) {
    LoadFont(kFont_grnlit);
    const int c = RunInterfaceScreen(&gCharacter_spec, std::clamp(gProgram_state.player_character, 0, 1));
    DisposeFont(kFont_grnlit);
    if (c != 0 && c != 1) {
      gProgram_state = saved;
      return 0;
    }
    const int d = RunInterfaceScreen(&gDifficulty_spec, std::clamp(gProgram_state.difficulty, 0, 2));
    if (d < 0 || d > 2) continue;
    gProgram_state.difficulty = d;
    // Screens that answer at once play no film (nor draw its random choice).
    if (!InterfaceAnswersAtOnce()) PlayGarageCutscene();
    ShowLoadingScreen();
    gNet_mode = eNet_mode_none;
    BeginGameAt(0);
    FreeFlicGroup(4);
    return 1;
  }
}

void ResetNewGameScreens() {
  FreePortraits();
  gName_typed_for = -1;
}
