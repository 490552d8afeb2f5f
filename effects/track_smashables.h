// The track's smashable table: the materials, models and actors of a track
// that break in stages, read from the track file's smashable section.
#pragma once

#include <cstdint>
#include <cstdio>

#include "effects/smash_specs.h"

struct qv_actor;
struct qv_material;
struct qv_model;
struct tStorage_space;

enum { kSmash_kind_replacemodel = 4, kSmash_kind_crush = 5 };
enum { kSmash_object_material = 0, kSmash_object_model = 1, kSmash_object_actor = 2, kSmash_object_unused = -1 };

constexpr int kMax_smashable_vertices = 50;  // and faces

// A decal or texture-change entry's record, or a car part's smashable.
struct tSmashable_info {
  char name[16];
  int32_t funk_index;  // -1 none
  qv_material* material;
  int32_t level_count;
  int32_t current_level;
  tSmash_level* levels;
  // A car part's faces of the material and their vertices, for its shards.
  qv_vector3 centre;
  qv_vector3 direction;
  int32_t vertex_count;
  uint16_t vertices[kMax_smashable_vertices];
  int32_t face_count;
  uint16_t faces[kMax_smashable_vertices][3];
  // The line of a car part's smashable's name in its crush data file: one
  // whose material the part lacks, found once the file is closed, names it.
  int32_t line;
};

// A mark a tile leaves on one of its faces' edges, remembered until a level
// whose collision kind is "edges" applies it.
struct tTile_edge_mark {
  int32_t face;  // -1: empty
  uint8_t bits;  // face flag bits of the edges
};

constexpr uint32_t kSmash_tile_entry = 0x80000000u;

struct tTrack_smashable {
  uint32_t hit_flags;  // bit 0 immune to contacts, bit 1 to objects and chains, bit 31 a tile entry
  qv_material* material;
  qv_model* model;
  uint8_t actor_number;
  uint8_t actor_hit_flags;
  int32_t object_type;   // kSmash_object_*
  int32_t kind;          // kSmash_kind_*
  tSmashable_info info;  // decal and texturechange
  tSmash_level level;    // the other kinds
  qv_model* replacement;
  int32_t fire_chance;
  int32_t flame_count;
  int32_t smoke_min, smoke_max;
  // Texture tiles: a tile's marks, its quad (decal surfaces) and the next
  // tile made from the same entry (an entry's own link heads its list).
  tTile_edge_mark edge_marks[2];
  qv_actor* quad_actor;
  tTrack_smashable* next_tile;
  uint8_t tile_marker;  // 1: a tile entry, sharing its owner's level lists
};

extern tTrack_smashable* gTrack_smashables;
extern int gTrack_smashable_count;     // entries read
extern int gTrack_smashable_capacity;  // (count + 30) x 5
extern tTrack_smashable* gSmashable_by_actor[100];

// Reads the smashable section of an open track file (source names it; folder
// holds the track's actor files); the levels' sound ids are loaded into
// sounds, the space of the track's sounds (NULL: kept as read). Fatal 120,
// 121 or 129 for a material, model or actor that cannot be found; a negative
// count is refused.
void ReadTrackSmashables(FILE* f, const char* source, const char* folder, tStorage_space* sounds = nullptr);
// No smashables (track files of an older version).
void ClearTrackSmashables();
// Gives each material and model entry its tagged name: five characters, '|',
// the entry's index as two digits and the old extension. A name shorter than
// four characters is refused (fatal 115 with the name).
void TagSmashableModels();
// Gives *identifier (a resource of owner) the tagged form for entry index.
void TagSmashableName(char** identifier, void* owner, int index);
// The tagged form of an actor whose model is a model entry.
void TagSmashableActor(qv_actor* actor);
// The entry of a tagged identifier (12 characters, '|' at 5, the index in
// the two digits after it), or NULL for an index past the entries or unused.
tTrack_smashable* FindTaggedSmashable(const char* name);
// True for a material entry of kind texturechange with a level to reach, remove or replacemodel.
int IsGeometrySmashMaterial(const qv_material* material);
// True when any material entry has this material (nothing asks yet).
int IsTrackSmashableMaterial(const qv_material* material);
// What a level holds (its debris actors, explosions, activations and chain
// smashes), unless shared: a tile entry's levels hold its owner's lists.
void FreeSmashLevelLists(tSmash_level* level, int shared);
// Frees what one entry holds; a tile entry's material leaves the engine too.
void DisposeSmashableEntry(tTrack_smashable* entry);
// Frees the table and everything its entries hold.
void DisposeTrackSmashables();
