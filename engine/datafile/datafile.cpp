// The datafile engine: binary and text primitives behind one table, the
// shared stack, and the chunk interpreter. Reading checks every length read
// from the file against what is left of the current chunk, so a truncated or
// malformed file fails with a report that names it, never an overrun.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/datafile/qv_datafile.h"

namespace {

constexpr int kLineSize = 256;  // text lines are read into 256 characters

// TextWriteMembers prints the entry for the resolved type and TextReadMember insists on the same
// spelling, so the order must follow the DF_ member type values, and a renamed entry would make
// existing text files unreadable.
const char* const kMemberNames[DF_MEMBER_TYPES] = {
    "int_8",          "uint_8",          "int_16",        "uint_16",       "int_32",         "uint_32",
    "fixed",          "angle",           "float",         "double",        "scalar",         "fraction",
    "ufraction",      "enum_8",          "enum_16",       "enum_32",       "struct",         "asciz",
    "colour",         "vector2",         "vector3",       "vector4",       "fixed_fraction", "fixed_ufraction",
    "float_fraction", "float_ufraction", "fixed_vector2", "fixed_vector3", "fixed_vector4",  "float_vector2",
    "float_vector3",  "float_vector4",
};

// The index is the chunk id. TextChunkWrite turns an id into its name here and TextChunkRead
// searches for the way back, so an entry inserted in the middle would renumber those behind it.
const char* const kChunkNames[DF_CHUNK_NAMED_LAST + 1] = {
    "END",
    "IMAGE_PLANE",
    "RLE_IMAGE_PLANE",
    "PIXELMAP",
    "MATERIAL_OLD",
    "ADD_MATERIAL",
    "OLD_ACTOR",
    "OLD_ADD_SIBLING",
    "OLD_ADD_CHILD",
    "OLD_MATERIAL_INDEX",
    "OLD_VERTICES",
    "OLD_VERTICES_UV",
    "OLD_FACES",
    "OLD_MODEL",
    "ADD_MODEL",
    "ANIM",
    "ANIM_TRANSFORM",
    "ANIM_RATE",
    "FILE_INFO",
    "OLD_LIGHT",
    "OLD_CAMERA",
    "PIVOT",
    "MATERIAL_INDEX",
    "VERTICES",
    "VERTEX_UV",
    "OLD_FACES_1",
    "FACE_MATERIAL",
    "OLD_MODEL_1",
    "COLOUR_MAP_REF",
    "OPACITY_MAP_REF",
    "INDEX_BLEND_REF",
    "INDEX_SHADE_REF",
    "SCREENDOOR_REF",
    "PIXELS",
    "ADD_MAP",
    "ACTOR",
    "ACTOR_MODEL",
    "ACTOR_TRANSFORM",
    "ACTOR_MATERIAL",
    "ACTOR_LIGHT",
    "ACTOR_CAMERA",
    "ACTOR_BOUNDS",
    "ACTOR_ADD_CHILD",
    "TRANSFORM_MATRIX34",
    "TRANSFORM_MATRIX34_LP",
    "TRANSFORM_QUAT",
    "TRANSFORM_EULER",
    "TRANSFORM_LOOK_UP",
    "TRANSFORM_TRANSLATION",
    "TRANSFORM_IDENTITY",
    "BOUNDS",
    "LIGHT",
    "CAMERA",
    "FACES",
    "MODEL",
    "ACTOR_CLIP_PLANE",
    "PLANE",
    "SATURN_FACES",
    "SATURN_MODEL",
    "INDEX_FOG_REF",
    "MATERIAL_OLD",
};

// One entry of the stack on which chunk handlers leave objects for each other. DfTop and DfPop
// compare the type with the one the caller expects, and popping does not free the value.
struct StackEntry {
  int32_t type;
  void* value;
  int32_t count;
};
// One stack serves all open datafiles; a DF_STACK_FILE entry marks where the entries of each file
// begin.
StackEntry gStack[kDfStackSize];
// Number of entries in use and so the index of the next free one; the top entry is at gStackTop -
// 1.
int gStackTop = 0;

// ---------------------------------------------------------------- conversions

int32_t ClampToI32(double v) {
  // Only NaN differs from itself. Neither range test below would catch it, and converting it to an
  // integer is undefined.
  if (!(v == v)) return 0;
  // The range tests come before the cast because a double outside the int32_t range has no defined
  // conversion: 3e9 gives INT32_MAX, -3e9 gives INT32_MIN.
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);  // truncation toward zero
}

// Fixed numbers have 16 fraction bits: 1.5 becomes 98304, and 98304 / 65536 gives 1.5 back. Values
// of 32768 and above are held at INT32_MAX, and anything finer than 1/65536 is cut off toward
// zero.
int32_t FixedFromReal(double v) { return ClampToI32(v * 65536.0); }
double RealFromFixed(int32_t f) { return static_cast<double>(f) / 65536.0; }

// A fraction of 1.0 (or a stray value past either end) does not fit its
// 16-bit field; wrapped, a full value would read back as none or as its
// opposite, so values past the ends are held at the ends.
int16_t FixedFractionFromReal(double v) {
  // 1.0 scales to 32768, one past the largest int16_t, and is held at 32767; -1.0 fits exactly as
  // -32768.
  return static_cast<int16_t>(std::clamp(ClampToI32(v * 32768.0), -32768, 32767));
}
uint16_t FixedUfractionFromReal(double v) {
  // All 16 bits serve the range from 0 to 1: 0.5 becomes 32768, 1.0 scales to 65536 and is held at
  // 65535, and a negative value becomes 0.
  return static_cast<uint16_t>(std::clamp(ClampToI32(v * 65536.0), 0, 65535));
}

// Degrees are written with six significant digits, so the nearest unit is
// taken: truncating would lose a unit on many angles that go through text.
uint16_t AngleFromDegrees(double deg) {
  // NaN, infinities and magnitudes above 1e9 degrees give angle 0.
  if (!(deg == deg) || std::fabs(deg) > 1e9) return 0;
  // A full turn is 65536 units, and adding 0.5 before the floor rounds to the nearest. 90 degrees
  // gives 16384; 360 degrees gives 65536, which fmod wraps to 0.
  double units = std::fmod(std::floor(deg * 65536.0 / 360.0 + 0.5), 65536.0);
  // fmod keeps the sign of its first operand, so a negative angle is lifted by one turn: -90
  // degrees gives -16384 and then 49152.
  if (units < 0) units += 65536.0;
  return static_cast<uint16_t>(static_cast<uint32_t>(units) & 0xFFFF);
}

// Counts the components of a resolved vector type. Other types give 0, the generic DF_VECTOR ones
// included, so a type has to go through Resolve first.
int VectorSize(uint16_t t) {
  switch (t) {
    case DF_FIXED_VECTOR2:
    case DF_FLOAT_VECTOR2:
      return 2;
    case DF_FIXED_VECTOR3:
    case DF_FLOAT_VECTOR3:
      return 3;
    case DF_FIXED_VECTOR4:
    case DF_FLOAT_VECTOR4:
      return 4;
    default:
      return 0;
  }
}

// Maps the scalar-dependent member types to the concrete type of this file.
int Resolve(qv_datafile* df, uint16_t type) {
  // These types have no layout of their own: the scalar type given to DfOpen picks the fixed or
  // the float variant. Other types pass through unchanged.
  bool generic =
      type == DF_SCALAR || type == DF_FRACTION || type == DF_UFRACTION || (type >= DF_VECTOR2 && type <= DF_VECTOR4);
  if (!generic) return type;
  bool fixed = df->scalar_type == DF_SCALAR_FIXED;
  if (!fixed && df->scalar_type != DF_SCALAR_FLOAT) {
    DfFail(df, "Incorrect scalar type");
    // -1 is no member type; callers test for it or let it fall through their switch, so the member
    // is neither read nor written.
    return -1;
  }
  switch (type) {
    case DF_SCALAR:
      return fixed ? DF_FIXED : DF_FLOAT;
    case DF_FRACTION:
      return fixed ? DF_FIXED_FRACTION : DF_FLOAT_FRACTION;
    case DF_UFRACTION:
      return fixed ? DF_FIXED_UFRACTION : DF_FLOAT_UFRACTION;
    default:
      // Relies on the types with two, three and four components being consecutive in the generic,
      // fixed and float groups: DF_VECTOR3 is 1 past DF_VECTOR2 and so lands 1 past
      // DF_FIXED_VECTOR2 or DF_FLOAT_VECTOR2.
      return (fixed ? DF_FIXED_VECTOR2 : DF_FLOAT_VECTOR2) + (type - DF_VECTOR2);
  }
}

// Members are reached by byte offset, so their bytes are copied out, which works at unaligned
// offsets and breaks no aliasing rule. T must match the field in memory, not its form in the file.
template <typename T>
T Get(const void* record, int32_t offset) {
  T v;
  memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
  return v;
}
// Writes exactly sizeof(T) bytes, which is why callers name T explicitly: a wider T would
// overwrite the member behind the field.
template <typename T>
void Put(void* record, int32_t offset, T v) {
  memcpy(static_cast<uint8_t*>(record) + offset, &v, sizeof v);
}

// Answers nullptr for a value that is not in the member's table and for a member without a table;
// BinReadMember refuses a value on that answer.
const char* EnumName(const qv_member& m, int32_t value) {
  const auto* table = static_cast<const qv_enum_table*>(m.extra);
  if (table)
    for (int i = 0; i < table->count; ++i)
      if (table->entries[i].value == value) return table->entries[i].name;
  return nullptr;
}

