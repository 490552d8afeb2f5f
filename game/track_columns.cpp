// The track's column grid and the cell of a ground position.
#include "game/track_columns.h"

#include <algorithm>

tTrack_columns gTrack_columns;
qv_actor* gTrack_additional_actor;
qv_scalar gSurface_friction[kSurface_rows] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
qv_material* gDefault_track_material;

namespace {

// The cell index of a coordinate: raised to 0 below the grid, lowered to the
// last cell at or beyond its end, then truncated.
uint8_t CellOf(qv_scalar at, qv_scalar origin, qv_scalar size, uint8_t count) {
  if (count == 0) return 0;
  qv_scalar f = size != 0 ? (at - origin) / size : 0;
  if (!(f >= 0)) f = 0;  // also a NaN
  if (f >= count) f = qv_scalar(count - 1);
  return uint8_t(std::min<int>(int(f), count - 1));
}

}  // namespace

void GetTrackColumnOfPoint(uint8_t* column, uint8_t* row, qv_scalar x, qv_scalar z, const tTrack_columns* track) {
  *column = CellOf(x, track->x_origin, track->cell_width, track->columns);
  *row = CellOf(z, track->z_origin, track->cell_depth, track->rows);
}
