// Model datafiles: the chunk handlers that build a model (and convert the
// older chunk layouts), and the saver that writes one.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "engine/datafile/qv_datafile_objects.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "engine/scene/qv_scene_files.h"

namespace {

using namespace object_files;

// Stack types of what the handlers pass on.
enum : int32_t { kMaterialList = 5, kVertexArray = 6, kFaceArray = 7, kModel = 8 };
// Applied to flags both when a model is loaded and when it is saved, so the file and the loaded
// model agree: of 0xFF, 0x17 is kept.
constexpr uint16_t kKeptFlags = 0x17;
constexpr uint32_t kMaxElements = 0xFFFF;  // vertex and face counts are 16-bit in the model

#define MEMBER(type, rec, field, name) \
  { type, static_cast<int32_t>(offsetof(rec, field)), name, nullptr }

// The fields are described by their offsets in the full qv_vertex, and the descriptor's size is
// the whole record. An array read therefore steps from vertex to vertex and leaves the other
// fields alone.
const qv_member kVertexMembers[] = {
    MEMBER(DF_SCALAR, qv_vertex, p.v[0], "p.v[X]"),
    MEMBER(DF_SCALAR, qv_vertex, p.v[1], "p.v[Y]"),
    MEMBER(DF_SCALAR, qv_vertex, p.v[2], "p.v[Z]"),
};
constexpr qv_struct_desc kVertexDesc = DfStruct("qv_vertex", kVertexMembers, sizeof(qv_vertex));

// Has the same record size as kVertexDesc, so a second pass over the same array adds the mapping
// and leaves the positions already read in place.
const qv_member kVertexUvMembers[] = {
    MEMBER(DF_SCALAR, qv_vertex, map.v[0], "map.v[0]"),
    MEMBER(DF_SCALAR, qv_vertex, map.v[1], "map.v[1]"),
};
constexpr qv_struct_desc kVertexUvDesc = DfStruct("qv_vertex_uv", kVertexUvMembers, sizeof(qv_vertex));

const qv_member kOldVertexUvMembers[] = {
    MEMBER(DF_SCALAR, qv_vertex, p.v[0], "p.v[X]"),     MEMBER(DF_SCALAR, qv_vertex, p.v[1], "p.v[Y]"),
    MEMBER(DF_SCALAR, qv_vertex, p.v[2], "p.v[Z]"),     MEMBER(DF_SCALAR, qv_vertex, map.v[0], "map.v[0]"),
    MEMBER(DF_SCALAR, qv_vertex, map.v[1], "map.v[1]"),
};
constexpr qv_struct_desc kOldVertexUvDesc = DfStruct("qv_old_vertex_uv", kOldVertexUvMembers, sizeof(qv_vertex));

const qv_member kFaceMembers[] = {
    MEMBER(DF_UINT_16, qv_face, vertices[0], "vertices[0]"),
    MEMBER(DF_UINT_16, qv_face, vertices[1], "vertices[1]"),
    MEMBER(DF_UINT_16, qv_face, vertices[2], "vertices[2]"),
    MEMBER(DF_UINT_16, qv_face, smoothing, "smoothing"),
    MEMBER(DF_UINT_8, qv_face, flags, "flags"),
};
constexpr qv_struct_desc kFaceDesc = DfStruct("qv_face", kFaceMembers, sizeof(qv_face));

// In this layout smoothing is a group number, not a mask, so the record cannot be read straight
// into qv_face; OldFaces1Chunk converts it.
struct OldFace1 {
  uint16_t vertices[3];
  uint8_t smoothing;
  uint8_t flags;
};
const qv_member kOldFace1Members[] = {
    MEMBER(DF_UINT_16, OldFace1, vertices[0], "vertices[0]"),
    MEMBER(DF_UINT_16, OldFace1, vertices[1], "vertices[1]"),
    MEMBER(DF_UINT_16, OldFace1, vertices[2], "vertices[2]"),
    MEMBER(DF_UINT_8, OldFace1, smoothing, "smoothing"),
    MEMBER(DF_UINT_8, OldFace1, flags, "flags"),
};
constexpr qv_struct_desc kOldFace1Desc = DfStruct("qv_old_face_1", kOldFace1Members, sizeof(OldFace1));

// Here each face carries its own index into the material list, and its smoothing mask is 32 bits
// wide where qv_face has 16.
struct OldFace {
  uint16_t vertices[3];
  uint16_t material;
  uint32_t smoothing;
};
const qv_member kOldFaceMembers[] = {
    MEMBER(DF_UINT_16, OldFace, vertices[0], "vertices[0]"), MEMBER(DF_UINT_16, OldFace, vertices[1], "vertices[1]"),
    MEMBER(DF_UINT_16, OldFace, vertices[2], "vertices[2]"), MEMBER(DF_UINT_16, OldFace, material, "material"),
    MEMBER(DF_UINT_32, OldFace, smoothing, "smoothing"),
};
constexpr qv_struct_desc kOldFaceDesc = DfStruct("qv_old_face", kOldFaceMembers, sizeof(OldFace));

// The order matters: kOldModel1Desc points at the second entry and takes one member. An entry put
// before the identifier would change what the oldest model records are read as.
const qv_member kModelMembers[] = {
    MEMBER(DF_UINT_16, qv_model, flags, "flags"),
    {DF_ASCIZ, static_cast<int32_t>(offsetof(qv_model, identifier)), "identifier", nullptr},
};
constexpr qv_struct_desc kModelDesc = DfStruct("qv_model", kModelMembers, sizeof(qv_model));
// The first form of the model record held the identifier alone: one member of
// the current table, from the identifier on, so this count is stated.
constexpr qv_struct_desc kOldModel1Desc{"qv_old_model_1", 1, kModelMembers + 1, sizeof(qv_model)};

// Offsets are from the start of qv_model, so PivotChunk can pass the model itself as the record.
const qv_member kPivotMembers[] = {
    MEMBER(DF_SCALAR, qv_model, pivot.v[0], "pivot.v[X]"),
    MEMBER(DF_SCALAR, qv_model, pivot.v[1], "pivot.v[Y]"),
    MEMBER(DF_SCALAR, qv_model, pivot.v[2], "pivot.v[Z]"),
};
constexpr qv_struct_desc kPivotDesc = DfStruct("qv_pivot", kPivotMembers, sizeof(qv_model));

#undef MEMBER

// Gives QvModelFree the untyped signature that the loading and counting helpers take as their
// callback.
void DiscardModel(void* m) { QvModelFree(static_cast<qv_model*>(m)); }

// A zeroed array of n records under parent, or NULL after a reported failure.
template <typename T>
T* NewArray(qv_datafile* df, void* parent, uint32_t n, uint8_t mem_class) {
  // The product is made in 64 bits because it can wrap in 32: 0x20000000 records of 8 bytes would
  // come out as 0 bytes, and the array would be far too small.
  uint64_t bytes = static_cast<uint64_t>(n) * sizeof(T);
  auto* a =
      bytes > UINT32_MAX ? nullptr : static_cast<T*>(QvResAllocate(parent, static_cast<uint32_t>(bytes), mem_class));
  if (!a) {
    DfFail(df, "no memory for %u records", n);
    return nullptr;
  }
  // Callers rely on the zeros: mapping and materials that no chunk supplies stay 0 and null, and
  // so do records that a failed read never reached.
  memset(a, 0, n * sizeof(T));
  return a;
}

// A count of records from the chunk's length, for the old chunks that carry none.
uint32_t CountFromLength(qv_datafile* df, const qv_struct_desc* desc, uint32_t length) {
  // A length that is not a whole number of records loses its tail: 50 at 12 to a record gives 4.
  // The zero test keeps the division defined.
  uint32_t units = RecordUnits(df, desc);
  return units ? length / units : 0;
}

// Reads n records of desc into records, checking first that they fit.
bool ReadRecords(qv_datafile* df, const qv_struct_desc* desc, void* records, uint32_t n) {
  // A short count and a failure already marked on the datafile both give false.
  return DfStructReadArray(df, desc, records, static_cast<int>(n)) == static_cast<int>(n) && !df->failed;
}

// Starts from an empty model with no arrays and zero counts, then fills in what desc names. The
// geometry is attached by other handlers.
qv_model* NewModel(qv_datafile* df, const qv_struct_desc* desc) {
  qv_model* model = QvModelAllocate(nullptr, 0, 0);
  if (!model) {
    DfFail(df, "no memory for a model");
    return nullptr;
  }
  StructReadOwned(df, desc, model, model);
  // Masked after the read, so bits from the file outside the mask never reach the model. With
  // kOldModel1Desc no flags are read and they stay 0.
  model->flags &= kKeptFlags;
  return model;
}

// The model is left on the stack, where the vertex, face, material and pivot handlers find it with
// DfTop. They do nothing when no model is there.
int ModelChunk(qv_datafile* df, uint32_t, uint32_t, uint32_t) {
  if (qv_model* model = NewModel(df, &kModelDesc)) PushOrRelease(df, kModel, model, 1, ReleaseBlock);
  return 0;
}

// Gives the model on the top of the stack a new zeroed array of n records,
// in place of any it had, once n records of desc fit in the chunk; NULL after
// a reported failure.
template <typename T>
T* ReplaceArray(qv_datafile* df, const qv_struct_desc* desc, uint32_t n, T* qv_model::*array, uint16_t qv_model::*count,
                uint8_t mem_class) {
  auto* model = static_cast<qv_model*>(DfTop(kModel, nullptr));
  // The check comes before the allocation, so an impossible count costs no memory. Its upper limit
  // of 65535 is also what lets the count be narrowed to 16 bits below without loss.
  if (!model || !DfItemsFit(df, n, RecordUnits(df, desc), kMaxElements)) return nullptr;
  T* records = NewArray<T>(df, model, n, mem_class);
  if (!records) return nullptr;
  // The old array goes only once the new one exists, so running out of memory leaves the model
  // with its former array and a count that matches it.
  if (model->*array) QvResFree(model->*array);
  model->*array = records;
  model->*count = static_cast<uint16_t>(n);
  return records;
}

int VerticesChunk(qv_datafile* df, uint32_t, uint32_t, uint32_t n) {
  if (auto* v = ReplaceArray(df, &kVertexDesc, n, &qv_model::vertices, &qv_model::nvertices, QV_MEMORY_VERTICES))
    ReadRecords(df, &kVertexDesc, v, n);
  return 0;
}

int VertexUvChunk(qv_datafile* df, uint32_t, uint32_t, uint32_t n) {
  auto* model = static_cast<qv_model*>(DfTop(kModel, nullptr));
  if (!model) return 0;
  // The mapping goes into the existing vertex array, so the vertices must have been read first:
  // with none, one entry is already too many. Fewer entries than vertices are accepted, and the
  // rest keep the mapping they had.
  if (n > model->nvertices) {
    DfFail(df, "Vertex UV: too many entries");
    return 0;
  }
  if (DfItemsFit(df, n, RecordUnits(df, &kVertexUvDesc), kMaxElements))
    ReadRecords(df, &kVertexUvDesc, model->vertices, n);
  return 0;
}

// Preparation joins two faces only when their masks have a bit in common, so a mask of 0 would
// never smooth with a neighbour. It is turned into all 16 groups; any other mask passes unchanged.
uint16_t FullSmoothing(uint16_t s) { return s ? s : 0xFFFF; }

int FacesChunk(qv_datafile* df, uint32_t, uint32_t, uint32_t n) {
  auto* faces = ReplaceArray(df, &kFaceDesc, n, &qv_model::faces, &qv_model::nfaces, QV_MEMORY_FACES);
  if (!faces) return 0;
  ReadRecords(df, &kFaceDesc, faces, n);
  for (uint32_t i = 0; i < n; ++i) faces[i].smoothing = FullSmoothing(faces[i].smoothing);
  return 0;
}

// Reads one record at a time because the file's layout differs from qv_face. Group 1 becomes
// 0x0001, group 16 becomes 0x8000, group 17 wraps round to 0x0001, and 0 becomes every group.
// Materials stay null here; FaceMaterialChunk sets them.
int OldFaces1Chunk(qv_datafile* df, uint32_t, uint32_t, uint32_t n) {
  auto* faces = ReplaceArray(df, &kOldFace1Desc, n, &qv_model::faces, &qv_model::nfaces, QV_MEMORY_FACES);
  for (uint32_t i = 0; faces && i < n && !df->failed; ++i) {
    OldFace1 old{};
    df->prims->struct_read(df, &kOldFace1Desc, &old);
    memcpy(faces[i].vertices, old.vertices, sizeof old.vertices);
    faces[i].flags = old.flags;
    // Old smoothing was a group number; it becomes that group's bit.
    faces[i].smoothing = old.smoothing ? static_cast<uint16_t>(1u << ((old.smoothing - 1) & 15)) : 0xFFFF;
  }
  return 0;
}

// The list is owned by the anchor and not by a model, since it only travels on the stack to the
// face handler that pops and frees it.
qv_material** NewMaterialList(qv_datafile* df, uint32_t n) {
  return NewArray<qv_material*>(df, QvDbAnchor(), n, QV_MEMORY_MATERIAL_INDEX);
}

int MaterialIndexChunk(qv_datafile* df, uint32_t, uint32_t, uint32_t n) {
  // Every name takes at least a byte (a line in text), so the chunk bounds
  // the count; the list is made once the names have been read, so a count a
  // short file cannot hold allocates nothing.
  if (!DfItemsFit(df, n, 1, UINT32_MAX - 1)) return 0;
  std::vector<qv_material*> found;
  char name[256];
  for (uint32_t i = 0; i < n && !df->failed; ++i) {
    df->prims->name_read(df, name);
    found.push_back(QvMaterialFind(name));
  }
  if (df->failed) return 0;
  // The extra slot is entry 0, left null by the zeroing, so that index 0 means no material. Two
  // names give a list of three: null, first, second. The limit of UINT32_MAX - 1 on the count
  // keeps n + 1 from wrapping to 0.
  qv_material** list = NewMaterialList(df, n + 1);
  if (!list) return 0;
  std::copy(found.begin(), found.end(), list + 1);
  PushOrRelease(df, kMaterialList, list, static_cast<int32_t>(n + 1), ReleaseBlock);
  return 0;
}

int FaceMaterialChunk(qv_datafile* df, uint32_t, uint32_t, uint32_t) {
  int32_t length = 0;
  // The list is popped, not looked at: it serves one chunk of face indices and is freed below,
  // even when there is no model to apply it to.
  auto** list = static_cast<qv_material**>(DfPop(kMaterialList, &length));
  if (!list) return 0;
  auto* model = static_cast<qv_model*>(DfTop(kModel, nullptr));
  int n = 0;
  // With no destination given, the read returns a block of its own and puts the number of indices
  // in n; the block is freed once the faces have been set.
  auto* indices =
      model ? static_cast<uint16_t*>(df->prims->block_read(df, nullptr, &n, sizeof(uint16_t), QV_MEMORY_APPLICATION))
            : nullptr;
  // More indices than faces would write past the face array, so nothing is applied. Fewer leave
  // the remaining faces as they were. An index outside the list gives a null material: with a
  // length of 3, index 2 is the last that names one.
  if (indices && n > model->nfaces)
    DfFail(df, "Face Materials: too many entries");
  else if (indices)
    for (int i = 0; i < n; ++i) model->faces[i].material = indices[i] < length ? list[indices[i]] : nullptr;
  if (indices) QvResFree(indices);
  QvResFree(list);
  return 0;
}

// Without this chunk the pivot stays at the origin, as allocated. Preparation subtracts it from
// every vertex position.
int PivotChunk(qv_datafile* df, uint32_t, uint32_t, uint32_t) {
  if (auto* model = static_cast<qv_model*>(DfTop(kModel, nullptr))) df->prims->struct_read(df, &kPivotDesc, model);
  return 0;
}

int OldMaterialIndexChunk(qv_datafile* df, uint32_t, uint32_t length, uint32_t) {
  // A run of NUL-terminated names filling the chunk; at most one per byte.
  // A text file's lengths count lines, not bytes: its names are not read
  // raw either, and it fails as a short body does. The body is taken a piece
  // at a time, so a length the file does not hold allocates little.
  std::vector<char> bytes;
  uint32_t have = 0;
  // The test is at the bottom so that an empty body still goes through one read of 0 bytes, and
  // the buffer still gets its terminator.
  do {
    // Pieces are at most 65536 bytes: a length of 150000 is read as 65536, 65536 and 18928.
    uint32_t piece = std::min(length - have, uint32_t{1} << 16);
    // The spare byte of one piece is overwritten by the start of the next. After the last piece
    // bytes[length] is still NUL, which stops strlen on a name that has no terminator.
    bytes.resize(static_cast<size_t>(have) + piece + 1, '\0');  // and a terminator after
    if (!DfBytesRead(df, bytes.data() + have, piece)) {
      DfFail(df, "could not read material index");
      return 0;
    }
    have += piece;
  } while (have < length);
  uint32_t count = 0;
  for (uint32_t i = 0; i < length; ++i)
    if (bytes[i] == '\0') ++count;
  if (length && bytes[length - 1] != '\0') ++count;  // a last name without its terminator
  // Room for one entry even when there are no names, so the array is never of zero size; the count
  // pushed is still 0, and then every index gives a null material.
  qv_material** list = NewMaterialList(df, count ? count : 1);
  if (!list) return 0;
  uint32_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Names start at entry 0 here, with no null slot before them, unlike the list
    // MaterialIndexChunk makes. The old faces index it accordingly.
    list[i] = QvMaterialFind(&bytes[at]);
    at += static_cast<uint32_t>(strlen(&bytes[at])) + 1;
  }
  PushOrRelease(df, kMaterialList, list, static_cast<int32_t>(count), ReleaseBlock);
  return 0;
}

