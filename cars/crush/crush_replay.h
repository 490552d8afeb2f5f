// What the action replay does to a car's crushable models: vertex moves of a
// dent (kind 3) and of a repair or twist (kind 24), a flap's swing (kind 23)
// and the switch of a model's materials between one- and two-sided (kind 56),
// each forwards and backwards.
#pragma once

#include <cstdint>
#include <span>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_model;

// Vertex i moves by amounts[i] x direction (Back: the same move negated),
// where amounts[i] is not 0; the model is updated before it is next drawn.
// Amounts past the model's vertices are ignored.
void MoveModelVerticesAlong(qv_model* model, const qv_vector3* direction, std::span<const float> amounts);
void MoveModelVerticesBack(qv_model* model, const qv_vector3* direction, std::span<const float> amounts);
// Vertex i moves by offsets[i] (Subtract: by -offsets[i]); updated as above.
void AddModelVertexOffsets(qv_model* model, std::span<const qv_vector3> offsets);
void SubtractModelVertexOffsets(qv_model* model, std::span<const qv_vector3> offsets);
// Turns the actor's flap by angle_change (its angle wraps) and sets its
// matrix: hinge vertex 1 taken to the body vertex it sits on, turned about
// the hinge. Nothing for an actor without a flap.
void SwingCrushFlap(qv_actor* actor, int16_t angle_change);
// Every face material of the model becomes two-sided (one-sided); returns
// how many were switched (materials already so are left alone).
int MakeModelTwoSided(const qv_model* model);
int MakeModelOneSided(const qv_model* model);

// The replay's handlers of those chunks (chunk: the key's address), forwards
// and backwards: kind 3 (a dent's moves), 23 (a flap's swing), 24 (vertex
// offsets) and 56 (a model's materials made two-sided, or one-sided).
void ApplyShapeCrushChunk(const uint8_t* chunk);
void UndoShapeCrushChunk(const uint8_t* chunk, const uint8_t* previous);
void ApplyFlapSwingChunk(const uint8_t* chunk);
void UndoFlapSwingChunk(const uint8_t* chunk, const uint8_t* previous);
void ApplyShapeOffsetsChunk(const uint8_t* chunk);
void UndoShapeOffsetsChunk(const uint8_t* chunk, const uint8_t* previous);
void ApplySidesChunk(const uint8_t* chunk);
void UndoSidesChunk(const uint8_t* chunk, const uint8_t* previous);
