// Loading a car from its files, the cars of a race and the funk slots.
#include "cars/car_loading.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cars/car_loading_local.h"
#include "cars/car_set_up.h"
#include "cars/crush_data.h"
#include "cars/crush_set_up.h"
#include "effects/funk_groove.h"
#include "effects/particles/flames.h"
#include "effects/render_detail.h"
#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "engine/scene/qv_scene_files.h"
#include "game/data/general_parameters.h"
#include "game/data/opponents.h"
#include "game/data/options.h"
#include "game/data/registries.h"
#include "game/data/render_options.h"
#include "game/drawing/graf_data.h"
#include "game/records/game_flags.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/records/root_actors.h"
#include "game/roster/race_cars.h"
#include "game/world/non_car_files.h"
#include "physics/zolt/zolt_types.h"
#include "platform/platform.h"
#include "services/actor_helpers.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/material_helpers.h"
#include "services/memory_classes.h"
#include "services/random.h"

// LoadCarsForRace puts the local player's car here and the race's opponents together in the space
// below. Loaders that work on a space therefore note its counts before they add to it, so they
// touch only what the current car brought.
tStorage_space gRace_car_storage;
tStorage_space gOpponent_car_storage;

namespace {

constexpr eFatal_error kFatal_car_file = 25;
constexpr eFatal_error kFatal_car_actor = 71;
constexpr eFatal_error kFatal_unknown_damage = 91;
constexpr eFatal_error kFatal_damage_condition = 92;
constexpr eFatal_error kFatal_resolution_file = 104;
constexpr eFatal_error kFatal_funk_slots = 113;
constexpr int kAlternative_car_index = 98;
constexpr float kPi = 3.14159265358979f;

// The position in this table is the unit number that DamageUnitByName returns, so the order must
// match the unit numbering used elsewhere: lf_wheel is entry 8, which is kFirst_wheel_unit. Car
// files spell the names exactly like this, in lower case.
constexpr const char* kDamage_unit_names[kDamage_unit_count] = {
    "engine",   "transmission", "driver",   "steering", "lf_brake", "rf_brake",
    "lr_brake", "rr_brake",     "lf_wheel", "rf_wheel", "lr_wheel", "rr_wheel",
};
// Entry i here and entry i of the pivot names below fill wheel_actors[i] and pivot_actors[i] of
// the same wheel, so the two tables must keep one order. The first four entries follow the order
// of the wheel damage units: front left, front right, rear left, rear right.
constexpr const char* kWheel_actor_names[6] = {"FLWHEEL.ACT", "FRWHEEL.ACT",  "RLWHEEL.ACT",
                                               "RRWHEEL.ACT", "IFLWHEEL.ACT", "IFRWHEEL.ACT"};
constexpr const char* kPivot_actor_names[6] = {"FLPIVOT.ACT", "FRPIVOT.ACT",  "RLPIVOT.ACT",
                                               "RRPIVOT.ACT", "IFLPIVOT.ACT", "IFRPIVOT.ACT"};

// Which funk slots are taken; slot 0 is the local player's.
bool gFunk_slot_taken[kMax_funk_slots];

// Splitting treats a run of these as a single break, so a data line cannot hold an empty field:
// "a,,b" gives two fields, not three.
const char kSeparators[] = "\t ,/";

}  // namespace

// Driver 8, the local player, always gets slot 0, which is never marked as taken. Other drivers
// get the lowest free slot from 1 up. Running out of slots is fatal, and since no value is
// returned after that call, it must not come back.
int TakeFunkSlot(int driver) {
  if (driver == 8) return 0;
  for (int slot = 1; slot < kMax_funk_slots; ++slot)
    if (!gFunk_slot_taken[slot]) {
      gFunk_slot_taken[slot] = true;
      return slot;
    }
  FatalError(kFatal_funk_slots);
}

