// Little-endian binary values in streams and in memory, one value per call.
// A read past the end of a stream answers 0 for the missing bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <type_traits>

// Reads an unsigned value of sizeof(T) bytes, least significant byte first.
template <typename T>
T ReadLittle(FILE* stream) {
  static_assert(std::is_unsigned_v<T>);
  uint8_t bytes[sizeof(T)] = {};
  if (stream) (void)fread(bytes, 1, sizeof bytes, stream);
  T value = 0;
  for (size_t i = sizeof(T); i-- > 0;) value = static_cast<T>(value << 8 | bytes[i]);
  return value;
}

template <typename T>
void WriteLittle(FILE* stream, T value) {
  static_assert(std::is_unsigned_v<T>);
  uint8_t bytes[sizeof(T)];
  for (size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  if (stream) fwrite(bytes, 1, sizeof bytes, stream);
}

// Reads an unsigned value at *cursor and moves the cursor past it.
template <typename T>
T MemReadLittle(const uint8_t** cursor) {
  static_assert(std::is_unsigned_v<T>);
  T value = 0;
  for (size_t i = sizeof(T); i-- > 0;) value = static_cast<T>(value << 8 | (*cursor)[i]);
  *cursor += sizeof(T);
  return value;
}

inline uint32_t ReadU32(FILE* s) { return ReadLittle<uint32_t>(s); }
inline int32_t ReadS32(FILE* s) { return static_cast<int32_t>(ReadLittle<uint32_t>(s)); }
inline uint16_t ReadU16(FILE* s) { return ReadLittle<uint16_t>(s); }
inline int16_t ReadS16(FILE* s) { return static_cast<int16_t>(ReadLittle<uint16_t>(s)); }
inline uint8_t ReadU8(FILE* s) { return ReadLittle<uint8_t>(s); }
inline int8_t ReadS8(FILE* s) { return static_cast<int8_t>(ReadLittle<uint8_t>(s)); }
inline float ReadF32(FILE* s) { return std::bit_cast<float>(ReadLittle<uint32_t>(s)); }

inline void WriteU32(FILE* s, uint32_t v) { WriteLittle(s, v); }
inline void WriteS32(FILE* s, int32_t v) { WriteLittle(s, static_cast<uint32_t>(v)); }
inline void WriteU16(FILE* s, uint16_t v) { WriteLittle(s, v); }
inline void WriteS16(FILE* s, int16_t v) { WriteLittle(s, static_cast<uint16_t>(v)); }
inline void WriteU8(FILE* s, uint8_t v) { WriteLittle(s, v); }
inline void WriteS8(FILE* s, int8_t v) { WriteLittle(s, static_cast<uint8_t>(v)); }

// Moves the stream n bytes forward from where it is.
inline void SkipBytes(FILE* s, long n) {
  if (s) fseek(s, n, SEEK_CUR);
}

inline uint32_t MemReadU32(const uint8_t** c) { return MemReadLittle<uint32_t>(c); }
inline int32_t MemReadS32(const uint8_t** c) { return static_cast<int32_t>(MemReadLittle<uint32_t>(c)); }
inline uint16_t MemReadU16(const uint8_t** c) { return MemReadLittle<uint16_t>(c); }
inline int16_t MemReadS16(const uint8_t** c) { return static_cast<int16_t>(MemReadLittle<uint16_t>(c)); }
inline uint8_t MemReadU8(const uint8_t** c) { return MemReadLittle<uint8_t>(c); }
inline int8_t MemReadS8(const uint8_t** c) { return static_cast<int8_t>(MemReadLittle<uint8_t>(c)); }
inline void MemSkipBytes(const uint8_t** c, long n) { *c += n; }
