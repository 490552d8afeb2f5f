// Actor records and the tree: allocation with default payloads, linking, freeing and path search.
#include <cstring>

#include "engine/scene/qv_actor.h"
#include "engine/scene/scene_local.h"

namespace {

// Each child takes its parent's depth plus one, so the actor's own depth has to be right before
// the call.
void Renumber(qv_actor* actor) {
  for (qv_actor* c = actor->children; c; c = c->next) {
    c->depth = uint16_t(actor->depth + 1);
    Renumber(c);
  }
}

// prev holds the address of the pointer that leads here, either the parent's children or the
// previous sibling's next, so the first child needs no special case. Parent and depth are left to
// the caller.
void Unlink(qv_actor* actor) {
  if (actor->prev) {
    *actor->prev = actor->next;
    if (actor->next) actor->next->prev = actor->prev;
  }
  actor->next = nullptr;
  actor->prev = nullptr;
}

// Payloads are allocated under the actor, which makes them its resource children. Null means
// either a type without a payload or a failed allocation.
void* DefaultPayload(qv_actor* actor) {
  switch (actor->type) {
    case QV_ACTOR_LIGHT: {
      // Angles count 65536 to the full turn: 2730 x 360 / 65536 is 14.996 degrees.
      auto* l = static_cast<qv_light*>(QvResAllocate(actor, sizeof(qv_light), QV_MEMORY_LIGHT));
      if (l) {
        *l = {.identifier = nullptr,
              .type = QV_LIGHT_DIRECT,
              .colour = 0xFFFFFF,
              .attenuation_c = 1.0f,
              .attenuation_l = 0,
              .attenuation_q = 0,
              .cone_outer = 2730,   // 15 degrees
              .cone_inner = 1820};  // 10 degrees
      }
      return l;
    }
    case QV_ACTOR_CAMERA: {
      auto* c = static_cast<qv_camera*>(QvResAllocate(actor, sizeof(qv_camera), QV_MEMORY_CAMERA));
      if (c) {
        *c = {.identifier = nullptr,
              .type = QV_CAMERA_PERSPECTIVE,
              .field_of_view = 8190,  // 45 degrees
              .hither_z = 1.0f,
              .yon_z = 10.0f,
              .aspect = 1.0f,
              .width = 0,
              .height = 0};
      }
      return c;
    }
    case QV_ACTOR_BOUNDS:
    case QV_ACTOR_BOUNDS_CORRECT: {
      auto* b = static_cast<qv_bounds3*>(QvResAllocate(actor, sizeof(qv_bounds3), QV_MEMORY_BOUNDS));
      if (b) *b = {};
      return b;
    }
    case QV_ACTOR_CLIP_PLANE: {
      auto* p = static_cast<qv_plane*>(QvResAllocate(actor, sizeof(qv_plane), QV_MEMORY_BOUNDS));
      if (p) *p = {{{0, 0, 1, 0}}};
      return p;
    }
    default:
      return nullptr;
  }
}

}  // namespace

// A caller's type_data is stored as given and not attached to the actor; only the default payload
// is.
qv_actor* QvActorAllocate(uint8_t type, void* type_data) {
  auto* a = static_cast<qv_actor*>(QvResAllocate(QvDbAnchor(), sizeof(qv_actor), QV_MEMORY_ACTOR));
  if (!a) return nullptr;
  *a = {};
  a->type = type;
  a->t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Identity(&a->t.t.mat);
  a->type_data = type_data ? type_data : DefaultPayload(a);
  return a;
}

// Unlinking a child moves children on to its next sibling, which is what ends the loop. The
// actor's own sibling links are not undone here, so take it off its parent first.
void QvActorFree(qv_actor* actor) {
  while (qv_actor* child = actor->children) {
    Unlink(child);
    child->parent = nullptr;
    QvActorFree(child);
  }
  QvDbForgetActor(actor);
  QvResFree(actor);
}

// Puts child at the head: adding A and then B leaves B, A. The child must not be in a list
// already, since its old links are overwritten.
qv_actor* QvActorAdd(qv_actor* parent, qv_actor* child) {
  child->next = parent->children;
  if (child->next) child->next->prev = &child->next;
  parent->children = child;
  child->prev = &parent->children;
  child->parent = parent;
  child->depth = uint16_t(parent->depth + 1);
  Renumber(child);
  return child;
}

qv_actor* QvActorRemove(qv_actor* actor) {
  Unlink(actor);
  actor->parent = nullptr;
  actor->depth = 0;
  Renumber(actor);
  return actor;
}

void QvActorRelink(qv_actor* new_parent, qv_actor* actor) {
  if (actor->parent == new_parent) return;
  qv_matrix34 m;
  // Taken while the actor still hangs from its old parent, because removal cuts the path between
  // the two actors.
  QvActorToActorMatrix34(&m, actor, new_parent);
  QvMatrix34ToTransform(&actor->t, &m);
  QvActorRemove(actor);
  QvActorAdd(new_parent, actor);
}

// A non-zero callback result ends the walk and is returned; 0 means every child was visited.
int QvActorChildEnum(qv_actor* parent, int (*callback)(qv_actor* child, void* arg), void* arg) {
  for (qv_actor* c = parent->children; c;) {
    qv_actor* next = c->next;  // the callback may unlink c
    if (int r = callback(c, arg)) return r;
    c = next;
  }
  return 0;
}

int QvActorSearchMany(qv_actor* root, const char* path, qv_actor** out, int max) {
  const char* segment = nullptr;
  const char* rest = nullptr;
  if (path) {
    while (*path == '/') path++;
    segment = path;
    rest = std::strchr(path, '/');
    if (rest) {
      while (*rest == '/') rest++;
    }
  }
  int found = 0;
  for (qv_actor* c = root->children; c && max > 0; c = c->next) {
    if (!QvNamePatternMatch(segment, c->identifier)) continue;
    // A trailing slash leaves rest empty, so the segment before it counts as the last one.
    if (rest && *rest) {
      // The recursive call gets only the free part of out and the room left in it.
      int n = QvActorSearchMany(c, rest, out + found, max);
      found += n;
      max -= n;
    } else {
      out[found++] = c;
      max--;
    }
  }
  return found;
}

qv_actor* QvActorSearch(qv_actor* root, const char* path) {
  // Look for a second match so that an ambiguous path finds nothing.
  qv_actor* found[2];
  return QvActorSearchMany(root, path, found, 2) == 1 ? found[0] : nullptr;
}