// The 8 and 16 bit forms are widened without a sign, so a stored byte 0xFF is looked up as 255,
// never as -1. Tables for narrow members need non-negative values to match.
int32_t EnumValue(const qv_member& m, const void* record) {
  switch (m.type) {
    case DF_ENUM_8:
      return Get<uint8_t>(record, m.offset);
    case DF_ENUM_16:
      return Get<uint16_t>(record, m.offset);
    default:
      return Get<int32_t>(record, m.offset);
  }
}

// Writes only the member's own width, so a narrow enum leaves the fields next to it alone.
void StoreEnum(const qv_member& m, void* record, int32_t v) {
  switch (m.type) {
    case DF_ENUM_8:
      Put<uint8_t>(record, m.offset, static_cast<uint8_t>(v));
      break;
    case DF_ENUM_16:
      Put<uint16_t>(record, m.offset, static_cast<uint16_t>(v));
      break;
    default:
      Put<int32_t>(record, m.offset, v);
      break;
  }
}

// Strings and blocks made while reading are allocated under this parent. Without a res_parent they
// are attached to the framework's anchor, not to the datafile itself.
void* Parent(qv_datafile* df) { return df->res_parent ? df->res_parent : QvFwAnchor(); }

char* CopyString(qv_datafile* df, const char* s) { return QvResStrDup(Parent(df), s); }

// ---------------------------------------------------------------- invalid calls

// The message's spelling as it stands: applications may match on it.
void Invalid() { QvFatal("datafile", 1825, "Invald file primitive call"); }
// The stubs from here on fill the table slots of operations that a form or direction does not
// offer. Each matches the signature of its slot, reports the call and then gives a neutral result.
void BadSkip(qv_datafile*, uint32_t) { Invalid(); }
int BadChunkWrite(qv_datafile*, uint32_t, uint32_t) {
  Invalid();
  return 0;
}
int BadChunkRead(qv_datafile*, uint32_t*) {
  Invalid();
  // The same answer as at the end of a file, so DfChunksInterpret would stop on it instead of
  // looping.
  return -1;
}
int BadCountWrite(qv_datafile*, uint32_t) {
  Invalid();
  return 0;
}
uint32_t BadCountRead(qv_datafile*) {
  Invalid();
  return 0;
}
int BadCountSize(qv_datafile*, uint32_t) {
  Invalid();
  return 0;
}
int BadStructWrite(qv_datafile*, const qv_struct_desc*, const void*) {
  Invalid();
  return 0;
}
int BadStructRead(qv_datafile*, const qv_struct_desc*, void*) {
  Invalid();
  return 0;
}
int BadStructSize(qv_datafile*, const qv_struct_desc*, const void*) {
  Invalid();
  return 0;
}
int BadBlockWrite(qv_datafile*, const void*, int, int, int, int) {
  Invalid();
  return 0;
}
void* BadBlockRead(qv_datafile*, void*, int*, int, uint8_t) {
  Invalid();
  return nullptr;
}
int BadBlockSize(qv_datafile*, const void*, int, int, int, int) {
  Invalid();
  return 0;
}
int BadNameWrite(qv_datafile*, const char*) {
  Invalid();
  return 0;
}
char* BadNameRead(qv_datafile*, char* b) {
  Invalid();
  // Leaves an empty string, so a caller that goes on does not read uninitialised characters.
  if (b) b[0] = '\0';
  return b;
}
int BadNameSize(qv_datafile*, const char*) {
  Invalid();
  return 0;
}

// ---------------------------------------------------------------- binary form

enum class RawRead { kRead, kPastChunk, kPastFile };

// Reads n bytes of the current chunk without a report; zeros when the chunk
// or the file is too short.
RawRead TryReadRaw(qv_datafile* df, void* out, uint32_t n) {
  // Tested before the file is touched: a request longer than the chunk consumes nothing and leaves
  // chunk_left as it was. Outside a chunk only the end of the file limits the read.
  if (df->in_chunk && n > df->chunk_left) {
    memset(out, 0, n);
    return RawRead::kPastChunk;
  }
  if (QvFileRead(out, 1, n, df->file) != n) {
    memset(out, 0, n);
    return RawRead::kPastFile;
  }
  if (df->in_chunk) df->chunk_left -= n;
  return RawRead::kRead;
}

// Reads n bytes of the current chunk; fills with zeros and fails when the
// file or the chunk is too short.
bool ReadRaw(qv_datafile* df, void* out, uint32_t n) {
  // A failed datafile stays failed. Later reads give zeros without moving the file, so the first
  // error is the one reported and a caller may test failed once after several reads.
  if (df->failed) {
    memset(out, 0, n);
    return false;
  }
  uint32_t left = df->chunk_left;
  switch (TryReadRaw(df, out, n)) {
    case RawRead::kRead:
      return true;
    case RawRead::kPastChunk:
      DfFail(df, "item of %u bytes runs past the end of its chunk (%u bytes left)", n, left);
      return false;
    case RawRead::kPastFile:
      DfFail(df, "unexpected end of file");
      return false;
  }
  return false;
}

// Reads 1 to 4 bytes, most significant first: 01 02 with n = 2 gives 258. After a failure the
// result is 0, which only df->failed tells from a stored 0.
uint32_t ReadBE(qv_datafile* df, int n) {
  uint8_t b[4] = {};
  ReadRaw(df, b, static_cast<uint32_t>(n));
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | b[i];
  return v;
}

float ReadFloatBE(qv_datafile* df) {
  uint32_t bits = ReadBE(df, 4);
  float f;
  // Copies the bit pattern; an ordinary conversion would turn the integer's value into a float
  // instead.
  memcpy(&f, &bits, 4);
  return f;
}

