// The line-up screen.
#include "frontend/screens/lineup_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cars/crush/repair.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "frontend/cursor.h"
#include "frontend/screens/screen_drawing.h"
#include "game/drawing/flics.h"
#include "game/drawing/graf_data.h"
#include "game/drawing/palettes.h"
#include "game/network/net_players.h"
#include "game/records/car.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/records/root_actors.h"
#include "game/roster/race_cars.h"
#include "game/world/scene_set_up.h"
#include "game/world/world_rays.h"
#include "os/os.h"
#include "platform/screen.h"
#include "platform/screen_modes.h"
#include "services/game_clock.h"
#include "services/key_state.h"
#include "services/pixelmap_helpers.h"
#include "sound/game_sound.h"

tLineup_state gLineup;

namespace {

constexpr float kColumn_spacing = 1.5f, kRow_spacing = 1.2f;
constexpr float kCamera_distance = 2.2f, kCamera_approach = 1.45f;
constexpr uint32_t kMove_ms = 1000;
constexpr uint32_t kAutomatic_view_ms = 1500;
enum { kField = 0, kView_button = 1, kDone_button = 2 };

// The camera's view: 10012 of the 65536 angle units of a turn, twice as wide
// as high. Each car fits in a ball of this radius; each turns this many
// degrees a millisecond.
constexpr qv_angle kLineup_field_of_view = 10012;
constexpr float kLineup_aspect = 2.0f;
constexpr float kCar_radius = 0.47f;
constexpr float kTurn_degrees_per_ms = 0.05f;
// The view's ground (every byte of it, whatever the pixel size) and its
// grid's lines (render palette entry, and the lines' spacing in the menu's
// 320x200 pixels).
constexpr uint32_t kView_ground = 0xB0B0B0B0u;
constexpr int kGrid_colour = 8, kGrid_spacing = 15;
constexpr int kName_colour = 84;  // the selected driver's name (render palette entry)

// One car of the line-up, in line-up order.
struct tLineup_car {
  qv_actor* actor;  // the car's own, moved under the line-up's root
  qv_matrix34 turn;
  qv_transform saved_transform;
  qv_actor* saved_parent;
  int dragged;
  int kind, index;  // the driver, for the name
  float scale;
};
tLineup_car gCars[kMax_lineup_cars];
tLineup_camera gEye{0.0f, 0.0f, kCamera_distance};

// What the field of cars is drawn with: a root in the world holding the cars
// and the camera; the view, a rectangle of the real back screen; a depth
// buffer of the whole back screen (the renderer places what lies wholly on
// the screen by the whole screen, so the scene is rendered over the whole
// back screen through a camera whose picture matches the view's in that
// rectangle); the picture the view is kept in, laid over the menu picture,
// which is composed over the whole back screen; the selected car's outline.
struct tLineup_scene {
  qv_actor* root;
  qv_actor* camera;
  qv_actor* outline;
  qv_pixelmap* view;
  qv_pixelmap* depth;
  qv_pixelmap* picture;
  int grid_spacing;
  uint32_t last_drawn;
};
tLineup_scene gScene;

qv_camera* CameraData(qv_actor* camera) { return static_cast<qv_camera*>(camera->type_data); }

// The largest distance of the car's main model's vertices from its origin.
float ModelRadius(const tCar_spec* car) {
  const qv_model* model = car->main_model_actor ? car->main_model_actor->model : nullptr;
  return model && model->radius > 0.0f ? model->radius : 1.0f;
}

void PlaceLineupCar(tLineup_car* c, int i) {
  const tLineup_place p = LineupPlace(i);
  qv_matrix34& m = c->actor->t.t.mat;
  c->actor->t.type = QV_TRANSFORM_MATRIX34;
  m = c->turn;
  for (int row = 0; row < 3; ++row)
    for (float& v : m.m[row]) v *= c->scale;
  m.m[3][0] = p.x;
  m.m[3][1] = p.y;
  m.m[3][2] = 0.0f;
}

// Frees the view and the line-up's own actors, taking out whatever is still
// under the root first: the cars belong to the race.
void FreeLineupScene() {
  PDSetMenuOverlay(nullptr, 0, 0);
  if (gScene.outline) {
    if (gScene.outline->parent) QvActorRemove(gScene.outline);
    QvActorFree(gScene.outline);
  }
  if (gScene.root) {
    for (qv_actor* child = gScene.root->children; child;) {
      qv_actor* next = child->next;
      if (child != gScene.camera) QvActorRemove(child);
      child = next;
    }
    if (gScene.root->parent) QvActorRemove(gScene.root);
    QvActorFree(gScene.root);  // and the camera under it
  }
  for (qv_pixelmap* pm : {gScene.picture, gScene.depth, gScene.view})
    if (pm) QvPixelmapFree(pm);
  gScene = {};
}

// The 3D field needs the race's world, camera and renderer and a screen of
// more than 256 colours (the menu picture is 8-bit); without them the
// line-up shows its buttons and names only.
void SetUpLineupScene() {
  gScene = {};
  if (!gRoot_actor || !gRace_camera || !gReal_back_screen || gReal_back_screen->type == QV_PMT_INDEX_8 ||
      !QvRendererQuery())
    return;
  const int* v = gGraf_data->lineup_view;
  const int k = kGraf_specs[kMenu_graf_spec_index].doubled ? 2 : 1;
  const int x = v[0] * k, y = v[1] * k + BandHeight(kGraf_specs[kMenu_graf_spec_index]), w = v[2] * k, h = v[3] * k;
  gScene.view = QvPixelmapAllocateSub(gReal_back_screen, x, y, w, h);
  gScene.depth = QvPixelmapMatch(gReal_back_screen, 1);
  gScene.picture = QvPixelmapMatchSized(gReal_back_screen, 0, w, h);
  gScene.root = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  gScene.camera = QvActorAllocate(QV_ACTOR_CAMERA, nullptr);
  gScene.outline = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  if (!gScene.view || !gScene.depth || !gScene.picture || !gScene.root || !gScene.camera || !gScene.outline) {
    OsLog("The line-up's view could not be made: its cars are not shown");
    FreeLineupScene();
    return;
  }
  gScene.view->origin_x = static_cast<int16_t>(w / 2);
  gScene.view->origin_y = static_cast<int16_t>(h / 2);
  gScene.picture->origin_x = gScene.picture->origin_y = 0;
  gScene.grid_spacing = kGrid_spacing * k;
  QvActorAdd(gRoot_actor, gScene.root);
  qv_camera* camera = CameraData(gScene.camera);
  const qv_camera* race = CameraData(gRace_camera);
  camera->type = race->type;
  camera->hither_z = race->hither_z;
  camera->yon_z = race->yon_z;
  camera->width = race->width;
  camera->height = race->height;
  // The view's field of view and aspect, widened to the whole back screen.
  const float height_share = static_cast<float>(h) / static_cast<float>(gReal_back_screen->height);
  const float width_share = static_cast<float>(w) / static_cast<float>(gReal_back_screen->width);
  const float half_tan = std::tan(QvAngleToRadians(kLineup_field_of_view) / 2.0f) / height_share;
  camera->field_of_view = QvRadiansToAngle(2.0f * std::atan(half_tan));
  camera->aspect = kLineup_aspect * height_share / width_share;
  gScene.camera->t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Identity(&gScene.camera->t.t.mat);
  gScene.camera->t.t.mat.m[3][2] = kCamera_distance;
  QvActorAdd(gScene.root, gScene.camera);
  gScene.outline->render_style = QV_RSTYLE_BOUNDING_EDGES;
  gScene.outline->t.type = QV_TRANSFORM_MATRIX34;
  for (int i = 0; i < gLineup.car_count; ++i) {
    tLineup_car& c = gCars[i];
    tCar_spec* car = GetCarSpec(c.kind, c.index);
    c.actor = car ? car->car_master_actor : nullptr;
    if (!c.actor) continue;
    c.saved_transform = c.actor->t;
    c.saved_parent = c.actor->parent;
    if (c.saved_parent) QvActorRemove(c.actor);
    QvActorAdd(gScene.root, c.actor);
    QvMatrix34Identity(&c.turn);
    c.dragged = 0;
    c.scale = kCar_radius / ModelRadius(car);
    PlaceLineupCar(&c, i);
  }
  PDSetMenuOverlay(gScene.picture, x, y);
}

// Every car goes back where it was in the race, as it was.
void LineupCleanup() {
  if (gScene.root)
    for (int i = 0; i < gLineup.car_count; ++i) {
      tLineup_car& c = gCars[i];
      if (!c.actor || c.actor->parent != gScene.root) continue;
      QvActorRemove(c.actor);
      c.actor->t = c.saved_transform;
      if (c.saved_parent) QvActorAdd(c.saved_parent, c.actor);
      c.actor = nullptr;
    }
  FreeLineupScene();
}

uint32_t Colour16(int index) { return gRender_palette ? Get16BitPaletteColour(gRender_palette, index) : 0; }

// The field through the line-up's camera: the cars turning, the selected one
// outlined when outline is set and none is viewed, over a grid centred on
// the view.
void DrawLineupScene(const tLineup_camera& at, bool outline) {
  if (!gScene.view) return;
  const uint32_t now = OsClockMs();
  const uint32_t elapsed = gScene.last_drawn ? now - gScene.last_drawn : 0;
  gScene.last_drawn = now;
  const qv_angle turn = QvAngleFromUnits(static_cast<float>(elapsed) * kTurn_degrees_per_ms * kQvDegreesToAngle);
  for (int i = 0; i < gLineup.car_count; ++i) {
    tLineup_car& c = gCars[i];
    if (!c.actor) continue;
    if (!c.dragged) QvMatrix34PostRotateY(&c.turn, turn);
    PlaceLineupCar(&c, i);
  }
  qv_matrix34& eye = gScene.camera->t.t.mat;
  eye.m[3][0] = at.x;
  eye.m[3][1] = at.y;
  eye.m[3][2] = at.z;

  qv_pixelmap* view = gScene.view;
  QvPixelmapFill(view, kView_ground);
  const int w = view->width, h = view->height, step = gScene.grid_spacing;
  const uint32_t line = Colour16(kGrid_colour);
  for (int x = (w / 2) % step; x < w; x += step)
    QvPixelmapLine(view, x - w / 2, -h / 2, x - w / 2, h - 1 - h / 2, line);
  for (int y = (h / 2) % step; y < h; y += step)
    QvPixelmapLine(view, -w / 2, y - h / 2, w - 1 - w / 2, y - h / 2, line);

  const int selected = gLineup.selected;
  tLineup_car* outlined =
      outline && gLineup.viewed < 0 && selected >= 0 && gCars[selected].actor ? &gCars[selected] : nullptr;
  if (outlined) {
    const tCar_spec* car = GetCarSpec(outlined->kind, outlined->index);
    const qv_actor* main = car ? car->main_model_actor : nullptr;
    if (main && main->model) {
      gScene.outline->model = main->model;
      gScene.outline->t = main->t;
      QvActorAdd(outlined->actor, gScene.outline);
    }
  }
  // The whole back screen, its origin at the view's centre.
  qv_pixelmap* back = gReal_back_screen;
  const int16_t origin_x = back->origin_x, origin_y = back->origin_y;
  back->origin_x = static_cast<int16_t>(view->base_x + w / 2);
  back->origin_y = static_cast<int16_t>(view->base_y + h / 2);
  QvPixelmapFill(gScene.depth, 0xFFFFFFFF);
  QvZbsSceneRenderBegin(gRoot_actor, gScene.camera, back, gScene.depth);
  QvZbsSceneRenderAdd(gScene.root);
  QvZbsSceneRenderEnd();
  back->origin_x = origin_x;
  back->origin_y = origin_y;
  if (gScene.outline->parent) QvActorRemove(gScene.outline);
  QvPixelmapRectangleCopy(gScene.picture, 0, 0, view, -view->origin_x, -view->origin_y, view->width, view->height);
}

void Moved() {
  if (tN7_outlet* o = GetSoundOutlet(kSound_outlet_interface)) PlayGameSound(o, kSound_choice_moved);
  gLineup.input = 1;
}

int LastRow() { return gLineup.car_count > 0 ? static_cast<int>(gLineup.rows[gLineup.car_count - 1] + 0.5f) : 0; }
int RowOf(int car) { return static_cast<int>(gLineup.rows[car] + 0.5f); }

// The car of row nearest in column to the selected car's (the first on a tie).
int NearestInRow(int row) {
  int best = -1, best_distance = 0;
  for (int i = 0; i < gLineup.car_count; ++i) {
    if (RowOf(i) != row) continue;
    const int distance = static_cast<int>(std::fabs(gLineup.columns[i] - gLineup.columns[gLineup.selected]));
    if (best < 0 || distance < best_distance) best = i, best_distance = distance;
  }
  return best;
}

// The view button's place; its animations turn it into the back button and
// back again.
constexpr int kView_button_x = 9, kView_button_y = 174;
constexpr int kDone_button_x = 247, kView_button_width = 70, kDone_button_width = 64;

void StartViewing(int* choice, int* mode) {
  gLineup.moving_to = gLineup.selected;
  gLineup.moving_from = -1;
  gLineup.move_start = OsClockMs();
  PlayScreenFlic(kFlic_back_on, kView_button_x, kView_button_y);
  *mode = 1;
  *choice = kView_button;
}

const char* CarName(int car) {
  if (car < 0 || car >= gLineup.car_count) return "";
  return GetDriverName(gCars[car].kind, gCars[car].index);
}

// The car (in line-up order) whose model's box the ray meets nearest.
struct tLineup_pick {
  int car;
  qv_scalar near;
};

int PickLineupCar(qv_actor* actor, qv_model*, qv_material*, const qv_vector3*, const qv_vector3*, qv_scalar near,
                  qv_scalar, void* user) {
  auto* pick = static_cast<tLineup_pick*>(user);
  for (const qv_actor* a = actor; a && a != gScene.root; a = a->parent)
    for (int i = 0; i < gLineup.car_count; ++i)
      if (gCars[i].actor == a && (pick->car < 0 || near < pick->near)) *pick = {i, near};
  return 0;
}

void ScaleLineupCars(float k) {
  for (int i = 0; i < gLineup.car_count; ++i)
    if (qv_actor* a = gCars[i].actor)
      for (int row = 0; row < 3; ++row)
        for (float& v : a->t.t.mat.m[row]) v *= k;
}

// The car under the mouse, -1 none. The menu's point is doubled below the
// band on the real back screen; the camera's picture spans the whole back
// screen, centred on the view, so the ray is cast through the back screen at
// the point's place from the view's centre. The cars are picked at twice
// their size, as small as they stand.
int CarUnderMouse() {
  if (!gScene.view) return -1;
  int x = 0, y = 0;
  GetMousePosition(&x, &y);
  const tGraf_spec& menu = kGraf_specs[kMenu_graf_spec_index];
  const int k = menu.doubled ? 2 : 1;
  const int px = x * k - (gScene.view->base_x + gScene.view->width / 2);
  const int py = y * k + BandHeight(menu) - (gScene.view->base_y + gScene.view->height / 2);
  ScaleLineupCars(2.0f);
  tLineup_pick pick{-1, 0.0f};
  PickAtScreenPoint(gScene.root, gScene.camera, gReal_back_screen, px, py, PickLineupCar, &pick);
  ScaleLineupCars(0.5f);
  return pick.car;
}

int gMouse_seen_x = -1, gMouse_seen_y = -1;  // where LineupPick last saw the mouse

// While a car is viewed a held button turns it as a ball rolled by the
// mouse; the view is drawn at each step.
void DragViewedCar(int choice, int mode) {
  tLineup_car& car = gCars[gLineup.viewed];
  int last_x = 0, last_y = 0;
  GetMousePosition(&last_x, &last_y);
  while (AnyMouseButtonDown()) {
    ResetPollCounter();
    PollInputDevices();
    int x = 0, y = 0;
    GetMousePosition(&x, &y);
    if (x != last_x || y != last_y) {
      qv_matrix34 roll;
      QvMatrix34RollingBall(&roll, x - last_x, last_y - y, 50);
      qv_matrix34 turned;
      QvMatrix34Mul(&turned, &car.turn, &roll);
      car.turn = turned;
      car.dragged = 1;
      last_x = x, last_y = y;
    }
    RestoreTransientBitmaps(1);
    // The screen's choice and mode, not 0 and 0: the buttons are drawn by
    // them, and with a car viewed they outline nothing and name the driver
    // as 0 and 0 would.
    DrawLineup(choice, mode);
    ServiceFlicQueue();
    AnimateCursor();
    PDPresentBackScreen(0);
    KeepServicesAlive();
    OsSleepMs(10);
  }
  car.dragged = 0;
}

// A click in the view: with no car viewed, the car under the mouse is
// selected as the picking does, and viewing it later counts as chosen;
// while a car is viewed, the held button turns it.
int LineupViewClick(int* choice, int* mode, int, int) {
  if (gLineup.viewed >= 0) {
    DragViewedCar(*choice, *mode);
    return 1;
  }
  if (gLineup.moving_to >= 0 || gLineup.moving_from >= 0) return 1;
  *mode = kField;
  *choice = 0;
  gMouse_seen_x = -1;  // the click picks even where the mouse rests
  if (LineupPick(choice, mode)) gLineup.viewed_by_confirm = 1;
  return 1;
}

// The view's mouse area.
tMouse_area LineupViewArea() {
  const int* v = kGraf_data[0].lineup_view;
  return {
      {v[0], v[0]},   {v[1], v[1]}, {v[0] + v[2] - 1, v[0] + v[2] - 1}, {v[1] + v[3] - 1, v[1] + v[3] - 1}, -1, 0, 0,
      LineupViewClick};
}
const tMouse_area kLineup_areas[] = {LineupViewArea()};

// The confirm keys run the line-up's confirm routine.
int LineupConfirmKey(int* choice, int* mode) { return InterfaceConfirmPressed() ? LineupConfirm(choice, mode) : 0; }

// The field (choice 0) has no animations; the two buttons under it glow,
// flash and are pressed.
constexpr tChoice_flics kNo_flics = {kFlic_no_choice_flic, kFlic_no_choice_flic, kFlic_no_choice_flic, 0, 0};
constexpr auto kLineup_flics =
    ChoiceFlicGroups({kNo_flics, Button8Flics(kFlic_view8_pressed, kView_button_x, kView_button_y),
                      Button8Flics(kFlic_done8_pressed, kDone_button_x, kView_button_y)});
constexpr int kFlic_lineup_still = 320;  // SUM2STIL

tInterface_spec MakeLineupSpec() {
  tInterface_spec s{};
  s.initial_mode = 1;
  SetScreenFlics(&s, {kFlic_lineup_still}, -1, kLineup_flics);
  s.left = {{-1, -1}, {0, 0}, {0, 0}, {2, 2}, {LineupLeft, LineupLeft}};
  s.right = {{-1, -1}, {0, 0}, {0, 0}, {2, 2}, {LineupRight, LineupRight}};
  s.up = {{-1, -1}, {0, 0}, {0, 0}, {2, 2}, {LineupUp, LineupUp}};
  s.down = {{-1, -1}, {0, 0}, {0, 0}, {2, 2}, {LineupDown, LineupDown}};
  s.confirm[0] = s.confirm[1] = LineupConfirmKey;
  s.escape_flag[0] = s.escape_flag[1] = 1;
  s.done = LineupDone;
  s.draw = DrawLineup;
  s.time_out_ms = 20000;
  s.result = LineupResult;
  s.escape_choice = kDone_button;
  s.mouse_area_count = 1;
  s.mouse_areas = kLineup_areas;
  return s;
}

}  // namespace

