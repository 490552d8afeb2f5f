// What the os layer's own files share about input: key codes and the
// scripted input source's state.
#pragma once

// The game key code of an SDL scan code, 0 when the game has none.
int OsKeyCodeOfScancode(int scancode);
// A key event as the event loop takes it: the key of this SDL scan code went
// down or up. The keyboard reads see each change in turn.
void OsKeyboardNoteKey(int scancode, bool down);

// Applies the script's steps that are due (nothing without a script).
void OsInputScriptAdvance();
// True while the script has steps still to come.
bool OsInputScriptPending();
// Whether the script holds the key of this game key code.
bool OsInputScriptKeyHeld(int code);
// A keyboard read has seen the keys as the script holds them: a key step
// waiting for that may now be applied.
void OsInputScriptKeysRead();
// The position the script gave the mouse, once it has given one.
bool OsInputScriptMouse(int* x, int* y);
