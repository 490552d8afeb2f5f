// Geometric questions about the rendered world, answered by casting rays
// through the engine's actors and models: what lies under a screen point,
// what faces lie above and below a point, how high the ground is; and
// turning billboard actors to face the camera. A private camera, the pick
// camera, looking straight down, stands where a query asks.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_model;
struct qv_material;
struct qv_pixelmap;

// The pick camera (NULL before MakePickCamera) and the current ray's frame:
// a ray is the line x = y = 0 of this frame, from z = 0 along the direction
// the camera looks.
extern qv_actor* gPick_camera;
extern qv_matrix34 gPick_matrix;

// Called for each model actor whose model's box the ray crosses; origin and
// direction are in the model's space (direction pointing along the ray),
// near and far the interval inside the box. Non-zero ends the walk.
using tPick_actor_callback = int (*)(qv_actor* actor, qv_model* model, qv_material* material, const qv_vector3* origin,
                                     const qv_vector3* direction, qv_scalar near, qv_scalar far, void* user);
// Called for each face of a model the ray hits at t; edge and vertex are the
// nearest edge (0..2) and corner (0..2); non-zero ends the test.
using tPick_face_callback = int (*)(qv_model* model, qv_material* material, const qv_vector3* origin,
                                    const qv_vector3* direction, qv_scalar t, int face, int edge, int vertex,
                                    const qv_vector3* hit, const qv_vector2* map, void* user);

// Creates the pick camera (start-up).
void MakePickCamera();
// Frees the pick camera (shut-down and tests).
void DisposePickCamera();
// Walks the tree under root with the ray through the pixel (x, y) of the
// view (a pixelmap of the view's size, NULL for a 1 x 1 view) rendered by
// camera, x and y counted from the view's centre (y downwards); the first
// non-zero callback answer, else 0.
int PickAtScreenPoint(qv_actor* root, qv_actor* camera, const qv_pixelmap* view, int x, int y,
                      tPick_actor_callback callback, void* user);
// The recursive walk under the current pick matrix; model and material are
// the inherited ones (NULL allowed).
int PickActorTree(qv_actor* actor, qv_model* model, qv_material* material, tPick_actor_callback callback, void* user);
// Slab test of the ray origin + t direction, t in [t0, t1], against box: 1
// with the interval inside the box, 0 on a miss.
int RayBoxInterval(const qv_bounds3* box, const qv_vector3* origin, const qv_vector3* direction, qv_scalar t0,
                   qv_scalar t1, qv_scalar* near, qv_scalar* far);
// Tests every face of the prepared model against the ray for t in
// [near - 0.001, far + 0.001] (single-sided faces seen from behind skipped);
// the first non-zero callback answer, else 0.
int RayModelFaces(qv_model* model, qv_material* material, const qv_vector3* origin, const qv_vector3* direction,
                  qv_scalar near, qv_scalar far, tPick_face_callback callback, void* user);
// The faces of the world straight above and below point: the lowest hit
// above point.y (30000 when none) and the highest at or below it (-30000
// when none), with their models and faces (NULL and -1 when none). The ray
// starts raise above the point; the player's car is ignored.
void TraceWorldRay(const qv_vector3* point, qv_actor* world, qv_scalar raise, qv_scalar* above, qv_scalar* below,
                   qv_model** above_model, qv_model** below_model, int* above_face, int* below_face);
// The height of the highest face under point in the track cells around it
// (faces of materials named "!..." and the player's car ignored), or
// -FLT_MAX when there is none.
qv_scalar GroundHeightAt(const qv_vector3* point);
// GroundHeightAt, retried up to 10 times 0.2 higher each while below -100.
qv_scalar GroundHeightUnder(const qv_vector3* point);
