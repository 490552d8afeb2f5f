// The head-up frame: the flat objects of the 2D camera textured with the
// head-up images and rendered into the back screen over the race view.
#include "frontend/headup_frame.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "frontend/headup.h"
#include "game/world/scene_set_up.h"
#include "platform/screen.h"
#include "services/pixelmap_helpers.h"

namespace {

// The objects shown besides the curve. All lie at the same depth, where the
// sorted drawing paints those added first over those added later: the
// gauges come before the timers they overlap so that they show.
constexpr int kHeadup_frame_objects[] = {k2d_headup,          k2d_headup2,     k2d_statbar_hud3, k2d_statbar_right_hud,
                                         k2d_armour,          k2d_power,       k2d_offence,      k2d_timer_left_hud,
                                         k2d_timer_right_hud, k2d_statbar_hud5};

// Where the curves lie on the 640x480 screen.
struct tPlace {
  int x, y;
};
constexpr tPlace kCurve_places[3] = {{4, 422}, {260, 422}, {476, 445}};
// What one more rectangle costs the renderer (its two triangles' set-up),
// counted in texels drawn.
constexpr int kRect_cost = 64;

// A rectangle of a curve's rim, in the curve's texels.
struct tRim_rect {
  int curve;
  tTexel_rect texels;
};

struct tFrame_state {
  qv_pixelmap* armour_area;  // the registered copy of the grey top
  // The armour area's pixels as the renderer last took them up, row by row.
  std::vector<uint8_t> armour_taken;
  // The three curves one above the other, pixel 0 see-through, and the
  // rectangles round their visible texels as one model textured with them.
  qv_pixelmap* curves;
  int curve_rows[3];  // where each curve starts in it
  qv_model* rims;
  std::vector<tRim_rect> rim_rects;
  // The objects whose pixels cover their rectangles whatever lies under them
  // (no blending, no colour key, no alpha), drawn once into a picture of the
  // back screen's size and copied from it each frame until they change; and
  // the objects drawn each frame. Both in the order of the frame's objects.
  int still_objects[std::size(kHeadup_frame_objects)];
  int still_count;
  int drawn_objects[std::size(kHeadup_frame_objects)];
  int drawn_count;
  qv_pixelmap* still;
  const qv_pixelmap* still_screen;  // the back screen it was drawn for
  bool still_drawn;
  // The rims as drawn into the picture, texel by texel of each rectangle in
  // turn, and which of those pixels the drawing wrote; copied each frame in
  // place of drawing the rims when the picture is in use.
  std::vector<uint16_t> rim_pixels;
  std::vector<uint8_t> rim_written;
  bool rims_copied;
  int attached;
  int placed_x, placed_y;  // the offsets the objects were last placed at
  int frame;               // counts frames for the every-other-frame refresh
};
tFrame_state gFrame;

bool HaveObjects() { return g2d_camera && g2d_actors[k2d_hud_curve]; }

void SetTexture(int object, qv_pixelmap* texture) {
  qv_material* material = g2d_materials[object];
  if (!material) return;
  material->colour_map = texture;
  QvMaterialUpdate(material, QV_MATU_ALL);
}

void Register(qv_pixelmap* map) {
  if (map) QvMapAdd(map);
}

void Unregister(qv_pixelmap* map) {
  if (map) QvMapRemove(map);
}

bool Usable(const qv_pixelmap* picture) { return picture && QvPixelTypeBpp(picture->type) == 2; }

// The 16-bit pictures one above the other as a texture with one bit of
// alpha, clear where a picture's pixel is 0: pixel 0 is see-through in the
// frame as in every 2D copy. rows[i] is where picture i starts, -1 for one
// missing. NULL when all are missing or there is no memory.
qv_pixelmap* SeeThroughTexture(std::span<qv_pixelmap* const> pictures, int* rows) {
  int width = 0, height = 0;
  for (const qv_pixelmap* picture : pictures)
    if (Usable(picture)) {
      width = std::max<int>(width, picture->width);
      height += picture->height;
    }
  if (height == 0) return nullptr;
  qv_pixelmap* texture = QvPixelmapAllocate(kQvPmtArgb1555, width, height, nullptr, 0);
  if (!texture) return nullptr;
  texture->identifier = QvResStrDup(texture, "hudcurves");
  QvPixelmapFill(texture, 0);
  int top = 0;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const qv_pixelmap* picture = pictures[i];
    rows[i] = -1;
    if (!Usable(picture)) continue;
    const bool from_565 = picture->type == QV_PMT_RGB_565;
    for (int y = 0; y < picture->height; ++y)
      for (int x = 0; x < picture->width; ++x) {
        const uint32_t p =
            QvPixelmapPixelQuery(const_cast<qv_pixelmap*>(picture), x - picture->origin_x, y - picture->origin_y);
        const uint32_t rgb = from_565 ? (p >> 1 & 0x7FE0) | (p & 0x1F) : p & 0x7FFF;
        QvPixelmapPixelSet(texture, x - texture->origin_x, top + y - texture->origin_y, p ? 0x8000 | rgb : 0);
      }
    rows[i] = top;
    top += picture->height;
  }
  return texture;
}