tInterface_spec gLineup_spec = MakeLineupSpec();

void DrawLineup(int choice, int mode) {
  // The render palette made current again: the field, its grid and the
  // driver's name are in its colours, and the screen's own drawing takes its
  // nearest entries. It is brought up once this pass's picture is drawn, as
  // every screen's first pass is: brought up before, it would show for the
  // fade what the back screen held, the screen before the line-up.
  UseRenderPalette();
  FadeUpAfterDrawing();
  DrawInterfaceGround("Line-up");
  tLineup_camera camera = gEye;
  UpdateLineupCamera(&camera);
  gEye = camera;
  // The drawing's two flags are the screen's choice and mode: once the
  // player has pressed a key, the selected car is outlined only in the field
  // itself (choice 0 of mode 0), and on the buttons its driver is named only
  // while the car is viewed.
  DrawLineupScene(camera, !((choice != 0 || mode != 0) && gLineup.input));
  const int* v = gGraf_data->lineup_view;
  const int* n = gGraf_data->lineup_name_rect;
  FillInterfaceRect(n[0], n[1], n[2] - n[0], n[3] - n[1], 0x101828);
  if (gLineup.selected >= 0 && (mode == 0 || gLineup.viewed >= 0))
    DrawLabelInColour((n[0] + n[2] - LabelWidth(CarName(gLineup.selected))) / 2, gGraf_data->lineup_name_row,
                      CarName(gLineup.selected), kName_colour);
  DrawButton(kView_button_x, kView_button_y, kView_button_width, gLineup.viewed >= 0 ? "Back" : "View",
             mode == 1 && choice == kView_button, 0);
  DrawButton(kDone_button_x, kView_button_y, kDone_button_width, "Done", mode == 1 && choice == kDone_button, 0);
  if (mode == 0) DrawHighlightFrame(v[0], v[1], v[0] + v[2] - 1, v[1] + v[3] - 1, 1);
}

