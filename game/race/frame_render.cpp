// Frame rendering.
#include "game/race/frame_render.h"

#include <cmath>

#include "ai/peds/ped_effects.h"
#include "ai/peds/ped_impacts.h"
#include "cars/car_animation.h"
#include "cars/car_recovery.h"
#include "cars/powerups.h"
#include "effects/depth_effects.h"
#include "effects/particles/flames.h"
#include "effects/particles/smoke.h"
#include "effects/particles/sparks.h"
#include "effects/shadows.h"
#include "effects/sky.h"
#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/render/qv_renderer.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_scene.h"
#include "frontend/headup.h"
#include "frontend/headup_map.h"
#include "frontend/map_window.h"
#include "frontend/movie/movie_recorder.h"
#include "frontend/replay/replay_viewer.h"
#include "game/data/registries.h"
#include "game/drawing/drawing_2d.h"
#include "game/drawing/graf_data.h"
#include "game/net/network.h"
#include "game/race/frame_profile.h"
#include "game/race/race_view_local.h"
#include "game/race/toggles_and_chat.h"
#include "game/records/program_state.h"
#include "game/records/race_progress.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_recording.h"
#include "game/world/scene_set_up.h"
#include "game/world/special_volumes.h"
#include "game/world/track_loading.h"
#include "platform/screen.h"
#include "platform/screen_modes.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/pixelmap_helpers.h"

// Draws a race frame into the back screen and shows it. SetUpRenderWindow makes the window, depth
// buffer and primitive heap that the rest depends on, and ApplyViewSize later resizes the window
// in place. RenderGameFrame works out the head-up shake, has RenderOneView draw the queued camera
// textures and then the main view, lays the head-up display on top and presents the picture. The
// texture camera queue is also read by IsPointOutOfSight, so a point near one of those cameras
// counts as seen.
qv_pixelmap* gRender_window = nullptr;
tScreen_shake gScreen_shakes[kShake_slots] = {};
// A quarter wave: entry i holds cos(i x pi / 128), from 1 at entry 0 to about 0 at entry 64.
// ShakeCosine mirrors it for the rest of the circle.
float gShake_cosines[65] = {};
tTexture_camera gTexture_cameras[kMax_texture_cameras] = {};
int32_t gTexture_camera_count = 0;

namespace {

constexpr float kShake_decay = 0.0035f;
constexpr float kTable_steps_per_radian = 40.743665f;  // 128 / pi
constexpr float kPi = 3.14159265f;
constexpr uint8_t kContiguous_rows = 0x04;  // pixelmap flag: width equals the row length
// The decal layers drawn over the road, in order, each with its depth bias
// level: skid marks 4, oil 3, smash decals 1 (layer 2 is not drawn).
constexpr int kDecal_layers[] = {4, 3, 1};

int32_t gFrame_list[kFrame_list_size] = {};
int32_t gFrame_list_count = 0;
qv_pixelmap* gShake_picture = nullptr;  // loaded with the shakes, never drawn
void* gPrimitive_heap = nullptr;

bool MapFullScreen() { return gMap_mode == 2; }

// The fill word of a palette index for the pixelmap's type.
uint32_t FillColour(const qv_pixelmap* pm, int index) {
  // Other pixelmap types take the index itself. A 16-bit colour is repeated in both halves of the
  // word, so 0xF800 becomes 0xF800F800; without a palette the fill is 0.
  if (pm->type != QV_PMT_RGB_565 && pm->type != QV_PMT_RGB_555) return static_cast<uint32_t>(index);
  const uint32_t c = gCurrent_palette ? Get16BitPaletteColour(gCurrent_palette, index) : 0;
  return c | c << 16;
}

// The colour behind the world when no sky is drawn, or -1 when the sky model draws it.
int BackgroundColour(const qv_vector3& camera_position) {
  // Looked up at the camera, so the background follows the volume the camera is in, not the car's.
  const tSpecial_volume* volume = FindSpecialVolume(&camera_position, 0);
  const bool volume_sky = volume && volume->sky_colour >= 0;
  // Tested first: a sky texture gives way only to a volume with its own sky colour. The depth cue
  // modes below matter only once the sky model is ruled out.
  if (gDepth_cue_current.sky && !volume_sky) return -1;
  const int track_mode = gDepth_cue_default.mode, global_mode = gDepth_cue_current.mode;
  if (track_mode == 1 || global_mode == 1) return 255;
  if (track_mode && global_mode && volume_sky) return volume->sky_colour;
  return 0;
}

}  // namespace

