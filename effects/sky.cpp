// The sky drawn flat behind the view or as a band round the camera.
#include "effects/sky.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/depth_effects.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "game/hooks/up_calls.h"
#include "game/records/program_state.h"
#include "game/records/root_actors.h"
#include "game/world/scene_set_up.h"
#include "game/world/special_volumes.h"
#include "platform/screen.h"
#include "services/actor_helpers.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/pixelmap_helpers.h"

namespace {

// Draws the sky of each view in one of two ways, with SkyModelDrawn choosing between them.
// DrawSkyBackground runs before the scene and copies the picture row by row, shifted by heading
// and pitch, or clears the target; DrawSkyModel runs after it and adds a band of geometry centred
// on the camera. Both take the picture's extent from the shared gSky_horizontal_angle,
// gSky_vertical_angle and gSky_horizon_angle. The band needs BuildSkyActor first, and the gBuilt_
// values remember the camera it was shaped for, so its vertices move only when the camera's
// settings change.
constexpr float kPi = 3.14159265f;
// Stands in for a v of 1 at the picture's bottom edge, since on a tiling texture exactly 1 would
// wrap round to the top.
constexpr float kAlmost_one = 0.9999999f;
constexpr int kSky_band_camera_mode = 8;  // the camera between the car's two in-car positions

qv_model* gSky_model = nullptr;
qv_actor* gSky_actor = nullptr;
// What the band was last built for.
qv_angle gBuilt_field_of_view = 0;
float gBuilt_yon = -1;
float gBuilt_aspect = -1;

float Radians(qv_angle a) { return static_cast<float>(a) * 2 * kPi / 65536; }
// Takes a wide signed value so that angles below the horizon stay negative: -16384 gives minus a
// quarter turn.
float SignedRadians(int32_t units) { return static_cast<float>(units) * 2 * kPi / 65536; }

// The camera's heading as a 16-bit angle from its z axis.
qv_angle Heading(const qv_matrix34* m) { return QvRadiansToAngle(std::atan2(m->m[2][0], m->m[2][2])); }

// A negative sky_colour means the volume sets none. When it does set one, neither picture nor band
// is drawn.
bool VolumeGivesSkyColour() {
  const tSpecial_volume* volume = GetCameraSpecialVolume();
  return volume && volume->sky_colour >= 0;
}

// The sky picture's colour of pixel (x, y) for the target's pixel type.
struct tSky_source {
  const qv_pixelmap* sky;
  uint16_t palette[256];  // 8-bit pictures
  bool indexed;
};

// Looks up all 256 colours once per view, so that each pixel costs only a table read. The
// picture's own palette goes before the current one. Types other than 8-bit are read as two bytes
// a pixel and leave the table unset.
void PrepareSource(tSky_source* s, const qv_pixelmap* sky) {
  s->sky = sky;
  s->indexed = sky->type == QV_PMT_INDEX_8;
  if (s->indexed)
    for (int i = 0; i < 256; ++i) s->palette[i] = Get16BitPaletteColour(sky->map ? sky->map : gCurrent_palette, i);
}

const uint8_t* SkyRow(const qv_pixelmap* sky, int y) {
  return static_cast<const uint8_t*>(sky->pixels) + static_cast<ptrdiff_t>(sky->base_y + y) * sky->row_bytes;
}

uint16_t SkyPixel16(const tSky_source& s, int x, int y) {
  const uint8_t* row = SkyRow(s.sky, y);
  if (s.indexed) return s.palette[row[s.sky->base_x + x]];
  uint16_t v;
  std::memcpy(&v, row + 2 * (s.sky->base_x + x), 2);
  return v;
}

// One row of the target from the picture's row y (clamped: the rows above
// and below take the edge rows' first pixels), starting at column x0.
void FillTargetRow16(uint16_t* out, int width, const tSky_source& s, int y, int x0) {
  // x0 must already lie within 0 to ws - 1, because the first pixel is read before the wrap test.
  // With ws = 256 and x0 = 250, the columns run 250 to 255 and then on from 0.
  const int ws = s.sky->width, hs = s.sky->height;
  if (y < 0 || y >= hs) {
    const uint16_t edge = SkyPixel16(s, 0, y < 0 ? 0 : hs - 1);
    for (int x = 0; x < width; ++x) out[x] = edge;
    return;
  }
  int sx = x0;
  for (int x = 0; x < width; ++x) {
    out[x] = SkyPixel16(s, sx, y);
    if (++sx >= ws) sx = 0;
  }
}

// Copies palette indices as they are, without looking at the picture's own palette.
void FillTargetRow8(uint8_t* out, int width, const qv_pixelmap* sky, int y, int x0) {
  const int ws = sky->width, hs = sky->height;
  if (y < 0 || y >= hs) {
    std::memset(out, SkyRow(sky, y < 0 ? 0 : hs - 1)[sky->base_x], static_cast<size_t>(width));
    return;
  }
  const uint8_t* row = SkyRow(sky, y) + sky->base_x;
  int sx = x0;
  for (int x = 0; x < width; ++x) {
    out[x] = row[sx];
    if (++sx >= ws) sx = 0;
  }
}

}  // namespace