// The chunk id chooses between positions alone and positions with mapping. In the old layouts the
// model record comes last, so the array waits on the stack until OldModelChunk takes it.
int OldVerticesChunk(qv_datafile* df, uint32_t id, uint32_t length, uint32_t) {
  const qv_struct_desc* desc = id == DF_CHUNK_OLD_VERTICES_UV ? &kOldVertexUvDesc : &kVertexDesc;
  uint32_t n = CountFromLength(df, desc, length);
  if (!DfItemsFit(df, n, RecordUnits(df, desc), kMaxElements)) return 0;
  auto* vertices = NewArray<qv_vertex>(df, QvDbAnchor(), n, QV_MEMORY_VERTICES);
  if (!vertices) return 0;
  ReadRecords(df, desc, vertices, n);
  PushOrRelease(df, kVertexArray, vertices, static_cast<int32_t>(n), ReleaseBlock);
  return 0;
}

int OldFacesChunk(qv_datafile* df, uint32_t, uint32_t length, uint32_t) {
  int32_t nvertices = 0, length_list = 0;
  // The material list lies beneath the vertices, so the vertices are lifted off to reach it and
  // then put back. This needs the file to give materials, vertices, faces and model in that order.
  void* vertices = DfPop(kVertexArray, &nvertices);
  if (!vertices) return 0;
  auto** list = static_cast<qv_material**>(DfPop(kMaterialList, &length_list));
  DfPush(kVertexArray, vertices, nvertices);
  if (!list) return 0;
  uint32_t n = CountFromLength(df, &kOldFaceDesc, length);
  qv_face* faces = DfItemsFit(df, n, RecordUnits(df, &kOldFaceDesc), kMaxElements)
                       ? NewArray<qv_face>(df, QvDbAnchor(), n, QV_MEMORY_FACES)
                       : nullptr;
  for (uint32_t i = 0; faces && i < n && !df->failed; ++i) {
    OldFace old{};
    df->prims->struct_read(df, &kOldFaceDesc, &old);
    memcpy(faces[i].vertices, old.vertices, sizeof old.vertices);
    faces[i].material = old.material < length_list ? list[old.material] : nullptr;
    // A mask that uses only the upper groups, such as 0x10000, has low bits of 0 and so becomes
    // every group.
    faces[i].smoothing = FullSmoothing(static_cast<uint16_t>(old.smoothing));  // the low 16 groups
  }
  // The list is used up here whether or not the faces could be made, since they now hold the
  // material pointers themselves.
  QvResFree(list);
  if (faces) PushOrRelease(df, kFaceArray, faces, static_cast<int32_t>(n), ReleaseBlock);
  return 0;
}