// The rectangles round the visible texels of the curves in the texture, as
// one flat model textured with it, each rectangle two faces as in the 2D
// objects; NULL when nothing shows or there is no memory. Placed by PlaceRims.
qv_model* MakeRims(qv_pixelmap* curves, std::span<qv_pixelmap* const> pictures) {
  std::vector<tRim_rect>& rects = gFrame.rim_rects;
  rects.clear();
  for (int i = 0; i < static_cast<int>(pictures.size()); ++i) {
    if (gFrame.curve_rows[i] < 0) continue;
    const int w = pictures[static_cast<size_t>(i)]->width, h = pictures[static_cast<size_t>(i)]->height;
    std::vector<uint8_t> mask(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        mask[static_cast<size_t>(y * w + x)] =
            (QvPixelmapPixelQuery(curves, x - curves->origin_x, gFrame.curve_rows[i] + y - curves->origin_y) &
             0x8000) != 0;
    for (const tTexel_rect& r : CoverSetTexels(mask, w, h, kRect_cost)) rects.push_back({i, r});
  }
  if (rects.empty() || rects.size() * 4 > std::numeric_limits<uint16_t>::max()) return nullptr;
  const int n = static_cast<int>(rects.size());
  qv_model* model = QvModelAllocate("gHUDcurve_rims", 4 * n, 2 * n);
  if (!model) return nullptr;
  const float fw = static_cast<float>(curves->width), fh = static_cast<float>(curves->height);
  for (int k = 0; k < n; ++k) {
    const tTexel_rect& r = rects[static_cast<size_t>(k)].texels;
    const int top = gFrame.curve_rows[rects[static_cast<size_t>(k)].curve] + r.y;
    const float u0 = static_cast<float>(r.x) / fw, u1 = static_cast<float>(r.x + r.w) / fw;
    const float v0 = static_cast<float>(top) / fh, v1 = static_cast<float>(top + r.h) / fh;
    qv_vertex* v = model->vertices + 4 * k;
    v[0].map = {{u0, v0}};
    v[1].map = {{u0, v1}};
    v[2].map = {{u1, v1}};
    v[3].map = {{u1, v0}};
    for (int c = 0; c < 4; ++c) v[c].p = {{0, 0, -2}};
    const uint16_t first = static_cast<uint16_t>(4 * k);
    qv_face* f = model->faces + 2 * k;
    f[0].vertices[0] = first;
    f[0].vertices[1] = static_cast<uint16_t>(first + 1);
    f[0].vertices[2] = static_cast<uint16_t>(first + 2);
    f[1].vertices[0] = static_cast<uint16_t>(first + 2);
    f[1].vertices[1] = static_cast<uint16_t>(first + 3);
    f[1].vertices[2] = first;
  }
  model->flags = QV_MODF_KEEP_SOURCE_A;
  QvModelAdd(model);
  return model;
}

// The rims' rectangles on the screen with the curves moved by the offsets,
// as Place2DObject places a 2D object's quad.
void PlaceRims(int offset_x, int offset_y) {
  qv_model* rims = gFrame.rims;
  for (size_t k = 0; k < gFrame.rim_rects.size(); ++k) {
    const tRim_rect& rect = gFrame.rim_rects[k];
    const tTexel_rect& r = rect.texels;
    const int x = kCurve_places[rect.curve].x + offset_x + r.x, y = kCurve_places[rect.curve].y + offset_y + r.y;
    const float left = static_cast<float>(x), right = static_cast<float>(x + r.w);
    const float top = static_cast<float>(-y), bottom = static_cast<float>(-(y + r.h));
    qv_vertex* v = rims->vertices + 4 * k;
    v[0].p.v[0] = left;
    v[0].p.v[1] = top;
    v[1].p.v[0] = left;
    v[1].p.v[1] = bottom;
    v[2].p.v[0] = right;
    v[2].p.v[1] = bottom;
    v[3].p.v[0] = right;
    v[3].p.v[1] = top;
  }
  QvModelUpdate(rims, QV_MODU_POSITIONS);
}

// The armour area's pixels as rows of bytes.
size_t ArmourRowBytes(const qv_pixelmap* area) {
  return static_cast<size_t>(area->width) * static_cast<size_t>(QvPixelTypeBpp(area->type));
}
const uint8_t* ArmourRow(const qv_pixelmap* area, int y) {
  return static_cast<const uint8_t*>(area->pixels) + static_cast<ptrdiff_t>(area->base_y + y) * area->row_bytes +
         static_cast<ptrdiff_t>(area->base_x) * QvPixelTypeBpp(area->type);
}

// Tells the renderer of the armour area's new pixels, unless they are those
// it has: taking them up converts the whole texture again.
void TakeUpArmourArea() {
  qv_pixelmap* area = gFrame.armour_area;
  if (!area || !area->pixels) return;
  const size_t row_bytes = ArmourRowBytes(area);
  std::vector<uint8_t>& taken = gFrame.armour_taken;
  bool same = taken.size() == row_bytes * static_cast<size_t>(area->height);
  for (int y = 0; same && y < area->height; ++y)
    same = memcmp(taken.data() + static_cast<size_t>(y) * row_bytes, ArmourRow(area, y), row_bytes) == 0;
  if (same) return;
  // Sized once, when the area is first taken up.
  taken.resize(row_bytes * static_cast<size_t>(area->height));
  for (int y = 0; y < area->height; ++y)
    memcpy(taken.data() + static_cast<size_t>(y) * row_bytes, ArmourRow(area, y), row_bytes);
  RefreshHeadupTexture(area);
}

// Whether an object's pixels cover its rectangle whatever lies under it: no
// blending, no colour key and a texture without alpha.
bool CoversItsRectangle(int object) {
  const qv_material* material = g2d_materials[object];
  const qv_pixelmap* texture = material ? material->colour_map : nullptr;
  return texture && !material->extra_prim && !(material->flags & QV_MATF_ZTRANSPARENCY) &&
         (texture->type == QV_PMT_RGB_565 || texture->type == QV_PMT_RGB_555);
}

// Sorts the frame's objects into those drawn once and those drawn each frame.
void SortFrameObjects() {
  gFrame.still_count = gFrame.drawn_count = 0;
  for (int object : kHeadup_frame_objects)
    if (CoversItsRectangle(object))
      gFrame.still_objects[gFrame.still_count++] = object;
    else
      gFrame.drawn_objects[gFrame.drawn_count++] = object;
}

void FreeStill() {
  if (gFrame.still) QvPixelmapFree(gFrame.still);
  gFrame.still = nullptr;
  gFrame.still_screen = nullptr;
  gFrame.still_drawn = false;
  gFrame.rims_copied = false;
  // The rims may have been left where the picture needs them.
  gFrame.placed_x = gFrame.placed_y = -1000000;
}

// The rims drawn into the picture where they lie without the offsets: what
// each of their texels' pixels became, and whether the drawing wrote it,
// known from drawing them over two different fills. Sized once.
void DrawRimsIntoStill() {
  qv_pixelmap* still = gFrame.still;
  size_t texels = 0;
  for (const tRim_rect& rect : gFrame.rim_rects)
    texels += static_cast<size_t>(rect.texels.w) * static_cast<size_t>(rect.texels.h);
  gFrame.rim_pixels.resize(texels);
  gFrame.rim_written.resize(texels);
  PlaceRims(0, 0);
  for (const uint32_t fill : {0x0000u, 0xFFFFu}) {
    QvPixelmapFill(still, fill);
    QvZsSceneRenderBegin(g2d_camera, g2d_camera, still);
    QvZsSceneRenderAdd(g2d_actors[k2d_hud_curve]);
    QvZsSceneRenderEnd();
    size_t i = 0;
    for (const tRim_rect& rect : gFrame.rim_rects) {
      const tTexel_rect& r = rect.texels;
      for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x, ++i) {
          const int sx = kCurve_places[rect.curve].x + r.x + x, sy = kCurve_places[rect.curve].y + r.y + y;
          const bool inside = sx < still->width && sy < still->height;
          const uint16_t pixel =
              inside ? static_cast<uint16_t>(QvPixelmapPixelQuery(still, sx - still->origin_x, sy - still->origin_y))
                     : 0;
          if (fill == 0) {
            gFrame.rim_pixels[i] = pixel;
          } else {
            gFrame.rim_written[i] = inside && gFrame.rim_pixels[i] == pixel;
          }
        }
    }
  }
  // Placed again at the next frame's offsets should the picture go.
  gFrame.placed_x = gFrame.placed_y = -1000000;
}

