// 3D line segments.
#include "effects/particles/line_drawing.h"

#include <algorithm>
#include <cmath>

#include "engine/core/qv_core.h"
#include "engine/math/qv_convert.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "game/records/root_actors.h"
#include "game/world/scene_set_up.h"
#include "services/fatal_errors.h"
#include "services/vector_values.h"

// Draws a camera-space segment in one of two ways. With gScene_on_3d_card set, a single shared
// ribbon model is bent into place and queued with the renderer; otherwise the segment is cut at
// the hither plane, projected and plotted pixel by pixel through a shade table. Both ways read the
// view kept in gLine_view, so SetLineProjection must run for a view before its segments are drawn,
// and the ribbon way also needs SetUpLineDrawing first.
int gScene_on_3d_card = 1;

using namespace vector_values;

namespace {

struct {
  qv_matrix4 to_screen;
  float hither;
  float pixel_size;  // a pixel's width at distance 1
  qv_matrix34 camera;
  qv_model* model;  // a ribbon of two faces
  qv_actor* actor;
} gLine_view = {{}, 1.0f, 0.002f, {}, nullptr, nullptr};

// The depth buffer value of a projected depth.
float DepthValue(float z) { return (1 - z) * 32768.0f; }

}  // namespace

void SetLineProjection(const qv_actor* camera, const qv_pixelmap* colour, const qv_matrix34* camera_matrix) {
  // A null matrix keeps the camera of the previous call, so the ribbon's world placement then
  // still follows that one.
  if (camera_matrix) gLine_view.camera = *camera_matrix;
  const auto* data = static_cast<const qv_camera*>(camera->type_data);
  qv_matrix4 perspective, scale;
  QvMatrix4Perspective(&perspective, data->field_of_view, data->aspect, -data->hither_z, -data->yon_z);
  // Halving the size maps the projected range -1..1 to pixels measured from the centre, which is
  // the form RasteriseLine expects.
  QvMatrix4Scale(&scale, static_cast<float>(colour->width / 2), static_cast<float>(colour->height / 2), 1);
  QvMatrix4Mul(&gLine_view.to_screen, &perspective, &scale);
  gLine_view.hither = data->hither_z;
  // At distance 1 half the view's height is 1 / m[1][1], spread over height / 2 pixels. With
  // m[1][1] 2 and a height of 400 that is 2 / 800 = 0.0025. The fallback avoids a division by zero
  // for an empty pixelmap.
  gLine_view.pixel_size = colour->height ? 2 / (perspective.m[1][1] * static_cast<float>(colour->height)) : 0.002f;
}

void SetUpLineDrawing() {
  gLine_view.model = QvModelAllocate("spark line", 4, 2);
  gLine_view.actor = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  if (!gLine_view.model || !gLine_view.actor) FatalError(kFatal_out_of_memory, "");
  qv_face* faces = gLine_view.model->faces;
  // Both faces share the diagonal 0-2, so DrawLineSegment3D has to fill the vertices in order
  // around the outline: two at a, then two at b.
  faces[0].vertices[0] = 0, faces[0].vertices[1] = 1, faces[0].vertices[2] = 2;
  faces[1].vertices[0] = 0, faces[1].vertices[1] = 2, faces[1].vertices[2] = 3;
  // A true quad to begin with: preparation leaves out faces of no area.
  constexpr float kCorners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) gLine_view.model->vertices[i].p = {{kCorners[i][0], kCorners[i][1], 0}};
  // The source vertices are rewritten for every segment, so they have to stay available after the
  // model is added.
  gLine_view.model->flags = QV_MODF_KEEP_SOURCE_A | QV_MODF_UPDATEABLE;
  QvModelAdd(gLine_view.model);
  gLine_view.actor->identifier = QvResStrDup(gLine_view.actor, "spark line");
  gLine_view.actor->render_style = QV_RSTYLE_FACES;
  gLine_view.actor->model = gLine_view.model;
  gLine_view.actor->material = gLine_material;
  if (gUnrendered_actors_root) QvActorAdd(gUnrendered_actors_root, gLine_view.actor);
}

void FreeLineDrawing() {
  if (gLine_view.actor) {
    // The actor has no parent when there was no unrendered root at set-up, so it is detached only
    // if attached.
    if (gLine_view.actor->parent) QvActorRemove(gLine_view.actor);
    QvActorFree(gLine_view.actor);
  }
  if (gLine_view.model) {
    QvModelRemove(gLine_view.model);
    QvModelFree(gLine_view.model);
  }
  // Cleared pointers make a repeated call harmless and let DrawLineSegment3D leave early instead
  // of touching freed memory.
  gLine_view.actor = nullptr;
  gLine_view.model = nullptr;
}

