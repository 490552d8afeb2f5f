// The key-command table with its press rules, the player car's controls and
// the camera key bits.
#include "game/race/key_commands.h"

#include <algorithm>

#include "cars/car_recovery.h"
#include "cars/crush/crush_impacts.h"
#include "cars/powerup_handlers.h"
#include "cars/powerups.h"
#include "frontend/headup.h"
#include "frontend/headup_map.h"
#include "frontend/map_window.h"
#include "frontend/movie/movie_recorder.h"
#include "frontend/screens/interface_engine.h"
#include "frontend/screens/race_screens.h"
#include "game/data/headup_map.h"
#include "game/data/options.h"
#include "game/race/camera.h"
#include "game/race/edit_modes.h"
#include "game/race/frame_render.h"
#include "game/race/race_structure.h"
#include "game/race/toggles_and_chat.h"
#include "game/records/car.h"
#include "game/records/frame_timing.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/replay/replay_buffer.h"
#include "os/os.h"
#include "physics/zolt/zolt_types.h"
#include "platform/screen.h"
#include "services/game_clock.h"
#include "services/key_state.h"
#include "sound/game_sound.h"

namespace {

// Turns key and stick states into one-shot commands, car controls and camera bits.
// CheckKeyCommands walks gKey_commands and calls a row's handler when the row's state goes from 0
// to 1, with last_state as the memory between polls. ReadCarControls instead rebuilds the player
// car's control word from the held keys on each call and looks at the previous word to find fresh
// presses. ReadCameraAndMapKeys hands held keys either to the head-up map or to gCamera_motion.
// The handlers take no arguments, so the table can call them directly.
constexpr int kNo_key = -2;
constexpr int kAnalogue_max = 65535;
constexpr int kAccelerating_stick = 32000;
constexpr int kMap_text_first = 254;
constexpr int kCamera_mode_texts = 262;

// A key map entry on a stick direction: the command is analogue.
bool OnStick(int command) { return KeyMapSlot(command) >= kFirst_direction_slot; }

// Relies on the modifier key slots being consecutive from kKey_shift to kKey_ctrl_too.
bool ModifierHeld() {
  for (int slot = kKey_shift; slot <= kKey_ctrl_too; ++slot)
    if (KeySlot(slot)) return true;
  return false;
}

// 0 or 1: the offset from kMap_text_first of the text that the next ToggleMapFlag shows.
int gMap_flag = 0;

}  // namespace

// Rows are independent, so one key may sit in several: key 57 has a row alone and three with a
// second key. The row alone sets no_modifiers, which keeps it quiet while a modifier is held. If
// kKey_command_count exceeded the rows written here, the rest would be zero-filled, and the poll
// passes over their null handlers.
tKey_command gKey_commands[kKey_command_count] = {
    {74, kNo_key, 1, 1, 0, ToggleCarDoors},
    {57, kNo_key, 1, 1, 0, ToggleFullMap},
    {57, 8, 1, 1, 0, ToggleHeadupMap},
    {57, 7, 1, 1, 0, ToggleMapFlag},
    {57, 9, 1, 1, 0, ToggleMapTransparency},
    {60, kNo_key, 1, 1, 0, RequestCarRecovery},
    {4, 7, 1, 1, 0, AbandonRace},
    {37, kNo_key, 0, 1, 0, ToggleSound},
    {5, 8, 0, 1, 0, [] { DumpScreen(); }},
    {18, kNo_key, 0, 0, 0, CycleEditMode},
    {19, kNo_key, 1, 0, 0, EditKey0},
    {20, kNo_key, 1, 0, 0, EditKey1},
    {21, kNo_key, 1, 0, 0, EditKey2},
    {22, kNo_key, 1, 0, 0, EditKey3},
    {23, kNo_key, 1, 0, 0, EditKey4},
    {24, kNo_key, 1, 0, 0, EditKey5},
    {25, kNo_key, 1, 0, 0, EditKey6},
    {15, kNo_key, 1, 0, 0, EditKey7},
    {38, kNo_key, 1, 0, 0, EditKey8},
    {39, kNo_key, 1, 0, 0, EditKey9},
    {40, kNo_key, 1, 0, 0, EditKey10},
    {41, kNo_key, 1, 0, 0, EditKey11},
    {42, kNo_key, 1, 0, 0, EditKey12},
    {43, kNo_key, 1, 0, 0, EditKey13},
    {44, kNo_key, 1, 0, 0, EditKey14},
    {16, kNo_key, 1, 0, 0, EditKey15},
    {17, kNo_key, 1, 0, 0, EditKey16},
    {11, 7, 1, 1, 0, ToggleLiftOff},
    {65, kNo_key, 1, 0, 0, ShrinkView},
    {66, kNo_key, 1, 0, 0, EnlargeView},
    {67, kNo_key, 1, 0, 0, BuyArmour},
    {68, kNo_key, 1, 0, 0, BuyPower},
    {69, kNo_key, 1, 0, 0, BuyOffence},
    {70, kNo_key, 1, 0, 0, WatchNextNetPlayer},
    {71, kNo_key, 1, 0, 0, StartChat},
    {72, kNo_key, 1, 0, 0, ShowTrackedOpponent},
    {73, kNo_key, 1, 0, 0, CycleTrackedOpponent},
    {62, kNo_key, 1, 0, 0, ToggleHeldPowerupList},
    {63, kNo_key, 1, 0, 0, SelectNextHeldPowerup},
    {64, kNo_key, 1, 0, 0, SelectPreviousHeldPowerup},
    {75, kNo_key, 1, 0, 0, CameraModeKey},
    {46, kNo_key, 1, 1, 0, ToggleInCarView},
    // Not a developer's key here: the movie recorder is reached only through
    // this row, which starts or pauses a movie while the replay is on.
    {58, 7, 1, 1, 0, ToggleMovieCapture},
};