tLineup_place LineupPlace(int i) {
  const float column = static_cast<float>(i % 3) - 1.0f, row = static_cast<float>(i / 3) - 0.5f;
  return {column, row, column * kColumn_spacing, -(row * kRow_spacing)};
}

tLineup_camera LineupCameraAt(float t, float x, float y, int towards) {
  const float u = towards ? t : 1.0f - t;
  return {u * x, u * y, kCamera_distance - kCamera_approach * u};
}

void ResetLineup(int count) {
  gLineup = {};
  gLineup.car_count = std::clamp(count, 0, kMax_lineup_cars);
  gLineup.selected = gLineup.car_count > 0 ? 0 : -1;
  gLineup.viewed = gLineup.moving_to = gLineup.moving_from = -1;
  for (int i = 0; i < gLineup.car_count; ++i) {
    const tLineup_place p = LineupPlace(i);
    gLineup.columns[i] = p.column;
    gLineup.rows[i] = p.row;
  }
  gEye = {0.0f, 0.0f, kCamera_distance};
}

void UpdateLineupCamera(tLineup_camera* camera) {
  const int car = gLineup.moving_to >= 0 ? gLineup.moving_to : gLineup.moving_from;
  if (car < 0) return;
  const uint32_t elapsed = OsClockMs() - gLineup.move_start;
  const float t = static_cast<float>(std::min(elapsed, kMove_ms)) / static_cast<float>(kMove_ms);
  const tLineup_place p = LineupPlace(car);
  *camera = LineupCameraAt(t, p.x, p.y, gLineup.moving_to >= 0);
  if (elapsed <= kMove_ms) return;
  gLineup.viewed = gLineup.moving_to;
  gLineup.moving_to = gLineup.moving_from = -1;
}

