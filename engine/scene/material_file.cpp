// Material datafiles: the chunk handlers that build materials with their map
// and table references, and the saver.
#include <cstddef>
#include <cstring>
#include <iterator>

#include "engine/datafile/qv_datafile_objects.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_scene_files.h"

namespace {

using namespace object_files;

// Tag of materials on the datafile stack; ReferenceChunk and the loaders must ask for the same one
// that PushMaterial uses.
enum : int32_t { kMaterial = 3 };

#define MEMBER(type, rec, field, name) \
  { type, static_cast<int32_t>(offsetof(rec, field)), name, nullptr }

// The older layout: 16 flag bits and no fog or subdivision members.
struct OldMaterial {
  // A landing area for the reader only: OldMaterialChunk copies each member into a real material,
  // so a member added here needs a copy there as well.
  uint32_t colour;
  uint8_t opacity;
  qv_scalar ka, kd, ks, power;
  uint16_t flags;
  qv_matrix23 map_transform;
  uint8_t index_base, index_range;
  char* identifier;
};

const qv_member kOldMaterialMembers[] = {
    MEMBER(DF_COLOUR, OldMaterial, colour, "colour"),
    MEMBER(DF_UINT_8, OldMaterial, opacity, "opacity"),
    MEMBER(DF_UFRACTION, OldMaterial, ka, "ka"),
    MEMBER(DF_UFRACTION, OldMaterial, kd, "kd"),
    MEMBER(DF_UFRACTION, OldMaterial, ks, "ks"),
    MEMBER(DF_SCALAR, OldMaterial, power, "power"),
    MEMBER(DF_UINT_16, OldMaterial, flags, "flags"),
    MEMBER(DF_VECTOR2, OldMaterial, map_transform.m[0], "map_transform.m[0]"),
    MEMBER(DF_VECTOR2, OldMaterial, map_transform.m[1], "map_transform.m[1]"),
    MEMBER(DF_VECTOR2, OldMaterial, map_transform.m[2], "map_transform.m[2]"),
    MEMBER(DF_UINT_8, OldMaterial, index_base, "index_base"),
    MEMBER(DF_UINT_8, OldMaterial, index_range, "index_range"),
    MEMBER(DF_ASCIZ, OldMaterial, identifier, "identifier"),
};
constexpr qv_struct_desc kOldMaterialDesc = DfStruct("qv_material_old", kOldMaterialMembers, sizeof(OldMaterial));

// Both MaterialChunk and WriteMaterial use this list, so a change alters what is saved and what
// can be read back. It also alters the record length by which OldMaterialChunk recognises the
// current layout in text files.
const qv_member kMaterialMembers[] = {
    MEMBER(DF_COLOUR, qv_material, colour, "colour"),
    MEMBER(DF_UINT_8, qv_material, opacity, "opacity"),
    MEMBER(DF_UFRACTION, qv_material, ka, "ka"),
    MEMBER(DF_UFRACTION, qv_material, kd, "kd"),
    MEMBER(DF_UFRACTION, qv_material, ks, "ks"),
    MEMBER(DF_SCALAR, qv_material, power, "power"),
    MEMBER(DF_UINT_32, qv_material, flags, "flags"),
    MEMBER(DF_VECTOR2, qv_material, map_transform.m[0], "map_transform.m[0]"),
    MEMBER(DF_VECTOR2, qv_material, map_transform.m[1], "map_transform.m[1]"),
    MEMBER(DF_VECTOR2, qv_material, map_transform.m[2], "map_transform.m[2]"),
    MEMBER(DF_UINT_8, qv_material, index_base, "index_base"),
    MEMBER(DF_UINT_8, qv_material, index_range, "index_range"),
    MEMBER(DF_SCALAR, qv_material, fog_min, "fog_min"),
    MEMBER(DF_SCALAR, qv_material, fog_max, "fog_max"),
    MEMBER(DF_COLOUR, qv_material, fog_colour, "fog_colour"),
    MEMBER(DF_INT_32, qv_material, subdivide_tolerance, "subdivide_tolerance"),
    MEMBER(DF_ASCIZ, qv_material, identifier, "identifier"),
};
constexpr qv_struct_desc kMaterialDesc = DfStruct("qv_material", kMaterialMembers, sizeof(qv_material));

#undef MEMBER

// The reference chunks in the order they are written, with the field each
// sets and the registry its name is looked up in.
struct Reference {
  int32_t chunk;
  qv_pixelmap* qv_material::*field;
  qv_pixelmap* (*find)(const char* name);
};
// Loading matches entries by chunk id and saving follows their order. A new reference needs an
// entry here and a handler entry in kMaterialChunks, or it is written but not read. Only the
// colour map is looked up among the maps; the others are tables.
constexpr Reference kReferences[] = {
    {DF_CHUNK_COLOUR_MAP_REF, &qv_material::colour_map, QvMapFind},
    {DF_CHUNK_INDEX_SHADE_REF, &qv_material::index_shade, QvTableFind},
    {DF_CHUNK_INDEX_BLEND_REF, &qv_material::index_blend, QvTableFind},
    {DF_CHUNK_SCREENDOOR_REF, &qv_material::screendoor, QvTableFind},
    {DF_CHUNK_INDEX_FOG_REF, &qv_material::index_fog, QvTableFind},
};

void DiscardMaterial(void* m) { QvMaterialFree(static_cast<qv_material*>(m)); }

// The name is null because the identifier comes from the record. The new material starts as a copy
// of the default one, so whatever a file does not set keeps the default's value.
qv_material* NewMaterial(qv_datafile* df) {
  qv_material* m = QvMaterialAllocate(nullptr);
  if (!m) DfFail(df, "no memory for a material");
  return m;
}

void PushMaterial(qv_datafile* df, qv_material* m) { PushOrRelease(df, kMaterial, m, 1, DiscardMaterial); }

int MaterialChunk(qv_datafile* df, uint32_t, uint32_t, uint32_t) {
  qv_material* m = NewMaterial(df);
  if (!m) return 0;
  // The material is passed twice, as the place to fill and as the owner of what the read
  // allocates, so the identifier goes when the material is freed.
  StructReadOwned(df, &kMaterialDesc, m, m);
  PushMaterial(df, m);
  return 0;
}

// Binary files do not take the length test, so there this chunk always means the 16-bit layout.
int OldMaterialChunk(qv_datafile* df, uint32_t id, uint32_t length, uint32_t) {
  // Text files carry the current chunk under the old one's name; its length
  // in lines tells the two apart.
  if (df->mode == QV_FILE_MODE_TEXT && length == RecordUnits(df, &kMaterialDesc))
    return MaterialChunk(df, id, length, 0);
  qv_material* m = NewMaterial(df);
  if (!m) return 0;
  OldMaterial old{};
  // The values land in the local record but m is the owner, because m keeps the identifier pointer
  // after old has gone.
  StructReadOwned(df, &kOldMaterialDesc, &old, m);
  m->colour = old.colour;
  m->opacity = old.opacity;
  m->ka = old.ka;
  m->kd = old.kd;
  m->ks = old.ks;
  m->power = old.power;
  // Replaces the whole flags word, so upper bits copied from the default material are cleared. Fog
  // and subdivision members are not touched and stay at the default's values.
  m->flags = old.flags;
  m->map_transform = old.map_transform;
  m->index_base = old.index_base;
  m->index_range = old.index_range;
  m->identifier = old.identifier;
  PushMaterial(df, m);
  return 0;
}

int ReferenceChunk(qv_datafile* df, uint32_t id, uint32_t, uint32_t) {
  char name[256];
  // The name is read before looking for a material, so the chunk's data is consumed even when
  // there is nothing to attach it to.
  df->prims->name_read(df, name);
  // The reference belongs to the material on top of the stack, which is why a material's record
  // has to come before its references.
  auto* m = df->failed ? nullptr : static_cast<qv_material*>(DfTop(kMaterial, nullptr));
  if (!m) return 0;
  for (const Reference& r : kReferences)
    if (static_cast<uint32_t>(r.chunk) == id) m->*r.field = r.find(name);
  return 0;
}

// Despite its name, DF_CHUNK_MATERIAL_OLD_2 carries the current layout and is the one
// WriteMaterial emits.
const qv_chunk_entry kMaterialChunks[] = {
    {DF_CHUNK_END, 0, DfEndHandler},
    {DF_CHUNK_MATERIAL_OLD, 0, OldMaterialChunk},
    {DF_CHUNK_COLOUR_MAP_REF, 0, ReferenceChunk},
    {DF_CHUNK_INDEX_BLEND_REF, 0, ReferenceChunk},
    {DF_CHUNK_INDEX_SHADE_REF, 0, ReferenceChunk},
    {DF_CHUNK_SCREENDOOR_REF, 0, ReferenceChunk},
    {DF_CHUNK_INDEX_FOG_REF, 0, ReferenceChunk},
    {DF_CHUNK_MATERIAL_OLD_2, 0, MaterialChunk},
};
const qv_chunk_table kMaterialTable = DfChunkTable(kMaterialChunks);

// The record goes first because references attach to the material already loaded. Null references
// are left out, so on loading those fields keep what the default material has. Each material ends
// with its own end mark, also in a file of many.
void WriteMaterial(qv_datafile* df, const qv_material* m) {
  StructChunk(df, DF_CHUNK_MATERIAL_OLD_2, &kMaterialDesc, m);
  for (const Reference& r : kReferences)
    if (const qv_pixelmap* pm = m->*r.field) NameChunk(df, static_cast<uint32_t>(r.chunk), pm->identifier);
  DfEndWrite(df);
}

int SaveMaterialEnum(qv_material* m, void* arg) {
  WriteMaterial(static_cast<qv_datafile*>(arg), m);
  return 0;
}

}  // namespace