void PlaceSkyVertices(qv_model* model, qv_angle field_of_view, float aspect, float yon) {
  // One unit short of the far plane, so the band is not clipped away. At this distance d is half
  // the view's diagonal and b the angle it spans: a 60 degree view with aspect 1 and yon 100 gives
  // r = 99, d of about 80.8 and b of about 39 degrees.
  const float r = yon - 1;
  const float f = Radians(field_of_view) / 2;
  const float d = r * std::tan(f) * std::sqrt(1 + aspect * aspect);
  const qv_angle b = QvRadiansToAngle(std::atan2(d, r));
  const float column_x[kSky_columns] = {-d, -d / 2, d / 2, d};
  // The picture's width covers gSky_horizontal_angle of the heading.
  const float repeat = Radians(gSky_horizontal_angle);
  const float c = std::cos(Radians(1820));
  const float two_b = SignedRadians(2 * b);
  // sin(2b) / (1 + cos(2b)) equals tan(b), so u0 is the half diagonal in picture widths, reduced
  // by c * c. A horizontal angle of 0 would divide by zero and gives 0 instead.
  const float u0 = repeat > 0 ? c * c * std::sin(two_b) / (repeat * (1 + std::cos(two_b))) : 0;
  const float column_u[kSky_columns] = {-u0, -u0 / 2, u0 / 2, u0};
  const int32_t o = gSky_horizon_angle, v = gSky_vertical_angle;
  int32_t ring_angle[kSky_rings];
  // Ring angles count from straight ahead, upwards positive. Rings 2 to 20 carry the picture from
  // -o to v - o in 18 steps: v = 9000 and o = 3600 give -3600 to 5400 in steps of 500. Rings 0 and
  // 21 reach past straight down and straight up by nearly b.
  ring_angle[0] = 0xC004 - b;
  // The cast to 16 bits takes the short way round before halving. With b = 7000 and o = 3600, ring
  // 0 is 42156, the difference wraps to 19780, and the result is -13490, midway between -23380 and
  // -3600.
  ring_angle[1] = static_cast<int16_t>(ring_angle[0] + static_cast<int16_t>(-o - ring_angle[0]) / 2);
  for (int k = 0; k < 18; ++k) ring_angle[2 + k] = k * v / 18 - o;
  ring_angle[20] = v - o;
  ring_angle[21] = b + 0x3FFC;
  for (int ring = 0; ring < kSky_rings; ++ring) {
    const float t = SignedRadians(static_cast<int16_t>(ring_angle[ring]));
    for (int col = 0; col < kSky_columns; ++col) {
      qv_vertex& vx = model->vertices[ring * kSky_columns + col];
      // Rings bend round the x axis only, so no vertex lies deeper than r in front of the camera,
      // however it pitches.
      vx.p = qv_vector3{{column_x[col], r * std::sin(t), -r * std::cos(t)}};
      vx.map.v[0] = column_u[col];
    }
  }
}

