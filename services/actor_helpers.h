// The game's helpers over the engine's actor trees and models: pre-order
// walks with a callback (with the inherited material or with accumulated
// matrices), searches by actor and material name, cloning a tree, the world
// position of an actor, and small model edits (scaling, face-group
// materials, vertex colours, a bounds marker). A walk visits an actor, then
// each child subtree in the order of the child list.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_material;
struct qv_model;

// The actor's own transform as a matrix (the identity for a transform of no known type).
void GetActorMatrix(const qv_actor* actor, qv_matrix34* out);
// The first non-NULL callback result of a pre-order walk, else NULL.
void* FindInActorTree(qv_actor* actor, void* (*callback)(qv_actor* actor, void* user), void* user);
// actor itself or its first descendant whose identifier is exactly name;
// actors without identifier never match.
qv_actor* FindActorByName(qv_actor* actor, const char* name);
// Pre-order with each actor's own material, or the one inherited from above;
// a non-zero callback result ends the walk and is returned.
int WalkActorTreeWithMaterial(qv_actor* actor, qv_material* material,
                              int (*callback)(qv_actor* actor, qv_material* material, void* user), void* user);
// Pre-order with parent x the actor's own matrix (its own alone when parent
// is NULL), which is its children's parent matrix; non-zero ends the walk.
int WalkActorTreeWithMatrix(qv_actor* actor, const qv_matrix34* parent,
                            int (*callback)(qv_actor* actor, const qv_matrix34* matrix, void* user), void* user);
// As above with the actor's own matrix x parent, the starting actor taking
// the identity: matrices relative to the starting actor.
int WalkActorTreeRootRelative(qv_actor* actor, const qv_matrix34* parent,
                              int (*callback)(qv_actor* actor, const qv_matrix34* matrix, void* user), void* user);

// A copy of the tree sharing models, materials and type data, with its own
// identifiers and transforms (not render styles); each child list comes out
// in reverse order.
qv_actor* CloneActorTree(const qv_actor* actor);
// The actor's origin in the space above its topmost ancestor below the
// game's world root.
void GetActorWorldPosition(qv_vector3* out, const qv_actor* actor);
// The first face material of the actor's model named exactly name; with
// recurse, the descendants' models in pre-order when the own has none.
qv_material* FindMaterialInActorTree(const char* name, qv_actor* actor, int recurse);

// Prepares the model, then gives each prepared face group the material of its first face.
void UpdateModelFaceGroups(qv_model* model, uint16_t flags);
// A model without vertices or faces makes the actor a grouping actor without
// model: 0. Otherwise UpdateModelFaceGroups: 1.
int UpdateActorModel(qv_actor* actor, qv_model* model, uint16_t flags);
// Every vertex position times factor, then a full preparation.
void ScaleModel(qv_model* model, float factor);
// On a screen that is not 8-bit, vertex colour bytes c1, c2 and c3 become 255.
void SetVertexColoursWhite(qv_model* const* models, int count);
// A model actor under parent drawn as the edges of bounds, with a one-face
// model "Bounds" whose bounds are those.
qv_actor* AddBoundsActor(qv_actor* parent, const qv_bounds3* bounds);
// Removes and frees the actor and its model.
void RemoveBoundsActor(qv_actor* actor);
// Turns the actor about its own axis (0 x, 1 y, 2 z) to face the camera
// whose world matrix is given.
void FaceLollipopToCamera(qv_actor* actor, const qv_matrix34* camera_matrix, int axis);