int OldModelChunk(qv_datafile* df, uint32_t, uint32_t, uint32_t) {
  int32_t nfaces = 0, nvertices = 0;
  // Takes the two arrays in the reverse of the order they were pushed. Once popped they belong to
  // this function, so each early return below frees what it holds.
  auto* faces = static_cast<qv_face*>(DfPop(kFaceArray, &nfaces));
  if (!faces) return 0;
  auto* vertices = static_cast<qv_vertex*>(DfPop(kVertexArray, &nvertices));
  if (!vertices) {
    QvResFree(faces);
    return 0;
  }
  qv_model* model = NewModel(df, &kModelDesc);
  if (!model) {
    QvResFree(faces);
    QvResFree(vertices);
    return 0;
  }
  // Moves the arrays from the anchor to the model, so that freeing the model frees them too.
  model->faces = static_cast<qv_face*>(QvResAdd(model, faces));
  model->vertices = static_cast<qv_vertex*>(QvResAdd(model, vertices));
  // The narrowing loses nothing: both old array handlers limit their counts to kMaxElements.
  model->nfaces = static_cast<uint16_t>(nfaces);
  model->nvertices = static_cast<uint16_t>(nvertices);
  PushOrRelease(df, kModel, model, 1, ReleaseBlock);
  return 0;
}

