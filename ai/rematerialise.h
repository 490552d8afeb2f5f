// Giving an opponent whose physics is off a body again, on the ground,
// upright, clear of the scenery and moving along its path; or, when it cannot
// be placed, sending it out of the player's sight on a random route.
#pragma once

#include "game/records/opponent_spec.h"

// Onto the path of section code, facing along it: 1.
int RematerialiseOpponentOnSection(tOpponent_spec* o, int code, float speed);
// Onto the nearest path section: 1 when its physics was already on, else 0
// (it then brakes when that section's end is near, else pulls away).
int RematerialiseOpponent(tOpponent_spec* o, float speed);
// Settles the car 1 m above the surface below (or the floor above) it and
// tries again with small displacements until its body touches no world face;
// after 24 placements it gives up and starts a random route. 1.
int MassageOpponentPosition(tOpponent_spec* o, float speed);
// The displacement of placement a (0..22) from where the car stood, for a car
// facing along (unit, horizontal): 0.5 k forward or back and 0.1 k either side
// for k = a / 4, then upwards.
qv_vector3 PlacementNudge(int a, const qv_vector3& along);
// Puts the car, physics off, at the first node of a random route from its
// nearest section that lies out of the player's sight (or the farthest such
// node met within one pass over the nodes).
void StartRandomRoute(tOpponent_spec* o);
