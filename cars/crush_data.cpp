// The crush data file of a car, its parts, and their binding to the car's actors.
#include "cars/crush_data.h"

#include <cstring>

#include "cars/crush/crush_smashables.h"
#include "cars/crush_settings.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_model.h"
#include "platform/platform.h"
#include "services/actor_helpers.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"
#include "services/memory_classes.h"

// Reads a car's crush data file into one tCar_crush and a list of parts, then hands the parts to
// the car's actors. LoadCrushData reads the header values and calls LoadCrushPart for each part,
// which picks the flap or detach reader by keyword. BindCrushDataToActors then moves each record
// into the tLod_table of the actor with its name and frees the rest; AddDefaultCrushData has to
// run after it, because binding clears crush_data in every table it meets without freeing it. The
// small accessors reach these records through the user words of actors and models.
const tCrush_keyword kCrush_softness_keywords[6] = {
    {"very_soft", 4.0f}, {"soft", 2.0f}, {"normal", 1.0f}, {"hard", 0.5f}, {"very_hard", 0.25f}, {"uncrushable", 0.0f},
};
// The factor multiplies the detach threshold, so a larger value makes a part harder to take off:
// "very_easy" leaves a quarter of the setting, "very_difficult" four times it.
const tCrush_keyword kCrush_ease_keywords[5] = {
    {"very_easy", 0.25f}, {"easy", 0.5f}, {"normal", 1.0f}, {"difficult", 2.0f}, {"very_difficult", 4.0f},
};
// The enum values are held as floats so that one reader serves all three tables; such small whole
// numbers survive the cast back in ReadDetachLines exactly.
const tCrush_keyword kCrush_behaviour_keywords[4] = {
    {"normal", float(kDetach_normal)},
    {"stubborn", float(kDetach_stubborn)},
    {"fully_detach", float(kDetach_fully)},
    {"joint_index", float(kDetach_joint_index)},
};

namespace {

constexpr eFatal_error kFatal_crush_limits = 122;
constexpr eFatal_error kFatal_crush_data_count = 124;
constexpr eFatal_error kFatal_crush_version = 171;
constexpr int kCrush_version = 4;
constexpr int kMax_vertex_number = 65535;

// The part number of the last part read; parts count from 1 in each file.
int gCrush_part_counter;

// The match is exact, case included. An unknown word is used up like a known one and quietly gives
// otherwise, so the lines after it stay in step.
float ReadKeywordValue(FILE* f, const tCrush_keyword* table, size_t n, float otherwise) {
  char word[kData_line_size] = "";
  ReadString(f, word, sizeof word);
  for (size_t i = 0; i < n; ++i)
    if (strcmp(table[i].word, word) == 0) return table[i].value;
  return otherwise;
}

template <size_t N>
float ReadKeyword(FILE* f, const tCrush_keyword (&table)[N], float otherwise) {
  return ReadKeywordValue(f, table, N, otherwise);
}

// A vertex number of a part's model; later checked against the model.
uint16_t ReadVertexNumber(FILE* f, const char* source) {
  int v = ReadInt(f);
  // Checked before the cast, which would turn 65536 into vertex 0.
  if (v < 0 || v > kMax_vertex_number) RefuseLine(f, source, "a vertex number outside 0 to 65535");
  return static_cast<uint16_t>(v);
}

// The ease, behaviour (detach parts only) and shape lines of a part that can come off.
void ReadDetachLines(FILE* f, const char* source, tDetach_data* detach, bool read_behaviour) {
  detach->threshold = gCrush_settings.detach_threshold * ReadKeyword(f, kCrush_ease_keywords, 1.0f);
  // A flap has no behaviour line in the file; ReadFlapLines sets its behaviour itself, so reading
  // one here would take the shape line instead.
  if (read_behaviour) {
    detach->behaviour = static_cast<int32_t>(ReadKeyword(f, kCrush_behaviour_keywords, float(kDetach_unknown)));
    if (detach->behaviour == kDetach_joint_index)
      detach->joint_vertex = static_cast<int16_t>(ReadVertexNumber(f, source));
  }
  char shape[kData_line_size] = "";
  ReadString(f, shape, sizeof shape);
  // With any other shape word no count follows, and point_count stays 0 from the zeroed block.
  if (strcmp(shape, "poly") != 0) return;
  int n = ReadInt(f);
  // Both checks come before the loop, as points has a fixed size of kMax_crush_sample_points.
  if (n > kMax_crush_sample_points) FatalTextAtLine(f, source, "Too many sample points in crush data");
  if (n < 0) RefuseLine(f, source, "a count below 0");
  detach->point_count = n;
  for (int i = 0; i < n; ++i) detach->points[i] = ReadVertexNumber(f, source);
}

void ReadFlapLines(FILE* f, const char* source, tCrush_data* record) {
  tFlap_data* flap = static_cast<tFlap_data*>(CallocOrFatal(1, sizeof(tFlap_data), kMem_crush_data, "crush flap"));
  record->flap = flap;
  flap->hinge_vertex_1 = ReadVertexNumber(f, source);
  flap->hinge_vertex_2 = ReadVertexNumber(f, source);
  flap->edge_vertex = ReadVertexNumber(f, source);
  flap->flap_flags = static_cast<uint8_t>(ReadInt(f));
  flap->max_angle = flap->angle_range = 16380;
  flap->free = 1;
  // Looks at the identifier that LoadCrushPart has already stored, so that copy must come first.
  flap->door = strstr(record->identifier, "DOOR") || strstr(record->identifier, "DOR");
  record->detach = static_cast<tDetach_data*>(CallocOrFatal(1, sizeof(tDetach_data), kMem_crush_data, "crush detach"));
  record->detach->behaviour = flap->flap_flags ? kDetach_flap_joint : kDetach_fully;
  ReadDetachLines(f, source, record->detach, false);
}

// Removes entry i of the list, keeping the order.
void RemoveListEntry(int* count, tCrush_data** list, int i) {
  // Removing entry 1 of A, B, C gives A, C and a count of 2. The old last slot still holds C, so
  // only the count tells where the list ends. The record itself is not freed.
  for (int k = i + 1; k < *count; ++k) list[k - 1] = list[k];
  --*count;
}

struct tBind_walk {
  int* count;
  tCrush_data** list;
};

void* BindPart(qv_actor* actor, void* user) {
  auto* walk = static_cast<tBind_walk*>(user);
  auto* table = static_cast<tLod_table*>(actor->user);
  if (!table) return nullptr;
  // Cleared before the name is looked at, so an actor that matches nothing ends with no part.
  table->crush_data = nullptr;
  if (!actor->identifier) return nullptr;
  for (int i = 0; i < *walk->count; ++i) {
    if (strcmp(walk->list[i]->identifier, actor->identifier) != 0) continue;
    table->crush_data = walk->list[i];
    // A record taken off the list has one owner: a second actor of the same name gets none, and
    // the records left over can be freed. The loop must stop here, since the entries have moved
    // down.
    RemoveListEntry(walk->count, walk->list, i);
    break;
  }
  return nullptr;
}

void* AddDefaultPart(qv_actor* actor, void*) {
  auto* table = static_cast<tLod_table*>(actor->user);
  if (actor->type != QV_ACTOR_MODEL || !table || table->crush_data || table->groove) return nullptr;
  auto* part = static_cast<tCrush_data*>(CallocOrFatal(1, sizeof(tCrush_data), kMem_crush_data, "default crush data"));
  StrCopyBounded(part->identifier, actor->identifier ? actor->identifier : "");
  part->part_id = kDefault_crush_part_id;
  // Set by hand because the zeroed block would give 0, the value of "uncrushable".
  part->softness = 1.0f;
  table->crush_data = part;
  return nullptr;
}

}  // namespace

