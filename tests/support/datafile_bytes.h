// Builders of datafile bytes for tests: big-endian binary chunks and a way to
// list the chunk ids of a binary file.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dfbytes {

inline std::string U8(uint32_t v) { return std::string(1, static_cast<char>(v & 0xFF)); }
inline std::string U16(uint32_t v) { return U8(v >> 8) + U8(v); }
inline std::string U32(uint32_t v) { return U16(v >> 16) + U16(v); }
inline std::string F32(float f) {
  uint32_t bits;
  memcpy(&bits, &f, 4);
  return U32(bits);
}
inline std::string Str(const std::string& s) { return s + std::string(1, '\0'); }
inline std::string Chunk(uint32_t id, const std::string& body) {
  return U32(id) + U32(static_cast<uint32_t>(body.size())) + body;
}
// A chunk whose header claims another length than its body has.
inline std::string ChunkClaiming(uint32_t id, uint32_t length, const std::string& body) {
  return U32(id) + U32(length) + body;
}
inline std::string FileInfo(uint32_t type) { return Chunk(18, U32(type) + U32(2)); }
inline std::string End() { return Chunk(0, ""); }

// Bytes from hexadecimal digits (for inputs kept as found).
inline std::string Hex(const char* digits) {
  std::string out;
  for (size_t i = 0; digits[i] && digits[i + 1]; i += 2)
    out += static_cast<char>(std::stoi(std::string(digits + i, 2), nullptr, 16));
  return out;
}

inline std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Chunk ids of a binary datafile in file order.
inline std::vector<uint32_t> ChunkIds(const std::string& bytes) {
  std::vector<uint32_t> ids;
  auto be = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24 | static_cast<uint8_t>(bytes[at + 1]) << 16 |
           static_cast<uint8_t>(bytes[at + 2]) << 8 | static_cast<uint8_t>(bytes[at + 3]);
  };
  for (size_t at = 0; at + 8 <= bytes.size();) {
    ids.push_back(be(at));
    at += 8 + be(at + 4);
  }
  return ids;
}

}  // namespace dfbytes
