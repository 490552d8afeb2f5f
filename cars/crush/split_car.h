// Cutting a car in two by a plane: the car keeps the side where n . p - d > 0
// and the other side becomes a loose half, one of the spare halves of the
// crush pools, with its own body, the cut-off model, and the wheels, parts,
// collision shape pieces, mass and inertia of its side.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"
#include "services/world_scale.h"

struct tCar_spec;
struct tCollision_shape;
struct tCrush_shape;
struct tNon_car_spec;

// A crush shape's points taken by a cut (the later ones have no side).
constexpr int kMax_split_shape_points = 16;
// New points sit 0.05 m either side of the cut on each edge it crosses.
constexpr float kSplit_point_offset = 0.05f / kWorld_scale;
// A piece's centre of mass stays 0.1 m off the cut.
constexpr float kSplit_centre_margin = 0.1f / kWorld_scale;

// Where a cut leaves a crush shape: the points on each side, the new points
// counted in (one per crossing edge on each side).
struct tSplit_counts {
  int kept;
  int lost;
};
// The counts SplitCrushShape would give crush_shape's shape cut by plane
// (body frame). 0 when it cannot be cut: more than kMax_split_shape_points
// points; else 1.
int CountSplitPoints(const tCrush_shape* crush_shape, const float plane[4], tSplit_counts* counts);
// Puts the kept points of crush_shape's shape and the new points of each
// crossing edge into work, the lost ones into half, and prepares both; a
// side of fewer than 4 points gets an empty shape. 0 with nothing changed
// when CountSplitPoints refuses or work or half has too little room; else 1.
// A crush shape that is not a polyhedron (or the flat one a crushed
// polyhedron becomes) is fatal, there and in CountSplitPoints.
int SplitCrushShape(const tCrush_shape* crush_shape, tCollision_shape* work, tCollision_shape* half,
                    const float plane[4]);

// How a cut at c along an axis divides a body of mass m whose box runs from
// lo to hi along it and whose centre of mass lies at g: the two pieces'
// masses and centres along the axis.
struct tSplit_masses {
  float low_mass, high_mass;
  float low_centre, high_centre;
};
tSplit_masses DivideMassAtCut(float m, float lo, float hi, float g, float c);

// Cuts car by plane (its body frame). Refused (0, the car left whole) when the
// car has no crush data or body, is split already, when no spare half is to
// be had, the physics world or the active object list is full, a piece would
// have no mass, or its collision shapes cannot be divided: more than the
// half's four shapes, more than sixteen points in a shape, more points on a
// side than the half's shapes or the car's work shapes hold, or a side left
// without any shape; also when a model cut is refused. 1 when cut.
int SplitCar(tCar_spec* car, const float plane[4]);
// Takes a split half out of the world and frees its slot, its body keeping
// all four of its shapes again.
void ReleaseSplitHalf(tNon_car_spec* half);
