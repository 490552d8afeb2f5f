// What the car tick's dispatchers hand the opponents before their collision
// handling is built; its owner replaces it.
#pragma once

struct tCar_spec;

// Two cars touched: when one is the player's car the other's last_contact_time
// takes the game time.
void NoteContactWithPlayer(tCar_spec* a, tCar_spec* b);
