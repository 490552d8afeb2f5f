// The bounded byte reader and the buffer writer.
#include "services/binary_io.h"

#include <cstring>

tByte_reader ReaderFromStream(FILE* stream, const char* name) {
  tByte_reader r{nullptr, stream, 0, 0, false, name ? name : ""};
  long start = stream ? ftell(stream) : -1;
  if (start < 0 || fseek(stream, 0, SEEK_END) != 0) {
    // Size and position are both 0 here, so later reads give zeros without touching the stream.
    r.overflowed = true;
    return r;
  }
  long end = ftell(stream);
  // The seek back matters because ReadBytes takes bytes from the stream's own position, not from
  // at.
  if (end < start || fseek(stream, start, SEEK_SET) != 0) {
    r.overflowed = true;
    return r;
  }
  r.size = static_cast<size_t>(end - start);
  return r;
}

bool ReadBytes(tByte_reader* r, void* out, size_t n) {
  auto* bytes = static_cast<uint8_t*>(out);
  size_t take = n <= ReaderRemaining(*r) ? n : ReaderRemaining(*r);
  size_t got = take;
  if (take > 0 && r->data) {
    memcpy(bytes, r->data + r->at, take);
  } else if (take > 0) {
    got = r->stream ? fread(bytes, 1, take, r->stream) : 0;
    // Cutting size leaves nothing remaining once at advances, so later reads skip the stream.
    if (got < take) r->size = r->at + got;  // the stream ended early (it changed, or it lied)
  }
  r->at += got;
  if (got == n) return true;
  // Reading 4 bytes with 3 left copies 3 and zeroes the last.
  memset(bytes + got, 0, n - got);
  r->overflowed = true;
  return false;
}

bool SkipBytes(tByte_reader* r, size_t n) {
  size_t take = n <= ReaderRemaining(*r) ? n : ReaderRemaining(*r);
  if (r->stream && take > 0 && fseek(r->stream, static_cast<long>(take), SEEK_CUR) != 0) take = 0;
  r->at += take;
  if (take == n) return true;
  r->overflowed = true;
  return false;
}

bool WriteBytes(tByte_writer* w, const void* bytes, size_t n) {
  // Nothing is written in part: with size 8 and at 6, 4 bytes are refused and at stays 6, so a
  // later 2-byte value still lands.
  if (n > w->size - w->at) {
    w->overflowed = true;
    return false;
  }
  if (n) memcpy(w->data + w->at, bytes, n);
  w->at += n;
  return true;
}