namespace {

// Left (step -1) or Right (1): along the selected car's row, wrapping; on
// the buttons of a car's view, the other button.
int StepAlongLineupRow(int* choice, int* mode, int step) {
  Moved();
  if (gLineup.viewed >= 0) {
    *choice = *choice == kDone_button ? kView_button : *choice + 1;
    return 1;
  }
  if (*mode == 1) return 1;
  if (gLineup.selected < 0) {
    gLineup.selected = step < 0 ? gLineup.car_count - 1 : 0;
    return 1;
  }
  const int row = RowOf(gLineup.selected);
  int first = gLineup.selected, last = gLineup.selected;
  while (first > 0 && RowOf(first - 1) == row) --first;
  while (last + 1 < gLineup.car_count && RowOf(last + 1) == row) ++last;
  if (step < 0)
    gLineup.selected = gLineup.selected == first ? last : gLineup.selected - 1;
  else
    gLineup.selected = gLineup.selected == last ? first : gLineup.selected + 1;
  return 1;
}

}  // namespace

int LineupLeft(int* choice, int* mode) { return StepAlongLineupRow(choice, mode, -1); }
int LineupRight(int* choice, int* mode) { return StepAlongLineupRow(choice, mode, 1); }

int LineupUp(int* choice, int* mode) {
  Moved();
  if (*mode == 1) {
    *mode = kField;
    *choice = 0;
    if (gLineup.viewed < 0) gLineup.selected = gLineup.car_count - 1;
  } else if (gLineup.selected < 0 && gLineup.viewed < 0) {
    gLineup.selected = gLineup.car_count - 1;
  } else if (gLineup.viewed >= 0) {
    *mode = 1;
    *choice = kView_button;
  } else if (RowOf(gLineup.selected) == 0) {
    *mode = 1;
    *choice = kDone_button;
  } else {
    gLineup.selected = NearestInRow(RowOf(gLineup.selected) - 1);
  }
  return 1;
}

