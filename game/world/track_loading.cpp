// Loading and freeing a race's track, section by section in file order.
#include "game/world/track_loading.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "engine/scene/qv_scene_files.h"
#include "game/data/registries.h"
#include "game/data/render_options.h"
#include "game/drawing/flics.h"
#include "game/net/network.h"
#include "game/records/root_actors.h"
#include "game/world/additional_stuff.h"
#include "game/world/non_car_files.h"
#include "game/world/special_volumes.h"
#include "game/world/track_columns.h"
#include "physics/zolt/zolt.h"
#include "platform/screen.h"
#include "platform/screen_modes.h"
#include "services/actor_helpers.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/memory_classes.h"
#include "services/pixelmap_helpers.h"
#include "sound/sound_generators.h"

tStorage_space gTrack_storage;
int gTrack_file_version = 0;
float gTrack_scale_factor = 1.0f;
tNon_car_spec* gNon_car_specs = nullptr;
int gNon_car_spec_count = 0;
int gNon_car_table[kMax_non_car_numbers];

tTrack_hooks gTrack_hooks = {};
qv_angle gSky_horizontal_angle;
qv_angle gSky_vertical_angle;
qv_angle gSky_horizon_angle;

namespace {

constexpr const char* kDepth_cue_modes[] = {"dark", "fog", "colour"};

// The hint list: one block per entry, its name copied after it.
struct tHint_block {
  tTexture_hint hint;
  char name[kData_line_size];
};
tHint_block* gHint_list = nullptr;

// Splits a line into words at tab, blank and comma.
int SplitWords(char* line, char** words, int max) {
  int n = 0;
  for (char* w = strtok(line, "\t ,"); w && n < max; w = strtok(nullptr, "\t ,")) words[n++] = w;
  return n;
}

// A count from the file that must lie in 0..max; more would overrun a fixed table.
int ReadBoundedCount(FILE* f, const char* file, int max) {
  int n = ReadInt(f);
  if (n < 0 || n > max) RefuseLine(f, file, "a count past its table");
  return n;
}

void ReadCheckpoints(FILE* f, const char* file, tRace_info* info) {
  info->checkpoint_count = ReadBoundedCount(f, file, kMax_checkpoints);
  for (int i = 0; i < info->checkpoint_count; ++i) {
    tCheckpoint& c = info->checkpoints[i];
    c = {};
    ReadThreeInts(f, &c.values[0], &c.values[1], &c.values[2]);
    c.quad_count = ReadBoundedCount(f, file, kMax_checkpoint_quads);
    qv_vector3 sum{};
    for (int q = 0; q < c.quad_count; ++q) {
      for (int k = 0; k < 4; ++k) {
        ReadVector3(f, &c.quads[q][k]);
        for (int a = 0; a < 3; ++a) sum.v[a] += c.quads[q][k].v[a];
      }
      qv_vector3 e1, e2;
      QvVector3Sub(&e1, &c.quads[q][1], &c.quads[q][0]);
      QvVector3Sub(&e2, &c.quads[q][2], &c.quads[q][0]);
      QvVector3Cross(&c.normals[q], &e1, &e2);
    }
    if (c.quad_count > 0)
      for (int a = 0; a < 3; ++a) c.centre.v[a] = sum.v[a] / static_cast<float>(c.quad_count * 4);
  }
}

void SetAllModelEdgeFlags() {
  for (int i = 0; i < gTrack_storage.models_count; ++i) {
    KeepServicesAlive();
    SetModelEdgeFlags(gTrack_storage.models[i]);
  }
}

// Hides every '&'-named actor of the tree by its render style.
void HideAccessories(qv_actor* actor) {
  FindInActorTree(
      actor,
      [](qv_actor* a, void*) -> void* {
        if (a->identifier && a->identifier[0] == '&') a->render_style = 1;
        return nullptr;
      },
      nullptr);
}

// The placement editor's layer: its name from the track file, then its files.
void LoadAdditionalObjects(FILE* f) {
  char line[kData_line_size] = "";
  ReadString(f, line, sizeof line);
  SetAdditionalStuffFiles(line);
  ReadAdditionalStuff();
}

constexpr eFatal_error kFatal_cant_find_file = 117;

// An animated sky: the animation in memory decoding into the sky texture.
struct tSky_animation {
  tFlic_playback playback;
  void* data;
  uint32_t size;
  int frames;  // in the animation
  int advanced;
  uint32_t last_advance;  // game time
};
tSky_animation gSky_animation;

// Loads the animation, opens it into a new 8-bit texture coloured by the FLIC
// palette and registers that; NULL when the file is not a FLIC. A missing
// file is named with the line of file (f) that names it.
qv_pixelmap* StartSkyAnimation(FILE* f, const char* file, const char* name) {
  tSky_animation& sky = gSky_animation;
  sky = {};
  if (!LoadFlicIntoMemory(name, &sky.data, &sky.size)) FatalErrorAtLine(f, file, kFatal_cant_find_file, name);
  if (OpenFlic(name, -1, &sky.playback, sky.data, sky.size, nullptr, 0, 0, 0) != 0) {
    FreeFlicInMemory(&sky.data, &sky.size);
    return nullptr;
  }
  sky.frames = sky.playback.frames_left;
  qv_pixelmap* pm = AllocatePixelmap(QV_PMT_INDEX_8, (sky.playback.width + 3) & ~3, sky.playback.height, nullptr, 0);
  if (!pm) FatalError(kFatal_out_of_memory, name);
  pm->identifier = QvResStrDup(pm, name);
  pm->map = GetFlicPalette();
  QvPixelmapFill(pm, 0);
  QvMapAdd(pm);
  SetFlicDestination(&sky.playback, pm);
  return pm;
}

void StopSkyAnimation() {
  tSky_animation& sky = gSky_animation;
  if (!sky.data && !sky.playback.open) return;
  if (qv_pixelmap* pm = sky.playback.destination) {
    QvMapRemove(pm);
    QvPixelmapFree(pm);
  }
  CloseFlic(&sky.playback);
  FreeFlicInMemory(&sky.data, &sky.size);
  sky = {};
}

// The sky's name and horizon lines.
void ReadSky(FILE* f, const char* file) {
  char name[kData_line_size] = "";
  ReadString(f, name, sizeof name);
  size_t n = strlen(name);
  if (n >= 4 && StrCaseCompare(name + n - 4, ".FLI") == 0)
    gProgram_state.sky_pixelmap = StartSkyAnimation(f, file, name);
  else
    gProgram_state.sky_pixelmap = QvMapFind(name);
  int height = gProgram_state.sky_pixelmap ? gProgram_state.sky_pixelmap->height : 100;
  int repeat = ReadInt(f);
  // The repeat count divides the turn: 0 would divide by zero. A negative
  // count gives a negative angle, which wraps like every angle.
  if (repeat == 0) RefuseLine(f, file, "a sky repeat count of 0");
  float vertical = ReadScalar(f);
  int horizon_row = ReadInt(f);
  // The horizon angle divides by the sky's height: a sky pixelmap of no rows
  // would divide by zero.
  if (height <= 0) RefuseLine(f, file, "a sky of no height");
  gSky_horizontal_angle =
      static_cast<qv_angle>(static_cast<int>(360.0f / static_cast<float>(repeat) * kQvDegreesToAngle));
  gSky_vertical_angle = QvAngleFromUnits(vertical * kQvDegreesToAngle);
  // Wide enough for any row the file gives; the angle wraps like every angle.
  const int64_t rows_above = static_cast<int64_t>(height) - horizon_row;
  gSky_horizon_angle = static_cast<qv_angle>(rows_above * gSky_vertical_angle / height);
  if (gTrack_hooks.adjust_sky_to_camera) gTrack_hooks.adjust_sky_to_camera();
  if (gTrack_hooks.adjust_depth_cue_to_yon) gTrack_hooks.adjust_depth_cue_to_yon();
}

void ReadDepthCue(FILE* f) {
  int mode = ReadKeywordIndex(f, kDepth_cue_modes, 3);
  gProgram_state.depth_cue_mode = mode;
  ReadTwoInts(f, &gProgram_state.depth_cue_values[0], &gProgram_state.depth_cue_values[1]);
  ReadThreeInts(f, &gProgram_state.fog_colour[0], &gProgram_state.fog_colour[1], &gProgram_state.fog_colour[2]);
  for (int32_t channel : gProgram_state.fog_colour) CheckedField(f, nullptr, channel, 0, 255);
  if (gTrack_hooks.reset_depth_effects) gTrack_hooks.reset_depth_effects();
}

void ReadSpecialScreens(FILE* f, const char* file) {
  const int count = ReadRecordCount(f, file, 1);
  gProgram_state.special_screen_count = count;
  gProgram_state.special_screens = nullptr;
  if (count == 0) return;
  gProgram_state.special_screens = static_cast<tSpecial_screen*>(
      QvMemCalloc(static_cast<uint32_t>(count), sizeof(tSpecial_screen), kMem_special_screen));
  if (!gProgram_state.special_screens) FatalError(kFatal_out_of_memory, file);
  for (int i = 0; i < count; ++i) {
    tSpecial_screen& s = gProgram_state.special_screens[i];
    float v[4] = {};
    char name[kData_line_size] = "";
    char line[kData_line_size];
    if (GetDataLine(f, line)) {
      sscanf(line, "%f%*[\t ,/]%f%*[\t ,/]%f%*[\t ,/]%f%*[\t ,/]%255s", &v[0], &v[1], &v[2], &v[3], name);
    }
    memcpy(s.values, v, sizeof v);
    s.material = name[0] ? QvMaterialFind(name) : nullptr;
  }
}

void ReadMap(FILE* f, tRace_info* info) {
  char name[kData_line_size] = "";
  ReadString(f, name, sizeof name);
  info->map_pixelmap = LoadPixelmapByName(name);
  if (info->map_pixelmap) ConvertPixelmap565To555(info->map_pixelmap, gScreen_pixel_type);
  qv_matrix34& m = info->map_matrix;
  for (int row = 0; row < 4; ++row) ReadThreeScalars(f, &m.m[row][0], &m.m[row][1], &m.m[row][2]);
  const tGraf_spec& spec = kGraf_specs[static_cast<size_t>(gGraf_spec_index)];
  if (spec.width != 640 || spec.height != 480) AdaptMapMatrix(&m, spec.width, spec.height);
}

// Gives every material of a model's prepared groups a shade table, then drops
// the model's source arrays.
void FinishTrackModels() {
  qv_pixelmap* table = nullptr;
  for (int i = 0; i < gTrack_storage.models_count; ++i) {
    qv_model* model = gTrack_storage.models[i];
    if (!(model->flags & (QV_MODF_KEEP_SOURCE_A | QV_MODF_UPDATEABLE))) continue;
    model->flags &= static_cast<uint16_t>(~(QV_MODF_KEEP_SOURCE_A | QV_MODF_UPDATEABLE));
    if (model->prepared)
      for (int g = 0; g < model->prepared->ngroups; ++g) {
        qv_material* m = model->prepared->groups[g].material;
        if (!m || m->index_shade) continue;
        if (!table) table = QvTableFind("VXRENDER.TAB");
        m->index_shade = table;
        QvMaterialUpdate(m, QV_MATU_ALL);
      }
    FreeModelFacesAndVertices(model);
  }
}

void ReadMaterialModifiers(FILE* f, const char* file, tRace_info* info) {
  int count = ReadBoundedCount(f, file, kMaterial_modifier_rows - 1);
  for (int i = 0; i < kMaterial_modifier_rows - 1; ++i)
    info->material_modifiers[i] = {1.0f, 1.0f, 1.0f, 0.0f, 0, 0, 0, 1.0f, 1, nullptr};
  for (int i = 0; i < count; ++i) {
    tMaterial_modifiers& row = info->material_modifiers[i];
    row.first_value = ReadScalar(f);
    row.tyre_road_friction = ReadScalar(f);
    row.down_force = ReadScalar(f);
    row.bumpiness = ReadScalar(f);
    row.tyre_sound = ReadInt(f);
    row.crash_sound = ReadInt(f);
    row.scrape_sound = ReadInt(f);
    row.sparkiness = ReadScalar(f);
    row.smoke_type = ReadInt(f);
    char name[kData_line_size] = "";
    ReadString(f, name, sizeof name);
    if (char* dot = strchr(name, '.')) *dot = '\0';
    row.material = nullptr;
    if (strcmp(name, "none") == 0 || strcmp(name, "NONE") == 0 || strcmp(name, "0") == 0 || strcmp(name, "1") == 0)
      continue;
    char item[kData_line_size + 8];
    snprintf(item, sizeof item, "%s.PIX", name);
    LoadSinglePixelmap(&gTrack_storage, item);
    snprintf(item, sizeof item, "%s.MAT", name);
    row.material = LoadSingleMaterial(&gTrack_storage, item);
  }
  info->material_modifiers[kMaterial_modifier_rows - 1] = {1.0f, 1.0f, 0.0f, 0.0f, -1, 0, 0, 0.0f, 1, nullptr};
  if (gDefault_special_volume) gDefault_special_volume->material_index = kMaterial_modifier_rows - 1;
}

tCollision_object* NewNonCarBody(tNon_car_spec* owner, const char* file) {
  auto* body = static_cast<tCollision_object*>(QvMemCalloc(1, sizeof(tCollision_object), kMem_collision_object));
  if (!body) FatalError(kFatal_out_of_memory, file);
  body->owner = owner;
  body->owner_kind = 1;
  body->collide_mask = 0xFFFF;
  body->ignore_mask = 0;
  owner->collision_object = body;
  return body;
}

void ReadNonCars(FILE* f, const char* file) {
  // A name a line: as many as the file gives (the table of 100 maps their
  // own numbers, which ReadPhysicsObject bounds).
  int count = ReadRecordCount(f, file, 1);
  int smash_names = gTrack_hooks.smash_non_car_name_count ? gTrack_hooks.smash_non_car_name_count() : 0;
  int total = count + smash_names + kActive_non_car_slots;
  gNon_car_specs =
      static_cast<tNon_car_spec*>(QvMemCalloc(static_cast<uint32_t>(total), sizeof(tNon_car_spec), kMem_non_car_spec));
  // Every record is used below, so a failed allocation is fatal whatever the count.
  if (!gNon_car_specs) FatalErrorInFile(kFatal_races_file, nullptr, file, 0, false);
  gNon_car_spec_count = total;
  memset(gNon_car_table, 0, sizeof gNon_car_table);
  for (int i = 0; i < kActive_non_car_slots; ++i) {
    NewNonCarBody(&gNon_car_specs[i], file);
    gNon_car_specs[i].driver = 0;
  }
  for (int i = 0; i < count + smash_names; ++i) {
    tNon_car_spec* spec = &gNon_car_specs[kActive_non_car_slots + i];
    NewNonCarBody(spec, file);
    char name[kData_line_size] = "";
    if (i < count)
      ReadString(f, name, sizeof name);
    else
      StrCopyBounded(name, sizeof name, gTrack_hooks.smash_non_car_name(i - count));
    // A missing name would open the NONCARS folder itself.
    if (!name[0]) RefuseLine(f, file, "a missing non-car name");
    char path[kMax_path_length];
    const bool named = PathJoin(path, DataDirectory(), "NONCARS") == 0 && PathJoin(path, path, name) == 0;
    FILE* object = named ? VXfopen(path, "rt") : nullptr;
    // The line of the track file that names it; a smashable's non-car,
    // named in an earlier section, by the track file alone.
    if (!object) FatalFileNamedAt(107, named ? path : name, file, i < count ? LineJustRead(f) : 0);
    ReadPhysicsObject(object, path, spec);  // refuses a number outside the table
    fclose(object);
    gNon_car_table[spec->index] = i + 1;
  }
  if (gTrack_hooks.free_smash_non_car_names) gTrack_hooks.free_smash_non_car_names();
}

// Gives each non-car actor of the grid the record its number names.
void BindNonCarActors(tTrack_columns* track) {
  for (int i = 0; i < track->non_car_count; ++i) {
    qv_actor* actor = track->non_cars[i];
    const char* id = actor ? actor->identifier : nullptr;
    if (!id || strlen(id) < 3) continue;
    int number = (id[1] - '0') * 10 + (id[2] - '0');
    if (number < 0 || number >= kMax_non_car_numbers) continue;
    // An unloaded number (0 in the table) leads to the last active slot.
    tNon_car_spec* spec = &gNon_car_specs[kActive_non_car_slots - 1 + gNon_car_table[number]];
    tCollision_object* body = spec->collision_object;
    if (!body || body->actor) continue;
    body->actor = actor;
    if (actor->model) {
      qv_bounds3& b = actor->model->bounds;
      for (int a = 0; a < 3; ++a) {
        b.min.v[a] = std::min(b.min.v[a], body->local_bounds.min.v[a]);
        b.max.v[a] = std::max(b.max.v[a], body->local_bounds.max.v[a]);
      }
    }
  }
}

void ReadNetStartPoints(FILE* f, const char* file, tRace_info* info) {
  info->net_start_point_count = ReadBoundedCount(f, file, kMax_net_start_points);
  for (int i = 0; i < info->net_start_point_count; ++i) {
    ReadVector3(f, &info->net_start_points[i].position);
    info->net_start_points[i].heading = ReadScalar(f);
  }
}

void* FreeBoundsData(qv_actor* actor, void*) {
  if ((actor->type == QV_ACTOR_BOUNDS || actor->type == QV_ACTOR_BOUNDS_CORRECT) && actor->type_data) {
    QvResFree(actor->type_data);
    actor->type_data = nullptr;
  }
  return nullptr;
}

void FreeNonCars() {
  if (!gNon_car_specs) return;
  for (int i = 0; i < kActive_non_car_slots && i < gNon_car_spec_count; ++i)
    if (tCollision_object* body = gNon_car_specs[i].collision_object) {
      body->shapes = nullptr;
      body->joint = body->world_joint = nullptr;
    }
  for (int i = 0; i < gNon_car_spec_count; ++i) {
    tNon_car_spec& spec = gNon_car_specs[i];
    if (spec.driver == 4 && spec.car_master_actor) {
      QvActorRemove(spec.car_master_actor);
      QvActorFree(spec.car_master_actor);
    }
    DisposePhysicsBody(spec.collision_object);
  }
  QvMemFree(gNon_car_specs);
  gNon_car_specs = nullptr;
  gNon_car_spec_count = 0;
}

// Vertex groups: vertices closer than 1e-4 share a number, the number (from 1)
// of the first vertex of the group; every vertex not yet in a group starts one
// and takes every later vertex in reach, so a later group may take one over.
// The vertices in reach are found through a hash of positions quantised to
// cells twice that distance wide: all of them lie in the 27 cells around.
constexpr double kGroup_cells_per_unit = 5000.0;  // cells of 2e-4

struct tGroup_cell {
  int64_t x, y, z;
  int32_t first;  // the cell's first vertex; -1 for an empty entry
};

int64_t GroupCellOf(float coordinate) {
  double q = std::floor(static_cast<double>(coordinate) * kGroup_cells_per_unit);
  // Far-off or undefined positions share the cells at the ends; the distance
  // test still decides.
  constexpr double kLimit = 1e15;
  if (!(q >= -kLimit)) q = -kLimit;
  if (q > kLimit) q = kLimit;
  return static_cast<int64_t>(q);
}

size_t GroupCellHash(int64_t x, int64_t y, int64_t z) {
  uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^
               static_cast<uint64_t>(z) * 0x165667B19E3779F9ull;
  return static_cast<size_t>(h ^ h >> 29);
}

void GroupVertices(const qv_model* model, int32_t* group) {
  const int nv = model->nvertices;
  size_t size = 16;
  while (size < static_cast<size_t>(nv) * 2) size *= 2;
  std::vector<tGroup_cell> cells(size, tGroup_cell{0, 0, 0, -1});
  // Each cell's vertices in a list in index order, through next.
  std::vector<int32_t> next(static_cast<size_t>(nv), -1);
  auto find = [&](int64_t x, int64_t y, int64_t z) -> tGroup_cell& {
    for (size_t at = GroupCellHash(x, y, z) & (size - 1);; at = (at + 1) & (size - 1)) {
      tGroup_cell& c = cells[at];
      if (c.first < 0 || (c.x == x && c.y == y && c.z == z)) return c;
    }
  };
  for (int i = nv - 1; i >= 0; --i) {
    const qv_vector3& p = model->vertices[i].p;
    int64_t x = GroupCellOf(p.v[0]), y = GroupCellOf(p.v[1]), z = GroupCellOf(p.v[2]);
    tGroup_cell& c = find(x, y, z);
    if (c.first < 0) c = {x, y, z, -1};
    next[static_cast<size_t>(i)] = c.first;
    c.first = i;
  }
  for (int i = 0; i < nv; ++i) {
    if (group[i] != 0) continue;
    group[i] = i + 1;
    const qv_vector3& p = model->vertices[i].p;
    int64_t x = GroupCellOf(p.v[0]), y = GroupCellOf(p.v[1]), z = GroupCellOf(p.v[2]);
    for (int64_t dx = -1; dx <= 1; ++dx)
      for (int64_t dy = -1; dy <= 1; ++dy)
        for (int64_t dz = -1; dz <= 1; ++dz)
          for (int32_t j = find(x + dx, y + dy, z + dz).first; j >= 0; j = next[static_cast<size_t>(j)]) {
            if (j <= i) continue;
            qv_vector3 d;
            QvVector3Sub(&d, &model->vertices[j].p, &p);
            if (QvVector3Dot(&d, &d) < 1e-8f) group[j] = i + 1;
          }
  }
}

// One corner-to-corner edge of a face, keyed by its corners' group numbers.
struct tEdge_entry {
  uint64_t key;
  int32_t face;
  int32_t edge;  // 0..2: from corner edge to corner edge + 1
};

// Faces f < g meet on edge i of f and edge j of g: g's edge always gets its
// bit; f's gets its bit when g's third corner does not see f's third corner
// above g's plane (a flat or concave join; two-sided faces: flat only).
void MarkSharedEdge(qv_model* model, int f, int i, int g, int j) {
  qv_face& face_f = model->faces[f];
  qv_face& face_g = model->faces[g];
  face_g.flags |= static_cast<uint8_t>(1u << j);
  const qv_vector3& g0 = model->vertices[face_g.vertices[j]].p;
  const qv_vector3& g1 = model->vertices[face_g.vertices[(j + 1) % 3]].p;
  const qv_vector3& g2 = model->vertices[face_g.vertices[(j + 2) % 3]].p;
  const qv_vector3& f2 = model->vertices[face_f.vertices[(i + 2) % 3]].p;
  qv_vector3 e1, e2, n, to_f2;
  QvVector3Sub(&e1, &g2, &g0);
  QvVector3Sub(&e2, &g1, &g0);
  QvVector3Cross(&n, &e1, &e2);
  QvVector3Sub(&to_f2, &f2, &g2);
  float v = QvVector3Dot(&n, &to_f2);
  auto two_sided = [](const qv_face& face) { return face.material && (face.material->flags & QV_MATF_TWO_SIDED) != 0; };
  bool flat_allowed = !(two_sided(face_f) || two_sided(face_g)) || v >= -0.0001f;
  if (v < 0.0001f && flat_allowed) face_f.flags |= static_cast<uint8_t>(1u << i);
}

}  // namespace

