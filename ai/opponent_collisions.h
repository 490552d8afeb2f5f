// The opponents' contacts with the player and what they are doing, as the
// head-up status panel shows it.
#pragma once

struct tCar_spec;

// The status code of an opponent's or police car, the first that applies: 8
// wasted, 6 start countdown, 7 held, 5 struggling (not when getting near the
// player), then by objective: 0 racing, 1 pursuing, 2 running away, 4 frozen,
// 3 anything else. -1 for a car without a record.
int GetOpponentStatusCode(const tCar_spec* car);

// Two cars touched: when one is the player's car the other's last_contact_time
// takes the game time.
void NoteContactWithPlayer(tCar_spec* a, tCar_spec* b);
