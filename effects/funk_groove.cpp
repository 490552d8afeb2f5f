// Reading the funk and groove sections of track and car files into their
// records, and the controlled variables both bind.
#include "effects/funk_groove.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/effects_hooks.h"
#include "effects/track_smashables.h"
#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/data/flic_files.h"
#include "game/data/general_parameters.h"
#include "game/data/registries.h"
#include "game/drawing/flics.h"
#include "game/records/program_state.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_recording.h"
#include "services/actor_helpers.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/memory_classes.h"
#include "services/pixelmap_helpers.h"

tFunk_spec* gFunk_specs = nullptr;
int gFunk_spec_count = 0;
tGroove_spec* gGroove_specs = nullptr;
int gGroove_spec_count = 0;

namespace {

constexpr int kGrow_by = 16;
constexpr const char* kSpeed_kinds[] = {"linear",   "harmonic",   "flash",      "controlled",
                                        "absolute", "continuous", "texturebits"};
constexpr const char* kFunk_activations[] = {"constant", "distance", "lastlap", "otherlaps"};
constexpr const char* kFunk_mappings[] = {"spin", "rock", "throb", "slither", "roll"};
constexpr const char* kFunk_textures[] = {"frames", "flic", "camera", "mirror"};
constexpr const char* kTimings[] = {"approximate", "accurate"};
constexpr const char* kStatic_tracking[] = {"static", "tracking"};
constexpr const char* kLollipops[] = {"xlollipop", "ylollipop", "zlollipop"};
constexpr const char* kGroove_activations[] = {"constant", "distance"};
constexpr const char* kGroove_paths[] = {"straight", "circular"};
constexpr const char* kGroove_objects[] = {"spin", "rock", "throb", "shear"};
constexpr const char* kAxes[] = {"x", "y", "z"};
constexpr const char* kLight_letters = "THBVLRF";

// Each slot holds the address of the record field its variable drives.
float* gVariables[kFunk_variable_count];

bool IsBoundSpeed(int kind) { return kind == kSpeed_controlled || kind == kSpeed_absolute; }

[[noreturn]] void Corrupt(FILE* f, const char* source, const char* why = nullptr) { RefuseLine(f, source, why); }

// The next data line, which the section needs: the end of the file inside
// it is refused.
void NeedLine(FILE* f, const char* source, tData_line line) {
  if (!GetDataLine(f, line)) Corrupt(f, source);
}

int SplitWords(char* line, char** words, int max) {
  int n = 0;
  for (char* w = strtok(line, "\t ,/"); w && n < max; w = strtok(nullptr, "\t ,/")) words[n++] = w;
  return n;
}

// The field variable number drives: none for a negative number or one no
// record binds; a number past the slots is fatal 73.
float* BoundVariable(int number) {
  if (number < 0) return nullptr;
  if (number >= kFunk_variable_count) FatalError(73);
  return gVariables[number];
}

void BindVariable(FILE* f, const char* source, int number, int base, float* field) {
  int slot = number + base;
  if (slot < 0 || slot >= kFunk_variable_count) FatalErrorAtLine(f, source, 72, nullptr);
  gVariables[slot] = field;
  *field = 0;
}

tFunk_bit_list* ReadBitList(FILE* f) {
  char word[kData_line_size] = "";
  ReadString(f, word, sizeof word);
  auto* list = static_cast<tFunk_bit_list*>(QvMemCalloc(1, sizeof(tFunk_bit_list), kMem_funk_spec));
  if (!list) FatalError(kFatal_out_of_memory, "funk bits");
  size_t n = strlen(word);
  if (n > sizeof list->bits) n = sizeof list->bits;
  list->count = static_cast<uint8_t>(n);
  for (size_t i = 0; i < n; ++i) {
    const char* at = word[i] ? strchr(kLight_letters, word[i]) : nullptr;
    list->bits[i] = at ? static_cast<uint8_t>(at - kLight_letters) : 0;
  }
  list->car = gCurrent_loading_car;  // none for a track's lists
  return list;
}

// A frequency in cycles per second as a period in ms (0 stays 0).
float Period(float frequency) { return frequency == 0 ? 0.0f : 1000.0f / frequency; }

// One speed value line for a speed kind: a bound variable, a bit-letter list
// or a frequency kept as its period.
void ReadSpeedValue(FILE* f, const char* source, int kind, int base, float* field, tFunk_bit_list** bits) {
  if (IsBoundSpeed(kind)) {
    BindVariable(f, source, ReadInt(f), base, field);
  } else if (kind == kSpeed_texturebits) {
    if (*bits) QvMemFree(*bits);  // one list per record; a second replaces the first
    *bits = ReadBitList(f);
    *field = 0;
  } else {
    *field = Period(ReadFloat(f));
  }
}

// Speeds for several axes on one line: variable numbers (negative: none)
// for the bound kinds, otherwise frequencies kept as periods.
void ReadAxisSpeeds(FILE* f, const char* source, int kind, int base, float* fields, int count) {
  if (IsBoundSpeed(kind)) {
    int numbers[3] = {-1, -1, -1};
    ReadIntArray(f, count, numbers);
    for (int i = 0; i < count; ++i) {
      fields[i] = 0;
      if (numbers[i] >= 0) BindVariable(f, source, numbers[i], base, &fields[i]);
    }
  } else {
    float frequencies[3] = {};
    ReadScalarArray(f, count, frequencies);
    for (int i = 0; i < count; ++i) fields[i] = Period(frequencies[i]);
  }
}

// Takes a free record of an array that grows by 16, rebasing the variable
// slots that pointed into the old array.
template <typename Record>
Record* TakeRecord(Record*& records, int& count, uint8_t mem_class) {
  for (int i = 0; i < count; ++i)
    if (records[i].owner == kFunk_owner_free) {
      records[i] = Record{};
      return &records[i];
    }
  auto* grown = static_cast<Record*>(QvMemCalloc(static_cast<uint32_t>(count + kGrow_by), sizeof(Record), mem_class));
  if (!grown) FatalError(kFatal_out_of_memory, "funk and groove records");
  if (count) memcpy(grown, records, sizeof(Record) * static_cast<size_t>(count));
  const auto* old_begin = reinterpret_cast<const char*>(records);
  const auto* old_end = old_begin + sizeof(Record) * static_cast<size_t>(count);
  for (float*& slot : gVariables) {
    const auto* at = reinterpret_cast<const char*>(slot);
    if (slot && records && at >= old_begin && at < old_end)
      slot = reinterpret_cast<float*>(reinterpret_cast<char*>(grown) + (at - old_begin));
  }
  if (records) QvMemFree(records);
  records = grown;
  for (int i = count; i < count + kGrow_by; ++i) records[i].owner = kFunk_owner_free;
  Record* taken = &records[count];
  count += kGrow_by;
  *taken = Record{};
  return taken;
}

// ---------------------------------------------------------------- funk

struct tFace_collection {
  qv_material* material;
  tFunk_spec* spec;
  int capacity;  // while filling
};

bool FaceHasMaterial(const qv_face& face, const qv_material* walked, const qv_material* wanted) {
  return (face.material ? face.material : walked) == wanted;
}

int CountFaces(qv_actor* actor, qv_material* material, void* user) {
  auto* c = static_cast<tFace_collection*>(user);
  if (actor->type != QV_ACTOR_MODEL || !actor->model || !actor->model->faces) return 0;
  for (int i = 0; i < actor->model->nfaces; ++i)
    if (FaceHasMaterial(actor->model->faces[i], material, c->material)) ++c->spec->face_count;
  return 0;
}

int FillFaces(qv_actor* actor, qv_material* material, void* user) {
  auto* c = static_cast<tFace_collection*>(user);
  const qv_model* model = actor->model;
  if (actor->type != QV_ACTOR_MODEL || !model || !model->faces) return 0;
  for (int i = 0; i < model->nfaces; ++i) {
    const qv_face& face = model->faces[i];
    if (!FaceHasMaterial(face, material, c->material)) continue;
    if (c->spec->face_count >= c->capacity) return 1;
    tFunk_prox_face& p = c->spec->faces[c->spec->face_count++];
    for (int k = 0; k < 3; ++k) {
      int v = face.vertices[k] < model->nvertices ? face.vertices[k] : 0;
      p.v[k] = model->vertices[v].p;
    }
    qv_vector3 a, b, n;
    QvVector3Sub(&a, &p.v[1], &p.v[0]);
    QvVector3Sub(&b, &p.v[2], &p.v[0]);
    QvVector3Cross(&n, &a, &b);
    float length = QvVector3Length(&n);
    if (length <= 1.0f / 4194304.0f) {
      p.normal = qv_vector3{{1, 0, 0}};
    } else {
      QvVector3Scale(&p.normal, &n, 1.0f / length);
    }
    p.minus_d = -QvVector3Dot(&p.normal, &p.v[0]);
  }
  return 0;
}

// Distance activation: the faces of the world drawn with the record's material.
void CollectProxFaces(tFunk_spec* spec) {
  if (!gRoot_actor) return;
  tFace_collection c{.material = spec->material, .spec = spec, .capacity = 0};
  WalkActorTreeWithMaterial(gRoot_actor, nullptr, CountFaces, &c);
  // The collection holds 500 faces: the first 500 met are taken.
  c.capacity = std::min(spec->face_count, kMax_funk_prox_faces);
  spec->face_count = 0;
  if (c.capacity == 0) return;
  spec->faces = static_cast<tFunk_prox_face*>(
      QvMemCalloc(static_cast<uint32_t>(c.capacity), sizeof(tFunk_prox_face), kMem_funk_prox_array));
  if (!spec->faces) FatalError(kFatal_out_of_memory, "funk faces");
  WalkActorTreeWithMaterial(gRoot_actor, nullptr, FillFaces, &c);
}

// A perspective camera under the world root, from the race camera's values.
qv_actor* AddFunkCamera(float yon_factor, float fov_factor) {
  qv_actor* actor = QvActorAllocate(QV_ACTOR_CAMERA, nullptr);
  if (!actor || !gRoot_actor) FatalError(5);
  auto* camera = static_cast<qv_camera*>(actor->type_data);
  camera->type = QV_CAMERA_PERSPECTIVE;
  camera->field_of_view =
      static_cast<qv_angle>(static_cast<int32_t>(gGeneral.camera_angle * fov_factor * kQvDegreesToAngle));
  camera->hither_z = gGeneral.camera_hither;
  camera->yon_z = gGeneral.camera_yon * yon_factor;
  camera->aspect = 1.0f;
  actor->t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Identity(&actor->t.t.mat);
  if (!QvActorAdd(gRoot_actor, actor)) FatalError(5);
  return actor;
}

void ReadFrames(FILE* f, const char* source, tFunk_spec* spec, int base) {
  tFunk_frames& fr = spec->frames;
  fr.speed_kind = ReadKeywordIndex(f, kSpeed_kinds, 7);
  ReadSpeedValue(f, source, fr.speed_kind, base, &fr.speed, &fr.bits);
  float count = ReadFloat(f);
  if (!(count > -1 && count < kMax_funk_frames + 1)) Corrupt(f, source, "a frame count outside 0 to 8");
  fr.count = static_cast<int32_t>(count);
  for (int i = 0; i < fr.count; ++i) {
    char line[kData_line_size];
    NeedLine(f, source, line);
    char* words[5] = {};
    int n = SplitWords(line, words, 5);
    fr.pixelmaps[i] = n ? QvMapFind(words[0]) : nullptr;
    if (!fr.pixelmaps[i]) FatalErrorAtLine(f, source, 66, nullptr);
    QvMatrix23Identity(&fr.matrices[i]);
    if (n == 5) {
      int a = atoi(words[1]), b = atoi(words[2]), c = atoi(words[3]), d = atoi(words[4]);
      if (a == 0 || c == 0) Corrupt(f, source, "a tile count of 0");  // the tile counts divide
      fr.matrices[i].m[0][0] = 1.0f / static_cast<float>(a);
      fr.matrices[i].m[1][1] = 1.0f / static_cast<float>(c);
      fr.matrices[i].m[2][0] = static_cast<float>(b) / static_cast<float>(a);
      fr.matrices[i].m[2][1] = static_cast<float>(d) / static_cast<float>(c);
      fr.has_matrices = 1;
    }
  }
}

// Opens the animation from memory into the record's picture with its own
// palette; 0 when it is no animation this player decodes.
bool OpenFunkFlic(tFunk_flic& flic) {
  char name[kFlic_name_size];
  StrCopyBounded(name, flic.playback.name);  // opening clears the record
  if (OpenFlicChecked(name, -1, &flic.playback, flic.data, flic.size, flic.pixelmap, 0, 0, 0) != kFlic_ok) return false;
  SetFlicOwnPalette(&flic.playback, flic.palette);
  flic.frame_count = flic.playback.frames_left;
  return flic.frame_count > 0;
}

void StopFunkFlic(tFunk_spec& spec) {
  tFunk_flic& flic = spec.flic;
  CloseFlic(&flic.playback);
  if (flic.pixelmap && spec.material && spec.material->colour_map == flic.pixelmap) {
    spec.material->colour_map = nullptr;
    QvMaterialUpdate(spec.material, QV_MATU_ALL);
  }
  for (qv_pixelmap* pm : {flic.pixelmap, flic.palette})
    if (pm) {
      QvBufferClearPrepared(pm);
      QvPixelmapFree(pm);
    }
  if (flic.data) FreeFlicInMemory(&flic.data, &flic.size);
  flic = tFunk_flic{};
}

// Reads the animation whole and opens it into a new 8-bit picture of its
// size, which becomes the material's colour map; false (nothing kept) when
// the file is missing or no animation. The decoder writes a byte a pixel into
// rows of the rounded width: a picture of a 16-bit screen's type would need
// twice that, so it is 8-bit whatever the screen, coloured by the
// animation's own palette (a 16-bit screen has none to lend). Made top-down
// here, its rows cannot run bottom-up as a screen's may, which the decoder
// could not write.
bool StartFunkFlic(tFunk_spec* spec, const char* name) {
  tFunk_flic& flic = spec->flic;
  if (!LoadFlicIntoMemory(name, &flic.data, &flic.size) || !flic.data) return false;
  StrCopyBounded(flic.playback.name, name);
  flic.palette = AllocatePixelmap(QV_PMT_RGBX_888, 1, 256, nullptr, 0);
  if (!flic.palette || !OpenFunkFlic(flic)) {
    StopFunkFlic(*spec);
    return false;
  }
  // The engine keeps rows to a multiple of 4 bytes: the buffer is the
  // rounded width times the height, and the decoder clips to the picture.
  flic.pixelmap = AllocatePixelmap(QV_PMT_INDEX_8, flic.playback.width, flic.playback.height, nullptr, 0);
  if (!flic.pixelmap) {
    StopFunkFlic(*spec);
    return false;
  }
  QvPixelmapFill(flic.pixelmap, 0);
  flic.pixelmap->map = flic.palette;
  SetFlicDestination(&flic.playback, flic.pixelmap);
  spec->material->colour_map = flic.pixelmap;
  QvMapUpdate(flic.pixelmap, 0xFFF);
  QvMaterialUpdate(spec->material, QV_MATU_ALL);
  return true;
}

void ReadCameras(FILE* f, const char* source, tFunk_spec* spec) {
  tFunk_cameras& cam = spec->camera;
  cam.tracking = ReadKeywordIndex(f, kStatic_tracking, 2);
  float yon_factor = 1, fov_factor = 1;
  ReadTwoFloats(f, &yon_factor, &fov_factor);
  cam.kept = ReadInt(f);
  // A camera takes a line at least; as many as the file gives.
  const int count = ReadRecordCount(f, source, 1);
  if (count > 0) {
    cam.cameras = static_cast<qv_actor**>(QvMemCalloc(static_cast<uint32_t>(count), sizeof(qv_actor*), kMem_misc));
    if (!cam.cameras) FatalError(5);
  }
  for (int i = 0; i < count; ++i) {
    qv_actor* actor = AddFunkCamera(yon_factor, fov_factor);
    cam.cameras[cam.count++] = actor;
    qv_vector3 at{};
    ReadVector3(f, &at);
    if (cam.tracking == 0) {
      float a = 0, b = 0;
      ReadTwoFloats(f, &a, &b);
      const qv_euler euler{.a = static_cast<qv_angle>(static_cast<int32_t>(a * kQvDegreesToAngle)),
                           .b = static_cast<qv_angle>(static_cast<int32_t>((360 - b) * kQvDegreesToAngle)),
                           .c = 0,
                           .order = QV_EULER_YXZ_R};
      QvEulerToMatrix34(&actor->t.t.mat, &euler);
    }
    for (int k = 0; k < 3; ++k) actor->t.t.mat.m[3][k] = at.v[k];
  }
}

// A mirror over the record's faces: its camera, the reflection in the first
// face's plane and texture coordinates that span the faces' rectangle.
void ReadMirror(FILE* f, const char* source, tFunk_spec* spec) {
  tFunk_mirror& mirror = spec->mirror;
  if (spec->face_count == 0) {
    char line[kData_line_size];
    NeedLine(f, source, line);
    NeedLine(f, source, line);
    return;
  }
  mirror.yon = ReadFloat(f) * gGeneral.camera_yon;
  mirror.kept = ReadInt(f);
  mirror.camera = AddFunkCamera(2.0f, 1.0f);
  const tFunk_prox_face& first = spec->faces[0];
  const qv_vector3& n = first.normal;
  const float d = first.minus_d;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) mirror.reflection.m[r][c] = (r == c ? 1.0f : 0.0f) - 2 * n.v[r] * n.v[c];
    mirror.reflection.m[3][r] = -2 * d * n.v[r];
  }
  qv_vector3 e, e_cross_n;
  QvVector3Sub(&e, &first.v[1], &first.v[0]);
  QvVector3Cross(&e_cross_n, &e, &n);
  const qv_vector3* basis[3] = {&e, &n, &e_cross_n};
  auto Project = [&](const qv_vector3& p) {
    qv_vector3 q;
    for (int r = 0; r < 3; ++r) q.v[r] = QvVector3Dot(basis[r], &p);
    return q;
  };
  mirror.min = mirror.max = Project(first.v[0]);
  for (int i = 0; i < spec->face_count; ++i)
    for (const qv_vector3& v : spec->faces[i].v) {
      qv_vector3 q = Project(v);
      for (int k = 0; k < 3; ++k) {
        mirror.min.v[k] = std::fmin(mirror.min.v[k], q.v[k]);
        mirror.max.v[k] = std::fmax(mirror.max.v[k], q.v[k]);
      }
    }
  // The rectangle's sides divide the texture coordinates.
  if (!(mirror.max.v[0] > mirror.min.v[0]) || !(mirror.max.v[2] > mirror.min.v[2]))
    Corrupt(f, source, "a mirror whose faces span no area");
  struct tMirror_map {
    const tFunk_mirror* mirror;
    const qv_material* material;
    decltype(Project)* project;
  } map{&mirror, spec->material, &Project};
  WalkActorTreeWithMaterial(
      gRoot_actor, nullptr,
      [](qv_actor* actor, qv_material* material, void* user) {
        auto* m = static_cast<tMirror_map*>(user);
        qv_model* model = actor->model;
        if (actor->type != QV_ACTOR_MODEL || !model || !model->faces) return 0;
        for (int i = 0; i < model->nfaces; ++i) {
          const qv_face& face = model->faces[i];
          if (!FaceHasMaterial(face, material, m->material)) continue;
          for (uint16_t v : face.vertices) {
            if (v >= model->nvertices) continue;
            qv_vector3 q = (*m->project)(model->vertices[v].p);
            model->vertices[v].map.v[0] = (q.v[0] - m->mirror->min.v[0]) / (m->mirror->max.v[0] - m->mirror->min.v[0]);
            model->vertices[v].map.v[1] = (q.v[2] - m->mirror->min.v[2]) / (m->mirror->max.v[2] - m->mirror->min.v[2]);
          }
        }
        return 0;
      },
      &map);
}

