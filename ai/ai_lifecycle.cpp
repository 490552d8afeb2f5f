// The seam between the race flow and the computer-driven cars.
#include "ai/ai_lifecycle.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "ai/opponent_collisions.h"
#include "ai/opponent_paths.h"
#include "ai/opponent_step.h"
#include "ai/opponents.h"
#include "ai/traffic/drone_driving.h"
#include "ai/traffic/drone_path_display.h"
#include "ai/traffic/drone_types.h"
#include "cars/car_loading.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/data/opponents.h"
#include "game/drawing/palettes.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/roster/race_cars.h"
#include "os/os.h"
#include "services/game_clock.h"

uint32_t gAI_clock = 0;
uint32_t gAI_period_ms = 100;
float gAI_period_s = 0.1f;
float gLowest_world_y = 0.0f;

namespace {

// The developer's path display: its sixteen materials, made by the first
// cycle, and the display the next cycle shows.
constexpr int kPath_display_indices[] = {50, 51, 52, 2, 3, 4, 66, 67, 68, 162, 164, 130, 132, 253, 254, 255};
struct tPath_display {
  bool made;
  qv_material* materials[std::size(kPath_display_indices)];
  int cycle;
};
tPath_display gPath_display = {};

// The materials go with the race's resources: a program runs one race.
void FreePathDisplayMaterials() {
  for (qv_material*& m : gPath_display.materials)
    if (m) {
      QvMaterialRemove(m);
      QvMaterialFree(m);
      m = nullptr;
    }
  gPath_display = {};
}

uint32_t AIClockNow() {
  const uint32_t t = GetGameTime();
  return t ? t : OsClockMs();
}

}  // namespace

void LoadAIDefinitions() {
  LoadOpponents();
  LoadDroneTypes();
  for (int i = 0; i < gOpponent_count; ++i) ClearOpponentGrudge(i);
}

void LoadRaceCarsAndDrones(tRace_info* info) {
  LoadCarsForRace(info);
  // The opponents' cars are the race's from now on (placing the grid and the
  // race start enumerate them); the network players' cars, listed when the
  // players joined, stay.
  ClearRaceCars(kVehicle_opponent);
  ClearRaceCars(kVehicle_police);
  for (int i = 0; i < info->opponent_count && i < kMax_race_opponents; ++i) {
    const tRace_opponent_row& row = info->opponents[i];
    if (row.index >= 0 && row.car) AddRaceCar(kVehicle_opponent, row.car);
  }
  ClearCopStartPoints();
  LoadDroneModels();
}

void StartRaceAI(tRace_info* info) {
  gAI_clock = AIClockNow();
  gAI_period_ms = 100;
  gAI_period_s = 0.1f;
  gLowest_world_y = 0.0f;
  if (qv_actor* world = gProgram_state.track.world_actor) {
    qv_bounds3 box;
    QvActorToBounds(&box, world);
    gLowest_world_y = std::fmin(box.min.v[1], box.max.v[1]);
  }
  InitOpponents(info);
  StartDronesForRace();
}

void TickAI(uint32_t period) {
  gAI_clock = AIClockNow();
  gAI_period_ms = period;
  gAI_period_s = static_cast<float>(period) * 0.001f;
  ProcessOpponents(period);
}

void FreeRaceAI() {
  DisposeCopCars();
  // The traffic's display draws with the display materials: it goes first.
  DisposeDronePathDisplay();
  FreePathDisplayMaterials();
  FreeDroneBodies();
  FreeDroneModels();
}

void SetActorLookDirectionUp(qv_actor* actor, const qv_vector3* direction, const qv_vector3* up) {
  qv_transform look{};
  look.type = QV_TRANSFORM_LOOK_UP;
  look.t.look_up.look = *direction;
  look.t.look_up.up = *up;
  look.t.look_up.t = actor->t.t.look_up.t;  // every form keeps its translation there
  QvTransformToTransform(&actor->t, &look);
}

void SetActorLookDirection(qv_actor* actor, const qv_vector3* direction) {
  const qv_vector3 up = {{0.0f, 1.0f, 0.0f}};
  SetActorLookDirectionUp(actor, direction, &up);
}

void CalcHorizontalPerpendicular(qv_vector3* out, const qv_vector3* from, const qv_vector3* to, float length) {
  const float dx = to->v[0] - from->v[0], dz = to->v[2] - from->v[2];
  const float flat = std::sqrt(dx * dx + dz * dz);
  if (flat <= 2.3841858e-7f) {  // 2^-22
    *out = {{length, 0.0f, 0.0f}};
    return;
  }
  *out = {{dz / flat * length, 0.0f, -dx / flat * length}};
}