const tTexture_hint* TrackTextureHints() { return gHint_list ? &gHint_list->hint : nullptr; }

void CreateTrackStorage() { InitStorageSpace(0, &gTrack_storage, 500, 50, 500, 500, 50); }

void FreeTextureHints() {
  while (gHint_list) {
    tHint_block* next = const_cast<tHint_block*>(reinterpret_cast<const tHint_block*>(gHint_list->hint.next));
    QvMemFree(gHint_list);
    gHint_list = next;
  }
}

const tTexture_hint* ReadTextureHints(FILE* f, const char* path) {
  FreeTextureHints();
  char line[kData_line_size];
  char* words[16];
  int n = GetDataLine(f, line) ? SplitWords(line, words, 16) : 0;
  if (n < 1 || StrCaseCompare(words[0], "VERSION") != 0) FatalErrorAtLine(f, path, 176, "VERSION");
  int version = 0;
  if (n < 2 || sscanf(words[1], "%d", &version) != 1 || version != 1)
    FatalErrorAtLine(f, path, 177, n < 2 ? "" : words[1]);
  tHint_block** tail = &gHint_list;
  while (GetDataLine(f, line)) {
    n = SplitWords(line, words, 16);
    if (n == 0) continue;
    if (StrCaseCompare(words[0], "end") == 0) break;
    auto* block = static_cast<tHint_block*>(QvMemCalloc(1, sizeof(tHint_block), kMem_misc));
    if (!block) FatalError(kFatal_out_of_memory, path);
    StrCopyBounded(block->name, sizeof block->name, words[0]);
    block->hint.name = block->name;
    for (int k = 1; k < n && isalpha(static_cast<unsigned char>(words[k][0])); ++k) {
      if (StrCaseCompare(words[k], "nobilinear") == 0)
        block->hint.flags |= 1;
      else if (StrCaseCompare(words[k], "wrap") == 0)
        block->hint.flags |= 8;
      else
        FatalErrorAtLine(f, path, 178, words[k]);
    }
    *tail = block;
    tail = reinterpret_cast<tHint_block**>(const_cast<tTexture_hint**>(&block->hint.next));
  }
  return TrackTextureHints();
}