namespace {

// Negative numbers pass through unchanged, so they keep their meaning whichever slot the car has.
// With a base of 100, 3 becomes 103 while -1 stays -1.
int Offset(int number, int base) { return number < 0 ? number : number + base; }

// Opens the car's two files: the resolution-dependent one from the mode
// folder, else EAGLE3's fallback named by the first player car file.
void OpenCarFiles(tCar_load& load, char* r_path, size_t r_path_size) {
  if (PathJoin(load.file, load.folder, load.name) != 0) FatalFileNamedAt(kFatal_car_file, load.name, nullptr, 0);
  if (!(load.f = VXfopen(load.file, "rt"))) FatalFileNamedAt(kFatal_car_file, load.file, nullptr, 0);
  char dir[kMax_path_length];
  load.r = nullptr;
  // A missing file in the mode folder is not an error yet: load.r stays null and the fallback
  // below is tried.
  if (PathJoin(dir, load.folder, ModeFolderName()) == 0 && PathJoin(r_path, r_path_size, dir, load.name) == 0)
    load.r = VXfopen(r_path, "rt");
  if (!load.r) {
    // The path is built up by joining onto dir in place, so PathJoin has to accept its own output
    // as its first part. The chain stops at the first failure, and a failed open counts as one, so
    // all of them end in the same fatal error.
    if (PathJoin(dir, DataDirectory(), "CARS") != 0 || PathJoin(dir, dir, "EAGLE3") != 0 ||
        PathJoin(dir, dir, ModeFolderName()) != 0 ||
        PathJoin(r_path, r_path_size, dir, gGeneral.player_car_file_names[0]) != 0 || !(load.r = VXfopen(r_path, "rt")))
      FatalFileNamedAt(kFatal_resolution_file, r_path[0] ? r_path : load.name, nullptr, 0);  // the fallback, tried last
  }
  // Only the pointer is kept, so the caller's buffer must outlive load. LoadCar holds it on its
  // own stack until the load is over.
  load.r_path = r_path;
}

// Step 2: the version, BOY or GIRL, then the car's name, which must be the file's.
void ReadIdentity(tCar_load& load, tCar_spec* car) {
  tData_fields l;
  l.Read(load.f);
  load.version = 0;
  // VERSION and the BOY or GIRL line are both optional. When one is recognised the next line is
  // read in its place, so that l holds the car's name at the end either way. A file without a
  // VERSION line is version 0, which later steps read differently.
  if (strcmp(l.Text(0), "VERSION") == 0) {
    load.version = l.Int(1);
    l.Read(load.f);
  }
  if (strcmp(l.Text(0), "BOY") == 0 || strcmp(l.Text(0), "GIRL") == 0) {
    car->driver_is_girl = strcmp(l.Text(0), "GIRL") == 0;
    l.Read(load.f);
  }
  StrCopyBounded(car->name, l.Text(0));
  // The whole word from the file is compared, not the bounded copy in car->name, and case counts.
  // A file that was copied or renamed without changing this line is refused.
  if (strcmp(l.Text(0), load.name) != 0) RefuseLine(load.f, load.file);
}

void ResetRunTimeState(tCar_spec* car, const char* driver_name) {
  // A null or empty driver name becomes "X", so the car never ends up with an empty one.
  StrCopyBounded(car->driver_name, driver_name && driver_name[0] ? driver_name : "X");
  car->disabled = 0;
  // Only a starting value: LoadCar sets it again from the "stealworthy" line further down the
  // file.
  car->can_be_stolen = 0;
  car->no_damage_credit = 0;
  car->wasted = 0;
  car->last_hit_time = 0;
  car->last_ram_time = 0;
  car->not_simulated = 1;
  // The player's upgrades as the game's start or the last race left them.
  for (int k = 0; k < kUpgrade_categories; ++k) {
    car->upgrade_levels[k] = gGame_flags.initial_upgrade_levels[k];
    car->upgrade_maxima[k] = gGame_flags.initial_upgrade_maxima[k];
  }
}

int CountModels(tStorage_space* space) { return space->models_count; }

// Step 9: the folder's images, shade tables and materials; the materials with
// a colour map this load added are given flags 1, 2 and 4.
void LoadFolderAssets(tCar_load& load, tStorage_space* space) {
  SetCurrentLoadFolder(load.folder);
  LoadDirectoryPixelmaps(space, load.folder);
  LoadDirectoryShadeTables(space, load.folder);
  // Taken before the materials load, so the loop covers only this car's. Opponents share one
  // space, and going over an earlier car's materials would give back the bits that
  // CollectBlendedMaterial removed from its blended ones.
  int first = space->materials_count;
  LoadDirectoryMaterials(space, load.folder);
  for (int i = first; i < space->materials_count; ++i) {
    qv_material* m = space->materials[i];
    if (!m || !m->colour_map) continue;
    m->flags |= 1 | 2 | 4;
    QvMaterialUpdate(m, QV_MATU_ALL);
  }
}

// Step 10: the levels of detail and the folder's models.
void ReadLevelsOfDetail(tCar_load& load, tCar_spec* car, tStorage_space* space) {
  // The file counts the levels beyond level 0, which is always there at distance 0. A 2 in the
  // file gives lod_count 3 and two distances to read. Since lod_count is one more than n, n has to
  // stay below kMax_lod_levels.
  const int n = ReadInt(load.f);
  if (n >= kMax_lod_levels) FatalTextAtLine(load.f, load.file, "Too many levels of detail");
  // A count below 0 would leave the car no level 0, which every car draws
  // with and whose table the main model comes from.
  if (n < 0) RefuseLine(load.f, load.file);
  car->lod_count = n + 1;
  car->lod_distances[0] = 0;
  for (int level = 1; level < car->lod_count; ++level) car->lod_distances[level] = ReadFloat(load.f);
  LoadDirectoryModels(space, load.folder);
}

struct tTable_fill {
  qv_model* const* models;
  int count;
  int levels;
};

// Hangs a zeroed table of models on each model actor's user pointer. Other actors get none, which
// is why the later walks over the tree test user for null first. The callbacks in this file return
// null even after doing their work, so that the walk covers the whole tree. FreePartRecords frees
// the tables.
void* GiveLodTable(qv_actor* actor, void* user) {
  auto* fill = static_cast<tTable_fill*>(user);
  if (actor->type != QV_ACTOR_MODEL) return nullptr;
  auto* table = static_cast<tLod_table*>(QvMemCalloc(1, sizeof(tLod_table), kMem_crush_data));
  if (!table) FatalError(kFatal_out_of_memory, "car actor table");
  actor->user = table;
  FillLodTable(actor->identifier ? actor->identifier : "", fill->models, fill->count, fill->levels, table->models);
  return nullptr;
}

void* GiveCrushModels(qv_actor* actor, void*) {
  auto* table = static_cast<tLod_table*>(actor->user);
  if (!table) return nullptr;
  for (qv_model* model : table->models) {
    // One model can stand in the tables of several actors. The first to reach it allocates the
    // record and the others leave it alone, so each model has exactly one.
    if (!model || model->user) continue;
    model->user = QvMemCalloc(1, sizeof(tCrush_model), kMem_crush_data);
    if (!model->user) FatalError(kFatal_out_of_memory, "crush model");
  }
  return nullptr;
}

void* GiveGroove(qv_actor* actor, void*) {
  if (auto* table = static_cast<tLod_table*>(actor->user)) {
    // The pointer leads into the global groove table and is not owned by the actor. It can only be
    // found once LoadGroovidelics has filled in the specs, so LoadCar runs this walk near its end.
    // If several specs name the actor, the first one wins.
    table->groove = nullptr;
    for (int i = 0; i < gGroove_spec_count; ++i)
      if (gGroove_specs[i].owner != kFunk_owner_free && gGroove_specs[i].actor == actor) {
        table->groove = &gGroove_specs[i];
        break;
      }
  }
  return nullptr;
}

// The level-0 model the actor's name asks for is in no model file of the
// car's folder: named with the model and the folder, as a player would look
// for the file.
[[noreturn]] void RefuseMissingMainModel(const qv_actor* actor, const char* folder) {
  char model[kData_line_size];
  StrCopyBounded(model, actor->identifier ? actor->identifier : "");
  // Follows the two naming rules of FillLodTable, so the message names what was really searched
  // for: "EAGLE.ACT" is reported as "EAGLE", while "EAGLE", having no dot, is reported as
  // "EAGLE0".
  if (char* dot = strrchr(model, '.'))
    *dot = '\0';  // any model of the stem
  else
    strncat(model, "0", sizeof model - strlen(model) - 1);  // the level-0 model
  char text[sizeof model + 64];
  snprintf(text, sizeof text, "Can't find main car model '%s'", model);
  FatalTextInFile(text, folder, 0, false);
}

// Steps 12 and 13: the actor tree with its level-of-detail tables, the shell
// and the main model actor.
void LoadCarActors(tCar_load& load, tCar_spec* car, tStorage_space* space, int first_model) {
  car->car_master_actor = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  if (!car->car_master_actor) FatalError(kFatal_out_of_memory, "car actor");
  car->car_master_actor->t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Identity(&car->car_master_actor->t.t.mat);
  if (gMoving_actors_root) QvActorAdd(gMoving_actors_root, car->car_master_actor);
  char name[kData_line_size], path[kMax_path_length];
  StrCopyBounded(name, load.name);
  // Swaps the four-character extension, as in "STELLA.TXT" to "STELLA.ACT". LoadCar has already
  // refused names of four characters or fewer, so the index cannot go below zero.
  name[strlen(name) - 4] = '\0';
  strcat(name, ".ACT");
  if (PathJoin(path, load.folder, name) != 0) FatalFileNamedAt(kFatal_car_actor, name, nullptr, 0);
  car->car_model_actor = QvActorLoad(path);
  if (!car->car_model_actor) FatalFileNamedAt(kFatal_car_actor, path, nullptr, 0);
  QvActorAdd(car->car_master_actor, car->car_model_actor);
  // A window onto the models this car added to the shared space. Without it, an actor could be
  // given a model of the same name from another opponent's car.
  qv_model* const* models = space->models + first_model;
  int count = CountModels(space) - first_model;
  tTable_fill fill{models, count, car->lod_count};
  FindInActorTree(car->car_model_actor, GiveLodTable, &fill);
  // A folder without a model named exactly SHELL is accepted, and shell_model then stays null.
  car->shell_model = nullptr;
  for (int i = 0; i < count; ++i)
    if (models[i] && models[i]->identifier && strcmp(models[i]->identifier, "SHELL") == 0) {
      car->shell_model = models[i];
      break;
    }
  // The root of the loaded tree must itself be a model actor with a level-0 model, because the
  // main model actor below is made from it. GiveLodTable has to have run by now, since it supplies
  // the table.
  auto* table = static_cast<tLod_table*>(car->car_model_actor->user);
  if (!table || !table->models[0]) RefuseMissingMainModel(car->car_model_actor, load.folder);
  // A separate actor that is not linked into the tree here. It shares the level-0 model with the
  // table but has its own copy of the model actor's matrix, so moving one later does not move the
  // other.
  car->main_model_actor = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  if (!car->main_model_actor) FatalError(kFatal_out_of_memory, "car actor");
  car->main_model_actor->model = table->models[0];
  car->main_model_actor->t.type = QV_TRANSFORM_MATRIX34;
  GetActorMatrix(car->car_model_actor, &car->main_model_actor->t.t.mat);
}

// Step 15: how the models just loaded are prepared.
void PrepareCarModels(tCar_spec* car, tStorage_space* space, int first_model) {
  bool alternative = car->index == kAlternative_car_index || gProgram_state.alternative_mode;
  for (int i = first_model; i < CountModels(space); ++i) {
    qv_model* model = space->models[i];
    if (!model || model->nfaces == 0) continue;
    // In this mode only models that carry the updateable flag are prepared, and they lose it on
    // the way. Otherwise the flags are added and every model with faces is prepared.
    if (alternative) {
      if (!(model->flags & QV_MODF_UPDATEABLE)) continue;
      model->flags &= static_cast<uint16_t>(~(QV_MODF_UPDATEABLE | QV_MODF_KEEP_SOURCE_A));
    } else {
      model->flags |= QV_MODF_SHARE_BY_SOURCE | QV_MODF_KEEP_SOURCE_A | QV_MODF_UPDATEABLE;
    }
    QvModelUpdate(model, QV_MODU_ALL);
  }
}

struct tBlend_collect {
  tCar_spec* car;
  const char* map_name;
  qv_pixelmap* table;
  const char* file;
  int line;  // of the blend pixelmap's name in file
};

void CollectBlendedMaterial(tBlend_collect* c, qv_material* m) {
  if (!m || !m->colour_map || !m->colour_map->identifier || StrCaseCompare(m->colour_map->identifier, c->map_name) != 0)
    return;
  tCar_spec* car = c->car;
  // Many faces use the same material, so it arrives here again and again and must be listed once.
  // Checking for repeats before the limit lets a full list still accept materials it already
  // holds.
  for (int i = 0; i < car->blended_material_count; ++i)
    if (car->blended_materials[i].material == m) return;
  if (car->blended_material_count >= kMax_blended_materials)
    FatalErrorInFile(kFatal_file_corrupted, nullptr, c->file, c->line, false,
                     "more materials to blend than a car holds");
  car->blended_materials[car->blended_material_count++] = {m, 0};
  // A material that already has a blend table keeps it along with its flags, but it is still
  // listed with the car's blended materials.
  if (c->table && !m->index_blend) {
    m->index_blend = c->table;
    m->flags = 0x1020;  // flat and unlit: the lit and smooth bits the folder load set go
    QvMaterialUpdate(m, QV_MATU_ALL);
  }
}

void* CollectFromActor(qv_actor* actor, void* user) {
  auto* table = static_cast<tLod_table*>(actor->user);
  if (!table) return nullptr;
  // Looks at the faces of both detail levels, because the lower level may use materials that the
  // higher one does not. Faces without a material are passed on too and are dropped by
  // CollectBlendedMaterial.
  for (qv_model* model : table->models)
    if (model)
      for (int f = 0; f < model->nfaces; ++f)
        CollectBlendedMaterial(static_cast<tBlend_collect*>(user), model->faces[f].material);
  return nullptr;
}

// Step 16: the reflective (blended) materials.
void ReadBlending(tCar_load& load, tCar_spec* car) {
  char name[kData_line_size] = "";
  ReadString(load.f, name, sizeof name);
  // Noted straight after the name is read, because the percentage read below moves the file on. A
  // material overflow found much later can then still point to the line with the name.
  const int name_line = LineJustRead(load.f);
  // Older files have the name line but no percentage, so the name is read for every version to
  // keep the file in step and then ignored here.
  if (load.version < 2) return;
  int percent = ReadInt(load.f);
  car->blend_pixelmap = QvMapFind(name);
  // The percentage has been read by this point, so a pixelmap that is not found leaves the file at
  // the right line and the car merely without blended materials.
  if (!car->blend_pixelmap) return;
  qv_pixelmap* table = nullptr;
  // At 100 no table is looked up: the matching materials are still collected, but their flags and
  // blending stay as they were loaded.
  if (percent != 100) {
    char table_name[32];
    MakeBlendTableName(percent, table_name, sizeof table_name);
    if (table_name[0]) table = QvTableFind(table_name);
  }
  car->blended_materials =
      static_cast<tBlended_material*>(QvMemCalloc(kMax_blended_materials, sizeof(tBlended_material), kMem_misc));
  if (!car->blended_materials) FatalError(kFatal_out_of_memory, "blended materials");
  tBlend_collect collect{car, car->blend_pixelmap->identifier ? car->blend_pixelmap->identifier : name, table,
                         load.file, name_line};
  FindInActorTree(car->car_model_actor, CollectFromActor, &collect);
}

// Step 17: the animation numbers, offset by the car's funk base.
void ReadAnimationNumbers(tCar_load& load, tCar_spec* car) {
  FILE* f = load.f;
  car->steering_ref_count = CheckedField(f, load.file, ReadInt(f), 0, kMax_steering_refs);
  // A number past every bunch would overflow when offset.
  const auto number = [&](int value) {
    // The lower limit is open because negative numbers are allowed and Offset leaves them alone.
    // Only the upper end is bounded, before the base is added.
    return Offset(CheckedField(f, load.file, value, INT_MIN, kMax_funk_slots * kFunk_slot_size - 1), load.funk_base);
  };
  for (int i = 0; i < car->steering_ref_count; ++i) car->steering_refs[i] = number(ReadInt(f));
  // Each list takes one line of the file, so the order here is the order of the lines. Moving an
  // entry would put one wheel list's numbers into another.
  struct {
    int32_t* refs;
    int count;
  } const lists[] = {{car->wheel_refs_a, 4}, {car->wheel_refs_b, 4},           {car->wheel_refs_c, 2},
                     {car->wheel_refs_d, 2}, {car->driven_wheel_spin_refs, 4}, {car->non_driven_wheel_spin_refs, 4}};
  for (const auto& list : lists) {
    tData_fields l;
    l.Read(f);
    for (int i = 0; i < list.count; ++i) list.refs[i] = number(l.Int(i));
  }
}

// Step 27: the damage units' fire vertices, random once the file has ended.
void ReadFireVertices(tCar_load& load, tCar_spec* car) {
  const qv_model* model = car->main_model_actor->model;
  const qv_prepared_model* prepared = model ? model->prepared : nullptr;
  int prepared_count = 0;
  // Vertices are numbered through all groups of the prepared model in turn, so the total is the
  // sum over the groups.
  if (prepared)
    for (int g = 0; g < prepared->ngroups; ++g) prepared_count += prepared->groups[g].nvertices;
  int i = 0;
  char line[kData_line_size];
  for (; i < kDamage_unit_count && GetDataLine(load.f, line); ++i) {
    int v = atoi(line);
    if (v < 0 || v >= prepared_count) v = 0;
    // The file numbers a vertex as in the source model, and vertex_map leads from each prepared
    // vertex back to that number. The result is the position counted across groups: with groups of
    // 10 and 6 vertices, a match at place 3 of the second gives 10 + 3 = 13. A number in no map
    // gives 0.
    int found = 0, base = 0;
    for (int g = 0; prepared && g < prepared->ngroups && !found; ++g) {
      const qv_prepared_group& group = prepared->groups[g];
      for (int k = 0; k < group.nvertices; ++k)
        if (group.vertex_map && group.vertex_map[k] == v) {
          found = base + k;
          break;
        }
      base += group.nvertices;
    }
    car->fire_vertices[i] = static_cast<uint16_t>(found);
  }
  // Goes on from where the file stopped, so units that were read keep their vertices. The range
  // ends at the last prepared vertex, and a model with none gives 0, as there is nothing to pick
  // from.
  for (; i < kDamage_unit_count; ++i)
    car->fire_vertices[i] = static_cast<uint16_t>(prepared_count > 0 ? RandomInt(0, prepared_count - 1) : 0);
}

// Step 28: camera positions and the materials the cockpit camera turns off.
void ReadCameraSections(tCar_load& load, tCar_spec* car) {
  FILE* f = load.f;
  char word[kData_line_size];
  // Sections may come in any order, and a line with an unknown keyword is passed over. Reading
  // stops at END or at the end of the file, so a file without camera sections is accepted.
  while (GetDataLine(f, word)) {
    // Cuts the line at the first separator, so text after the keyword does not spoil the
    // comparison.
    char* end = word + strcspn(word, kSeparators);
    *end = '\0';
    if (StrCaseCompare(word, "END") == 0) return;
    if (StrCaseCompare(word, "CAMERA_POSITIONS") == 0) {
      for (qv_vector3& p : car->camera_positions) ReadVector3(f, &p);
    } else if (StrCaseCompare(word, "CAMERA_TURN_OFF_MATERIALS") == 0) {
      car->camera_turn_off_count = CheckedField(f, load.file, ReadInt(f), 0, kMax_camera_turn_offs);
      for (int i = 0; i < car->camera_turn_off_count; ++i) {
        tCamera_turn_off& entry = car->camera_turn_off_materials[i];
        char name[kData_line_size] = "";
        ReadString(f, name, sizeof name);
        entry.material = QvMaterialFind(name);
        // Checked before the loop because it bounds the writes into the entry's fixed array of
        // pixelmaps.
        entry.count = CheckedField(f, load.file, ReadInt(f), 0, kMax_turn_off_pixelmaps);
        for (int k = 0; k < entry.count; ++k) {
          ReadString(f, name, sizeof name);
          entry.pixelmaps[k] = QvMapFind(name);
        }
      }
    }
  }
}

// Undoes GiveLodTable and GiveCrushModels for one actor. Clearing model->user makes sure a model
// shared by several tables is released once only, and clearing actor->user makes a second walk
// harmless. The models themselves are not freed here.
void* FreePartRecords(qv_actor* actor, void*) {
  auto* table = static_cast<tLod_table*>(actor->user);
  if (!table) return nullptr;
  for (qv_model* model : table->models) {
    if (!model || !model->user) continue;
    FreeCrushVertexTable(static_cast<tCrush_model*>(model->user));
    model->user = nullptr;
  }
  FreeCrushData(table->crush_data);
  QvMemFree(table);
  actor->user = nullptr;
  return nullptr;
}

}  // namespace

