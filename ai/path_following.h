// Driving an opponent's car along a sequence of section codes: speed planned
// from the corners and speed limits ahead, steering into corner arcs and back
// onto the line, backing out when stuck, and, while the opponent cheats,
// moving the car along the path with its physics off.
#pragma once

#include "game/records/opponent_spec.h"

// A point of the horizontal plane as (z, x) of a world point.
struct tFlat_point {
  float z, x;
};

// One step (command 1) or the start of a follow task (command 0; any other
// command is a fatal error): 0 still following, 1 reached the end of the path
// (not in pursuit mode), 2 gave up (a corner not made, or stuck five times on
// one section).
int ProcessFollowPath(tOpponent_spec* o, int command, int may_struggle_unmoved, int pursuit_mode, int never_struggle);
// The straight run from code on: its start and end, its narrowest width and
// the first code after it (-1 when the path ends within it). A following
// point off the line by 0.1 or more, or one that turns back, ends the run.
int FindStraightRun(tFlat_point* start, tFlat_point* end, float* width, int code, const tOpponent_spec* o);
// The arc joining the run a-b to the run b-c (widths w1, w2): 1 with its
// centre, radius, tangent length and turn side (1 left), or 0 when the runs
// go straight on (or one has no length).
int CalcCornerArc(tFlat_point* centre, float* radius, float* tangent, int* side, tFlat_point a, tFlat_point b,
                  tFlat_point c, float w1, float w2);
// Caps target (m/s) by the maximum speed of each code from first up to end
// (excluded) whose finish lies within braking distance at speed s of car.
void BrakeForMaxSpeed(int first, int end, float s, float* target, tFlat_point car, const tOpponent_spec* o);
// The current struggle has run its course.
bool IsStruggleOver(const tOpponent_spec* o);