int OldModel1Chunk(qv_datafile* df, uint32_t, uint32_t, uint32_t) {
  if (qv_model* model = NewModel(df, &kOldModel1Desc)) PushOrRelease(df, kModel, model, 1, ReleaseBlock);
  return 0;
}

// The end of a model: its faces may only name vertices it has, since
// preparation and drawing index the vertices with them unchecked.
int ModelEndChunk(qv_datafile* df, uint32_t, uint32_t, uint32_t) {
  if (DfTopType() != kModel) return 1;
  auto* model = static_cast<qv_model*>(DfTop(kModel, nullptr));
  // Checked only at the end because the vertex array can be replaced after the faces were read.
  // With 4 vertices, index 3 passes and 4 fails; a model with no faces passes.
  for (int i = 0; i < model->nfaces; ++i)
    for (uint16_t v : model->faces[i].vertices)
      if (v >= model->nvertices) {
        DfFail(df, "model \"%s\": face %d uses vertex %u of %u", model->identifier ? model->identifier : "", i, v,
               model->nvertices);
        return 1;
      }
  return 1;
}

// The middle column is 1 for the chunks whose handlers use the count argument. The others ignore
// it and work from the chunk's length, or read a record or block that needs no count.
const qv_chunk_entry kModelChunks[] = {
    {DF_CHUNK_END, 0, ModelEndChunk},
    {DF_CHUNK_OLD_MATERIAL_INDEX, 0, OldMaterialIndexChunk},
    {DF_CHUNK_OLD_VERTICES, 0, OldVerticesChunk},
    {DF_CHUNK_OLD_VERTICES_UV, 0, OldVerticesChunk},
    {DF_CHUNK_OLD_FACES, 0, OldFacesChunk},
    {DF_CHUNK_OLD_MODEL, 0, OldModelChunk},
    {DF_CHUNK_OLD_FACES_1, 1, OldFaces1Chunk},
    {DF_CHUNK_OLD_MODEL_1, 0, OldModel1Chunk},
    {DF_CHUNK_MODEL, 0, ModelChunk},
    {DF_CHUNK_MATERIAL_INDEX, 1, MaterialIndexChunk},
    {DF_CHUNK_VERTICES, 1, VerticesChunk},
    {DF_CHUNK_VERTEX_UV, 1, VertexUvChunk},
    {DF_CHUNK_FACES, 1, FacesChunk},
    {DF_CHUNK_FACE_MATERIAL, 0, FaceMaterialChunk},
    {DF_CHUNK_PIVOT, 0, PivotChunk},
};
const qv_chunk_table kModelTable = DfChunkTable(kModelChunks);

