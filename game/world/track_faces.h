// What the physics library asks of the track: the faces near a body and the
// friction of a face's surface, answered from the column grid.
#pragma once

#include "physics/zolt/zolt_types.h"

// World slot 3: the track faces touching the query box, from the grid cells
// around it (one cell more on each side) and the track's additional actor,
// at most capacity of them. Returns the count written.
int FindFacesInBox(tFace_query_box* query, tCollision_face* faces, int capacity, tWorld_callbacks* callbacks);
// The surface row of a material, chosen by the first character of its name:
// '0' to '9' rows 1 to 10, else 0 (so a smashed material's collision prefix
// gives row 0).
int MaterialSurfaceRow(const qv_material* material);
// The nearest face of the body's range in the world face table crossed by
// the segment start .. start + vector: its t (0..1) in *t and the point in
// *hit; NULL (both untouched) when none. A face culled for the body's last
// shape is passed over only while special faces are excluded: the cull marks
// every special face, which a search with them included must still find.
const tCollision_face* NearestBodyFaceAlongLine(const qv_vector3* start, const qv_vector3* vector,
                                                const tCollision_object* body, qv_scalar* t, qv_vector3* hit);
// World slot 6: the first value of the face's surface row, its friction.
qv_scalar GetFaceFriction(tCollision_face* face);
// The signed distance of point from the face's plane (positive in front).
qv_scalar GetFacePlaneDistance(const tCollision_face& face, const qv_vector3& point);
