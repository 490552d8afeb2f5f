// The race information: the race being set up or run, as its race list and
// its track file describe it, with its grid. One instance beside the program
// state, alive for the whole run; each race's set-up fills it again.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_material;
struct qv_pixelmap;
struct tCar_spec;

constexpr int kMax_checkpoints = 10;
constexpr int kMax_checkpoint_quads = 4;
constexpr int kMax_race_opponents = 30;
constexpr int kMax_net_start_points = 24;
constexpr int kMaterial_modifier_rows = 11;
constexpr int kMax_text_page_lines = 8;

// Race and opponent information pages shown over a FLIC.
struct tText_page {
  int32_t first_frame;
  int32_t end_frame;  // shown while first_frame <= frame < end_frame
  int32_t x, y;       // 320x200 screen units
  int32_t line_count;
  char* lines[kMax_text_page_lines];
};

struct tCheckpoint {
  int32_t values[3];  // stored, not used
  int32_t quad_count;
  qv_vector3 quads[kMax_checkpoint_quads][4];
  qv_vector3 normals[kMax_checkpoint_quads];
  qv_vector3 centre;
  float map_x, map_y;
};

// One row of the road-surface table.
struct tMaterial_modifiers {
  float first_value;  // the friction of the world's faces of this surface
  float tyre_road_friction;
  float down_force;
  float bumpiness;
  int32_t tyre_sound;  // -1 none
  int32_t crash_sound;
  int32_t scrape_sound;
  float sparkiness;
  int32_t smoke_type;
  qv_material* material;
};

struct tNet_start_point {
  qv_vector3 position;
  float heading;  // degrees
};

struct tRace_opponent_row {
  int32_t index;  // opponent-table index, -1 none
  int32_t value;
  int32_t grid_number;
  tCar_spec* car;
};

// The race being set up or run.
struct tRace_info {
  char name[32];
  char track_file_name[16];
  int32_t rank_required;
  int32_t rank_step;
  int32_t race_value;
  int32_t laps;
  int32_t checkpoint_count;
  int32_t race_time[3];            // seconds by difficulty
  int32_t completion_bonus[3][3];  // race-over reason 0..2 by difficulty
  int32_t opponent_count;
  int32_t net_start_point_count;
  int32_t page_count;
  tNet_start_point net_start_points[kMax_net_start_points];
  tCheckpoint checkpoints[kMax_checkpoints];
  tRace_opponent_row opponents[kMax_race_opponents];
  void* race_images[3];  // scene, map and information FLICs in memory
  uint32_t race_image_sizes[3];
  qv_vector3 start_point;
  float start_heading;
  qv_pixelmap* map_pixelmap;
  qv_matrix34 map_matrix;
  tText_page* pages;
  tMaterial_modifiers material_modifiers[kMaterial_modifier_rows];
};

// The race being set up or run; zero at start.
extern tRace_info gRace_info;
