// Transforms between actors of one tree, and relinking that keeps an
// actor's place in the world: the game's names for the engine's own.
#include "game/world/actor_transforms.h"

#include "engine/scene/qv_actor.h"

uint16_t ActorToActorTransform(qv_matrix34* out, qv_actor* a, qv_actor* b) { return QvActorToActorMatrix34(out, a, b); }

qv_actor* RelinkKeepingWorldPosition(qv_actor* new_parent, qv_actor* actor) {
  if (actor->parent == new_parent) return nullptr;
  QvActorRelink(new_parent, actor);
  return actor;
}
