// The race's effects kept aside while the action replay plays its own from
// the recording, and brought back when it is left.
#include "effects/particles/effects_state.h"
#include "engine/scene/qv_actor.h"

namespace {

// A slot's own actor (a piece of shrapnel, a fire's sprites, a splash) is
// made with the track and stays the slot's for the race: only where it
// stood, how it looked and whether it was in the world are kept.
struct tKept_effects {
  tEffects_state state;
  qv_matrix34 shrapnel_matrices[kMax_shrapnel];
  qv_material* shrapnel_materials[kMax_shrapnel];
  qv_matrix34 splash_matrices[kMax_splash_sprites];
};
tKept_effects gKept;

// The kept slots' values over the live ones, each slot keeping the actor
// it has (Own: the record's member that holds it).
template <auto Own, typename T, int N>
void BringSlotsBack(tEffect_slots<T, N>& live, const tEffect_slots<T, N>& kept) {
  for (int i = 0; i < N; ++i) {
    qv_actor* const own = live.slots[i].*Own;
    live.slots[i] = kept.slots[i];
    live.slots[i].*Own = own;
  }
  live.ring = kept.ring;
  live.mask = kept.mask;
}

}  // namespace

void KeepEffectsAside() {
  tKept_effects& k = gKept;
  k.state = gEffects;
  for (int i = 0; i < kMax_shrapnel; ++i) {
    if (const qv_actor* actor = gEffects.shrapnel.slots[i].actor) {
      k.shrapnel_matrices[i] = actor->t.t.mat;
      k.shrapnel_materials[i] = actor->material;
    }
  }
  for (int i = 0; i < kMax_splash_sprites; ++i)
    if (const qv_actor* actor = gEffects.splashes.slots[i].actor) k.splash_matrices[i] = actor->t.t.mat;
}

void BringEffectsBack() {
  const tKept_effects& k = gKept;
  tEffects_state& e = gEffects;
  // Sparks and smoke hold values alone (a spark's car is the race's and the
  // replay leaves it); a fire's car and actor, which the replay sets from its
  // records, and a splash source's key name the race's own objects, which
  // outlive the replay.
  e.sparks = k.state.sparks;
  e.smoke = k.state.smoke;
  e.splash_sources = k.state.splash_sources;
  BringSlotsBack<&tShrapnel_piece::actor>(e.shrapnel, k.state.shrapnel);
  BringSlotsBack<&tFlame_record::flame_actor>(e.flames, k.state.flames);
  BringSlotsBack<&tSplash_sprite::actor>(e.splashes, k.state.splashes);
  for (int i = 0; i < kMax_shrapnel; ++i) {
    qv_actor* actor = e.shrapnel.slots[i].actor;
    if (!actor) continue;
    actor->t.t.mat = k.shrapnel_matrices[i];
    actor->material = k.shrapnel_materials[i];
    PutEffectActorInWorld(actor, e.shrapnel.InUse(i));
  }
  // A fire's sprites are placed and shown again by its next update.
  for (int i = 0; i < kMax_flames; ++i)
    PutEffectActorInWorld(e.flames.slots[i].flame_actor, e.flames.InUse(i) && e.flames.slots[i].smoke_colour == 0);
  for (int i = 0; i < kMax_splash_sprites; ++i) {
    qv_actor* actor = e.splashes.slots[i].actor;
    if (!actor) continue;
    actor->t.t.mat = k.splash_matrices[i];
    PutEffectActorInWorld(actor, e.splashes.InUse(i));
  }
}

void ForgetKeptEffects() {
  static const tKept_effects kNothing_kept{};
  gKept = kNothing_kept;
}
