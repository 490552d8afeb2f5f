// The race view's engine objects: self actor, cameras, line actor and the flat
// head-up objects, and the cameras' projection and mirror target.
#include "game/world/scene_set_up.h"

#include <bit>
#include <cstdio>

#include "engine/core/qv_core.h"
#include "engine/core/qv_token.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/data/general_parameters.h"
#include "game/data/race_images.h"
#include "game/data/render_options.h"
#include "game/drawing/fonts.h"
#include "game/records/program_state.h"
#include "game/records/root_actors.h"
#include "game/world/track_loading.h"
#include "platform/screen.h"
#include "platform/screen_modes.h"
#include "services/fatal_errors.h"
#include "services/pixelmap_helpers.h"

// Builds, adjusts and frees the engine objects the race view is drawn with. The Create functions
// need gRoot_actor, gUnrendered_actors_root and gBack_screen to exist, and they stop the program
// when an allocation fails. The flat objects are textured rectangles under a parallel camera of
// their own, built from k2d_object_specs and moved by Place2DObject. SetMirrorCamera takes the
// player car's mirror settings and rebuilds the mirror's drawing target, which is a part of the
// back screen. DisposeSceneObjects undoes all of it and leaves the pointers NULL.
qv_actor* gSelf_actor = nullptr;
qv_actor* gSelf_children[kSelf_child_count] = {};
// Another name for slot 0, so it follows the array when the slots are filled or cleared.
qv_actor*& gSmash_decal_root = gSelf_children[0];
qv_actor* gCamera = nullptr;
qv_actor* gRace_camera = nullptr;
qv_actor* gMirror_camera = nullptr;
qv_pixelmap* gMirror_target = nullptr;
// Borrowed from gDepth_buffer while there is a mirror target; not freed through this pointer.
qv_pixelmap* gMirror_depth = nullptr;
qv_pixelmap* gDepth_buffer = nullptr;
qv_actor* gLine_actor = nullptr;
qv_model* gLine_model = nullptr;
qv_material* gLine_material = nullptr;
qv_actor* g2d_camera = nullptr;
qv_actor* g2d_actors[k2d_object_count] = {};
// Kept apart from the actors because models and materials have to be unregistered and freed on
// their own.
qv_model* g2d_models[k2d_object_count] = {};
qv_material* g2d_materials[k2d_object_count] = {};

namespace {

using enum t2d_object_spec::eTexture_extent;

constexpr uint32_t kFlat = 0x2000;       // the flat objects' material flags
constexpr uint32_t kFiltered = 0x22000;  // the same, with texture interpolation
constexpr uint32_t kGrey = 0x969696;     // 150, 150, 150
constexpr uint32_t kDark_blue = 0x040E4A;
constexpr uint32_t kSlate = 0x223551;  // 34, 53, 81

}  // namespace

// The rectangles are those of the 640x480 layout; the head-up display moves
// the objects at run time.
const std::array<t2d_object_spec, k2d_object_count> k2d_object_specs = {{
    {"gDim", 0x000000, kFlat, 128, kNo_coordinates, 0, 0, 0, 0},
    {"gGurn", 0xFFFFFF, kFlat, 0, kWhole_texture, 0, 0, 0, 0},
    {"gHeadup", kDark_blue, kFlat, 112, kRounded, 192, 38, 68, 435},
    {"gHeadup2", kDark_blue, kFlat, 112, kRounded, 184, 23, 292, 451},
    {"gPowerupHUD", kGrey, kFlat, 0, kRounded, 64, 256, 10, 140},
    {"gStatbarHUD1", kGrey, kFiltered, 0, kRounded, 128, 128, 0, 0},
    {"gHUDcurve", kGrey, kFlat, 0, kWhole_texture, 0, 0, 0, 0},
    {"gStatbarHUD3", kDark_blue, kFlat, 112, kRounded, 142, 38, 128, 10},
    {"gHUDsquare", kGrey, kFlat, 0, kRounded, 128, 64, 384, 0},
    {"gStatbarHUD5", kGrey, kFlat, 0, kRounded, 64, 128, 576, 0},
    {"gTimerLeftHUD", kGrey, kFiltered, 0, kWhole_texture, 64, 64, 270, 0},
    {"gTimerRightHUD", kGrey, kFiltered, 0, kRounded, 64, 64, 334, 0},
    {"gStatbarRightHUD", kDark_blue, kFlat, 112, kNo_coordinates, 178, 38, 398, 10},
    {"gMapHUD", kGrey, kFlat, 0, kWhole_texture, 0, 0, 0, 0},
    {"gTestFont", kSlate, kFlat, 0, kNo_coordinates, 0, 0, 0, 0},
    {"gArmour", kGrey, kFiltered, 0, kWhole_texture, 128, 16, 149, 49},
    {"gPower", kSlate, kFiltered, 0, kWhole_texture, 128, 16, 298, 49},
    {"gOffence", kSlate, kFiltered, 0, kWhole_texture, 128, 16, 448, 49},
}};