// Cuts the line in place: the fields point into it, so they are valid only as long as the caller's
// buffer is and the original text is lost. Fields beyond max are dropped without an error. With
// "&" as an extra separator, "x>0.5&y<1" gives the two fields "x>0.5" and "y<1".
int SplitDataLine(char* line, const char* extra_separators, char** fields, int max) {
  char separators[32];
  snprintf(separators, sizeof separators, "%s%s", kSeparators, extra_separators ? extra_separators : "");
  int n = 0;
  char* save = nullptr;
  for (char* token = strtok_r(line, separators, &save); token && n < max; token = strtok_r(nullptr, separators, &save))
    fields[n++] = token;
  return n;
}

int ReadDataFields(FILE* f, char* line, char** fields, int max) {
  // The buffer passed in must hold at least kData_line_size characters, since that size is taken
  // on trust from the caller. At the end of the file the result is 0 and the fields are left
  // unset.
  if (!GetDataLine(f, tData_line(line, kData_line_size))) return 0;
  return SplitDataLine(line, nullptr, fields, max);
}

// A field past the end of the line reads as 0, and so does text that is not a number, so callers
// cannot tell either from a real 0.
int FieldInt(const char* const* fields, int count, int i) { return i < count ? atoi(fields[i]) : 0; }
float FieldFloat(FILE* f, const char* const* fields, int count, int i) {
  float v = 0.0f;
  if (i < count) ScanScalar(f, fields[i], &v);
  return v;
}
// A missing field is an empty string, never null, so callers can compare or copy the result
// without a test.
const char* FieldText(const char* const* fields, int count, int i) { return i < count ? fields[i] : ""; }