// The material a record names: a crush part's smashable of that name (which
// then knows the record as its funk), else the registry's.
qv_material* FunkMaterial(const char* name, int index, std::span<const tFunk_crush_part> parts) {
  for (const tFunk_crush_part& part : parts)
    for (int i = 0; i < part.count && part.smashables; ++i) {
      tSmashable_info& s = part.smashables[i];
      if (strcmp(s.name, name) != 0) continue;
      s.funk_index = index;
      // A car's smashables take their materials when its crush is set up,
      // after its funk is read: until then the part's own models hold it.
      if (s.material) return s.material;
      return part.actor ? FindMaterialInActorTree(name, part.actor, 0) : nullptr;
    }
  return QvMaterialFind(name);
}

void ReadFunkRecord(FILE* f, const char* source, char* line, int owner, int base,
                    std::span<const tFunk_crush_part> parts) {
  tFunk_spec* spec = TakeRecord(gFunk_specs, gFunk_spec_count, kMem_funk_spec);
  spec->owner = owner;
  // The material, "multiple" naming one of several of that name in turn.
  char* words[2] = {};
  int n = SplitWords(line, words, 2);
  spec->material = n ? FunkMaterial(words[0], static_cast<int>(spec - gFunk_specs), parts) : nullptr;
  if (!spec->material) FatalErrorAtLine(f, source, 64, n ? words[0] : "");
  if (n == 2 && strcmp(words[1], "multiple") == 0 && spec->material->identifier) {
    QvResFree(spec->material->identifier);
    spec->material->identifier = nullptr;
  }
  spec->activation = ReadKeywordIndex(f, kFunk_activations, 4);
  if (spec->activation == kFunk_distance) CollectProxFaces(spec);

  // The mapping animation.
  spec->mapping_kind = ReadKeywordIndex(f, kFunk_mappings, 5);
  if (spec->mapping_kind >= 0) {
    int kind = spec->mapping_speed_kind = ReadKeywordIndex(f, kSpeed_kinds, 7);
    float* m = spec->mapping;
    switch (spec->mapping_kind) {
      case kFunk_spin:
        ReadSpeedValue(f, source, kind, base, &m[0], &spec->mapping_bits);
        break;
      case kFunk_rock:
        ReadSpeedValue(f, source, kind, base, &m[0], &spec->mapping_bits);
        m[3] = ReadFloat(f);
        ReadTwoPercents(f, &m[1], &m[2]);
        break;
      case kFunk_throb:
      case kFunk_slither: {
        ReadAxisSpeeds(f, source, kind, base, &m[0], 2);
        float* amplitude = spec->mapping_kind == kFunk_throb ? &m[4] : &m[2];
        ReadTwoPercents(f, &amplitude[0], &amplitude[1]);
        if (spec->mapping_kind == kFunk_throb) ReadTwoPercents(f, &m[2], &m[3]);
        if (kind != kSpeed_controlled)
          for (int a = 0; a < 2; ++a)
            if (m[a] == 0) {
              m[a] = 1;
              amplitude[a] = 0;
            }
        break;
      }
      case kFunk_roll:
        ReadAxisSpeeds(f, source, kind, base, &m[0], 2);
        break;
    }
  }

  // The lighting animation: low and high ka, kd, ks kept as mid and half-range.
  spec->lighting_speed_kind = ReadKeywordIndex(f, kSpeed_kinds, 7);
  if (spec->lighting_speed_kind >= 0) {
    ReadSpeedValue(f, source, spec->lighting_speed_kind, base, &spec->lighting_speed, &spec->lighting_bits);
    float low[3] = {}, high[3] = {};
    ReadThreePercents(f, &low[0], &low[1], &low[2]);
    ReadThreePercents(f, &high[0], &high[1], &high[2]);
    for (int k = 0; k < 3; ++k) {
      spec->lighting[2 * k] = (low[k] + high[k]) / 2;
      spec->lighting[2 * k + 1] = (high[k] - low[k]) / 2;
    }
  }

  // The texture animation.
  spec->texture_kind = ReadKeywordIndex(f, kFunk_textures, 4);
  if (spec->texture_kind == kFunk_frames || spec->texture_kind == kFunk_flic)
    spec->texture_timing = ReadKeywordIndex(f, kTimings, 2);
  switch (spec->texture_kind) {
    case kFunk_frames:
      ReadFrames(f, source, spec, base);
      break;
    case kFunk_flic: {
      char name[kData_line_size] = "";
      ReadString(f, name, sizeof name);
      // A file that cannot be read turns the animation off.
      if (gProgram_state.alternative_mode || !StartFunkFlic(spec, name)) spec->texture_kind = -1;
      break;
    }
    case kFunk_camera:
      ReadCameras(f, source, spec);
      break;
    case kFunk_mirror:
      ReadMirror(f, source, spec);
      break;
  }
}

