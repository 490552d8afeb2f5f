// An engine file system over gzip streams, installed only around writing and
// reading the texture cache.
#include <zlib.h>

#include <climits>

#include "os/os.h"
#include "platform/engine_hooks.h"

namespace {

gzFile Handle(void* h) { return static_cast<gzFile>(h); }

uint32_t ZAttributes() { return 11; }

void* ZOpenRead(const char* name, int, qv_identify_cbfn, int*) {
  char path[PATH_MAX];
  if (!OsResolvePath(name, path, sizeof path)) return nullptr;
  return gzopen(path, "rb");
}

void* ZOpenWrite(const char* name, int mode) {
  if (mode == QV_FILE_MODE_TEXT) return nullptr;
  char path[PATH_MAX];
  if (!OsResolvePath(name, path, sizeof path)) return nullptr;
  return gzopen(path, "wb");
}

void ZClose(void* h) { gzclose(Handle(h)); }
// As feof: true once a read has met the end of the stream. (An answer of
// never would leave a reader that loops until the end without an end.)
int ZEof(void* h) { return gzeof(Handle(h)) ? 1 : 0; }

// The byte read, 0..255, or -1 when nothing was read. A byte 0xFF is a byte
// like any other, not the end: a cache file's pixels hold every value.
int ZGetChar(void* h) {
  unsigned char c;
  return gzread(Handle(h), &c, 1) == 1 ? c : -1;
}

void ZPutChar(int c, void* h) {
  unsigned char b = static_cast<unsigned char>(c);
  gzwrite(Handle(h), &b, 1);
}

size_t ZRead(void* buffer, size_t size, size_t count, void* h) {
  if (size == 0 || count > UINT_MAX / size) return 0;
  int got = gzread(Handle(h), buffer, static_cast<unsigned>(size * count));
  return got < 0 ? 0 : static_cast<size_t>(got) / size;
}

size_t ZWrite(const void* buffer, size_t size, size_t count, void* h) {
  if (size == 0 || count > UINT_MAX / size) return 0;
  int put = gzwrite(Handle(h), buffer, static_cast<unsigned>(size * count));
  return put < 0 ? 0 : static_cast<size_t>(put) / size;
}

// Stores up to size - 1 bytes of the line (without its line feed) and a
// terminator: callers take the line as a string, as the standard file
// system's getline gives it, and without one would read on into old bytes.
int ZGetLine(char* buffer, int size, void* h) {
  if (size <= 1) {
    if (size == 1) buffer[0] = '\0';
    return 0;
  }
  int n = 0;
  while (n < size - 1) {
    int c = ZGetChar(h);
    if (c < 0 || c == '\n') break;
    buffer[n++] = static_cast<char>(c);
  }
  buffer[n] = '\0';
  return n;
}

void ZPutLine(const char* s, void* h) {
  gzputs(Handle(h), s);
  gzputc(Handle(h), '\n');
}

void ZAdvance(long count, void* h) {
  for (long i = 0; i < count; ++i)
    if (ZGetChar(h) < 0) break;
}

}  // namespace

const qv_filesystem gZlib_filesystem{"Zlib filesystem", ZAttributes, ZOpenRead, ZOpenWrite, ZClose,   ZEof,    ZGetChar,
                                     ZPutChar,          ZRead,       ZWrite,    ZGetLine,   ZPutLine, ZAdvance};
