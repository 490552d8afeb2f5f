// The power-ups' settings for the pedestrians.
#include "game/records/powerup_effects.h"

int gPeds_explode = 0, gPeds_fragile = 0, gPeds_unkillable = 0, gPeds_oblivious = 0, gPeds_drawn_to_cars = 0;
int gPeds_moves_a = 0, gPeds_moves_b = 0, gPeds_moves_c = 0;
float gPed_time_scale = 1.0f, gPed_lift = 0.0f, gPed_body_value = 1.0f;
