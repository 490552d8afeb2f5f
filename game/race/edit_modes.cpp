// The edit modes and their key table, the typed-code table and the
// developer's damage keys.
#include "game/race/edit_modes.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cars/car_damage.h"
#include "cars/car_set_up.h"
#include "cars/powerups.h"
#include "frontend/headup.h"
#include "game/net/net_messages.h"
#include "game/race/race_structure.h"
#include "game/race/toggles_and_chat.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "services/game_clock.h"
#include "services/key_state.h"

// Routes the in-race edit keys and the typed codes to the functions they trigger. A key press goes
// through EditKey, which tries the fixed handler table first and then the hook installed by
// SetEditModeHooks; CycleEditMode asks the same set of hooks which modes have keys. Both test
// gEdit_permission against the network mode on each press and fall back to mode 0 when editing is
// not allowed. The permission is stored by EnableEditKeys, reached through the code table, or by
// EditModeEnterRace.
int32_t gEdit_mode = 0;
uint32_t gEdit_permission = 0;

const char* const kEdit_mode_names[kEdit_mode_count] = {
    "Options", "Cheat",    "Accessories",   "Powerups", "Special Volumes", "Pedestrians",
    "AI Cars", "Gurn-cam", "Depth effects", "Damage",   "Crush Test",
};

namespace {

constexpr int kEdit_text_key = 4;
constexpr int kEdit_text_font = -4;
constexpr int kText_cheat_announced = 225;
constexpr int kText_cheat_refused = 224;
constexpr int kDebug_damage = 21;

bool Permitted() {
  // Asked again at each press, so the single-game permission stops counting while a network game
  // is on and counts again afterwards. The starting value 0 equals neither word.
  return gEdit_permission == kEdit_permission_everywhere ||
         (gEdit_permission == kEdit_permission_single && gNet_mode == eNet_mode_none);
}

// Mode 0's entries: edit keys 8 to 14, plain and with Shift.
struct tOptions_entry {
  int key;
  tEdit_handler plain;
  tEdit_handler shifted;
};
constexpr tOptions_entry kOptions_keys[] = {
    {8, CycleCarSimplification, CycleCarTexturing},
    {9, CycleShadowMode, ToggleSmoke},
    {10, CycleWallTexturing, CycleRoadTexturing},
    {11, ToggleSkyTexture, ToggleDepthCueing},
    {12, CycleYonFactor, ToggleAccessories},
    {13, DecreaseYon, IncreaseYon},
    {14, CycleSoundDetail, nullptr},
};

constexpr std::array<tEdit_handler, kEdit_mode_count * kEdit_entries_per_mode> MakeEditTable() {
  // Places not filled below stay null. Mode 0 adds nothing to the index, so key 10 lands at 80
  // and, with Shift, at 84; the Alt and Ctrl places beside them stay empty, and those combinations
  // do nothing in mode 0.
  std::array<tEdit_handler, kEdit_mode_count * kEdit_entries_per_mode> table{};
  for (const tOptions_entry& e : kOptions_keys) {
    table[static_cast<size_t>(e.key * 8)] = e.plain;
    table[static_cast<size_t>(e.key * 8 + 4)] = e.shifted;
  }
  return table;
}
constexpr auto kEdit_table = MakeEditTable();

// Drops the argument so that CompleteLap fits the table's handler type.
void CompleteLapCode(uint32_t) { CompleteLap(); }

// The code pair of row n: any values, the same on every machine.
constexpr uint32_t Code1(int n) { return 0xC0DE0000u + static_cast<uint32_t>(n); }
constexpr uint32_t Code2(int n) { return 0x7E570000u ^ static_cast<uint32_t>(n * 0x9E37); }

constexpr uint32_t kGiven_powerups[38] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                          20, 21, 22, 23, 24, 25, 26, 27, 32, 35, 36, 37, 38, 39, 41, 42, 43, 44, 45};