int LoadCrushData(int* count, tCrush_data** list, const char* path, tStorage_space* space, tCar_crush** crush) {
  *count = 0;
  *crush = nullptr;
  FILE* f = VXfopen(path, "rt");
  if (!f) {
    // Not an error: the car has no crush data. Said in the log, so that a
    // missing file can be found.
    char place[kMax_path_length];
    FormatFilePlace(place, sizeof place, path, 0, false, nullptr);
    LogQuoted("Crush data file % not found: the car has no crush data", place);
    return 0;
  }
  char line[kData_line_size] = "";
  GetDataLine(f, line);
  int version = 0;
  // A first line of another form counts as version 0 and is refused like a wrong number.
  if (sscanf(line, "VERSION %d", &version) != 1) version = 0;
  const int versions[] = {version, kCrush_version};
  if (version != kCrush_version) FatalErrorAtLine(f, path, kFatal_crush_version, nullptr, nullptr, versions);

  auto* c = static_cast<tCar_crush*>(CallocOrFatal(1, sizeof(tCar_crush), kMem_crush_data, "car crush data"));
  StrCopyBounded(c->file_name, path);
  // The lists come in the order x low, x high, y low, y high, z low, z high, each with its own
  // count first.
  for (int axis = 0; axis < 3; ++axis) {
    for (int side = 0; side < 2; ++side) {
      int n = ReadInt(f);
      if (n > kMax_crush_limits) FatalErrorAtLine(f, path, kFatal_crush_limits, nullptr);
      if (n < 0) RefuseLine(f, path, "a count below 0");
      c->limit_counts[axis][side] = n;
      for (int k = 0; k < n; ++k) c->limits[axis][side][k] = ReadScalar(f);
    }
  }
  c->impact_factor = ReadScalar(f);
  c->twist_low = ReadScalar(f);
  c->twist_high = ReadScalar(f);
  c->split_ease = ReadScalar(f);
  c->split_height = ReadScalar(f);
  ReadThreeScalars(f, &c->keep_point.v[0], &c->keep_point.v[1], &c->keep_point.v[2]);
  int parts = ReadInt(f);
  // This is the one upper bound on writes to list, so the caller must give it room for
  // kMax_crush_datas entries.
  if (parts > kMax_crush_datas) FatalErrorAtLine(f, path, kFatal_crush_data_count, nullptr);
  if (parts < 0) RefuseLine(f, path, "a count below 0");
  gCrush_part_counter = 0;
  for (int i = 0; i < parts; ++i) {
    auto* part = static_cast<tCrush_data*>(CallocOrFatal(1, sizeof(tCrush_data), kMem_crush_data, "crush data"));
    list[(*count)++] = part;
    LoadCrushPart(f, path, part, space);
    part->part_id = static_cast<uint8_t>(++gCrush_part_counter);
  }
  // Every line so far must be there: a file cut short is no file of zeros.
  if (DataFileEnded(f)) RefuseLine(f, path);
  fclose(f);
  *crush = c;
  return 1;
}