// Writes the low n bytes of v, at most 8, highest first. With n = 3 the shifts are 16, 8 and 0, so
// 0x00123456 goes out as 12 34 56.
void WriteBE(qv_datafile* df, uint64_t v, int n) {
  uint8_t b[8];
  for (int i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
  QvFileWrite(b, 1, static_cast<size_t>(n), df->file);
}

void WriteFloatBE(qv_datafile* df, float f) {
  uint32_t bits;
  memcpy(&bits, &f, 4);
  WriteBE(df, bits, 4);
}

// Must be called right after the chunk header with the full length, before any of the contents is
// read, because the file moves by length whatever chunk_left says.
void BinSkip(qv_datafile* df, uint32_t length) {
  QvFileAdvance(static_cast<long>(length), df->file);
  df->chunk_left = 0;
}

// The length goes out ahead of the contents and is not corrected later, so callers work it out
// first with the size functions.
int BinChunkWrite(qv_datafile* df, uint32_t id, uint32_t length) {
  WriteBE(df, id, 4);
  WriteBE(df, length, 4);
  return 0;
}

int BinChunkRead(qv_datafile* df, uint32_t* length) {
  // A header lies outside any chunk, so the limit of the previous chunk is dropped first; if no
  // header follows, the datafile stays outside a chunk.
  df->in_chunk = 0;
  uint8_t b[8];
  size_t got = QvFileRead(b, 1, 8, df->file);
  // No byte at all is the regular end of the file and gives -1 without a failure. One to seven
  // bytes are a header cut short and do fail, so callers tell the two apart by df->failed.
  if (got == 0) return -1;
  if (got != 8) {
    DfFail(df, "unexpected end of file in a chunk header");
    return -1;
  }
  // The first byte is widened before its shift because 0x80 or more shifted by 24 would not fit a
  // signed int.
  uint32_t id = static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
  uint32_t len = static_cast<uint32_t>(b[4]) << 24 | b[5] << 16 | b[6] << 8 | b[7];
  if (length) *length = len;
  // Reads are charged against this length until the next header is read.
  df->chunk_left = len;
  df->in_chunk = 1;
  // An id past the signed range is no chunk any table knows, so it is skipped.
  return static_cast<int>(id > 0x7FFFFFFFu ? 0x7FFFFFFFu : id);
}

int BinCountWrite(qv_datafile* df, uint32_t count) {
  WriteBE(df, count, 4);
  return 0;
}
uint32_t BinCountRead(qv_datafile* df) { return ReadBE(df, 4); }
int BinCountSize(qv_datafile*, uint32_t) { return 4; }

int BinMemberSize(qv_datafile* df, const qv_member& m, const void* record);

int BinStructSizeOf(qv_datafile* df, const qv_struct_desc* desc, const void* record) {
  int total = 0;
  for (int i = 0; i < desc->member_count; ++i) total += BinMemberSize(df, desc->members[i], record);
  return total;
}

// Has to agree with BinWriteMember case by case, or the chunk lengths built from it would be
// wrong. Sizes are those of the file, not of memory: a fixed fraction takes 2 bytes in its record
// but 4 in the file, where it is a float.
int BinMemberSize(qv_datafile* df, const qv_member& m, const void* record) {
  int t = Resolve(df, m.type);
  switch (t) {
    case DF_INT_8:
    case DF_UINT_8:
    case DF_ENUM_8:
      return 1;
    case DF_INT_16:
    case DF_UINT_16:
    case DF_ENUM_16:
    case DF_ANGLE:
      return 2;
    case DF_DOUBLE:
      return 8;
    case DF_COLOUR:
      return 3;
    case DF_STRUCT: {
      const auto* nested = static_cast<const qv_struct_desc*>(m.extra);
      return BinStructSizeOf(df, nested, static_cast<const uint8_t*>(record) + m.offset);
    }
    case DF_ASCIZ: {
      const char* s = Get<const char*>(record, m.offset);
      // The closing 0 byte is written in any case, so "abc" takes 4 bytes and a null pointer takes
      // 1.
      return s ? static_cast<int>(strlen(s)) + 1 : 1;
    }
    case -1:
      return 0;
    default: {
      // What remains consists of 4-byte values. VectorSize gives 0 for a single value, which
      // counts as one: an int_32 takes 4 bytes, a vector of three takes 12.
      int n = VectorSize(static_cast<uint16_t>(t));
      return 4 * (n ? n : 1);
    }
  }
}

void BinWriteStruct(qv_datafile* df, const qv_struct_desc* desc, const void* record);

// Fixed-point numbers and fractions go out as floats, so records with fixed and with float scalars
// give the same binary layout. Angles stay in their 16-bit units.
void BinWriteMember(qv_datafile* df, const qv_member& m, const void* record) {
  int t = Resolve(df, m.type);
  switch (t) {
    case DF_INT_8:
    case DF_UINT_8:
      WriteBE(df, Get<uint8_t>(record, m.offset), 1);
      break;
    // Signed and unsigned kinds share a case because their bits are the same at equal width.
    case DF_INT_16:
    case DF_UINT_16:
    case DF_ANGLE:
      WriteBE(df, Get<uint16_t>(record, m.offset), 2);
      break;
    case DF_INT_32:
    case DF_UINT_32:
      WriteBE(df, Get<uint32_t>(record, m.offset), 4);
      break;
    case DF_FIXED:
      WriteFloatBE(df, static_cast<float>(RealFromFixed(Get<int32_t>(record, m.offset))));
      break;
    case DF_FLOAT:
    case DF_FLOAT_FRACTION:
    case DF_FLOAT_UFRACTION:
      WriteFloatBE(df, Get<float>(record, m.offset));
      break;
    case DF_DOUBLE: {
      double d = Get<double>(record, m.offset);
      uint64_t bits;
      memcpy(&bits, &d, 8);
      WriteBE(df, bits, 8);
      break;
    }
    case DF_ENUM_8:
    case DF_ENUM_16:
    case DF_ENUM_32: {
      int32_t v = EnumValue(m, record);
      if (!EnumName(m, v)) QvFailure("Unknown enum %d", v);
      WriteBE(df, static_cast<uint32_t>(v), t == DF_ENUM_8 ? 1 : t == DF_ENUM_16 ? 2 : 4);
      break;
    }
    case DF_STRUCT:
      BinWriteStruct(df, static_cast<const qv_struct_desc*>(m.extra), static_cast<const uint8_t*>(record) + m.offset);
      break;
    case DF_ASCIZ: {
      const char* s = Get<const char*>(record, m.offset);
      if (s) QvFileWrite(s, 1, strlen(s), df->file);
      QvFilePutChar(0, df->file);
      break;
    }
    case DF_COLOUR: {
      uint32_t c = Get<uint32_t>(record, m.offset);
      // Only the low 24 bits are stored; the top byte of the field is dropped here and reads back
      // as 0.
      WriteBE(df, c & 0xFFFFFF, 3);
      break;
    }
    case DF_FIXED_FRACTION:
      WriteFloatBE(df, static_cast<float>(Get<int16_t>(record, m.offset) / 32768.0));
      break;
    case DF_FIXED_UFRACTION:
      WriteFloatBE(df, static_cast<float>(Get<uint16_t>(record, m.offset) / 65536.0));
      break;
    case DF_FIXED_VECTOR2:
    case DF_FIXED_VECTOR3:
    case DF_FIXED_VECTOR4:
      for (int i = 0; i < VectorSize(static_cast<uint16_t>(t)); ++i)
        WriteFloatBE(df, static_cast<float>(RealFromFixed(Get<int32_t>(record, m.offset + 4 * i))));
      break;
    case DF_FLOAT_VECTOR2:
    case DF_FLOAT_VECTOR3:
    case DF_FLOAT_VECTOR4:
      for (int i = 0; i < VectorSize(static_cast<uint16_t>(t)); ++i)
        WriteFloatBE(df, Get<float>(record, m.offset + 4 * i));
      break;
    default:
      break;
  }
}

void BinWriteStruct(qv_datafile* df, const qv_struct_desc* desc, const void* record) {
  for (int i = 0; i < desc->member_count; ++i) BinWriteMember(df, desc->members[i], record);
}

void BinReadStruct(qv_datafile* df, const qv_struct_desc* desc, void* record);

// Has to consume exactly the bytes BinWriteMember produces for the same member, since nothing in
// the file marks where a member begins.
void BinReadMember(qv_datafile* df, const qv_member& m, void* record) {
  int t = Resolve(df, m.type);
  switch (t) {
    case DF_INT_8:
    case DF_UINT_8:
      Put<uint8_t>(record, m.offset, static_cast<uint8_t>(ReadBE(df, 1)));
      break;
    case DF_INT_16:
    case DF_UINT_16:
    case DF_ANGLE:
      Put<uint16_t>(record, m.offset, static_cast<uint16_t>(ReadBE(df, 2)));
      break;
    case DF_INT_32:
    case DF_UINT_32:
      Put<uint32_t>(record, m.offset, ReadBE(df, 4));
      break;
    case DF_ENUM_8:
    case DF_ENUM_16:
    case DF_ENUM_32: {
      // Enum values select tables and cases further on, so only listed ones pass.
      uint32_t raw = ReadBE(df, t == DF_ENUM_8 ? 1 : t == DF_ENUM_16 ? 2 : 4);
      int32_t v = static_cast<int32_t>(raw);
      // After a failed read the raw value is a 0 that never stood in the file, so it is not looked
      // up and causes no second report.
      if (df->failed)
        v = 0;
      else if (!EnumName(m, v)) {
        DfFail(df, "Unknown enum %d", v);
        v = 0;
      }
      StoreEnum(m, record, v);
      break;
    }
    case DF_FIXED:
      // The file holds a float, which may be NaN or too large for the field; FixedFromReal turns
      // these into 0 or the nearest end of the range.
      Put<int32_t>(record, m.offset, FixedFromReal(ReadFloatBE(df)));
      break;
    case DF_FLOAT:
    case DF_FLOAT_FRACTION:
    case DF_FLOAT_UFRACTION:
      Put<float>(record, m.offset, ReadFloatBE(df));
      break;
    case DF_DOUBLE: {
      // Two statements fix the order of the two reads: the high half stands first in the file, and
      // the operands of a single expression could be evaluated in either order.
      uint64_t bits = static_cast<uint64_t>(ReadBE(df, 4)) << 32;
      bits |= ReadBE(df, 4);
      double d;
      memcpy(&d, &bits, 8);
      Put<double>(record, m.offset, d);
      break;
    }
    case DF_STRUCT:
      BinReadStruct(df, static_cast<const qv_struct_desc*>(m.extra), static_cast<uint8_t*>(record) + m.offset);
      break;
    case DF_ASCIZ: {
      // Characters up to a 0 byte, bounded by the chunk; at most the line size kept.
      char text[kLineSize];
      // Counts the characters kept, not those read. Past 255 the rest of the string is still
      // consumed, so the next member starts at the right byte.
      int n = 0;
      for (;;) {
        uint8_t c = 0;
        if (!ReadRaw(df, &c, 1) || c == 0) break;
        if (n < kLineSize - 1) text[n++] = static_cast<char>(c);
      }
      text[n] = '\0';
      // The writer stores NULL as the 0 byte alone, so an empty string reads back as NULL.
      Put<char*>(record, m.offset, df->failed || n == 0 ? nullptr : CopyString(df, text));
      break;
    }
    case DF_COLOUR:
      Put<uint32_t>(record, m.offset, ReadBE(df, 3));
      break;
    case DF_FIXED_FRACTION:
      Put<int16_t>(record, m.offset, FixedFractionFromReal(ReadFloatBE(df)));
      break;
    case DF_FIXED_UFRACTION:
      Put<uint16_t>(record, m.offset, FixedUfractionFromReal(ReadFloatBE(df)));
      break;
    case DF_FIXED_VECTOR2:
    case DF_FIXED_VECTOR3:
    case DF_FIXED_VECTOR4:
      for (int i = 0; i < VectorSize(static_cast<uint16_t>(t)); ++i)
        Put<int32_t>(record, m.offset + 4 * i, FixedFromReal(ReadFloatBE(df)));
      break;
    case DF_FLOAT_VECTOR2:
    case DF_FLOAT_VECTOR3:
    case DF_FLOAT_VECTOR4:
      for (int i = 0; i < VectorSize(static_cast<uint16_t>(t)); ++i)
        Put<float>(record, m.offset + 4 * i, ReadFloatBE(df));
      break;
    default:
      break;
  }
}

void BinReadStruct(qv_datafile* df, const qv_struct_desc* desc, void* record) {
  // Stops at the first failure; the members behind it keep what the record held before the call.
  for (int i = 0; i < desc->member_count && !df->failed; ++i) BinReadMember(df, desc->members[i], record);
}

int BinStructWrite(qv_datafile* df, const qv_struct_desc* desc, const void* record) {
  BinWriteStruct(df, desc, record);
  return 0;
}
int BinStructRead(qv_datafile* df, const qv_struct_desc* desc, void* record) {
  BinReadStruct(df, desc, record);
  return df->failed ? -1 : 0;
}
int BinStructSize(qv_datafile* df, const qv_struct_desc* desc, const void* record) {
  return BinStructSizeOf(df, desc, record);
}

// Byte i of an element in big-endian order (a reversal on this machine).
uint8_t BigEndianByte(const uint8_t* element, int size, int i) { return element[size - 1 - i]; }

// Writes the element count and element size, then the elements of each row in big-endian order.
// Rows start stride bytes apart in memory; the padding between them is not written, and a negative
// stride walks the rows toward lower addresses.
int BinBlockWrite(qv_datafile* df, const void* data, int per_row, int stride, int rows, int size) {
  WriteBE(df, static_cast<uint32_t>(per_row * rows), 4);
  WriteBE(df, static_cast<uint32_t>(size), 4);
  if (size <= 0) return 0;
  uint8_t piece[64];
  for (int r = 0; r < rows; ++r) {
    const auto* row = static_cast<const uint8_t*>(data) + static_cast<ptrdiff_t>(r) * stride;
    for (int e = 0; e < per_row; ++e) {
      const uint8_t* element = row + static_cast<ptrdiff_t>(e) * size;
      // An element of any width goes out a piece at a time.
      for (int done = 0; done < size;) {
        // An element of 100 bytes goes out as 64 and then 36. The byte index carries on across the
        // pieces, so the reversal spans the whole element.
        int n = std::min(size - done, static_cast<int>(sizeof piece));
        for (int i = 0; i < n; ++i) piece[i] = BigEndianByte(element, size, done + i);
        QvFileWrite(piece, 1, static_cast<size_t>(n), df->file);
        done += n;
      }
    }
  }
  return 0;
}

int BinBlockSize(qv_datafile*, const void*, int per_row, int, int rows, int size) { return per_row * rows * size + 8; }

// Checks a block's element count and size against what the caller expects
// and what the chunk can hold. False after a reported failure.
bool BlockCheck(qv_datafile* df, const char* who, const void* buffer, const int* count, uint32_t n, uint32_t esize,
                int size, uint64_t room) {
  // Covers a block header that could not be read: its count and size are then zeros and are not
  // judged.
  if (df->failed) return false;
  if (size <= 0 || esize != static_cast<uint32_t>(size)) {
    DfFail(df, "block size mismatch: %u, expected %d", esize, size);
    return false;
  }
  // Multiplied in 64 bits so that a product past 32 bits is seen. The limit of UINT32_MAX / 2
  // keeps the 32-bit byte counts and offsets of the callers from wrapping.
  uint64_t bytes = static_cast<uint64_t>(n) * esize;
  if (bytes > room || bytes > UINT32_MAX / 2) {
    DfFail(df, "block of %u elements of %u bytes is larger than its chunk", n, esize);
    return false;
  }
  // On entry *count is the capacity of the caller's buffer in elements; after a successful read it
  // holds the number of elements read.
  if (buffer && count && static_cast<int64_t>(n) > *count) {
    DfFail(df, "%s: block too long: %d", who, static_cast<int>(n));
    return false;
  }
  return true;
}

// The destination of a block read: the caller's buffer, or one allocated as
// the data arrives. A chunk header may claim far more than the file holds, so
// an allocated buffer grows by doubling instead of being sized from the claim.
struct BlockSink {
  qv_datafile* df;
  uint8_t* data;
  // Bytes usable at data. For a caller's buffer this equals total from the start, so Reserve never
  // replaces that buffer.
  uint32_t capacity;
  // Size of the complete block in bytes, which growth does not exceed.
  uint32_t total;
  uint8_t mem_class;
  // Set only when the caller passed no buffer; Fail frees the data in that case alone.
  bool owned;

  bool Reserve(uint32_t need) {
    if (need <= capacity) return true;
    // With a total of 150000 bytes, a need of 65536 doubles 4096 up to 65536 and a need of 131072
    // doubles once more. The next doubling would pass the total, so the capacity becomes 150000.
    // Comparing with half the total first keeps the doubling from overflowing.
    uint32_t cap = capacity ? capacity : 4096;
    while (cap < need) cap = cap > total / 2 ? total : cap * 2;
    if (cap > total) cap = total;
    auto* grown = static_cast<uint8_t*>(QvResAllocate(Parent(df), cap, mem_class));
    if (!grown) {
      DfFail(df, "no memory for a block of %u bytes", cap);
      return false;
    }
    if (data) {
      // Copies the whole old capacity, since the sink does not record how much of it is filled.
      memcpy(grown, data, capacity);
      QvResFree(data);
    }
    data = grown;
    capacity = cap;
    return true;
  }
  // Returns nullptr so that a reader can clean up and fail in one statement. A caller's buffer
  // stays with the caller, possibly partly filled.
  void* Fail() {
    if (owned && data) QvResFree(data);
    return nullptr;
  }
};

BlockSink MakeSink(qv_datafile* df, void* buffer, uint32_t total, uint8_t mem_class) {
  BlockSink sink{.df = df,
                 .data = static_cast<uint8_t*>(buffer),
                 .capacity = buffer ? total : 0,
                 .total = total,
                 .mem_class = mem_class,
                 .owned = buffer == nullptr};
  // An empty block still gives the caller a block of its own.
  if (!buffer && total == 0) sink.data = static_cast<uint8_t*>(QvResAllocate(Parent(df), 0, mem_class));
  return sink;
}

// Reads the header, has BlockCheck compare it with the caller's wishes and the rest of the chunk,
// then fetches the data through a BlockSink. When buffer is null, the result is a new block under
// the datafile's resource parent.
void* DfBlockReadBinary(qv_datafile* df, void* buffer, int* count, int size, uint8_t mem_class) {
  uint32_t n = ReadBE(df, 4);
  uint32_t esize = ReadBE(df, 4);
  uint64_t room = df->in_chunk ? df->chunk_left : UINT32_MAX;
  if (!BlockCheck(df, "DfBlockReadBinary", buffer, count, n, esize, size, room)) return nullptr;
  uint32_t bytes = n * esize;
  BlockSink sink = MakeSink(df, buffer, bytes, mem_class);
  for (uint32_t have = 0; have < bytes;) {
    // Pieces of at most 65536 bytes tie the memory taken to data that has really arrived: 150000
    // bytes come as 65536, 65536 and 18928.
    uint32_t piece = bytes - have < (1u << 16) ? bytes - have : (1u << 16);
    if (!sink.Reserve(have + piece) || !ReadRaw(df, sink.data + have, piece)) return sink.Fail();
    have += piece;
  }
  // Swapped only when the whole block is in, because an element may lie across two pieces.
  QvSwapBlock(sink.data, n, esize);
  if (count) *count = static_cast<int>(n);
  return sink.data;
}

int BinNameWrite(qv_datafile* df, const char* name) {
  if (name) QvFileWrite(name, 1, strlen(name), df->file);
  QvFilePutChar(0, df->file);
  return 0;
}

char* BinNameRead(qv_datafile* df, char* buffer) {
  int n = 0;
  for (;;) {
    uint8_t c = 0;
    // A name that fills its chunk without a closing 0 byte is accepted: the loop ends here, before
    // ReadRaw would mark the datafile as failed.
    if (df->failed || (df->in_chunk && df->chunk_left == 0)) break;
    if (!ReadRaw(df, &c, 1) || c == 0) break;
    if (n < kLineSize - 1) buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = '\0';
  return buffer;
}

int BinNameSize(qv_datafile*, const char* name) { return name ? static_cast<int>(strlen(name)) + 1 : 1; }

// ---------------------------------------------------------------- text form

struct TextLine {
  char text[kLineSize];
  const char* word1;
  const char* word2;
  const char* rest;  // everything after the first word
  // Each word buffer is as large as the line, so a word cannot outgrow its copy.
  char w1[kLineSize];
  char w2[kLineSize];
};

// Reads the next non-blank line of the current chunk and splits it into two
// words. False at the end of the file or after a failure.
bool ReadTextLine(qv_datafile* df, TextLine* line, bool counted = true) {
  line->w1[0] = line->w2[0] = '\0';
  line->word1 = line->w1;
  line->word2 = line->w2;
  line->rest = "";
  if (df->failed) return false;
  // In text form chunk_left counts lines, not bytes. Chunk headers are read with counted false, as
  // they belong to no chunk.
  if (counted && df->in_chunk && df->chunk_left == 0) {
    DfFail(df, "item runs past the end of its chunk");
    return false;
  }
  for (;;) {
    int n = QvFileGetLine(line->text, kLineSize, df->file);
    // The end of the file is not reported here. Callers that needed a line report it themselves,
    // while TextChunkRead takes it as the regular end.
    if (n == 0 && QvFileEof(df->file)) return false;
    const char* p = line->text;
    while (*p == ' ' || *p == '\t') ++p;
    // Blank lines are passed over without being charged to the chunk.
    if (*p == '\0') continue;
    int i = 0;
    while (*p && *p != ' ' && *p != '\t') line->w1[i++] = *p++;
    line->w1[i] = '\0';
    while (*p == ' ' || *p == '\t') ++p;
    // Keeps everything behind the first word, for values that may contain blanks, such as vectors.
    line->rest = p;
    i = 0;
    // A quoted word may contain blanks. Its opening quote is kept, which tells callers a string
    // from a bare word, and its closing quote is dropped.
    if (*p == '"') {
      line->w2[i++] = *p++;
      while (*p && *p != '"') line->w2[i++] = *p++;
    } else {
      while (*p && *p != ' ' && *p != '\t') line->w2[i++] = *p++;
    }
    line->w2[i] = '\0';
    if (counted && df->in_chunk) df->chunk_left--;
    return true;
  }
}

// The length is a number of lines here. The loop ends early when the file or the chunk does.
void TextSkip(qv_datafile* df, uint32_t length) {
  TextLine line;
  for (uint32_t i = 0; i < length; ++i)
    if (!ReadTextLine(df, &line)) break;
  df->chunk_left = 0;
}

int TextChunkWrite(qv_datafile* df, uint32_t id, uint32_t length) {
  // An id without a name is written as 0x and eight hex digits; the leading 0 is what sends
  // TextChunkRead to its numeric branch.
  if (const char* name = DfChunkName(id))
    QvFilePrintf(df->file, "*%-16s %d\n", name, static_cast<int>(length));
  else
    QvFilePrintf(df->file, "*0x%08x %d\n", id, static_cast<int>(length));
  return 0;
}

int TextChunkRead(qv_datafile* df, uint32_t* length) {
  df->in_chunk = 0;
  TextLine line;
  if (!ReadTextLine(df, &line, false)) return -1;
  if (line.w1[0] != '*') {
    DfFail(df, "Chunk ID not found");
    return -1;
  }
  const char* word = line.w1 + 1;
  long id = -1;
  if (word[0] == '0') {
    char* end = nullptr;
    unsigned long v = strtoul(word, &end, 0);
    // A number with more after it is no chunk id: read only as far as its
    // digits go, "0xZZ" would be the END chunk and end the file unreported,
    // as would a number past the signed range, which reads as the file's end.
    if (end == word || *end != '\0' || v > 0x7FFFFFFFul) {
      DfFail(df, "Chunk ID not known: %s", word);
      return -1;
    }
    id = static_cast<long>(v);
  } else {
    for (int i = 0; i <= DF_CHUNK_NAMED_LAST; ++i)
      if (strcmp(word, kChunkNames[i]) == 0) {
        id = i;
        break;
      }
    if (id < 0) {
      DfFail(df, "Chunk ID not known: %s", word);
      return -1;
    }
  }
  char* end = nullptr;
  // Base 0 takes decimal, hex with 0x and octal with a leading 0, so a length written as 010 means
  // 8 lines.
  long len = strtol(line.w2, &end, 0);
  if (end == line.w2 || len < 0) {
    DfFail(df, "bad chunk length \"%s\"", line.w2);
    return -1;
  }
  if (length) *length = static_cast<uint32_t>(len);
  df->chunk_left = static_cast<uint32_t>(len);
  df->in_chunk = 1;
  return static_cast<int>(id);
}

int TextCountWrite(qv_datafile* df, uint32_t count) {
  QvFilePrintf(df->file, " count %d\n", static_cast<int>(count));
  return 0;
}

uint32_t TextCountRead(qv_datafile* df) {
  TextLine line;
  if (!ReadTextLine(df, &line)) {
    // A chunk overrun has already been reported by ReadTextLine, but the end of the file has not;
    // the test avoids a second message for one error. The other text readers use the same pattern.
    if (!df->failed) DfFail(df, "no element count for chunk");
    return 0;
  }
  if (strcmp(line.w1, "count") != 0) {
    DfFail(df, "no element count for chunk");
    return 0;
  }
  char* end = nullptr;
  long v = strtol(line.w2, &end, 0);
  if (end == line.w2 || v < 0) {
    DfFail(df, "bad element count \"%s\"", line.w2);
    return 0;
  }
  return static_cast<uint32_t>(v);
}

int TextCountSize(qv_datafile*, uint32_t) { return 1; }

// Counts one line per member, and for a nested struct its members as well. A struct of one integer
// and a nested struct with two members gives 1 + 1 + 2 = 4; TextStructSize adds 1 for the opening
// line.
int TextStructLines(qv_datafile* df, const qv_struct_desc* desc) {
  int lines = 0;
  for (int i = 0; i < desc->member_count; ++i) {
    const qv_member& m = desc->members[i];
    lines += 1;
    if (Resolve(df, m.type) == DF_STRUCT) lines += TextStructLines(df, static_cast<const qv_struct_desc*>(m.extra));
  }
  return lines;
}

int TextStructSize(qv_datafile* df, const qv_struct_desc* desc, const void*) { return 1 + TextStructLines(df, desc); }

// Formats one member's value as text files carry it.
void FormatValue(qv_datafile* df, const qv_member& m, int t, const void* record, char* out, size_t size) {
  switch (t) {
    case DF_INT_8:
      snprintf(out, size, "%d", Get<int8_t>(record, m.offset));
      break;
    case DF_INT_16:
      snprintf(out, size, "%d", Get<int16_t>(record, m.offset));
      break;
    case DF_INT_32:
      snprintf(out, size, "%d", Get<int32_t>(record, m.offset));
      break;
    case DF_UINT_8:
      snprintf(out, size, "%u", Get<uint8_t>(record, m.offset));
      break;
    case DF_UINT_16:
      snprintf(out, size, "%u", Get<uint16_t>(record, m.offset));
      break;
    case DF_UINT_32:
      snprintf(out, size, "%u", Get<uint32_t>(record, m.offset));
      break;
    case DF_FIXED:
      snprintf(out, size, "%g", RealFromFixed(Get<int32_t>(record, m.offset)));
      break;
    case DF_FIXED_FRACTION:
      snprintf(out, size, "%g", Get<int16_t>(record, m.offset) / 32768.0);
      break;
    case DF_FIXED_UFRACTION:
      snprintf(out, size, "%g", Get<uint16_t>(record, m.offset) / 65536.0);
      break;
    case DF_ANGLE:
      snprintf(out, size, "%g", Get<uint16_t>(record, m.offset) * 360.0 / 65536.0);
      break;
    case DF_FLOAT:
    case DF_FLOAT_FRACTION:
    case DF_FLOAT_UFRACTION:
      // %g keeps six significant digits, so text files round: 1234.5678 is written as 1234.57.
      snprintf(out, size, "%g", static_cast<double>(Get<float>(record, m.offset)));
      break;
    case DF_DOUBLE:
      snprintf(out, size, "%g", Get<double>(record, m.offset));
      break;
    case DF_ENUM_8:
    case DF_ENUM_16:
    case DF_ENUM_32: {
      int32_t v = EnumValue(m, record);
      const char* name = EnumName(m, v);
      if (!name) QvFailure("Unknown enum %d", v);
      snprintf(out, size, "%s", name ? name : "?");
      break;
    }
    case DF_STRUCT:
      snprintf(out, size, "%s", static_cast<const qv_struct_desc*>(m.extra)->name);
      break;
    case DF_ASCIZ: {
      // The quotes tell a string from a null pointer, which is written as the bare word NULL and
      // read back as nullptr.
      const char* s = Get<const char*>(record, m.offset);
      if (s)
        snprintf(out, size, "\"%s\"", s);
      else
        snprintf(out, size, "NULL");
      break;
    }
    case DF_COLOUR: {
      uint32_t c = Get<uint32_t>(record, m.offset);
      snprintf(out, size, "%d,%d,%d", static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF),
               static_cast<int>(c & 0xFF));
      break;
    }
    case DF_FIXED_VECTOR2:
    case DF_FIXED_VECTOR3:
    case DF_FIXED_VECTOR4:
    case DF_FLOAT_VECTOR2:
    case DF_FLOAT_VECTOR3:
    case DF_FLOAT_VECTOR4: {
      // Among these cases the fixed vector types have the lower values, so one comparison tells
      // the two kinds apart.
      bool fixed = t <= DF_FIXED_VECTOR4;
      size_t at = 0;
      out[0] = '\0';
      for (int i = 0; i < VectorSize(static_cast<uint16_t>(t)) && at < size; ++i) {
        double v = fixed ? RealFromFixed(Get<int32_t>(record, m.offset + 4 * i))
                         : static_cast<double>(Get<float>(record, m.offset + 4 * i));
        // snprintf answers the length it needed, not the length it wrote, so a value that no
        // longer fits pushes at to size or beyond and ends the loop.
        int n = snprintf(out + at, size - at, i ? ",%g" : "%g", v);
        if (n < 0) break;
        at += static_cast<size_t>(n);
      }
      break;
    }
    default:
      out[0] = '\0';
      break;
  }
  (void)df;
}

// Writes one line per member, and below a nested struct's line its own members two columns further
// in. The number of lines has to match TextStructLines, which the chunk length is built from.
void TextWriteMembers(qv_datafile* df, const qv_struct_desc* desc, const void* record, int indent) {
  for (int i = 0; i < desc->member_count; ++i) {
    const qv_member& m = desc->members[i];
    int t = Resolve(df, m.type);
    // Without this test -1 would index kMemberNames.
    if (t < 0) return;
    char value[kLineSize];
    FormatValue(df, m, t, record, value, sizeof value);
    // The type name fills 10 columns and the value follows at once; a name
    // of 10 or more characters keeps one blank so it cannot run into it.
    const char* gap = strlen(kMemberNames[t]) >= 10 ? " " : "";
    // The name behind the # is for people reading the file; the reader does not compare it with
    // the descriptor.
    if (m.name)
      QvFilePrintf(df->file, "%*s%-10s%s%-40s # %s\n", indent, "", kMemberNames[t], gap, value, m.name);
    else
      QvFilePrintf(df->file, "%*s%-10s%s%s\n", indent, "", kMemberNames[t], gap, value);
    if (t == DF_STRUCT)
      TextWriteMembers(df, static_cast<const qv_struct_desc*>(m.extra), static_cast<const uint8_t*>(record) + m.offset,
                       indent + 2);
  }
}

int TextStructWrite(qv_datafile* df, const qv_struct_desc* desc, const void* record) {
  QvFilePrintf(df->file, "  struct    %s\n", desc->name);
  TextWriteMembers(df, desc, record, 4);
  return 0;
}

// Parses up to n reals separated by blanks, tabs or commas; answers how many.
int ParseReals(const char* s, double* out, int n) {
  int got = 0;
  while (got < n) {
    while (*s == ' ' || *s == '\t' || *s == ',') ++s;
    // Stops at the # before a member's name, so digits in that name are not taken as components:
    // "1,2 # v3" gives two numbers, not three.
    if (*s == '\0' || *s == '#') break;
    char* end = nullptr;
    double v = strtod(s, &end);
    // strtod did not move, so no number stands here; going on would try the same character
    // forever.
    if (end == s) break;
    out[got++] = v;
    s = end;
  }
  return got;
}

void TextReadMembers(qv_datafile* df, const qv_struct_desc* desc, void* record);

// Members are matched by position and checked only by their type name. Swapping two members of the
// same type in a descriptor would therefore change the meaning of existing text files without any
// error.
void TextReadMember(qv_datafile* df, const qv_member& m, void* record) {
  int t = Resolve(df, m.type);
  if (t < 0) return;
  TextLine line;
  if (!ReadTextLine(df, &line)) {
    if (!df->failed) DfFail(df, "Unexpected EOF in strructure");
    return;
  }
  if (strcmp(line.w1, kMemberNames[t]) != 0) {
    DfFail(df, "Unknown member identifer \"%s\"", line.w1);
    return;
  }
  const char* v = line.w2;
  switch (t) {
    case DF_INT_8:
    case DF_INT_16:
    case DF_INT_32: {
      long x = strtol(v, nullptr, 0);
      if (t == DF_INT_8)
        Put<int8_t>(record, m.offset, static_cast<int8_t>(x));
      else if (t == DF_INT_16)
        Put<int16_t>(record, m.offset, static_cast<int16_t>(x));
      else
        Put<int32_t>(record, m.offset, static_cast<int32_t>(x));
      break;
    }
    case DF_UINT_8:
    case DF_UINT_16:
    case DF_UINT_32: {
      unsigned long x = strtoul(v, nullptr, 0);
      if (t == DF_UINT_8)
        Put<uint8_t>(record, m.offset, static_cast<uint8_t>(x));
      else if (t == DF_UINT_16)
        Put<uint16_t>(record, m.offset, static_cast<uint16_t>(x));
      else
        Put<uint32_t>(record, m.offset, static_cast<uint32_t>(x));
      break;
    }
    case DF_FIXED:
      Put<int32_t>(record, m.offset, FixedFromReal(strtod(v, nullptr)));
      break;
    case DF_ANGLE:
      Put<uint16_t>(record, m.offset, AngleFromDegrees(strtod(v, nullptr)));
      break;
    case DF_FIXED_FRACTION:
      Put<int16_t>(record, m.offset, FixedFractionFromReal(strtod(v, nullptr)));
      break;
    case DF_FIXED_UFRACTION:
      Put<uint16_t>(record, m.offset, FixedUfractionFromReal(strtod(v, nullptr)));
      break;
    case DF_FLOAT:
    case DF_FLOAT_FRACTION:
    case DF_FLOAT_UFRACTION:
      Put<float>(record, m.offset, static_cast<float>(strtod(v, nullptr)));
      break;
    case DF_DOUBLE:
      Put<double>(record, m.offset, strtod(v, nullptr));
      break;
    case DF_ENUM_8:
    case DF_ENUM_16:
    case DF_ENUM_32: {
      const auto* table = static_cast<const qv_enum_table*>(m.extra);
      int32_t value = 0;
      bool found = false;
      for (int i = 0; table && i < table->count; ++i)
        if (strcmp(table->entries[i].name, v) == 0) {
          value = table->entries[i].value;
          found = true;
          break;
        }
      if (!found) QvFailure("Unknown enum string: %s", v);
      StoreEnum(m, record, value);
      break;
    }
    case DF_STRUCT: {
      // The line just read already was the nested struct's heading, so after its name is checked
      // only its members follow.
      const auto* nested = static_cast<const qv_struct_desc*>(m.extra);
      if (strcmp(v, nested->name) != 0) {
        DfFail(df, "Incorrect structure name \"%s\"", v);
        return;
      }
      TextReadMembers(df, nested, static_cast<uint8_t*>(record) + m.offset);
      break;
    }
    case DF_ASCIZ:
      // A quoted word is copied without its opening quote, and an unquoted one gives nullptr.
      // Unlike in the binary form, an empty quoted string stays an empty string.
      Put<char*>(record, m.offset, v[0] == '"' ? CopyString(df, v + 1) : nullptr);
      break;
    case DF_COLOUR: {
      double c[3];
      // The colour is taken from the second word alone, so its components must stand without
      // blanks between them, as in 255,128,0.
      if (!strchr(v, ',') || ParseReals(v, c, 3) != 3) {
        DfFail(df, "Incorrect colour");
        return;
      }
      // A component outside 0..255 would spill into its neighbours' bits and
      // change the other two, so each is held at its ends.
      auto byte = [](double x) { return static_cast<uint32_t>(std::clamp(ClampToI32(x), 0, 255)); };
      // The first component lands in bits 16 to 23: 255,128,0 becomes 0xFF8000.
      Put<uint32_t>(record, m.offset, byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]));
      break;
    }
    case DF_FIXED_VECTOR2:
    case DF_FIXED_VECTOR3:
    case DF_FIXED_VECTOR4:
    case DF_FLOAT_VECTOR2:
    case DF_FLOAT_VECTOR3:
    case DF_FLOAT_VECTOR4: {
      int n = VectorSize(static_cast<uint16_t>(t));
      double x[4];
      // Parses the rest of the line instead of the second word, so blanks between the components
      // are allowed.
      if (ParseReals(line.rest, x, n) != n) {
        DfFail(df, "Incorrect vector");
        return;
      }
      for (int i = 0; i < n; ++i) {
        if (t <= DF_FIXED_VECTOR4)
          Put<int32_t>(record, m.offset + 4 * i, FixedFromReal(x[i]));
        else
          Put<float>(record, m.offset + 4 * i, static_cast<float>(x[i]));
      }
      break;
    }
    default:
      break;
  }
}

