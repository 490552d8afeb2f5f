// Screen projection and picking queries over the renderer's current matrices
// and the viewport of the render in progress, and the depth conversions.
#include <cmath>

#include "engine/core/qv_core.h"
#include "engine/math/qv_convert.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/render/qv_renderer.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_projection.h"
#include "engine/scene/qv_scene.h"

namespace {

constexpr qv_scalar kDepthScale = 32767.0f;
constexpr qv_scalar kDepthLimit = 32768.0f;

// Screen scale and centre, plus a cached model-to-screen product that is current only while valid
// is true. As a static it starts zeroed, so the first query builds the matrix.
struct Viewport {
  qv_scalar cx, cy, sx, sy;
  qv_matrix4 model_to_screen;
  bool valid;
};
Viewport gView;

uint32_t ViewOutcode(const qv_vector4& p) { return QvPipeViewOutcode(p.v[0], p.v[1], p.v[2], p.v[3]); }

// Divides by w, then scales and offsets into the viewport. Both coordinates are written even when
// the result is 0, which reports only that p's z is not positive.
int ToScreen(qv_vector2* out, const qv_vector4& p) {
  out->v[0] = gView.sx * p.v[0] / p.v[3] + gView.cx;
  out->v[1] = gView.sy * p.v[1] / p.v[3] + gView.cy;
  return p.v[2] > 0 ? 1 : 0;
}

uint32_t ToScreenOutcode(qv_vector3* out, const qv_vector4& p) {
  const uint32_t code = ViewOutcode(p);
  // Points outside the view return before the divide by w, leaving out unwritten, so callers must
  // test the code before reading it.
  if (code & QV_SVF_OUTSIDE_MASK) return code;
  qv_vector2 xy;
  ToScreen(&xy, p);
  out->v[0] = xy.v[0];
  out->v[1] = xy.v[1];
  // The sign flips here: z/w of 1 gives the bias minus 32767, and -1 gives the bias plus 32767.
  out->v[2] = SoftRendScreenZBias() - kDepthScale * p.v[2] / p.v[3];
  return code;
}

bool Project(qv_vector4* out, const qv_vector3* point) {
  const qv_matrix4* m = QvModelToScreenMatrix();
  if (!m) return false;
  if (point) {
    QvMatrix4ApplyPoint(out, point, m);
  } else {
    // A null point means the model origin: transforming (0, 0, 0, 1) leaves just the matrix's
    // translation row.
    for (int j = 0; j < 4; j++) out->v[j] = m->m[3][j];
  }
  return true;
}

// The current renderer's state, NULL without a renderer.
const qv_renderer_state* Current() {
  qv_renderer* r = QvRendererQuery();
  return r ? &r->state : nullptr;
}

const qv_camera* CameraData(qv_actor* camera) { return static_cast<const qv_camera*>(camera->type_data); }

}  // namespace

void QvProjectionViewportSet(qv_scalar cx, qv_scalar cy, qv_scalar sx, qv_scalar sy) {
  gView.cx = cx;
  gView.cy = cy;
  gView.sx = sx;
  gView.sy = sy;
}

// Must follow any change to the renderer's model-to-view or view-to-screen matrix, or projections
// keep using the old product. Viewport changes don't need it, since centre and scale are applied
// after the cached matrix.
void QvProjectionInvalidate() { gView.valid = false; }

const qv_matrix4* QvModelToScreenMatrix() {
  const qv_renderer_state* s = Current();
  if (!s) return nullptr;
  if (!gView.valid) {
    QvMatrix4Mul34(&gView.model_to_screen, &s->matrix.model_to_view, &s->matrix.view_to_screen);
    gView.valid = true;
  }
  return &gView.model_to_screen;
}

int QvModelToViewMatrixQuery(qv_matrix34* out) {
  const qv_renderer_state* s = Current();
  if (!s) return QV_ERR_FAILED;
  *out = s->matrix.model_to_view;
  return QV_OK;
}

int QvOriginToScreen(qv_vector2* out) { return QvPointToScreen(out, nullptr); }

uint32_t QvOriginToScreenOutcode(qv_vector3* out) { return QvPointToScreenOutcode(out, nullptr); }

// Returns 0 both without a renderer, when out is untouched, and for a non-positive z, when out is
// written.
int QvPointToScreen(qv_vector2* out, const qv_vector3* point) {
  qv_vector4 p;
  if (!Project(&p, point)) return 0;
  return ToScreen(out, p);
}

