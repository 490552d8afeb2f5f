// The traffic's vehicle types: DRONE.TXT and the type files at start-up; the
// types' assets, the drones' actors and the crushable copies per race.
#include "ai/traffic/drone_types.h"

#include <cstdlib>
#include <cstring>

#include "ai/ai_storage.h"
#include "ai/traffic/drone_paths.h"
#include "cars/crush/crush_impacts.h"
#include "effects/funk_groove.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene_files.h"
#include "game/data/registries.h"
#include "game/records/root_actors.h"
#include "platform/platform.h"
#include "services/actor_helpers.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/memory_classes.h"

// Reads the list of vehicle types once into a fixed table, then for each race loads the assets of
// the types that drones use, hangs an actor on every drone and makes the spare models that cars
// may dent. Other code finds a type by its index in the table, which stays as it was read while
// the per-race fields are filled and cleared again. LoadDroneModels needs the drones already
// placed, because it walks gDrone_specs and counts them by type. FreeDroneModels walks the same
// drones, so it has to run before they are forgotten. During the race a hit drone borrows a spare
// model through GetDroneCrushTarget and hands it back through ReleaseDroneCrushCopy.
tDrone_type gDrone_types[kMax_drone_types];
int gDrone_type_count = 0;

namespace {

constexpr eFatal_error kFatal_drone_file = 175;
// The slash separates fields as well, so a name ends at the first one: "TAXI/2" reads as TAXI.
constexpr char kSeparators[] = "\t ,/";

// Fatal 175 naming the file and the line just read from it.
[[noreturn]] void RefuseDroneLine(FILE* f, const char* source) {
  FatalErrorAtLine(f, source, kFatal_drone_file, nullptr);
}

// The first field of the next data line.
void ReadWord(FILE* f, char (&word)[kData_line_size]) {
  // Emptied first, so that a read which stores nothing leaves a word that matches none of the
  // expected keywords and the caller refuses the line.
  word[0] = '\0';
  ReadString(f, word, sizeof word);
}

// A type's folder, DATA\DRONES\<name>, and a file in it, <name><extension>;
// 1 when the paths fit.
int DronePath(char (&folder)[kMax_path_length], char (&path)[kMax_path_length], const char* name,
              const char* extension) {
  char drones[kMax_path_length], file[kMax_path_length];
  // snprintf returns the length it wanted to write, so a result as large as the buffer means the
  // name was cut and the paths do not count as fitting. The joins run in this order because each
  // one builds on the folder before it.
  return snprintf(file, sizeof file, "%s%s", name, extension) < int(sizeof file) &&
         PathJoin(drones, DataDirectory(), "DRONES") == 0 && PathJoin(folder, drones, name) == 0 &&
         PathJoin(path, folder, file) == 0;
}

// A type name names a folder and files, so it may not leave the drones'
// folder. A longer name than the type's field holds is read whole (its folder
// and file) and stored cut.
bool UsableTypeName(const char* name) { return name[0] && !strpbrk(name, "\\/:") && !strstr(name, ".."); }

const char* TypeName(const tDrone_spec& drone) { return drone.type->name; }

// The type's pixelmaps, shade tables, materials and models into the traffic
// storage space; materials with a colour map this load added get flags 1, 2
// and 4.
void LoadTypeAssets(tDrone_type* type, const char* folder) {
  SetCurrentLoadFolder(folder);
  LoadDirectoryPixelmaps(&gTraffic_storage, folder);
  LoadDirectoryShadeTables(&gTraffic_storage, folder);
  // Taken before the load, so that the loop below changes only the materials this type adds and
  // not those of types loaded earlier.
  const int first_material = gTraffic_storage.materials_count;
  LoadDirectoryMaterials(&gTraffic_storage, folder);
  for (int i = first_material; i < gTraffic_storage.materials_count; ++i) {
    qv_material* m = gTraffic_storage.materials[i];
    if (!m || !m->colour_map) continue;
    m->flags |= 1 | 2 | 4;
    QvMaterialUpdate(m, QV_MATU_ALL);
  }
  // A type's models are one run in the storage space, known by its start and length: with 12
  // models before the load and 15 after it, first_model is 12 and model_count 3. This start also
  // marks the type as loaded, since it is no longer -1.
  type->first_model = gTraffic_storage.models_count;
  LoadDirectoryModels(&gTraffic_storage, folder);
  type->model_count = gTraffic_storage.models_count - type->first_model;
  // A type that cannot be crushed needs no model of its own name, and crushable_model stays at the
  // -1 that LoadDroneModels gave it.
  if (type->crush_softness == 0) return;
  for (int i = 0; i < type->model_count; ++i) {
    const qv_model* m = gTraffic_storage.models[type->first_model + i];
    if (m && m->identifier && strcmp(m->identifier, type->name) == 0) {
      type->crushable_model = type->first_model + i;
      return;
    }
  }
  char text[96];
  snprintf(text, sizeof text, "Can't find model called '%s' for drone '%s'", type->name, type->name);
  FatalTextInFile(text, folder, 0, false);  // named with the folder, as a player would look for it
}

struct tModel_match {
  const tDrone_type* type;
};

// Every model actor of the loaded tree shows the type's own model of the
// same name.
void* MatchDroneModel(qv_actor* actor, void* user) {
  if (actor->type != QV_ACTOR_MODEL) return nullptr;
  const tDrone_type* type = static_cast<tModel_match*>(user)->type;
  actor->render_style = QV_RSTYLE_DEFAULT;
  // An actor without a model, or with an unnamed one, compares an empty name, so strcmp is never
  // handed a null pointer.
  const char* wanted = actor->model && actor->model->identifier ? actor->model->identifier : "";
  for (int i = 0; i < type->model_count; ++i) {
    qv_model* m = gTraffic_storage.models[type->first_model + i];
    if (m && m->identifier && strcmp(m->identifier, wanted) == 0) {
      actor->model = m;
      return nullptr;
    }
  }
  PDFatalError("No drone model");
}

// Builds two levels: an outer actor that holds the drone's place in the world, and below it the
// tree from the type's .ACT file with the transforms it was loaded with. The outer actor starts
// with no rotation and undrawn. The type's assets must already be in the storage space, because
// the last step points the tree at them.
void MakeDroneActor(tDrone_spec& drone, const char* folder) {
  char name[24];
  snprintf(name, sizeof name, "Drone%d", drone.index);
  drone.actor = AllocatedOrFatal(QvActorAllocate(QV_ACTOR_NONE, nullptr), "drone actor");
  drone.actor->identifier = QvResStrDup(drone.actor, name);
  drone.actor->t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Identity(&drone.actor->t.t.mat);
  for (int c = 0; c < 3; ++c) drone.actor->t.t.mat.m[3][c] = drone.position.v[c];
  drone.actor->render_style = QV_RSTYLE_NONE;
  // Under the moving actors' root rather than the world root itself: the frame
  // render draws only what it adds of the world root, and adds that root for
  // the things that move about the world.
  if (gMoving_actors_root) QvActorAdd(gMoving_actors_root, drone.actor);
  char path[kMax_path_length];
  char file[kMax_drone_type_name + 8];
  // The stored name has at most 8 characters, so with ".ACT" and the terminator it takes 13 of the
  // 16 bytes.
  snprintf(file, sizeof file, "%s.ACT", TypeName(drone));
  const bool named = PathJoin(path, folder, file) == 0;
  // The load is tried only when the path fitted; otherwise path may hold nothing useful, and the
  // message names the folder instead.
  if (!named || !(drone.model_tree = QvActorLoad(path))) {
    char text[64];
    snprintf(text, sizeof text, "Can't load drone car actor file for %s", TypeName(drone));
    FatalTextInFile(text, named ? path : folder, 0, false);
  }
  QvActorAdd(drone.actor, drone.model_tree);
  tModel_match match{drone.type};
  FindInActorTree(drone.model_tree, MatchDroneModel, &match);
}

// The type file must still hold its funk and groove sections.
void CheckTypeSections(const tDrone_type* type) {
  char folder[kMax_path_length], path[kMax_path_length];
  if (!DronePath(folder, path, type->name, ".TXT")) FatalError(kFatal_drone_file, type->name);
  FILE* f = VXfopen(path, "rt");
  if (!f) FatalFileNamedAt(kFatal_drone_file, path, nullptr, 0);
  if (!FindFunkSection(f) || !FindGrooveSection(f)) RefuseDroneLine(f, path);
  fclose(f);
}

// The crushable copies: each its own vertices and faces (a model frees both
// with it), flagged to keep them after preparation.
void MakeCrushCopies(tDrone_type* type) {
  // LoadDroneModels calls this for every type, used or not; a type without drones has no assets
  // loaded and must stop here before its model index is used.
  if (type->crush_softness == 0 || type->crushable_model < 0 || type->drone_count == 0) return;
  const qv_model* source = gTraffic_storage.models[type->crushable_model];
  // One copy for each drone up to the limit: 3 drones get 3 copies, while 20 drones share 14, so
  // the last six to be hit find none until one is given back.
  type->copy_count = type->drone_count < kMax_drone_crush_copies ? type->drone_count : kMax_drone_crush_copies;
  // Zero means free, so the cleared flags make every copy available at the start.
  type->copy_in_use = static_cast<uint8_t*>(
      AllocatedOrFatal(QvMemCalloc(uint32_t(type->copy_count), 1, kMem_misc), "drone crush flags"));
  type->copies = static_cast<qv_model**>(
      AllocatedOrFatal(QvMemCalloc(uint32_t(type->copy_count), sizeof(qv_model*), kMem_misc), "drone crush copies"));
  for (int i = 0; i < type->copy_count; ++i) {
    qv_model* copy =
        AllocatedOrFatal(QvModelAllocate(source->identifier, source->nvertices, source->nfaces), "drone crush copy");
    if (source->nvertices) memcpy(copy->vertices, source->vertices, sizeof(qv_vertex) * source->nvertices);
    if (source->nfaces) memcpy(copy->faces, source->faces, sizeof(qv_face) * source->nfaces);
    // The flag is set before the model is added and updated, because the vertices have to stay
    // readable afterwards: cars dent them and ReleaseDroneCrushCopy writes them back.
    copy->flags = static_cast<uint16_t>(source->flags | QV_MODF_UPDATEABLE);
    QvModelAdd(copy);
    QvModelUpdate(copy, 0xFFFF);
    type->copies[i] = copy;
  }
}

// The box of a model's vertices.
void ModelBox(const qv_model* model, float box_min[3], float box_max[3]) {
  // A model without vertices keeps this box of zero size. Otherwise the first vertex replaces the
  // zeros, so the origin does not stretch the box: vertices at x 2 and 5 give 2 to 5, not 0 to 5.
  for (int c = 0; c < 3; ++c) box_min[c] = box_max[c] = 0;
  for (int i = 0; i < model->nvertices; ++i)
    for (int c = 0; c < 3; ++c) {
      const float v = model->vertices[i].p.v[c];
      if (i == 0 || v < box_min[c]) box_min[c] = v;
      if (i == 0 || v > box_max[c]) box_max[c] = v;
    }
}

}  // namespace

