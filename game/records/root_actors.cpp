// The game's top-level actors.
#include "game/records/root_actors.h"

#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_scene.h"
#include "services/fatal_errors.h"

// Builds the top of the scene tree from three actors: a root, which is also the environment, and
// two children under it. MakeActor reports a failed allocation itself, so its callers use the
// result untested.
qv_actor* gRoot_actor = nullptr;
qv_actor* gMoving_actors_root = nullptr;
qv_actor* gUnrendered_actors_root = nullptr;

namespace {

qv_actor* MakeActor() {
  qv_actor* a = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  if (!a) FatalError(3);
  return a;
}

}  // namespace

void CreateRootActors() {
  gRoot_actor = MakeActor();
  gRoot_actor->identifier = QvResStrDup(gRoot_actor, "Root");
  QvEnvironmentSet(gRoot_actor);
  gMoving_actors_root = QvActorAdd(gRoot_actor, MakeActor());
  gUnrendered_actors_root = MakeActor();
  gUnrendered_actors_root->render_style = 1;
  QvActorAdd(gRoot_actor, gUnrendered_actors_root);
}

void DisposeRootActors() {
  // Freeing the root takes its two children with it.
  if (gRoot_actor) QvActorFree(gRoot_actor);
  gRoot_actor = gMoving_actors_root = gUnrendered_actors_root = nullptr;
}
