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
  bool ended;  // a read has met the end, as a stdio stream's end-of-file flag
};

inline const uint8_t* gData = nullptr;
inline size_t gSize = 0;
inline Handle gHandle;

inline uint32_t Attributes() { return 0; }
inline void* OpenRead(const char*, int id_bytes, qv_identify_cbfn identify, int* mode) {
  gHandle = {gData, gSize, 0, false};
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
inline int Eof(void* h) { return static_cast<Handle*>(h)->ended; }
inline int GetChar(void* h) {
  auto* f = static_cast<Handle*>(h);
  if (f->pos < f->size) return f->data[f->pos++];
  f->ended = true;
  return -1;
}
inline void PutChar(int, void*) {}
inline size_t Read(void* b, size_t s, size_t n, void* h) {
  auto* f = static_cast<Handle*>(h);
  if (s == 0) return 0;
  size_t avail = (f->size - f->pos) / s;
  if (n > avail) {
    n = avail;
    f->ended = true;
  }
  memcpy(b, f->data + f->pos, n * s);
  f->pos += n * s;
  return n;
}
inline size_t Write(const void*, size_t, size_t, void*) { return 0; }
inline int GetLine(char* b, int size, void* h) {
  auto* f = static_cast<Handle*>(h);
  int n = 0;
  bool newline = false;
  while (f->pos < f->size && n < size - 1) {
    char c = static_cast<char>(f->data[f->pos++]);
    if (c == '\n') {
      newline = true;
      break;
    }
    b[n++] = c;
  }
  if (!newline && f->pos >= f->size) f->ended = true;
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

// Names long enough that pattern look-ups against them do real work (a
// pattern of many stars took exponential time against long names).
inline const char* LongName(char c) {
  static char names[4][300];
  char* name = names[c & 3];
  memset(name, c, sizeof names[0] - 1);
  name[sizeof names[0] - 1] = '\0';
  return name;
}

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
