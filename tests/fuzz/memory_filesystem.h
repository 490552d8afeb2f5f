// An engine file system over one in-memory buffer, so fuzz targets can feed
// bytes to the readers without touching the disk.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/qv_core.h"

namespace memfs {

struct Handle {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

inline const uint8_t* gData = nullptr;
inline size_t gSize = 0;
inline Handle gHandle;

inline uint32_t Attributes() { return 0; }
inline void* OpenRead(const char*, int id_bytes, qv_identify_cbfn identify, int* mode) {
  gHandle = {gData, gSize, 0};
  if (id_bytes > 0) {
    if (gSize < static_cast<size_t>(id_bytes)) return nullptr;
    int m = identify ? identify(gData, id_bytes) : (mode ? *mode : 0);
    if (mode) *mode = m;
    if (m != QV_FILE_MODE_BINARY && m != QV_FILE_MODE_TEXT) return nullptr;
  }
  return &gHandle;
}
inline void* OpenWrite(const char*, int) { return nullptr; }
inline void Close(void*) {}
inline int Eof(void* h) { return static_cast<Handle*>(h)->pos >= static_cast<Handle*>(h)->size; }
inline int GetChar(void* h) {
  auto* f = static_cast<Handle*>(h);
  return f->pos < f->size ? f->data[f->pos++] : -1;
}
inline void PutChar(int, void*) {}
inline size_t Read(void* b, size_t s, size_t n, void* h) {
  auto* f = static_cast<Handle*>(h);
  if (s == 0) return 0;
  size_t avail = (f->size - f->pos) / s;
  if (n > avail) n = avail;
  memcpy(b, f->data + f->pos, n * s);
  f->pos += n * s;
  return n;
}
inline size_t Write(const void*, size_t, size_t, void*) { return 0; }
inline int GetLine(char* b, int size, void* h) {
  auto* f = static_cast<Handle*>(h);
  int n = 0;
  while (f->pos < f->size && n < size - 1) {
    char c = static_cast<char>(f->data[f->pos++]);
    if (c == '\n') break;
    b[n++] = c;
  }
  if (n > 0 && b[n - 1] == '\r') --n;
  b[n] = '\0';
  return n;
}
inline void PutLine(const char*, void*) {}
inline void Advance(long count, void* h) {
  auto* f = static_cast<Handle*>(h);
  size_t left = f->size - f->pos;
  f->pos += static_cast<size_t>(count) < left ? static_cast<size_t>(count) : left;
}

inline const qv_filesystem kFilesystem{"Memory", Attributes, OpenRead, OpenWrite, Close,   Eof,    GetChar,
                                       PutChar,  Read,       Write,    GetLine,   PutLine, Advance};

inline int Quiet(const char*) { return 0; }
inline const qv_diaghandler kQuiet{"Quiet", Quiet, Quiet};

// Begins the engine over this file system once, with reports that return, so
// the readers must stop cleanly on their own; then makes data the file.
// Answers true on the first call.
inline bool Feed(const uint8_t* data, size_t size) {
  static bool begun = false;
  bool first = !begun;
  if (first) {
    QvDiagHandlerSet(&kQuiet);
    QvFilesystemSet(&kFilesystem);
    QvBegin();
    begun = true;
  }
  gData = data;
  gSize = size;
  return first;
}

}  // namespace memfs