void TextReadMembers(qv_datafile* df, const qv_struct_desc* desc, void* record) {
  for (int i = 0; i < desc->member_count && !df->failed; ++i) TextReadMember(df, desc->members[i], record);
}

int TextStructRead(qv_datafile* df, const qv_struct_desc* desc, void* record) {
  TextLine line;
  if (!ReadTextLine(df, &line)) {
    if (!df->failed) DfFail(df, "Unexpected EOF in strructure");
    return -1;
  }
  if (strcmp(line.w1, "struct") != 0) {
    DfFail(df, "Unknown text identifer \"%s\"", line.w1);
    return -1;
  }
  // The name check keeps a record from being filled by a descriptor other than the one the file
  // was written with.
  if (strcmp(line.w2, desc->name) != 0) {
    DfFail(df, "Incorrect structure name \"%s\"", line.w2);
    return -1;
  }
  TextReadMembers(df, desc, record);
  return df->failed ? -1 : 0;
}

int TextBlockWrite(qv_datafile* df, const void* data, int per_row, int stride, int rows, int size) {
  QvFilePrintf(df->file, "  block %d\n", per_row * rows);
  QvFilePrintf(df->file, "  size %d\n", size);
  if (size <= 0) return 0;
  // A full line takes 14 characters for indent, address and separator plus 64 hex digits, 78 in
  // all, which leaves room for the newline.
  char text[8 + 2 * 32 + 16];
  int in_line = 0;
  size_t at = 0;
  uint32_t offset = 0;
  auto flush = [&] {
    // Overwrites the terminator of snprintf; the line goes out by its length and needs none.
    text[at++] = '\n';
    QvFileWrite(text, 1, at, df->file);
    at = 0;
    in_line = 0;
  };
  for (int r = 0; r < rows; ++r) {
    const auto* row = static_cast<const uint8_t*>(data) + static_cast<ptrdiff_t>(r) * stride;
    for (int e = 0; e < per_row; ++e) {
      const uint8_t* element = row + static_cast<ptrdiff_t>(e) * size;
      // offset counts the bytes written, not positions in the source memory, so row padding leaves
      // no gap in the addresses that DfBlockReadText checks.
      for (int b = 0; b < size; ++b, ++offset) {
        uint8_t byte = BigEndianByte(element, size, b);
        if (in_line == 0)
          at = static_cast<size_t>(snprintf(text, sizeof text, "    %08x: %02x", offset, byte));
        else
          at += static_cast<size_t>(snprintf(text + at, sizeof text - at, "%02x", byte));
        if (++in_line == 32) flush();
      }
    }
  }
  // A block whose size is no multiple of 32 still has its last, shorter line waiting here.
  if (in_line) flush();
  return 0;
}

