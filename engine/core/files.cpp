// Engine files through the current file system, and the default "Standard IO"
// file system with its search path.
#include <cstdio>
#include <cstring>

#include "engine/core/framework_local.h"
#include "engine/core/qv_config.h"
#include "os/os.h"

// Sends file calls through the current file system's function table and supplies the stdio one. An
// open passes the raw handle to Wrap, which keeps it with the name, mode and direction in a
// resource block; later calls hand that handle to whichever file system is current then. The file
// system must therefore stay the same while a file is open. QvFileClose just frees the block, and
// QvFileFreeCallback closes the handle.
struct qv_file {
  void* raw;
  int32_t writing;
  int32_t mode;
  char name[1];  // NUL-terminated, allocated to fit
};

namespace {

constexpr int kMaxName = 511;

uint32_t StdAttributes() { return 31; }

// Tries the name as given, then in each directory of the configured path. found is left holding
// the path that opened, which the caller needs to open the file again.
FILE* OpenSearched(const char* name, char* found, size_t found_size) {
  snprintf(found, found_size, "%s", name);
  if (FILE* f = OsFileOpen(found, "rb")) return f;
  if (strpbrk(name, ":/\\")) return nullptr;  // a name with a directory part is never searched for
  // Configuration values are gathered into 255-character buffers: this holds any.
  char path[256];
  if (QvSystemConfigQueryString(ZANDRIX_PATH_STR, path, sizeof path) != QV_OK) return nullptr;
  const char* p = path;
  while (*p) {
    const char* end = strchr(p, ';');
    size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
    if (len > 0) {
      char last = p[len - 1];
      // Adds a slash only where the directory lacks a separator: the path "data;c:/" with the name
      // "x.dat" tries "data/x.dat", then "c:/x.dat".
      const char* sep = (last == '/' || last == ':' || last == '\\') ? "" : "/";
      int n = snprintf(found, found_size, "%.*s%s%s", static_cast<int>(len), p, sep, name);
      // A joined path that did not fit is skipped, since its cut-off form could name a different
      // file.
      if (n > 0 && static_cast<size_t>(n) < found_size)
        if (FILE* f = OsFileOpen(found, "rb")) return f;
    }
    if (!end) break;
    p = end + 1;
  }
  return nullptr;
}

void* QvStdFileOpenRead(const char* name, int id_bytes, qv_identify_cbfn identify, int* mode) {
  char copy[kMaxName + 1];
  snprintf(copy, sizeof copy, "%s", name);
  char path[kMaxName + 256];
  FILE* f = OpenSearched(copy, path, sizeof path);
  if (!f) return nullptr;
  int m = mode ? *mode : 0;
  if (id_bytes > 0) {
    uint8_t bytes[64];  // our bound on the identification bytes (the datafile engine asks for 8)
    // More bytes than the buffer holds, or a file shorter than id_bytes, counts as a failed open.
    if (id_bytes > static_cast<int>(sizeof bytes) ||
        fread(bytes, 1, static_cast<size_t>(id_bytes), f) != static_cast<size_t>(id_bytes)) {
      fclose(f);
      return nullptr;
    }
    // The callback's answer replaces the mode the caller passed in; without a callback that mode
    // stands.
    if (identify) m = identify(bytes, id_bytes);
    if (mode) *mode = m;
  }
  // The mode is known only after the first bytes are read, so the file is closed and opened again
  // by its path. This also puts the reader back at the start.
  fclose(f);
  switch (m) {
    case QV_FILE_MODE_BINARY:
      return OsFileOpen(path, "rb");
    case QV_FILE_MODE_TEXT:
      return OsFileOpen(path, "r");
    case QV_FILE_MODE_REFUSED:
      return nullptr;
    default:
      QvFailure("QvStdFileOpenRead: invalid open_mode %d", m);
      return nullptr;
  }
}

void* StdOpenWrite(const char* name, int mode) { return OsFileOpen(name, mode == QV_FILE_MODE_TEXT ? "w" : "wb"); }
void StdClose(void* h) { fclose(static_cast<FILE*>(h)); }
int StdEof(void* h) { return feof(static_cast<FILE*>(h)); }
int StdGetChar(void* h) { return fgetc(static_cast<FILE*>(h)); }
void StdPutChar(int c, void* h) { fputc(c, static_cast<FILE*>(h)); }
size_t StdRead(void* b, size_t s, size_t n, void* h) { return fread(b, s, n, static_cast<FILE*>(h)); }
size_t StdWrite(const void* b, size_t s, size_t n, void* h) { return fwrite(b, s, n, static_cast<FILE*>(h)); }

int StdGetLine(char* buffer, int size, void* h) {
  // Returns the length without the line end, so 0 means an empty line as well as the end of the
  // file; StdEof helps tell them apart. "ab" with CR LF gives 2.
  if (size <= 0 || !fgets(buffer, size, static_cast<FILE*>(h))) return 0;
  size_t len = strlen(buffer);
  if (len > 0 && buffer[len - 1] == '\n') buffer[--len] = '\0';
  // Data files keep the CR LF line ends of the platform they were written
  // on; this platform's C library opens no file in a text mode that drops
  // the CR, so it is dropped here, where the line ends.
  if (len > 0 && buffer[len - 1] == '\r') buffer[--len] = '\0';
  return static_cast<int>(len);
}

void StdPutLine(const char* s, void* h) {
  fputs(s, static_cast<FILE*>(h));
  fputc('\n', static_cast<FILE*>(h));
}

void StdAdvance(long count, void* h) { fseek(static_cast<FILE*>(h), count, SEEK_CUR); }

qv_file* Wrap(void* raw, const char* name, int writing, int mode) {
  size_t n = strlen(name);
  // name[1] already has room for the terminator, so adding n is enough.
  auto* f =
      static_cast<qv_file*>(QvResAllocate(QvFwAnchor(), static_cast<uint32_t>(sizeof(qv_file) + n), QV_MEMORY_FILE));
  if (!f) {
    // Wrap owns the raw handle from the call on, so it closes it when no block can be had.
    QvFilesystem()->close(raw);
    return nullptr;
  }
  f->raw = raw;
  f->writing = writing;
  f->mode = mode;
  memcpy(f->name, name, n + 1);
  return f;
}

}  // namespace