void LoadCrushPart(FILE* f, const char* source, tCrush_data* record, tStorage_space* space) {
  char word[kData_line_size] = "";
  ReadString(f, word, sizeof word);
  if (DataFileEnded(f)) RefuseLine(f, source);  // a part missing from a file cut short
  // Taken before the next read, while the identifier's line is still the last one read.
  record->line = LineJustRead(f);
  if (strlen(word) < 4) FatalTextAtLine(f, source, "Less than 4 chars in car actor identifier");
  StrCopyBounded(record->identifier, word);
  record->softness = ReadKeyword(f, kCrush_softness_keywords, 1.0f);
  ReadString(f, word, sizeof word);
  // Any other word leaves flap and detach null: the part can be crushed but has no hinge and no
  // detach data.
  if (strcmp(word, "flap") == 0) {
    ReadFlapLines(f, source, record);
  } else if (strcmp(word, "detach") == 0) {
    record->detach =
        static_cast<tDetach_data*>(CallocOrFatal(1, sizeof(tDetach_data), kMem_crush_data, "crush detach"));
    ReadDetachLines(f, source, record->detach, true);
  }
  ReadCrushSmashables(f, source, record, space);
}

void ResetCrushPartCounter() { gCrush_part_counter = 0; }

void BindCrushDataToActors(qv_actor* car_model_actor, int* count, tCrush_data** list) {
  tBind_walk walk{count, list};
  FindInActorTree(car_model_actor, BindPart, &walk);
  // The records no actor took go with their flap, detach and smashable
  // blocks: freeing the records alone would leave those behind.
  for (int i = 0; i < *count; ++i) FreeCrushData(list[i]);
  *count = 0;
}

void AddDefaultCrushData(qv_actor* car_model_actor, tCar_spec*) {
  FindInActorTree(car_model_actor, AddDefaultPart, nullptr);
}

// The user word is cast without a check, so pass only actors whose user word is a tLod_table or
// null.
tLod_table* LodTableOf(const qv_actor* actor) { return actor ? static_cast<tLod_table*>(actor->user) : nullptr; }

tCrush_data* CrushPartOf(const qv_actor* actor) {
  const tLod_table* table = LodTableOf(actor);
  return table ? table->crush_data : nullptr;
}

qv_model* Level0ModelOf(const qv_actor* actor) {
  const tLod_table* table = LodTableOf(actor);
  return table ? table->models[0] : nullptr;
}

tCrush_model* CrushModelOf(const qv_model* model) { return model ? static_cast<tCrush_model*>(model->user) : nullptr; }

// The blocks hanging on the record go first, as their pointers are read from it.
void FreeCrushData(tCrush_data* data) {
  if (!data) return;
  FreeCrushSmashables(data);
  if (data->flap) QvMemFree(data->flap);
  if (data->detach) QvMemFree(data->detach);
  QvMemFree(data);
}

void FreeCrushVertexTable(tCrush_model* table) {
  if (!table) return;
  if (table->vertices) QvMemFree(table->vertices);
  QvMemFree(table);
}

// On each axis the first low entry below p gives j and the first high entry above p gives i; if
// none is found, the last position stands. With low -1, -2, -3 and high 1, 2, 3, p = -1.5 gives j
// = 1, i = 0, and p = 2.5 gives j = 0, i = 2. As x those add 1 and 8 to the code; as y, 16 and
// 128.
uint16_t GetCrushZoneCode(const qv_vector3* point, const float (*lists)[2][kMax_crush_list], const int32_t (*counts)[2],
                          int* found) {
  uint16_t code = 0;
  int any = 0;
  for (int a = 0; a < 3; ++a) {
    float p = point->v[a];
    int low_n = counts[a][0], high_n = counts[a][1];
    // An empty list and a list of one entry both give position 0 and never set any.
    int j = low_n > 0 ? low_n - 1 : 0;
    for (int k = 0; k < low_n - 1; ++k) {
      if (lists[a][0][k] < p) {
        j = k;
        any = 1;
        break;
      }
    }
    int i = high_n > 0 ? high_n - 1 : 0;
    for (int k = 0; k < high_n - 1; ++k) {
      if (p < lists[a][1][k]) {
        i = k;
        any = 1;
        break;
      }
    }
    // Lists hold at most four values, so a position fits two bits and the three axes fill the low
    // twelve.
    code = static_cast<uint16_t>(code | (j & 3) << (4 * a) | (i & 3) << (4 * a + 2));
  }
  if (found) *found = any;
  return code;
}
