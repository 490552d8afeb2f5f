// The engine's chunked datafiles: one format in a big-endian binary form and a
// line-oriented text form, read and written through one table of primitives,
// a shared stack for chunk handlers and a table-driven chunk interpreter.
// A datafile is outside input: every count, size and length read from one is
// checked, and every failure names the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/qv_core.h"

// Member scalar types (the names are what text files carry).
enum qv_member_type : uint16_t {
  DF_INT_8 = 0,
  DF_UINT_8 = 1,
  DF_INT_16 = 2,
  DF_UINT_16 = 3,
  DF_INT_32 = 4,
  DF_UINT_32 = 5,
  DF_FIXED = 6,
  DF_ANGLE = 7,
  DF_FLOAT = 8,
  DF_DOUBLE = 9,
  DF_SCALAR = 10,
  DF_FRACTION = 11,
  DF_UFRACTION = 12,
  DF_ENUM_8 = 13,
  DF_ENUM_16 = 14,
  DF_ENUM_32 = 15,
  DF_STRUCT = 16,
  DF_ASCIZ = 17,
  DF_COLOUR = 18,
  DF_VECTOR2 = 19,
  DF_VECTOR3 = 20,
  DF_VECTOR4 = 21,
  DF_FIXED_FRACTION = 22,
  DF_FIXED_UFRACTION = 23,
  DF_FLOAT_FRACTION = 24,
  DF_FLOAT_UFRACTION = 25,
  DF_FIXED_VECTOR2 = 26,
  DF_FIXED_VECTOR3 = 27,
  DF_FIXED_VECTOR4 = 28,
  DF_FLOAT_VECTOR2 = 29,
  DF_FLOAT_VECTOR3 = 30,
  DF_FLOAT_VECTOR4 = 31,
  DF_MEMBER_TYPES = 32,
};

// Scalar types of a datafile (the engine's FIXED and FLOAT token values).
enum : int32_t { DF_SCALAR_FIXED = 11, DF_SCALAR_FLOAT = 12 };

struct qv_enum_entry {
  int32_t value;
  const char* name;
};
struct qv_enum_table {
  int32_t count;
  const qv_enum_entry* entries;
};

struct qv_struct_desc;
struct qv_member {
  uint16_t type;
  int32_t offset;     // of the field in the record
  const char* name;   // or NULL
  const void* extra;  // qv_enum_table for enums, qv_struct_desc for structs
};
struct qv_struct_desc {
  const char* name;
  int32_t member_count;
  const qv_member* members;
  int32_t record_size;
};