int TextBlockSize(qv_datafile*, const void*, int per_row, int, int rows, int size) {
  // Rounds up to whole lines of 32 bytes and adds the block and size lines: 100 bytes take 4 + 2 =
  // 6 lines.
  return (per_row * rows * size + 31) / 32 + 2;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text counterpart of DfBlockReadBinary, with the same rules for buffer, count and the
// returned block. It reads two heading lines and then hex lines, each with the offset of its first
// byte.
void* DfBlockReadText(qv_datafile* df, void* buffer, int* count, int size, uint8_t mem_class) {
  TextLine line;
  if (!ReadTextLine(df, &line) || strcmp(line.w1, "block") != 0) {
    if (!df->failed) DfFail(df, "no block");
    return nullptr;
  }
  long n = strtol(line.w2, nullptr, 0);
  if (!ReadTextLine(df, &line) || strcmp(line.w1, "size") != 0) {
    if (!df->failed) DfFail(df, "no size");
    return nullptr;
  }
  long esize = strtol(line.w2, nullptr, 0);
  if (n < 0 || esize < 0 || n > INT32_MAX || esize > INT32_MAX) {
    DfFail(df, "bad block header: block %ld, size %ld", n, esize);
    return nullptr;
  }
  // Each data line carries 32 bytes, so the chunk's lines bound the block.
  uint64_t room = df->in_chunk ? static_cast<uint64_t>(df->chunk_left) * 32 : UINT32_MAX;
  if (!BlockCheck(df, "DfBlockReadText", buffer, count, static_cast<uint32_t>(n), static_cast<uint32_t>(esize), size,
                  room))
    return nullptr;
  uint32_t bytes = static_cast<uint32_t>(n) * static_cast<uint32_t>(esize);
  BlockSink sink = MakeSink(df, buffer, bytes, mem_class);
  for (uint32_t offset = 0; offset < bytes;) {
    if (!ReadTextLine(df, &line)) {
      if (!df->failed) DfFail(df, "block data ends early");
      return sink.Fail();
    }
    char* end = nullptr;
    unsigned long at = strtoul(line.w1, &end, 16);
    // The address must equal the number of bytes read so far, so a missing, repeated or misplaced
    // line is caught. strtoul stops at the colon behind the digits.
    if (end == line.w1 || at != offset) {
      DfFail(df, "block address mismatch");
      return sink.Fail();
    }
    const char* hex = line.w2;
    // The last line may be shorter: a block of 100 bytes ends with 4 bytes at address 00000060.
    uint32_t want = bytes - offset < 32 ? bytes - offset : 32;
    if (!sink.Reserve(offset + want)) return sink.Fail();
    for (uint32_t i = 0; i < want; ++i) {
      int hi = HexDigit(hex[0]);
      // The second digit is looked at only when the first is valid, because hex may already point
      // at the terminator of the word.
      int lo = hi < 0 ? -1 : HexDigit(hex[1]);
      if (lo < 0) {
        DfFail(df, "block data too short at offset %08x", offset);
        return sink.Fail();
      }
      sink.data[offset++] = static_cast<uint8_t>(hi << 4 | lo);
      hex += 2;
    }
  }
  // The digits stand in big-endian order like the bytes of the binary form, so the same swap
  // brings the elements into the machine's order.
  QvSwapBlock(sink.data, static_cast<uint32_t>(n), static_cast<uint32_t>(esize));
  if (count) *count = static_cast<int>(n);
  return sink.data;
}

int TextNameWrite(qv_datafile* df, const char* name) {
  // Cut to the 255 characters a reader keeps: the line goes out through the
  // 511-character scratch string, where a longer name would lose its closing
  // quote and line end and run into the next line.
  QvFilePrintf(df->file, "  name \"%.255s\"\n", name ? name : "NULL");
  return 0;
}

// The buffer must hold kLineSize characters; it is an empty string after any failure.
char* TextNameRead(qv_datafile* df, char* buffer) {
  buffer[0] = '\0';
  TextLine line;
  if (!ReadTextLine(df, &line) || strcmp(line.w1, "name") != 0) {
    if (!df->failed) DfFail(df, "no name");
    return buffer;
  }
  if (line.w2[0] != '"') {
    DfFail(df, "no name string");
    return buffer;
  }
  snprintf(buffer, kLineSize, "%.255s", line.w2 + 1);
  return buffer;
}

int TextNameSize(qv_datafile*, const char*) { return 1; }

// DfOpen hands this to QvFileOpenRead to tell the two forms apart by their first bytes. Fewer than
// eight bytes, or any other beginning, count as neither form.
int IdentifyForm(const uint8_t* b, int n) {
  static const uint8_t kBinary[8] = {0, 0, 0, 0x12, 0, 0, 0, 8};
  if (n >= 8 && memcmp(b, "*FILE_IN", 8) == 0) return QV_FILE_MODE_TEXT;
  if (n >= 8 && memcmp(b, kBinary, 8) == 0) return QV_FILE_MODE_BINARY;
  return QV_FILE_MODE_REFUSED;
}

const qv_enum_entry kFileTypes[] = {
    {FILE_TYPE_NONE, "FILE_TYPE_NONE"},           {FILE_TYPE_ACTORS, "FILE_TYPE_ACTORS"},
    {FILE_TYPE_PIXELMAP, "FILE_TYPE_PIXELMAP"},   {FILE_TYPE_LIGHT, "FILE_TYPE_LIGHT"},
    {FILE_TYPE_CAMERA, "FILE_TYPE_CAMERA"},       {FILE_TYPE_MATERIAL_OLD, "FILE_TYPE_MATERIAL_OLD"},
    {FILE_TYPE_MATERIAL, "FILE_TYPE_MATERIAL"},   {FILE_TYPE_MODEL, "FILE_TYPE_MODEL"},
    {FILE_TYPE_ANIMATION, "FILE_TYPE_ANIMATION"}, {FILE_TYPE_TREE, "FILE_TYPE_TREE"},
};
// The binary reader fails on a file type that is not listed here, so a new type has to be added to
// this table before its files can be read.
constexpr qv_enum_table kFileTypeEnum = DfEnumTable(kFileTypes);

// The contents of the file info chunk. DfFileInfoRead compares only the type; the version is read
// but not checked.
struct FileInfo {
  int32_t type;
  uint32_t version;
};
const qv_member kFileInfoMembers[] = {
    {DF_ENUM_32, offsetof(FileInfo, type), "type", &kFileTypeEnum},
    {DF_UINT_32, offsetof(FileInfo, version), "version", nullptr},
};

}  // namespace