int QvMaterialLoadMany(const char* name, qv_material** out, int max) {
  return LoadMany(name, &kMaterialTable, kMaterial, out, max, DiscardMaterial);
}
qv_material* QvMaterialLoad(const char* name) {
  return LoadOne<qv_material>(name, &kMaterialTable, kMaterial, DiscardMaterial);
}
int QvMaterialFileCount(const char* name, int* count) {
  // Counting runs the same chunk handlers as loading, so materials are built and need
  // DiscardMaterial to release them.
  return Count(name, &kMaterialTable, kMaterial, count, DiscardMaterial);
}

int QvMaterialSaveMany(const char* name, qv_material* const* materials, int count) {
  qv_datafile* df = OpenForSave(name, FILE_TYPE_MATERIAL_OLD);
  if (!df) return 0;
  int written = 0;
  // A null array means every registered material, and count is then ignored. With an array, a
  // count of zero or less writes no materials. The result is also 0 when the file cannot be
  // opened.
  if (materials) {
    for (; written < count; ++written) WriteMaterial(df, materials[written]);
  } else {
    written = QvMaterialCount(nullptr);
    QvMaterialEnum(nullptr, SaveMaterialEnum, df);
  }
  DfClose(df);
  return written;
}

// The address of the parameter serves as an array of one. It is not null even if material is, so
// this never turns into saving everything; material itself must not be null, as WriteMaterial
// reads through it.
int QvMaterialSave(const char* name, qv_material* material) { return QvMaterialSaveMany(name, &material, 1); }