// Chunk identifiers.
enum : int32_t {
  DF_CHUNK_END = 0,
  DF_CHUNK_IMAGE_PLANE = 1,
  DF_CHUNK_RLE_IMAGE_PLANE = 2,
  DF_CHUNK_PIXELMAP = 3,
  DF_CHUNK_MATERIAL_OLD = 4,
  DF_CHUNK_ADD_MATERIAL = 5,
  DF_CHUNK_OLD_ACTOR = 6,
  DF_CHUNK_OLD_ADD_SIBLING = 7,
  DF_CHUNK_OLD_ADD_CHILD = 8,
  DF_CHUNK_OLD_MATERIAL_INDEX = 9,
  DF_CHUNK_OLD_VERTICES = 10,
  DF_CHUNK_OLD_VERTICES_UV = 11,
  DF_CHUNK_OLD_FACES = 12,
  DF_CHUNK_OLD_MODEL = 13,
  DF_CHUNK_ADD_MODEL = 14,
  DF_CHUNK_ANIM = 15,
  DF_CHUNK_ANIM_TRANSFORM = 16,
  DF_CHUNK_ANIM_RATE = 17,
  DF_CHUNK_FILE_INFO = 18,
  DF_CHUNK_OLD_LIGHT = 19,
  DF_CHUNK_OLD_CAMERA = 20,
  DF_CHUNK_PIVOT = 21,
  DF_CHUNK_MATERIAL_INDEX = 22,
  DF_CHUNK_VERTICES = 23,
  DF_CHUNK_VERTEX_UV = 24,
  DF_CHUNK_OLD_FACES_1 = 25,
  DF_CHUNK_FACE_MATERIAL = 26,
  DF_CHUNK_OLD_MODEL_1 = 27,
  DF_CHUNK_COLOUR_MAP_REF = 28,
  DF_CHUNK_OPACITY_MAP_REF = 29,
  DF_CHUNK_INDEX_BLEND_REF = 30,
  DF_CHUNK_INDEX_SHADE_REF = 31,
  DF_CHUNK_SCREENDOOR_REF = 32,
  DF_CHUNK_PIXELS = 33,
  DF_CHUNK_ADD_MAP = 34,
  DF_CHUNK_ACTOR = 35,
  DF_CHUNK_ACTOR_MODEL = 36,
  DF_CHUNK_ACTOR_TRANSFORM = 37,
  DF_CHUNK_ACTOR_MATERIAL = 38,
  DF_CHUNK_ACTOR_LIGHT = 39,
  DF_CHUNK_ACTOR_CAMERA = 40,
  DF_CHUNK_ACTOR_BOUNDS = 41,
  DF_CHUNK_ACTOR_ADD_CHILD = 42,
  DF_CHUNK_TRANSFORM_MATRIX34 = 43,
  DF_CHUNK_TRANSFORM_MATRIX34_LP = 44,
  DF_CHUNK_TRANSFORM_QUAT = 45,
  DF_CHUNK_TRANSFORM_EULER = 46,
  DF_CHUNK_TRANSFORM_LOOK_UP = 47,
  DF_CHUNK_TRANSFORM_TRANSLATION = 48,
  DF_CHUNK_TRANSFORM_IDENTITY = 49,
  DF_CHUNK_BOUNDS = 50,
  DF_CHUNK_LIGHT = 51,
  DF_CHUNK_CAMERA = 52,
  DF_CHUNK_FACES = 53,
  DF_CHUNK_MODEL = 54,
  DF_CHUNK_ACTOR_CLIP_PLANE = 55,
  DF_CHUNK_PLANE = 56,
  DF_CHUNK_SATURN_FACES = 57,
  DF_CHUNK_SATURN_MODEL = 58,
  DF_CHUNK_INDEX_FOG_REF = 59,
  DF_CHUNK_MATERIAL_OLD_2 = 60,
  DF_CHUNK_NAMED_LAST = 60,
};

// File types carried by the FILE_INFO chunk.
enum : int32_t {
  FILE_TYPE_NONE = 0,
  FILE_TYPE_ACTORS = 1,
  FILE_TYPE_PIXELMAP = 2,
  FILE_TYPE_LIGHT = 3,
  FILE_TYPE_CAMERA = 4,
  FILE_TYPE_MATERIAL_OLD = 5,
  FILE_TYPE_MATERIAL = 6,
  FILE_TYPE_MODEL = 0xFACE,
  FILE_TYPE_ANIMATION = 0x0A11,
  FILE_TYPE_TREE = 0x5EED,
};

// Stack entry type of an open datafile; chunk handlers use their own numbers.
enum : int32_t { DF_STACK_FILE = 21 };
constexpr int kDfStackSize = 1024;

struct qv_datafile;

// The fifteen primitives, in slot order. Lengths are bytes in binary files and
// lines in text files.
struct qv_file_primitives {
  const char* identifier;
  void (*skip)(qv_datafile* df, uint32_t length);
  int (*chunk_write)(qv_datafile* df, uint32_t id, uint32_t length);
  int (*chunk_read)(qv_datafile* df, uint32_t* length);  // id, or -1 at the end
  int (*count_write)(qv_datafile* df, uint32_t count);
  uint32_t (*count_read)(qv_datafile* df);
  int (*count_size)(qv_datafile* df, uint32_t count);
  int (*struct_write)(qv_datafile* df, const qv_struct_desc* desc, const void* record);
  int (*struct_read)(qv_datafile* df, const qv_struct_desc* desc, void* record);
  int (*struct_size)(qv_datafile* df, const qv_struct_desc* desc, const void* record);
  int (*block_write)(qv_datafile* df, const void* data, int per_row, int stride, int rows, int size);
  void* (*block_read)(qv_datafile* df, void* buffer, int* count, int size, uint8_t mem_class);
  int (*block_size)(qv_datafile* df, const void* data, int per_row, int stride, int rows, int size);
  int (*name_write)(qv_datafile* df, const char* name);
  char* (*name_read)(qv_datafile* df, char* buffer);  // buffer of 256
  int (*name_size)(qv_datafile* df, const char* name);
};

