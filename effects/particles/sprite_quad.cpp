// The unit quad of camera-facing sprites.
#include "effects/particles/sprite_quad.h"

#include "engine/scene/qv_model.h"
#include "services/fatal_errors.h"

// Builds the flat model that sprites are drawn on, in the plane z = 0 with x from -0.5 to 0.5 and
// y from 0 to 1, and leaves registering it to the caller.
qv_model* AllocateSpriteQuad(const char* name) {
  qv_model* m = QvModelAllocate(name, 4, 2);
  if (!m) FatalError(kFatal_out_of_memory, "");
  // Each row is x, y, u, v.
  constexpr float kCorners[4][4] = {{-0.5f, 0, 0, 1}, {0.5f, 0, 1, 1}, {0.5f, 1, 1, 0}, {-0.5f, 1, 0, 0}};
  for (int i = 0; i < 4; ++i) {
    m->vertices[i].p = {{kCorners[i][0], kCorners[i][1], 0}};
    m->vertices[i].map = {{kCorners[i][2], kCorners[i][3]}};
  }
  // Both triangles share the diagonal 0-2 and wind the same way.
  m->faces[0].vertices[0] = 0, m->faces[0].vertices[1] = 1, m->faces[0].vertices[2] = 2;
  m->faces[1].vertices[0] = 0, m->faces[1].vertices[1] = 2, m->faces[1].vertices[2] = 3;
  m->faces[0].smoothing = m->faces[1].smoothing = 1;
  return m;
}