// The rims' written pixels into the back screen moved by the offsets.
void CopyRims(qv_pixelmap* screen, int offset_x, int offset_y) {
  uint8_t* pixels = static_cast<uint8_t*>(screen->pixels);
  size_t i = 0;
  for (const tRim_rect& rect : gFrame.rim_rects) {
    const tTexel_rect& r = rect.texels;
    const int left = kCurve_places[rect.curve].x + r.x + offset_x, top = kCurve_places[rect.curve].y + r.y + offset_y;
    for (int y = 0; y < r.h; ++y) {
      const int sy = top + y;
      const size_t row_start = i + static_cast<size_t>(y) * static_cast<size_t>(r.w);
      if (sy < 0 || sy >= screen->height) continue;
      uint16_t* row =
          reinterpret_cast<uint16_t*>(pixels + static_cast<ptrdiff_t>(screen->base_y + sy) * screen->row_bytes) +
          screen->base_x;
      for (int x = std::max(0, -left); x < r.w && left + x < screen->width; ++x)
        if (gFrame.rim_written[row_start + static_cast<size_t>(x)])
          row[left + x] = gFrame.rim_pixels[row_start + static_cast<size_t>(x)];
    }
    i += static_cast<size_t>(r.w) * static_cast<size_t>(r.h);
  }
}