const qv_struct_desc DfFileInfoDesc = DfStruct("file_info", kFileInfoMembers, sizeof(FileInfo));

// The tables list functions by position, in the order of the members of qv_file_primitives. Slots
// that do not apply hold a stub instead of a null pointer, so callers go through prims without
// testing it.
const qv_file_primitives DfPrimsNull{"NULL",        BadSkip,       BadChunkWrite, BadChunkRead,
                                     BadCountWrite, BadCountRead,  BadCountSize,  BadStructWrite,
                                     BadStructRead, BadStructSize, BadBlockWrite, BadBlockRead,
                                     BadBlockSize,  BadNameWrite,  BadNameRead,   BadNameSize};
const qv_file_primitives DfPrimsReadBinary{"Read Binary", BinSkip,       BadChunkWrite, BinChunkRead,
                                           BadCountWrite, BinCountRead,  BinCountSize,  BadStructWrite,
                                           BinStructRead, BinStructSize, BadBlockWrite, DfBlockReadBinary,
                                           BinBlockSize,  BadNameWrite,  BinNameRead,   BinNameSize};
const qv_file_primitives DfPrimsWriteBinary{"Write Binary", BadSkip,       BinChunkWrite, BadChunkRead,
                                            BinCountWrite,  BadCountRead,  BinCountSize,  BinStructWrite,
                                            BadStructRead,  BinStructSize, BinBlockWrite, BadBlockRead,
                                            BinBlockSize,   BinNameWrite,  BadNameRead,   BinNameSize};
