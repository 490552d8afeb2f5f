// The pool of skid marks and the trails the wheels lay with it.
#include "effects/skid_marks.h"

#include <cmath>
#include <cstring>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/data/registries.h"
#include "game/records/car.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/replay/replay_recording.h"
#include "game/world/scene_set_up.h"
#include "services/actor_helpers.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/material_helpers.h"
#include "services/world_scale.h"

namespace {

// Lays wheel trails as a ring of flat quads, each a scene actor whose matrix holds the mark's
// place, length and width. LayWheelSkid decides per wheel whether a trail starts, goes on or ends;
// ExtendSkidMark then stretches the wheel's current mark or takes the slot at gNext_slot, and both
// ways pass through StretchMark and RecordMark. The state of a trail lives in the car, while the
// pool, the smear materials and the ring position are shared by all cars. SetUpSkidMarks has to
// run first, because ExtendSkidMark uses the next slot's actor without a test.
constexpr const char* kMark_material_names[kSkid_mark_materials] = {"OILSMEAR.MAT", "GIBSMEAR.MAT"};
// The second mark in the alternative game mode.
constexpr const char* kAlternative_smear_name = "ROBSMEAR.MAT";
// A turn of the surface beyond this (normals' dot product) or a step off its
// plane beyond 0.01 breaks the trail.
constexpr float kSame_surface = 0.997f;
constexpr float kOff_plane = 0.01f;
constexpr float kOff_line = 0.05f;
constexpr float kShortest_mark = 0.001f;

tSkid_mark gMarks[kSkid_mark_slots];
qv_material* gMark_materials[kSkid_mark_materials];
// Once the ring has wrapped, this slot holds the mark begun longest ago, which the next new mark
// overwrites.
int gNext_slot = 0;

qv_vector3 Sub(const qv_vector3& a, const qv_vector3& b) {
  return qv_vector3{{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2]}};
}
float Dot(const qv_vector3& a, const qv_vector3& b) { return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2]; }
float Length(const qv_vector3& a) { return std::sqrt(Dot(a, a)); }
// The quad is one unit long and wide, so the length of row 0 is the mark's length and that of row
// 2 its width.
float RowLength(const qv_matrix34& m, int row) {
  return std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2]);
}

// A mark material: registered, or built from its picture and file.
qv_material* FindOrBuildMarkMaterial(const char* name) {
  if (qv_material* m = QvMaterialFind(name)) return m;
  char base[64];
  snprintf(base, sizeof base, "%s", name);
  // Cuts the name at its first dot, so OILSMEAR.MAT leads to OILSMEAR.PIX. A picture that does not
  // load is passed over; only a missing material is fatal.
  if (char* dot = strchr(base, '.')) *dot = '\0';
  char picture[72];
  snprintf(picture, sizeof picture, "%s.PIX", base);
  if (qv_pixelmap* pm = LoadPixelmapByName(picture)) {
    if (!pm->identifier) pm->identifier = QvResStrDup(pm, base);
    QvMapAdd(pm);
  }
  qv_material* m = LoadMaterialByName(name);
  if (!m) {
    QvFatal("Skidmark", 212, "Couldn't find %s", name);
    return nullptr;
  }
  ApplyTextureHintsToMaterials(&m, 1);
  QvMaterialAdd(m);
  return m;
}

qv_actor* MakeMarkActor() {
  qv_model* model = QvModelAllocate("SKIDMARK", 4, 2);
  qv_actor* actor = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  if (!model || !actor) FatalError(kFatal_out_of_memory, "skid marks");
  // Each corner is x, z, u, v. Vertices 0 and 1 form the start edge and 2 and 3 the far edge;
  // StretchMark sets u by these pairs, so the order must stay.
  constexpr float kCorners[4][4] = {{-0.5f, -0.5f, 0, 0}, {-0.5f, 0.5f, 0, 1}, {0.5f, 0.5f, 1, 1}, {0.5f, -0.5f, 1, 0}};
  for (int i = 0; i < 4; ++i) {
    model->vertices[i].p = qv_vector3{{kCorners[i][0], 0, kCorners[i][1]}};
    model->vertices[i].map = qv_vector2{{kCorners[i][2], kCorners[i][3]}};
  }
  constexpr uint16_t kFaces[2][3] = {{0, 1, 2}, {0, 2, 3}};
  for (int f = 0; f < 2; ++f) {
    std::memcpy(model->faces[f].vertices, kFaces[f], sizeof kFaces[f]);
    model->faces[f].smoothing = 1;
  }
  model->flags = QV_MODF_KEEP_SOURCE_A;
  SetVertexColoursWhite(&model, 1);
  QvModelUpdate(model, QV_MODU_ALL);
  actor->model = model;
  actor->render_style = QV_RSTYLE_NONE;
  actor->t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Identity(&actor->t.t.mat);
  return actor;
}