// Where a still object is placed: at its rectangle of the 640x480 layout, or
// moved by the offsets.
void PlaceStillObjects(int offset_x, int offset_y) {
  for (int i = 0; i < gFrame.still_count; ++i) {
    const int object = gFrame.still_objects[i];
    const t2d_object_spec& spec = k2d_object_specs[static_cast<size_t>(object)];
    Place2DObject(g2d_models[object], spec.w, spec.h, spec.x + offset_x, spec.y + offset_y);
  }
}

// The still objects into the back screen moved by the offsets. They are
// drawn where they lie without the offsets into a picture of the back
// screen's size when they changed or the back screen did; a frame copies
// each one's rectangle from it, moved: the objects are flat and whole pixels
// apart, so moving them moves their pixels. Only on 16-bit screens, whose
// colours no palette changes; elsewhere, and without memory for the
// picture, they are placed and drawn straight.
void DrawStillObjects(int offset_x, int offset_y) {
  if (gFrame.still_count == 0) return;
  qv_pixelmap* screen = gBack_screen;
  const bool sixteen = screen->type == QV_PMT_RGB_565 || screen->type == QV_PMT_RGB_555;
  if (gFrame.still_screen != screen || !gFrame.still || gFrame.still->width != screen->width ||
      gFrame.still->height != screen->height || gFrame.still->type != screen->type) {
    FreeStill();
    // Once, and again only when the back screen changes.
    if (sixteen) gFrame.still = QvPixelmapClone(screen);
    gFrame.still_screen = screen;
  }
  auto draw = [](qv_pixelmap* target) {
    QvZsSceneRenderBegin(g2d_camera, g2d_camera, target);
    for (int i = 0; i < gFrame.still_count; ++i) QvZsSceneRenderAdd(g2d_actors[gFrame.still_objects[i]]);
    QvZsSceneRenderEnd();
  };
  if (!gFrame.still || !sixteen) {
    PlaceStillObjects(offset_x, offset_y);
    draw(screen);
    PlaceStillObjects(0, 0);
    return;
  }
  if (!gFrame.still_drawn) {
    // The rims once a picture: the still objects' changes leave them as they are.
    if (!gFrame.rims_copied && gFrame.rims) {
      DrawRimsIntoStill();
      gFrame.rims_copied = true;
    }
    draw(gFrame.still);
    gFrame.still_drawn = true;
  }
  for (int i = 0; i < gFrame.still_count; ++i) {
    const t2d_object_spec& spec = k2d_object_specs[static_cast<size_t>(gFrame.still_objects[i])];
    const int left = std::max(spec.x + offset_x, 0), top = std::max(spec.y + offset_y, 0);
    const int right = std::min<int>(spec.x + offset_x + spec.w, screen->width);
    const int bottom = std::min<int>(spec.y + offset_y + spec.h, screen->height);
    if (right > left && bottom > top)
      QvPixelmapRectangleCopy(screen, left - screen->origin_x, top - screen->origin_y, gFrame.still,
                              left - offset_x - gFrame.still->origin_x, top - offset_y - gFrame.still->origin_y,
                              right - left, bottom - top);
  }
  // Over the still objects and under the rest, as when drawn.
  if (gFrame.rims_copied) CopyRims(screen, offset_x, offset_y);
}