namespace {

void SetFace(qv_face* f, int v0, int v1, int v2, qv_material* m) {
  f->vertices[0] = static_cast<uint16_t>(v0);
  f->vertices[1] = static_cast<uint16_t>(v1);
  f->vertices[2] = static_cast<uint16_t>(v2);
  f->smoothing = 0xFFFF;
  f->material = m;
}

}  // namespace

void AddMarkerCube(qv_model* model, int a, int b, const qv_vector3* point, qv_material* m1, qv_material* m2,
                   qv_material* m3) {
  // Corners by their signs in x, y and z.
  static constexpr float kCorners[8][3] = {{1, 1, 1},  {1, -1, 1},  {-1, -1, 1},  {-1, 1, 1},
                                           {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}};
  for (int i = 0; i < 8; ++i)
    model->vertices[a + i].p = {{point->v[0] + 0.1f * kCorners[i][0], point->v[1] + 0.15f + 0.1f * kCorners[i][1],
                                 point->v[2] + 0.1f * kCorners[i][2]}};
  static constexpr int kFaces[12][3] = {{3, 2, 1}, {0, 3, 1}, {1, 5, 4}, {1, 4, 0}, {0, 4, 3}, {3, 4, 7},
                                        {4, 5, 7}, {5, 6, 7}, {2, 7, 6}, {2, 3, 7}, {1, 2, 6}, {1, 6, 5}};
  qv_material* const materials[3] = {m1, m2, m3};
  for (int i = 0; i < 12; ++i)
    SetFace(&model->faces[b + i], a + kFaces[i][0], a + kFaces[i][1], a + kFaces[i][2], materials[(i / 2) % 3]);
}

void AddMarkerBar(qv_model* model, int a, int b, const qv_vector3* p1, const qv_vector3* p2, qv_material* m1,
                  qv_material* m2) {
  auto raised = [](const qv_vector3* p, float h) { return qv_vector3{{p->v[0], p->v[1] + h, p->v[2]}}; };
  model->vertices[a].p = raised(p1, 0.25f);
  model->vertices[a + 1].p = raised(p2, 0.25f);
  model->vertices[a + 2].p = raised(p1, 0.05f);
  model->vertices[a + 3].p = raised(p2, 0.05f);
  SetFace(&model->faces[b], a + 1, a + 3, a + 2, m1);
  SetFace(&model->faces[b + 1], a, a + 1, a + 2, m2);
}

qv_material* MakePathDisplayMaterial(int palette_index) {
  qv_material* m = QvMaterialAllocate(nullptr);
  if (!m) return nullptr;
  const uint8_t index = static_cast<uint8_t>(std::clamp(palette_index, 0, kPalette_entries - 1));
  m->colour = gRender_palette ? PaletteEntry(gRender_palette, index) : 0;
  m->index_base = index;
  m->index_range = 1;
  m->flags = QV_MATF_TWO_SIDED;
  m->colour_map = nullptr;
  m->index_shade = nullptr;
  QvMaterialAdd(m);
  return m;
}

namespace {

void MakePathDisplayMaterials() {
  if (gPath_display.made) return;
  for (size_t i = 0; i < std::size(kPath_display_indices); ++i)
    gPath_display.materials[i] = MakePathDisplayMaterial(kPath_display_indices[i]);
  gPath_display.made = true;
}

}  // namespace

qv_material* PathDisplayMaterial(int palette_index) {
  // The traffic's display may be shown before any cycle (the edit keys show
  // it): its materials are then made here, as the first cycle makes them.
  MakePathDisplayMaterials();
  for (size_t i = 0; i < std::size(kPath_display_indices); ++i)
    if (kPath_display_indices[i] == palette_index) return gPath_display.materials[i];
  return nullptr;
}

void CycleAIPathDisplay() {
  MakePathDisplayMaterials();
  HideDronePathsCommand();
  // The opponents' path display draws nothing: hiding and showing it are empty.
  switch (gPath_display.cycle++) {
    case 0:
      ShowDronePathsCommand();
      break;
    case 1:
      break;
    default:
      gPath_display.cycle = 0;
      break;
  }
}

int AIPathDisplayCycle() { return gPath_display.cycle; }