// Forgets the window and heap pointers without freeing what they point to. The shake table keeps
// its values.
void ResetFrameRender() {
  gRender_window = nullptr;
  ClearScreenShakes();
  ResetHeadupOffset();
  ClearTextureCameras();
  ClearFrameList();
  gShake_picture = nullptr;
  gPrimitive_heap = nullptr;
}

// ---------------------------------------------------------------- the window

void SetUpRenderWindow(int x, int y, int w, int h) {
  PDAllocateScreenAndBack();
  if (!gReal_back_screen) FatalError(kFatal_no_back_screen);
  UseRaceScreenMode();
  // A zero width or height means that of the whole back screen.
  if (w == 0) w = gReal_back_screen->width;
  if (h == 0) h = gReal_back_screen->height;
  gRender_window = QvPixelmapAllocateSub(gReal_back_screen, x, y, w, h);
  if (!gRender_window) FatalError(kFatal_no_back_screen);
  gRender_window->origin_x = gRender_window->origin_y = 0;
  // The picture centred on the display.
  const tGraf_spec& spec = kGraf_specs[gScreen_mode];
  // A 320 x 200 picture doubled on a 640 x 480 display covers 640 x 400, so its base is 0, 40.
  const int k = spec.doubled ? 2 : 1;
  gFront_screen->base_x = static_cast<uint16_t>((spec.display_width - spec.width * k) / 2);
  gFront_screen->base_y = static_cast<uint16_t>((spec.display_height - spec.height * k) / 2);
  // Matched to the whole back screen, not the window, so a change of view size needs no new depth
  // buffer and the texture cameras can share it.
  gDepth_buffer = QvPixelmapMatch(gReal_back_screen, 1);
  if (!gDepth_buffer) FatalError(kFatal_no_depth_buffer);
  SetUpHeadupMap();
  const uint32_t heap_size = QvPrimitiveHeapBytes(kPrimitive_heap_bytes32);
  gPrimitive_heap = QvResAllocate(QvDbAnchor(), heap_size, QV_MEMORY_APPLICATION);
  if (!gPrimitive_heap) FatalError(kFatal_out_of_memory, "primitive heap");
  // The renderer is given this heap to work in, so the heap has to stay allocated while scenes are
  // rendered.
  QvZbsBegin(gRender_window->type, gDepth_buffer->type, gPrimitive_heap, heap_size);
}

