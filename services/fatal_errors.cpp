// The message table of fatal errors, placeholder substitution, the fatal and
// non-fatal entry points and the diagnostic log (silent unless asked for).
#include "services/fatal_errors.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/math/qv_math.h"
#include "os/os.h"
#include "services/game_clock.h"

namespace {

// The texts stand as the program has always shown them, misspellings
// included ("independant", "dependant", "groovidelic", "envuironmental").
// A message about a file names it after the text (FatalErrorInFile).
constexpr std::array<const char*, kFatal_message_count> kMessages = {
    /*   0 */ "Unable to support this screen depth setting",
    /*   1 */ "Couldn't allocate off-screen buffer",
    /*   2 */ "Couldn't allocate Z-Buffer",
    /*   3 */ "Couldn't allocate root actor",
    /*   4 */ "Couldn't calculate the application's pathname",
    /*   5 */ "Couldn't allocate camera",
    /*   6 */ "Couldn't allocate self",
    /*   7 */ "There was a problem with the Preferences file - try deleting it.",
    /*   8 */ "Couldn't open General Settings file",
    /*   9 */ "Couldn't open Key Map file",
    /*  10 */ "Unable to find required palette",
    /*  11 */ "Couldn't allocate and install standard lamp",
    /*  12 */ "Couldn't allocate and install stupid test bastard",
    /*  13 */ "Couldn't load FLIC file '%'",
    /*  14 */ "Couldn't allocate memory to play FLIC file '%'",
    /*  15 */ "The FLIC file '%' was not 8-bits deep",
    /*  16 */ "Couldn't ascertain a frame-rate for FLIC file '%'",
    /*  17 */ "A problem occurred whilst trying to free up some FLICs '%'",
    /*  18 */ "Couldn't find a spare transient bitmap",
    /*  19 */ "Save file was bigger than save structure",
    /*  20 */ "Can't load font image '%'",
    /*  21 */ "Can't load font width table '%'",
    /*  22 */ "Can't load cursor image",
    /*  23 */ "Can't load cursor giblet",
    /*  24 */ "Screen width/height doesn't match graf data",
    /*  25 */ "Can't load car resolution-independant file",
    /*  26 */ "Can't load cockpit image",
    /*  27 */ "Can't load damage image",
    /*  28 */ "Can't open gurn cam text file",
    /*  29 */ "Premature flic specs end in gurn cam text file",
    /*  30 */ "Can't open gurn cam flic file '%'",
    /*  31 */ "Can't allocate memory for gurn cam flic file",
    /*  32 */ "Too many flic specs in gurn cam text file",
    /*  33 */ "Premature sequences end in gurn cam text file",
    /*  34 */ "Too many sequences in gurn cam text file",
    /*  35 */ "Can't load speedo image",
    /*  36 */ "Can't load tacho image",
    /*  37 */ "Gurncam sequence % has too many chunks",
    /*  38 */ "Gurncam sequence % has too many alternatives",
    /*  39 */ "Gurncam sequence % has too many sounds",
    /*  40 */ "Can't load hands image",
    /*  41 */ "Flying wombat alert: flic palette disposed before it's been allocated",
    /*  42 */ "Can't load dials pix",
    /*  43 */ "Trying to free a NULL pointer",
    /*  44 */ "Trying to free an invalid pointer (%)",
    /*  45 */ "Trying to free an already free block (%)",
    /*  46 */ "Trying to lock an invalid pointer (%)",
    /*  47 */ "Trying to unlock an invalid pointer (%)",
    /*  48 */ "Out of memory (insufficient heap space)",
    /*  49 */ "Out of memory (insufficient block slots)",
    /*  50 */ "Can't open races file",
    /*  51 */ "Can't load race scene image",
    /*  52 */ "Can't load race map image",
    /*  53 */ "Can't load race info image",
    /*  54 */ "Can't open opponents file",
    /*  55 */ "Opponents count mismatches actual number of opponents",
    /*  56 */ "Can't load opponent mug-shot file",
    /*  57 */ "Can't load grid image file",
    /*  58 */ "Can't load part image file",
    /*  59 */ "Can't load chrome font file",
    /*  60 */ "Can't load funkotronic file",
    /*  61 */ "Can't load groovadelic file",
    /*  62 */ "Error within funkotronic file",
    /*  63 */ "Error within groovidelic file",
    /*  64 */ "Can't find main material '%' referenced in funkotronic file",
    /*  65 */ "Can't find actor '%' referenced in groovidelic file",
    /*  66 */ "Can't find animation frame pixelmap referenced in funkotronic file",
    /*  67 */ "Insufficient pixelmap slots in storage area",
    /*  68 */ "Insufficient shade table slots in storage area",
    /*  69 */ "Insufficient material slots in storage area",
    /*  70 */ "Insufficient model slots in storage area",
    /*  71 */ "Can't load car actor",
    /*  72 */ "Defined ref-num of controlled groovidelic/funkotronic is out of range",
    /*  73 */ "Used ref-num of controlled groovidelic/funkotronic is out of range",
    /*  74 */ "VUSK heap is corrupt",
    /*  75 */ "Can't open pedestrian file",
    /*  76 */ "Can't find pedestrian with ref num %",
    /*  77 */ "Can't find pedestrian material '%'",
    /*  78 */ "Can't find pedestrian pixelmap '%'",
    /*  79 */ "Can't load pixelmap file '%' (or it's empty)",
    /*  80 */ "Can't load shade table file '%' (or it's empty)",
    /*  81 */ "Can't load material file '%' (or it's empty)",
    /*  82 */ "Can't load model file '%' (or it's empty)",
    /*  83 */ "Too many frames in pedestrian sequence",
    /*  84 */ "Too many choices in pedestrian instructions",
    /*  85 */ "Too many bearings in pedestrian sequences",
    /*  86 */ "Pedestrian instruction marker not found",
    /*  87 */ "Can't load depth-cue shade table",
    /*  88 */ "Unrecognised opponent path type '%'",
    /*  89 */ "Can't find sky material '%'",
    /*  90 */ "Can't find sky pixelmap '%'",
    /*  91 */ "Unknown damage type '%'",
    /*  92 */ "Confused by format of conditional damage in car file",
    /*  93 */ "Too many extra points for car index '%'",
    /*  94 */ "Sorry, but Roadmangler has run out of memory (%)",
    /*  95 */ "Piping buffer prematurely reached end",
    /*  96 */ "Piping buffer prematurely reached beginning",
    /*  97 */ "Piped pedestrian made no sense",
    /*  98 */ "Something in the piping system went odd",
    /*  99 */ "Can't open TEXT.TXT file",
    /* 100 */ "Can't open DARE.TXT file",
    /* 101 */ "Can't find the FLIC '%' referenced in the interface translation file",
    /* 102 */ "Can't open headups file",
    /* 103 */ "Can't open partshop file",
    /* 104 */ "Can't open car resolution-dependant file",
    /* 105 */ "Received new player list - and we're not in it!!!",
    /* 106 */ "Can't open key names file",
    /* 107 */ "Can't open '%'",
    /* 108 */ "Too many planes in special volume (max is %)",
    /* 109 */ "Can't load  a generated shade table",
    /* 110 */ "Network code self-check failed",
    /* 111 */ "Network message corrupted",
    /* 112 */ "Memory has become corrupted",
    /* 113 */ "Ran out of funk/groove slot bunches",
    /* 114 */ "Net contents too big %",
    /* 115 */ "File % is corrupted",
    /* 116 */ "Random number out of range (%)",
    /* 117 */ "Can't find file '%'",
    /* 118 */ "Can't load crush data file '%'",
    /* 119 */ "Can't load smash pix '%'",
    /* 120 */ "Can't find smash material '%'",
    /* 121 */ "Can't find smash model '%'",
    /* 122 */ "More than 3 crush limits in crush data file",
    /* 123 */ "Trying to remove non_car which isn't in either gActive_non_car_list or gActive_car_list",
    /* 124 */ "Number of crush_datas for car is greater than kMax_crush_datas",
    /* 125 */ "Chunk is too large to pipe",
    /* 126 */ "Trying to relink an actor from NULL to NULL in action replay",
    /* 127 */ "Didn't reach SNOT in '%' crush data",
    /* 128 */ "NAN discovered, probably getting shagged by Grobblewick",
    /* 129 */ "Can't find smash actor/model '%'",
    /* 130 */ "Problem with special volume number @",
    /* 131 */ "Too many envuironmental sound alternatives",
    /* 132 */ "Can't find model '%' referenced in sound generator list",
    /* 133 */ "Insufficient sound slots in storage area",
    /* 134 */ "QUILM ERROR: Unable to open file '%'",
    /* 135 */ "QUILM ERROR: Unable to allocate memory",
    /* 136 */ "QUILM ERROR: Unable to link form '%' to personality",
    /* 137 */ "QUILM ERROR: Unable to find model '%'",
    /* 138 */ "QUILM ERROR: Unable to find bone '%'",
    /* 139 */ "QUILM ERROR: Too many forms loaded",
    /* 140 */ "QUILM ERROR: Too many personalities loaded",
    /* 141 */ "QUILM ERROR: Too many moves loaded",
    /* 142 */ "QUILM ERROR: Too many remaps loaded",
    /* 143 */ "QUILM ERROR: Syntax error in form file (expected '%')",
    /* 144 */ "QUILM ERROR: Illegal move ID (%)",
    /* 145 */ "QUILM ERROR: ",
    /* 146 */ "QUILM ERROR: ",
    /* 147 */ "QUILM ERROR: ",
    /* 148 */ "QUILM ERROR: ",
    /* 149 */ "QUILM ERROR: ",
    /* 150 */ "QUILM ERROR: ",
    /* 151 */ "QUILM ERROR: ",
    /* 152 */ "QUILM ERROR: ",
    /* 153 */ "QUILM ERROR: ",
    /* 154 */ "QUILM ERROR: ",
    /* 155 */ "QUILM ERROR: ",
    /* 156 */ "QUILM ERROR: ",
    /* 157 */ "QUILM ERROR: ",
    /* 158 */ "QUILM ERROR: ",
    /* 159 */ "QUILM ERROR: ",
    /* 160 */ "Can't open ped settings file",
    /* 161 */ "Core move (%) missing for %",
    /* 162 */ "Bad move (%) attempted for %",
    /* 163 */ "Cyclic move definition (%) for %",
    /* 164 */ "Can't find ped spawn material '%'",
    /* 165 */ "Can't ped move index out of range for material '%'",
    /* 166 */ "Can't ped group index out of range for material '%'",
    /* 167 */ "ZOLT Integrity Failure: %",
    /* 168 */ "Can't find ped texture '%'",
    /* 169 */ "Can't find giblet model '%'",
    /* 170 */ "Can't find ped sound file '%'",
    /* 171 */ "Crush data file '%' is version @. Normal people are using version @.",
    /* 172 */ "Problem with blooded material '%'",
    /* 173 */ "Shape data is wrong",
    /* 174 */ "Unknown non-car command",
    /* 175 */ "Unable to open drone file % or file corrupted",
    /* 176 */ "File % must start with \"%\"",
    /* 177 */ "Can't cope with version % for %",
    /* 178 */ "Mysterious \"%\" in %",
};

constexpr const char* kPhysics_message = "Physics Error: %";

[[noreturn]] void DefaultFatalDisplay(const char* text) {
  OsLog("%s", text);
  OsExit(15);
}

void IgnoreReport(const char*) {}

tFatal_error_display gFatal_display = DefaultFatalDisplay;
tNon_fatal_error_report gNon_fatal_report = IgnoreReport;
// Set by OpenDiagnostics when ROADMANGLER_LOG asks for the log.
bool gDiagnostics_open = false;

// A message being built: where it goes and how far it got. Once a piece
// does not fit, nothing more is written, so a cut message ends on whole
// characters (no half of an escape or of a UTF-8 character) with nothing
// from further on after the gap.
struct tMessage_out {
  char* out;
  size_t size;  // with the terminator
  size_t at = 0;
  bool full = false;
};

// Appends n bytes of text whole, or nothing and the message is full.
void Append(tMessage_out* m, const char* text, size_t n) {
  if (m->full) return;
  if (n > m->size - 1 - m->at) {
    m->full = true;
    return;
  }
  memcpy(m->out + m->at, text, n);
  m->at += n;
}

[[maybe_unused]] int Count(const char* text, char c) {
  int n = 0;
  for (; text && *text; ++text) n += *text == c;
  return n;
}

// A call whose arguments do not match its text is a programming error: debug
// builds stop at it rather than print a message with holes.
void CheckArgumentCounts(eFatal_error index, const fatal_detail::Arguments& a, bool with_ints) {
#ifndef NDEBUG
  const char* text = FatalErrorText(index);
  size_t strings = static_cast<size_t>(text ? Count(text, '%') : 0);
  size_t ints = static_cast<size_t>(text && with_ints ? Count(text, '@') : 0);
  if (a.n_strings != strings || (with_ints && a.n_ints != ints)) {
    OsLog("message %d takes %zu strings and %zu integers; the call gave %zu and %zu", index, strings, ints, a.n_strings,
          a.n_ints);
    abort();
  }
#else
  (void)index, (void)a, (void)with_ints;
#endif
}

size_t FormatFromArguments(char* out, size_t out_size, eFatal_error index, const fatal_detail::Arguments& a,
                           bool with_ints) {
  CheckArgumentCounts(index, a, with_ints);
  size_t n_strings = std::min(a.n_strings, fatal_detail::kMax_arguments);
  size_t n_ints = with_ints ? std::min(a.n_ints, fatal_detail::kMax_arguments) : 0;
  return FormatFatalError(out, out_size, index, std::span<const char* const>(a.strings, n_strings),
                          std::span<const int>(a.ints, n_ints));
}

}  // namespace