namespace {

constexpr uint16_t kLine_model_flags = 0x12;
constexpr uint32_t kLine_material_flags = 0x1007;
constexpr uint8_t kLine_edge_flags = 5;
constexpr float kMirror_yon_share = 0.5f;

// The blended objects' extra renderer state: blending on at an opacity on the
// 0..255 scale, given in 16.16 fixed point.
const qv_token_value kOpacity_112[] = {{BLEND_B, QvValueInt(1)}, {OPACITY_X, QvValueInt(112 << 16)}, {0, {}}};
// 128 of 255 is about half; in 16.16 it is 128 * 65536 = 8388608. The zero token ends the list.
const qv_token_value kOpacity_128[] = {{BLEND_B, QvValueInt(1)}, {OPACITY_X, QvValueInt(128 << 16)}, {0, {}}};

// Just these two opacities have a list; 0 and any other value give NULL, so a new opacity in
// k2d_object_specs needs a list of its own here. The lists are constant and shared between
// materials, so nothing may write through the returned pointer.
qv_token_value* OpacityState(int opacity) {
  if (opacity == 112) return const_cast<qv_token_value*>(kOpacity_112);
  if (opacity == 128) return const_cast<qv_token_value*>(kOpacity_128);
  return nullptr;
}

qv_actor* CameraActorOrFatal() {
  qv_actor* actor = QvActorAllocate(QV_ACTOR_CAMERA, nullptr);
  if (!actor) FatalError(5);
  return actor;
}

// The cast is unchecked: pass only actors allocated as QV_ACTOR_CAMERA.
qv_camera* CameraOf(qv_actor* actor) { return static_cast<qv_camera*>(actor->type_data); }

// The race cameras' settings; the mirror camera differs only in its yon.
void SetRaceCameraSettings(qv_actor* actor, float yon) {
  qv_camera* camera = CameraOf(actor);
  const tGraf_spec& mode = kGraf_specs[static_cast<size_t>(gGraf_spec_index)];
  camera->type = QV_CAMERA_PERSPECTIVE;
  camera->field_of_view = QvDegreesToAngle(gGeneral.camera_angle);
  camera->hither_z = gGeneral.camera_hither;
  camera->yon_z = yon;
  // Width over height of the chosen mode: 640 by 480 gives 1.333.
  camera->aspect = static_cast<float>(mode.width) / static_cast<float>(mode.height);
}

// Out of memory while making the objects: no further detail to give.
[[noreturn]] void OutOfMemory() {
  FatalError(kFatal_out_of_memory, "");
  __builtin_unreachable();
}

template <typename T>
T* OrOutOfMemory(T* object) {
  // Handing the pointer back lets an allocation be wrapped where it is assigned; a caller never
  // sees NULL.
  if (!object) OutOfMemory();
  return object;
}

// "stem" followed by suffix, in a buffer of its own.
struct tObject_name {
  // Room for 31 characters; the longest name made here, "gStatbarRightHUD_material", has 25. A
  // temporary's text lasts only until the end of the statement that makes it.
  char text[32];
  tObject_name(const char* stem, const char* suffix) { snprintf(text, sizeof text, "%s%s", stem, suffix); }
};

int RoundToPowerOfTwo(int size) {
  // With rounding on, 142 becomes 256 and 128 stays 128. Sizes of 1 and below are returned before
  // the cast to unsigned, where a negative one would turn huge.
  if (!gCard_settings.round_texture_sizes || size <= 1) return size;
  return static_cast<int>(std::bit_ceil(static_cast<unsigned>(size)));
}

void Make2DObject(int index) {
  const t2d_object_spec& spec = k2d_object_specs[static_cast<size_t>(index)];
  qv_model* model = OrOutOfMemory(QvModelAllocate(tObject_name(spec.stem, "_model").text, 4, 2));
  qv_material* material = OrOutOfMemory(QvMaterialAllocate(tObject_name(spec.stem, "_material").text));
  qv_actor* actor = OrOutOfMemory(QvActorAllocate(QV_ACTOR_MODEL, nullptr));
  // One stem is spelt differently in its actor's name.
  const bool offence = index == k2d_offence;
  actor->identifier = QvResStrDup(actor, tObject_name(offence ? "gOffense" : spec.stem, "_actor").text);
  // Two triangles, 0-1-2 and 2-3-0, share the diagonal. The corners run top left, bottom left,
  // bottom right, top right, the order Place2DObject keeps to.
  model->faces[0].vertices[0] = 0;
  model->faces[0].vertices[1] = 1;
  model->faces[0].vertices[2] = 2;
  model->faces[1].vertices[0] = 2;
  model->faces[1].vertices[1] = 3;
  model->faces[1].vertices[2] = 0;
  // Starting x and y, which stay for specs with no width until Place2DObject is called. The depth
  // of -2 is permanent and lies between the 2D camera's hither of 1 and yon of 3.
  model->vertices[0].p = {{150, -20, -2}};
  model->vertices[1].p = {{150, -100, -2}};
  model->vertices[2].p = {{200, -100, -2}};
  model->vertices[3].p = {{200, -20, -2}};
  material->colour = spec.colour;
  material->flags = spec.flags;
  material->extra_prim = OpacityState(spec.opacity);
  // Place2DObject writes to the model's vertices after QvModelAdd, so they have to outlive
  // registration.
  model->flags = QV_MODF_KEEP_SOURCE_A;
  if (spec.extent != kNo_coordinates) {
    float u = 1.0f, v = 1.0f;
    if (spec.extent == kRounded) {
      // The image fills just part of a rounded texture, so the coordinates stop at its edge: 142
      // by 38 in 256 by 64 gives u = 0.555 and v = 0.594. Without rounding both are 1.
      u = static_cast<float>(spec.w) / static_cast<float>(RoundTextureWidth(spec.w));
      v = static_cast<float>(spec.h) / static_cast<float>(RoundTextureHeight(spec.h));
    }
    model->vertices[1].map = {{0, v}};
    model->vertices[2].map = {{u, v}};
    model->vertices[3].map = {{u, 0}};
  }
  QvModelAdd(model);
  QvMaterialAdd(material);
  actor->model = model;
  actor->material = material;
  QvActorAdd(g2d_camera, actor);
  // Each object starts hidden, and stays so until its render style is changed.
  actor->render_style = QV_RSTYLE_NONE;
  // Comes after QvModelAdd because it ends in QvModelUpdate.
  if (spec.w > 0) Place2DObject(model, spec.w, spec.h, spec.x, spec.y);
  g2d_actors[index] = actor;
  g2d_models[index] = model;
  g2d_materials[index] = material;
}

void ForgetModel(qv_model** model) {
  if (!*model) return;
  QvModelRemove(*model);
  QvModelFree(*model);
  *model = nullptr;
}

void ForgetMaterial(qv_material** material) {
  if (!*material) return;
  QvMaterialRemove(*material);
  QvMaterialFree(*material);
  *material = nullptr;
}

// The depth pointer is cleared but not freed, since it is gDepth_buffer itself.
void FreeMirrorTarget() {
  if (gMirror_target) QvPixelmapFree(gMirror_target);
  gMirror_target = nullptr;
  gMirror_depth = nullptr;
}

}  // namespace

