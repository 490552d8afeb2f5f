// The editors' edit keys.
#include "game/editors/editor_keys.h"

#include "ai/traffic/drone_path_display.h"
#include "ai/traffic/drone_paths.h"
#include "game/editors/placement_editor.h"
#include "game/editors/volume_editor.h"

namespace {

// The edit-mode names' indices.
enum : int { kMode_accessories = 2, kMode_powerups = 3, kMode_special_volumes = 4, kMode_ai_cars = 6 };

// Edit key 6 does nothing in any mode, so the ten drop keys pass it by.
constexpr int kDrop_keys[10] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10};
enum : int { kKey_move_x = 11, kKey_move_y = 12, kKey_move_z = 13, kKey_rotate = 14, kKey_scale = 15, kKey_pick = 16 };

// By Ctrl (bit 0) and Alt (bit 1).
constexpr float kMove_steps[4] = {1.0f, 0.2f, 0.02f, 0.002f};
// A full turn is 65536 units, and these are 90, 15, 5 and 1 degrees at a rounded 182 units a
// degree, so four 90-degree turns come to 65520, 16 units short of a circle. The back turns are
// 65536 minus these and must change with them.
constexpr qv_angle kTurns[4] = {16380, 2730, 910, 182};
constexpr qv_angle kTurns_back[4] = {49156, 62806, 64626, 65354};
constexpr float kGrow[3] = {1.2f, 1.05f, 1.002f};
// The reciprocals of kGrow, so a shrink undoes a grow of the same step (1 / 1.2 = 0.8333333). Both
// tables stop at three entries because step 3, Ctrl+Alt, resets the orientation instead.
constexpr float kShrink[3] = {0.8333333f, 0.95238096f, 0.998004f};

// The drone path editor's keys in "AI Cars": by key, plain and with Shift.
struct tDrone_key {
  int key;
  void (*plain)();
  void (*shifted)();
};
constexpr tDrone_key kDrone_keys[] = {
    {0, ShowDronePathsCommand, HideDronePathsCommand},
    {1, NewDroneNodeElastic, nullptr},
    {2, ExtendDronePath, nullptr},
    {3, NewDroneNodeLinked, nullptr},
    {4, LinkDroneNodes, nullptr},
    {5, StopElastic, nullptr},
    {8, ShowDroneWait, nullptr},
    {9, ToggleDroneSmall, ShowDroneNodeStatus},
    {10, CheckDronePath, nullptr},
    {11, MoveDroneNode, nullptr},
    {16, nullptr, DeleteNodeSectionsAndOrphans},
};

int DroneEditorKey(int key, int shift, int alt, int ctrl) {
  if (key == 7) {  // the wait: up, Shift down; Ctrl by ten
    (shift ? (ctrl ? DroneWaitDown10 : DroneWaitDown1) : (ctrl ? DroneWaitUp10 : DroneWaitUp1))();
    return 1;
  }
  // Tested before the table, so Shift+Ctrl+Alt saves and does not reach the Shift deletion of the
  // same key.
  if (key == kKey_pick && ctrl && alt) {
    SaveDronePaths();
    return 1;
  }
  for (const tDrone_key& k : kDrone_keys)
    if (k.key == key) {
      // A null command leaves the key unhandled: plain key 16 and Shift with key 1 both return 0.
      if (void (*command)() = shift ? k.shifted : k.plain) {
        command();
        return 1;
      }
    }
  return 0;
}

// The position in kDrop_keys, so key 7 gives base 6 and key 6 gives -1.
int DropBase(int key) {
  for (int base = 0; base < 10; ++base)
    if (kDrop_keys[base] == key) return base;
  return -1;
}

}  // namespace

int EditorModeHasKeys(int mode) {
  return mode == kMode_accessories || mode == kMode_powerups || mode == kMode_special_volumes || mode == kMode_ai_cars;
}

// Returns 1 when the key belongs to the mode, even if the command finds nothing to act on, and 0
// when it is not taken.
int EditorKey(int mode, int key, int shift, int alt, int ctrl) {
  if (!EditorModeHasKeys(mode)) return 0;
  if (mode == kMode_ai_cars) return DroneEditorKey(key, shift, alt, ctrl);
  const bool volumes = mode == kMode_special_volumes;
  const int step = (ctrl ? 1 : 0) + (alt ? 2 : 0);
  // The modifiers are not handed on: DropAccessory reads them from the key state itself.
  if (const int base = DropBase(key); base >= 0) {
    if (!volumes)
      DropAccessory(base, mode == kMode_powerups);
    else if (base >= 1)
      DropSpecialVolume(base);
    else
      return 0;
    return 1;
  }
  switch (key) {
    case kKey_move_x:
    case kKey_move_y:
    case kKey_move_z:
      MoveCurrent(key - kKey_move_x, shift ? -kMove_steps[step] : kMove_steps[step]);
      return 1;
    case kKey_rotate:
      RotateCurrent(shift ? kTurns_back[step] : kTurns[step]);
      return 1;
    case kKey_scale:
      // Must be tested before the tables are indexed, as they have no entry 3.
      if (step == 3)
        ResetCurrentOrientation();
      else
        ScaleCurrent(shift ? kShrink[step] : kGrow[step]);
      return 1;
    case kKey_pick:
      if (step == 0) {
        if (volumes)
          shift ? MurderSpecialVolume() : LockOntoSpecialVolume();
        else
          shift ? MurderCurrent() : LockOntoNearest();
      } else if (step == 1) {
        CycleRotateMode();
      } else if (step == 2) {
        // In "Special Volumes" Ctrl+Alt falls through all the branches, does nothing and still
        // counts as handled.
        CycleScaleMode();
      } else if (!volumes) {
        shift ? LoadAdditionalStuff() : SaveAdditionalStuff();
      }
      return 1;
    default:
      return 0;
  }
}

void EditorEnterMode(int mode) {
  if (mode == kMode_special_volumes) EnterSpecialVolumeMode();
}

void EditorLeaveMode(int mode) {
  if (mode == kMode_special_volumes) LeaveSpecialVolumeMode();
}