// Leaving out an all-zero mapping loses nothing, because vertices are zeroed when loaded and come
// back with the same values.
bool HasMapping(const qv_model* m) {
  for (int i = 0; i < m->nvertices; ++i)
    if (m->vertices[i].map.v[0] != 0 || m->vertices[i].map.v[1] != 0) return true;
  return false;
}

bool WriteModel(qv_datafile* df, const qv_model* model) {
  if (!model->vertices || !model->faces) {
    if (model->identifier) QvWarning("%s", model->identifier);
    QvWarning("Model must have vertex and face information to save.");
    QvWarning("This information may have neem stripped on addition to");
    QvWarning("the registry. To prevent this, set the QV_MODF_UPDATEABLE");
    QvFailure("flag before adding the model to the registry.");
    return false;
  }
  // Distinct materials in the order faces first use them. This order fixes both the names written
  // and the numbers the faces refer to them by.
  std::vector<qv_material*> used;
  for (int i = 0; i < model->nfaces; ++i) {
    qv_material* m = model->faces[i].material;
    if (m && std::find(used.begin(), used.end(), m) == used.end()) used.push_back(m);
  }
  // A shallow copy, so the flags can be masked for the file while the live model keeps its own. It
  // shares the model's pointers and must not be freed.
  qv_model copy = *model;
  copy.flags &= kKeptFlags;
  StructChunk(df, DF_CHUNK_MODEL, &kModelDesc, &copy);
  // Positions must precede the mapping, since the loader puts the mapping into vertices that
  // already exist.
  ArrayChunk(df, DF_CHUNK_VERTICES, &kVertexDesc, model->vertices, model->nvertices);
  if (HasMapping(model)) ArrayChunk(df, DF_CHUNK_VERTEX_UV, &kVertexUvDesc, model->vertices, model->nvertices);
  ArrayChunk(df, DF_CHUNK_FACES, &kFaceDesc, model->faces, model->nfaces);
  // When no face has a material both chunks are left out, and the faces load with null materials.
  if (!used.empty()) {
    uint32_t n = static_cast<uint32_t>(used.size());
    // The chunk header holds the length and is written first, so the sum must match exactly what
    // follows: the count, then each name.
    uint32_t length = static_cast<uint32_t>(df->prims->count_size(df, n));
    for (qv_material* m : used) length += static_cast<uint32_t>(df->prims->name_size(df, m->identifier));
    df->prims->chunk_write(df, DF_CHUNK_MATERIAL_INDEX, length);
    df->prims->count_write(df, n);
    for (qv_material* m : used) df->prims->name_write(df, m->identifier);
    // Indices count from 1, and 0 is kept for faces without a material, matching the null first
    // slot of the loaded list. Faces using A, B, none and A give 1, 2, 0, 1.
    std::vector<uint16_t> indices(model->nfaces, 0);
    for (int i = 0; i < model->nfaces; ++i)
      if (qv_material* m = model->faces[i].material)
        indices[i] = static_cast<uint16_t>(1 + (std::find(used.begin(), used.end(), m) - used.begin()));
    int count = model->nfaces;
    df->prims->chunk_write(df, DF_CHUNK_FACE_MATERIAL,
                           static_cast<uint32_t>(df->prims->block_size(df, indices.data(), count, 0, 1, 2)));
    // The arguments must stay the same as those given to block_size above, or the length in the
    // header would not fit the data.
    df->prims->block_write(df, indices.data(), count, 0, 1, 2);
  }
  DfEndWrite(df);
  return true;
}

