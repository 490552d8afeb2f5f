// Crushing a car at one impact: its collision samples pushed along the blow,
// every crushable model of its actor tree dented, each no further than the
// limit plane of its zone; on the way the parts' smashables are hit, parts
// gather the energy that makes them come loose and hinged flaps are kicked.
// A dented model is prepared again once, just before its next render.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_material;
struct qv_model;
struct qv_order_table;
struct tCar_spec;
struct tCrush_impact;

constexpr int kMax_crush_model_vertices = 1024;

// What the crush walks hand each actor.
struct tCrush_walk {
  tCar_spec* car;
  tCrush_impact* impact;
  float amount;  // per contact point
};

// Crushes car at impact (in the car's frame); start is the car's
// car_master_actor (then the samples are crushed too) or a part's actor.
// Nothing for a car without crush data or a split one. The car is no longer
// pristine.
void ApplyCrushImpact(tCar_spec* car, qv_actor* start, tCrush_impact* impact);
// The step of the crush walk (WalkActorTreeRootRelative, matrix the actor's
// frame to the walk's root, user a tCrush_walk) for one actor: dents its
// models, hits its smashables, gathers detach energy and kicks its flap.
// Always 0, so the walk visits every actor.
int CrushPartAtImpact(qv_actor* actor, const qv_matrix34* matrix, void* walk);
// The extra pass of a twisted car's crush: the actor's models dented inside
// the car's crush box. Always 0.
int CrushPartInBox(qv_actor* actor, const qv_matrix34* matrix, void* walk);
// Dents the model along dir by energy times a weight that falls off with the
// distance from the points, each vertex stopped at the limit of its zone
// (limits the car's model limit lists, flat: [axis][side][4]); *max_weight
// is the largest weight, *index its first vertex and *moved how far that
// vertex went. Records the dent for the replay. More than 1024 vertices is
// fatal. A model without crush vertex table is left alone.
void CrushModelAtImpact(qv_model* model, int n, const qv_vector3* points, const qv_vector3* dir, float energy,
                        const float* limits, int axis, int level, float* max_weight, float* moved, int* index);
// Limits *amount, a push of a point at p along the axis with direction
// component u, to the limit plane its zone code names on the pushed side,
// when the impact's level reaches that zone; otherwise to 0.
void ClampToCrushLimit(float* amount, int axis, float p, float u, uint16_t zone, const float* limits, int level);
// The index of the first limit of the list (count values) beyond centre on
// the high side (the first value above it) or the low side (below it); 0
// when none.
int FindImpactLevel(const float* list, int count, float centre, int high);
// Has the model prepared again just before its next render, once however
// often it is called before then.
void DeferModelUpdate(qv_model* model);
// 1 when DeferModelUpdate marked the model, finding another render callback
// on it, for that callback to prepare it; the mark is cleared.
int TakeDeferredModelUpdate(qv_model* model);
// The render callback DeferModelUpdate installs: prepares the model, then
// draws it the default way.
int DeferredModelRender(qv_actor* actor, qv_model* model, qv_material* material, qv_order_table* order_table,
                        uint8_t style, int on_screen);