// The mark in slot runs from a to b, its texture from distance s on.
void StretchMark(int slot, const qv_vector3& a, const qv_vector3& b, float s, float width) {
  tSkid_mark& mark = gMarks[slot];
  qv_matrix34& m = mark.actor->t.t.mat;
  const qv_vector3 along = Sub(b, a);
  const float length = Length(along);
  // The division by length below would blow up for a mark of almost no length. The axes it already
  // has are shrunk to a thousandth instead, and its place and texture stay as they were.
  if (length < kShortest_mark) {
    for (int k = 0; k < 3; ++k) {
      m.m[0][k] *= kShortest_mark;
      m.m[2][k] *= kShortest_mark;
    }
    return;
  }
  const qv_vector3& n = mark.normal;
  qv_vector3 across;
  // With a unit normal square to the mark, the cross product is as long as the mark itself, so
  // width / length brings it to the width: 0.4 * 0.05 / 0.4 = 0.05.
  QvVector3Cross(&across, &along, &n);
  for (int k = 0; k < 3; ++k) {
    m.m[0][k] = along.v[k];
    m.m[1][k] = n.v[k];
    m.m[2][k] = across.v[k] * width / length;
    mark.centre.v[k] = m.m[3][k] = (a.v[k] + b.v[k]) / 2;
  }
  qv_model* model = mark.actor->model;
  // The texture advances by one for each width travelled. From s = 0.1, a mark 0.2 long and 0.05
  // wide runs from u = 2 to u = 6, and the next mark can go on from there without a jump.
  model->vertices[0].map.v[0] = model->vertices[1].map.v[0] = s / width;
  model->vertices[2].map.v[0] = model->vertices[3].map.v[0] = (s + length) / width;
  QvModelUpdate(model, QV_MODU_MAPPING);
}

// Pipes the whole matrix and material, which is what SetSkidMark needs to restore the mark, so
// each stretch needs a record of its own. Nothing is piped during playback.
void RecordMark(int slot) {
  if (!gGame_clock.replay_playing)
    PipeSkidMark(static_cast<uint32_t>(slot), gMarks[slot].actor->t.t.mat, gMarks[slot].actor->material);
}

// Where the wheel touches the ground: its point below the axle. The wheel's
// place is in metres, the car's matrix (after the physics step) in world units.
qv_vector3 WheelGroundPoint(const tCar_spec* car, int wheel) {
  const qv_matrix34& m = car->car_master_actor->t.t.mat;
  qv_vector3 local = car->wheel_pos[wheel];
  // The suspension drop is in the same units as the wheel's place, so it comes off before both are
  // scaled. The scaling in turn must precede the matrix, whose translation is already in world
  // units.
  local.v[1] -= car->susp_distance[wheel];
  for (float& c : local.v) c /= kWorld_scale;
  qv_vector3 out;
  for (int k = 0; k < 3; ++k)
    out.v[k] = local.v[0] * m.m[0][k] + local.v[1] * m.m[1][k] + local.v[2] * m.m[2][k] + m.m[3][k];
  return out;
}

}  // namespace

void SetUpSkidMarks() {
  const bool alternative = gProgram_state.alternative_mode != 0;
  for (int i = 0; i < kSkid_mark_materials; ++i)
    gMark_materials[i] =
        FindOrBuildMarkMaterial(i == 1 && alternative ? kAlternative_smear_name : kMark_material_names[i]);
  // Decal layer 4, drawn with the most depth bias: marks lie flat on the road.
  qv_actor* layer = gSelf_children[kSkid_mark_layer - 1];
  for (tSkid_mark& mark : gMarks) {
    mark = {};
    mark.actor = MakeMarkActor();
    // Without the layer the marks are still made and can be laid, but they hang in no scene tree.
    if (layer) QvActorAdd(layer, mark.actor);
  }
  gNext_slot = 0;
}