uint32_t QvPointToScreenOutcode(qv_vector3* out, const qv_vector3* point) {
  qv_vector4 p;
  if (!Project(&p, point)) return QV_SVF_INSIDE_ALL ^ 0x003F003F;  // without a renderer nothing is in view
  return ToScreenOutcode(out, p);
}

void QvPointsToScreen(qv_vector2* out, const qv_vector3* points, int count) {
  // The per-point result is dropped, so without a renderer the out entries simply keep their old
  // contents.
  for (int i = 0; i < count; i++) QvPointToScreen(&out[i], &points[i]);
}

void QvPointsToScreenOutcode(qv_vector3* out, uint32_t* outcodes, const qv_vector3* points, int count) {
  for (int i = 0; i < count; i++) outcodes[i] = QvPointToScreenOutcode(&out[i], &points[i]);
}

// Flipping the top bit turns the unsigned depth into signed 16.16 fixed point: 0 becomes -32768
// and 0x80000000 becomes 0.
qv_scalar QvZbDepthToScreenZ(uint32_t depth) { return qv_scalar(int32_t(depth ^ 0x80000000u)) / 65536.0f; }

uint32_t QvZbScreenZToDepth(qv_scalar z) {
  // Both ends are clamped before the conversion, because 32768 and beyond does not fit signed
  // 16.16.
  if (z <= -kDepthLimit) return 0;
  if (z >= kDepthLimit) return 0xFFFFFFFFu;
  return uint32_t(RealToFixed(z)) ^ 0x80000000u;
}

qv_scalar QvZbViewDistanceToScreenZ(qv_scalar d, const qv_camera* c) {
  if (d <= c->hither_z) return -kDepthLimit;
  if (d >= c->yon_z) return kDepthLimit;
  // Linear in distance: with hither 1 and yon 101, a distance of 26 gives 32768 * (52 - 102) / 100
  // = -16384, which QvZbScreenZToViewDistance maps back to 26.
  return kDepthLimit * (2 * d - c->yon_z - c->hither_z) / (c->yon_z - c->hither_z);
}

qv_scalar QvZbScreenZToViewDistance(qv_scalar z, const qv_camera* c) {
  if (z <= -kDepthLimit) return c->hither_z;
  if (z >= kDepthLimit) return c->yon_z;
  return (c->hither_z + c->yon_z) / 2 + z * (c->yon_z - c->hither_z) / 65536.0f;
}

// Camera z is negative in front of the camera, so the ends map to -hither and -yon.
qv_scalar QvZbScreenZToCameraZ(qv_actor* camera, qv_scalar z) {
  const qv_camera* c = CameraData(camera);
  const qv_scalar h = c->hither_z, y = c->yon_z;
  if (z <= -kDepthLimit) return -h;
  if (z >= kDepthLimit) return -y;
  switch (c->type) {
    case QV_CAMERA_PARALLEL:
      return z * (h - y) / 65536.0f - (h + y) / 2;
    case QV_CAMERA_PERSPECTIVE:
      // Hyperbolic rather than linear: with hither 1 and yon 101, screen z 0 lands at 202 / -102,
      // about -1.98, not midway.
      return 2 * h * y / ((y - h) * z / kDepthLimit - (h + y));
    default:
      return 0;
  }
}

void QvZbScreenToCamera(qv_vector3* out, qv_actor* camera, const qv_pixelmap* colour, int16_t x, int16_t y,
                        qv_scalar z) {
  const qv_camera* c = CameraData(camera);
  const qv_scalar zc = QvZbScreenZToCameraZ(camera, z);
  const int32_t width = colour->width, height = colour->height;
  // t runs from 1 at the left edge to -1 at the right, and u from -1 at the top to 1 at the
  // bottom; the negative camera z, or the explicit minus in the parallel case, turns them to x
  // right and y up.
  const qv_scalar t = qv_scalar(width - 2 * x - 2 * colour->origin_x) / qv_scalar(width);
  const qv_scalar u = qv_scalar(2 * y + 2 * colour->origin_y - height) / qv_scalar(height);
  switch (c->type) {
    case QV_CAMERA_PERSPECTIVE: {
      const qv_scalar half = QvAngleToRadians(qv_angle((c->field_of_view >> 1) & 0x7FFF));
      // k is the cotangent of half the field of view, so dividing by it scales by the tangent.
      const qv_scalar k = std::cos(half) / std::sin(half);
      *out = {{c->aspect * t * zc / k, u * zc / k, zc}};
      return;
    }
    case QV_CAMERA_PARALLEL:
      *out = {{-t * c->width * c->aspect / 2, -u * c->height / 2, zc}};
      return;
    default:
      // Other camera types leave out unwritten.
      return;
  }
}