const char* FatalErrorText(eFatal_error index) {
  if (index >= kFatal_physics_base) return kPhysics_message;
  if (index < 0 || index >= kFatal_message_count) return nullptr;
  return kMessages[index];
}

namespace {

// The length of the well-formed UTF-8 character of two or more bytes at p, else 0.
size_t Utf8Length(const unsigned char* p) {
  const unsigned c = p[0];
  size_t n = 0;
  unsigned lo = 0x80, hi = 0xBF;  // the second byte's range
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i < n; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return n;
}

// One character of an inserted text as a message shows it: '/' for the
// path separator, printable ASCII and well-formed UTF-8 as they are, any
// other byte as \xNN. Returns the bytes of text it took; out gets its length.
// The texts are names read from files: a damaged one's raw bytes would reach
// the terminal and the box as control codes. The data files' '\' shows as
// this platform writes a path.
size_t ShowCharacter(const unsigned char* p, char* out, size_t* out_length) {
  if (*p == '\\') {
    out[0] = '/';
    *out_length = 1;
    return 1;
  }
  if (*p >= 0x20 && *p < 0x7F) {
    out[0] = static_cast<char>(*p);
    *out_length = 1;
    return 1;
  }
  if (const size_t n = *p >= 0x80 ? Utf8Length(p) : 0) {
    memcpy(out, p, n);
    *out_length = n;
    return n;
  }
  *out_length = static_cast<size_t>(snprintf(out, 5, "\\x%02X", *p));
  return 1;
}

// Appends a text as a message shows it: up to its first line break, each
// character as ShowCharacter shows it, as far as the message's buffer holds.
void AppendShown(tMessage_out* m, const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* end = p + strcspn(text, "\n\r");
  char shown[5];  // a UTF-8 character, or \xNN and its terminator
  size_t length = 0;
  while (p < end && !m->full) {
    p += ShowCharacter(p, shown, &length);
    Append(m, shown, length);
  }
}

}  // namespace

