// The special-volume mode of the placement editor and SPECSAVE.TXT.
#include "game/editors/volume_editor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/qv_core.h"
#include "engine/math/qv_math.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/editors/placement_editor.h"
#include "game/records/program_state.h"
#include "game/records/root_actors.h"
#include "game/world/special_volumes.h"
#include "services/atomic_file.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"
#include "services/material_helpers.h"
#include "services/memory_classes.h"

namespace {

// One per volume of the track, in volume order; empty entries for planes and
// the default volume.
std::vector<tVolume_actor> gVolume_actors;

// The cube -1..1: 12 corners with their texture coordinates.
constexpr float kCube_vertices[12][5] = {
    {1, -1, -1, 1, 0}, {-1, -1, -1, 0, 0}, {-1, 1, -1, 0, 1}, {1, 1, -1, 1, 1}, {1, -1, 1, 1, 1},   {-1, -1, 1, 0, 1},
    {-1, 1, 1, 0, 0},  {1, 1, 1, 1, 0},    {1, -1, -1, 0, 1}, {1, -1, 1, 0, 0}, {-1, -1, -1, 1, 1}, {-1, -1, 1, 1, 0},
};
// Corners 8 to 11 repeat corners 0, 4, 1 and 5 with other texture coordinates, so that the two x
// sides can be mapped on their own. Faces 0-1 and 4-5 are the z sides, 2-3 and 6-7 the y sides,
// 8-11 the x sides; kFace_pair follows this order.
constexpr uint16_t kCube_faces[12][3] = {
    {0, 3, 1}, {1, 3, 2}, {3, 7, 2}, {2, 7, 6}, {6, 7, 4},  {6, 4, 5},
    {0, 5, 4}, {1, 5, 0}, {9, 7, 8}, {8, 7, 3}, {11, 2, 6}, {11, 10, 2},
};
// The material pair of each outward face; the inward copy (face + 12) takes
// the pair's inward material (pair + 3).
constexpr int kFace_pair[12] = {0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1};
// The two matrix rows whose lengths scale each pair's texture.
constexpr int kPair_rows[3][2] = {{0, 1}, {1, 2}, {0, 2}};
// Repeats per unit of row length: a row of length 0.5 gives 0.5 * 6 = 3 repeats along that side.
constexpr float kTexture_repeat = 6.0f;

qv_matrix34 VolumeMatrix(const tSpecial_volume& v) {
  qv_matrix34 m;
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 3; ++k) m.m[r][k] = v.matrix[r][k];
  return m;
}

// A row is where the matrix sends a unit axis, and the cube runs from -1 to 1, so the length is
// half the box's side along that axis. Turning the box leaves it unchanged.
float RowLength(const qv_matrix34& m, int row) {
  return std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2]);
}

// The texture of each pair repeats with the box's size.
void ScaleVolumeTextures(const tVolume_actor& va) {
  // The size comes from the actor's matrix, not the volume's, so that matrix must be set before
  // this is called.
  const qv_matrix34& m = va.actor->t.t.mat;
  for (int pair = 0; pair < 3; ++pair) {
    for (int inward = 0; inward < 2; ++inward) {
      qv_material* material = va.materials[pair + 3 * inward];
      if (!material) continue;
      material->map_transform.m[0][0] = kTexture_repeat * RowLength(m, kPair_rows[pair][0]);
      material->map_transform.m[1][1] = kTexture_repeat * RowLength(m, kPair_rows[pair][1]);
      QvMaterialUpdate(material, QV_MATU_MAP_TRANSFORM);
    }
  }
}

