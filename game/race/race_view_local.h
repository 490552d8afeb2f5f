// What the race folder's modules share of the race's view: the player's and
// the viewed car, the race camera's position, and horizontal directions.
#pragma once

#include <cmath>

#include "engine/scene/qv_actor.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/world/scene_set_up.h"
#include "services/game_clock.h"

inline tCar_spec* PlayerCar() { return &gProgram_state.player_car; }
// The car the camera follows: the player's unless another is chosen.
inline tCar_spec* ViewedCar() { return gGame_flags.viewed_car ? gGame_flags.viewed_car : PlayerCar(); }
inline bool Replaying() { return gGame_clock.replay_playing != 0; }
// The race camera's position in its matrix.
inline qv_vector3& CameraPosition() { return reinterpret_cast<qv_vector3&>(gRace_camera->t.t.mat.m[3]); }

// The horizontal part of v made unit length ((1, 0, 0) when it has none).
inline qv_vector3 Horizontal(const qv_vector3& v) {
  qv_vector3 h = {{v.v[0], 0, v.v[2]}};
  QvVector3Normalise(&h, &h);
  return h;
}

// The horizontal unit vector from a to b ((1, 0, 0) when b is straight above or below a).
inline qv_vector3 HorizontalFrom(const qv_vector3& a, const qv_vector3& b) {
  return Horizontal({{b.v[0] - a.v[0], 0, b.v[2] - a.v[2]}});
}

// v turned about the vertical by radians.
inline qv_vector3 TurnAboutVertical(const qv_vector3& v, float radians) {
  const float c = std::cos(radians), s = std::sin(radians);
  return {{v.v[0] * c + v.v[2] * s, v.v[1], -v.v[0] * s + v.v[2] * c}};
}