qv_actor* LineActor() { return gLine_view.actor; }
qv_model* LineModel() { return gLine_view.model; }

int DrawLineSegment3D(const qv_vector3& a, const qv_vector3& b, qv_pixelmap* colour, qv_pixelmap* depth,
                      const qv_pixelmap* shade_table) {
  if (gScene_on_3d_card) {
    if (!gLine_view.model || !gLine_view.actor) return 999;
    // A ribbon two pixels wide, turned to face the camera: the renderer
    // leaves out triangles thinner than a pixel.
    const qv_vector3 side = Cross(Sub(b, a), Scale(Add(a, b), 0.5f));
    const float length = Length(side);
    // Zero length means that the ends coincide or the segment points straight at the eye, leaving
    // no direction to widen in. The negated test also turns away NaN.
    if (!(length > 0)) return 0;
    const qv_vector3 across = Scale(side, gLine_view.pixel_size / length);
    qv_vertex* v = gLine_view.model->vertices;
    // The offset grows with the distance -z, which cancels the perspective and keeps the width
    // constant on screen. At distance 10 and pixel_size 0.0025 each side moves out by 0.025.
    v[0].p = Sub(a, Scale(across, -a.v[2]));
    v[1].p = Add(a, Scale(across, -a.v[2]));
    v[2].p = Add(b, Scale(across, -b.v[2]));
    v[3].p = Sub(b, Scale(across, -b.v[2]));
    // Into the world, where the actor draws from.
    for (int i = 0; i < 4; ++i) {
      const qv_vector3 c = v[i].p;
      QvMatrix34ApplyPoint(&v[i].p, &c, &gLine_view.camera);
    }
    // Positions alone bring the bounds along and keep this to the partial
    // update: asking for the bounds by name would prepare the model afresh,
    // allocating, for every line of every frame.
    QvModelUpdate(gLine_view.model, QV_MODU_POSITIONS);
    QvZbsSceneRenderAdd(gLine_view.actor);
    return 999;
  }
  const float near_z = -gLine_view.hither;
  qv_vector3 ends[2] = {a, b};
  const bool a_near = a.v[2] > near_z, b_near = b.v[2] > near_z;
  if (a_near && b_near) return 0;
  if (a_near || b_near) {
    // The nearer end moves along the segment onto the hither plane.
    qv_vector3& cut = a_near ? ends[0] : ends[1];
    const qv_vector3& keep = a_near ? b : a;
    // One end is beyond near_z and the other is not, so the divisor cannot be zero. With near_z
    // -1, keep at -2 and cut at -0.5, t is 1 / 1.5, so the cut end keeps two thirds of its way
    // from keep.
    const float t = (near_z - keep.v[2]) / (cut.v[2] - keep.v[2]);
    for (int i = 0; i < 3; ++i) cut.v[i] = keep.v[i] + t * (cut.v[i] - keep.v[i]);
    // Set outright so that rounding in the interpolation cannot leave the end slightly off the
    // plane.
    cut.v[2] = near_z;
  }
  qv_vector3 screen[2];
  for (int e = 0; e < 2; ++e) {
    qv_vector4 h;
    QvMatrix4ApplyPoint(&h, &ends[e], &gLine_view.to_screen);
    if (h.v[3] == 0) return 0;
    screen[e] = {{h.v[0] / h.v[3], h.v[1] / h.v[3], h.v[2] / h.v[3]}};
  }
  RasteriseLine(screen[0], screen[1], 1.0f, colour, depth, shade_table);
  return 1;
}