// The objects' rectangles moved by the offsets; only when these change.
void PlaceFrameObjects(int offset_x, int offset_y) {
  if (offset_x == gFrame.placed_x && offset_y == gFrame.placed_y) return;
  for (int i = 0; i < gFrame.drawn_count; ++i) {
    const int object = gFrame.drawn_objects[i];
    const t2d_object_spec& spec = k2d_object_specs[static_cast<size_t>(object)];
    Place2DObject(g2d_models[object], spec.w, spec.h, spec.x + offset_x, spec.y + offset_y);
  }
  if (gFrame.rims && !gFrame.rims_copied) PlaceRims(offset_x, offset_y);
  gFrame.placed_x = offset_x;
  gFrame.placed_y = offset_y;
}

}  // namespace

void AttachHeadupTextures() {
  if (!HaveObjects() || gFrame.attached) return;
  tHeadup_images& im = gHeadup_images;
  Register(gFrame.curves = SeeThroughTexture(im.curves, gFrame.curve_rows));
  if (gFrame.curves) gFrame.rims = MakeRims(gFrame.curves, im.curves);
  for (qv_pixelmap* bar : im.power_bars) Register(bar);
  Register(im.timer_left);
  Register(im.timer_right);
  if (im.grey_top) {
    gFrame.armour_area = CopyOfPixelmap(im.grey_top);
    if (gFrame.armour_area) {
      gFrame.armour_area->identifier = QvResStrDup(gFrame.armour_area, "Armour_area");
      Register(gFrame.armour_area);
    }
  }
  SetTexture(k2d_timer_left_hud, im.timer_left);
  SetTexture(k2d_timer_right_hud, im.timer_right);
  SetTexture(k2d_armour, im.power_bars[0]);
  SetTexture(k2d_power, im.power_bars[1]);
  SetTexture(k2d_offence, im.power_bars[2]);
  SetTexture(k2d_statbar_hud5, gFrame.armour_area);
  SetTexture(k2d_hud_curve, gFrame.curves);
  SortFrameObjects();
  PlaceStillObjects(0, 0);
  // The curve object shows the rims while the frame is attached.
  if (gFrame.rims) g2d_actors[k2d_hud_curve]->model = gFrame.rims;
  for (int object : kHeadup_frame_objects) g2d_actors[object]->render_style = QV_RSTYLE_FACES;
  g2d_actors[k2d_hud_curve]->render_style = QV_RSTYLE_FACES;
  // The objects are placed again at the next frame's offsets.
  gFrame.placed_x = gFrame.placed_y = -1000000;
  gFrame.attached = 1;
}

void DetachHeadupTextures() {
  if (!gFrame.attached) return;
  for (int object : kHeadup_frame_objects) SetTexture(object, nullptr);
  SetTexture(k2d_hud_curve, nullptr);
  for (int object : kHeadup_frame_objects) g2d_actors[object]->render_style = QV_RSTYLE_NONE;
  g2d_actors[k2d_hud_curve]->render_style = QV_RSTYLE_NONE;
  g2d_actors[k2d_hud_curve]->model = g2d_models[k2d_hud_curve];
  tHeadup_images& im = gHeadup_images;
  if (gFrame.rims) {
    QvModelRemove(gFrame.rims);
    QvModelFree(gFrame.rims);
  }
  Unregister(gFrame.curves);
  if (gFrame.curves) QvPixelmapFree(gFrame.curves);
  FreeStill();
  for (qv_pixelmap* bar : im.power_bars) Unregister(bar);
  Unregister(im.timer_left);
  Unregister(im.timer_right);
  if (gFrame.armour_area) {
    Unregister(gFrame.armour_area);
    QvPixelmapFree(gFrame.armour_area);
  }
  gFrame = {};
}