// Builds one box from the bottom up: materials, then the model whose faces point at them, then the
// actor that shows the model. The caller owns all three and gives them back through
// DisposeVolumeActor.
tVolume_actor MakeVolumeActor(const tSpecial_volume& volume) {
  tVolume_actor va{};
  // Without its materials a box is drawn in the default material.
  const qv_material* outward = QvMaterialFind("SPECVOL2.MAT");
  const qv_material* inward = QvMaterialFind("SPECVOL.MAT");
  for (int pair = 0; pair < 3; ++pair) {
    // Each box needs clones of its own, because the texture scale is kept in the material: with
    // shared ones, resizing one box would change the texture of the others.
    if (outward) va.materials[pair] = CloneMaterial(outward, 1);
    if (inward) va.materials[pair + 3] = CloneMaterial(inward, 1);
  }
  va.model = AllocatedOrFatal(QvModelAllocate(nullptr, 12, 24), "special volume box");
  for (int i = 0; i < 12; ++i) {
    qv_vertex& v = va.model->vertices[i];
    v.p = {{kCube_vertices[i][0], kCube_vertices[i][1], kCube_vertices[i][2]}};
    v.map = {{kCube_vertices[i][3], kCube_vertices[i][4]}};
  }
  for (int i = 0; i < 12; ++i) {
    qv_face& out = va.model->faces[i];
    qv_face& in = va.model->faces[i + 12];
    for (int k = 0; k < 3; ++k) out.vertices[k] = kCube_faces[i][k];
    // Swapping the first two corners reverses the winding, so the copy faces into the box: face 0,
    // {0, 3, 1}, becomes {3, 0, 1} as face 12. This keeps the sides visible from within.
    in.vertices[0] = kCube_faces[i][1];
    in.vertices[1] = kCube_faces[i][0];
    in.vertices[2] = kCube_faces[i][2];
    out.material = va.materials[kFace_pair[i]];
    in.material = va.materials[kFace_pair[i] + 3];
  }
  va.model->flags |= 3;
  QvModelAdd(va.model);
  QvModelUpdate(va.model, 0x7fff);
  va.actor = AllocatedOrFatal(QvActorAllocate(QV_ACTOR_MODEL, nullptr), "special volume box");
  va.actor->model = va.model;
  va.actor->render_style = QV_RSTYLE_FACES;
  va.actor->t.type = QV_TRANSFORM_MATRIX34;
  va.actor->t.t.mat = VolumeMatrix(volume);
  QvActorAdd(gMoving_actors_root, va.actor);
  // Comes last, as it reads the matrix just given to the actor.
  ScaleVolumeTextures(va);
  return va;
}

// Frees the users before what they use: the actor points at the model, and the model's faces at
// the materials. The entry is cleared at the end, so empty entries and repeated calls do no harm.
void DisposeVolumeActor(tVolume_actor* va) {
  if (va->actor) {
    // Otherwise the editor would go on holding a pointer to the freed actor.
    if (gPlacement_editor.current == va->actor) gPlacement_editor.current = nullptr;
    QvActorRemove(va->actor);
    QvActorFree(va->actor);
  }
  if (va->model) {
    QvModelRemove(va->model);
    QvModelFree(va->model);
  }
  for (qv_material* m : va->materials) {
    if (!m) continue;
    QvMaterialRemove(m);
    QvMaterialFree(m);
  }
  *va = {};
}

// An entry's place in gVolume_actors is also its volume's index in gProgram_state.special_volumes,
// so finding the current actor gives the volume to edit.
int CurrentVolumeIndex() {
  // Entries without a box hold a null actor, so a null current would match the first of them
  // instead of giving -1.
  if (!gPlacement_editor.current) return -1;
  for (size_t i = 0; i < gVolume_actors.size(); ++i)
    if (gVolume_actors[i].actor == gPlacement_editor.current) return static_cast<int>(i);
  return -1;
}

}  // namespace