void RasteriseLine(const qv_vector3& a, const qv_vector3& b, float fraction, qv_pixelmap* colour, qv_pixelmap* depth,
                   const qv_pixelmap* shade_table) {
  // Written as a negated range test so that a NaN fraction is refused too.
  if (!(fraction >= 0.001f && fraction <= 1.0f) || !colour || !depth || !shade_table) return;
  if (!colour->pixels || !depth->pixels || !shade_table->pixels || shade_table->height < 2) return;
  const int w = colour->width, h = colour->height;
  auto to_x = [&](float x) { return w / 2 + ClampToInt32(x); };
  auto to_y = [&](float y) { return h / 2 - ClampToInt32(y); };
  int x0 = to_x(a.v[0]), y0 = to_y(a.v[1]), x1 = to_x(b.v[0]), y1 = to_y(b.v[1]);
  float z0 = a.v[2], z1 = b.v[2];
  // Clipped in whole pixels: a cut end takes the depth of its place along the cut coordinate.
  auto clip = [](int& xa, int& ya, float& za, int xb, int yb, float zb, int lo, int hi, bool on_x) -> bool {
    int& c = on_x ? xa : ya;
    int& o = on_x ? ya : xa;
    const int cb = on_x ? xb : yb, ob = on_x ? yb : xb;
    const int edge = c < lo ? lo : c > hi ? hi : c;
    if (edge == c) return true;
    if ((cb < lo && c < lo) || (cb > hi && c > hi)) return false;
    // Both ends beyond the same side were refused above, so cb and c differ here. For c -10, cb 30
    // and lo 0, t is 10 / 40, and the other coordinate and the depth move a quarter of the way
    // towards the far end.
    const double t = static_cast<double>(edge - c) / (cb - c);
    o = static_cast<int>(o + t * (ob - o));
    za = static_cast<float>(za + t * (zb - za));
    c = edge;
    return true;
  };
  for (int pass = 0; pass < 2; ++pass) {
    if (!clip(x0, y0, z0, x1, y1, z1, 0, w - 1, true) || !clip(x1, y1, z1, x0, y0, z0, 0, w - 1, true)) return;
    if (!clip(x0, y0, z0, x1, y1, z1, 0, h - 1, false) || !clip(x1, y1, z1, x0, y0, z0, 0, h - 1, false)) return;
  }
  // The loop below writes through raw pointers without checking each pixel, so both ends must be
  // inside; every pixel stepped between them then is as well.
  if (x0 < 0 || x0 >= w || x1 < 0 || x1 >= w || y0 < 0 || y0 >= h || y1 < 0 || y1 >= h) return;

  const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
  const int sx = x1 < x0 ? -1 : 1, sy = y1 < y0 ? -1 : 1;
  const int major = std::max(dx, dy);
  const int rows = std::max(1, static_cast<int>((fraction - 0.001f) * shade_table->height));
  // The counter loses 1000 a pixel, so a row lasts major / rows pixels. With fraction 1, 32 table
  // rows and major 62, rows is 31 and row_step 2000: two pixels per row. The row moves at most
  // once a pixel, so a line with fewer pixels than rows stops short of the later rows.
  const int row_step = 500 * (2 * major) / rows;
  int counter = row_step;
  int row = 0;
  auto* colour_base = static_cast<uint8_t*>(colour->pixels) +
                      static_cast<ptrdiff_t>(colour->base_y) * colour->row_bytes + colour->base_x;
  auto* depth_base = static_cast<uint8_t*>(depth->pixels) + static_cast<ptrdiff_t>(depth->base_y) * depth->row_bytes +
                     depth->base_x * 2;
  const auto* table = static_cast<const uint8_t*>(shade_table->pixels) +
                      static_cast<ptrdiff_t>(shade_table->base_y) * shade_table->row_bytes + shade_table->base_x;
  int x = x0, y = y0;
  // Integer line stepping where the longer axis moves at each step. For dx 4, dy 2 the error
  // starts at 2 and the pixels are (0,0), (1,0), (2,1), (3,1), (4,2).
  int error = (dx > dy ? dx : -dy) / 2;
  for (int step = 0; step <= major; ++step) {
    // Projected depth is linear across the screen, so plain interpolation is enough; a segment of
    // one pixel has major 0 and takes z0 without dividing.
    const float z = major ? z0 + (z1 - z0) * static_cast<float>(step) / static_cast<float>(major) : z0;
    const float d = DepthValue(z);
    auto* depth_pixel = reinterpret_cast<uint16_t*>(depth_base + static_cast<ptrdiff_t>(y) * depth->row_bytes) + x;
    if (d < static_cast<float>(*depth_pixel)) {
      *depth_pixel = static_cast<uint16_t>(ClampToInt32(std::max(0.0f, d)));
      uint8_t& pixel = colour_base[static_cast<ptrdiff_t>(y) * colour->row_bytes + x];
      // The colour already in the buffer picks the column and the place along the line picks the
      // row, so the line tints what is behind it rather than replacing it.
      pixel = table[static_cast<ptrdiff_t>(row) * shade_table->row_bytes + pixel];
    }
    counter -= 1000;
    if (counter <= 0) {
      counter += row_step;
      if (row < shade_table->height - 1) ++row;
    }
    const int e2 = error;
    if (e2 > -dx) {
      error -= dy;
      x += sx;
    }
    if (e2 < dy) {
      error += dx;
      y += sy;
    }
  }
}
