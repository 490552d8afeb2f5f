// Cutting a car in two: the triggers in a collision's contacts (a blow on a
// sharp edge of the world, or a run of blows above the car's split height),
// the cutting plane they find, and on which side of a car's cut a point lies.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"
#include "services/world_scale.h"

struct qv_bounds3;
struct tCar_spec;
struct tCollision_contact;

constexpr float kSplit_grid_step = 0.02f;
// Contacts below this impulse never cut; a collision's first 40 are looked at.
constexpr float kLeast_split_impulse = 0.01f;
constexpr int kMax_split_contacts = 40;
// A world edge cuts only where its two faces meet at ten degrees or more.
constexpr float kSharp_edge_cosine = 0.98480775f;  // cos 0.1744903177
// A cut crosses the car's model at least 0.4 m inside either end.
constexpr float kSplit_end_margin = 0.4f / kWorld_scale;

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

// The cut a collision's contacts make (the world table's contact slot hands
// them on, with each contact's impulse): a blow on a sharp world edge, else a
// run of world contacts of one car all above its split height whose impulses
// add up past its threshold. A car that is cut has the impulses capped at
// the threshold and the contact set marked handled. 1 when a car was cut.
int CheckSplitFromContacts(tCollision_contact* contacts, float* impulses, int count);
// The sharp-edge trigger alone: an edge contact on the world (kind 0) whose
// impulse reaches the car's edge threshold, lying on the edge of two of the
// body's world faces that meet at ten degrees or more, cuts the car upright
// along the edge.
int CheckEdgeSplitFromContacts(tCollision_contact* contacts, float* impulses, int count);