const qv_file_primitives DfPrimsReadText{"Read Text",    TextSkip,       BadChunkWrite, TextChunkRead,
                                         BadCountWrite,  TextCountRead,  TextCountSize, BadStructWrite,
                                         TextStructRead, TextStructSize, BadBlockWrite, DfBlockReadText,
                                         TextBlockSize,  BadNameWrite,   TextNameRead,  TextNameSize};
const qv_file_primitives DfPrimsWriteText{"Write Text",   BadSkip,        TextChunkWrite, BadChunkRead,
                                          TextCountWrite, BadCountRead,   TextCountSize,  TextStructWrite,
                                          BadStructRead,  TextStructSize, TextBlockWrite, BadBlockRead,
                                          TextBlockSize,  TextNameWrite,  BadNameRead,    TextNameSize};

const char* DfChunkName(uint32_t id) { return id <= DF_CHUNK_NAMED_LAST ? kChunkNames[id] : nullptr; }

// Marks the datafile as failed, which the readers and DfChunksInterpret test, so one call ends the
// whole read. The message is cut at 511 characters, and df may be null.
void DfFail(qv_datafile* df, const char* format, ...) {
  char message[kLineSize * 2];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (df) df->failed = 1;
  QvFailure("%s (datafile \"%s\")", message, df ? DfName(df) : "?");
}

bool DfFailed(const qv_datafile* df) { return df->failed != 0; }
const char* DfName(const qv_datafile* df) { return df->file ? QvFileName(df->file) : "?"; }

// The mode applies only to files opened for writing afterwards; for reading, DfOpen finds the form
// from the file itself. The old mode is returned so that the caller can restore it.
int DfOpenModeSet(int mode) {
  int* slot = QvFwOpenModeSlot();
  int old = *slot;
  *slot = mode;
  return old;
}

qv_datafile* DfOpen(const char* name, int write, int32_t scalar_type) {
  int mode = 0;
  qv_file* file = nullptr;
  if (write) {
    mode = *QvFwOpenModeSlot();
    file = QvFileOpenWrite(name, mode);
  } else {
    file = QvFileOpenRead(name, 8, IdentifyForm, &mode);
  }
  if (!file) return nullptr;
  auto* df = static_cast<qv_datafile*>(QvResAllocate(QvFwAnchor(), sizeof(qv_datafile), QV_MEMORY_DATAFILE));
  if (!df) {
    // No datafile exists yet to own the open file, so it has to be closed here.
    QvFileClose(file);
    return nullptr;
  }
  df->file = file;
  df->scalar_type = scalar_type;
  df->mode = mode;
  // A mode that is neither binary nor text gets the table of stubs, so later primitive calls are
  // reported.
  if (mode == QV_FILE_MODE_BINARY)
    df->prims = write ? &DfPrimsWriteBinary : &DfPrimsReadBinary;
  else if (mode == QV_FILE_MODE_TEXT)
    df->prims = write ? &DfPrimsWriteText : &DfPrimsReadText;
  else
    df->prims = &DfPrimsNull;
  // Entries above this one belong to this file. DfClose and DfObjectsRead unwind down to it, and
  // InnermostFile finds the file to blame through it.
  DfPush(DF_STACK_FILE, df, 0);
  return df;
}