const qv_filesystem QvStdioFilesystem{"Standard IO", StdAttributes, QvStdFileOpenRead, StdOpenWrite, StdClose,
                                      StdEof,        StdGetChar,    StdPutChar,        StdRead,      StdWrite,
                                      StdGetLine,    StdPutLine,    StdAdvance};

void QvFileFreeCallback(void* block, uint8_t, uint32_t) {
  auto* f = static_cast<qv_file*>(block);
  if (f->raw) QvFilesystem()->close(f->raw);
  // Cleared so that the handle cannot be closed a second time through this block.
  f->raw = nullptr;
}

uint32_t QvFileAttributes() {
  const qv_filesystem* fs = QvFilesystem();
  return fs->attributes ? fs->attributes() : 0;
}

qv_file* QvFileOpenRead(const char* name, int id_bytes, qv_identify_cbfn identify, int* mode) {
  if (!name) return nullptr;
  int m = mode ? *mode : 0;
  void* raw = QvFilesystem()->open_read(name, id_bytes, identify, &m);
  // Written back even if the open failed, so the caller can see a mode such as
  // QV_FILE_MODE_REFUSED.
  if (mode) *mode = m;
  if (!raw) return nullptr;
  // A caller that passed no mode pointer chose none: the file records 0.
  return Wrap(raw, name, 0, mode ? m : QV_FILE_MODE_BINARY);
}

qv_file* QvFileOpenWrite(const char* name, int mode) {
  if (!name) return nullptr;
  void* raw = QvFilesystem()->open_write(name, mode);
  if (!raw) return nullptr;
  return Wrap(raw, name, 1, mode);
}

void QvFileClose(qv_file* file) {
  if (file) QvResFree(file);
}

int QvFileEof(qv_file* f) { return QvFilesystem()->eof(f->raw); }
int QvFileGetChar(qv_file* f) { return QvFilesystem()->getchr(f->raw); }
void QvFilePutChar(int byte, qv_file* f) { QvFilesystem()->putchr(byte, f->raw); }
size_t QvFileRead(void* b, size_t s, size_t n, qv_file* f) { return QvFilesystem()->read(b, s, n, f->raw); }
size_t QvFileWrite(const void* b, size_t s, size_t n, qv_file* f) { return QvFilesystem()->write(b, s, n, f->raw); }
int QvFileGetLine(char* b, int size, qv_file* f) { return QvFilesystem()->getline(b, size, f->raw); }
void QvFilePutLine(const char* s, qv_file* f) { QvFilesystem()->putline(s, f->raw); }
void QvFileAdvance(long count, qv_file* f) { QvFilesystem()->advance(count, f->raw); }
const char* QvFileName(qv_file* f) { return f->name; }
int QvFileMode(qv_file* f) { return f->mode; }
int QvFileWriting(qv_file* f) { return f->writing; }

int QvFilePrintf(qv_file* file, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = QvScratchVFormat(format, args);
  va_end(args);
  // A negative length is a formatting error; it is returned as it is and nothing is written.
  if (n < 0) return n;
  // The text goes through the shared scratch string and is written without its terminator. The
  // value returned is the formatted length, not the count the write reports.
  QvFileWrite(QvScratchString(), 1, static_cast<size_t>(n), file);
  return n;
}
