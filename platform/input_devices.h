// The input devices behind the key-state slots (services/key_state.h): the
// keyboard read by scan code, two joysticks and the mouse.
#pragma once

#include <span>

#include "services/key_state.h"

// Starts the input devices, acquires the keyboard and installs the devices
// for the key-state slots. An input that cannot start is a fatal error.
// Returns 1.
int PDInitialiseInput();
// Unacquires and releases the keyboard and closes the input.
void PDReleaseInput();
// The keyboard is read only while acquired; activation acquires it and
// deactivation unacquires it.
void PDAcquireKeyboard();
void PDUnacquireKeyboard();

// Drains the window's events first. While the application is inactive, and
// for 1000 ms after it became active, every slot reads up. Otherwise each
// held key's slot becomes stamp; a released key's slot goes up only when it
// holds stamp. Slots 0-3 are either Shift, either Alt and either Ctrl (twice).
void PDReadKeyboard(tKey_slots slots, int stamp);
// The two sticks' current values (absent sticks not present).
void PDPollJoysticks(std::span<tJoystick_reading, kMax_joysticks> sticks);
// The window's button flags; either pointer may be NULL.
void PDGetMouseButtons(int* left, int* right);
// The pointer in the 640x480 screen's pixels, whatever the window's size.
void PDGetMousePosition(int* x, int* y);
// The key's character: the shifted one while Shift is held; 0 for keys
// without one and for indices outside the slots.
int PDGetASCIIForKey(int slot);
// The name a player knows a key-state slot by ("Left Ctrl", "F1", "Stick 1
// button 2"); "" for a slot without a key or outside the slots.
const char* PDKeySlotName(int slot);