// Four single rows and 38 power-ups make the 42 of kCheat_code_rows, so adding or removing a row
// means changing that constant too. The null handler of the last row is what ends the search in
// CheckCheatCodes.
constexpr std::array<tCheat_code, kCheat_code_rows + 1> MakeCheatCodes() {
  std::array<tCheat_code, kCheat_code_rows + 1> rows{};
  int n = 0;
  rows[n] = {Code1(n), Code2(n), EnableEditKeys, kEdit_permission_everywhere}, ++n;
  rows[n] = {Code1(n), Code2(n), EnableEditKeys, kEdit_permission_single}, ++n;
  rows[n] = {Code1(n), Code2(n), EnableLiftOff, 1}, ++n;
  rows[n] = {Code1(n), Code2(n), CompleteLapCode, 0}, ++n;
  for (uint32_t index : kGiven_powerups) rows[n] = {Code1(n), Code2(n), GivePowerup, index}, ++n;
  rows[n] = {0, 0, nullptr, 0};
  return rows;
}

void ShowEditText(int ms, const char* text) { NewTextHeadup(kEdit_text_key, 0, ms, kEdit_text_font, text, 0); }

tEdit_mode_hooks gEdit_hooks = {};

bool ModeHasKeys(int mode) { return mode == 0 || (gEdit_hooks.mode_has_keys && gEdit_hooks.mode_has_keys(mode)); }

// The leave hook runs while gEdit_mode still holds the old mode, the enter hook once it holds the
// new one. Choosing the current mode again calls neither.
void ChangeEditMode(int mode) {
  if (mode == gEdit_mode) return;
  if (gEdit_hooks.leave_mode) gEdit_hooks.leave_mode(gEdit_mode);
  gEdit_mode = mode;
  if (gEdit_hooks.enter_mode) gEdit_hooks.enter_mode(gEdit_mode);
}

}  // namespace

const std::array<tCheat_code, kCheat_code_rows + 1> kCheat_codes = MakeCheatCodes();

tEdit_handler EditKeyHandler(int mode, int key, int shift, int alt, int ctrl) {
  // These bounds keep the index inside the table: mode 10, key 17 and all three modifiers give
  // 1440 + 136 + 7 = 1583, the last of its 1584 places.
  if (mode < 0 || mode >= kEdit_mode_count || key < 0 || key >= kEdit_key_count) return nullptr;
  return kEdit_table[static_cast<size_t>(mode * kEdit_entries_per_mode + key * 8 + (shift ? 4 : 0) + (alt ? 2 : 0) +
                                         (ctrl ? 1 : 0))];
}

// Copies the structure, so the caller's need not outlive the call. The edit mode stays as it is
// and no leave or enter hook runs.
void SetEditModeHooks(const tEdit_mode_hooks* hooks) { gEdit_hooks = hooks ? *hooks : tEdit_mode_hooks{}; }

void CycleEditMode() {
  if (!Permitted()) {
    ChangeEditMode(0);
    return;
  }
  // Only the modes with keys can be chosen: mode 0, and the modes the
  // placement and volume editors claim for their keys.
  int mode = gEdit_mode;
  if (KeySlot(kKey_shift)) {
    // Going back does not wrap: from mode 0 the step to -1 is turned into 0 again.
    do --mode;
    while (mode > 0 && !ModeHasKeys(mode));
    if (mode < 0) mode = 0;
  } else {
    // Going forward wraps. With keys in modes 0 and 4 only, mode 4 tries 5 to 10, reaches 11 and
    // becomes 0.
    do ++mode;
    while (mode < kEdit_mode_count && !ModeHasKeys(mode));
    if (mode >= kEdit_mode_count) mode = 0;
  }
  ChangeEditMode(mode);
  char text[64];
  snprintf(text, sizeof text, "Edit mode: %s", kEdit_mode_names[gEdit_mode]);
  ShowEditText(2000, text);
}

void EditKey(int key) {
  if (!Permitted()) {
    ChangeEditMode(0);
    return;
  }
  const int shift = KeySlot(kKey_shift) != 0, alt = KeySlot(kKey_alt) != 0;
  const int ctrl = KeySlot(kKey_ctrl) || KeySlot(kKey_ctrl_too);
  // A table entry wins over the hook, and the hook is not asked in mode 0.
  if (tEdit_handler h = EditKeyHandler(gEdit_mode, key, shift, alt, ctrl))
    h();
  else if (gEdit_mode != 0 && gEdit_hooks.edit_key)
    gEdit_hooks.edit_key(gEdit_mode, key, shift, alt, ctrl);
}

