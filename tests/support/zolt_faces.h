// World face records built in code for the physics tests and benchmark.
#pragma once

#include "engine/math/qv_math.h"
#include "physics/zolt/zolt.h"

// A face record for the triangle a, b, c (counter-clockwise from the front).
inline tCollision_face Face(qv_vector3 a, qv_vector3 b, qv_vector3 c, qv_material* material = nullptr) {
  tCollision_face f{};
  f.material = material;
  f.corners[0] = a, f.corners[1] = b, f.corners[2] = c;
  qv_vector3 e1, e2;
  QvVector3Sub(&e1, &b, &a);
  QvVector3Sub(&e2, &c, &a);
  QvVector3Cross(&f.normal, &e1, &e2);
  QvVector3Normalise(&f.normal, &f.normal);
  f.offset = QvVector3Dot(&f.normal, &a);
  return f;
}
