// The sample pedestrian's binary files: the moves PEDS\MOVES\STAND (one
// frame) and WALK (eight frames, legs and arms swinging, the pelvis going
// forward along +z) through the bone library's move writer, and in
// PEDS\PEEPS\BLOKE the personality's material, picture BLOKEB and a box
// model per bone; in PEDS\GIBLETS the giblet and blood-spray models. The
// form, move list, personality, settings and sound lists are text (data/PEDS).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "ai/quilm/quilm.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene_files.h"
#include "sample_data.h"

namespace sample_data {
namespace {

// The form's bones in order, each a box lo..hi in its own frame (world units).
struct tBone {
  const char* name;
  qv_vector3 lo, hi;
};
constexpr tBone kBones[] = {
    {"PELVIS", {{-0.022f, -0.015f, -0.015f}}, {{0.022f, 0.015f, 0.015f}}},
    {"TORSO", {{-0.026f, 0, -0.015f}}, {{0.026f, 0.072f, 0.015f}}},
    {"HEAD", {{-0.015f, 0, -0.015f}}, {{0.015f, 0.032f, 0.015f}}},
    {"LARM", {{-0.007f, -0.08f, -0.007f}}, {{0.007f, 0, 0.007f}}},
    {"RARM", {{-0.007f, -0.08f, -0.007f}}, {{0.007f, 0, 0.007f}}},
    {"LLEG", {{-0.01f, -0.13f, -0.01f}}, {{0.01f, 0, 0.01f}}},
    {"RLEG", {{-0.01f, -0.13f, -0.01f}}, {{0.01f, 0, 0.01f}}},
};
constexpr int kBone_count = 7;
constexpr int kWalk_frames = 8;
constexpr float kWalk_step = 0.029f;  // 0.2 m a frame

// A turn about x of degrees, at the translation.
qv_matrix34 Turn(float degrees, float z) {
  qv_matrix34 m;
  QvMatrix34RotateX(&m, QvDegreesToAngle(degrees));
  m.m[3][0] = 0, m.m[3][1] = 0, m.m[3][2] = z;
  return QuilmMoveFileMatrix(m);
}

bool WriteMove(const Target& target, const char* name, int frames) {
  const char* names[kBone_count];
  for (int b = 0; b < kBone_count; ++b) names[b] = kBones[b].name;
  std::vector<qv_matrix34> m;
  for (int f = 0; f < frames; ++f) {
    // Legs swing 25 degrees each way, the arms 20 against them.
    const float swing = frames > 1 ? std::sin(float(f) * 6.2831853f / float(frames)) : 0;
    const float turns[kBone_count] = {0, 0, 0, -20 * swing, 20 * swing, 25 * swing, -25 * swing};
    for (int b = 0; b < kBone_count; ++b) m.push_back(Turn(turns[b], b == 0 ? kWalk_step * float(f) : 0));
  }
  std::string path = target.Path("PEDS/MOVES", name);
  FILE* f = fopen(path.c_str(), "wb");
  bool ok = f && QuilmWriteMoveFile(f, names, frames, m);
  if (f && fclose(f) != 0) ok = false;
  if (!ok) fprintf(stderr, "make_sample_data: cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace

bool WritePedFiles(const Target& target) {
  if (!WriteMove(target, "STAND", 1) || !WriteMove(target, "WALK", kWalk_frames)) return false;
  qv_material* cloth = QvMaterialAllocate("BLOKE.MAT");
  cloth->colour = 0x3070C0;
  cloth->opacity = 255;
  cloth->ka = 0.4f;
  cloth->kd = 0.6f;
  cloth->flags = QV_MATF_LIT | QV_MATF_SMOOTH;
  QvMaterialAdd(cloth);
  std::string path = target.Path("PEDS/PEEPS/BLOKE", "BLOKE.MAT");
  if (!Saved(QvMaterialSave(path.c_str(), cloth), 1, path)) return false;
  qv_model* models[kBone_count];
  for (int b = 0; b < kBone_count; ++b) {
    std::vector<Quad> q;
    AddBoxQuads(&q, kBones[b].lo, kBones[b].hi, cloth, true);
    models[b] = QuadModel((std::string(kBones[b].name) + ".DAT").c_str(), q);
  }
  path = target.Path("PEDS/PEEPS/BLOKE", "BLOKE.DAT");
  if (!Saved(QvModelSaveMany(path.c_str(), models, kBone_count), kBone_count, path)) return false;

  // Giblets: a small red lump and a blood drop, each with its own material.
  qv_material* gore = QvMaterialAllocate("GIBLET.MAT");
  gore->colour = 0xA01414;
  gore->opacity = 255;
  gore->ka = 0.5f;
  gore->kd = 0.5f;
  gore->flags = QV_MATF_LIT;
  QvMaterialAdd(gore);
  path = target.Path("PEDS/GIBLETS", "GIBLET.MAT");
  if (!Saved(QvMaterialSave(path.c_str(), gore), 1, path)) return false;
  qv_model* bits[] = {BoxModel("GIBLET", 0.01f, 0.01f, 0.01f, gore), BoxModel("SPRAY", 0.004f, 0.004f, 0.004f, gore)};
  path = target.Path("PEDS/GIBLETS", "GIBLETS.DAT");
  return Saved(QvModelSaveMany(path.c_str(), bits, 2), 2, path);
}

}  // namespace sample_data
