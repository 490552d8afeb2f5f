// Small helpers the flap, twist and repair code share: a car actor's model
// by level, a model's crush vertex table, the vertex ceiling of the crush
// routines, angles from radians, and the one-shot sounds played at a car.
#pragma once

#include <cstdint>

#include "cars/crush/impact_crush.h"
#include "cars/crush_data.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_model.h"
#include "services/random.h"

struct tCar_spec;
struct tCollision_object;

// The actor's model of a level of detail (0 or 1) from its table, or NULL.
inline qv_model* CrushLevelModel(const qv_actor* actor, int level) {
  const tLod_table* t = LodTableOf(actor);
  return t ? t->models[level] : nullptr;
}
// The model's crush record when it has a vertex table, else NULL.
inline tCrush_model* CrushVertexTable(const qv_model* model) {
  tCrush_model* table = CrushModelOf(model);
  return table && table->vertices ? table : nullptr;
}

// Ends the program with text when the model has more vertices than a crush
// routine can hold.
void CheckCrushModelSize(const qv_model* model, const char* text);
// radians in angle units (65536 a turn), truncated, wrapping to 16 bits.
uint16_t CrushAngleFromRadians(float radians);
// Sound id once at position on the car effects outlet: full volume, a
// random pitch in 0xE000..0x12000 by draw (the race's numbers unless given),
// normal speed.
void PlayCrushSoundAt(int id, const qv_vector3* position, int (*draw)(int, int) = RandomInt);
// The position of the car's root actor in its parent's space.
qv_vector3 CarRootPosition(const tCar_spec* car);
// Moves actor under parent keeping its own transform, recorded for the replay.
void MoveCarActorUnder(qv_actor* actor, qv_actor* parent);
// The replay key of a body hanging on a car or half: its slot's id, else 0.
uint32_t PartBodyKey(const tCollision_object* body);
// Where the car model actor sits in the car's body frame (0 when it is the root).
qv_vector3 CarModelOffset(const tCar_spec* car);
