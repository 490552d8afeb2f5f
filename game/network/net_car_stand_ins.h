// Stand-ins for the network players' parking of cars off the world, which
// their own module (players, hosting, joining) will replace.
#pragma once

struct tCar_spec;

// Marks the car out of play and, when its actor's x is below 500, moves the
// actor by (1000, 1000, 1000) and its position with it.
void ParkCarOffWorld(tCar_spec* car);
// The inverse: in play again, and an actor beyond x 500 moves back by 1000 on each axis.
void UnparkCar(tCar_spec* car);
// Tells every player a car was wasted, by whom (rammer NULL or without a
// player: nobody); nobody to tell yet.
void NetSendWastedNotice(const tCar_spec* victim, const tCar_spec* rammer);
// The player driving the car gets the status (no other players yet).
void NetSetCarPlayerStatus(const tCar_spec* car, int status);
