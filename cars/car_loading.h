// Loading a car: its resolution-independent file, the cockpit of the local
// player's car from the resolution-dependent file and HEADUP.TXT, its
// folder's images, materials and models with their levels of detail, its
// actor tree, crush data, animations and physics body; the cars of a race;
// and the funk/groove slot bunches the cars' animation numbers live in.
#pragma once

#include <cstdio>

#include "services/storage_spaces.h"

struct qv_actor;
struct tCar_spec;
struct tRace_info;

constexpr int kMax_funk_slots = 50;  // bunches of animation numbers
constexpr int kFunk_slot_size = 36;  // numbers a bunch holds
// Limits of the car files; a file beyond one is refused naming the file.
constexpr int kMax_steering_images = 7;
constexpr int kMax_headup_backdrops = 4;
constexpr int kMax_damage_effects = 4;
constexpr int kMax_damage_conditions = 2;
constexpr int kMax_steering_refs = 6;
constexpr int kMax_camera_turn_offs = 5;
constexpr int kMax_turn_off_pixelmaps = 3;
constexpr int kMax_blended_materials = 24;
constexpr int kMax_grid_image_name = 13;
constexpr int kMax_lod_levels = 2;

// The race's car storage spaces: the player's car (and network cars) and the opponents' cars.
extern tStorage_space gRace_car_storage;
extern tStorage_space gOpponent_car_storage;
// Makes both spaces (start-up).
void CreateCarStorageSpaces();
// Frees both spaces' arrays (shut-down and tests).
void DisposeCarStorageSpaces();

// Loads the car file file_name ("NAME.TXT", in CARS\NAME) into car: driver
// kind 8 (local player, with its cockpit), 7 (network player) or 6
// (opponent); index is the player character or the opponent's index; the
// driver name (at most 31 characters; empty gives "X"); the car's assets go
// into space. Missing files and malformed sections are fatal.
void LoadCar(const char* file_name, int driver, tCar_spec* car, int index, const char* driver_name,
             tStorage_space* space);
// The race's cars: the player's (in the race screen mode; not in a network
// game, whose player list loads it) and each grid row's opponent, opponents
// named as the first player character becoming "POOR SOD 1", "POOR SOD 2"...
// in grid order.
void LoadCarsForRace(tRace_info* race);

// Frees funk slots 1 to 49.
void ResetCarFunkSlots();
// Frees the car's funk slot (its car disposal).
void ReleaseCarFunkSlot(tCar_spec* car);
// The animation number base of the car's slot (36 x slot).
int CarFunkBase(const tCar_spec* car);

// The damage clauses of the six impact sides from an open car file (source
// names it): per side a count, then per clause a condition line ("x>0.5",
// "y<-0.1&z>0", at most two) and its effects (a count of at most 4 and
// lines of a damage unit keyword and a factor).
void ReadDamageClauses(FILE* f, const char* source, tCar_spec* car);
// The damage unit of a keyword ("engine" .. "rr_wheel"), or -1.
int DamageUnitByName(const char* word);

// The level-of-detail entries of an actor named name from the models just
// loaded: a name without '.' takes each model named name + digit d into
// entry d (d < levels); a name with '.' takes every model of the same text
// before its last '.', by decreasing vertex count.
void FillLodTable(const char* name, qv_model* const* models, int model_count, int levels, qv_model* entries[2]);
// Frees every level-of-detail table of a car's tree with its models' crush
// records and its part's crush data (the car's disposal).
void FreeCarPartRecords(qv_actor* car_model_actor);