void DfClose(qv_datafile* df) {
  if (!df) return;
  // Pops whatever the handlers left above the file's own entry, and the entry.
  while (gStackTop > 0) {
    // The values dropped here are not freed, so whoever still needs one has to pop it first. Files
    // opened inside each other must be closed innermost first, or the inner file's entries go too.
    StackEntry e = gStack[--gStackTop];
    if (e.type == DF_STACK_FILE && e.value == df) break;
  }
  QvFileClose(df->file);
  QvResFree(df);
}

// The length comes from the same table that writes the struct, so its unit fits the form: 4 + 4 =
// 8 bytes in binary, 1 + 2 = 3 lines in text.
int DfFileInfoWrite(qv_datafile* df, int32_t file_type) {
  FileInfo info{file_type, 2};
  df->prims->chunk_write(df, DF_CHUNK_FILE_INFO,
                         static_cast<uint32_t>(df->prims->struct_size(df, &DfFileInfoDesc, &info)));
  df->prims->struct_write(df, &DfFileInfoDesc, &info);
  return 0;
}

// Reads only the struct; the chunk header must already have been taken, as DfChunksInterpret does
// before it calls a handler.
int DfFileInfoRead(qv_datafile* df, int32_t expected_type) {
  FileInfo info{};
  df->prims->struct_read(df, &DfFileInfoDesc, &info);
  if (df->failed) return -1;
  if (info.type != expected_type) {
    DfFail(df, "file type %d, expected %d", info.type, expected_type);
    return -1;
  }
  return 0;
}

int DfEndWrite(qv_datafile* df) { return df->prims->chunk_write(df, DF_CHUNK_END, 0); }

// The nonzero result makes DfChunksInterpret return, so an END chunk ends one run of chunks and
// the caller may start another on the same file.
int DfEndHandler(qv_datafile*, uint32_t, uint32_t, uint32_t) { return 1; }

// Runs handlers until one answers nonzero, and passes that on; 0 means the file ended, -1 that it
// failed. Nothing here moves on to the end of a handled chunk, so a handler must consume all of it
// or the next header would be read from its middle.
int DfChunksInterpret(qv_datafile* df, const qv_chunk_table* table) {
  for (;;) {
    if (df->failed) return -1;
    uint32_t length = 0;
    int id = df->prims->chunk_read(df, &length);
    // A header that could not be read also gives a negative id, so the failure is tested before
    // the end of the file.
    if (df->failed) return -1;
    if (id < 0) return 0;
    const qv_chunk_entry* entry = nullptr;
    for (int i = 0; i < table->count; ++i)
      if (table->entries[i].id == id) {
        entry = &table->entries[i];
        break;
      }
    if (!entry) {
      // Chunks without an entry are stepped over by their length, so a file may carry kinds this
      // table does not handle.
      df->prims->skip(df, length);
      continue;
    }
    // The count is part of the chunk's contents: it is already taken off chunk_left when the
    // handler runs, while length is still the full length.
    uint32_t count = entry->has_count ? df->prims->count_read(df) : 0;
    if (df->failed) return -1;
    if (int r = entry->handler(df, static_cast<uint32_t>(id), length, count)) return r;
  }
}

int DfStructWriteArray(qv_datafile* df, const qv_struct_desc* desc, const void* records, int n) {
  for (int i = 0; i < n; ++i)
    df->prims->struct_write(df, desc,
                            static_cast<const uint8_t*>(records) + static_cast<ptrdiff_t>(i) * desc->record_size);
  return n;
}

// Answers the number of records read completely. Fewer than n means a failure or the end of the
// file, and the record that failed is not counted.
int DfStructReadArray(qv_datafile* df, const qv_struct_desc* desc, void* records, int n) {
  int i = 0;
  for (; i < n; ++i) {
    if (df->failed || QvFileEof(df->file)) break;
    df->prims->struct_read(df, desc, static_cast<uint8_t*>(records) + static_cast<ptrdiff_t>(i) * desc->record_size);
    if (df->failed) break;
  }
  return i;
}

// The innermost open datafile: stack failures happen while it is read, so
// they name it and stop its reading.
qv_datafile* InnermostFile() {
  for (int i = gStackTop - 1; i >= 0; --i)
    if (gStack[i].type == DF_STACK_FILE) return static_cast<qv_datafile*>(gStack[i].value);
  return nullptr;
}

// Also marks the innermost datafile as failed when there is one. The do/while form makes the macro
// a single statement, so it can be followed by a semicolon anywhere.
#define DF_STACK_FAIL(...)                      \
  do {                                          \
    if (qv_datafile* open_df = InnermostFile()) \
      DfFail(open_df, __VA_ARGS__);             \
    else                                        \
      QvFailure(__VA_ARGS__);                   \
  } while (0)

void DfPush(int32_t type, void* value, int32_t count) {
  if (gStackTop >= kDfStackSize) {
    DF_STACK_FAIL("DatafileStack Overflow");
    return;  // the entry is dropped rather than written past the stack
  }
  gStack[gStackTop++] = {type, value, count};
}

// Gives the top value without removing it. An empty stack or another type is reported and gives
// nullptr, with *count left alone.
void* DfTop(int32_t type, int32_t* count) {
  if (gStackTop == 0) {
    DF_STACK_FAIL("DatafileStack Underflow");
    return nullptr;
  }
  const StackEntry& e = gStack[gStackTop - 1];
  if (e.type != type) {
    DF_STACK_FAIL("DatafileStack type mismatch, wanted %d, got %d", type, e.type);
    return nullptr;
  }
  if (count) *count = e.count;
  return e.value;
}

void* DfPop(int32_t type, int32_t* count) {
  // DfTop makes the report in these cases; nothing is popped, so the entry stays on the stack.
  if (gStackTop == 0 || gStack[gStackTop - 1].type != type) return DfTop(type, count);
  const StackEntry& e = gStack[--gStackTop];
  if (count) *count = e.count;
  return e.value;
}

// An empty stack answers 0.
int32_t DfTopType() { return gStackTop ? gStack[gStackTop - 1].type : 0; }
int DfStackDepth() { return gStackTop; }

// A quiet read for data that may be missing: a short chunk or file gives zeros and false without
// marking the datafile as failed. Text files answer false without being read.
bool DfBytesRead(qv_datafile* df, void* out, uint32_t n) {
  if (df->failed || df->mode != QV_FILE_MODE_BINARY) {
    memset(out, 0, n);
    return false;
  }
  return TryReadRaw(df, out, n) == RawRead::kRead;
}

// Checks a count from the file before memory is sized by it. Units are bytes in binary and lines
// in text: 1000 items of 12 bytes need 12000, so with 11999 left this fails.
bool DfItemsFit(qv_datafile* df, uint32_t n, uint32_t units_each, uint32_t max) {
  if (df->failed) return false;
  if (n > max) {
    DfFail(df, "%u items, at most %u allowed", n, max);
    return false;
  }
  // Formed in 64 bits, as the product of two 32-bit numbers could wrap to a small value and pass
  // the test.
  uint64_t need = static_cast<uint64_t>(n) * units_each;
  if (df->in_chunk && need > df->chunk_left) {
    DfFail(df, "%u items do not fit in what is left of the chunk", n);
    return false;
  }
  return true;
}

// Between chunks chunk_left may hold an old value, so 0 is given instead.
uint32_t DfChunkLeft(const qv_datafile* df) { return df->in_chunk ? df->chunk_left : 0; }

int DfObjectsRead(const char* name, const qv_chunk_table* table, int32_t type, void** out, int max,
                  void (*discard)(void*)) {
  // Without out, max is ignored: the whole file is read, each object goes to discard and only the
  // count is returned. -1 means that the file could not be opened.
  qv_datafile* df = DfOpen(name, 0, DF_SCALAR_FLOAT);
  if (!df) return -1;
  int n = 0;
  while (!out || n < max) {
    // Runs up to the next handler with a nonzero result, usually that of an END chunk, with the
    // finished object left on top of the stack.
    int r = DfChunksInterpret(df, table);
    if (r == 0 && DfTopType() == type) {
      // A file that ends without its END chunk ends its last object the same way.
      for (int i = 0; i < table->count; ++i)
        if (table->entries[i].id == DF_CHUNK_END) table->entries[i].handler(df, DF_CHUNK_END, 0, 0);
    }
    // Objects already stored in out stay there and are counted, even when the file fails later on.
    if (r < 0 || df->failed) break;
    if (DfTopType() == type) {
      void* object = DfPop(type, nullptr);
      if (out)
        out[n] = object;
      else
        discard(object);
      ++n;
    }
    if (r == 0) break;  // end of the file
  }
  // Whatever a failure or an early stop left unfinished above the file goes.
  while (DfStackDepth() > 0 && DfTopType() != DF_STACK_FILE) {
    // Popping with the entry's own type cannot mismatch, so each round removes one entry and the
    // loop ends.
    int32_t t = DfTopType();
    void* object = DfPop(t, nullptr);
    if (!object) continue;
    // Only objects of the wanted type go to discard; whatever else handlers push must be a
    // resource allocation that QvResFree can release.
    if (t == type)
      discard(object);
    else
      QvResFree(object);
  }
  // Comes after the unwinding above, because DfClose drops stack entries without freeing their
  // values.
  DfClose(df);
  return n;
}
