// Transforms between actors of one tree and moving an actor to another
// parent without moving it in the world.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;

// The type of the product of two transforms: 0 when either is a general
// matrix, the other when one is the identity, a translation when both are,
// the other when one is a translation, otherwise a length-preserving matrix.
uint16_t CombineTransformTypes(uint16_t so_far, uint16_t next);
// The matrix taking points in a's space into b's space, and its transform
// type (6 when a is b). Both actors must belong to one tree.
uint16_t ActorToActorTransform(qv_matrix34* out, qv_actor* a, qv_actor* b);
// Moves actor to the head of new_parent's children so that it stays where it
// is in the world (its transform keeps its own type). Returns the actor, or
// NULL without doing anything when new_parent already is its parent.
qv_actor* RelinkKeepingWorldPosition(qv_actor* new_parent, qv_actor* actor);
