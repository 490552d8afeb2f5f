// The save screen's own routines: the slot list drawn in rolling letters, the
// name shown in a slot's typing field, and the rank and credits of a row
// rolling between the slot's values and the current game's. The screen's
// action (writing the slot) is SaveGameToSlot in game/data/save_games.h.
#pragma once

// Screen text shown as the name of an empty slot.
constexpr int kEmpty_slot_text = 15;

// Rolls every slot row onto the screen at the layout's slot-list positions:
// the save name (the empty-slot text for an empty slot), the rank (2 digits)
// and the credits (6 digits); an empty slot's number columns hold blanks.
void DrawSaveSlots();
// Puts in text (room for 13 characters) the name a slot's typing field starts
// with and sets *length to the field's length, 12: the slot's name, or for an
// empty slot the empty-slot text; when editing an empty slot the field is
// blanked instead and the text is empty.
void GetSaveSlotName(int edit, int slot, char* text, int* length);
// While rolling letters are in use, the row's rank and credits roll to the
// current game's values (what saving there stores) and the row is marked;
// RollSlotValuesOut rolls a marked row back to the slot's values and clears
// the mark. Rows outside the slot list are ignored.
void RollSlotValuesIn(int row);
void RollSlotValuesOut(int row);
// Clears the mark (tests, screen start).
void ResetSaveScreen();