void ApplyViewSize() {
  // Remembers whether the race screen mode had to be switched on, so that a call from the menus
  // ends back in the menu mode.
  const int switched = UseRaceScreenMode();
  ComputeRenderWindow();
  int left, top, width, height;
  if (MapFullScreen()) {
    // The full map's window, whose frame the map dims round it: its corner
    // rounded and always 128 x 80. The options' rectangle as it stands is
    // 64 x 40 at 6, 6 until an options file is read, and the view would
    // then fill a corner of its frame.
    PlaceMapWindow();
    left = gMap_window.x, top = gMap_window.y, width = gMap_window.width, height = gMap_window.height;
  } else {
    // The rectangle is stored as left, top, right, bottom, with right and bottom exclusive.
    const int32_t* r = gProgram_state.render_window;
    left = r[0], top = r[1], width = r[2] - r[0], height = r[3] - r[1];
  }
  if (gRender_window) {
    gRender_window->base_x = static_cast<uint16_t>(left);
    gRender_window->base_y = static_cast<uint16_t>(top);
    gRender_window->width = static_cast<uint16_t>(width);
    gRender_window->height = static_cast<uint16_t>(height);
    // The window's rows are as long as the back screen's, so 1280 bytes across 640 pixels gives 2
    // per pixel. A view 640 wide then fills its rows and gets the flag; one 600 wide uses 1200
    // bytes and loses it.
    const int bytes_per_pixel = gRender_window->row_bytes / (gReal_back_screen ? gReal_back_screen->width : 1);
    if (width * bytes_per_pixel == gRender_window->row_bytes)
      gRender_window->flags |= kContiguous_rows;
    else
      gRender_window->flags &= static_cast<uint8_t>(~kContiguous_rows);
    // Puts the origin in the middle of the view, so it has to be set again with each new size.
    gRender_window->origin_x = static_cast<int16_t>(width / 2);
    gRender_window->origin_y = static_cast<int16_t>(height / 2);
  }
  SetCameraProjection();
  if (switched) UseMenuScreenMode();
}

void ShrinkView() {
  if (MapFullScreen()) return;
  // gView_size counts the steps down from the largest view: 0 is the full size and kMax_view_size
  // the smallest.
  if (++gView_size > kMax_view_size) gView_size = kMax_view_size;
  ApplyViewSize();
}

void EnlargeView() {
  if (MapFullScreen()) return;
  if (--gView_size < 0) gView_size = 0;
  ApplyViewSize();
}

// ---------------------------------------------------------------- shakes

void InitScreenShakes() {
  ClearScreenShakes();
  for (int i = 0; i <= 64; ++i) gShake_cosines[i] = std::cos(static_cast<float>(i) * kPi / 128);
  gShake_picture = LoadPixelmapByName("Evalu01.PIX");
}

// A zero start time marks a free slot, so clearing the records ends the shakes.
void ClearScreenShakes() {
  for (tScreen_shake& s : gScreen_shakes) s = {};
}

void AddScreenShake(double x_amplitude, double y_amplitude, double period) {
  tScreen_shake* slot = nullptr;
  for (tScreen_shake& s : gScreen_shakes)
    if (!s.start) {
      slot = &s;
      break;
    }
  // With no slot free the oldest shake is replaced. The signed difference keeps the order right
  // across a wrap of the clock: 0xFFFFFFF0 minus 0x10 is -32, so the first counts as older.
  if (!slot) {
    slot = &gScreen_shakes[0];
    for (tScreen_shake& s : gScreen_shakes)
      if (static_cast<int32_t>(s.start - slot->start) < 0) slot = &s;
  }
  *slot = {static_cast<float>(x_amplitude), static_cast<float>(y_amplitude), static_cast<float>(period), GetGameTime()};
}

// Expects an angle from 0 to 2 pi and folds it into the first quarter, with the sign of its
// quadrant. For 2.0 it looks up pi - 2.0 = 1.142, which rounds to entry 47, and returns about
// -0.405 where the exact cosine is -0.416.
float ShakeCosine(float a) {
  auto table = [](float angle) {
    long i = std::lround(kTable_steps_per_radian * angle);
    if (i < 0) i = 0;
    if (i > 64) i = 64;
    return gShake_cosines[i];
  };
  if (a > 1.5f * kPi) return table(2 * kPi - a);
  if (a > kPi) return -table(a - kPi);
  if (a > 0.5f * kPi) return -table(kPi - a);
  return table(a);
}