size_t SubstitutePlaceholders(char* out, size_t out_size, const char* format, std::span<const char* const> strings,
                              std::span<const int> ints) {
  if (!out || out_size == 0) return 0;
  tMessage_out m{out, out_size};
  size_t next_string = 0, next_int = 0;
  // One pass over format: inserted text is never searched again, or a name
  // holding '%' or '@' would take the next argument's place, or read one
  // that was never passed.
  for (const char* p = format ? format : ""; *p; ++p) {
    if (*p == '%') {
      const char* s = next_string < strings.size() ? strings[next_string] : nullptr;
      ++next_string;
      if (s) AppendShown(&m, s);
    } else if (*p == '@' && next_int < ints.size()) {
      char number[16];
      int n = snprintf(number, sizeof number, "%d", ints[next_int++]);
      Append(&m, number, static_cast<size_t>(n));
    } else {
      Append(&m, p, 1);
    }
  }
  out[m.at] = '\0';
  return m.at;
}

size_t FormatFatalError(char* out, size_t out_size, eFatal_error index, std::span<const char* const> strings,
                        std::span<const int> ints) {
  const char* text = FatalErrorText(index);
  if (text) return SubstitutePlaceholders(out, out_size, text, strings, ints);
  const int number[] = {index};
  return SubstitutePlaceholders(out, out_size, "Fatal error @", {}, number);
}