struct qv_datafile {
  qv_file* file;
  const qv_file_primitives* prims;
  int32_t scalar_type;
  void* res_parent;  // parent of strings and blocks read; NULL: the anchor
  // Reading bounds: what is left of the current chunk (bytes or lines), and a
  // sticky flag set by the first failure so that nothing after it is trusted.
  uint32_t chunk_left;
  int32_t in_chunk;
  int32_t failed;
  int32_t mode;  // 0 binary, 1 text
};

using qv_chunk_handler = int (*)(qv_datafile* df, uint32_t id, uint32_t length, uint32_t count);
struct qv_chunk_entry {
  int32_t id;
  uint8_t has_count;
  qv_chunk_handler handler;
};
struct qv_chunk_table {
  int32_t count;
  const qv_chunk_entry* entries;
};

// Tables and descriptions that take their counts from their arrays, so that a
// row added to an array is never left out of reading and writing.
template <size_t N>
constexpr qv_enum_table DfEnumTable(const qv_enum_entry (&entries)[N]) {
  return {static_cast<int32_t>(N), entries};
}
template <size_t N>
constexpr qv_struct_desc DfStruct(const char* name, const qv_member (&members)[N], size_t record_size) {
  return {name, static_cast<int32_t>(N), members, static_cast<int32_t>(record_size)};
}
template <size_t N>
constexpr qv_chunk_table DfChunkTable(const qv_chunk_entry (&entries)[N]) {
  return {static_cast<int32_t>(N), entries};
}

extern const qv_file_primitives DfPrimsNull;
extern const qv_file_primitives DfPrimsReadBinary;
extern const qv_file_primitives DfPrimsWriteBinary;
extern const qv_file_primitives DfPrimsReadText;
extern const qv_file_primitives DfPrimsWriteText;
extern const qv_struct_desc DfFileInfoDesc;

// Opens for reading (the form is identified from the first eight bytes) or
// writing (in the default open mode); NULL when the file cannot be opened or
// is in neither form. The datafile is pushed on the stack.
qv_datafile* DfOpen(const char* name, int write, int32_t scalar_type);
void DfClose(qv_datafile* df);
int DfOpenModeSet(int mode);
int DfFileInfoWrite(qv_datafile* df, int32_t file_type);
int DfEndWrite(qv_datafile* df);
// 0 at the end of the file, the first non-zero handler result, or -1 after a
// format failure (reported, naming the file).
int DfChunksInterpret(qv_datafile* df, const qv_chunk_table* table);
int DfEndHandler(qv_datafile* df, uint32_t id, uint32_t length, uint32_t count);
// Reads the FILE_INFO chunk's struct and checks its type (reports a mismatch).
int DfFileInfoRead(qv_datafile* df, int32_t expected_type);
int DfStructWriteArray(qv_datafile* df, const qv_struct_desc* desc, const void* records, int n);
int DfStructReadArray(qv_datafile* df, const qv_struct_desc* desc, void* records, int n);

// Reports a format failure naming the file, and marks the datafile failed.
void DfFail(qv_datafile* df, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool DfFailed(const qv_datafile* df);
const char* DfName(const qv_datafile* df);

void DfPush(int32_t type, void* value, int32_t count);
void* DfPop(int32_t type, int32_t* count);
void* DfTop(int32_t type, int32_t* count);
int32_t DfTopType();
int DfStackDepth();

// Stack failures (overflow, underflow, type mismatch) name the innermost open
// datafile and stop its reading.

// Helpers for the loaders of concrete file types.
// Reads n raw bytes of the current chunk, binary files only. Reports nothing:
// false and zeros when the file is text, has failed already, or is shorter
// than the bytes; the caller names what it could not read.
bool DfBytesRead(qv_datafile* df, void* out, uint32_t n);
// Checks a count read from the file before anything is allocated for it: at
// most max, and n items of units_each length units fit in the chunk's rest.
bool DfItemsFit(qv_datafile* df, uint32_t n, uint32_t units_each, uint32_t max);
uint32_t DfChunkLeft(const qv_datafile* df);
// Reads the objects of one stack type from a file: runs the interpreter until
// each object ends and takes the object then on the top of the stack. With out
// it stops after max; without, it reads the whole file and discards each one.
// Returns how many were read, or -1 when the file cannot be opened. Objects a
// failure or an early stop leaves unfinished are freed (discard for the
// wanted type, the resource release for the rest).
int DfObjectsRead(const char* name, const qv_chunk_table* table, int32_t type, void** out, int max,
                  void (*discard)(void*));

// Name of a chunk id as text files carry it, or NULL above the named range.
const char* DfChunkName(uint32_t id);