// Adds up the live shakes and holds the sum within the limits on each axis. It also frees the
// slots of finished shakes, so it changes gScreen_shakes as well as the two results.
void ComputeShakeOffset(uint32_t t, int limit_x, int limit_y, int32_t* x, int32_t* y) {
  int32_t sx = 0, sy = 0;
  for (tScreen_shake& s : gScreen_shakes) {
    if (!s.start) continue;
    // Unsigned, so a start time later than t gives a huge age and the shake is dropped as
    // finished.
    const uint32_t e = t - s.start;
    if (e > kShake_life_ms) {
      s.start = 0;
      continue;
    }
    const float ms = static_cast<float>(e);
    // The period is in milliseconds per radian: with 50, a full swing takes about 314 ms. A period
    // of 0 or less holds the cosine at 1, leaving a plain push that dies away.
    const float angle = s.period > 0 ? std::fmod(ms / s.period, 2 * kPi) : 0;
    // The swing shrinks with age: after 1000 ms the divisor is 4.5, so an amplitude of 9 reaches 2
    // pixels at most.
    const float m = ShakeCosine(angle) / (1 + kShake_decay * ms);
    sx += static_cast<int32_t>(std::lround(s.x_amplitude * m));
    sy += static_cast<int32_t>(std::lround(s.y_amplitude * m));
  }
  *x = sx < -limit_x ? -limit_x : sx > limit_x ? limit_x : sx;
  *y = sy < -limit_y ? -limit_y : sy > limit_y ? limit_y : sy;
}

// ---------------------------------------------------------------- texture cameras and the frame list

int AddCameraTexture(qv_actor* camera, qv_material* material) {
  // The queue holds six; more in one frame are dropped.
  if (gTexture_camera_count >= kMax_texture_cameras) return 0;
  // Keeps the pointers only, so the camera and the material must stay alive until the queue is
  // cleared.
  gTexture_cameras[gTexture_camera_count++] = {camera, material};
  return 1;
}

// RenderOneView leaves the queue filled, so without this call the same textures would be drawn
// again with the next view.
void ClearTextureCameras() { gTexture_camera_count = 0; }

void ClearFrameList() { gFrame_list_count = 0; }

// A negative index appends the value and returns its place, or -1 when the list is full. Any other
// index overwrites that place and is returned as given, even past the end, where the value is
// dropped; the count does not grow.
int AddToFrameList(int value, int index) {
  if (index >= 0) {
    if (index < kFrame_list_size) gFrame_list[index] = value;
    return index;
  }
  if (gFrame_list_count >= kFrame_list_size) return -1;
  gFrame_list[gFrame_list_count] = value;
  return gFrame_list_count++;
}

// ---------------------------------------------------------------- the frame

void RenderViewScene(const qv_matrix34* camera_matrix, qv_actor* camera, qv_pixelmap* colour, qv_pixelmap* depth,
                     float yon_factor, int shadows, int effects) {
  auto* data = static_cast<qv_camera*>(camera->type_data);
  // The far plane is scaled for this view only and put back at the end, so that repeated views do
  // not multiply the factor.
  const float yon = data->yon_z;
  data->yon_z = yon * yon_factor;
  // All bits set is the farthest depth, so whatever is drawn first passes the depth test.
  QvPixelmapFill(depth, 0xFFFFFFFF);
  DoSpecialCameraEffect(camera, camera_matrix);
  const qv_vector3& position = reinterpret_cast<const qv_vector3&>(camera_matrix->m[3]);
  if (const int background = BackgroundColour(position); background >= 0) {
    // When the view is as wide as the back screen, the whole back screen is filled, not just the
    // view's own rows.
    qv_pixelmap* target = gReal_back_screen && gReal_back_screen->width == colour->width ? gReal_back_screen : colour;
    QvPixelmapFill(target, FillColour(target, background));
  } else {
    // Nothing else covers the view where no world is drawn: without this the
    // rows above the horizon keep the earlier frames' pictures.
    DrawSkyBackground(colour, camera, camera_matrix);
  }
  UnlockBackScreen();
  qv_actor* world = gRoot_actor;
  // The shadows are drawn before the scene is begun, as a separate pass into the same colour and
  // depth pixelmaps.
  if (shadows) DrawCarShadows(world, camera, camera_matrix, colour, depth);
  QvZbsSceneRenderBegin(world, camera, colour, depth);
  for (int layer : kDecal_layers) {
    SoftRendScreenZBiasSet(static_cast<uint32_t>(layer));
    // A layer's actor sits one place below its number, so layer 4 is gSelf_children[3]. The bias
    // has to be set before the layer is added.
    if (gSelf_children[layer - 1]) QvZbsSceneRenderAdd(gSelf_children[layer - 1]);
  }
  // Without this the track extras and moving actors would be drawn with the last decal layer's
  // bias.
  SoftRendScreenZBiasSet(0);
  RenderTrackExtras(camera, camera_matrix);
  if (gMoving_actors_root) QvZbsSceneRenderAdd(gMoving_actors_root);
  UpdateSeveredLimbs();
  DrawSkyExtras();
  DrawSkyModel(camera, colour, camera_matrix);
  if (effects) {
    const uint32_t period = gGame_clock.frame_period;
    DrawSparks(camera, colour, camera_matrix, period);
    RenderSmokeAndDust(camera, colour, camera_matrix, period);
    DrawElectroBolts(camera, colour, camera_matrix, 0, period);
  }
  QvZbsSceneRenderEnd();
  UndoSpecialCameraEffect(camera);
  data->yon_z = yon;
}