// Overwrites the pointers without freeing what they held, so an earlier set must go through
// DisposeSceneObjects first.
void CreateSelfActor() {
  gSelf_actor = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  if (!gSelf_actor || !QvActorAdd(gRoot_actor, gSelf_actor)) FatalError(6);
  for (qv_actor*& child : gSelf_children) {
    child = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    if (!child) FatalError(6);
    QvActorAdd(gSelf_actor, child);
  }
}

void CreateCameras() {
  gCamera = CameraActorOrFatal();
  SetRaceCameraSettings(gCamera, gGeneral.camera_yon);
  gRace_camera = CameraActorOrFatal();
  SetRaceCameraSettings(gRace_camera, gGeneral.camera_yon);
  // Of the three cameras this is the one linked into the world here; gCamera and gMirror_camera
  // are left without a parent.
  if (!QvActorAdd(gRoot_actor, gRace_camera)) FatalError(5);
  gMirror_camera = CameraActorOrFatal();
  gMirror_camera->t.type = QV_TRANSFORM_MATRIX34;
  // Cameras look along -z, so turning this axis round makes the view face backwards. As x is left
  // alone, left and right come out swapped, as in a real mirror.
  gMirror_camera->t.t.mat.m[2][2] = -1.0f;
  SetRaceCameraSettings(gMirror_camera, gGeneral.camera_yon * kMirror_yon_share);
  // Reads the yon back from the camera, so it has to follow SetRaceCameraSettings.
  if (gTrack_hooks.set_funk_activation_range) gTrack_hooks.set_funk_activation_range(CameraOf(gMirror_camera)->yon_z);
}