void BuildSkyActor(qv_material* horizon) {
  gSky_model = QvModelAllocate("SKY_BAND", kSky_vertices, kSky_faces);
  if (!gSky_model) FatalError(kFatal_out_of_memory, "sky");
  gSky_model->flags = QV_MODF_KEEP_SOURCE_A;
  for (int ring = 0; ring < kSky_rings; ++ring) {
    // v falls by 1/18 per ring, from 17/18 at ring 3 to 1/18 at ring 19. The rings below and above
    // the picture repeat its edge values. PlaceSkyVertices leaves v alone, so this is written
    // once.
    const float v = ring <= 2 ? kAlmost_one : ring >= 20 ? 0.0f : static_cast<float>(17 - (ring - 3)) / 18;
    for (int col = 0; col < kSky_columns; ++col) gSky_model->vertices[ring * kSky_columns + col].map.v[1] = v;
  }
  int face = 0;
  for (int ring = 0; ring < kSky_rings - 1; ++ring)
    for (int col = 0; col < kSky_columns - 1; ++col) {
      // The next column is v + 1 and the next ring v + 4, so the literals 4 and 5 depend on
      // kSky_columns. Vertex 4 gives the faces 4, 5, 9 and 4, 9, 8.
      const auto v = static_cast<uint16_t>(ring * kSky_columns + col);
      const uint16_t corners[2][3] = {{v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 5)},
                                      {v, static_cast<uint16_t>(v + 5), static_cast<uint16_t>(v + 4)}};
      for (const auto& tri : corners) {
        qv_face& f = gSky_model->faces[face++];
        std::memcpy(f.vertices, tri, sizeof tri);
        f.smoothing = 1;
        f.material = nullptr;
      }
    }
  const qv_camera* main = gCamera ? static_cast<const qv_camera*>(gCamera->type_data) : nullptr;
  // Without a main camera the band takes stand-by values; DrawSkyModel places it again when a
  // view's camera differs from them.
  gBuilt_field_of_view = main ? main->field_of_view : QvDegreesToAngle(60);
  gBuilt_aspect = main ? main->aspect : 1.0f;
  gBuilt_yon = main ? main->yon_z : 100.0f;
  PlaceSkyVertices(gSky_model, gBuilt_field_of_view, gBuilt_aspect, gBuilt_yon);
  // Unlit faces show their texture through white vertex colours.
  SetVertexColoursWhite(&gSky_model, 1);
  QvModelUpdate(gSky_model, 0x7F7F);
  gSky_actor = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  if (!gSky_actor || !gRoot_actor) FatalError(kFatal_out_of_memory, "sky");
  gSky_actor->model = gSky_model;
  gSky_actor->material = horizon;
  gSky_actor->render_style = QV_RSTYLE_NONE;
  gSky_actor->t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Identity(&gSky_actor->t.t.mat);
  QvActorAdd(gRoot_actor, gSky_actor);
}

qv_model* GetSkyModel() { return gSky_model; }

// A result of 0 does not promise the flat picture: DrawSkyBackground has further tests and may
// only clear the view. With no camera mode hook the mode counts as 0.
int SkyModelDrawn(const qv_actor* camera) {
  if (!gDepth_cue_current.sky || VolumeGivesSkyColour() || camera == gMirror_camera || !gSky_actor) return 0;
  // The flat picture follows only the heading and the pitch: views that roll
  // with the car take the band, and a card always does.
  const int mode = gRace_calls.get_camera_mode ? gRace_calls.get_camera_mode() : 0;
  return gCard_settings.sky_and_view || gProgram_state.cockpit_view || mode == kSky_band_camera_mode ||
                 (gGame_clock.replay_playing && mode != 0)
             ? 1
             : 0;
}

