// The edit keys of the editors' modes, for the edit-mode table of the cars'
// key commands (the wiring installs them). In "Accessories" and "Powerups"
// the drop keys (edit keys 0-5 and 7-10) drop entries 0-9 of their list,
// with Shift, Alt, Ctrl and Caps Lock adding 10, 20, 40 and 80 (Caps Lock
// also keeps the drop upright); in "Special Volumes" drop keys 1-9 add that
// template's volume. In all three:
//   edit keys 11, 12, 13  move along x, y, z by 1 (Ctrl 0.2, Alt 0.02, both
//                         0.002; Shift the other way)
//   edit key 14           turn by 90 degrees (Ctrl 15, Alt 5, both 1; Shift back)
//   edit key 15           scale by 1.2 (Ctrl 1.05, Alt 1.002; Shift shrink),
//                         Ctrl+Alt: orientation reset
//   edit key 16           lock onto the nearest; Shift: delete it; Ctrl: next
//                         rotate mode; Alt: next scale mode; Ctrl+Alt: save
//                         the layer; Shift+Ctrl+Alt: load it again
#pragma once

int EditorModeHasKeys(int mode);
int EditorKey(int mode, int key, int shift, int alt, int ctrl);
void EditorEnterMode(int mode);
void EditorLeaveMode(int mode);
