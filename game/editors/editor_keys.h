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
// In "AI Cars" the keys edit the traffic's drone paths:
//   edit key 0   show the paths (Shift: hide them and save the file)
//   edit key 1   a new node at the camera, stretching a band from it
//   edit key 2   while stretching: a new node linked from the band's end;
//                else start stretching from the nearest node
//   edit key 3   a new node linked from the band's end, stop stretching
//   edit key 4   link the band's end to the nearest node, stop stretching
//   edit key 5   stop stretching
//   edit key 7   the nearest node's wait up (Shift down; Ctrl by ten)
//   edit key 8   show the nearest node's wait
//   edit key 9   the nearest node's "small vehicles" flag (Shift: its flags)
//   edit key 10  make the nearest node's simple path two-way, or one-way again
//   edit key 11  move the nearest node to the camera
//   edit key 16  Shift: delete the nearest node (and nodes left unlinked);
//                Ctrl+Alt: save the paths' file
#pragma once

int EditorModeHasKeys(int mode);
int EditorKey(int mode, int key, int shift, int alt, int ctrl);
void EditorEnterMode(int mode);
void EditorLeaveMode(int mode);