namespace {

[[noreturn]] void Show(const char* message) {
  DiagnosticPrintf("%s", message);
  gFatal_display(message);
  abort();  // a display that returns has broken its contract
}

}  // namespace

void fatal_detail::Raise(eFatal_error index, const Arguments& a) {
  char message[kFatal_message_size];
  FormatFromArguments(message, sizeof message, index, a, true);
  Show(message);
}

namespace {

// The part of path from its data folder on ("DATA/..."), or the whole of it
// when it lies in no data folder.
const char* FromDataFolder(const char* path) {
  const char* shown = path;
  for (const char* p = path; *p; ++p)
    if ((*p == '/' || *p == '\\') && strncasecmp(p + 1, "DATA", 4) == 0 && (p[5] == '/' || p[5] == '\\')) shown = p + 1;
  return shown;
}

}  // namespace

// The format of a place: the file's '%', the line's '@' and why's '%'.
const char* PlaceFormat(int line, bool cut_short, const char* why) {
  // An empty file, or one of comments only, is cut short at line 0.
  if (cut_short) return why ? "% (cut short at line @: %)" : "% (cut short at line @)";
  if (line <= 0) return why ? "% (%)" : "%";
  return why ? "% (line @: %)" : "% (line @)";
}

size_t FormatFilePlace(char* out, size_t out_size, const char* file, int line, bool cut_short, const char* why) {
  const char* const texts[] = {FromDataFolder(file ? file : ""), why};
  const int lines[] = {line};
  return SubstitutePlaceholders(out, out_size, PlaceFormat(line, cut_short, why), texts, lines);
}