void CreateCarStorageSpaces() {
  InitStorageSpace(0, &gRace_car_storage, 100, 2, 100, 100, 10);
  // The opponents of a race share this one space, while LoadCarsForRace loads a single car into
  // the first, hence the larger figures.
  InitStorageSpace(0, &gOpponent_car_storage, 1100, 50, 1000, 1000, 50);
}

void DisposeCarStorageSpaces() {
  DisposeStorageSpace(&gRace_car_storage);
  DisposeStorageSpace(&gOpponent_car_storage);
}

void ResetCarFunkSlots() {
  // Starts at 1 because slot 0 is never marked. Cars that still hold a slot keep its number, so
  // this belongs before a new set of cars is loaded, not in the middle of one.
  for (int slot = 1; slot < kMax_funk_slots; ++slot) gFunk_slot_taken[slot] = false;
}

void ReleaseCarFunkSlot(tCar_spec* car) {
  // The local player's slot 0 and numbers out of range are ignored. The car keeps its funk_slot
  // value, so a slot should be released once, when the car goes.
  if (car->funk_slot > 0 && car->funk_slot < kMax_funk_slots) gFunk_slot_taken[car->funk_slot] = false;
}

// Each slot owns a block of kFunk_slot_size numbers: slot 0 starts at 0 and slot 3 at 3 *
// kFunk_slot_size. A car file can thus number its animations from 0 without meeting another car's.
int CarFunkBase(const tCar_spec* car) { return car->funk_slot * kFunk_slot_size; }