void SetModelEdgeFlags(qv_model* model) {
  const int nv = model->nvertices;
  const int nf = model->nfaces;
  if (nv > 0 && nf > 0 && model->vertices && model->faces) {
    std::vector<int32_t> group(static_cast<size_t>(nv), 0);
    GroupVertices(model, group.data());
    // Every edge keyed by its two group numbers, lowest first; a shared edge's
    // entries end up side by side, each face's in face order.
    std::vector<tEdge_entry> edges(static_cast<size_t>(nf) * 3);
    for (int f = 0; f < nf; ++f)
      for (int k = 0; k < 3; ++k) {
        uint32_t a = static_cast<uint32_t>(group[model->faces[f].vertices[k]]);
        uint32_t b = static_cast<uint32_t>(group[model->faces[f].vertices[(k + 1) % 3]]);
        edges[static_cast<size_t>(f) * 3 + static_cast<size_t>(k)] = {
            static_cast<uint64_t>(std::min(a, b)) << 32 | std::max(a, b), f, k};
      }
    std::sort(edges.begin(), edges.end(), [](const tEdge_entry& x, const tEdge_entry& y) {
      return x.key != y.key ? x.key < y.key : x.face != y.face ? x.face < y.face : x.edge < y.edge;
    });
    for (size_t run = 0; run < edges.size();) {
      size_t run_end = run + 1;
      while (run_end < edges.size() && edges[run_end].key == edges[run].key) ++run_end;
      // Every pair of different faces on the edge, the earlier face first.
      for (size_t p = run; p < run_end; ++p)
        for (size_t q = p + 1; q < run_end; ++q)
          if (edges[p].face != edges[q].face)
            MarkSharedEdge(model, edges[p].face, edges[p].edge, edges[q].face, edges[q].edge);
      run = run_end;
    }
  }
  model->flags |= QV_MODF_UPDATEABLE;
  QvModelUpdate(model, QV_MODF_UPDATEABLE);
}

