// Fatal errors by number from the game's message table, the placeholder
// substitution they use, and the diagnostic log entry points.
#pragma once

#include <cstddef>
#include <span>

// Index into the message table; any value from kFatal_physics_base up is a
// physics-library error shown as "Physics Error: %".
using eFatal_error = int;
enum : eFatal_error {
  kFatal_screen_depth = 0,
  kFatal_application_path = 4,
  kFatal_out_of_memory = 94,
  kFatal_cant_open = 107,
  kFatal_physics_base = 1000,
};

constexpr int kFatal_message_count = 179;
// Longest formatted fatal message, terminator included.
constexpr size_t kFatal_message_size = 1024;
// Work buffer of the non-fatal messages and of string substitution.
constexpr size_t kNon_fatal_message_size = 256;

// The table text for index, "Physics Error: %" from 1000 up, or NULL for an
// index that names no message.
const char* FatalErrorText(eFatal_error index);

// Copies format into out (out_size bytes, always terminated, cut to fit),
// replacing each '%' by the next of strings (up to its first line feed or
// carriage return; NULL or a missing argument inserts nothing) and each '@' by
// the next of ints in decimal (an '@' with no integer left stays as it is).
// Only placeholders of format count: inserted text is never searched again.
// Returns the length written.
size_t SubstitutePlaceholders(char* out, size_t out_size, const char* format, std::span<const char* const> strings,
                              std::span<const int> ints);

// Builds the message of index with its arguments into out (see above; an index
// that names no message gives "Fatal error <index>").
size_t FormatFatalError(char* out, size_t out_size, eFatal_error index, std::span<const char* const> strings,
                        std::span<const int> ints);

// Formats the message (the string arguments for its '%'s first, then an int
// for each '@') and hands it to the fatal-error display; never returns.
[[noreturn]] void FatalError(eFatal_error index, ...);
// Formats the message with its '%' placeholders only (256 characters) and
// passes it to the non-fatal report.
void NonFatalError(eFatal_error index, ...);

// The display that ends the program with a fatal text; it must not return.
// Until one is installed the text goes to stderr and the process ends with 15.
using tFatal_error_display = void (*)(const char* text);
tFatal_error_display SetFatalErrorDisplay(tFatal_error_display display);
// The same for non-fatal reports (default: nothing).
using tNon_fatal_error_report = void (*)(const char* text);
tNon_fatal_error_report SetNonFatalErrorReport(tNon_fatal_error_report report);

// The diagnostic log; it writes nothing in this build.
void DiagnosticPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void OpenDiagnostics();
void CloseDiagnostics();
void InitMemoryDiagnostics();
void LogMemoryCheckpoint(int flags, const char* label);
void CheckMemory();
