// Binary values from outside: one bounded reader over bytes in memory or in a
// stream, and writers, little- or big-endian, one value per call.
//
// Every reader of outside data (save games, datagrams, sound banks, WAV, FLIC)
// reads through tByte_reader: it knows where its source ends, answers 0 for
// bytes past the end (a value cut by the end reads as 0) and remembers that it did, so a reader can read a record
// field by field and check `overflowed` once at the end. Counts read from the
// source are checked with ReaderItemsFit before anything is allocated for them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <type_traits>

struct tByte_reader {
  const uint8_t* data = nullptr;  // the bytes, when reading memory
  FILE* stream = nullptr;         // the stream, when reading a file
  size_t size = 0;                // bytes the source holds from where reading began
  size_t at = 0;                  // bytes consumed
  bool overflowed = false;        // a read or skip went past the end
  const char* name = "";          // file or sender, for messages
};

// A reader of bytes; name is kept (not copied) for messages.
inline tByte_reader ReaderFromMemory(std::span<const uint8_t> bytes, const char* name) {
  return tByte_reader{bytes.data(), nullptr, bytes.size(), 0, false, name ? name : ""};
}

// A reader of stream from its current position to its end. A stream whose
// length cannot be found reads as empty and overflowed.
tByte_reader ReaderFromStream(FILE* stream, const char* name);

inline size_t ReaderRemaining(const tByte_reader& r) { return r.size - r.at; }

// Whether count items of item_size bytes each fit in what is left (no overflow
// in the product).
inline bool ReaderItemsFit(const tByte_reader& r, uint64_t count, size_t item_size) {
  return item_size == 0 || count <= ReaderRemaining(r) / item_size;
}

// Copies n bytes into out; past the end it fills with zeros, marks the reader
// overflowed and returns false.
bool ReadBytes(tByte_reader* r, void* out, size_t n);
// Moves n bytes on; past the end it stops at the end and marks overflow.
bool SkipBytes(tByte_reader* r, size_t n);

template <typename T>
T ReadLittle(tByte_reader* r) {
  static_assert(std::is_unsigned_v<T>);
  uint8_t bytes[sizeof(T)];
  if (!ReadBytes(r, bytes, sizeof bytes)) return 0;  // a value cut by the end is no value
  T value = 0;
  for (size_t i = sizeof(T); i-- > 0;) value = static_cast<T>(value << 8 | bytes[i]);
  return value;
}

template <typename T>
T ReadBig(tByte_reader* r) {
  static_assert(std::is_unsigned_v<T>);
  uint8_t bytes[sizeof(T)];
  if (!ReadBytes(r, bytes, sizeof bytes)) return 0;  // a value cut by the end is no value
  T value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>(value << 8 | bytes[i]);
  return value;
}

inline uint32_t ReadU32(tByte_reader* r) { return ReadLittle<uint32_t>(r); }
inline int32_t ReadS32(tByte_reader* r) { return static_cast<int32_t>(ReadLittle<uint32_t>(r)); }
inline uint16_t ReadU16(tByte_reader* r) { return ReadLittle<uint16_t>(r); }
inline int16_t ReadS16(tByte_reader* r) { return static_cast<int16_t>(ReadLittle<uint16_t>(r)); }
inline uint8_t ReadU8(tByte_reader* r) { return ReadLittle<uint8_t>(r); }
inline int8_t ReadS8(tByte_reader* r) { return static_cast<int8_t>(ReadLittle<uint8_t>(r)); }
inline float ReadF32(tByte_reader* r) { return std::bit_cast<float>(ReadLittle<uint32_t>(r)); }

// ---------------------------------------------------------------- writers

// A writer into a fixed buffer: bytes past its end are dropped and remembered.
struct tByte_writer {
  uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  bool overflowed = false;
};

inline tByte_writer WriterToMemory(std::span<uint8_t> bytes) {
  return tByte_writer{bytes.data(), bytes.size(), 0, false};
}

bool WriteBytes(tByte_writer* w, const void* bytes, size_t n);

template <typename T>
void WriteLittle(tByte_writer* w, T value) {
  static_assert(std::is_unsigned_v<T>);
  uint8_t bytes[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  WriteBytes(w, bytes, sizeof bytes);
}

template <typename T>
void WriteBig(tByte_writer* w, T value) {
  static_assert(std::is_unsigned_v<T>);
  uint8_t bytes[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (sizeof(T) - 1 - i)));
  WriteBytes(w, bytes, sizeof bytes);
}

// Streams: the value's bytes, least significant first; false when the write fails.
template <typename T>
bool WriteLittle(FILE* stream, T value) {
  static_assert(std::is_unsigned_v<T>);
  uint8_t bytes[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return stream && fwrite(bytes, 1, sizeof bytes, stream) == sizeof bytes;
}

inline void WriteU32(tByte_writer* w, uint32_t v) { WriteLittle(w, v); }
inline void WriteS32(tByte_writer* w, int32_t v) { WriteLittle(w, static_cast<uint32_t>(v)); }
inline void WriteU16(tByte_writer* w, uint16_t v) { WriteLittle(w, v); }
inline void WriteS16(tByte_writer* w, int16_t v) { WriteLittle(w, static_cast<uint16_t>(v)); }
inline void WriteU8(tByte_writer* w, uint8_t v) { WriteLittle(w, v); }
inline void WriteS8(tByte_writer* w, int8_t v) { WriteLittle(w, static_cast<uint8_t>(v)); }
inline void WriteF32(tByte_writer* w, float v) { WriteLittle(w, std::bit_cast<uint32_t>(v)); }

inline bool WriteU32(FILE* s, uint32_t v) { return WriteLittle(s, v); }
inline bool WriteS32(FILE* s, int32_t v) { return WriteLittle(s, static_cast<uint32_t>(v)); }
inline bool WriteU16(FILE* s, uint16_t v) { return WriteLittle(s, v); }
inline bool WriteS16(FILE* s, int16_t v) { return WriteLittle(s, static_cast<uint16_t>(v)); }
inline bool WriteU8(FILE* s, uint8_t v) { return WriteLittle(s, v); }
inline bool WriteS8(FILE* s, int8_t v) { return WriteLittle(s, static_cast<uint8_t>(v)); }
inline bool WriteF32(FILE* s, float v) { return WriteLittle(s, std::bit_cast<uint32_t>(v)); }
