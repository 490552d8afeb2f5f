// Smoke and dust: camera-facing translucent puffs drawn with the smoke
// texture (wheel dust, burning cars, a recovered car), recorded into the
// action replay (kind 15) and restored from it.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_pixelmap;
struct tCar_spec;

constexpr int kSmoke_fire_colour = 7;      // starts bigger, never rises nor halves
constexpr int kSmoke_square_style = 0x10;  // a square that shrinks as the puff grows

// At start-up: the two blend models, the blend actor and the 35 smoke
// materials (fatal error 94 when they cannot be made), and SMOKE.PIX from
// the pixelmap folder (fatal error 79 when missing or empty).
void InitialiseSmokeAndBlends();
// Entries 0..7 of the smoke colour table (the track fills 8..15).
void BuildSmokeColourTable();

// A puff at a world position and velocity (units a second); strength 0..1
// fades by fade a second; kind: colour index (low 4 bits) and style. Only
// within 25 units of the player's car (or the car the camera watches), and
// never with smoke off.
void AddSmokePuff(const qv_vector3* position, const qv_vector3* velocity, float strength, float fade, int kind);
// A wheel on a dusty surface (dust value above 1) now and then raises a puff
// in the surface's colour; a track without smoke colours raises none.
void EmitWheelDust(tCar_spec* car, int wheel, int dust, uint32_t elapsed_ms);
// The main view, right after the sparks: moves, records and draws the puffs
// with the glows of burning cars.
void RenderSmokeAndDust(qv_actor* camera, qv_pixelmap* colour, const qv_matrix34* camera_matrix, uint32_t elapsed_ms);

// Replay restore (kind 15) and reset.
void SetSmokeSlot(int slot, int kind, const qv_vector3& position, float size, float strength);
void ClearSmokePuffs();
// Steps the dust colours on by one through the track's smoke colours.
void RotateDustColour();
