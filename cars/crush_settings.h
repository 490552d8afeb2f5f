// The global crush tuning values: twenty values in their own block of
// GENERAL.TXT, read at its place by the general-parameter loader.
#pragma once

#include <cstdint>
#include <cstdio>

struct tCrush_settings {
  float smash_energy_scale;
  float car_impact_threshold;
  float max_impact_amount;
  float crush_depth_scale;
  float impact_radius_squared;
  float edge_split_factor;
  float height_split_factor;
  int32_t split_damage_min;
  int32_t split_damage_max;
  float flap_kick_chance;
  float flap_swing_gain;
  float flap_swing_bias;
  float contact_detach_factor;
  float detach_ramp_time;
  float detach_threshold;
  float twist_threshold;
  float twist_chance;
  float unused;  // read and not used
  int32_t twist_damage_min;
  int32_t twist_damage_max;
};

extern tCrush_settings gCrush_settings;

// Skips lines to "START OF CRUSH SETTINGS", checks the version line is 4,
// reads the twenty values (one a line) and skips to "END OF CRUSH SETTINGS".
// A missing start or end, or another version, is fatal with its literal text.
void LoadCrushSettings(FILE* f);
