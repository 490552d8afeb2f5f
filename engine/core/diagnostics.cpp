// Diagnostics: the report functions, the default stdio handler, the last
// error and the exception frames offered to driver images.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/framework_local.h"

namespace {

// Formats each report into this one shared buffer and hands it to the current handler, so the text
// lasts only until the next report. The default handler prints a warning and returns, but on a
// failure it ends the engine and exits with code 10. Exception frames form a stack: begin pushes
// one, end pops it, and throw pops it and jumps to the context saved in it.
char gMessage[kQvDiagMessageSize];
qv_exception_frame* gFrames = nullptr;
int gPendingValue = 0;

int StdioWarning(const char* message) {
  fflush(stdout);
  fprintf(stderr, "%s\n", message);
  fflush(stderr);
  return 0;
}

int StdioFailure(const char* message) {
  // The message lives in the shared buffer; keep a copy while the engine ends.
  static char copy[kQvDiagMessageSize];
  snprintf(copy, sizeof copy, "%s", message);
  QvEnd();
  fflush(stdout);
  fprintf(stderr, "%s\n", copy);
  fflush(stderr);
  exit(10);
}

// Appends a formatted message behind what the buffer holds, always bounded.
void Append(size_t at, const char* format, va_list args) {
  // snprintf returns the length it wanted, so a long file name can put at beyond the buffer;
  // nothing is appended then.
  if (at >= sizeof gMessage) return;
  vsnprintf(gMessage + at, sizeof gMessage - at, format, args);
}

int CallFailure() {
  const qv_diaghandler* h = QvDiagHandler();
  if (!h->failure) QvAbort();
  return h->failure(gMessage);
}

}  // namespace

const qv_diaghandler QvStdioDiagHandler{"Stdio DiagHandler", StdioWarning, StdioFailure};

int QvFailure(const char* format, ...) {
  int n = snprintf(gMessage, sizeof gMessage, "Failure: ");
  va_list args;
  va_start(args, format);
  Append(static_cast<size_t>(n), format, args);
  va_end(args);
  return CallFailure();
}

int QvWarning(const char* format, ...) {
  int n = snprintf(gMessage, sizeof gMessage, "Warning: ");
  va_list args;
  va_start(args, format);
  Append(static_cast<size_t>(n), format, args);
  va_end(args);
  const qv_diaghandler* h = QvDiagHandler();
  if (!h->warning) QvAbort();
  return h->warning(gMessage);
}

int QvFatal(const char* file, int line, const char* format, ...) {
  int n = snprintf(gMessage, sizeof gMessage, "FATAL %s:%d\n", file, line);
  va_list args;
  va_start(args, format);
  // A negative n would turn into a huge offset; the buffer size makes Append do nothing instead.
  Append(n < 0 ? sizeof gMessage : static_cast<size_t>(n), format, args);
  va_end(args);
  return CallFailure();
}

int _QvAssert(const char* expression, const char* file, int line) {
  snprintf(gMessage, sizeof gMessage, "ASSERTION FAILED %s:%d: \"%s\"\n", file, line, expression);
  return CallFailure();
}

int _QvUAssert(const char* expression, const char* file, int line) { return _QvAssert(expression, file, line); }

void QvAbort() { abort(); }

int QvLastErrorGet() { return gQvFw.last_error; }
int QvLastErrorValueGet() { return gQvFw.last_error_value; }
void QvLastErrorSet(int code, int value) {
  gQvFw.last_error = code;
  gQvFw.last_error_value = value;
}

qv_exception_frame* _QvExceptionBegin() {
  auto* frame =
      static_cast<qv_exception_frame*>(QvResAllocate(nullptr, sizeof(qv_exception_frame), QV_MEMORY_EXCEPTION_HANDLER));
  if (!frame) return nullptr;
  frame->previous = gFrames;
  gFrames = frame;
  return frame;
}

void _QvExceptionEnd() {
  if (!gFrames) {
    QvFailure("Unhandled exception: %d", 0);
    return;
  }
  qv_exception_frame* top = gFrames;
  gFrames = top->previous;
  QvResFree(top);
}

void _QvExceptionThrow(int type, int value) {
  if (!gFrames) {
    QvFailure("Unhandled exception: %d", type);
    return;
  }
  // The jump needs the context after its frame has been freed, so it works from this copy on the
  // stack.
  qv_exception_frame copy;
  memcpy(&copy, gFrames, sizeof copy);
  qv_exception_frame* top = gFrames;
  gFrames = top->previous;
  QvResFree(top);
  // longjmp carries only the type; the value waits here until _QvExceptionValueFetch picks it up.
  gPendingValue = value;
  longjmp(copy.context, type);
}

int _QvExceptionValueFetch(int type, int* out) {
  // Type 0 is what setjmp returns when first called, before any throw, so *out is left alone.
  if (type && out) *out = gPendingValue;
  return type;
}

qv_exception_frame* _QvExceptionResource() { return gFrames; }