// Clears the copy pointers without freeing what they point to, so the race's models must have been
// released with FreeDroneModels before this.
void ResetDroneTypes() {
  for (tDrone_type& type : gDrone_types) type = {};
  gDrone_type_count = 0;
}

// Compares with the stored name, case included, and the first of two equal names wins. The index
// stays valid until the table is read again or reset.
int FindDroneType(const char* name) {
  for (int i = 0; i < gDrone_type_count; ++i)
    if (strcmp(gDrone_types[i].name, name) == 0) return i;
  return -1;
}

void ReadDroneTypeFile(FILE* f, const char* source, const char* name, tDrone_type* type) {
  *type = {};
  char word[kData_line_size];
  ReadWord(f, word);
  // The file has to begin with its own type name, which catches a file copied from another type
  // and not edited.
  if (strcmp(word, name) != 0) RefuseDroneLine(f, source);
  type->mass = ReadFloat(f);
  ReadThreeFloats(f, &type->centre_of_mass[0], &type->centre_of_mass[1], &type->centre_of_mass[2]);
  ReadWord(f, word);
  if (strcmp(word, "smooth") == 0)
    type->smooth = 1;
  else if (strcmp(word, "sharp") != 0)
    RefuseDroneLine(f, source);
  ReadWord(f, word);
  if (strcmp(word, "constant") == 0) {
    type->speed = ReadFloat(f);
  } else if (strcmp(word, "variable") == 0) {
    // The negative speed marks the type as variable, so that one field tells both kinds apart; the
    // acceleration then follows in the file.
    type->speed = kDrone_variable_speed;
    type->acceleration = ReadFloat(f);
    type->variable_values[0] = ReadFloat(f);
    type->variable_values[1] = ReadFloat(f);
  } else {
    RefuseDroneLine(f, source);
  }
  type->crush_softness = ReadFloat(f);
  // The three lines of insets are in the file only for a crushable type. Reading them for a
  // softness of 0 would swallow the respawn line.
  if (type->crush_softness != 0) {
    float* in = type->crush_insets;
    ReadTwoFloats(f, &in[0], &in[1]);  // max z, min z
    ReadTwoFloats(f, &in[2], &in[3]);  // min x, max x
    ReadTwoFloats(f, &in[4], &in[5]);  // min y, max y
  }
  ReadWord(f, word);
  if (strcmp(word, "respawn") == 0)
    type->respawn = 1;
  else if (strcmp(word, "norespawn") != 0)
    RefuseDroneLine(f, source);
  // An eight-character field stores AMBULANCE as AMBULANC. The check of the file's first word
  // above used the whole name.
  snprintf(type->name, sizeof type->name, "%s", name);  // a longer name is cut to the field
  // Zero is a valid index in the storage space, so "not loaded" and "none" have to be -1.
  type->first_model = type->crushable_model = -1;
}

