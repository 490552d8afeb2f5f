// The crush settings block of the general parameters file.
#include "cars/crush_settings.h"

#include <cstring>

#include "services/data_lines.h"

// Fills one global record from the crush block of an already open parameters file, value by value
// in a fixed order.
tCrush_settings gCrush_settings;

void LoadCrushSettings(FILE* f) {
  if (!SkipToDataLine(f, "START OF CRUSH SETTINGS"))
    FatalTextAtLine(f, nullptr, "Can't find start of CRUSH SETTINGS in .TXT file");
  if (ReadInt(f) != 4) FatalTextAtLine(f, nullptr, "Wrong version of CRUSH SETTINGS");
  tCrush_settings& s = gCrush_settings;
  // The reads name no fields to the file, so their order is its layout: one added, dropped or
  // moved would shift the values after it into the wrong fields.
  s.smash_energy_scale = ReadFloat(f);
  s.car_impact_threshold = ReadFloat(f);
  s.max_impact_amount = ReadFloat(f);
  s.crush_depth_scale = ReadFloat(f);
  s.impact_radius_squared = ReadFloat(f);
  s.edge_split_factor = ReadFloat(f);
  s.height_split_factor = ReadFloat(f);
  s.split_damage_min = ReadInt(f);
  s.split_damage_max = ReadInt(f);
  s.flap_kick_chance = ReadFloat(f);
  s.flap_swing_gain = ReadFloat(f);
  s.flap_swing_bias = ReadFloat(f);
  s.contact_detach_factor = ReadFloat(f);
  s.detach_ramp_time = ReadFloat(f);
  s.detach_threshold = ReadFloat(f);
  s.twist_threshold = ReadFloat(f);
  s.twist_chance = ReadFloat(f);
  // Still has to be read, so that the twist damage pair after it lines up.
  s.unused = ReadFloat(f);
  s.twist_damage_min = ReadInt(f);
  s.twist_damage_max = ReadInt(f);
  if (!SkipToDataLine(f, "END OF CRUSH SETTINGS"))
    FatalTextAtLine(f, nullptr, "Can't find end of CRUSH SETTINGS in .TXT file");
}
