// The actor tree: scene nodes with a transform to their parent and a payload
// by type (model, light, camera, bounds, clip plane); building and taking
// trees apart, search by name-pattern path, and the matrices between actors,
// to the screen, and the bounds of subtrees.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_model;
struct qv_material;
struct qv_order_table;

enum : uint8_t {
  QV_ACTOR_NONE = 0,  // grouping node
  QV_ACTOR_MODEL = 1,
  QV_ACTOR_LIGHT = 2,
  QV_ACTOR_CAMERA = 3,
  _QV_ACTOR_RESERVED = 4,
  QV_ACTOR_BOUNDS = 5,
  QV_ACTOR_BOUNDS_CORRECT = 6,
  QV_ACTOR_CLIP_PLANE = 7,
  QV_ACTOR_HORIZON_PLANE = 8,
};

enum : uint8_t {
  QV_RSTYLE_DEFAULT = 0,  // inherit
  QV_RSTYLE_NONE = 1,
  QV_RSTYLE_POINTS = 2,
  QV_RSTYLE_EDGES = 3,
  QV_RSTYLE_FACES = 4,
  QV_RSTYLE_BOUNDING_POINTS = 5,
  QV_RSTYLE_BOUNDING_EDGES = 6,
  QV_RSTYLE_BOUNDING_FACES = 7,
};

struct qv_actor {
  qv_actor* next;      // next sibling
  qv_actor** prev;     // previous sibling's next, or the parent's children
  qv_actor* children;  // newest first
  qv_actor* parent;    // NULL for a root
  uint16_t depth;      // parent's depth + 1; 0 for a root
  uint8_t type;
  char* identifier;             // may be NULL
  qv_model* model;              // NULL: inherited
  qv_material* material;        // NULL: inherited
  uint8_t render_style;         // 0: inherited
  qv_order_table* order_table;  // NULL: inherited
  qv_transform t;               // from this actor's space into its parent's
  void* type_data;
  void* user;
};

// Light kinds (bits 0-1), view-space flag and the local point variants.
enum : uint8_t {
  QV_LIGHT_POINT = 0,
  QV_LIGHT_DIRECT = 1,
  QV_LIGHT_SPOT = 2,
  QV_LIGHT_VIEW = 4,
  QV_LIGHT_POINT_LOCAL_1 = 8,
  QV_LIGHT_POINT_LOCAL_2 = 16,
};

struct qv_light {
  char* identifier;
  uint8_t type;
  uint32_t colour;  // 0x00RRGGBB
  qv_scalar attenuation_c, attenuation_l, attenuation_q;
  qv_angle cone_outer, cone_inner;
};

enum : uint8_t { QV_CAMERA_PARALLEL = 0, QV_CAMERA_PERSPECTIVE = 1 };

struct qv_camera {
  char* identifier;
  uint8_t type;
  qv_angle field_of_view;
  qv_scalar hither_z, yon_z;  // positive distances in front of the camera
  qv_scalar aspect;
  qv_scalar width, height;  // parallel cameras
};

// Clip-plane payload: a.x + b.y + c.z + d = 0 in the actor's space.
struct qv_plane {
  qv_vector4 eqn;
};

// Answers of CameraToScreenMatrix4 (token values).
constexpr int32_t kQvCameraPerspective = 241;
constexpr int32_t kQvCameraParallel = 242;

// New actor under the database anchor with an identity matrix transform.
// type_data NULL gives lights, cameras, bounds and clip planes a default
// payload owned by the actor; a given one is not owned.
qv_actor* QvActorAllocate(uint8_t type, void* type_data);
// Frees the actor and its subtree; the actor must be unlinked from its parent.
void QvActorFree(qv_actor* actor);
qv_actor* QvActorAdd(qv_actor* parent, qv_actor* child);  // child must not be linked elsewhere
qv_actor* QvActorRemove(qv_actor* actor);
// Moves actor under new_parent keeping its place in the world (in its own transform type).
void QvActorRelink(qv_actor* new_parent, qv_actor* actor);
// Calls back per child (the callback may unlink the child it gets); first non-zero result, else 0.
int QvActorChildEnum(qv_actor* parent, int (*callback)(qv_actor* child, void* arg), void* arg);
// Actors below root along a path of name patterns separated by '/' (NULL: every child).
int QvActorSearchMany(qv_actor* root, const char* path, qv_actor** out, int max);
qv_actor* QvActorSearch(qv_actor* root, const char* path);  // NULL unless exactly one matches

// Actor space to ancestor space (NULL: the root). Returns 1 when the ancestor
// was reached, 0 when the walk ran off the root; type, when given, receives
// the product's transform type.
int QvActorToAncestorMatrix34(qv_actor* actor, qv_actor* ancestor, qv_matrix34* out, uint8_t* type = nullptr);
// Maps a's space into b's space; returns the product's transform type.
uint16_t QvActorToActorMatrix34(qv_matrix34* out, qv_actor* a, qv_actor* b);
// The camera's view-to-screen matrix: kQvCameraPerspective, kQvCameraParallel,
// or 0 (out unchanged) for an unknown camera type.
int32_t CameraToScreenMatrix4(qv_matrix4* out, qv_actor* camera);
void QvActorToScreenMatrix4(qv_matrix4* out, qv_actor* actor, qv_actor* camera);
// Box of the subtree's models in the actor's own space; empty is min +FLT_MAX, max -FLT_MAX.
qv_bounds3* QvActorToBounds(qv_bounds3* out, qv_actor* actor);