void ReadDroneTypeList(FILE* f, const char* source) {
  char line[kData_line_size] = "";
  // At the end of the file the line stays empty, no first field is found, and the test below
  // refuses the list.
  GetDataLine(f, line);
  char* rest = nullptr;
  const char* first = strtok_r(line, kSeparators, &rest);
  const char* number = strtok_r(nullptr, kSeparators, &rest);
  char* end = nullptr;
  // The version has to start with a digit or a signed number, but its value is not used: strtol
  // leaves end at the start of the text when it finds no number, so "VERSION x" is refused and
  // "VERSION 1" passes.
  if (!first || strcmp(first, "VERSION") != 0 || !number || (strtol(number, &end, 10), end == number))
    RefuseDroneLine(f, source);
  ResetDroneTypes();
  while (gDrone_type_count < kMax_drone_types) {
    // Compared before strtok_r cuts the line at its first space, which would leave only END. The
    // end of the file closes the list just as the end line does, and so does a full table.
    if (!GetDataLine(f, line) || strcmp(line, "END OF DRONES") == 0) break;
    const char* name = strtok_r(line, kSeparators, &rest);
    // A line made of separators alone names nothing and is passed over.
    if (!name) continue;
    if (!UsableTypeName(name)) RefuseDroneLine(f, source);
    char folder[kMax_path_length], path[kMax_path_length];
    const bool named = DronePath(folder, path, name, ".TXT");
    FILE* type_file = named ? VXfopen(path, "rt") : nullptr;
    if (!type_file) FatalFileNamedAt(kFatal_drone_file, named ? path : name, source, LineJustRead(f));
    ReadDroneTypeFile(type_file, path, name, &gDrone_types[gDrone_type_count]);
    fclose(type_file);
    // Counted only once the whole file has been read, so FindDroneType cannot find a half-filled
    // entry.
    ++gDrone_type_count;
  }
}