int LineupDown(int* choice, int* mode) {
  Moved();
  if (*mode == 1) {
    *mode = kField;
    *choice = 0;
    if (gLineup.viewed < 0) {
      int last_of_first = 0;
      while (last_of_first + 1 < gLineup.car_count && RowOf(last_of_first + 1) == 0) ++last_of_first;
      gLineup.selected = gLineup.car_count > 0 ? last_of_first : -1;
    }
  } else if (gLineup.selected < 0) {
    gLineup.selected = 0;
  } else if (gLineup.viewed >= 0) {
    *mode = 1;
    *choice = kView_button;
  } else if (RowOf(gLineup.selected) == LastRow()) {
    *mode = 1;
    *choice = kDone_button;
  } else {
    gLineup.selected = NearestInRow(RowOf(gLineup.selected) + 1);
  }
  return 1;
}

int LineupConfirm(int* choice, int* mode) {
  gLineup.input = 1;
  if (*choice == kDone_button) return 1;
  if (gLineup.viewed < 0 && gLineup.moving_to < 0) {
    if (*choice == 0 && gLineup.selected >= 0) {
      StartViewing(choice, mode);
      gLineup.viewed_by_confirm = 1;
    }
    return 0;
  }
  if (gLineup.viewed >= 0 && *choice == kView_button) {
    gLineup.moving_from = gLineup.viewed;
    gLineup.moving_to = -1;
    gLineup.viewed = -1;
    gLineup.move_start = OsClockMs();
    if (gLineup.selected != 0 || gLineup.viewed_by_confirm) {
      *mode = 0;
      *choice = 0;
    } else {
      *mode = 1;
      *choice = kDone_button;
    }
    PlayScreenFlic(kFlic_back_off, kView_button_x, kView_button_y);
  }
  return 0;
}