// ---------------------------------------------------------------- groove

// Where the actor stands in its parent: every transform but the identity
// keeps its translation in the matrix's last row.
qv_vector3 ActorPosition(const qv_actor* actor) {
  if (actor->t.type == QV_TRANSFORM_IDENTITY) return qv_vector3{};
  const qv_scalar* t = actor->t.t.mat.m[3];
  return qv_vector3{{t[0], t[1], t[2]}};
}

// A centre line; all three 0 stands for the actor's own position.
void ReadCentre(FILE* f, float* centre, const qv_actor* actor) {
  ReadThreeFloats(f, &centre[0], &centre[1], &centre[2]);
  if (centre[0] == 0 && centre[1] == 0 && centre[2] == 0) {
    qv_vector3 at = ActorPosition(actor);
    for (int k = 0; k < 3; ++k) centre[k] = at.v[k];
  }
}

qv_actor* gProxy_actor = nullptr;

// The one proxy actor, made on first need under the hidden holder.
qv_actor* ProxyActor() {
  if (gProxy_actor) return gProxy_actor;
  gProxy_actor = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  if (!gProxy_actor) FatalError(kFatal_out_of_memory, "PROXY.DAT");
  if (qv_model* model = LoadModelByName("PROXY.DAT")) gProxy_actor->model = QvModelAdd(model);
  gProxy_actor->t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Identity(&gProxy_actor->t.t.mat);
  if (qv_actor* holder = gUnrendered_actors_root ? gUnrendered_actors_root : gRoot_actor)
    QvActorAdd(holder, gProxy_actor);
  return gProxy_actor;
}

