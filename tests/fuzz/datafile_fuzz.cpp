// Fuzz target: arbitrary bytes as a datafile in either form, read through
// every kind of item. Failures are reported to a handler that returns, so the
// readers must stop cleanly on their own.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "engine/datafile/qv_datafile.h"
#include "memory_filesystem.h"

namespace {

// Feeds each input to the datafile reader as an in-memory file and interprets its chunks twice,
// once with float scalars and once with fixed. The chunk table sends most ids to one handler,
// which picks a structure, block or name read from the id, so the input itself chooses the
// readers.
struct Sample {
  int32_t i;
  float v[3];
  char* text;
  uint32_t colour;
  uint16_t angle;
  int32_t fixed;
};
const qv_enum_entry kValues[] = {{0, "ZERO"}, {1, "ONE"}};
constexpr qv_enum_table kEnum = DfEnumTable(kValues);
const qv_member kMembers[] = {
    {DF_ENUM_32, offsetof(Sample, i), "i", &kEnum},      {DF_VECTOR3, offsetof(Sample, v), "v", nullptr},
    {DF_ASCIZ, offsetof(Sample, text), "text", nullptr}, {DF_COLOUR, offsetof(Sample, colour), "c", nullptr},
    {DF_ANGLE, offsetof(Sample, angle), "a", nullptr},   {DF_FIXED, offsetof(Sample, fixed), "f", nullptr},
};
constexpr qv_struct_desc kDesc = DfStruct("sample", kMembers, sizeof(Sample));

int AnyChunk(qv_datafile* df, uint32_t id, uint32_t, uint32_t count) {
  switch (id % 4) {
    case 0: {
      Sample s[4];
      // The count is compared while still unsigned, so a huge value becomes 4 instead of a
      // negative int after the cast.
      DfStructReadArray(df, &kDesc, s, count < 4 ? static_cast<int>(count) : 4);
      break;
    }
    case 1: {
      int n = 0;
      // Ids here leave remainder 1 modulo 4, so the element size is 2 or 6: id 5 gives 1 + 5 % 8 =
      // 6. No buffer is passed, and a block handed back is freed here.
      void* p = df->prims->block_read(df, nullptr, &n, 1 + static_cast<int>(id % 8), QV_MEMORY_APPLICATION);
      if (p) QvResFree(p);
      break;
    }
    case 2: {
      char name[256];
      df->prims->name_read(df, name);
      break;
    }
    default: {
      uint8_t buffer[64];
      // Sixteen elements of 4 bytes fill the 64-byte buffer exactly.
      int n = 16;
      df->prims->block_read(df, buffer, &n, 4, 0);
      break;
    }
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  memfs::Feed(data, size);
  static qv_chunk_entry entries[64];
  static const qv_chunk_table table = DfChunkTable(entries);
  for (int i = 0; i < 64; ++i) entries[i] = {i, static_cast<uint8_t>(i % 3 == 0), i == 0 ? DfEndHandler : AnyChunk};
  entries[DF_CHUNK_FILE_INFO].handler = [](qv_datafile* df, uint32_t, uint32_t, uint32_t) {
    return DfFileInfoRead(df, FILE_TYPE_MODEL) ? 1 : 0;
  };
  // Set after the loop, which would otherwise decide this flag by whether the id is divisible by
  // 3.
  entries[DF_CHUNK_FILE_INFO].has_count = 0;
  for (int32_t scalar : {DF_SCALAR_FLOAT, DF_SCALAR_FIXED}) {
    qv_datafile* df = DfOpen("fuzz.dat", 0, scalar);
    if (!df) return 0;
    // Everything read hangs under one block that goes with the run.
    void* owner = QvResAllocate(nullptr, 0, QV_MEMORY_APPLICATION);
    df->res_parent = owner;
    DfChunksInterpret(df, &table);
    DfClose(df);
    QvResFree(owner);
  }
  return 0;
}
