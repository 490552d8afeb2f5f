// The world's scale: a world unit is 6.9 metres. The car physics, the speeds
// and the effects' launches work in metres (world values times kWorld_scale);
// what the world and the physics library keep is metres divided by it. Values
// derived from it keep the float arithmetic that gives their bits: a
// multiplication by the float of 1/6.9 stays one (x * (1 / kWorld_scale)) and
// a division stays a division, so scripted runs move exactly as before.
#pragma once

inline constexpr float kWorld_scale = 6.9f;

// A free body's weight per physics sub-step, as the y of its offset vector
// (0.4 metres per sub-step, down): scenery objects, car parts and traffic.
inline constexpr float kBody_weight_step = -0.4f / kWorld_scale;
