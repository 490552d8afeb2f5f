// The head-up frame: the flat objects of the 2D camera textured with the
// head-up images and rendered into the back screen over the race view.
#include "frontend/headup_frame.h"

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_scene.h"
#include "frontend/headup.h"
#include "game/world/scene_set_up.h"
#include "platform/screen.h"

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

struct tFrame_state {
  qv_pixelmap* armour_area;  // the registered copy of the grey top
  qv_pixelmap* curves[3];    // the curves with their pixel 0 see-through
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

// The objects' rectangles moved by the offsets; only when these change.
void PlaceFrameObjects(int offset_x, int offset_y) {
  if (offset_x == gFrame.placed_x && offset_y == gFrame.placed_y) return;
  for (int object : kHeadup_frame_objects) {
    const t2d_object_spec& spec = k2d_object_specs[static_cast<size_t>(object)];
    Place2DObject(g2d_models[object], spec.w, spec.h, spec.x + offset_x, spec.y + offset_y);
  }
  gFrame.placed_x = offset_x;
  gFrame.placed_y = offset_y;
}

// A 16-bit picture as a texture with one bit of alpha, clear where the
// picture's pixel is 0: pixel 0 is see-through in the frame as in every 2D
// copy. NULL when there is no picture or no memory.
qv_pixelmap* SeeThroughTexture(qv_pixelmap* picture) {
  if (!picture || QvPixelTypeBpp(picture->type) != 2) return nullptr;
  qv_pixelmap* texture = QvPixelmapAllocate(kQvPmtArgb1555, picture->width, picture->height, nullptr, 0);
  if (!texture) return nullptr;
  texture->identifier = picture->identifier ? QvResStrDup(texture, picture->identifier) : nullptr;
  const bool from_565 = picture->type == QV_PMT_RGB_565;
  for (int y = 0; y < picture->height; ++y)
    for (int x = 0; x < picture->width; ++x) {
      const uint32_t p = QvPixelmapPixelQuery(picture, x - picture->origin_x, y - picture->origin_y);
      const uint32_t rgb = from_565 ? (p >> 1 & 0x7FE0) | (p & 0x1F) : p & 0x7FFF;
      QvPixelmapPixelSet(texture, x - texture->origin_x, y - texture->origin_y, p ? 0x8000 | rgb : 0);
    }
  return texture;
}

// One curve as a quad of its image's size.
void DrawCurve(qv_pixelmap* curve, int x, int y) {
  if (!curve) return;
  Place2DObject(g2d_models[k2d_hud_curve], curve->width, curve->height, x, y);
  SetTexture(k2d_hud_curve, curve);
  QvZsSceneRenderBegin(g2d_camera, g2d_camera, gBack_screen);
  QvZsSceneRenderAdd(g2d_actors[k2d_hud_curve]);
  QvZsSceneRenderEnd();
}

}  // namespace

void AttachHeadupTextures() {
  if (!HaveObjects() || gFrame.attached) return;
  tHeadup_images& im = gHeadup_images;
  for (int i = 0; i < 3; ++i) Register(gFrame.curves[i] = SeeThroughTexture(im.curves[i]));
  for (qv_pixelmap* bar : im.power_bars) Register(bar);
  Register(im.timer_left);
  Register(im.timer_right);
  if (im.grey_top) {
    gFrame.armour_area = QvPixelmapClone(im.grey_top);
    if (gFrame.armour_area) {
      QvPixelmapCopy(gFrame.armour_area, im.grey_top);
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
  tHeadup_images& im = gHeadup_images;
  for (qv_pixelmap* curve : gFrame.curves) {
    Unregister(curve);
    if (curve) QvPixelmapFree(curve);
  }
  for (qv_pixelmap* bar : im.power_bars) Unregister(bar);
  Unregister(im.timer_left);
  Unregister(im.timer_right);
  if (gFrame.armour_area) {
    Unregister(gFrame.armour_area);
    QvPixelmapFree(gFrame.armour_area);
  }
  gFrame = {};
}

qv_pixelmap* ArmourArea() { return gFrame.armour_area; }

void RefreshHeadupTexture(qv_pixelmap* texture) {
  if (gFrame.attached && texture) QvMapUpdate(texture, 0xFFF);
}

void DrawHeadupFrame(int offset_x, int offset_y) {
  if (!gFrame.attached || !gBack_screen) return;
  const tHeadup_images& im = gHeadup_images;
  for (int i = 0; i < 3; ++i) DrawCurve(gFrame.curves[i], kCurve_places[i].x + offset_x, kCurve_places[i].y + offset_y);
  // The armour area's new pixels are taken up every other frame.
  if ((gFrame.frame++ & 1) == 0) RefreshHeadupTexture(gFrame.armour_area);
  PlaceFrameObjects(offset_x, offset_y);
  QvZsSceneRenderBegin(g2d_camera, g2d_camera, gBack_screen);
  for (int object : kHeadup_frame_objects) QvZsSceneRenderAdd(g2d_actors[object]);
  QvZsSceneRenderEnd();
  if (gFrame.armour_area && im.grey_top) QvPixelmapCopy(gFrame.armour_area, im.grey_top);
}
