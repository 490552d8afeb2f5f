// Fatal errors by number from the game's message table, the placeholder
// substitution they use, the diagnostic log entry points and the message
// screen shown for a moment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

struct qv_vector3;
struct qv_matrix34;

// Index into the message table; any value from kFatal_physics_base up is a
// physics-library error shown as "Physics Error: %".
using eFatal_error = int;
enum : eFatal_error {
  kFatal_screen_depth = 0,
  kFatal_no_back_screen = 1,
  kFatal_no_depth_buffer = 2,
  kFatal_application_path = 4,
  kFatal_key_map_file = 9,
  kFatal_races_file = 50,  // a race list or the race's track file cannot be opened
  kFatal_dials_picture = 42,
  kFatal_mug_shot = 56,
  kFatal_pixelmap_slots = 67,  // a storage space is full
  kFatal_shade_table_slots = 68,
  kFatal_material_slots = 69,
  kFatal_model_slots = 70,
  kFatal_pixelmap_file = 79,  // a list or folder entry yielded nothing
  kFatal_shade_table_file = 80,
  kFatal_material_file = 81,
  kFatal_model_file = 82,
  kFatal_out_of_memory = 94,
  kFatal_piping_odd = 98,  // the replay buffer holds a group of odd size
  kFatal_key_names_file = 106,
  kFatal_cant_open = 107,
  kFatal_generated_shade_table = 109,
  kFatal_file_corrupted = 115,
  kFatal_chunk_too_large = 125,     // a replay chunk the program built does not fit
  kFatal_sound_alternatives = 131,  // a sound spec names more than five sounds
  kFatal_sound_generator_model = 132,
  kFatal_sound_slots = 133,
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

// Copies format into out (out_size bytes, always terminated, cut to fit on a
// whole character), replacing each '%' by the next of strings (up to its
// first line feed or carriage return; NULL or a missing argument inserts
// nothing) and each '@' by the next of ints in decimal (an '@' with no
// integer left stays as it is). Only placeholders of format count: inserted
// text is never searched again, so a file name holding '%' or '@' shows as it
// is and never takes another argument's place. Returns the length written.
size_t SubstitutePlaceholders(char* out, size_t out_size, const char* format, std::span<const char* const> strings,
                              std::span<const int> ints);

// Builds the message of index with its arguments into out (see above; an index
// that names no message gives "Fatal error <index>").
size_t FormatFatalError(char* out, size_t out_size, eFatal_error index, std::span<const char* const> strings,
                        std::span<const int> ints);

namespace fatal_detail {

template <typename T>
constexpr bool kIsText = std::is_convertible_v<T, const char*>;
template <typename T>
constexpr bool kIsNumber = std::is_integral_v<std::remove_cvref_t<T>> && !std::is_same_v<std::remove_cvref_t<T>, bool>;

// At most this many arguments of either kind reach a message.
constexpr size_t kMax_arguments = 16;

struct Arguments {
  const char* strings[kMax_arguments];
  int ints[kMax_arguments];
  size_t n_strings = 0;
  size_t n_ints = 0;
};

inline void Add(Arguments& a, const char* s) {
  if (a.n_strings < kMax_arguments) a.strings[a.n_strings] = s;
  ++a.n_strings;
}
template <typename T>
void Add(Arguments& a, T n) requires kIsNumber<T> {
  if (a.n_ints < kMax_arguments) a.ints[a.n_ints] = static_cast<int>(n);
  ++a.n_ints;
}

[[noreturn]] void Raise(eFatal_error index, const Arguments& a);
void Report(eFatal_error index, const Arguments& a);

}  // namespace fatal_detail

// Formats the message of index with its arguments (strings fill the '%'s in
// order, integers the '@'s, whatever order they are given in) and hands it to
// the fatal-error display; never returns. Each argument must be a string or an
// integer; in debug builds the counts must match the text's placeholders.
template <typename... Args>
[[noreturn]] void FatalError(eFatal_error index, const Args&... args) {
  static_assert(((fatal_detail::kIsText<Args> || fatal_detail::kIsNumber<Args>)&&...),
                "FatalError takes strings and integers");
  fatal_detail::Arguments a;
  (fatal_detail::Add(a, args), ...);
  fatal_detail::Raise(index, a);
}

// How every message names a place in a data file, written once: the file
// from its data folder on ("DATA/CARS/X/X.TXT"; the whole path for a file
// elsewhere, a bare name as it is), then where in it: "DATA/X.TXT (line 7)",
// "DATA/X.TXT (line 7: why)", or, for a file that ends before its data,
// "DATA/X.TXT (cut short at line 7)". A line of 0 names the file alone,
// unless the file was cut short before its first line.
size_t FormatFilePlace(char* out, size_t out_size, const char* file, int line, bool cut_short, const char* why);

// Raises index's message naming the place (FormatFilePlace): argument (NULL
// for none) fills the message's first '%', and the place the '%' after it
// when the message has one: "File DATA/X.TXT (line 7) is corrupted" (115, no
// argument), "Mysterious "x" in DATA/X.TXT (line 7)" (178, argument "x").
// A message that begins with the file ("File % ...") takes the place at its
// first '%' and the argument after it: "File DATA/X.TXT (line 1) must start
// with "VERSION"" (176, argument "VERSION"). A message with no '%' left for
// the place is followed by " in " and the place: "Can't find giblet model
// 'X' in DATA/X.TXT (line 7)". numbers fill the message's '@'s in order.
[[noreturn]] void FatalErrorInFile(eFatal_error index, const char* argument, const char* file, int line, bool cut_short,
                                   const char* why = nullptr, std::span<const int> numbers = {});
// Raises index for a file that cannot be opened: path, from its data folder
// on, fills the message's '%', followed by " in " and the line that names
// the file when named_in (a file) is given: "Can't open 'DATA/NONCARS/X.TXT'
// in DATA/RACES/T/T.TXT (line 7)".
[[noreturn]] void FatalFileNamedAt(eFatal_error index, const char* path, const char* named_in, int line);
// The same for a message of the system's own outside the table, shown as it
// stands: "Can't find end of X in .TXT file in DATA/X.TXT (cut short at line 7)".
[[noreturn]] void FatalTextInFile(const char* text, const char* file, int line, bool cut_short,
                                  const char* why = nullptr);

// Formats the message with its '%' placeholders only (256 characters) and
// passes it to the non-fatal report. It takes strings only.
template <typename... Args>
void NonFatalError(eFatal_error index, const Args&... args) {
  static_assert((fatal_detail::kIsText<Args> && ...), "NonFatalError takes strings");
  fatal_detail::Arguments a;
  (fatal_detail::Add(a, static_cast<const char*>(args)), ...);
  fatal_detail::Report(index, a);
}

// The display that ends the program with a fatal text; it must not return.
// Until one is installed the text goes to stderr and the process ends with 15.
using tFatal_error_display = void (*)(const char* text);
tFatal_error_display SetFatalErrorDisplay(tFatal_error_display display);
// The same for non-fatal reports (default: nothing).
using tNon_fatal_error_report = void (*)(const char* text);
tNon_fatal_error_report SetNonFatalErrorReport(tNon_fatal_error_report report);

// The diagnostic log: every log line of the program, the non-fatal errors and
// the engine's warnings. Silent by default; OpenDiagnostics opens it on stderr
// (OsLog, one line per call) when the environment variable ROADMANGLER_LOG is
// set to anything but "" or "0", and CloseDiagnostics closes it again. Lines
// written while it is closed are dropped.
void DiagnosticPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes format to stderr (OsLog, always, whether the log is open or not),
// its '%' replaced by text shown as a message shows a quoted path: '/' for
// the separator, no raw bytes, as far as a fatal message's buffer holds.
void LogQuoted(const char* format, const char* text);
// A log line that can come thousands of times a second (a flood of bad
// datagrams): the first is written at once; after it, at most one line a
// second, the last one held back with the count of those before it.
struct tDiagnostic_summary {
  uint32_t held = 0;        // lines held back since the last one written
  uint32_t written_at = 0;  // clock ms of the last line written
  bool written = false;
  char last[200] = "";
};
void DiagnosticPrintfSummarised(tDiagnostic_summary* summary, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Writes the held-back lines' summary when a second has passed since the
// last line written, or at once with always.
void FlushDiagnosticSummary(tDiagnostic_summary* summary, bool always);
void OpenDiagnostics();
void CloseDiagnostics();
// Debug helpers that nothing calls: a vector as "(%8.3f, %8.3f, %8.3f)", and a
// matrix as its four rows, one line each, "[%8.3f, %8.3f, %8.3f]", to the log.
void DiagnosticPrintVector3(const qv_vector3* v);
void DiagnosticPrintMatrix34(const qv_matrix34* m);
void InitMemoryDiagnostics();
void LogMemoryCheckpoint(int flags, const char* label);
void CheckMemory();

// The game's message screen (ShowMessageText): shows text centred on a
// cleared screen; unless leave is set it waits 3000 ms and restores the
// screen. The game installs it; until then nothing is shown.
using tMessage_screen = void (*)(const char* text, int leave);
tMessage_screen SetMessageScreen(tMessage_screen screen);
// Shows screen text text_index for 3000 ms, then restores the screen. Returns 0.
int ShowMessageScreenAndWait(int text_index);
// The same for a text of the caller's (a name before a screen text).
int ShowMessageTextAndWait(const char* text);

// Puts back the default fatal display and non-fatal report, removes the
// message screen and closes the diagnostic log (for tests).
void ResetErrorReportState();
