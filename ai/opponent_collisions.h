// What collisions between cars mean to the opponents: the time of the
// player's last contact, who hit whom and how hard, the grudge each opponent
// bears the player, and the status code the head-up panel shows.
#pragma once

#include "game/records/opponent_spec.h"

struct tCar_spec;

// The grudge a police car reads: police have no opponent definition and are
// always keen.
constexpr int kPolice_grudge = 100;

// An opponent's grudge, 0..100 (police: kPolice_grudge).
int OpponentGrudge(const tOpponent_spec* o);
// Sets an opponent's grudge, held to 0..100; police keep none.
void SetOpponentGrudge(tOpponent_spec* o, int grudge);
// Definition index's grudge back to 0 (the definitions' load).
void ClearOpponentGrudge(int index);

// Two cars touched: when one is the player's car the other's last contact
// with the player becomes now (the AI clock).
void NoteContactWithPlayer(tCar_spec* a, tCar_spec* b);
// How hard a hit was from the hit car's impact value: the smaller of 100 and
// sqrt(impact x 300000), truncated.
int CollisionBangness(float impact);
// Car a hit car b (one of them an opponent or police car): below a bangness
// of 5 nothing. Else b remembers a as its hitter with the hit flags (big bang
// from the race's threshold or against police, huge from 80), a remembers b.
// The player's huge hit stuns b (controls 0, held 1000 + 30 x bangness ms)
// and raises b's grudge by bangness / 10 (+ 50 against police); an opponent
// hitting the player bears less grudge (twice that) unless it pursues; a
// pursuer touching its quarry stamps the contact. Nothing in a race calls it:
// the hit flags and hitters stay as the race's start set them, and grudges
// change only by the opponents' choices and their decay.
void RecordOpponentCollision(tCar_spec* a, tCar_spec* b);
// The player's car killed someone: every police car saw it. Nothing calls it.
void NotifyCopsOfMurder(tCar_spec* car);
// The head-up panel's code of an opponent's or police car, the first that
// applies: 8 wasted, 6 start countdown, 7 held, 5 struggling (not when
// getting near the player), then by objective: 0 racing, 1 pursuing, 2
// running away, 4 frozen, 3 anything else. -1 for a car without a record.
int GetOpponentStatusCode(const tCar_spec* car);
