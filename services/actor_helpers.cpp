// Walks and searches over actor trees, tree cloning and small model edits.
#include "services/actor_helpers.h"

#include <cstring>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "services/loader_hooks.h"

// Walks actor trees depth first, each parent before its children, and builds searches, cloning and
// small model edits around them. A walk stops at the first non-zero or non-null callback result
// and hands it up through the recursion. GetActorMatrix brings whatever form an actor's transform
// has to one matrix with the translation in row 3; the matrix walks and GetActorWorldPosition rest
// on it, and FaceLollipopToCamera uses that position. The world root and the screen's pixel type
// come through gLoader_hooks, where either hook may be unset.
void GetActorMatrix(const qv_actor* actor, qv_matrix34* out) {
  QvMatrix34Identity(out);
  QvTransformToMatrix34(out, &actor->t);
}

namespace {

// Only a linear part that is exactly the identity moves a point by the translation alone.
bool IsPureTranslation(const qv_matrix34& m) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (m.m[i][j] != (i == j ? 1.0f : 0.0f)) return false;
  return true;
}

// Gives the first match in face order. Faces without a material and materials without a name are
// passed over.
qv_material* FindFaceMaterial(const qv_model* model, const char* name) {
  if (!model || !model->faces) return nullptr;
  for (int f = 0; f < model->nfaces; ++f) {
    qv_material* m = model->faces[f].material;
    if (m && m->identifier && strcmp(m->identifier, name) == 0) return m;
  }
  return nullptr;
}

// Below this the camera lies along the lollipop's axis.
constexpr qv_scalar kLollipop_parallel = 1.0f / 4194304.0f;  // 2^-22

}  // namespace

// The actor must not be null. A child's next link is read after its subtree was visited, so the
// callback must not free or unlink the actor it is given.
void* FindInActorTree(qv_actor* actor, void* (*callback)(qv_actor* actor, void* user), void* user) {
  if (void* found = callback(actor, user)) return found;
  for (qv_actor* child = actor->children; child; child = child->next)
    if (void* found = FindInActorTree(child, callback, user)) return found;
  return nullptr;
}

// Tests the actor itself first, then its descendants. The comparison is case-sensitive and unnamed
// actors never match; the const_cast only carries the name through the void pointer, and nothing
// writes to it.
qv_actor* FindActorByName(qv_actor* actor, const char* name) {
  return static_cast<qv_actor*>(FindInActorTree(
      actor,
      [](qv_actor* a, void* n) -> void* {
        return a->identifier && strcmp(a->identifier, static_cast<const char*>(n)) == 0 ? a : nullptr;
      },
      const_cast<char*>(name)));
}

// An actor without a material gets that of its nearest ancestor that has one, and the material
// argument stands in when none has.
int WalkActorTreeWithMaterial(qv_actor* actor, qv_material* material,
                              int (*callback)(qv_actor* actor, qv_material* material, void* user), void* user) {
  qv_material* own = actor->material ? actor->material : material;
  if (int r = callback(actor, own, user)) return r;
  for (qv_actor* child = actor->children; child; child = child->next)
    if (int r = WalkActorTreeWithMaterial(child, own, callback, user)) return r;
  return 0;
}

// A null parent counts as the identity, so the first actor's own transform is part of every matrix
// below it.
int WalkActorTreeWithMatrix(qv_actor* actor, const qv_matrix34* parent,
                            int (*callback)(qv_actor* actor, const qv_matrix34* matrix, void* user), void* user) {
  qv_matrix34 own, matrix;
  GetActorMatrix(actor, &own);
  if (parent)
    QvMatrix34Mul(&matrix, parent, &own);
  else
    matrix = own;
  if (int r = callback(actor, &matrix, user)) return r;
  for (qv_actor* child = actor->children; child; child = child->next)
    if (int r = WalkActorTreeWithMatrix(child, &matrix, callback, user)) return r;
  return 0;
}

// With a null parent the first actor gets the identity, whatever its own transform is, so the
// matrices below are relative to it. The recursion always passes a matrix, so only the starting
// actor is treated this way.
int WalkActorTreeRootRelative(qv_actor* actor, const qv_matrix34* parent,
                              int (*callback)(qv_actor* actor, const qv_matrix34* matrix, void* user), void* user) {
  qv_matrix34 matrix;
  if (parent) {
    qv_matrix34 own;
    GetActorMatrix(actor, &own);
    QvMatrix34Mul(&matrix, &own, parent);
  } else {
    QvMatrix34Identity(&matrix);
  }
  if (int r = callback(actor, &matrix, user)) return r;
  for (qv_actor* child = actor->children; child; child = child->next)
    if (int r = WalkActorTreeRootRelative(child, &matrix, callback, user)) return r;
  return 0;
}