void ReadGrooveRecord(FILE* f, const char* source, char* line, int owner, qv_actor* root, int base, int allow_proxy) {
  tGroove_spec* spec = TakeRecord(gGroove_specs, gGroove_spec_count, kMem_groove_spec);
  spec->owner = owner;
  char* words[1] = {};
  int n = SplitWords(line, words, 1);
  spec->actor = n && root ? FindActorByName(root, words[0]) : nullptr;
  // A car may name an actor it lacks: the proxy moves in its place.
  if (!spec->actor && (allow_proxy || gProgram_state.alternative_mode)) spec->actor = ProxyActor();
  if (!spec->actor) FatalErrorAtLine(f, source, 65, n ? words[0] : "");
  qv_actor* actor = spec->actor;
  spec->lollipop = ReadKeywordIndex(f, kLollipops, 3);
  spec->activation = ReadKeywordIndex(f, kGroove_activations, 2);
  spec->path_kind = ReadKeywordIndex(f, kGroove_paths, 2);
  if (spec->path_kind >= 0) {
    spec->path_speed_kind = ReadKeywordIndex(f, kSpeed_kinds, 7);
    if (spec->path_kind == kGroove_straight) {
      ReadCentre(f, &spec->path[3], actor);
      ReadSpeedValue(f, source, spec->path_speed_kind, base, &spec->path_speed, &spec->bits);
      ReadThreeFloats(f, &spec->path[0], &spec->path[1], &spec->path[2]);
    } else {
      ReadCentre(f, &spec->path[1], actor);
      ReadSpeedValue(f, source, spec->path_speed_kind, base, &spec->path_speed, &spec->bits);
      spec->path[0] = ReadFloat(f);
      spec->path_axis = ReadKeywordIndex(f, kAxes, 3);
    }
  }
  spec->path_position = ActorPosition(actor);

  spec->object_kind = ReadKeywordIndex(f, kGroove_objects, 4);
  if (spec->object_kind >= 0) {
    int kind = spec->object_speed_kind = ReadKeywordIndex(f, kSpeed_kinds, 7);
    float* o = spec->object;
    switch (spec->object_kind) {
      case kGroove_spin:
      case kGroove_rock:
        ReadSpeedValue(f, source, kind, base, &o[0], &spec->bits);
        ReadVector3(f, &spec->object_centre);
        spec->object_axis = ReadKeywordIndex(f, kAxes, 3);
        if (spec->object_kind == kGroove_rock) o[1] = ReadFloat(f);
        break;
      case kGroove_throb:
      case kGroove_shear:
        ReadAxisSpeeds(f, source, kind, base, &o[0], 3);
        ReadVector3(f, &spec->object_centre);
        ReadThreePercents(f, &o[3], &o[4], &o[5]);
        break;
    }
  }
}