qv_material* GetSkidMarkMaterial(int which) {
  return which >= 0 && which < kSkid_mark_materials ? gMark_materials[which] : nullptr;
}

// Takes the slot unchecked: the caller keeps it within 0 to kSkid_mark_slots - 1.
const tSkid_mark& GetSkidMark(int slot) { return gMarks[slot]; }
int GetNextSkidMarkSlot() { return gNext_slot; }

void HideAllSkidMarks() {
  for (int i = 0; i < kSkid_mark_slots; ++i) HideSkidMark(i);
}

// The replay running backwards hides a mark it meets before it was laid.
void HideSkidMark(int slot) {
  if (slot >= 0 && slot < kSkid_mark_slots && gMarks[slot].actor) gMarks[slot].actor->render_style = QV_RSTYLE_NONE;
}

int ExtendSkidMark(int16_t* index, qv_vector3* start, qv_vector3* end, qv_material* material,
                   const qv_vector3* new_point, const qv_vector3* new_normal, const qv_vector3* last_point,
                   const qv_vector3* last_normal, float distance, float width) {
  // For unit normals 0.997 is a turn of about 4.4 degrees. The step is measured along the new
  // normal, so driving up an even slope does not count as leaving the plane.
  if (Dot(*last_normal, *new_normal) < kSame_surface ||
      std::fabs(Dot(*new_normal, Sub(*new_point, *last_point))) > kOff_plane) {
    *index = -1;
    return 1;
  }
  const int current = *index;
  if (current >= 0 && current < kSkid_mark_slots && gMarks[current].actor &&
      gMarks[current].actor->material == material) {
    const qv_matrix34& m = gMarks[current].actor->t.t.mat;
    const float w_mark = RowLength(m, 2);
    // The line runs from start to end, and end is set only when a mark begins. Later points are
    // thus held against the mark's first step, and a slow curve cannot bend the line along with
    // it.
    const float d_x = end->v[0] - start->v[0], d_z = end->v[2] - start->v[2];
    const float n_x = new_point->v[0] - end->v[0], n_z = new_point->v[2] - end->v[2];
    // Negative when the latest step goes back against the progress made so far; stretching would
    // then fold the mark over itself, so a new one begins.
    const float run = (last_point->v[0] - start->v[0]) * (new_point->v[0] - last_point->v[0]) +
                      (last_point->v[2] - start->v[2]) * (new_point->v[2] - last_point->v[2]);
    // Widths may differ by a factor of up to the square root of 2 either way: a 0.05 mark accepts
    // about 0.036 to 0.070. The length is tested before stretching, so a mark of 0.48 may still
    // grow to 0.58 and only the step after that starts a new one.
    if (w_mark * w_mark <= 2 * width * width && width * width <= 2 * w_mark * w_mark &&
        RowLength(m, 0) <= kSkid_max_length &&
        std::fabs(d_x * n_z - d_z * n_x) <= kOff_line * std::sqrt(d_x * d_x + d_z * d_z) && run >= 0) {
      // The texture keeps running from where the mark began.
      const float s = distance - Length(Sub(*last_point, *start));
      // The distance passed in belongs to the last point, so taking off the stretch from start
      // gives the value at the mark's beginning: 0.6 - 0.2 = 0.4.
      StretchMark(current, *start, *new_point, s, width);
      RecordMark(current);
      return 0;
    }
  }
  const int slot = gNext_slot;
  *start = *last_point;
  *end = *new_point;
  tSkid_mark& mark = gMarks[slot];
  mark.actor->render_style = QV_RSTYLE_DEFAULT;
  mark.actor->material = material;
  // Must be set before StretchMark, which builds the matrix from the mark's normal. Later
  // stretches keep this first normal.
  mark.normal = *new_normal;
  StretchMark(slot, *last_point, *new_point, distance, width);
  RecordMark(slot);
  *index = static_cast<int16_t>(slot);
  gNext_slot = (gNext_slot + 1) % kSkid_mark_slots;
  return 0;
}

