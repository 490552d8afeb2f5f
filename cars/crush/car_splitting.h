// Cutting a car in two: the triggers in a collision's contacts (a blow on a
// sharp edge of the world, or a run of blows above the car's split height),
// the cutting plane they find, and on which side of a car's cut a point lies.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_bounds3;
struct tCar_spec;

constexpr float kSplit_grid_step = 0.02f;
// A cut crosses the car's model at least 0.4 m inside either end.
constexpr float kSplit_end_margin = 0.057971016f;

// Snaps *value to the grid of k = round((high - low) / step) (at least 1)
// equal steps from low to high, rounding halves away from zero. 0 (value
// untouched) when it lies off the grid's ends; else 1.
int SnapToSplitGrid(float* value, float step, float low, float high);
// The cutting plane {nx, ny, nz, d} of car for a blow: mode 1 cuts at the
// height input[0]; mode 0 along the horizontal line input[0] x + input[1] z =
// input[2] (car frame). The plane is snapped to the grid, must cross the
// car's main model well inside both ends, keeps the crush keep point on its
// kept side (n . p - d > 0) and is quantised as peers receive it. 0 without
// crush data, while twisted or split, or when refused; else 1.
int FindSplitPlane(tCar_spec* car, int mode, const float input[3], float plane[4]);
// The axis (0..2) along which the normal mostly points.
int SplitAxisOf(const float plane[4]);
// Where the plane crosses axis a on the line through the middle of bounds in
// the other two axes.
float PlaneCrossingAlong(const float plane[4], int a, const qv_bounds3* bounds);
// 1 when car is split and point (car frame) is on the lost side of its cut.
int IsPointBeyondSplitPlane(const tCar_spec* car, const qv_vector3* point);