int DamageUnitByName(const char* word) {
  for (int i = 0; i < kDamage_unit_count; ++i)
    if (strcmp(word, kDamage_unit_names[i]) == 0) return i;
  return -1;
}

// Each side of the car has a clause count, then per clause a line of conditions, a line with the
// effect count and one line per effect. The arrays are allocated here and belong to the car; a
// side with no clauses has a null pointer and a count of 0.
void ReadDamageClauses(FILE* f, const char* source, tCar_spec* car) {
  for (int side = 0; side < kImpact_sides; ++side) {
    // A clause takes two lines at least: its condition and its effect count.
    int count = ReadRecordCount(f, source, 2);
    car->damage_clause_count[side] = count;
    car->damage_clauses[side] = nullptr;
    if (count == 0) continue;
    // The memory must be zeroed, because the conditions are appended at condition_count, which is
    // not set before the loop.
    auto* clauses = static_cast<tDamage_clause*>(
        QvMemCalloc(static_cast<uint32_t>(count), sizeof(tDamage_clause), kMem_damage_clauses));
    if (!clauses) FatalError(kFatal_out_of_memory, "damage clauses");
    car->damage_clauses[side] = clauses;
    for (int c = 0; c < count; ++c) {
      tDamage_clause& clause = clauses[c];
      char line[kData_line_size];
      char* fields[tData_fields::kMax];
      int n = GetDataLine(f, line) ? SplitDataLine(line, "&", fields, tData_fields::kMax) : 0;
      for (int i = 0; i < n && clause.condition_count < kMax_damage_conditions; ++i) {
        const char* t = fields[i];
        // The first word that does not begin with an axis letter ends the conditions. A line
        // holding just such a word gives a clause with no conditions at all.
        if (t[0] != 'x' && t[0] != 'y' && t[0] != 'z') break;
        if (t[1] != '>' && t[1] != '<') FatalErrorAtLine(f, source, kFatal_damage_condition, nullptr);
        auto& condition = clause.conditions[clause.condition_count++];
        // "x>0.5" becomes axis 0, direction 1 and threshold 0.5; "z<0.2" becomes axis 2, direction
        // 0 and threshold 0.2.
        condition.axis = t[0] - 'x';
        condition.direction = t[1] == '>';
        condition.threshold = 0.0f;
        ScanScalar(f, t + 2, &condition.threshold);
      }
      clause.effect_count = CheckedField(f, source, ReadInt(f), 0, kMax_damage_effects);
      for (int e = 0; e < clause.effect_count; ++e) {
        tData_fields l;
        l.Read(f);
        int unit = DamageUnitByName(l.Text(0));
        // The index is used as a unit number, so an unknown name stops the load here instead of
        // storing -1.
        if (unit < 0) FatalErrorAtLine(f, source, kFatal_unknown_damage, l.Text(0));
        clause.effects[e].damage_unit = unit;
        clause.effects[e].factor = l.Float(1);
      }
    }
  }
}

