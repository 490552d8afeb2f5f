// The track's smashable table read from the track file.
#include "effects/track_smashables.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/core/qv_core.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"
#include "services/memory_classes.h"

// Builds the track's table of breakable things from the track file and answers lookups into it.
// ReadTrackSmashables drops the old table, allocates a new one and fills it through ReadEntry,
// which resolves each name to a model, an actor number or a material. Afterwards the Tag functions
// write an entry's index into material and actor identifiers, and FindTaggedSmashable turns such a
// name back into its entry. Since tags hold positions and gSmashable_by_actor holds pointers into
// the table, entries must not move while either is in use.
tTrack_smashable* gTrack_smashables = nullptr;
int gTrack_smashable_count = 0;
int gTrack_smashable_capacity = 0;
// Indexed by actor number, 0 to 99; null where no entry names that actor.
tTrack_smashable* gSmashable_by_actor[100];

namespace {

// ReadKeywordIndex's result is stored directly as the kind, so the first four words must keep the
// order of the kSmash_kind values in smash_specs.h.
constexpr const char* kSmash_kinds[] = {"nochange", "decal", "texturechange", "remove", "replacemodel", "crush"};

}  // namespace

// The tagged identifier of entry index: 12 characters, '|' at 5.
void TagSmashableName(char** identifier, void* owner, int index) {
  const char* old = *identifier;
  size_t n = old ? strlen(old) : 0;
  // The extension is the last four characters; a shorter name has none to keep.
  if (n < 4) FatalError(kFatal_file_corrupted, old ? old : "");
  char tag[24];
  // Five characters of the name before its extension, padded with blanks.
  int base = static_cast<int>(n - 4) < 5 ? static_cast<int>(n - 4) : 5;
  // For index 7, "BARREL.PIX" becomes "BARRE|07.PIX" and "AB.PIX" becomes "AB   |07.PIX". Tagging
  // a tagged name again with the same index gives the same text.
  snprintf(tag, sizeof tag, "%-5.*s%c%02d%s", base, old, '|', index, old + n - 4);
  // The tag is written in place only if the old string is at least as long; "BARREL.PIX" has 10
  // characters against 12, so it gets a new string allocated under owner.
  if (n >= strlen(tag)) {
    memcpy(*identifier, tag, strlen(tag) + 1);
    return;
  }
  char* fresh = QvResStrDup(owner, tag);
  if (!fresh) FatalError(kFatal_out_of_memory, tag);
  *identifier = fresh;
}

namespace {

// Reads one entry in strict file order, as each field decides which lines follow: an '&' name adds
// a flags line, and the kind selects either a level list or a single threshold with its effects.
void ReadEntry(FILE* f, const char* source, tTrack_smashable* e, tStorage_space* sounds) {
  *e = {};
  e->hit_flags = static_cast<uint32_t>(ReadInt(f));
  char name[kData_line_size] = "";
  ReadString(f, name, sizeof name);
  if (strstr(name, ".DAT")) {
    e->object_type = kSmash_object_model;
    e->model = QvModelFind(name);
    if (!e->model) FatalErrorAtLine(f, source, 121, name);
  } else if (name[0] == '&') {
    e->object_type = kSmash_object_actor;
    // The actor number: the two characters after the '&' as digits, kept in
    // 8 bits. The table holds 00..99; a higher number would index past it.
    const auto number = static_cast<uint8_t>((name[1] - '0') * 10 + (name[2] - '0'));
    // "&07" gives 7. A letter can also push the number out of range: "&A5" gives 17 * 10 + 5 = 175
    // and is refused.
    if (number >= std::size(gSmashable_by_actor)) RefuseLine(f, source, "an actor number past 99");
    e->actor_number = number;
    e->actor_hit_flags = static_cast<uint8_t>(ReadInt(f));
    // If two entries name the same actor, the later one takes the slot.
    gSmashable_by_actor[e->actor_number] = e;
  } else {
    e->object_type = kSmash_object_material;
    e->material = QvMaterialFind(name);
    if (!e->material) FatalErrorAtLine(f, source, 120, name);
  }
  constexpr int kKinds = static_cast<int>(sizeof kSmash_kinds / sizeof kSmash_kinds[0]);
  e->kind = ReadKeywordIndex(f, kSmash_kinds, kKinds);
  // These two kinds hold a list of levels in info; every other kind holds one level in place.
  // DisposeSmashableEntry makes the same distinction when freeing.
  if (e->kind == kSmash_kind_decal || e->kind == kSmash_kind_texturechange) {
    e->info.funk_index = -1;
    e->info.material = e->material;
    StrCopyBounded(e->info.name, sizeof e->info.name, name);
    e->info.levels = ReadSmashLevels(f, source, &e->info.level_count, e->kind == kSmash_kind_texturechange, sounds);
  } else {
    e->level.threshold = ReadScalar(f);
    ReadSmashLevelEffects(f, source, &e->level, sounds);
  }
  if (e->kind == kSmash_kind_replacemodel) {
    char model[kData_line_size] = "";
    ReadString(f, model, sizeof model);
    e->replacement = QvModelFind(model);
    if (!e->replacement) FatalErrorAtLine(f, source, 129, model);
    e->fire_chance = ReadInt(f);
    if (e->fire_chance != 0) {
      e->flame_count = ReadInt(f);
      ReadTwoInts(f, &e->smoke_min, &e->smoke_max);
    }
  }
  // Four values are read and dropped, so that the next entry starts at its own hit flags.
  for (int i = 0; i < 4; ++i) ReadInt(f);
}

}  // namespace

void ClearTrackSmashables() {
  DisposeTrackSmashables();
  FreeSmashNonCarNames();
}

