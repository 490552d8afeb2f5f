// Setting up a race (everything it needs before its first frame) and undoing
// a set-up: the race's cars and their pictures.
#pragma once

#include <cstdint>

struct tCar_spec;
struct tRace_info;

// How long the loading picture stays without a key or a mouse button.
constexpr uint32_t kLoading_picture_ms = 20000;

// The race set-up in its fixed order: resets, the race fonts, the track, the
// cars, the head-up texts, the upgrade caps, the depth effects, the race
// state, the loading picture held until a key, and the interface images.
void InitialiseRace();
// The cap of an upgrade maximum for a single-player race of value
// race_value (1 the hardest .. 99): from cap_value at 1 down to buy_value at 99,
// in integer steps toward zero.
int UpgradeCap(int cap_value, int buy_value, int race_value);
// Shows "intro5.pix" and holds it (HoldLoadingPicture), then clears the screens.
void ShowLoadingPicture();
// Waits until a key or a mouse button goes down (one held from before counts
// once released and pressed again) or kLoading_picture_ms have passed,
// keeping music and network serviced (KeepServicesAlive): a peer that hears
// nothing for its silence limit drops this machine from the game.
void HoldLoadingPicture();

// Disposes the player's car (keeping its upgrades for the next race) and the
// cars of the race's opponent rows, and empties their storage spaces.
void DisposeRaceCars(tRace_info* info);
// Frees what loading a car made; nothing for a car not loaded.
void DisposeCar(tCar_spec* car, int owner);
// Frees the grid images of the race's opponents' cars and the player's car.
void DisposeGridImages(tRace_info* info);
// Frees the grid image of the car of the race's opponent row row and clears
// it; nothing for a row out of range, a row without an opponent or no image.
void FreeOpponentGridImage(tRace_info* info, int row);
// Takes the car's body actor from its parent and frees it (with its tree).
void RemoveCarBodyActor(tCar_spec* car);