// Two naming schemes fill the table. A name without a dot, such as "FLWHEEL", takes "FLWHEEL0" and
// "FLWHEEL1", where the digit is the level. A name with a dot takes models of the same stem and
// any extension, ordered by falling vertex count; levels plays no part there. Entries without a
// match stay null.
void FillLodTable(const char* name, qv_model* const* models, int model_count, int levels, qv_model* entries[2]) {
  entries[0] = entries[1] = nullptr;
  const char* dot = strrchr(name, '.');
  size_t stem = dot ? size_t(dot - name) : strlen(name);
  for (int i = 0; i < model_count; ++i) {
    qv_model* model = models[i];
    const char* id = model ? model->identifier : nullptr;
    if (!id || strncmp(id, name, stem) != 0) continue;
    if (!dot) {
      // The stem has matched, so id is at least that long and id[stem] is at worst its terminator,
      // which is no digit. Exactly one digit may follow: "FLWHEEL10" is not a level of "FLWHEEL".
      if (!isdigit(static_cast<unsigned char>(id[stem])) || id[stem + 1] != '\0') continue;
      int d = id[stem] - '0';
      if (d < levels && d < 2) entries[d] = model;
      continue;
    }
    const char* model_dot = strrchr(id, '.');
    // The stems must be equally long, not just begin alike: "CAR2.DAT" has its dot at 4, not 3,
    // and so is no model for "CAR.ACT".
    if (!model_dot || size_t(model_dot - id) != stem) continue;
    // Before the first entry that is empty or has fewer vertices; the last falls off.
    int at = 0;
    while (at < 2 && entries[at] && entries[at]->nvertices >= model->nvertices) ++at;
    // Models with 300, 500 and 100 vertices in that order end as 500, 300: the 500 pushes the 300
    // down and the 100 finds no place. On equal counts the model met first stays ahead.
    if (at >= 2) continue;
    if (at == 0) entries[1] = entries[0];
    entries[at] = model;
  }
}

