// The projected route an opponent drives: up to 12 path sections ahead of the
// car, planned incrementally by the planners of the objectives (random, the
// race route, towards a car, back home) over a depth-limited search.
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
// The section route entry 0 of a new route: the path section nearest the car,
// travelled the way the car faces (by its direction vector), or -1 (none, the
// route left empty).
int StartRouteFromNearestSection(tOpponent_spec* o);
// Plans a route of up to 12 entries towards the section nearest target:
// emptied when the target's section changed since the last full plan, begun
// at the section nearest the car (facing the way the car's z axis points),
// then searched section by section, each arrival followed by one random
// entry; random entries where no path is found.
void CalcGetNearPlayerRoute(tOpponent_spec* o, const tCar_spec* target);
// Plans afresh from the section nearest the car to the home section (random
// entries where no path is found).
void CalcReturnToStartRoute(tOpponent_spec* o);
// Depth-first search from work[depth - 1] (depth starts at 1 and must hold a
// route entry) for the section target, no deeper than 10 entries, never
// through a node twice, against a one-way section or onto a cheating-only
// one unless cheating. The shorter of the first two paths found is copied to
// path (entry 0 the start) with its length; 0 entries when none. Answers 1
// when the second path ended the search. work and path hold 11 entries.
constexpr int kSearch_entries = 11;
int SearchForSection(tNext_section* work, tNext_section* path, int* path_length, int target, int depth,
                     float length_so_far, const tOpponent_spec* o);
// When the current code is route entry i, the route is shifted by i and the
// code becomes the first entry: 1. A shift the route refuses (the entry is no
// longer on the route) empties the route and answers 0: the caller plans
// again and starts a new follow task.
int ShiftToCurrentEntry(tOpponent_spec* o);