// With last_state cleared, a key still held from before the reset counts as a new press at the
// next poll.
void ResetKeyCommands() {
  for (tKey_command& row : gKey_commands) row.last_state = 0;
  gMap_flag = 0;
}

int CheckKeyCommands(int in_race) {
  const uint32_t before = OsClockMs();
  CheckQuitKeys();
  // The quit question's time is left out of the race (lost time on the timer).
  AddBlockedTime(OsClockMs() - before);
  RepollInputIfStale();
  // Sampled once for the whole poll, so a row that opens the chat does not silence the rows after
  // it until the next call.
  const bool typing = ChatTypingActive() || FrontEndTextTyping();
  int fired = 0;
  for (tKey_command& row : gKey_commands) {
    if (row.race_only && !in_race) continue;
    const bool single = row.second_key == kNo_key;
    // While text is typed, rows without a second key are skipped with last_state untouched. The
    // key that opened the chat therefore still has state 1 afterwards, and must be seen released
    // before it can fire again.
    if (single && typing) continue;
    int state = 0;
    if (ReadCommandKeyState(row.key)) {
      if (!single)
        state = IsCommandKeyPressed(row.second_key) != 0;
      else
        state = !row.no_modifiers || !ModifierHeld();
    }
    // A held key fires once, since its state then equals last_state. The state includes the
    // modifier rule: holding Shift and then a no_modifiers key gives 0, and letting go of Shift
    // with the key still down gives 1 and fires.
    if (state == row.last_state) continue;
    row.last_state = state;
    if (state && row.handler) {
      row.handler();
      ++fired;
    }
  }
  if (in_race && !ActionReplayPlaying()) PollCarControls();
  return fired;
}