void ReadTrackSmashables(FILE* f, const char* source, const char* folder, tStorage_space* sounds) {
  DisposeTrackSmashables();
  BeginTrackSmashReading(folder);
  // An entry takes seven lines at least: hit flags, name, kind, a base
  // texture and a level count (or more), and the four unused lines.
  const int n = ReadRecordCount(f, source, 7);
  // The capacity is an int: a file of gigabytes could pass it.
  if ((int64_t{n} + 30) * 5 > INT32_MAX / static_cast<int64_t>(sizeof(tTrack_smashable)))
    RefuseLine(f, source, "more entries than a table can hold");
  // With 20 entries read, the capacity is (20 + 30) * 5 = 250, leaving 230 spare slots.
  gTrack_smashable_capacity = (n + 30) * 5;
  gTrack_smashables = static_cast<tTrack_smashable*>(
      QvMemCalloc(static_cast<uint32_t>(gTrack_smashable_capacity), sizeof(tTrack_smashable), kMem_smashable_env_info));
  if (!gTrack_smashables) FatalError(kFatal_out_of_memory, source);
  for (int i = 0; i < n; ++i) ReadEntry(f, source, &gTrack_smashables[i], sounds);
  // Set only after all entries are read, so the lookups never see a half-filled table.
  gTrack_smashable_count = n;
  for (int i = n; i < gTrack_smashable_capacity; ++i) gTrack_smashables[i].object_type = kSmash_object_unused;
  EndTrackSmashReading();
}

// Tags material entries only. If two entries share a material, the later index replaces the
// earlier one in its identifier.
void TagSmashableModels() {
  for (int i = 0; i < gTrack_smashable_count; ++i) {
    tTrack_smashable& e = gTrack_smashables[i];
    if (e.object_type == kSmash_object_material && e.material && e.material->identifier)
      TagSmashableName(&e.material->identifier, e.material, i);
  }
}

// The first entry with the actor's model wins; the tag goes into the actor's identifier, not the
// model's.
void TagSmashableActor(qv_actor* actor) {
  if (!actor || !actor->model) return;
  for (int i = 0; i < gTrack_smashable_count; ++i) {
    tTrack_smashable& e = gTrack_smashables[i];
    if (e.object_type == kSmash_object_model && e.model == actor->model && actor->identifier) {
      TagSmashableName(&actor->identifier, actor, i);
      return;
    }
  }
}

// Returns null unless the name has exactly the tagged shape and its index lies within the table:
// "BARRE|07.PIX" yields entry 7 if at least 8 entries exist.
tTrack_smashable* FindTaggedSmashable(const char* name) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!name || strlen(name) != 12 || name[5] != '|' || !digit(name[6]) || !digit(name[7])) return nullptr;
  const int index = (name[6] - '0') * 10 + (name[7] - '0');
  if (index >= gTrack_smashable_count || gTrack_smashables[index].object_type == kSmash_object_unused) return nullptr;
  return &gTrack_smashables[index];
}

int IsGeometrySmashMaterial(const qv_material* material) {
  for (int i = 0; i < gTrack_smashable_count; ++i) {
    const tTrack_smashable& e = gTrack_smashables[i];
    if (e.object_type != kSmash_object_material || e.material != material) continue;
    // A level count of 1 means only the intact level 0, so such a texture change does not qualify.
    // The search goes on past entries that fail, as a later one may name the same material.
    if ((e.kind == kSmash_kind_texturechange && e.info.level_count > 1) || e.kind == kSmash_kind_remove ||
        e.kind == kSmash_kind_replacemodel)
      return 1;
  }
  return 0;
}

int IsTrackSmashableMaterial(const qv_material* material) {
  for (int i = 0; i < gTrack_smashable_count; ++i)
    if (gTrack_smashables[i].object_type == kSmash_object_material && gTrack_smashables[i].material == material)
      return 1;
  return 0;
}

void FreeSmashLevelLists(tSmash_level* level, int shared) {
  if (!shared) FreeSmashLevel(level);
}

void DisposeSmashableEntry(tTrack_smashable* e) {
  if (e->object_type == kSmash_object_unused) return;
  if ((e->kind == kSmash_kind_decal || e->kind == kSmash_kind_texturechange) && e->info.levels) {
    // Starts at 1 because level 0 is the intact state. A nonzero tile_marker leaves the levels'
    // contents alone as shared, yet the array itself is still freed for each entry.
    for (int i = 1; i < e->info.level_count; ++i) FreeSmashLevelLists(&e->info.levels[i], e->tile_marker);
    QvMemFree(e->info.levels);
    e->info.levels = nullptr;
  } else {
    FreeSmashLevelLists(&e->level, 0);
  }
  // Only tile entries own their material; others merely found theirs by name and must leave it
  // alone.
  if ((e->hit_flags & kSmash_tile_entry) && e->material) {
    QvMaterialRemove(e->material);
    QvMaterialFree(e->material);
    e->material = e->info.material = nullptr;
  }
}

// Entries go first, while the table still exists, then the table, then the actor pointers into it.
// Calling it with no table loaded is harmless, as the count is 0.
void DisposeTrackSmashables() {
  for (int i = 0; i < gTrack_smashable_count; ++i) DisposeSmashableEntry(&gTrack_smashables[i]);
  if (gTrack_smashables) QvMemFree(gTrack_smashables);
  gTrack_smashables = nullptr;
  gTrack_smashable_count = gTrack_smashable_capacity = 0;
  memset(gSmashable_by_actor, 0, sizeof gSmashable_by_actor);
  DisposeSmashTemplates();
}