// Reads a section's records: "NEXT <name>" before every record but the
// first, the end marker after the last. Every file with these sections goes
// on after them (a groove section follows the funk, more of the track or car
// file the groove): one that ends inside a section is cut short, and is
// refused where it ends rather than by whatever reads next.
template <typename ReadRecord>
void ReadSection(FILE* f, const char* source, const char* next, const char* end, int error, ReadRecord read) {
  char line[kData_line_size];
  for (int records = 0;; ++records) {
    NeedLine(f, source, line);
    if (strcmp(line, end) == 0) return;
    if (records > 0) {
      if (strcmp(line, next) != 0) FatalErrorAtLine(f, source, error, nullptr);
      NeedLine(f, source, line);
    }
    read(line);
    KeepServicesAlive();
  }
}

void FreeFunkRecord(tFunk_spec& spec) {
  if (spec.faces) QvMemFree(spec.faces);
  for (tFunk_bit_list* list : {spec.mapping_bits, spec.lighting_bits, spec.frames.bits})
    if (list) QvMemFree(list);
  if (spec.flic.data) StopFunkFlic(spec);
  for (int i = 0; i < spec.camera.count; ++i) {
    QvActorRemove(spec.camera.cameras[i]);
    QvActorFree(spec.camera.cameras[i]);
  }
  if (spec.camera.cameras) QvMemFree(spec.camera.cameras);
  if (spec.mirror.camera) {
    QvActorRemove(spec.mirror.camera);
    QvActorFree(spec.mirror.camera);
  }
  spec = tFunk_spec{};
  spec.owner = kFunk_owner_free;
}

void FreeGrooveRecord(tGroove_spec& spec) {
  if (spec.bits) QvMemFree(spec.bits);
  spec = tGroove_spec{};
  spec.owner = kFunk_owner_free;
}

}  // namespace

void LoadFunkotronics(FILE* f, const char* source, int owner, int variable_base,
                      std::span<const tFunk_crush_part> crush_parts) {
  ReadSection(f, source, "NEXT FUNK", "END OF FUNK", 62,
              [&](char* line) { ReadFunkRecord(f, source, line, owner, variable_base, crush_parts); });
}

void LoadGroovidelics(FILE* f, const char* source, int owner, qv_actor* root, int variable_base, int allow_proxy) {
  ReadSection(f, source, "NEXT GROOVE", "END OF GROOVE", 63,
              [&](char* line) { ReadGrooveRecord(f, source, line, owner, root, variable_base, allow_proxy); });
}

qv_actor* GetGrooveProxyActor() { return gProxy_actor; }

namespace {

int FindSection(FILE* f, const char* start) {
  rewind(f);
  char line[kData_line_size];
  while (GetDataLine(f, line))
    if (strcmp(line, start) == 0) return 1;
  return 0;
}

// What a wrecked car still drives.
bool FunkSurvivesWreck(const tFunk_spec& spec) {
  if (spec.mapping_kind >= 0 && IsBoundSpeed(spec.mapping_speed_kind)) return true;
  if (spec.lighting_speed_kind >= 0 && IsBoundSpeed(spec.lighting_speed_kind)) return true;
  return spec.texture_kind == kFunk_frames &&
         (spec.frames.speed_kind == kSpeed_controlled || spec.frames.speed_kind == kSpeed_texturebits);
}

bool GrooveSurvivesWreck(const tGroove_spec& spec) {
  return (spec.path_kind >= 0 && IsBoundSpeed(spec.path_speed_kind)) ||
         (spec.object_kind >= 0 && IsBoundSpeed(spec.object_speed_kind));
}

}  // namespace

int FindFunkSection(FILE* f) { return FindSection(f, "START OF FUNK"); }
int FindGrooveSection(FILE* f) { return FindSection(f, "START OF GROOVE"); }

void KillFunkotronics(int owner) {
  for (int i = 0; i < gFunk_spec_count; ++i)
    if (gFunk_specs[i].owner == owner && !FunkSurvivesWreck(gFunk_specs[i])) gFunk_specs[i].owner = kFunk_owner_free;
}

void KillGroovidelics(int owner) {
  for (int i = 0; i < gGroove_spec_count; ++i)
    if (gGroove_specs[i].owner == owner && !GrooveSurvivesWreck(gGroove_specs[i])) FreeGrooveRecord(gGroove_specs[i]);
}

void SetFunkRunning(int index, int running) {
  if (index < 0 || index >= gFunk_spec_count) return;
  gFunk_specs[index].stopped = running ? 0 : 1;
  if (!gGame_clock.replay_playing) PipeFunkControl(static_cast<uint32_t>(index), running ? 1 : 0);
}

void StopFunk(int index) { SetFunkRunning(index, 0); }
void StartFunk(int index) { SetFunkRunning(index, 1); }

void KillGroovesOfActor(const qv_actor* actor) {
  for (int i = 0; i < gGroove_spec_count; ++i)
    if (gGroove_specs[i].owner != kFunk_owner_free && gGroove_specs[i].actor == actor)
      FreeGrooveRecord(gGroove_specs[i]);
}

namespace {

int FirstGrooveOf(const qv_actor* actor) {
  for (int i = 0; i < gGroove_spec_count; ++i)
    if (gGroove_specs[i].owner != kFunk_owner_free && gGroove_specs[i].actor == actor) return i;
  return gGroove_spec_count;
}

}  // namespace

int PauseGroove(const qv_actor* actor, int bits) {
  const int i = FirstGrooveOf(actor);
  if (i < gGroove_spec_count) gGroove_specs[i].pause_bits |= bits;
  return i;
}

int UnpauseGroove(const qv_actor* actor, int bits) {
  const int i = FirstGrooveOf(actor);
  if (i < gGroove_spec_count) gGroove_specs[i].pause_bits &= ~bits;
  return i;
}

void RestoreGrooveState(int index, const qv_matrix34* matrix, int path_state, int object_state, float path_target,
                        float object_target) {
  if (index < 0 || index >= gGroove_spec_count || gGroove_specs[index].owner == kFunk_owner_free) return;
  tGroove_spec& g = gGroove_specs[index];
  g.path_state = path_state;
  g.object_state = object_state;
  g.path_target = path_target;
  g.object_target = object_target;
  if (g.actor) {
    g.actor->t.type = QV_TRANSFORM_MATRIX34;
    g.actor->t.t.mat = *matrix;
  }
}

void DisposeFunkotronics(int owner) {
  for (int i = 0; i < gFunk_spec_count; ++i)
    if (gFunk_specs[i].owner == owner) {
      FreeFunkRecord(gFunk_specs[i]);
      KeepServicesAlive();
    }
}

void DisposeGroovidelics(int owner) {
  for (int i = 0; i < gGroove_spec_count; ++i)
    if (gGroove_specs[i].owner == owner) {
      FreeGrooveRecord(gGroove_specs[i]);
      KeepServicesAlive();
    }
}

