// Helpers shared by the object file loaders and savers: the load, load-one and
// count patterns over the datafile engine, and the sizes of chunk bodies.
#pragma once

#include <array>
#include <cstdint>

#include "engine/datafile/qv_datafile.h"

namespace object_files {

// Length units of one record of a descriptor without strings.
inline uint32_t RecordUnits(qv_datafile* df, const qv_struct_desc* desc) {
  static const std::array<uint8_t, 512> zero{};
  return static_cast<uint32_t>(df->prims->struct_size(df, desc, zero.data()));
}

template <typename T>
int LoadMany(const char* name, const qv_chunk_table* table, int32_t type, T** out, int max, void (*discard)(void*)) {
  if (!out || max <= 0) return 0;
  int n = DfObjectsRead(name, table, type, reinterpret_cast<void**>(out), max, discard);
  return n < 0 ? 0 : n;
}

template <typename T>
T* LoadOne(const char* name, const qv_chunk_table* table, int32_t type, void (*discard)(void*)) {
  T* object = nullptr;
  return LoadMany(name, table, type, &object, 1, discard) == 1 ? object : nullptr;
}

inline int Count(const char* name, const qv_chunk_table* table, int32_t type, int* count, void (*discard)(void*)) {
  if (!count) return 0;
  int n = DfObjectsRead(name, table, type, nullptr, 0, discard);
  *count = n < 0 ? 0 : n;
  return n < 0 ? 4098 : 0;
}

// Opens a file for writing and writes its FILE_INFO chunk; NULL when it cannot be opened.
inline qv_datafile* OpenForSave(const char* name, int32_t file_type) {
  qv_datafile* df = DfOpen(name, 1, DF_SCALAR_FLOAT);
  if (df) DfFileInfoWrite(df, file_type);
  return df;
}

// A chunk whose body is one struct.
inline void StructChunk(qv_datafile* df, uint32_t id, const qv_struct_desc* desc, const void* record) {
  df->prims->chunk_write(df, id, static_cast<uint32_t>(df->prims->struct_size(df, desc, record)));
  df->prims->struct_write(df, desc, record);
}

// A chunk whose body is one name.
inline void NameChunk(qv_datafile* df, uint32_t id, const char* name) {
  df->prims->chunk_write(df, id, static_cast<uint32_t>(df->prims->name_size(df, name)));
  df->prims->name_write(df, name);
}

// A chunk whose body is a count and that many records.
inline void ArrayChunk(qv_datafile* df, uint32_t id, const qv_struct_desc* desc, const void* records, uint32_t n) {
  uint32_t length = static_cast<uint32_t>(df->prims->count_size(df, n));
  for (uint32_t i = 0; i < n; ++i)
    length += static_cast<uint32_t>(df->prims->struct_size(
        df, desc, static_cast<const uint8_t*>(records) + static_cast<size_t>(i) * desc->record_size));
  df->prims->chunk_write(df, id, length);
  df->prims->count_write(df, n);
  DfStructWriteArray(df, desc, records, static_cast<int>(n));
}

// Pushes a finished object for the next handler, or releases it when the file
// has already failed or the stack is full; true when it was pushed.
inline bool PushOrRelease(qv_datafile* df, int32_t type, void* object, int32_t count, void (*release)(void*)) {
  if (!df->failed) {
    int depth = DfStackDepth();
    DfPush(type, object, count);
    if (DfStackDepth() > depth) return true;
  }
  release(object);
  return false;
}

inline void ReleaseBlock(void* block) { QvResFree(block); }

// Reads a struct whose strings become children of owner.
inline int StructReadOwned(qv_datafile* df, const qv_struct_desc* desc, void* record, void* owner) {
  void* parent = df->res_parent;
  df->res_parent = owner;
  int r = df->prims->struct_read(df, desc, record);
  df->res_parent = parent;
  return r;
}

}  // namespace object_files
