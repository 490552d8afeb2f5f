// The race benchmark's load of effects.
#include "game/flow/effects_in_view.h"

#include <bit>

#include "effects/particles/effects_state.h"
#include "effects/particles/flames.h"
#include "effects/particles/smoke.h"
#include "effects/particles/sparks.h"
#include "engine/scene/qv_actor.h"
#include "game/records/car.h"
#include "physics/zolt/zolt_types.h"
#include "services/random.h"
#include "services/vector_values.h"
#include "services/world_scale.h"

using namespace vector_values;

namespace {

constexpr int kFires = 2;
constexpr int kFire_ms = 600000;  // longer than any benchmark race
// A scrape too light to throw shrapnel (10) but with a surface's spark factor
// that makes sparks stick to the car.
constexpr float kScrape_impulse = 5, kScrape_spark_factor = 4;

int LiveFlames(const tCar_spec* car) {
  int n = 0;
  for (int i = 0; i < kMax_flames; ++i) {
    const tFlame_record& r = gEffects.flames.slots[i];
    n += gEffects.flames.InUse(i) && r.car == car && r.smoke_colour == 0 && r.time_left > 0;
  }
  return n;
}

}  // namespace

void KeepEffectsInView(tCar_spec* car) {
  if (!car || !car->car_master_actor) return;
  for (int unit = 0, tries = 0; LiveFlames(car) < kFires && tries < kFires; ++tries, ++unit)
    BurnWastedCar(car, 0, unit, kFire_ms);
  const qv_matrix34& m = car->car_master_actor->t.t.mat;
  // Scrapes at the tail, where the camera behind sees them; each makes at
  // least three sparks, so eleven fill the 32 slots.
  for (int tries = 0; std::popcount(gEffects.sparks.mask) < kMax_sparks && tries < 11; ++tries) {
    const qv_vector3 point = PointToWorld(m, Vec(RandomFloat(-0.12f, 0.12f), 0.09f, 0.32f));
    qv_vector3 velocity = Add(Scale(Row(m, 2), -5), Vec(0, 1, 0));
    const qv_vector3 impulse = Vec(0, kScrape_impulse, 0);
    CreateCollisionSparks(&point, &velocity, &impulse, kScrape_spark_factor, car);
  }
  // The smoke a fire sends up: black squares rising from the car's body and
  // carried along with it, strong as a fire's thick run.
  const tCollision_object* body = car->collision_object;
  const qv_vector3 carried = body ? Scale(body->velocity, kWorld_scale) : Vec(0, 0, 0);
  const qv_vector3 velocity = Add(carried, Vec(0, 20 / kWorld_scale, 0));
  for (int tries = 0; std::popcount(gEffects.smoke.mask) < kMax_smoke_puffs && tries < kMax_smoke_puffs; ++tries) {
    // Drawn one a statement, z first: the order of a call's arguments is the
    // compiler's choice.
    const float z = RandomFloat(-0.25f, 0.25f);
    const float x = RandomFloat(-0.1f, 0.1f);
    const qv_vector3 point = PointToWorld(m, Vec(x, 0.15f, z));
    AddSmokePuff(&point, &velocity, 1.0f, 1.0f, kSmoke_square_style);
  }
}