namespace {

const tFunk_race_view* gRace_view = nullptr;
float gActivation_range_squared = 0;
float gGroove_time = 0;  // the game time of the last groove step

// The wave's phase within its period.
float Phase(float t, float period) { return std::fmod(t, period) / period; }

// The sum of 2^j over the list's letters j whose light bit the owner car has
// set; a track's lists have no car and are worth 0.
float BitValue(const tFunk_bit_list* list) {
  if (!list || !list->car) return 0;
  float value = 0;
  for (int j = 0; j < list->count; ++j)
    if (list->bits[j] < 32 && (list->car->light_bits >> list->bits[j] & 1)) value += std::ldexp(1.0f, j);
  return value;
}

// An angle in 65536ths of a turn as the engine's wrapping angle; a value
// that is not finite (a wild variable or file value) counts as 0.
qv_angle ToAngle(float units) {
  if (!std::isfinite(units)) return 0;
  return static_cast<qv_angle>(static_cast<int32_t>(std::fmod(units, 65536.0f)));
}

bool DistanceActive(const tFunk_spec& spec) {
  if (!gRace_view || !gRace_view->player_position || !gRace_view->camera_to_world) return false;
  const qv_matrix34& c = *gRace_view->camera_to_world;
  const qv_vector3 camera{{c.m[3][0], c.m[3][1], c.m[3][2]}};
  const qv_vector3 z_axis{{c.m[2][0], c.m[2][1], c.m[2][2]}};
  for (int i = 0; i < spec.face_count; ++i) {
    const tFunk_prox_face& face = spec.faces[i];
    for (const qv_vector3& v : face.v) {
      qv_vector3 from_player, from_camera;
      QvVector3Sub(&from_player, &v, gRace_view->player_position);
      if (QvVector3LengthSquared(&from_player) > gActivation_range_squared) continue;
      QvVector3Sub(&from_camera, &v, &camera);
      if (QvVector3Dot(&face.normal, &from_camera) < 0 && QvVector3Dot(&from_camera, &z_axis) < 0) return true;
    }
  }
  return false;
}

bool FunkActive(const tFunk_spec& spec) {
  switch (spec.activation) {
    case kFunk_constant:
      return true;
    case kFunk_distance:
      return DistanceActive(spec);
    case kFunk_lastlap:
      return gRace_view && gRace_view->player_lap >= gRace_view->race_laps;
    case kFunk_otherlaps:
      return gRace_view && gRace_view->player_lap < gRace_view->race_laps;
    default:
      return false;
  }
}

// Turns about a point of the texture: translate there, apply, translate back.
template <typename Apply>
void AboutPoint(qv_matrix23* m, float u, float v, Apply apply) {
  QvMatrix23Translate(m, -u, -v);
  apply(m);
  QvMatrix23PostTranslate(m, u, v);
}

void AnimateMapping(tFunk_spec& spec, float t) {
  qv_matrix23* m = &spec.material->map_transform;
  const float* p = spec.mapping;
  const int kind = spec.mapping_speed_kind;
  const tFunk_bit_list* bits = spec.mapping_bits;
  switch (spec.mapping_kind) {
    case kFunk_spin: {
      // A bound value is folded into one turn (a controlled value counts
      // turns); the clock's kinds keep their period, so that they turn steadily.
      float s = !IsBoundSpeed(kind) ? p[0] : p[0] > 0 ? 1 - (p[0] - std::floor(p[0])) : -p[0] - std::floor(-p[0]);
      qv_angle angle = ToAngle(FunkWave(kind, s, 65536, t, bits));
      AboutPoint(m, 0.5f, 0.5f, [&](qv_matrix23* r) { QvMatrix23PostRotate(r, angle); });
      break;
    }
    case kFunk_rock: {
      // Into 0..360 by the remainder, which also ends for huge angles.
      float degrees = std::fmod(FunkWave(kind, p[0], p[3], t, bits), 360.0f);
      if (degrees < 0) degrees += 360;
      qv_angle angle = ToAngle(degrees * kQvDegreesToAngle);
      AboutPoint(m, p[1], p[2], [&](qv_matrix23* r) { QvMatrix23PostRotate(r, angle); });
      break;
    }
    case kFunk_throb: {
      float su = 1 + FunkWave(kind, p[0], p[4], t, bits), sv = 1 + FunkWave(kind, p[1], p[5], t, bits);
      AboutPoint(m, p[2], p[3], [&](qv_matrix23* r) { QvMatrix23PostScale(r, su, sv); });
      break;
    }
    case kFunk_slither:
      m->m[2][0] = FunkWave(kind, p[0], p[2], t, bits);
      m->m[2][1] = FunkWave(kind, p[1], p[3], t, bits);
      break;
    case kFunk_roll:
      m->m[2][0] = FunkWave(kind, p[0], 1, t, bits);
      m->m[2][1] = FunkWave(kind, p[1], 1, t, bits);
      break;
    default:
      return;
  }
  QvMaterialUpdate(spec.material, QV_MATU_MAP_TRANSFORM);
}

void AnimateLighting(tFunk_spec& spec, float t) {
  const int kind = spec.lighting_speed_kind;
  const float* l = spec.lighting;
  spec.material->ka = l[0] + FunkWave(kind, spec.lighting_speed, l[1], t, spec.lighting_bits);
  spec.material->kd = l[2] + FunkWave(kind, spec.lighting_speed, l[3], t, spec.lighting_bits);
  spec.material->ks = l[4] + FunkWave(kind, spec.lighting_speed, l[5], t, spec.lighting_bits);
}

void AnimateFrames(tFunk_spec& spec, float t) {
  tFunk_frames& fr = spec.frames;
  if (fr.count <= 0) return;
  if (spec.texture_timing == 1) {
    // Every kind's frame is its wave over the frame count, truncated towards
    // zero; one that falls outside the list (a linear or harmonic wave of -1
    // or below) keeps the frame shown.
    float index = FunkWave(fr.speed_kind, fr.speed, static_cast<float>(fr.count), t, fr.bits);
    if (index > -1 && index < static_cast<float>(fr.count)) fr.current = static_cast<int32_t>(index);
  } else if (t - spec.last_change_time >= fr.speed) {
    spec.last_change_time = t;
    fr.current = (fr.current + 1) % fr.count;
  }
  qv_material* m = spec.material;
  uint32_t parts = 0;
  if (m->colour_map != fr.pixelmaps[fr.current]) {
    m->colour_map = fr.pixelmaps[fr.current];
    parts |= QV_MATU_COLOURMAP;
  }
  const qv_matrix23& f = fr.matrices[fr.current];
  const qv_matrix23& mt = m->map_transform;
  if (fr.has_matrices &&
      (mt.m[0][0] != f.m[0][0] || mt.m[1][1] != f.m[1][1] || mt.m[2][0] != f.m[2][0] || mt.m[2][1] != f.m[2][1])) {
    m->map_transform = f;
    parts |= QV_MATU_MAP_TRANSFORM;
  }
  if (parts) QvMaterialUpdate(m, parts);
}

// Decodes the frames the clock asks for into the material's picture: a
// whole file's worth at most, since more only go round the loop again.
void AnimateFlic(tFunk_spec& spec, float t) {
  tFunk_flic& flic = spec.flic;
  tFlic_playback& pb = flic.playback;
  if (!pb.open || pb.frame_period == 0) return;
  const int64_t last = static_cast<int64_t>(spec.last_change_time);
  int64_t now = GetGameTime();
  // A replay running backwards moves the picture on all the same.
  if (now < last) now = 2 * last - now;
  int64_t frames;
  if (spec.texture_timing == 1)
    frames = last == 0 ? 1 : (now - last) / pb.frame_period;
  else
    frames = pb.frame_period <= now - spec.last_change_time ? 1 : 0;
  if (frames > flic.frame_count) frames = frames % flic.frame_count;
  for (int64_t i = 0; i < frames; ++i) {
    const int status = DecodeFlicFrameChecked(&pb);
    if (status < 0) {
      // A broken frame stops the animation; the picture keeps what it has.
      CloseFlic(&pb);
      break;
    }
    if (status == 1) {
      CloseFlic(&pb);
      if (!OpenFunkFlic(flic)) break;
    }
  }
  if (frames <= 0) return;
  spec.last_change_time = t;
  QvMapUpdate(flic.pixelmap, 0xFFF);
  QvMaterialUpdate(spec.material, QV_MATU_COLOURMAP);
}

qv_vector3 ActorPlace(const qv_actor* actor) {
  const qv_scalar* t = actor->t.t.mat.m[3];
  return qv_vector3{{t[0], t[1], t[2]}};
}

// The camera nearest the player's car (the first of equals) renders into
// the material; a tracking camera looks at the car.
void QueueFunkCamera(tFunk_spec& spec) {
  tFunk_cameras& cam = spec.camera;
  const qv_vector3* player = gRace_view ? gRace_view->player_position : nullptr;
  qv_actor* chosen = cam.cameras[0];
  if (player && cam.count > 1) {
    float nearest = 2147483648.0f;
    for (int i = 0; i < cam.count; ++i) {
      qv_vector3 d;
      const qv_vector3 at = ActorPlace(cam.cameras[i]);
      QvVector3Sub(&d, player, &at);
      if (const float d2 = QvVector3LengthSquared(&d); d2 < nearest) {
        nearest = d2;
        chosen = cam.cameras[i];
      }
    }
  }
  if (cam.tracking && player) {
    const qv_vector3 at = ActorPlace(chosen);
    qv_transform& t = chosen->t;
    t.type = QV_TRANSFORM_LOOK_UP;
    QvVector3Sub(&t.t.look_up.look, player, &at);
    t.t.look_up.up = qv_vector3{{0, 1, 0}};
    t.t.look_up.t = at;
  }
  gEffects_hooks.add_camera_texture(chosen, spec.material);
}

// The mirror's camera is the main camera seen in the mirror's plane.
void QueueFunkMirror(tFunk_spec& spec) {
  if (!gRace_view || !gRace_view->camera_to_world) return;
  qv_actor* camera = spec.mirror.camera;
  camera->t.type = QV_TRANSFORM_MATRIX34;
  QvMatrix34Mul(&camera->t.t.mat, gRace_view->camera_to_world, &spec.mirror.reflection);
  gEffects_hooks.add_camera_texture(camera, spec.material);
}

// The actor's matrix, which groove writes whatever form it had.
qv_matrix34& GrooveMatrix(qv_actor* actor) {
  if (actor->t.type != QV_TRANSFORM_MATRIX34) {
    qv_transform matrix{};
    matrix.type = QV_TRANSFORM_MATRIX34;
    QvTransformToTransform(&matrix, &actor->t);
    actor->t = matrix;
  }
  return actor->t.t.mat;
}

// A catch-up step: on demand the value is taken and the state remembers
// which way it went; otherwise a caught-up value waits until the clock's
// value passes the target in the same direction.
void CatchUp(float v, float* value, int32_t* state, float* target, int on_demand, bool hold) {
  if (on_demand) {
    *target = v;
    *state = v >= *value ? 2 : 1;
    *value = v;
    return;
  }
  if (*state == 1 && !(v < *target) && hold) return;
  if (*state == 2 && !(v > *target) && hold) return;
  *state = 0;
  *value = v;
}

void MovePath(tGroove_spec* g, qv_matrix34& m, float t, int on_demand) {
  const float* p = g->path;
  if (g->path_kind == kGroove_straight) {
    for (int k = 0; k < 3; ++k) {
      if (p[k] == 0) {
        m.m[3][k] = p[3 + k];
        continue;
      }
      float v = FunkWave(g->path_speed_kind, g->path_speed, p[k], t, g->bits) + p[3 + k];
      CatchUp(v, &m.m[3][k], &g->path_state, &g->path_target, on_demand, true);
    }
  } else if (g->path_kind == kGroove_circular) {
    for (int k = 0; k < 3; ++k) m.m[3][k] = p[1 + k];
    if (g->path_speed != 0 && g->path_axis >= 0 && g->path_axis < 3) {
      qv_angle a = ToAngle(Phase(t, g->path_speed) * 360 * kQvDegreesToAngle);
      float radians = static_cast<float>(a) * 2 * 3.14159265f / 65536;
      float r = p[0], s = r * std::sin(radians), c = r * std::cos(radians);
      const int first[3][2] = {{1, 2}, {0, 2}, {0, 1}};  // the axes the circle spans
      const int axis = g->path_axis;
      const bool sine_first = axis != 1;
      m.m[3][first[axis][0]] += sine_first ? s : c;
      m.m[3][first[axis][1]] += sine_first ? c : s;
    }
  }
  g->path_position = qv_vector3{{m.m[3][0], m.m[3][1], m.m[3][2]}};
}

void PostRotateAbout(qv_matrix34* m, int axis, qv_angle a) {
  if (axis == 0)
    QvMatrix34PostRotateX(m, a);
  else if (axis == 2)
    QvMatrix34PostRotateZ(m, a);
  else
    QvMatrix34PostRotateY(m, a);
}

// The extent of the actor's model along an axis; 0 (no model, or a flat
// one) shears nothing along it.
float ShearRatio(float wave, const qv_actor* actor, int axis) {
  if (!actor->model) return 0;
  float extent = actor->model->bounds.max.v[axis] - actor->model->bounds.min.v[axis];
  return extent != 0 ? wave / extent : 0;
}

void MoveObject(tGroove_spec* g, qv_matrix34& m, float t, int on_demand) {
  const qv_vector3& centre = g->object_centre;
  QvMatrix34Translate(&m, -centre.v[0], -centre.v[1], -centre.v[2]);
  const int kind = g->object_speed_kind;
  float* o = g->object;
  switch (g->object_kind) {
    case kGroove_spin:
      PostRotateAbout(&m, g->object_axis, ToAngle(FunkWave(kind, o[0], 360, t, g->bits) * kQvDegreesToAngle));
      break;
    case kGroove_rock: {
      float v = FunkWave(kind, o[0], o[1], t, g->bits);
      bool replay = gRace_view && gRace_view->replay_on;
      if (on_demand) {
        CatchUp(v, &o[2], &g->object_state, &g->object_target, 1, false);
      } else {
        // Waiting holds while the clock has not passed the target, and always in a replay.
        bool waiting = (g->object_state == 1 && (g->object_target <= v || replay)) ||
                       (g->object_state == 2 && (v <= g->object_target || replay));
        if (!waiting) {
          g->object_state = 0;
          o[2] = v;
        }
      }
      PostRotateAbout(&m, g->object_axis, ToAngle(o[2] * kQvDegreesToAngle));
      break;
    }
    case kGroove_throb:
      QvMatrix34PostScale(&m, 1 + FunkWave(kind, o[0], o[3], t, g->bits), 1 + FunkWave(kind, o[1], o[4], t, g->bits),
                          1 + FunkWave(kind, o[2], o[5], t, g->bits));
      break;
    case kGroove_shear: {
      float w[3];
      for (int k = 0; k < 3; ++k) w[k] = FunkWave(kind, o[k], o[3 + k], t, g->bits);
      if (o[3] != 0 && o[4] != 0)
        QvMatrix34PostShearZ(&m, ShearRatio(w[0], g->actor, 0), ShearRatio(w[1], g->actor, 1));
      else if (o[3] != 0)
        QvMatrix34PostShearY(&m, ShearRatio(w[0], g->actor, 0), ShearRatio(w[2], g->actor, 2));
      else
        QvMatrix34PostShearX(&m, ShearRatio(w[1], g->actor, 1), ShearRatio(w[2], g->actor, 2));
      break;
    }
  }
  for (int k = 0; k < 3; ++k) m.m[3][k] += g->path_position.v[k] + centre.v[k];
  if (g->lollipop >= 0 && gRace_view && gRace_view->camera_to_world)
    FaceLollipopToCamera(g->actor, gRace_view->camera_to_world, g->lollipop);
}

}  // namespace