bool PrintSpecialVolumes(FILE* f) {
  fprintf(f, "// SPECIAL EFFECTS VOLUMES\n\n");
  fprintf(f, "%d\t\t\t\t// # special effects volumes\n\n", gProgram_state.special_volume_count);
  for (int i = 0; i < gProgram_state.special_volume_count; ++i) {
    const tSpecial_volume& v = gProgram_state.special_volumes[i];
    switch (v.kind) {
      case kVolume_box:
        fprintf(f, "BOX\n");
        for (const auto& row : v.matrix)
          fprintf(f, "%.3f, %.3f, %.3f\n", double(row[0]), double(row[1]), double(row[2]));
        break;
      case kVolume_plane: {
        // The plane's four values are stored from the first row on.
        const float* e = &v.matrix[0][0];
        // e[3] lies past the three values of the first row: it is matrix[1][0].
        fprintf(f, "%.3f, %.3f, %.3f, %.3f\n", double(e[0]), double(e[1]), double(e[2]), double(e[3]));
        break;
      }
      case kVolume_default:
        fprintf(f, "DEFAULT\n");
        break;
      default:
        break;
    }
    fprintf(f, "%.0f\t\t\t\t// gravity multiplier\n", double(v.gravity_multiplier));
    fprintf(f, "%.0f\t\t\t\t// viscosity multiplier\n", double(v.viscosity_multiplier));
    fprintf(f, "%.0f\t\t\t\t// Car damage per millisecond\n", double(v.car_damage_per_ms));
    fprintf(f, "%.0f\t\t\t\t// Pedestrian damage per millisecond\n", double(v.ped_damage_per_ms));
    fprintf(f, "%d\t\t\t\t\t// camera effect index\n", v.camera_effect_index);
    fprintf(f, "%d\t\t\t\t\t// sky colour\n", v.sky_colour);
    const char* windscreen =
        v.windscreen_texture && v.windscreen_texture->identifier ? v.windscreen_texture->identifier : "none";
    fprintf(f, "%s\t\t\t\t// Windscreen texture to use\n", windscreen);
    fprintf(f, "%d\t\t\t\t\t// Sound ID of entry noise\n", v.entry_noise);
    fprintf(f, "%d\t\t\t\t\t// Sound ID of exit noise\n", v.exit_noise);
    fprintf(f, "%d\t\t\t\t\t// Engine noise index\n", v.engine_noise_index);
    fprintf(f, "%d\t\t\t\t\t// material index\n", v.material_index);
    fprintf(f, "\n");
  }
  // The stream's error flag stays set once a write has failed, so this one test covers the fprintf
  // calls above.
  return !ferror(f);
}

void WriteSpecialVolumesFile() {
  char path[kMax_path_length];
  if (PathJoin(path, DataDirectory(), "SPECSAVE.TXT") != 0) return;
  // Written whole or not at all, as every file the program writes: a write
  // that fails leaves the last file and a line in the log, and editing goes on.
  WriteFileAtomically(path, "wt", [](FILE* f) { return PrintSpecialVolumes(f); });
}

void EnterSpecialVolumeMode() {
  gPlacement_editor.current = nullptr;
  gPlacement_editor.special_volume_mode = 1;
  // Entering again while the mode is on would otherwise lose the pointers to the old boxes, as
  // assign only overwrites the entries.
  for (tVolume_actor& va : gVolume_actors) DisposeVolumeActor(&va);
  gVolume_actors.assign(static_cast<size_t>(gProgram_state.special_volume_count), tVolume_actor{});
  for (int i = 0; i < gProgram_state.special_volume_count; ++i) {
    const tSpecial_volume& v = gProgram_state.special_volumes[i];
    if (v.kind == kVolume_box) gVolume_actors[static_cast<size_t>(i)] = MakeVolumeActor(v);
  }
}

void LeaveSpecialVolumeMode() {
  gPlacement_editor.special_volume_mode = 0;
  for (tVolume_actor& va : gVolume_actors) DisposeVolumeActor(&va);
  gVolume_actors.clear();
  gPlacement_editor.current = nullptr;
}

// Here the actor's matrix is the master and the volume's the copy, so this has to follow a change
// to the actor's matrix for the volume to take it over.
void UpdateCurrentSpecialVolume() {
  const int index = CurrentVolumeIndex();
  if (index < 0 || index >= gProgram_state.special_volume_count) return;
  tSpecial_volume& v = gProgram_state.special_volumes[index];
  const tVolume_actor& va = gVolume_actors[static_cast<size_t>(index)];
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 3; ++k) v.matrix[r][k] = va.actor->t.t.mat.m[r][k];
  // Must come after the copy, since the volume's box is worked out again from its new matrix.
  RecalcSpecialVolumeBox(&v);
  ScaleVolumeTextures(va);
}

