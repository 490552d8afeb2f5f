// Transforms between actors of one tree and moving an actor to another
// parent without moving it in the world (the engine's walks under the names
// the game uses).
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;

// The matrix taking points in a's space into b's space, and its transform
// type (6 when a is b; the types of the steps combine as
// QvTransformCombineType says). Both actors must belong to one tree.
uint16_t ActorToActorTransform(qv_matrix34* out, qv_actor* a, qv_actor* b);
// Moves actor to the head of new_parent's children so that it stays where it
// is in the world (its transform keeps its own type). Returns the actor, or
// NULL without doing anything when new_parent already is its parent.
qv_actor* RelinkKeepingWorldPosition(qv_actor* new_parent, qv_actor* actor);