void ApplyGroove(tGroove_spec* g, float t, int on_demand) {
  const int32_t path_state = g->path_state, object_state = g->object_state;
  g->applied = 1;
  if (!g->actor || !gRace_view || !gRace_view->is_point_out_of_sight) return;
  qv_vector3 at;
  GetActorWorldPosition(&at, g->actor);
  float range = g->activation == 1 ? gRace_view->camera_yon * gRace_view->camera_yon : 36.0f;
  if (gRace_view->is_point_out_of_sight(&at, range)) return;
  qv_matrix34& m = GrooveMatrix(g->actor);
  const bool paused = gRace_view->replay_paused;
  if (g->path_kind >= 0 && !(paused && !IsBoundSpeed(g->path_speed_kind)) && !(g->pause_bits & 1))
    MovePath(g, m, t, on_demand);
  if ((g->object_kind >= 0 || g->lollipop >= 0) && !(paused && !IsBoundSpeed(g->object_speed_kind)) &&
      !(g->pause_bits & 2))
    MoveObject(g, m, t, on_demand);
  // A change of catch-up state is what the replay needs to put it back.
  if ((g->path_state != path_state || g->object_state != object_state) && !gGame_clock.replay_playing)
    PipeGroovePath(static_cast<uint32_t>(g - gGroove_specs), static_cast<uint32_t>(g->path_state),
                   static_cast<uint32_t>(g->object_state), g->path_target, g->object_target, m);
}

