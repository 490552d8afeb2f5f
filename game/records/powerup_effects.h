// What the power-ups set that the pedestrians read: their power-up variables
// (reset at race start by the pedestrians' own module).
#pragma once

extern int gPeds_explode, gPeds_fragile, gPeds_unkillable, gPeds_oblivious, gPeds_drawn_to_cars;
extern int gPeds_moves_a, gPeds_moves_b, gPeds_moves_c;
extern float gPed_time_scale, gPed_lift, gPed_body_value;