void LoadDroneTypes() {
  char drones[kMax_path_length], path[kMax_path_length];
  const bool named = PathJoin(drones, DataDirectory(), "DRONES") == 0 && PathJoin(path, drones, "DRONE.TXT") == 0;
  FILE* f = named ? VXfopen(path, "rt") : nullptr;
  if (!f) FatalFileNamedAt(kFatal_drone_file, named ? path : "DRONES/DRONE.TXT", nullptr, 0);
  ReadDroneTypeList(f, path);
  fclose(f);
}

// Each inset is a percentage of the box's full extent on its axis, taken inwards from its own
// side. With x from -1 to 1, an inset of 10 at min x and 25 at max x gives limits of -0.8 and 0.5.
// The insets are stored in the file's order and the limits with the minima first, hence the
// crossed indices.
void CalcDroneCrushLimits(tDrone_type* type, const float box_min[3], const float box_max[3]) {
  float extent[3];
  for (int c = 0; c < 3; ++c) extent[c] = box_max[c] - box_min[c];
  const float* in = type->crush_insets;  // max z, min z, min x, max x, min y, max y
  float* out = type->crush_limits;       // min x, min y, min z, max x, max y, max z
  out[0] = box_min[0] + extent[0] * (in[2] / 100);
  out[1] = box_min[1] + extent[1] * (in[4] / 100);
  out[2] = box_min[2] + extent[2] * (in[1] / 100);
  out[3] = box_max[0] - extent[0] * (in[3] / 100);
  out[4] = box_max[1] - extent[1] * (in[5] / 100);
  out[5] = box_max[2] - extent[2] * (in[0] / 100);
  type->crush_limits_computed = 1;
}