void EditKey0() { EditKey(0); }
void EditKey1() { EditKey(1); }
void EditKey2() { EditKey(2); }
void EditKey3() { EditKey(3); }
void EditKey4() { EditKey(4); }
void EditKey5() { EditKey(5); }
void EditKey6() {}  // the seventh edit key has no handler in any mode
void EditKey7() { EditKey(7); }
void EditKey8() { EditKey(8); }
void EditKey9() { EditKey(9); }
void EditKey10() { EditKey(10); }
void EditKey11() { EditKey(11); }
void EditKey12() { EditKey(12); }
void EditKey13() { EditKey(13); }
void EditKey14() { EditKey(14); }
void EditKey15() { EditKey(15); }
void EditKey16() { EditKey(16); }

void CheckCheatCodes() {
  const uint32_t* pair = GetTypedCodePair();
  if (!pair || pair[0] == 0) return;
  // The handler is tested before the codes so that the search stops at the last row.
  const tCheat_code* row = kCheat_codes.data();
  while (row->handler && (row->code1 != pair[0] || row->code2 != pair[1])) ++row;
  if (!row->handler) return;
  if (gNet_mode == eNet_mode_none) {
    row->handler(row->argument);
    return;
  }
  // In a network game the argument decides: only a row carrying the everywhere permission runs,
  // and the others just send the refusal text. The power-up indices end at 45, so none can be
  // mistaken for it.
  const bool announced = row->argument == kEdit_permission_everywhere;
  char text[128];
  snprintf(text, sizeof text, "%s %s", gProgram_state.net_name,
           GetMiscText(announced ? kText_cheat_announced : kText_cheat_refused));
  if (announced) {
    NetBroadcastAndShowText(text);
    row->handler(row->argument);
  } else {
    NetSendTextToAll(text);
  }
}

void EnableEditKeys(uint32_t permission) {
  if (gNet_mode == eNet_mode_none) ShowEditText(3000, "You Cheat!");
  // Must be stored before cycling, since CycleEditMode checks it and would otherwise only return
  // to mode 0.
  gEdit_permission = permission;
  CycleEditMode();
}

void GivePowerup(uint32_t index) { CollectPowerup(&gProgram_state.player_car, static_cast<int>(index)); }

void EnableLiftOff(uint32_t) {
  gLift_off_available = 1;
  // Network games force flight off, whatever it was before.
  if (gNet_mode != eNet_mode_none) {
    gFlight_mode = 0;
    gLift_off_available = 0;
    return;
  }
  gFlight_mode = !gFlight_mode;
  ShowEditText(500, gFlight_mode ? "We have lift off!!" : "Back down to Earth");
  gLift_off_available = gFlight_mode;
}

void EditModeEnterRace() {
  const char* allowed = getenv("ROADMANGLER_EDIT_KEYS");
  // Only exactly "0" or an empty value counts as off. EditModeLeaveRace does not take this
  // permission back.
  if (allowed && allowed[0] && strcmp(allowed, "0") != 0) gEdit_permission = kEdit_permission_single;
}
void EditModeLeaveRace() { ChangeEditMode(0); }

void DebugDamageUnit(int unit) {
  tCar_spec* car = &gProgram_state.player_car;
  AddDamageToUnit(car, unit, kDebug_damage);
  UpdateDamageEffects(car);
}

void DebugDamageDriver() {
  tCar_spec* car = &gProgram_state.player_car;
  const int level = car->damage_units[kUnit_driver].level;
  // A level of 50 gets 30 more; a level of 85 gets 2.
  AddDamageToUnit(car, kUnit_driver, level >= 80 ? 2 : 80 - level);
}

void ToggleViewLayout1() { StartViewTransition(1); }
void ReturnToViewLayout2() { StartViewTransition(2); }
void ToggleViewLayout3() { StartViewTransition(3); }

void ResetEditModes() {
  gEdit_mode = 0;
  gEdit_permission = 0;
  // Drops the hooks without calling leave_mode, so they must be installed again before the higher
  // modes have keys.
  gEdit_hooks = {};
}
