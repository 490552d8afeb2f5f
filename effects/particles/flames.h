// Flames and scorching: up to ten fires, each a cluster of three animated
// flame sprites on a point of a car or an object with smoke rising from it,
// the darkening of a burning car's paint around that point, and the
// commands of damage, repair, special volumes and the network game.
// Recorded into the action replay (kinds 17, 18 and 19).
#pragma once

#include <cstdint>
#include <span>

#include "engine/math/qv_math.h"
#include "game/replay/replay_chunks.h"

struct qv_actor;
struct qv_material;
struct qv_model;
struct qv_order_table;
struct tCar_spec;
struct tPhysical_head;

// Starts a fire in the next record (the oldest is taken over when all ten
// burn): kind 1 a car, 2 a thrown object with its record as car, else an
// object's actor; smoke colour 0 shows the flame
// sprites, any other only smoke of that colour; vertex: the prepared vertex
// of the model the fire sits on. Nothing with smoke off.
void SetCarBurning(int kind, qv_actor* actor, tPhysical_head* car, int smoke_colour, uint32_t vertex, uint32_t time_ms);
// A smashed object (kind 0 a smash's replacement model, 2 a thrown object
// with its record as car) catches fire with chance percent: count fires,
// each on a vertex of its model drawn before a smoke colour between
// smoke_min and smoke_max, burning until stopped.
void StartSmashFires(int kind, qv_actor* actor, tPhysical_head* car, int chance, int count, int smoke_min,
                     int smoke_max);
// A wrecked car burns for ms at the fire point of a damage unit, with
// flames when smoke_colour is 0, else smoke of that colour alone.
void BurnWastedCar(tCar_spec* car, int smoke_colour, int unit, int ms);
// A damage unit reached burning stage 0 (fiercest), 1 or 2; only the local
// player's and network players' cars show flames.
void BurnDamagedCar(tCar_spec* car, int unit, int stage);
// Each fire of the car with more than 2000 ms left gets 2000.
void DouseCarFlames(tCar_spec* car);
// Each fire of the car ends at the next update.
void StopCarFlames(tCar_spec* car);
int IsCarBurning(const tCar_spec* car);
// Smoke switched off: every puff and fire goes.
void ClearSmokeAndFlames();
// A car leaves the race: its fires and sparks end; the camera goes back to
// the player's car if it watched this one.
void ForgetCarEffects(tCar_spec* car);
// First step of the frame's effects.
void UpdateFlames(uint32_t elapsed_ms);

// Darkens up to 30 prepared vertices near the vertex; the full repair's
// clearing undoes up to 1000.
void ScorchCarModel(tCar_spec* car, uint32_t vertex);
void ClearCarScorching(tCar_spec* car);
// Replay restore (kind 19): each recorded change (amount modulo 256) goes
// back onto the prepared vertex it was taken from, and its source vertex's
// shade; sign -1 takes it off again.
void ReplayCarScorch(tCar_spec* car, std::span<const tPipe_scorch_entry> changes, int sign);

// Replay restore: kind 17 toggles a record, kind 18 sets one sprite.
void ToggleFlameSlot(int slot, int32_t kind, tPhysical_head* car, qv_actor* actor, uint32_t vertex, int smoke_colour);
void SetFlameSprite(uint32_t key, int frame, float sx, float sy, float tx, float tz);

// The chased car's pulse in tag games: starting it does nothing; stopping
// clears the colours the pulse left.
void StartCarPulse(tCar_spec* car);
void StopCarPulse(tCar_spec* car);
// The model render callback of a pulsing car: the colour ramps up and down.
int PulseModelRender(qv_actor* actor, qv_model* model, qv_material* material, qv_order_table* table, uint8_t style,
                     int32_t on_screen);

// The glow of each burning car whose flames show, for the smoke's drawing:
// calls add for every live fire of smoke colour 0 or 1.
void ForEachFlameGlow(void (*add)(const qv_vector3& position, float alpha, float aspect));
// Per track: the Lollipop model, the 20 frames of COMMON\FLAMES.PIX (any
// other count is fatal error 79) and the ten records' sprites; and their release.
void LoadFlames();
void DisposeFlames();