void AdaptMapMatrix(qv_matrix34* m, int width, int height) {
  m->m[3][0] -= 320.0f;
  m->m[3][1] -= 240.0f;
  QvMatrix34PostRotateX(m, 16380);
  QvMatrix34PostScale(m, static_cast<float>(width) * 0.0015625f, 0.0f, static_cast<float>(height) * 0.0020833334f);
  QvMatrix34PostRotateX(m, 49156);
  m->m[3][0] += static_cast<float>(width / 2);
  m->m[3][1] += static_cast<float>(height / 2);
}

void LoadTrackData(const char* file_name, tTrack_columns* track, tRace_info* info) {
  // 1. The texture hints, when the file is there.
  char path[kMax_path_length];
  char hint_file[64];
  snprintf(hint_file, sizeof hint_file, "%s%s",
           gCard_settings.texture_hints_name[0] ? gCard_settings.texture_hints_name[0] : "VOODOO",
           gCard_settings.texture_hints_name[1] ? gCard_settings.texture_hints_name[1] : ".TXT");
  // Through the data-file opener, so that a partial installation reads it from the CD.
  if (PathJoin(path, DataDirectory(), "RACES") == 0 && PathJoin(path, path, hint_file) == 0)
    if (FILE* hints = VXfopen(path, "rt")) {
      ReadTextureHints(hints, path);
      fclose(hints);
    }

  // 2. The track file, in the folder named like it without its extension.
  char folder_name[kData_line_size];
  StrCopyBounded(folder_name, sizeof folder_name, file_name);
  size_t name_length = strlen(folder_name);
  // The folder is the name less its last four characters; a shorter name names none.
  if (name_length <= 4) FatalFileNamedAt(kFatal_races_file, file_name, nullptr, 0);
  folder_name[name_length - 4] = '\0';
  char folder[kMax_path_length];
  if (PathJoin(folder, DataDirectory(), "RACES") != 0 || PathJoin(folder, folder, folder_name) != 0 ||
      PathJoin(path, folder, file_name) != 0)
    FatalFileNamedAt(kFatal_races_file, file_name, nullptr, 0);
  FILE* f = VXfopen(path, "rt");
  if (!f) FatalFileNamedAt(kFatal_races_file, path, nullptr, 0);
  const char* file = path;  // messages name the track file from its data folder on

  // 3. The version, when the first line gives one; else that line is the start point.
  char line[kData_line_size];
  GetDataLine(f, line);
  gTrack_file_version = 0;
  char first[kData_line_size] = "";
  sscanf(line, "%255[^\t ,/]", first);
  if (strcmp(first, "VERSION") == 0) {
    sscanf(line + strlen(first), "%*[\t ,/]%d", &gTrack_file_version);
    GetDataLine(f, line);
  }
  // 4. The start point and heading; 5. race times and laps; 6. completion bonuses.
  info->start_point = {};
  sscanf(line, "%f%*[\t ,/]%f%*[\t ,/]%f", &info->start_point.v[0], &info->start_point.v[1], &info->start_point.v[2]);
  for (float v : info->start_point.v) CheckedScalar(f, file, v, -FLT_MAX, FLT_MAX);  // no NaN or infinity
  info->start_heading = ReadScalar(f);
  ReadThreeInts(f, &info->race_time[0], &info->race_time[1], &info->race_time[2]);
  // The race clock counts milliseconds in 32 bits. A time of 0 or less runs
  // out at the race's first frame.
  for (int32_t seconds : info->race_time) CheckedField(f, file, seconds, INT32_MIN / 1000, INT32_MAX / 1000);
  info->laps = ReadInt(f);
  for (int reason = 0; reason < 3; ++reason)
    ReadThreeInts(f, &info->completion_bonus[reason][0], &info->completion_bonus[reason][1],
                  &info->completion_bonus[reason][2]);
  // 7. Checkpoints.
  ReadCheckpoints(f, file, info);
  KeepServicesAlive();

  // 8. The track folder's assets; 9. the models' edge flags.
  SetCurrentLoadFolder(folder);
  LoadDirectoryPixelmaps(&gTrack_storage, folder);
  LoadDirectoryShadeTables(&gTrack_storage, folder);
  LoadDirectoryMaterials(&gTrack_storage, folder);
  LoadDirectoryModels(&gTrack_storage, folder);
  KeepServicesAlive();
  SetAllModelEdgeFlags();

  // 10. The world actor.
  char actor_file[kData_line_size + 8];
  snprintf(actor_file, sizeof actor_file, "%s.ACT", folder_name);
  char actor_path[kMax_path_length];
  if (PathJoin(actor_path, folder, actor_file) != 0) FatalFileNamedAt(117, actor_file, nullptr, 0);
  track->world_actor = QvActorLoad(actor_path);
  // Every step below works on the world actor: without one the column grid
  // and the root would be handed nothing, so its absence stops the load.
  if (!track->world_actor) FatalFileNamedAt(117, actor_path, nullptr, 0);
  KeepServicesAlive();

  // 11. Smashables; 12. pedestrian spawn materials; 13. the column grid.
  if (gTrack_file_version >= 7) {
    if (gTrack_hooks.read_smashables) gTrack_hooks.read_smashables(f, file, folder);
  } else if (gTrack_hooks.clear_smashables) {
    gTrack_hooks.clear_smashables();
  }
  if (gTrack_hooks.read_ped_spawn_materials) gTrack_hooks.read_ped_spawn_materials(f, file);
  ExtractTrackColumns(track, actor_path);
  if (gTrack_hooks.shrink_ped_array) gTrack_hooks.shrink_ped_array();

  // 14. Accessories and the world under the root.
  if (!GetAccessoryRendering() && gNet_mode == eNet_mode_none) HideAccessories(track->world_actor);
  QvActorAdd(gRoot_actor, track->world_actor);

  // 15. The placement editor's objects; 16, 17. the sky; 18. depth cue.
  LoadAdditionalObjects(f);
  ReadSky(f, file);
  ReadDepthCue(f);
  KeepServicesAlive();

  // 19. Special volumes; 20. sound generators.
  ReadSpecialVolumes(f, file, &gTrack_storage);
  if (gTrack_file_version >= 8) ReadSoundGenerators(f, file, &gTrack_storage);

  // 21. Reflection maps; 22. special screens; 23. the map.
  for (qv_pixelmap*& reflection : gProgram_state.reflection_pixelmaps) {
    char name[kData_line_size] = "";
    ReadString(f, name, sizeof name);
    reflection = QvMapFind(name);
  }
  ReadSpecialScreens(f, file);
  ReadMap(f, info);
  KeepServicesAlive();

  // 24. Funk and groove.
  GetDataLine(f, line);
  if (gTrack_hooks.load_funk) gTrack_hooks.load_funk(f, file);
  GetDataLine(f, line);
  if (gTrack_hooks.load_groove) gTrack_hooks.load_groove(f, file);

  // 25. Shade tables for the prepared groups, then the models' source arrays go.
  FinishTrackModels();
  // 26. Paths; 27. material modifiers; 28, 29. non-car objects.
  if (gTrack_hooks.load_ai_paths) gTrack_hooks.load_ai_paths(f, file);
  if (gTrack_hooks.tag_smashable_models) gTrack_hooks.tag_smashable_models();
  ReadMaterialModifiers(f, file, info);
  ReadNonCars(f, file);
  BindNonCarActors(track);
  KeepServicesAlive();

  // 30. Smoke colours; 31. network start points; 32. track effects; 33. scale.
  if (gTrack_hooks.read_smoke_colours) gTrack_hooks.read_smoke_colours(f);
  ReadNetStartPoints(f, file, info);
  if (gTrack_hooks.load_track_effects) gTrack_hooks.load_track_effects(gTrack_file_version >= 3 ? f : nullptr);
  gTrack_scale_factor = gTrack_file_version >= 5 ? ReadScalar(f) : 1.0f;

  // 34. The closing line names the file.
  char closing[kData_line_size] = "";
  ReadString(f, closing, sizeof closing);
  if (StrCaseCompare(closing, file_name) != 0) RefuseLine(f, file, "a closing name other than the file's");
  fclose(f);
  FreeTextureHints();
}

