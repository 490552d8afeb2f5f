// Stand-ins for the effects a car's set-up calls whose own modules are not
// built yet; each goes when its module lands.
#pragma once

struct tCar_spec;
struct tStorage_space;

// Hides a car's skid marks (skid marks): no marks are laid yet.
void ResetCarSkids(tCar_spec* car);
// Re-textures the cars of a storage space for a new texturing level: only the
// full level (2, the default) exists yet, so nothing changes.
void ChangeCarTexturingLevel(tStorage_space* space, int new_level, int old_level);