void RenderOneView(const qv_matrix34* camera_matrix, qv_actor* camera, qv_pixelmap* colour, qv_pixelmap* depth) {
  qv_pixelmap* back = gReal_back_screen;
  // The textures come first because they are drawn in the back screen itself; the main view then
  // covers what they leave there, and its materials show this frame's pictures.
  for (int i = 0; i < gTexture_camera_count; ++i) {
    const tTexture_camera& tc = gTexture_cameras[i];
    qv_pixelmap* map = tc.material ? tc.material->colour_map : nullptr;
    if (!tc.camera || !map || !back) continue;
    // The back screen becomes the map's size for the view, then goes back.
    const qv_pixelmap saved = *back;
    back->base_x = back->base_y = 0;
    // Only the size changes, not the memory or the row length, so a map must be no larger than the
    // back screen and its depth buffer.
    back->width = map->width;
    back->height = map->height;
    back->origin_x = static_cast<int16_t>(map->width / 2);
    back->origin_y = static_cast<int16_t>(map->height / 2);
    qv_matrix34 to_world;
    QvActorToActorMatrix34(&to_world, tc.camera, gRoot_actor);
    // Shadows and effects are off here, so the sparks, smoke and bolts are given the frame period
    // once per frame, in the main view.
    RenderViewScene(&to_world, tc.camera, back, gDepth_buffer, 1.0f, 0, 0);
    CopyPixelmapOpaque(map, back);
    back->base_x = saved.base_x;
    back->base_y = saved.base_y;
    back->width = saved.width;
    back->height = saved.height;
    back->origin_x = saved.origin_x;
    back->origin_y = saved.origin_y;
    back->flags = saved.flags;
  }
  RenderViewScene(camera_matrix, camera, colour, depth, 1.0f, 1, 1);
}