void CreateLineActor() {
  gLine_model = OrOutOfMemory(QvModelAllocate("gLine_model", 2, 1));
  gLine_material = OrOutOfMemory(QvMaterialAllocate("gLine_material"));
  gLine_actor = OrOutOfMemory(QvActorAllocate(QV_ACTOR_MODEL, nullptr));
  gLine_actor->identifier = QvResStrDup(gLine_actor, "gLine_actor");
  gLine_actor->render_style = QV_RSTYLE_EDGES;
  gLine_model->flags = kLine_model_flags;
  qv_face& face = gLine_model->faces[0];
  // Vertex 0 is used twice, which flattens the triangle into the line from vertex 0 to vertex 1;
  // the actor's edge style draws it.
  face.vertices[0] = 0;
  face.vertices[1] = 0;
  face.vertices[2] = 1;
  face.flags = kLine_edge_flags;
  gLine_material->flags = kLine_material_flags;
  QvModelAdd(gLine_model);
  QvMaterialAdd(gLine_material);
  gLine_actor->model = gLine_model;
  gLine_actor->material = gLine_material;
  QvActorAdd(gUnrendered_actors_root, gLine_actor);
}

void Create2DObjects() {
  g2d_camera = OrOutOfMemory(QvActorAllocate(QV_ACTOR_CAMERA, nullptr));
  qv_camera* camera = CameraOf(g2d_camera);
  g2d_camera->identifier = QvResStrDup(g2d_camera, "g2d_camera");
  camera->type = QV_CAMERA_PARALLEL;
  camera->hither_z = 1.0f;
  camera->yon_z = 3.0f;
  // The view is as wide and high as the back screen, so one unit of a flat object is one pixel.
  camera->width = static_cast<float>(gBack_screen->width);
  camera->height = static_cast<float>(gBack_screen->height);
  for (int i = 0; i < k2d_object_count; ++i) Make2DObject(i);
}

void Place2DObject(qv_model* model, int w, int h, int x, int y) {
  const float left = static_cast<float>(x), right = static_cast<float>(x + w);
  // Screen y grows downwards and model y upwards, hence the minus. For w 192, h 38, x 68, y 435
  // the corners are left 68, right 260, top -435 and bottom -473.
  const float top = static_cast<float>(-y), bottom = static_cast<float>(-(y + h));
  model->vertices[0].p.v[0] = left;
  model->vertices[0].p.v[1] = top;
  model->vertices[1].p.v[0] = left;
  model->vertices[1].p.v[1] = bottom;
  model->vertices[2].p.v[0] = right;
  model->vertices[2].p.v[1] = bottom;
  model->vertices[3].p.v[0] = right;
  model->vertices[3].p.v[1] = top;
  QvModelUpdate(model, QV_MODU_POSITIONS);
}

// The mirror camera is not touched and keeps the yon CreateCameras gave it. Cameras not made yet
// are skipped. A scale of 2 and an option of 35 give 70.
void SetCameraProjection() {
  // Every view camera sees as far as the track's scale times the "Yon" option.
  for (qv_actor* camera : {gCamera, gRace_camera})
    if (camera) CameraOf(camera)->yon_z = gTrack_scale_factor * GetYon();
}