void DropSpecialVolume(int n) {
  char path[kMax_path_length];
  if (n < 1 || PathJoin(path, DataDirectory(), "SPECVOL.TXT") != 0) return;
  FILE* f = VXfopen(path, "rt");
  if (!f) return;
  const int count = ReadInt(f);
  if (count < n) {
    fclose(f);
    return;
  }
  tSpecial_volume volume{};
  // The templates are read in sequence, each read moving the file on: for n = 3 three are read and
  // the third is kept. Clearing volume each time stops values of an earlier template from carrying
  // over.
  for (int i = 0; i < n; ++i) {
    volume = {};
    ReadSpecialVolumeParams(f, &volume, nullptr, 0, 1);
  }
  fclose(f);
  volume.kind = kVolume_box;
  // The car's matrix replaces the template's, giving the box the car's position and orientation.
  // Without a car the template's own matrix stays.
  if (const qv_actor* car = gProgram_state.player_car.car_master_actor)
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 3; ++k) volume.matrix[r][k] = car->t.t.mat.m[r][k];
  AddSpecialVolume(volume);
  DiagnosticPrintf("Dropped special volume #%d at %.3f,%.3f,%.3f", gProgram_state.special_volume_count - 1,
                   volume.matrix[3][0], volume.matrix[3][1], volume.matrix[3][2]);
  gVolume_actors.resize(static_cast<size_t>(gProgram_state.special_volume_count));
  // Taken after the resize, which may move the entries and leave an earlier reference dangling.
  tVolume_actor& va = gVolume_actors.back();
  va = MakeVolumeActor(gProgram_state.special_volumes[gProgram_state.special_volume_count - 1]);
  gPlacement_editor.current = va.actor;
  // Finds the volume through current, so current has to be set first.
  UpdateCurrentSpecialVolume();
  char text[96];
  snprintf(text, sizeof text, "Shat out special volume #%d (type %d)", gProgram_state.special_volume_count - 1, n);
  ShowEditorText(text);
  WriteSpecialVolumesFile();
}

void LockOntoSpecialVolume() {
  const int count = gProgram_state.special_volume_count;
  if (count <= 0) {
    gPlacement_editor.current = nullptr;
    ShowEditorText("No special volumes to lock onto");
    return;
  }
  // Without a car the distances are measured from the world's origin.
  qv_vector3 at{};
  if (const qv_actor* car = gProgram_state.player_car.car_master_actor)
    for (int k = 0; k < 3; ++k) at.v[k] = car->t.t.mat.m[3][k];
  int best = 0;
  float best_d2 = 0;
  for (int i = 0; i < count; ++i) {
    const float* t = gProgram_state.special_volumes[i].matrix[3];
    float d2 = 0;
    for (int k = 0; k < 3; ++k) d2 += (t[k] - at.v[k]) * (t[k] - at.v[k]);
    // The first volume sets the starting distance; after that only a strictly smaller one wins, so
    // of two equally near volumes the lower index is kept. Squared distances give the same order
    // without a square root.
    if (i == 0 || d2 < best_d2) best = i, best_d2 = d2;
  }
  gPlacement_editor.current =
      static_cast<size_t>(best) < gVolume_actors.size() ? gVolume_actors[static_cast<size_t>(best)].actor : nullptr;
  char text[64];
  snprintf(text, sizeof text, "Locked onto Special Volume #%d", best);
  ShowEditorText(text);
}

void MurderSpecialVolume() {
  const int index = CurrentVolumeIndex();
  if (index < 0 || index >= gProgram_state.special_volume_count) return;
  // Must precede the erase, which drops only the pointers and frees nothing they point at.
  DisposeVolumeActor(&gVolume_actors[static_cast<size_t>(index)]);
  gVolume_actors.erase(gVolume_actors.begin() + index);
  // Both lists lose the same index so that they stay in step: with five volumes, deleting 2 moves
  // 3 and 4 down to 2 and 3 in each.
  RemoveSpecialVolume(index);
  ShowEditorText("There's been a special volumes MURDER!!");
  gPlacement_editor.current = nullptr;
  WriteSpecialVolumesFile();
}

// The pointer leads into gVolume_actors and holds only until entries are next added or removed. A
// volume that is not a box yields an entry whose actor is null, not a null pointer.
const tVolume_actor* GetVolumeActor(int index) {
  if (index < 0 || static_cast<size_t>(index) >= gVolume_actors.size()) return nullptr;
  return &gVolume_actors[static_cast<size_t>(index)];
}