void FreeTrackData(tTrack_columns* track) {
  FreeAdditionalStuff();
  KeepServicesAlive();
  if (track->world_actor) FindInActorTree(track->world_actor, FreeBoundsData, nullptr);
  DisposeTrackColumns(track);
  EmptyStorageSpace(&gTrack_storage);
  KeepServicesAlive();
  if (track->world_actor) {
    QvActorRemove(track->world_actor);
    QvActorFree(track->world_actor);
  }
  track->world_actor = nullptr;
  gProgram_state.track.world_actor = nullptr;
  if (gRace_info.map_pixelmap) {
    QvPixelmapFree(gRace_info.map_pixelmap);
    gRace_info.map_pixelmap = nullptr;
  }
  FreeSpecialVolumes();
  // The sky and reflection maps were the track's own pixelmaps; an animated
  // sky's texture is freed with its animation.
  StopSkyAnimation();
  gProgram_state.sky_pixelmap = nullptr;
  for (qv_pixelmap*& reflection : gProgram_state.reflection_pixelmaps) reflection = nullptr;
  if (gProgram_state.special_screens) QvMemFree(gProgram_state.special_screens);
  gProgram_state.special_screens = nullptr;
  gProgram_state.special_screen_count = 0;
  KeepServicesAlive();
  FreeNonCars();
}

