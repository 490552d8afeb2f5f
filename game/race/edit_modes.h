// The in-race edit modes (key layers, of which only "Options" has keys: the
// render-detail switches), the typed-code table that would unlock them, give
// power-ups, complete a lap or allow flight, and the developer's damage keys.
// The key-state layer never composes typed codes, so no code ever matches and
// the edit keys stay locked.
#pragma once

#include <array>
#include <cstdint>

constexpr int kEdit_mode_count = 11;
constexpr int kEdit_key_count = 18;
constexpr int kEdit_entries_per_mode = kEdit_key_count * 8;  // Shift 4, Alt 2, Ctrl 1
// The two permission words a typed code can store: the first allows the edit
// keys in every game, the second only outside network games.
constexpr uint32_t kEdit_permission_everywhere = 0x5EC0A1F1u;
constexpr uint32_t kEdit_permission_single = 0x5EC0A1F2u;

extern int32_t gEdit_mode;
extern uint32_t gEdit_permission;
extern const char* const kEdit_mode_names[kEdit_mode_count];

using tEdit_handler = void (*)();
// The edit-key table: mode x 144 + key x 8 + (4 Shift) + (2 Alt) + (1 Ctrl).
tEdit_handler EditKeyHandler(int mode, int key, int shift, int alt, int ctrl);

// What the modes above "Options" do, from the editors above the cars (the
// wiring installs them): whether a mode has keys, a mode's edit key (1 when
// it did something) and what entering and leaving a mode does.
struct tEdit_mode_hooks {
  int (*mode_has_keys)(int mode);
  int (*edit_key)(int mode, int key, int shift, int alt, int ctrl);
  void (*enter_mode)(int mode);
  void (*leave_mode)(int mode);
};
void SetEditModeHooks(const tEdit_mode_hooks* hooks);  // NULL: none

// Key command 18: the next edit mode that has keys (back with Shift), shown
// as "Edit mode: %s"; without permission the mode becomes 0 and nothing shows.
void CycleEditMode();
// Edit keys 0..16 (key-command rows 10-26): the table's handler for the
// mode, key and modifiers, when permitted.
void EditKey(int key);
void EditKey0();
void EditKey1();
void EditKey2();
void EditKey3();
void EditKey4();
void EditKey5();
void EditKey6();
void EditKey7();
void EditKey8();
void EditKey9();
void EditKey10();
void EditKey11();
void EditKey12();
void EditKey13();
void EditKey14();
void EditKey15();
void EditKey16();

// One row of the typed-code table: the code pair and what it does.
struct tCheat_code {
  uint32_t code1;
  uint32_t code2;
  void (*handler)(uint32_t argument);
  uint32_t argument;
};
constexpr int kCheat_code_rows = 42;
extern const std::array<tCheat_code, kCheat_code_rows + 1> kCheat_codes;  // the last row's handler is NULL
// The typed-code detector (from the in-race service): looks the typed pair
// up in the table; in network games the code is announced instead.
void CheckCheatCodes();
// The typed codes' handlers.
void EnableEditKeys(uint32_t permission);
void GivePowerup(uint32_t index);
void EnableLiftOff(uint32_t);
// The main loop's hooks around the race loop. A developer's run may allow
// the edit keys outside network games (ROADMANGLER_EDIT_KEYS); leaving the
// race leaves the edit mode.
void EditModeEnterRace();
void EditModeLeaveRace();

// Developer operations without a key: 21 more damage on one unit of the
// player's car, then its damage effects; the driver's unit to 80 (or 2 more).
void DebugDamageUnit(int unit);
void DebugDamageDriver();
// The view layout commands: the head-up slide to layout 1, back to the normal
// layout 2, or to layout 3. Only the slide they queue runs them, so the race
// stays in layout 2.
void ToggleViewLayout1();
void ReturnToViewLayout2();
void ToggleViewLayout3();

// Reset for tests: no permission, mode 0.
void ResetEditModes();