// Model, material and type_data are shared with the source, not copied: an edit to the model shows
// in both trees. A child that cannot be cloned is left out with its subtree and the others are
// still added.
qv_actor* CloneActorTree(const qv_actor* actor) {
  qv_actor* clone = QvActorAllocate(actor->type, actor->type_data);
  if (!clone) return nullptr;
  clone->model = actor->model;
  clone->material = actor->material;
  if (actor->identifier) {
    // A name the allocation gave the clone is released before the pointer to it is overwritten.
    if (clone->identifier) QvResFree(clone->identifier);
    clone->identifier = QvResStrDup(clone, actor->identifier);
  }
  clone->t = actor->t;
  // QvActorAdd links at the head, so the clone's children come out reversed.
  for (const qv_actor* child = actor->children; child; child = child->next)
    if (qv_actor* c = CloneActorTree(child)) QvActorAdd(clone, c);
  return clone;
}

// Starts at the actor's own origin and carries the point up through each parent. The world root's
// transform is left out; without the hook the climb goes on to the topmost actor and includes it.
// An actor at (1, 0, 0) under a parent moved by (10, 0, 0) gives (11, 0, 0).
void GetActorWorldPosition(qv_vector3* out, const qv_actor* actor) {
  *out = {{0, 0, 0}};
  qv_actor* root = gLoader_hooks.world_root ? gLoader_hooks.world_root() : nullptr;
  for (const qv_actor* a = actor; a && a != root; a = a->parent) {
    qv_matrix34 m;
    GetActorMatrix(a, &m);
    // A parent that only moves adds its row 3; any other must also turn or scale the offset
    // gathered so far.
    if (IsPureTranslation(m)) {
      for (int j = 0; j < 3; ++j) out->v[j] += m.m[3][j];
    } else {
      QvMatrix34ApplyPoint(out, out, &m);
    }
  }
}

// Looks at the materials on model faces, not at the actor's own material. With recurse 0 the
// children are not searched.
qv_material* FindMaterialInActorTree(const char* name, qv_actor* actor, int recurse) {
  if (qv_material* m = FindFaceMaterial(actor->model, name)) return m;
  if (!recurse) return nullptr;
  for (qv_actor* child = actor->children; child; child = child->next)
    if (qv_material* m = FindMaterialInActorTree(name, child, 1)) return m;
  return nullptr;
}

// Points each prepared group at the stored material of its first face, so it has to follow
// QvModelUpdate, which makes the groups.
void UpdateModelFaceGroups(qv_model* model, uint16_t flags) {
  QvModelUpdate(model, flags);
  qv_prepared_model* prepared = model->prepared;
  if (!prepared || !model->faces) return;
  for (int g = 0; g < prepared->ngroups; ++g) {
    qv_prepared_group& group = prepared->groups[g];
    // face_map[0] indexes the model's faces, so empty groups, groups without a map and indices
    // past the last face are skipped.
    if (group.nfaces == 0 || !group.face_map || group.face_map[0] >= model->nfaces) continue;
    qv_material* material = model->faces[group.face_map[0]].material;
    group.stored = material ? material->stored : nullptr;
  }
}

// An empty model leaves the actor in the tree with nothing to draw; the model is not freed. On
// success the actor is not touched, so a type set to none earlier stays so until the caller
// changes it.
int UpdateActorModel(qv_actor* actor, qv_model* model, uint16_t flags) {
  if (!model || model->nvertices == 0 || model->nfaces == 0) {
    actor->type = QV_ACTOR_NONE;
    actor->model = nullptr;
    return 0;
  }
  UpdateModelFaceGroups(model, flags);
  return 1;
}

// Changes the vertices in place, so every actor sharing the model is affected and calls add up:
// factor 2 twice gives 4 times the size.
void ScaleModel(qv_model* model, float factor) {
  if (!model->vertices || model->nvertices == 0) return;
  for (int i = 0; i < model->nvertices; ++i)
    for (float& c : model->vertices[i].p.v) c *= factor;
  QvModelUpdate(model, 32767);
}