void DrawSkyBackground(qv_pixelmap* target, qv_actor* camera, const qv_matrix34* m) {
  const qv_pixelmap* sky = gDepth_cue_current.sky;
  // An 8-bit picture goes into either kind of target; a 16-bit one only into 16 bits.
  const bool types_fit = sky && sky->pixels && sky->width > 0 && sky->height > 0 &&
                         (sky->type == QV_PMT_INDEX_8 || target->type != QV_PMT_INDEX_8);
  // A vertical angle of 0 must stop here, as the row offset below divides by it.
  if (!camera || SkyModelDrawn(camera) || !types_fit || !target->pixels || VolumeGivesSkyColour() ||
      gSky_vertical_angle == 0) {
    QvPixelmapFill(target, 0);
    return;
  }
  const auto* data = static_cast<const qv_camera*>(camera->type_data);
  const float f = Radians(data->field_of_view) / 2;
  const int ws = sky->width, hs = sky->height, w = target->width, h = target->height;
  // The picture is shown at its own size: the angle it spans across the view.
  const qv_angle a = QvRadiansToAngle(2 * std::atan(data->aspect * std::tan(f) * static_cast<float>(ws) / w));
  if (a == 0) {
    QvPixelmapFill(target, 0);
    return;
  }
  // Rounds to a whole number of pictures round the horizon, so that the view nearly meets itself
  // after a full turn. An angle a of 4734 gives n = 14 and s = 4680 heading units per picture.
  const int n = std::max(1, static_cast<int>(std::lround(65536.0 / a)));
  const int s = 65520 / n;
  const qv_angle heading = Heading(m);
  int x0 = static_cast<int>(-(static_cast<float>(heading) / s) * ws) % ws;
  // The remainder of a negative number stays negative, while the row fillers need a column inside
  // the picture. With s = 4680 and ws = 256, heading 1170 gives -64, which becomes 192.
  if (x0 < 0) x0 += ws;
  const float flat = std::sqrt(m->m[2][0] * m->m[2][0] + m->m[2][2] * m->m[2][2]);
  // The tangent of the pitch in half view heights, so multiplying by h / 2 gives rows. Looking
  // straight up or down leaves flat at 0, and the pitch is then taken as 0.
  const float pitch = flat > 0 ? m->m[2][1] / flat / std::tan(f) : 0;
  // Puts the horizon, counted up from the picture's bottom, at the target's origin for a level
  // view. With hs = 200, o = 3600 and v = 9000 this is 80 - 200 = -120, so picture row 120 lands
  // on origin_y.
  const int y0 = gSky_horizon_angle * hs / gSky_vertical_angle - static_cast<int>(pitch * h / 2) - hs;
  // Row y of the target shows picture row y - (origin_y + y0).
  const int top = target->origin_y + y0;
  auto* base = static_cast<uint8_t*>(target->pixels) + static_cast<ptrdiff_t>(target->base_y) * target->row_bytes;
  if (target->type == QV_PMT_INDEX_8) {
    for (int y = 0; y < h; ++y)
      FillTargetRow8(base + static_cast<ptrdiff_t>(y) * target->row_bytes + target->base_x, w, sky, y - top, x0);
    return;
  }
  tSky_source source;
  PrepareSource(&source, sky);
  for (int y = 0; y < h; ++y) {
    // base_x counts pixels, so it is added after the cast to 16-bit units, whereas the row offset
    // is in bytes.
    auto* row = reinterpret_cast<uint16_t*>(base + static_cast<ptrdiff_t>(y) * target->row_bytes) + target->base_x;
    FillTargetRow16(row, w, source, y - top, x0);
  }
}

void DrawSkyExtras() {}

void DrawSkyModel(qv_actor* camera, qv_pixelmap*, const qv_matrix34* m) {
  if (!camera || !SkyModelDrawn(camera)) return;
  const auto* data = static_cast<const qv_camera*>(camera->type_data);
  // Exact comparison works here because the stored values are plain copies of the camera's.
  if (data->field_of_view != gBuilt_field_of_view || data->yon_z != gBuilt_yon || data->aspect != gBuilt_aspect) {
    gBuilt_field_of_view = data->field_of_view;
    gBuilt_yon = data->yon_z;
    gBuilt_aspect = data->aspect;
    PlaceSkyVertices(gSky_model, gBuilt_field_of_view, gBuilt_aspect, gBuilt_yon);
    QvModelUpdate(gSky_model, 0x7F7F);
  }
  const qv_angle heading = Heading(m);
  qv_matrix34& sky = gSky_actor->t.t.mat;
  // Only the heading turns the band, so it stays upright when the camera pitches or rolls. The
  // camera's position goes in after the rotation is built.
  QvMatrix34RotateY(&sky, heading);
  for (int k = 0; k < 3; ++k) sky.m[3][k] = m->m[3][k];
  // The picture scrolls by one width per gSky_horizontal_angle of heading.
  qv_material* horizon = gSky_actor->material;
  // Since the band turns with the camera, the texture is shifted the other way to hold the picture
  // still in the world. Heading 16384 with a horizontal angle of 32768 shifts it by -0.5.
  QvMatrix23Identity(&horizon->map_transform);
  if (gSky_horizontal_angle)
    horizon->map_transform.m[2][0] = -(static_cast<float>(heading) / 65536) / (gSky_horizontal_angle / 65536.0f);
  QvMaterialUpdate(horizon, QV_MATU_MAP_TRANSFORM);
  // Shown just for this one call and hidden again at once; otherwise the ordinary walk from the
  // world root would draw the band too.
  gSky_actor->render_style = QV_RSTYLE_FACES;
  QvZbsSceneRenderAdd(gSky_actor);
  gSky_actor->render_style = QV_RSTYLE_NONE;
}

void RefreshSkyTexture() {
  if (qv_material* horizon = GetHorizonMaterial()) QvMaterialUpdate(horizon, QV_MATU_COLOURMAP);
}

void ResetSkyState() {
  gSky_model = nullptr;
  gSky_actor = nullptr;
  gBuilt_field_of_view = 0;
  // No real yon or aspect equals -1, so these values match no camera.
  gBuilt_yon = gBuilt_aspect = -1;
}
