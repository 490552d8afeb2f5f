// The projected route an opponent drives: up to 12 path sections ahead of the
// car, planned incrementally, and the objective that races along it.
#pragma once

#include "game/records/opponent_spec.h"

// The objectives' commands.
enum : int { ePOC_start = 0, ePOC_process = 1, ePOC_finish = 2 };

// Appends {section, direction}: 1, or 0 when the route is full.
int AddToProjectedRoute(tOpponent_spec* o, int section, int direction);
// Drops the first n entries: 1, or 0 (nothing changed) when n is not below
// the route's length.
int ShiftProjectedRoute(tOpponent_spec* o, int n);
// Extends the route by n random entries (up to 12 when n is negative): on
// from the last entry's finish node by a section other than the one arrived
// on, never against a one-way section nor onto a cheating-only one unless
// cheating; back along the same section at a dead end.
void TopUpRandomRoute(tOpponent_spec* o, int n);
// Plans the race route to 12 entries, preferring race sections (type 1),
// then sections leaving forwards, then sections travelled backwards; sets
// ran_out_of_race_path when a race route can go no further. From the section
// nearest the car when the route is empty.
void CalcRaceRoute(tOpponent_spec* o);
// When the current code is route entry i, the route is shifted by i and the
// code becomes the first entry; a shift the route refuses empties it so that
// it is planned again.
void ShiftToCurrentEntry(tOpponent_spec* o);
// Objective 1: complete the race by following the race route.
void ProcessCompleteRace(tOpponent_spec* o, int command);