void RenderGameFrame() {
  if (!gRender_window || !gRace_camera) return;
  void* saved_pixels = gRender_window->pixels;
  // The window draws straight into the back screen's memory for this frame, and its own pointer is
  // put back before presenting.
  gRender_window->pixels = gReal_back_screen->pixels;
  const uint32_t t = GetGameTime();
  // The stage that was running is kept and resumed at the end, so the caller's later work is
  // charged to it again.
  const tProfile_stage caller = ProfileSwitch(kProfile_headup);
  DrawMapOverlay();
  // A replay and a sliding view keep the offsets they have; otherwise the new shake offsets are
  // also passed to the replay recording.
  if (!Replaying() && !ViewTransitionInProgress()) {
    ComputeShakeOffset(t, gGraf_data->shake_limit_x, gGraf_data->shake_limit_y, &gHeadup_offset_x, &gHeadup_offset_y);
    PipeHeadupOffset(gHeadup_offset_x, gHeadup_offset_y);
  }
  // A copy, not a reference, because it has to survive changes made to the camera while the view
  // is drawn.
  const qv_matrix34 camera_matrix = gRace_camera->t.t.mat;
  ProfileSwitch(kProfile_rendering);
  RenderOneView(&gProgram_state.camera_world_matrix, gRace_camera, gRender_window, gDepth_buffer);
  // The special camera effect may have moved the camera.
  gRace_camera->t.t.mat = camera_matrix;
  ProfileSwitch(kProfile_headup);
  if (!MapFullScreen()) {
    DimHeadupBackdrops();
    DrawDamageIndicators(t);
    if (!Replaying()) {
      DrawGurncamView(static_cast<int>(t));
      ProcessHeadups(t);
    }
    DrawMapContents();
    DrawSpeedometer(t);
    DrawSteeringImages();
    if (!Replaying()) DrawPowerupIcons(t);
  } else {
    DrawMapContents();
  }
  if (gNet_mode) DrawChatLine();
  if (Replaying()) {
    // Captured before the replay controls are drawn, so they do not appear in the movie.
    CaptureMovieFrame(gReal_back_screen, gGame_clock.frame_period);
    DrawReplayControls();
    // Paced before the frame is shown, where the frame's own order of work
    // puts it; the viewer speaks of after. One replay frame is shown per
    // paced period either way, the wait only falls before its showing.
    PaceReplayPlayback();
  } else {
    PipeFrameTime();
  }
  gRender_window->pixels = saved_pixels;
  // During network recovery the frame is still drawn in full and only its showing is left out.
  if (!NetRecoveryHidesFrames()) {
    ProfileSwitch(kProfile_present);
    PDPresentBackScreen(0);
  }
  ProfileSwitch(caller);
  if (Replaying()) RemoveReplayCursor();
}

// Returns 1 when no camera can see the point and 0 when one may. Only distance and, for the race
// camera, front or behind are tested, so a point off to the side within range still counts as in
// sight. A range of 0 stands for each camera's own far plane.
int IsPointOutOfSight(const qv_vector3* point, float range_squared) {
  for (int i = 0; i < gTexture_camera_count; ++i) {
    qv_actor* camera = gTexture_cameras[i].camera;
    if (!camera) continue;
    qv_matrix34 m;
    QvActorToActorMatrix34(&m, camera, gRoot_actor);
    float range = range_squared;
    if (range == 0) {
      const float yon = static_cast<const qv_camera*>(camera->type_data)->yon_z;
      // Squared to compare with a squared distance: a far plane of 30 gives 900, and a point 25
      // away gives 625, so it is in range.
      range = yon * yon;
    }
    qv_vector3 d;
    QvVector3Sub(&d, point, &reinterpret_cast<const qv_vector3&>(m.m[3]));
    // Being near a texture camera is enough; its direction is not considered.
    if (QvVector3LengthSquared(&d) < range) return 0;
  }
  const qv_matrix34& m = gProgram_state.camera_world_matrix;
  float range = range_squared;
  // Without a race camera a zero range stays 0, and the test below then reports the point as out
  // of sight.
  if (range == 0 && gRace_camera) {
    const float yon = static_cast<const qv_camera*>(gRace_camera->type_data)->yon_z;
    range = yon * yon;
  }
  qv_vector3 d;
  QvVector3Sub(&d, point, &reinterpret_cast<const qv_vector3&>(m.m[3]));
  if (QvVector3LengthSquared(&d) >= range) return 1;
  // The camera's z axis points backwards: on or behind its plane is unseen.
  return QvVector3Dot(&d, &reinterpret_cast<const qv_vector3&>(m.m[2])) >= 0;
}