std::vector<tTexel_rect> CoverSetTexels(std::span<const uint8_t> mask, int w, int h, int rect_cost) {
  std::vector<tTexel_rect> rects;
  if (w <= 0 || h <= 0 || mask.size() < static_cast<size_t>(w) * static_cast<size_t>(h)) return rects;
  // The runs of a band of rows: the columns set in any of its rows, a gap
  // closed where covering it costs less than another rectangle. Calls
  // run(x, width) for each; returns the band's cost.
  std::vector<uint8_t> used(static_cast<size_t>(w));
  auto runs = [&](int rows, auto run) {
    int64_t cost = 0;
    for (int x = 0; x < w;) {
      if (!used[static_cast<size_t>(x)]) {
        ++x;
        continue;
      }
      int end = x + 1;
      for (int next = end; next < w; ++next) {
        if (!used[static_cast<size_t>(next)]) continue;
        if (static_cast<int64_t>(next - end) * rows >= rect_cost) break;
        end = next + 1;
      }
      cost += static_cast<int64_t>(end - x) * rows + rect_cost;
      run(x, end - x);
      x = end;
    }
    return cost;
  };
  // best[r]: the least cost of rows [0, r); from[r]: where its last band starts.
  std::vector<int64_t> best(static_cast<size_t>(h) + 1, std::numeric_limits<int64_t>::max());
  std::vector<int> from(static_cast<size_t>(h) + 1, 0);
  best[0] = 0;
  for (int top = 0; top < h; ++top) {
    std::fill(used.begin(), used.end(), 0);
    for (int bottom = top + 1; bottom <= h; ++bottom) {
      const uint8_t* row = mask.data() + static_cast<size_t>(bottom - 1) * static_cast<size_t>(w);
      for (int x = 0; x < w; ++x) used[static_cast<size_t>(x)] |= row[x] != 0;
      const int64_t cost = best[static_cast<size_t>(top)] + runs(bottom - top, [](int, int) {});
      if (cost < best[static_cast<size_t>(bottom)]) {
        best[static_cast<size_t>(bottom)] = cost;
        from[static_cast<size_t>(bottom)] = top;
      }
    }
  }
  for (int bottom = h; bottom > 0;) {
    const int top = from[static_cast<size_t>(bottom)];
    std::fill(used.begin(), used.end(), 0);
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < w; ++x) used[static_cast<size_t>(x)] |= mask[static_cast<size_t>(y * w + x)] != 0;
    runs(bottom - top, [&](int x, int width) { rects.push_back({x, top, width, bottom - top}); });
    bottom = top;
  }
  return rects;
}

qv_pixelmap* ArmourArea() { return gFrame.armour_area; }

void RefreshHeadupTexture(qv_pixelmap* texture) {
  if (!gFrame.attached || !texture) return;
  QvMapUpdate(texture, 0xFFF);
  gFrame.still_drawn = false;
}

void DrawHeadupFrame(int offset_x, int offset_y) {
  if (!gFrame.attached || !gBack_screen) return;
  const tHeadup_images& im = gHeadup_images;
  // The armour area's new pixels are taken up every other frame.
  if ((gFrame.frame++ & 1) == 0) TakeUpArmourArea();
  // Drawn first, as the objects added later are in one pass: under the rest.
  DrawStillObjects(offset_x, offset_y);
  PlaceFrameObjects(offset_x, offset_y);
  QvZsSceneRenderBegin(g2d_camera, g2d_camera, gBack_screen);
  for (int i = 0; i < gFrame.drawn_count; ++i) QvZsSceneRenderAdd(g2d_actors[gFrame.drawn_objects[i]]);
  // Added last, so drawn first: under everything else, as the curves are.
  if (gFrame.rims && !gFrame.rims_copied) QvZsSceneRenderAdd(g2d_actors[k2d_hud_curve]);
  QvZsSceneRenderEnd();
  if (gFrame.armour_area && im.grey_top) QvPixelmapCopy(gFrame.armour_area, im.grey_top);
}
