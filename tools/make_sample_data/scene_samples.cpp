// Sample materials, a box model and an actor tree, written through the
// engine's savers. The materials name the sample textures, so those are
// registered before this runs.
#include <cstring>

#include "engine/core/qv_core.h"
#include "engine/datafile/qv_datafile.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene_files.h"
#include "sample_data.h"

namespace sample_data {
namespace {

qv_material* MakeMaterial(const char* name, uint32_t colour, const char* map, uint8_t opacity) {
  qv_material* m = QvMaterialAllocate(name);
  m->colour = colour;
  m->opacity = opacity;
  m->flags = QV_MATF_LIT | QV_MATF_SMOOTH | QV_MATF_PERSPECTIVE;
  if (map) m->colour_map = QvMapFind(map);
  m->index_shade = QvTableFind("sample_shade");
  return QvMaterialAdd(m);
}

// A unit box around the origin: four vertices a side so each side has its own
// texture coordinates, two faces a side; the top is glass, the bottom has no
// material of its own.
qv_model* MakeBox(qv_material* sides, qv_material* top) {
  qv_model* box = QvModelAllocate("sample_box", 24, 12);
  // Each side: its normal axis and sign, and the two axes across it.
  const int axes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
  const float signs[6] = {1, -1, 1, -1, 1, -1};
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int side = 0; side < 6; ++side) {
    for (int c = 0; c < 4; ++c) {
      qv_vertex& v = box->vertices[side * 4 + c];
      v.p.v[axes[side][0]] = signs[side];
      v.p.v[axes[side][1]] = corners[c][0];
      v.p.v[axes[side][2]] = corners[c][1];
      v.map = {{(corners[c][0] + 1) / 2, (corners[c][1] + 1) / 2}};
    }
    for (int f = 0; f < 2; ++f) {
      qv_face& face = box->faces[side * 2 + f];
      const uint16_t base = static_cast<uint16_t>(side * 4);
      const uint16_t tri[2][3] = {{0, 1, 2}, {0, 2, 3}};
      for (int k = 0; k < 3; ++k) face.vertices[k] = static_cast<uint16_t>(base + tri[f][k]);
      face.smoothing = static_cast<uint16_t>(1u << side);
      face.material = side == 2 ? top : side == 3 ? nullptr : sides;
    }
  }
  box->flags = QV_MODF_UPDATEABLE;
  return QvModelAdd(box);
}

qv_actor* Child(qv_actor* parent, uint8_t type, const char* name) {
  qv_actor* a = QvActorAllocate(type, nullptr);
  a->identifier = const_cast<char*>(name);
  return QvActorAdd(parent, a);
}

qv_actor* MakeTree(qv_model* box, qv_material* material) {
  qv_actor* root = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  root->identifier = const_cast<char*>("sample_world");
  root->t.type = QV_TRANSFORM_IDENTITY;

  qv_actor* eye = Child(root, QV_ACTOR_CAMERA, "eye");
  eye->t.type = QV_TRANSFORM_TRANSLATION;
  eye->t.t.translate.t = {{0, 1, 6}};

  qv_actor* sun = Child(root, QV_ACTOR_LIGHT, "sun");
  sun->t.type = QV_TRANSFORM_LOOK_UP;
  sun->t.t.look_up.look = {{-1, -1, -1}};
  sun->t.t.look_up.up = {{0, 1, 0}};
  static_cast<qv_light*>(sun->type_data)->colour = 0xFFF0E0;

  qv_actor* holder = Child(root, QV_ACTOR_BOUNDS, "box_bounds");
  *static_cast<qv_bounds3*>(holder->type_data) = {{{-1, -1, -1}}, {{1, 1, 1}}};

  qv_actor* model = Child(holder, QV_ACTOR_MODEL, "box");
  model->model = box;
  model->material = material;
  model->t.type = QV_TRANSFORM_EULER;
  model->t.t = {};
  model->t.t.euler.e = {QvDegreesToAngle(30), QvDegreesToAngle(15), 0, QV_EULER_XYZ_S};
  return root;
}

}  // namespace

bool Saved(int written, int expected, const std::string& path) {
  if (written == expected) return true;
  QvFailure("%s: %d of %d written", path.c_str(), written, expected);
  return false;
}

bool WriteSceneFiles(const Target& target) {
  qv_material* materials[3] = {MakeMaterial("checker_mat", 0xFFFFFF, "checker", 255),
                               MakeMaterial("glass_mat", 0xC0E0FF, "glass", 160),
                               MakeMaterial("plain_red", 0xC02020, nullptr, 255)};
  std::string path = target.Path("MATERIAL", "SAMPLE.MAT");
  if (!Saved(QvMaterialSaveMany(path.c_str(), materials, 3), 3, path)) return false;

  qv_model* box = MakeBox(materials[0], materials[1]);
  path = target.Path("MODELS", "BOX.DAT");
  if (!Saved(QvModelSave(path.c_str(), box), 1, path)) return false;

  qv_actor* tree = MakeTree(box, materials[2]);
  path = target.Path("ACTORS", "SAMPLE.ACT");
  bool ok = Saved(QvActorSave(path.c_str(), tree), 1, path);
  // The same tree in the text form, which loads the same way.
  int old_mode = DfOpenModeSet(QV_FILE_MODE_TEXT);
  path = target.Path("ACTORS", "SAMPLETX.ACT");
  ok = ok && Saved(QvActorSave(path.c_str(), tree), 1, path);
  DfOpenModeSet(old_mode);
  QvActorFree(tree);
  return ok;
}

}  // namespace sample_data