// Shaped as a QvModelEnum callback and also called directly by the save functions. The pair holds
// the open file and the number of models written, which a refused model does not raise.
int SaveModelEnum(qv_model* model, void* arg) {
  auto* state = static_cast<std::pair<qv_datafile*, int>*>(arg);
  if (WriteModel(state->first, model)) ++state->second;
  return 0;
}

}  // namespace

int QvModelLoadMany(const char* name, qv_model** out, int max) {
  return LoadMany(name, &kModelTable, kModel, out, max, DiscardModel);
}
qv_model* QvModelLoad(const char* name) { return LoadOne<qv_model>(name, &kModelTable, kModel, DiscardModel); }
int QvModelFileCount(const char* name, int* count) { return Count(name, &kModelTable, kModel, count, DiscardModel); }

// Given an array, the result is the number of models actually written; given NULL, every
// registered model is saved. 0 also means the file could not be opened.
int QvModelSaveMany(const char* name, qv_model* const* models, int count) {
  qv_datafile* df = OpenForSave(name, FILE_TYPE_MODEL);
  if (!df) return 0;
  std::pair<qv_datafile*, int> state{df, 0};
  if (models) {
    for (int i = 0; i < count; ++i) SaveModelEnum(models[i], &state);
  } else {
    QvModelEnum(nullptr, SaveModelEnum, &state);
    // Every registered model is answered for, as with materials: one that
    // could not be saved has been reported.
    state.second = QvModelCount(nullptr);
  }
  DfClose(df);
  return state.second;
}

// 1 once the file is open and written, even when the model itself could not
// be saved (it has been reported); 0 only when the file cannot be opened.
int QvModelSave(const char* name, qv_model* model) {
  qv_datafile* df = OpenForSave(name, FILE_TYPE_MODEL);
  if (!df) return 0;
  std::pair<qv_datafile*, int> state{df, 0};
  SaveModelEnum(model, &state);
  DfClose(df);
  return 1;
}