namespace {

// The crush parts the car's actors hold, as the car's funk sees them.
struct tCrush_part_list {
  tFunk_crush_part parts[kMax_crush_datas];
  int count;
};

void* ListCrushPart(qv_actor* actor, void* user) {
  auto* list = static_cast<tCrush_part_list*>(user);
  // Only parts that have smashables are listed. The entry points at the part's own array rather
  // than copying it, so it is good only while the crush data exists.
  tCrush_data* part = CrushPartOf(actor);
  if (part && part->smashable_count > 0 && list->count < kMax_crush_datas)
    list->parts[list->count++] = {part->smashables, part->smashable_count, actor};
  return nullptr;
}

}  // namespace

// Call this while the actor tree and its models still exist, since the walk reaches the records
// through them. A null actor is accepted.
void FreeCarPartRecords(qv_actor* car_model_actor) {
  if (car_model_actor) FindInActorTree(car_model_actor, FreePartRecords, nullptr);
}

// The car file is read from top to bottom in one pass, and each step must take exactly its own
// lines. The calls that read from it therefore cannot change places, and data a car does not need
// still has to be skipped.
void LoadCar(const char* file_name, int driver, tCar_spec* car, int index, const char* driver_name,
             tStorage_space* space) {
  // 1. Identity, the funk slot and the files.
  tCar_load load{};
  load.name = file_name;
  size_t length = strlen(file_name);
  char folder_name[kData_line_size];
  StrCopyBounded(folder_name, file_name);
  // The name must be longer than its four-character extension, and short enough that the bounded
  // copy was not cut. Otherwise the write below could land outside the buffer or leave a wrong
  // folder name.
  if (length <= 4 || length >= sizeof folder_name) FatalFileNamedAt(kFatal_car_file, file_name, nullptr, 0);
  folder_name[length - 4] = '\0';
  if (PathJoin(load.folder, DataDirectory(), "CARS") != 0 || PathJoin(load.folder, load.folder, folder_name) != 0)
    FatalFileNamedAt(kFatal_car_file, file_name, nullptr, 0);
  if (driver == 8) {
    StrCopyBounded(gProgram_state.player_car_file_name, file_name);
    gProgram_state.player_car_index = index;
  }
  gCurrent_loading_car = car;
  car->driver_is_girl = 0;
  car->driver = driver;
  car->index = index;
  // Must come before anything that uses funk_base, as the animation numbers, funks and grooves in
  // the file are all shifted by it.
  car->funk_slot = TakeFunkSlot(driver);
  load.funk_base = CarFunkBase(car);
  car->ped_effect_radius_squared = strcmp(file_name, "STELLA.TXT") == 0 ? 6.0f : 0.0f;
  char r_path[kMax_path_length] = "";
  OpenCarFiles(load, r_path, sizeof r_path);
  FILE* f = load.f;
  // 2-4. Name, run-time state, damage multiplier.
  ReadIdentity(load, car);
  ResetRunTimeState(car, driver_name);
  car->damage_multiplier = ReadScalar(f);
  SkipDataLine(f);
  // 5. The local player's cockpit; everyone else skips it.
  if (driver == 8) {
    // Both branches have to leave the file just past the cockpit section, where the engine noises
    // are read next.
    ReadCockpit(load, car);
  } else {
    SkipToDataLine(f, "END OF DRIVABLE STUFF");
    car->red_line = 8000;
  }
  // 6-8. Engine noises, stealing, damage clauses, grid images.
  ReadThreeInts(f, &car->engine_noises[0], &car->engine_noises[1], &car->engine_noises[2]);
  // The engine is heard: the sound layer keeps a car whose flag is clear
  // silent, and no other step sets it.
  car->engine_sound_on = 1;
  char word[kData_line_size] = "";
  ReadString(f, word, sizeof word);
  car->can_be_stolen = strcmp(word, "stealworthy") == 0;
  ReadDamageClauses(f, load.file, car);
  tData_fields grid;
  grid.Read(f);
  for (int i = 0; i < 3; ++i) {
    // Refuses a name that is too long, since the bounded copy on the next line would shorten it
    // silently.
    if (strlen(grid.Text(i)) > kMax_grid_image_name) RefuseLine(f, load.file);
    StrCopyBounded(car->grid_image_names[i], grid.Text(i));
  }
  car->grid_image = nullptr;
  // 9-11. The folder's assets, levels of detail and crush data.
  LoadFolderAssets(load, space);
  // Taken after the folder's assets and before its models, so everything from here up in the space
  // belongs to this car. LoadCarActors and PrepareCarModels both work from this mark.
  int first_model = CountModels(space);
  ReadLevelsOfDetail(load, car, space);
  int crush_count = 0;
  tCrush_data* crush_list[kMax_crush_datas];
  car->crush_data = nullptr;
  if (load.version >= 1) {
    char crush_name[kData_line_size] = "", crush_path[kMax_path_length];
    ReadString(f, crush_name, sizeof crush_name);
    if (PathJoin(crush_path, load.folder, crush_name) == 0)
      LoadCrushData(&crush_count, crush_list, crush_path, space, &car->crush_data);
  }
  // 12-15. Actors, shell, main model, crush parts, preparation.
  LoadCarActors(load, car, space, first_model);
  if (load.version >= 1) {
    // The parts loaded above are bound only now because the actors did not exist before.
    // GiveCrushModels in turn needs the tables that LoadCarActors has put on those actors.
    BindCrushDataToActors(car->car_model_actor, &crush_count, crush_list);
    FindInActorTree(car->car_model_actor, GiveCrushModels, nullptr);
  }
  // Has to run before the fire vertices are read, as these are looked up in the main model's
  // prepared groups.
  PrepareCarModels(car, space, first_model);
  // 16-19. Blending, animation numbers, wheel sizes, funk and groove.
  ReadBlending(load, car);
  ReadAnimationNumbers(load, car);
  // The file gives a radius: 0.35 becomes a circumference of about 2.2.
  car->driven_wheel_circumference = 2 * kPi * ReadFloat(f);
  car->non_driven_wheel_circumference = 2 * kPi * ReadFloat(f);
  car->anim_non_player = driver != 8;
  SkipDataLine(f);
  tCrush_part_list crush_parts{};
  // Runs after the crush parts are bound to the actors, so the funks can refer to them. The list
  // lives on the stack, so the span handed over is valid only for the length of the call.
  if (car->car_model_actor) FindInActorTree(car->car_model_actor, ListCrushPart, &crush_parts);
  LoadFunkotronics(f, load.file, index, load.funk_base, std::span(crush_parts.parts, crush_parts.count));
  SkipDataLine(f);
  LoadGroovidelics(f, load.file, index, car->car_master_actor, load.funk_base, 1);
  // 20. To the mechanics.
  if (load.version == 0) {
    // A version 0 file is passed over up to this marker, however many lines that takes. Later
    // versions have a single line to skip here.
    if (!SkipToDataLine(f, "START OF MECHANICS STUFF"))
      FatalTextAtLine(f, load.file, "Can't find old end of crush data comment");
  } else {
    SkipDataLine(f);
  }
  // 21-25. Wheel actors, mechanics, wheels and shapes.
  for (int i = 0; i < 6; ++i) {
    car->wheel_actors[i] = FindActorByName(car->car_master_actor, kWheel_actor_names[i]);
    car->pivot_actors[i] = FindActorByName(car->car_master_actor, kPivot_actor_names[i]);
  }
  ReadMechanics(load, car);
  // 26-28. Rest box, shrapnel, fire vertices, cameras.
  ReadInt(f);
  // Uses the collision object without a test, so ReadMechanics must have given the car one by now.
  car->collision_object->query_bounds = car->collision_object->local_bounds;
  SkipDataLine(f);
  car->shrapnel_material_count = ReadShrapnelColours(f, load.file, car->shrapnel_materials);
  // Every line so far must be there; the fire vertices and cameras may not be.
  if (DataFileEnded(f)) RefuseLine(f, load.file);
  ReadFireVertices(load, car);
  ReadCameraSections(load, car);
  // 29. Close, grooves, default crush parts, crush set-up.
  fclose(load.f);
  fclose(load.r);
  gCurrent_loading_car = nullptr;
  FindInActorTree(car->car_model_actor, GiveGroove, nullptr);
  AddDefaultCrushData(car->car_model_actor, car);
  // The pointer was set to null at the start of the load and may still be null for a car without
  // crush data, hence the test.
  if (car->crush_data) car->crush_data->split = 0;
  SetUpCarCrush(car);
  // Whole as loaded: nothing for a repair or reset to put back.
  car->pristine = 1;
}

