// The track's column grid: the world cut into cells on the ground plane
// (x, z), each holding the actors placed in it, so that drawing, searching
// and colliding look only at what is near. The race's surface table and the
// track's extra actor are kept beside it.
#pragma once

#include <cstdint>

#include "engine/math/qv_math.h"

struct qv_actor;
struct qv_material;

struct tTrack_column_cell {
  qv_actor* column_actor;     // the cell's actors hang under it; none for an empty cell
  qv_actor* source_actor;     // the actor of the world tree the cell was named after
  qv_actor* smashable_actor;  // the cell's faces of smashable materials, or none
};

struct tTrack_columns {
  uint8_t columns;  // cells along x
  uint8_t rows;     // cells along z
  qv_scalar cell_width;
  qv_scalar cell_depth;
  qv_scalar x_origin;  // the grid's low edge
  qv_scalar z_origin;
  qv_actor* world_actor;
  tTrack_column_cell** cells;  // cells[row][column]; none before a track is loaded
  int32_t non_car_count;
  qv_actor** non_cars;
};

constexpr int kSurface_rows = 11;  // row 0 for other materials, 1 to 10 for names led by '0' to '9'

// The race's track (its grid), the model actor the track keeps beside the
// grid (or none), the first scalar of each surface row, and the material
// that faces without one take.
extern tTrack_columns gTrack_columns;
extern qv_actor* gTrack_additional_actor;
extern qv_scalar gSurface_friction[kSurface_rows];
extern qv_material* gDefault_track_material;

// The cell holding the ground position (x, z), clamped to the grid.
void GetTrackColumnOfPoint(uint8_t* column, uint8_t* row, qv_scalar x, qv_scalar z, const tTrack_columns* track);