namespace {

// Shows the message whose first n characters are written, followed by " in "
// and the place.
[[noreturn]] void ShowInFile(char (&message)[kFatal_message_size], size_t n, const char* file, int line, bool cut_short,
                             const char* why) {
  n += SubstitutePlaceholders(message + n, sizeof message - n, " in ", {}, {});
  FormatFilePlace(message + n, sizeof message - n, file, line, cut_short, why);
  Show(message);
}

}  // namespace

void FatalErrorInFile(eFatal_error index, const char* argument, const char* file, int line, bool cut_short,
                      const char* why, std::span<const int> numbers) {
  char message[kFatal_message_size];
  // The '%' the place fills: the first of a message that begins with the
  // file ("File % is corrupted", "File % must start with \"%\""), else the
  // one after the argument's ("Mysterious \"%\" in %"), when the message
  // has it.
  const char* text = FatalErrorText(index);
  const char* mark = text ? strchr(text, '%') : nullptr;
  const bool place_first = mark && strncmp(text, "File %", 6) == 0;
  if (mark && argument && !place_first) mark = strchr(mark + 1, '%');
  if (mark) {
    char head[kFatal_message_size];
    snprintf(head, sizeof head, "%.*s", static_cast<int>(mark - text), text);
    const char* const texts[] = {argument};
    const auto before = std::span(texts, argument && !place_first ? 1 : 0);
    const auto after = std::span(texts, argument && place_first ? 1 : 0);
    const size_t head_numbers =
        std::min(numbers.size(), static_cast<size_t>(std::count(head, head + strlen(head), '@')));
    size_t n = SubstitutePlaceholders(message, sizeof message, head, before, numbers.first(head_numbers));
    n += FormatFilePlace(message + n, sizeof message - n, file, line, cut_short, why);
    SubstitutePlaceholders(message + n, sizeof message - n, mark + 1, after, numbers.subspan(head_numbers));
    Show(message);
  }
  fatal_detail::Arguments a;
  if (argument) fatal_detail::Add(a, argument);  // NULL for a message of no '%'
  for (int number : numbers) fatal_detail::Add(a, number);
  const size_t n = FormatFromArguments(message, sizeof message, index, a, true);
  ShowInFile(message, n, file, line, cut_short, why);
}

void FatalFileNamedAt(eFatal_error index, const char* path, const char* named_in, int line) {
  if (!named_in) FatalErrorInFile(index, nullptr, path, 0, false);
  // Inserted as it stands: the message shows it once, as it shows any path.
  FatalErrorInFile(index, FromDataFolder(path ? path : ""), named_in, line, false);
}