void LoadCarsForRace(tRace_info* race) {
  ResetCarFunkSlots();
  // The character picks one of two entries in the tables of car files and player names, so any
  // other value is forced to 0 or 1.
  int character = std::clamp(gProgram_state.player_character, 0, 1);
  // In a network game the player list loaded the player's car, the one the
  // player chose, when the player joined.
  if (gNet_mode == eNet_mode_none) {
    UseRaceScreenMode();
    DiagnosticPrintf("JUST BEFORE LOADING YOUR CAR");
    LoadCar(gGeneral.player_car_file_names[character], 8, &gProgram_state.player_car, character,
            gProgram_state.player_names[character], &gRace_car_storage);
    DiagnosticPrintf("IMMEDIATELY AFTER LOADING YOUR CAR");
    UseMenuScreenMode();
  }
  ChangeCarTexturingLevel(&gRace_car_storage, GetCarTexturingLevel(), 2);
  int poor_sods = 0;
  for (int i = 0; i < race->opponent_count && i < kMax_race_opponents; ++i) {
    tRace_opponent_row& row = race->opponents[i];
    // A row without an opponent (a negative index) has no car; an index past
    // the opponents read would read beyond their table.
    if (row.index < 0 || row.index >= gOpponent_count) continue;
    // Zeroed, so that counts the load only adds to, such as blended_material_count, start at 0.
    auto* car = static_cast<tCar_spec*>(QvMemCalloc(1, sizeof(tCar_spec), kMem_oppo_car_spec));
    if (!car) FatalError(kFatal_out_of_memory, "opponent car");
    row.car = car;
    const tOpponent& opponent = gOpponents[row.index];
    char name[32];
    StrCopyBounded(name, opponent.name);
    // An opponent with the same name as the first default player is renamed "POOR SOD 1", the next
    // one "POOR SOD 2". The counter moves only when the name matches, so the numbers have no gaps.
    if (StrCaseCompare(opponent.name, kDefault_player_names[0]) == 0)
      snprintf(name, sizeof name, "POOR SOD %d", ++poor_sods);
    // Any driver value but 8 makes LoadCar skip the cockpit and take a funk slot from 1 up,
    // leaving slot 0 and the player's records in gProgram_state alone.
    LoadCar(opponent.car_file_name, 6, car, row.index, name, &gOpponent_car_storage);
  }
  // Done once after the loop because it works on the whole space, which by then holds every
  // opponent's materials.
  ChangeCarTexturingLevel(&gOpponent_car_storage, GetCarTexturingLevel(), 2);
}
