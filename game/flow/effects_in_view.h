// The race benchmark's load of effects (ROADMANGLER_EFFECTS_IN_VIEW): every
// spark and smoke slot busy and two fires burning, all on and round the
// player's car, which the camera follows.
#pragma once

#include <cstdint>

struct tCar_spec;

// Once a live race frame, after the effects' update: tops the sparks up to
// 32 and the puffs up to 25 round the car through the game's own emitters,
// and lights a fire at a damage unit's fire point while fewer than two burn.
void KeepEffectsInView(tCar_spec* car);
