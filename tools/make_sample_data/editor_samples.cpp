// The placement editor's pieces: the accessories and the power-up box its
// lists name (their models and materials in REG, so that they are registered
// from the start, their actors in ACTORS) and the two materials of the
// special-volume boxes.
#include <string>

#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene_files.h"
#include "sample_data.h"

namespace sample_data {
namespace {

qv_material* PlainMaterial(const char* name, uint32_t rgb, uint8_t opacity) {
  qv_material* m = QvMaterialAllocate(name);
  m->colour = rgb;
  m->opacity = opacity;
  m->flags = QV_MATF_LIT | QV_MATF_SMOOTH | QV_MATF_TWO_SIDED;
  return QvMaterialAdd(m);
}

// ACTORS/file: one model actor of model, named as its file.
bool SaveAccessoryActor(const Target& target, const char* file, qv_model* model) {
  qv_actor* actor = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  actor->identifier = QvResStrDup(actor, file);
  actor->model = model;
  const std::string path = target.Path("ACTORS", file);
  const bool ok = Saved(QvActorSave(path.c_str(), actor), 1, path);
  QvActorFree(actor);
  return ok;
}

}  // namespace

bool WriteEditorFiles(const Target& target) {
  qv_material* volumes[2] = {PlainMaterial("SPECVOL.MAT", 0x40A0FF, 255), PlainMaterial("SPECVOL2.MAT", 0xFFE040, 255)};
  std::string path = target.Path("REG/MATERIAL", "SPECVOL.MAT");
  if (!Saved(QvMaterialSaveMany(path.c_str(), volumes, 2), 2, path)) return false;

  qv_material* pieces[3] = {PlainMaterial("LAMPPOST.MAT", 0x505860, 255), PlainMaterial("CRATE.MAT", 0xA07040, 255),
                            PlainMaterial("PUPBOX.MAT", 0x30E060, 255)};
  path = target.Path("REG/MATERIAL", "ACCESSRY.MAT");
  if (!Saved(QvMaterialSaveMany(path.c_str(), pieces, 3), 3, path)) return false;
  qv_model* models[3] = {BoxModel("LAMPPOST.DAT", 0.05f, 0.6f, 0.05f, pieces[0]),
                         BoxModel("CRATE.DAT", 0.25f, 0.25f, 0.25f, pieces[1]),
                         BoxModel("PUPBOX.DAT", 0.15f, 0.15f, 0.15f, pieces[2])};
  path = target.Path("REG/MODELS", "ACCESSRY.DAT");
  if (!Saved(QvModelSaveMany(path.c_str(), models, 3), 3, path)) return false;
  return SaveAccessoryActor(target, "LAMPPOST.ACT", models[0]) && SaveAccessoryActor(target, "CRATE.ACT", models[1]) &&
         SaveAccessoryActor(target, "PUPBOX.ACT", models[2]);
}

}  // namespace sample_data