// Sets components 1 to 3 to 255 and leaves component 0. Does nothing on an 8-bit screen or when
// the pixel type cannot be asked.
void SetVertexColoursWhite(qv_model* const* models, int count) {
  if (!gLoader_hooks.screen_pixel_type || gLoader_hooks.screen_pixel_type() == QV_PMT_INDEX_8) return;
  for (int i = 0; i < count; ++i) {
    qv_model* model = models[i];
    if (!model || !model->vertices) continue;
    for (int v = 0; v < model->nvertices; ++v) memset(&model->vertices[v].colour[1], 255, 3);
  }
}

// The triangle only makes the model valid; the render style draws the edges of the model's bounds
// instead.
qv_actor* AddBoundsActor(qv_actor* parent, const qv_bounds3* bounds) {
  qv_model* model = QvModelAllocate("Bounds", 3, 1);
  if (!model) return nullptr;
  model->faces[0].vertices[0] = 0;
  model->faces[0].vertices[1] = 1;
  model->faces[0].vertices[2] = 2;
  model->vertices[0].p = {{0, 0, 1}};
  model->vertices[1].p = {{0, 1, 1}};
  model->vertices[2].p = {{1, 0, 1}};
  QvModelAdd(model);
  // Set after QvModelAdd, which can work out bounds from the triangle and would otherwise replace
  // the caller's box.
  model->bounds = *bounds;
  qv_actor* actor = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  if (!actor) return nullptr;
  actor->model = model;
  actor->render_style = QV_RSTYLE_BOUNDING_EDGES;
  return QvActorAdd(parent, actor);
}

// Frees the model along with the actor, so it suits only an actor whose model nothing else uses,
// as AddBoundsActor makes it. Both are unlinked before they are freed.
void RemoveBoundsActor(qv_actor* actor) {
  if (actor->model) {
    QvModelRemove(actor->model);
    QvModelFree(actor->model);
  }
  QvActorRemove(actor);
  QvActorFree(actor);
}

// Turns the actor about its own axis (0, 1 or 2 for x, y or z) towards the camera, ignoring how
// far the camera lies along that axis.
void FaceLollipopToCamera(qv_actor* actor, const qv_matrix34* camera_matrix, int axis) {
  // The turn is multiplied into a matrix, so other transform forms are converted first, through a
  // temporary because the conversion reads the transform being replaced.
  if (actor->t.type != QV_TRANSFORM_MATRIX34 && actor->t.type != QV_TRANSFORM_MATRIX34_LP) {
    qv_matrix34 m;
    QvTransformToMatrix34(&m, &actor->t);
    actor->t.type = QV_TRANSFORM_MATRIX34;
    actor->t.t.mat = m;
  }
  qv_matrix34& m = actor->t.t.mat;
  // Where the actor stands in the world the camera's matrix is given in.
  qv_vector3 at;
  GetActorWorldPosition(&at, actor);
  qv_vector3 d{{camera_matrix->m[3][0] - at.v[0], camera_matrix->m[3][1] - at.v[1], camera_matrix->m[3][2] - at.v[2]}};
  qv_vector3 a{};
  a.v[axis] = 1;
  qv_vector3 s, t;
  // s is at right angles to the axis and the camera direction, and t, made below, is the part of
  // that direction across the axis. With axis 1 and the camera at (0, 5, 10) from the actor, s is
  // (1, 0, 0) and t (0, 0, 1): the height 5 drops out.
  QvVector3Cross(&s, &a, &d);
  // Normalising so short a vector would divide by nearly zero.
  if (QvVector3Length(&s) <= kLollipop_parallel) {
    s = qv_vector3{{0, 0, 1}};
  } else {
    QvVector3Normalise(&s, &s);
  }
  QvVector3Cross(&t, &s, &a);
  qv_vector3 minus_s;
  QvVector3Negate(&minus_s, &s);
  qv_matrix34 r{};
  // The chosen axis keeps its own row, so it stays fixed, and the signs keep the rows
  // right-handed, so nothing is mirrored. t goes to the z row for axes 0 and 1 and to the y row
  // for axis 2: that side faces the camera.
  const qv_vector3* rows[3][3] = {{&a, &minus_s, &t}, {&s, &a, &t}, {&minus_s, &t, &a}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r.m[i][j] = rows[axis][i]->v[j];
  }
  // The turn comes before the actor's own matrix, and its row 3 is zero, so the actor's position
  // does not change.
  QvMatrix34PreMultiply(&m, &r);
}