void AnimateSkyFlic() {
  tSky_animation& sky = gSky_animation;
  if (!sky.playback.open || sky.frames <= 0) return;
  const uint32_t real_now = GetGameTime();
  // A replay running backwards moves the sky on all the same.
  const int64_t now = sky.advanced && real_now < sky.last_advance ? 2 * int64_t{sky.last_advance} - real_now : real_now;
  const int64_t frames = !sky.advanced ? 1 : (now - sky.last_advance) / sky.playback.frame_period % sky.frames;
  qv_pixelmap* pm = sky.playback.destination;
  for (int64_t i = 0; i < frames; ++i) {
    // The sky is coloured by the FLIC palette; the shown palette stays.
    SuppressFlicPalette();
    const int ended = DecodeFlicFrame(&sky.playback);
    AllowFlicPalette();
    if (ended) {
      char name[kFlic_name_size];
      StrCopyBounded(name, sky.playback.name);
      CloseFlic(&sky.playback);
      OpenFlic(name, -1, &sky.playback, sky.data, sky.size, pm, 0, 0, 0);
    }
    sky.advanced = 1;
    sky.last_advance = real_now;
    QvMapUpdate(pm, 0xFFF);
    if (gTrack_hooks.refresh_sky_texture) gTrack_hooks.refresh_sky_texture();
  }
}

void RenderTrackExtras(qv_actor* camera, const qv_matrix34* camera_to_world) {
  RenderVisibleColumns(gRoot_actor, &gProgram_state.track, camera, camera_to_world);
  if (gTrack_additional_actor && gTrack_additional_actor->children) QvZbsSceneRenderAdd(gTrack_additional_actor);
}

void DisposePhysicsBody(tCollision_object* body) {
  if (!body) return;
  // A body freed while the world still holds it would be stepped (and its
  // actor written) on the next physics pass.
  ZoltRemoveBody(body);
  if (body->shapes) ZoltFreeShapeList(body->shapes);
  if (body->joint) ZoltFreeJoint(body->joint);
  if (body->world_joint) ZoltFreeJoint(body->world_joint);
  QvMemFree(body);
}