void SetMirrorCamera() {
  if (!gMirror_camera) return;
  const tCar_spec& car = gProgram_state.player_car;
  qv_camera* camera = CameraOf(gMirror_camera);
  camera->field_of_view = QvDegreesToAngle(car.mirror_field_of_view);
  const int width = car.mirror_rect[2] - car.mirror_rect[0];
  const int height = car.mirror_rect[3] - car.mirror_rect[1];
  // An empty rectangle keeps the previous aspect instead of dividing by zero.
  if (height != 0) camera->aspect = static_cast<float>(width) / static_cast<float>(height);
  // Row 3 holds the translation; the reversed z row set by CreateCameras stays as it is.
  for (int i = 0; i < 3; ++i) gMirror_camera->t.t.mat.m[3][i] = car.mirror_camera_position.v[i];
  RebuildMirrorTarget();
  if (gTrack_hooks.adjust_depth_cue_to_yon) gTrack_hooks.adjust_depth_cue_to_yon();
}

// The old target always goes first, so with the mirror off, no back screen or a failed allocation
// both mirror pointers end up NULL.
void RebuildMirrorTarget() {
  FreeMirrorTarget();
  if (!gProgram_state.mirror_view || !gBack_screen) return;
  const int32_t* r = gProgram_state.player_car.mirror_rect;
  // The target shares the back screen's pixels, so what is drawn in it is already in place. The
  // rectangle is left, top, right, bottom: 100 to 300 gives a width of 200.
  gMirror_target = QvPixelmapAllocateSub(gBack_screen, r[0], r[1], r[2] - r[0], r[3] - r[1]);
  if (!gMirror_target) return;
  // Puts the origin in the middle, at 100 for a width of 200, so that the view is centred in the
  // mirror.
  gMirror_target->origin_x = static_cast<int16_t>(gMirror_target->width / 2);
  gMirror_target->origin_y = static_cast<int16_t>(gMirror_target->height / 2);
  gMirror_depth = gDepth_buffer;
}

void ComputeRenderWindow() {
  const tGraf_spec& mode = kGraf_specs[static_cast<size_t>(gScreen_mode)];
  gProgram_state.render_window[0] = 0;
  gProgram_state.render_window[1] = 0;
  gProgram_state.render_window[2] = mode.width;
  gProgram_state.render_window[3] = mode.height;
}

int RoundTextureWidth(int size) { return RoundToPowerOfTwo(size); }
int RoundTextureHeight(int size) { return RoundToPowerOfTwo(size); }

void ConvertInterfaceImages() {
  for (auto& set : gCursor_sets)
    for (qv_pixelmap* frame : set)
      if (frame) ConvertPixelmap565To555(frame, gScreen_pixel_type);
  for (qv_pixelmap* frame : gCursor_giblets)
    if (frame) ConvertPixelmap565To555(frame, gScreen_pixel_type);
  for (const tFont& font : gFonts)
    if (font.image) ConvertPixelmap565To555(font.image, gScreen_pixel_type);
}

// The actors go before the models and materials they point to. The NULL tests let it run after a
// partial set-up or a second time.
void DisposeSceneObjects() {
  FreeMirrorTarget();
  // Freeing an actor frees its children: the self actor's, the 2D camera's objects.
  for (qv_actor** actor : {&gSelf_actor, &gCamera, &gRace_camera, &gMirror_camera, &gLine_actor, &g2d_camera}) {
    if (!*actor) continue;
    // Some of these never got a parent, and only a linked actor can be taken out of a tree.
    if ((*actor)->parent) QvActorRemove(*actor);
    QvActorFree(*actor);
    *actor = nullptr;
  }
  // These were freed along with gSelf_actor, so the slots are only cleared; freeing them here
  // would free them twice.
  for (qv_actor*& child : gSelf_children) child = nullptr;
  for (int i = 0; i < k2d_object_count; ++i) {
    ForgetModel(&g2d_models[i]);
    ForgetMaterial(&g2d_materials[i]);
    g2d_actors[i] = nullptr;
  }
  ForgetModel(&gLine_model);
  ForgetMaterial(&gLine_material);
}