// Works on two bits per wheel, wanted and in progress: both set extends the trail, wanted alone
// starts one, in progress alone ends it. The test of the first actor keeps out calls made before
// the pool is built.
void LayWheelSkid(tCar_spec* car, int wheel) {
  if (!car || wheel < 0 || wheel > 3 || !gMarks[0].actor) return;
  const uint32_t bit = 1u << wheel;
  const int row = car->wheel_material[wheel];
  qv_material* material =
      row >= 0 && row < kMaterial_modifier_rows ? gRace_info.material_modifiers[row].material : nullptr;
  // Read before oil sets the same bit below, so that the choice of contact point can still tell a
  // real skid from a mere oil trail.
  const bool skidding = car->skidding_wheels & bit;
  // Oil marks the ground only while the suspension is short of its full travel. Wheels 0 and 1
  // share max_travel[0], wheels 2 and 3 max_travel[1].
  if (car->wheel_oil[wheel] != 0 && car->susp_distance[wheel] < car->max_travel[wheel >> 1]) {
    car->skidding_wheels |= bit;
    material = car->wheel_oil_trail[wheel] ? car->wheel_oil_trail[wheel] : gMark_materials[0];
  }
  if (!material) {
    car->skid_in_progress &= ~bit;
    return;
  }
  const bool wanted = car->skidding_wheels & bit, in_progress = car->skid_in_progress & bit;
  if (!wanted && !in_progress) return;
  // A skidding wheel's contact point, else (an oil trail) the point below the wheel.
  const qv_vector3 point = skidding || !car->car_master_actor ? car->skid_points[wheel] : WheelGroundPoint(car, wheel);
  const qv_vector3& normal = car->wheel_normal[wheel];
  if (wanted && in_progress) {
    const float d = Length(Sub(point, car->skid_last_point[wheel]));
    // Returns without moving the last point, so small steps add up: after two moves of 0.03 in a
    // line the second call sees 0.06 and lays the trail.
    if (d < kSkid_min_step) return;
    if (ExtendSkidMark(&car->skid_mark_index[wheel], &car->skid_start[wheel], &car->skid_end[wheel], material, &point,
                       &normal, &car->skid_last_point[wheel], &car->skid_last_normal[wheel], car->skid_distance[wheel],
                       kWheel_skid_width))
      car->skid_in_progress &= ~bit;
    car->skid_distance[wheel] += d;
    // Oil is kept as the length of trail still to lay. From 0.12, steps of 0.05 leave 0.07, 0.02
    // and then 0.
    car->wheel_oil[wheel] = std::fmax(car->wheel_oil[wheel] - d, 0.0f);
  } else if (wanted) {
    // The first step only notes where the trail begins. Index -1 makes the first extension take a
    // fresh slot instead of stretching the wheel's previous mark.
    car->skid_in_progress |= bit;
    car->skid_distance[wheel] = 0;
    car->skid_mark_index[wheel] = -1;
  } else {
    car->skid_in_progress &= ~bit;
  }
  car->skid_last_point[wheel] = point;
  car->skid_last_normal[wheel] = normal;
}

// Marks already laid stay visible. The old last points may stay too, since a starting trail
// overwrites them.
void ResetCarSkids(tCar_spec* car) {
  car->skid_in_progress = 0;
  for (float& oil : car->wheel_oil) oil = 0;
}

void ResetSkidMarkPositions() {
  for (tSkid_mark& mark : gMarks)
    if (mark.actor && mark.actor->render_style != QV_RSTYLE_NONE)
      for (int k = 0; k < 3; ++k) mark.actor->t.t.mat.m[3][k] = mark.centre.v[k];
}

void SetSkidMark(int slot, const qv_matrix34* matrix, qv_material* material) {
  if (slot < 0 || slot >= kSkid_mark_slots || !gMarks[slot].actor) return;
  tSkid_mark& mark = gMarks[slot];
  mark.actor->t.t.mat = *matrix;
  // The centre must follow the matrix, or ResetSkidMarkPositions would move the mark back to where
  // the slot's former mark lay.
  for (int k = 0; k < 3; ++k) mark.centre.v[k] = matrix->m[3][k];
  mark.actor->material = material;
  mark.actor->render_style = QV_RSTYLE_DEFAULT;
}

void ResetSkidMarkState() {
  for (tSkid_mark& mark : gMarks) mark = {};
  for (qv_material*& m : gMark_materials) m = nullptr;
  gNext_slot = 0;
}
