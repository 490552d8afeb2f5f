// The race's state: what a race begins and ends. The track's world and grid,
// its depth cueing and sky, its special volumes, sound generators and special
// screens, the race's opponents and the race's view settings. Ending a race
// frees what these point to and zero-fills the record, so that nothing points
// into a race that has ended.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_material;
struct qv_pixelmap;
struct tSound_generator;  // a track's environmental sound (sound layer)
struct tSpecial_volume;   // game/records/special_volume.h
struct tOpponent_spec;    // an opponent's race state (opponents)

// One cell of the track's column grid.
struct tTrack_column_cell {
  qv_actor* column_actor;     // made for the cell; the cell's actors hang under it; NULL: empty cell
  qv_actor* source_actor;     // the world tree's actor the cell was named after
  qv_actor* smashable_actor;  // the cell's faces of smashable materials, or NULL
};

// The loaded track's world actor and its grid of columns on the ground plane.
struct tTrack_columns {
  uint8_t columns;  // cells along x
  uint8_t rows;     // cells along z
  float cell_width;
  float cell_depth;
  float x_origin;  // the grid's low edge
  float z_origin;
  qv_actor* world_actor;
  tTrack_column_cell** cells;  // cells[row][column]; NULL before a track is loaded
  int32_t non_car_count;
  qv_actor** non_cars;  // room for non_car_count + 250
};

// One special screen of a track: four scalars and a material.
struct tSpecial_screen {
  float values[4];
  qv_material* material;
};

struct tRace_state {
  int32_t race_running;  // 1 while the race loop runs its frames
  int32_t cockpit_index;
  int32_t view_layout;
  int32_t view_layout_target;
  int32_t view_command_queued;
  int32_t view_layout_before;
  float race_start_point[3];
  float race_start_heading;
  tTrack_columns track;
  int32_t depth_cue_mode;  // 0 dark, 1 fog, 2 colour
  int32_t depth_cue_values[2];
  int32_t fog_colour[3];
  qv_pixelmap* sky_pixelmap;
  int32_t special_volume_count;
  tSpecial_volume* special_volumes;
  int32_t sound_generator_count;
  tSound_generator* sound_generators;
  qv_pixelmap* reflection_pixelmaps[3];
  int32_t special_screen_count;
  tSpecial_screen* special_screens;
  int32_t opponent_count;  // the race's opponents (opponents subsystem)
  tOpponent_spec* opponent_specs;
};