void ReadCarControls() {
  RepollInputIfStale();
  tCar_spec* car = &gProgram_state.player_car;
  // While chatting the car gets no input: no control bits, and -1 for each analogue value. Because
  // the control word is zeroed, a change-down key held through the chat counts as a first press
  // afterwards.
  if (ChatTypingActive()) {
    car->control_flags = 0;
    car->joystick_left = car->joystick_right = car->joystick_accel = car->joystick_brake = -1;
    return;
  }
  const uint32_t previous = car->control_flags;
  uint32_t flags = 0;
  int left = -1, right = -1, accel = -1, brake = -1;
  if (OnStick(kCommand_steer_left) || OnStick(kCommand_steer_right)) {
    left = JoystickAmount(KeyMapSlot(kCommand_steer_left));
    right = JoystickAmount(KeyMapSlot(kCommand_steer_right));
    // A negative amount means no analogue value. With steering on a stick and neither side
    // deflected, left becomes 0, so the car still sees analogue steering, centred.
    if (left < 0 && right < 0) left = 0;
  } else {
    if (ReadCommandKeyState(kCommand_steer_left)) flags |= kControl_steer_left;
    if (ReadCommandKeyState(kCommand_steer_right)) flags |= kControl_steer_right;
  }
  if (ReadCommandKeyState(kCommand_steer_hold)) flags |= kControl_steer_hold;
  // The handbrake, held for the player once the race is over; with the
  // instant-stop power-up it stops the car dead instead.
  if (ReadCommandKeyState(kCommand_handbrake) || RaceIsOver()) {
    if (gInstant_handbrake && !RaceIsOver()) {
      car->revs = 0;
      if (tCollision_object* body = car->collision_object) {
        const qv_vector3& v = body->velocity;
        // The limit is on the squared speed, so 0.0001 means a speed of 0.01. Only the sounds
        // depend on it and on ground contact; the velocity is cleared in the air too. Once the car
        // stands still, holding the key plays nothing more.
        if (car->wheels_on_ground && v.v[0] * v.v[0] + v.v[1] * v.v[1] + v.v[2] * v.v[2] > 0.0001f) {
          for (int id = 9000; id <= 9004; ++id) PlayGameSound(GetSoundOutlet(kSound_outlet_effects), id);
        }
        body->velocity = qv_vector3{};
      }
    } else {
      flags |= kControl_handbrake;
    }
  }
  // Keyed pedals are ignored once the race is over, in a wasted car, or while a network start is
  // holding.
  const bool pedals_free = !RaceIsOver() && !car->wasted && !NetStartHolding();
  if (OnStick(kCommand_accelerate))
    accel = std::min(JoystickAmount(KeyMapSlot(kCommand_accelerate)), kAnalogue_max);
  else if (pedals_free && ReadCommandKeyState(kCommand_accelerate))
    flags |= kControl_accelerate;
  if (OnStick(kCommand_brake))
    brake = std::min(JoystickAmount(KeyMapSlot(kCommand_brake)), kAnalogue_max);
  else if (pedals_free && ReadCommandKeyState(kCommand_brake))
    flags |= kControl_brake;
  // Change down: holds the gear; re-arms the traction limiter when accelerating,
  // otherwise drops one gear on the press.
  if (ReadCommandKeyState(kCommand_change_down) && car->gear >= 0) {
    flags |= kControl_change_down;
    car->gear_hold = 1;
    // The previous word makes this a press edge: holding the key in gear 4 drops to 3 once, not
    // once per call. Gear 1 is the lowest this reaches.
    const bool first_frame = !(previous & kControl_change_down);
    if ((flags & kControl_accelerate) || accel > kAccelerating_stick)
      car->traction_limit_on = 0;
    else if (first_frame && car->gear > 1)
      --car->gear;
    // A fresh press during the start countdown also jumps the start. Holding the key does not
    // repeat it, so the penalty is not charged again.
    if (first_frame && StartCountdownRunning()) JumpStartRace();
  }
  if (gFlight_mode) {
    if (ReadCommandKeyState(kCommand_fly_up)) flags |= kControl_fly_up;
    if (ReadCommandKeyState(kCommand_fly_down)) flags |= kControl_fly_down;
  }
  if (ReadCommandKeyState(kCommand_horn)) flags |= kControl_horn;
  car->control_flags = flags;
  car->joystick_left = left;
  car->joystick_right = right;
  car->joystick_accel = accel;
  car->joystick_brake = brake;
}

void ReadCameraAndMapKeys() {
  const int shift = KeySlot(kKey_shift) != 0, alt = KeySlot(kKey_alt) != 0;
  if (shift || alt) {
    AdjustHeadupMapByKeys(1);
    // The four direction bits are cleared so the camera stops while the same keys move the map.
    // Bit 0, the Ctrl state, keeps its last value.
    gCamera_motion.keys &= 1;
    return;
  }
  uint32_t keys = KeySlot(kKey_ctrl) ? 1 : 0;
  for (int i = 0; i < 4; ++i)
    if (ReadCommandKeyState(kCommand_camera_first + i)) keys |= 2u << i;
  gCamera_motion.keys = keys;
}

void AbandonRace() {
  if (!RaceIsOver()) gGame_flags.abandon = 1;
}

void ToggleHeadupMap() {
  gHeadup_map.mode = gHeadup_map.mode == 1 ? 0 : 1;
  // gMap_mode follows only from 0 or 1. Value 2 is the full-screen map, which this key must not
  // close.
  if (gMap_mode == 0 || gMap_mode == 1) gMap_mode = gHeadup_map.mode;
  gHeadup_map_hidden = gHeadup_map.mode == 0;
  SaveOptions();
}

void ToggleMapFlag() {
  // The text is picked before the flip, so the first press after ResetKeyCommands shows 254 and
  // the second 255.
  NewTextHeadup(4, 0, 1500, -4, GetMiscText(kMap_text_first + gMap_flag), 0);
  gMap_flag ^= 1;
}

void ToggleMapTransparency() {
  gHeadup_map.transparent = !gHeadup_map.transparent;
  SaveOptions();
}

void ToggleSound() { ToggleGameSound(); }

void CameraModeKey() {
  if (ActionReplayPlaying()) return;
  // The mode changes first, so the text names the new one: mode 1 shows text 263.
  CycleCameraMode();
  NewTextHeadup(4, 0, 1000, -4, GetMiscText(kCamera_mode_texts + GetCameraMode()), 0);
}