int LineupDone(int* choice, int* mode) {
  if (gProgram_state.program_state == kProgram_main_menu) return 1;
  const uint32_t now = OsClockMs();
  if (!gLineup.first_done_call) {
    gLineup.first_done_call = now;
    return 0;
  }
  // Left alone, the line-up shows the first car.
  if (!gLineup.input && gLineup.selected == 0 && gLineup.viewed < 0 && gLineup.moving_to < 0 &&
      now - gLineup.first_done_call > kAutomatic_view_ms) {
    StartViewing(choice, mode);
    gLineup.input = 1;
  }
  LineupPick(choice, mode);
  return 0;
}

int LineupPick(int* choice, int* mode) {
  if (!gCursor.active || *mode != kField || *choice != 0 || gLineup.viewed >= 0 || gLineup.moving_to >= 0 ||
      gLineup.moving_from >= 0)
    return 0;
  // Only a mouse that moved picks: one resting over a car would take the
  // selection back from the arrow keys at every pass.
  int x = 0, y = 0;
  GetMousePosition(&x, &y);
  if (x == gMouse_seen_x && y == gMouse_seen_y) return 0;
  gMouse_seen_x = x, gMouse_seen_y = y;
  const int car = CarUnderMouse();
  if (car < 0) return 0;
  gLineup.selected = car;
  return 1;
}

int LineupResult(int choice, int, int, int, int timed_out) { return timed_out ? kDone_button : choice; }

void ForgetLineupScene() { FreeLineupScene(); }

int RunCarLineupScreen() {
  NetSetPlayerStatus(eNet_status_lineup);
  int count = 0;
  auto add = [&count](int kind, int index) {
    gCars[count] = {};
    gCars[count].kind = kind;
    gCars[count++].index = index;
  };
  add(0, 0);
  for (int kind : {1, 2})
    for (int i = 0; i < GetCarCount(kind) && count < kMax_lineup_cars; ++i) add(kind, i);
  ResetLineup(count);
  GetMousePosition(&gMouse_seen_x, &gMouse_seen_y);
  SetUpLineupScene();
  RunInterfaceScreen(&gLineup_spec, kDone_button);
  NetSetPlayerStatus(eNet_status_in_menus);
  LineupCleanup();
  ResetPlayerCarCrush();
  return 3;
}