void FatalTextInFile(const char* text, const char* file, int line, bool cut_short, const char* why) {
  char message[kFatal_message_size];
  const char* const texts[] = {text};  // inserted, so a '%' in it shows as it is
  ShowInFile(message, SubstitutePlaceholders(message, sizeof message, "%", texts, {}), file, line, cut_short, why);
}

void fatal_detail::Report(eFatal_error index, const Arguments& a) {
  char message[kNon_fatal_message_size];
  FormatFromArguments(message, sizeof message, index, a, false);
  gNon_fatal_report(message);
}

tFatal_error_display SetFatalErrorDisplay(tFatal_error_display display) {
  tFatal_error_display old = gFatal_display;
  gFatal_display = display ? display : DefaultFatalDisplay;
  return old;
}

tNon_fatal_error_report SetNonFatalErrorReport(tNon_fatal_error_report report) {
  tNon_fatal_error_report old = gNon_fatal_report;
  gNon_fatal_report = report ? report : IgnoreReport;
  return old;
}

namespace {
tMessage_screen gMessage_screen = nullptr;
}  // namespace

tMessage_screen SetMessageScreen(tMessage_screen screen) {
  tMessage_screen old = gMessage_screen;
  gMessage_screen = screen;
  return old;
}

int ShowMessageScreenAndWait(int text_index) { return ShowMessageTextAndWait(GetMiscText(text_index)); }

int ShowMessageTextAndWait(const char* text) {
  if (gMessage_screen) gMessage_screen(text, 0);
  return 0;
}

void ResetErrorReportState() {
  gFatal_display = DefaultFatalDisplay;
  gNon_fatal_report = IgnoreReport;
  gMessage_screen = nullptr;
  gDiagnostics_open = false;
}

void LogQuoted(const char* format, const char* text) {
  const char* quoted[] = {text};
  char line[kFatal_message_size];
  SubstitutePlaceholders(line, sizeof line, format, quoted, {});
  OsLog("%s", line);
}

void DiagnosticPrintf(const char* format, ...) {
  if (!gDiagnostics_open) return;
  va_list args;
  va_start(args, format);
  OsLogV(format, args);
  va_end(args);
}

namespace {

constexpr uint32_t kSummary_period_ms = 1000;

void WriteSummary(tDiagnostic_summary* summary, uint32_t now) {
  if (summary->held == 1)
    OsLog("%s", summary->last);
  else
    OsLog("%s (and %u more like it in %u ms)", summary->last, summary->held - 1, now - summary->written_at);
  summary->held = 0;
  summary->written_at = now;
  summary->written = true;
}

}  // namespace

void DiagnosticPrintfSummarised(tDiagnostic_summary* summary, const char* format, ...) {
  if (!gDiagnostics_open) return;
  va_list args;
  va_start(args, format);
  vsnprintf(summary->last, sizeof summary->last, format, args);
  va_end(args);
  ++summary->held;
  const uint32_t now = OsClockMs();
  if (!summary->written || now - summary->written_at >= kSummary_period_ms) WriteSummary(summary, now);
}

void FlushDiagnosticSummary(tDiagnostic_summary* summary, bool always) {
  if (!gDiagnostics_open || summary->held == 0) return;
  const uint32_t now = OsClockMs();
  if (always || now - summary->written_at >= kSummary_period_ms) WriteSummary(summary, now);
}

void OpenDiagnostics() {
  const char* wanted = getenv("ROADMANGLER_LOG");
  gDiagnostics_open = wanted && *wanted && strcmp(wanted, "0") != 0;
}

void CloseDiagnostics() { gDiagnostics_open = false; }

void DiagnosticPrintVector3(const qv_vector3* v) {
  DiagnosticPrintf("(%8.3f, %8.3f, %8.3f)", double{v->v[0]}, double{v->v[1]}, double{v->v[2]});
}

void DiagnosticPrintMatrix34(const qv_matrix34* m) {
  for (const auto& row : m->m)
    DiagnosticPrintf("[%8.3f, %8.3f, %8.3f]", double{row[0]}, double{row[1]}, double{row[2]});
}

void InitMemoryDiagnostics() {}
void LogMemoryCheckpoint(int, const char*) {}
void CheckMemory() {}
