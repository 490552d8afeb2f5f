// The helpers of crush_parts_local.h.
#include "cars/crush/crush_parts_local.h"

#include "game/records/car.h"
#include "game/replay/replay_recording.h"
#include "physics/zolt/zolt_types.h"
#include "platform/platform.h"
#include "services/actor_helpers.h"
#include "sound/game_sound.h"

// Gives the crush code what it needs from scene actors and bodies, such as positions read from an
// actor's matrix, and does small jobs for it, such as playing a sound or changing an actor's
// parent.
void CheckCrushModelSize(const qv_model* model, const char* text) {
  if (model->nvertices > kMax_crush_model_vertices) PDFatalError(text);
}

// The step through int32_t matters: converting a negative float straight to an unsigned type is
// undefined, while -16384, a quarter turn back, wraps to 49152.
uint16_t CrushAngleFromRadians(float radians) {
  // atan2 stays within +-pi, so the product stays within +-32768.
  return static_cast<uint16_t>(static_cast<int32_t>(radians * kQvRadiansToAngle));
}

void PlayCrushSoundAt(int id, const qv_vector3* position, int (*draw)(int, int)) {
  PlaySoundAt(GetSoundOutlet(kSound_outlet_effects), id, position->v, nullptr, 1, 255, draw(0xE000, 0x12000), 0x10000);
}

namespace {

qv_vector3 ActorTranslation(const qv_actor* actor) {
  qv_matrix34 m;
  GetActorMatrix(actor, &m);
  return {{m.m[3][0], m.m[3][1], m.m[3][2]}};
}

}  // namespace

qv_vector3 CarRootPosition(const tCar_spec* car) {
  return car->car_master_actor ? ActorTranslation(car->car_master_actor) : qv_vector3{};
}

qv_vector3 CarModelOffset(const tCar_spec* car) {
  const qv_actor* actor = car->car_model_actor;
  return actor && actor != car->car_master_actor ? ActorTranslation(actor) : qv_vector3{};
}

void MoveCarActorUnder(qv_actor* actor, qv_actor* parent) {
  PipeActorRelink(actor, parent);
  // An actor that has a parent is taken off it before being added to the new one.
  if (actor->parent) QvActorRemove(actor);
  QvActorAdd(parent, actor);
}

uint32_t PartBodyKey(const tCollision_object* body) {
  return body->owner_kind == 1 && body->owner ? static_cast<const tPhysical_head*>(body->owner)->car_ID : 0;
}