void ResetGrooveFlags() {
  for (int i = 0; i < gGroove_spec_count; ++i) gGroove_specs[i].applied = 0;
}

void ProcessGroovidelics() {
  gGroove_time = static_cast<float>(GetGameTime());
  for (int i = 0; i < gGroove_spec_count; ++i) {
    tGroove_spec& g = gGroove_specs[i];
    if (g.owner != kFunk_owner_free && !g.applied) ApplyGroove(&g, gGroove_time, 0);
  }
}

tGroove_spec* FindGrooveByActor(const qv_actor* actor) {
  for (int i = 0; i < gGroove_spec_count; ++i) {
    tGroove_spec& g = gGroove_specs[i];
    if (g.owner != kFunk_owner_free && g.actor == actor) return &g;
  }
  return nullptr;
}

void GrooveOnDemand(qv_actor* actor) {
  tGroove_spec* g = FindGrooveByActor(actor);
  // The physics steps towards this frame's time; the catch-up states then hold
  // the actor where the physics met it until the clock gets there too. So this
  // frame's time, not the last frame's: a body placed where the actor was a
  // frame ago would be hit by the physics a frame late.
  if (g && g->path_state == 0 && g->object_state == 0) ApplyGroove(g, static_cast<float>(GetGameTime()), 1);
}

float FunkWave(int kind, float speed, float amplitude, float t, const tFunk_bit_list* bits) {
  switch (kind) {
    case kSpeed_linear: {
      if (speed == 0) return 0;
      float ph = Phase(t, speed);
      return ph < 0.5f ? (4 * ph - 1) * amplitude : (3 - 4 * ph) * amplitude;
    }
    case kSpeed_harmonic: {
      if (speed == 0) return 0;
      auto a = static_cast<uint16_t>(static_cast<int32_t>(Phase(t, speed) * 360 * kQvDegreesToAngle));
      return std::sin(static_cast<float>(a) * 2 * 3.14159265f / 65536) * amplitude;
    }
    case kSpeed_flash:
      return 2 * std::fmod(t, speed) > speed ? -amplitude : amplitude;
    case kSpeed_controlled:
      return speed * amplitude;
    case kSpeed_absolute:
      return speed;
    case kSpeed_continuous:
      return speed == 0 ? 0 : Phase(t, speed) * amplitude;
    case kSpeed_texturebits:
      return BitValue(bits);
    default:
      return 0;
  }
}

void SetFunkRaceView(const tFunk_race_view* view) { gRace_view = view; }

void SetFunkActivationRange(float yon) { gActivation_range_squared = (yon * 1.02f) * (yon * 1.02f); }

void ProcessFunkotronics() {
  // No palette change to hold back while the animations step: each fills
  // its own palette (see StartFunkFlic), never the screen's.
  const float t = static_cast<float>(GetGameTime());
  const bool paused = gRace_view && gRace_view->replay_paused;
  for (int i = 0; i < gFunk_spec_count; ++i) {
    tFunk_spec& spec = gFunk_specs[i];
    if (spec.owner == kFunk_owner_free || spec.stopped || !spec.material) continue;
    const bool mapping = spec.mapping_kind >= 0 && (!paused || IsBoundSpeed(spec.mapping_speed_kind));
    const bool lighting = spec.lighting_speed_kind >= 0;
    const bool frames = spec.texture_kind == kFunk_frames && (!paused || IsBoundSpeed(spec.frames.speed_kind));
    const bool flic = spec.texture_kind == kFunk_flic && !paused && spec.flic.playback.open;
    const bool views = !paused && gEffects_hooks.add_camera_texture &&
                       ((spec.texture_kind == kFunk_camera && spec.camera.count > 0) ||
                        (spec.texture_kind == kFunk_mirror && spec.mirror.camera));
    // The distance test walks every face, so a record with nothing to move skips it.
    if (!(mapping || lighting || frames || flic || views) || !FunkActive(spec)) continue;
    if (mapping) AnimateMapping(spec, t);
    if (lighting) AnimateLighting(spec, t);
    if (frames) AnimateFrames(spec, t);
    if (flic) AnimateFlic(spec, t);
    if (views) spec.texture_kind == kFunk_camera ? QueueFunkCamera(spec) : QueueFunkMirror(spec);
  }
}

void SetFunkVariable(int number, float value) {
  if (float* field = BoundVariable(number)) *field = value;
}

float AddToFunkVariable(int number, float delta) {
  float* field = BoundVariable(number);
  if (!field) return 0;
  *field = std::fmod(*field + delta, 1.0f);
  return *field;
}

float GetFunkVariable(int number) {
  const float* field = BoundVariable(number);
  return field ? *field : 0;
}

void ResetFunkGroove() {
  for (int i = 0; i < gFunk_spec_count; ++i)
    if (gFunk_specs[i].owner != kFunk_owner_free) FreeFunkRecord(gFunk_specs[i]);
  for (int i = 0; i < gGroove_spec_count; ++i) FreeGrooveRecord(gGroove_specs[i]);
  if (gFunk_specs) QvMemFree(gFunk_specs);
  if (gGroove_specs) QvMemFree(gGroove_specs);
  gFunk_specs = nullptr;
  gGroove_specs = nullptr;
  gFunk_spec_count = gGroove_spec_count = 0;
  for (float*& slot : gVariables) slot = nullptr;
  gProxy_actor = nullptr;
  gRace_view = nullptr;
  gActivation_range_squared = 0;
  gGroove_time = 0;
}