void LoadDroneModels() {
  for (int t = 0; t < gDrone_type_count; ++t) {
    tDrone_type& type = gDrone_types[t];
    // The counts and pointers are simply overwritten, so the copies of an earlier race must
    // already have been freed.
    type.drone_count = 0;
    type.first_model = type.crushable_model = -1;
    type.model_count = type.copy_count = 0;
    type.copy_in_use = nullptr;
    type.copies = nullptr;
  }
  for (int i = 0; i < gDrone_count; ++i) {
    tDrone_spec& drone = gDrone_specs[i];
    tDrone_type* type = drone.type;
    ++type->drone_count;
    KeepServicesAlive();
    char folder[kMax_path_length], path[kMax_path_length];
    if (!DronePath(folder, path, type->name, ".TXT")) FatalError(kFatal_drone_file, type->name);
    // Only the first drone of a type finds -1 here; the others share what it loaded.
    if (type->first_model < 0) LoadTypeAssets(type, folder);
    MakeDroneActor(drone, folder);
    // The box comes from the root of the drone's tree, after MakeDroneActor has pointed it at the
    // type's own model. If the root has no vertices the flag stays clear, and the type's next
    // drone tries again.
    if (!type->crush_limits_computed && drone.model_tree->model && drone.model_tree->model->vertices) {
      float box_min[3], box_max[3];
      ModelBox(drone.model_tree->model, box_min, box_max);
      CalcDroneCrushLimits(type, box_min, box_max);
    }
    if (type->drone_count == 1) CheckTypeSections(type);
  }
  // Has to follow the drones, because the number of copies depends on each type's final drone
  // count.
  for (int t = 0; t < gDrone_type_count; ++t) MakeCrushCopies(&gDrone_types[t]);
}

