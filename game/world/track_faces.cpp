// The track's faces and surface friction for the physics library.
#include "game/world/track_faces.h"

#include "engine/scene/qv_material.h"
#include "game/records/race_info.h"
#include "game/world/track_columns.h"
#include "physics/zolt/zolt.h"

namespace {

// Appends the faces of one actor tree; returns how many were added.
int CollectTree(tFace_query_box* query, qv_actor* actor, tCollision_face* faces, int room,
                tWorld_callbacks* callbacks) {
  // The collector answers with the room still left, so room minus that is the number of faces
  // added: 100 given and 93 left means 7.
  return room - ZoltCollectFacesInTree(query, actor, nullptr, QvDbDefaultMaterial(), faces, room, nullptr, callbacks);
}

}  // namespace

int FindFacesInBox(tFace_query_box* query, tCollision_face* faces, int capacity, tWorld_callbacks* callbacks) {
  ZoltPrepareFaceQueryBox(query);
  if (capacity <= 0) return 0;
  const tTrack_columns& track = gTrack_columns;
  int count = 0;
  if (track.cells && track.columns && track.rows) {
    uint8_t c0, r0, c1, r1;
    // Both corners are clamped to the grid, so a box wholly outside it still searches the nearest
    // edge cells.
    GetTrackColumnOfPoint(&c0, &r0, query->world_bounds.min.v[0], query->world_bounds.min.v[2], &track);
    GetTrackColumnOfPoint(&c1, &r1, query->world_bounds.max.v[0], query->world_bounds.max.v[2], &track);
    // One cell more on each side, within the grid.
    if (c0 > 0) --c0;
    // Tested before lowering, since an unsigned 0 would wrap to 255 and leave the row loop empty.
    if (r0 > 0) --r0;
    if (c1 + 1 < track.columns) ++c1;
    if (r1 + 1 < track.rows) ++r1;
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        qv_actor* actor = track.cells[r][c].column_actor;
        // Each tree writes after the faces already gathered and gets only the remaining room,
        // which keeps the total within capacity.
        if (actor) count += CollectTree(query, actor, faces + count, capacity - count, callbacks);
      }
    }
  }
  // Stands outside the grid test, so this actor is searched even for a track without cells.
  if (gTrack_additional_actor) {
    count += CollectTree(query, gTrack_additional_actor, faces + count, capacity - count, callbacks);
  }
  return count;
}

int MaterialSurfaceRow(const qv_material* material) {
  if (!material || !material->identifier) return 0;
  // An empty name gives 0 - 47 = -47, which the range test below turns into row 0.
  const int row = material->identifier[0] - 47;  // '0' gives 1
  return row >= 0 && row < kMaterial_modifier_rows ? row : 0;
}

const tCollision_face* NearestBodyFaceAlongLine(const qv_vector3* start, const qv_vector3* vector,
                                                const tCollision_object* body, qv_scalar* t, qv_vector3* hit) {
  const tZolt_world* world = ZoltGetWorld();
  // Starts beyond the segment's 0..1 but below the 100 each face's at starts with, so a face that
  // leaves at unchanged cannot win.
  qv_scalar best = 2;
  const tCollision_face* found = nullptr;
  for (int i = body->face_first; i < body->face_last && i < world->faces_used; ++i) {
    const tCollision_face& face = world->faces[i];
    if ((face.flags & kZolt_face_culled) && ZoltSpecialFacesExcluded()) continue;
    qv_vector3 normal, point;
    qv_scalar at = 100;
    ZoltSegmentHitsFace(&face, start, vector, &normal, &at, &point);
    // Strictly less: of two faces at equal t, the one earlier in the table is kept.
    if (at < best) {
      best = at;
      found = &face;
      *hit = point;
    }
  }
  if (found) *t = best;
  return found;
}

qv_scalar GetFaceFriction(tCollision_face* face) {
  return gRace_info.material_modifiers[MaterialSurfaceRow(face ? face->material : nullptr)].first_value;
}

qv_scalar GetFacePlaneDistance(const tCollision_face& face, const qv_vector3& point) {
  // With normal (0, 1, 0) and offset 2, a point at height 5 gives 3; the result is a true length
  // only for a unit normal.
  return face.normal.v[0] * point.v[0] + face.normal.v[1] * point.v[1] + face.normal.v[2] * point.v[2] - face.offset;
}