void ReleaseDroneCrushCopy(int drone_index) {
  tDrone_spec& drone = gDrone_specs[drone_index];
  const int k = drone.crushable_copy;
  if (k < 0) return;
  tDrone_type* type = drone.type;
  drone.crushable_copy = -1;
  if (!type->copies || k >= type->copy_count) return;
  qv_model* copy = type->copies[k];
  const qv_model* source = type->crushable_model >= 0 ? gTraffic_storage.models[type->crushable_model] : nullptr;
  // Only positions and other vertex data are restored, and only while both models have the same
  // number of vertices, so the copy cannot run past either array.
  if (source && copy->nvertices == source->nvertices && source->vertices) {
    memcpy(copy->vertices, source->vertices, sizeof(qv_vertex) * source->nvertices);
    QvModelUpdate(copy, 0xFFFF);
  }
  type->copy_in_use[k] = 0;
  // The drone goes back to the shared model, because the copy may now be lent to another drone and
  // would show that one's dents.
  if (drone.model_tree && drone.model_tree->model == copy)
    drone.model_tree->model = gTraffic_storage.models[type->crushable_model];
}

const tCrushable_model* GetDroneCrushTarget(const tCollision_object* body) {
  // One static result serves every call: the caller must finish with it before asking for another
  // drone.
  static tCrushable_model target;
  if (!body || body->owner_kind != kDrone_body_owner || !body->owner) return nullptr;
  auto* drone = static_cast<tDrone_spec*>(body->owner);
  tDrone_type* type = drone->type;
  if (type->crush_softness == 0 || !drone->model_tree) return nullptr;
  // A drone keeps the copy from its first hit, so later dents add to the earlier ones until the
  // copy is released. Without a free copy the drone stays on the shared model, which must never be
  // dented because every drone of the type shows it.
  if (drone->crushable_copy < 0) {
    int free_copy = -1;
    for (int i = 0; i < type->copy_count && free_copy < 0; ++i)
      if (!type->copy_in_use[i]) free_copy = i;
    if (free_copy < 0) return nullptr;
    type->copy_in_use[free_copy] = 1;
    drone->crushable_copy = free_copy;
    drone->model_tree->model = type->copies[free_copy];
  }
  target.model = drone->model_tree->model;
  target.softness = type->crush_softness;
  for (int c = 0; c < 6; ++c) target.limits[c] = type->crush_limits[c];
  return &target;
}

void FreeDroneModels() {
  for (int i = 0; i < gDrone_count; ++i) {
    tDrone_spec& drone = gDrone_specs[i];
    // The actors go before the models they point to. The model tree hangs below the drone's actor,
    // so it is not freed separately, only forgotten.
    if (drone.actor) {
      if (drone.actor->parent) QvActorRemove(drone.actor);
      QvActorFree(drone.actor);
    }
    drone.actor = drone.model_tree = nullptr;
    drone.crushable_copy = -1;
  }
  for (int t = 0; t < gDrone_type_count; ++t) {
    tDrone_type& type = gDrone_types[t];
    for (int i = 0; i < type.copy_count; ++i) {
      if (!type.copies[i]) continue;
      QvModelRemove(type.copies[i]);
      QvModelFree(type.copies[i]);
    }
    if (type.copies) QvMemFree(type.copies);
    if (type.copy_in_use) QvMemFree(type.copy_in_use);
    type.copies = nullptr;
    type.copy_in_use = nullptr;
    type.copy_count = type.drone_count = type.model_count = 0;
    type.first_model = type.crushable_model = -1;
    // Cleared so that the next race measures the model box again.
    type.crush_limits_computed = 0;
  }
  // Comes last, after the actors that show the stored models are gone.
  EmptyStorageSpace(&gTraffic_storage);
}
