// The data-line reader, field splitting and the typed readers.
#include "services/data_lines.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "os/os.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"

namespace {

constexpr const char* kSeparators = "\t ,/";

bool StartsDataLine(unsigned char c) {
  if (c >= 128) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && strchr("*-+.!&('\"", c) != nullptr;
}

// The fields of one data line, read fresh from the stream.
struct Fields {
  FILE* stream = nullptr;  // to name in a refusal
  std::array<std::string_view, kMax_line_fields> at;
  int count = 0;
  std::array<char, kData_line_size> line{};
};

void ReadFields(FILE* stream, Fields* f, int wanted) {
  f->stream = stream;
  GetDataLine(stream, f->line);
  std::string_view rest(f->line.data());
  f->count = 0;
  while (f->count < wanted && f->count < kMax_line_fields) {
    size_t start = rest.find_first_not_of(kSeparators);
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    size_t end = std::min(rest.find_first_of(kSeparators), rest.size());
    f->at[f->count++] = rest.substr(0, end);
    rest.remove_prefix(end);
  }
}

// Field i as a terminated string in text; false when the line has no field i.
bool FieldText(const Fields& f, int i, char (&text)[kData_line_size]) {
  if (i >= f.count) return false;
  memcpy(text, f.at[i].data(), f.at[i].size());
  text[f.at[i].size()] = '\0';
  return true;
}

// Converts field i with the "%d" rule: the digits that begin it, so "1e300"
// is 1; a field that is missing or no number ("nan", "inf") leaves value
// unchanged. A number past the int's range, which "%d" leaves undefined, is
// held at the range's end.
bool FieldInt(const Fields& f, int i, int* value) {
  char text[kData_line_size];
  if (!FieldText(f, i, text)) return false;
  char* end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (end == text) return false;
  *value = static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
  return true;
}

// Converts field i with the "%f" rule (ScanScalar); a field that is missing
// or no number leaves value unchanged.
bool FieldFloat(const Fields& f, int i, float* value) {
  char text[kData_line_size];
  return FieldText(f, i, text) && ScanScalar(f.stream, text, value);
}

void FieldString(const Fields& f, int i, char* out, size_t out_size) {
  if (i >= f.count || !out || out_size == 0) return;
  size_t n = std::min(f.at[i].size(), out_size - 1);
  memcpy(out, f.at[i].data(), n);
  out[n] = '\0';
}

void ReadFloats(FILE* stream, std::span<float* const> targets, float scale) {
  Fields f;
  ReadFields(stream, &f, static_cast<int>(targets.size()));
  for (size_t i = 0; i < targets.size(); ++i) {
    float v;
    if (FieldFloat(f, static_cast<int>(i), &v)) *targets[i] = v * scale;
  }
}

void ReadInts(FILE* stream, std::span<int* const> targets, char* out, size_t out_size) {
  Fields f;
  ReadFields(stream, &f, static_cast<int>(targets.size()) + (out ? 1 : 0));
  for (size_t i = 0; i < targets.size(); ++i) FieldInt(f, static_cast<int>(i), targets[i]);
  if (out) FieldString(f, static_cast<int>(targets.size()), out, out_size);
}

template <typename... Targets>
void ReadFloatsInto(FILE* stream, float scale, Targets... targets) {
  float* const all[] = {targets...};
  ReadFloats(stream, all, scale);
}

template <typename... Targets>
void ReadIntsInto(FILE* stream, Targets... targets) {
  int* const all[] = {targets...};
  ReadInts(stream, all, nullptr, 0);
}

float ReadOneFloat(FILE* stream, float scale) {
  float v = 0.0f;
  ReadFloatsInto(stream, scale, &v);
  return v;
}

// The stream whose last data line asked for found the end of the file.
FILE* gEnded_stream = nullptr;

}  // namespace

namespace {

char* ReadLineOfData(FILE* stream, tData_line buffer, bool absolute_paths) {
  for (;;) {
    if (!stream || !fgets(buffer.data(), static_cast<int>(buffer.size()), stream)) {
      buffer[0] = '\0';
      gEnded_stream = stream;
      return nullptr;
    }
    if (stream == gEnded_stream) gEnded_stream = nullptr;  // rewound, or another file at the same address
    char* text = buffer.data() + strspn(buffer.data(), " \t");
    // Swallow the line ends after a line that filled the buffer, and empty lines.
    int c;
    while ((c = getc(stream)) == '\r' || c == '\n') {}
    if (c != EOF) ungetc(c, stream);
    // An absolute path of this platform begins with a single '/', which the
    // comment rule would skip ("//" stays a comment).
    const bool path =
        absolute_paths && text[0] == '/' && text[1] != '/' && !isspace(static_cast<unsigned char>(text[1]));
    if (!path && !StartsDataLine(static_cast<unsigned char>(*text))) continue;
    for (int i = 0; i < 2; ++i) {
      size_t n = strlen(text);
      if (n && (text[n - 1] == '\r' || text[n - 1] == '\n')) text[n - 1] = '\0';
    }
    memmove(buffer.data(), text, strlen(text) + 1);
    return buffer.data();
  }
}

}  // namespace

char* ReadDataLine(FILE* stream, tData_line buffer) { return ReadLineOfData(stream, buffer, false); }

char* ReadPathDataLine(FILE* stream, tData_line buffer) {
  KeepServicesAlive();
  return ReadLineOfData(stream, buffer, true);
}

char* GetDataLine(FILE* stream, tData_line buffer) {
  // Loaders read line by line: a good moment to keep music and network going.
  KeepServicesAlive();
  return ReadDataLine(stream, buffer);
}

char* ReadTextLine(FILE* stream, tData_line buffer) {
  if (!stream || !fgets(buffer.data(), static_cast<int>(buffer.size()), stream)) {
    buffer[0] = '\0';
    return nullptr;
  }
  size_t n = strlen(buffer.data());
  if (n == 0 || buffer[n - 1] != '\n') {
    int c;
    while ((c = getc(stream)) != EOF && c != '\n') {}
  }
  while (n && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r')) buffer[--n] = '\0';
  return buffer.data();
}

int ReadKeywordIndex(FILE* stream, const char* const* keywords, int count) {
  Fields f;
  ReadFields(stream, &f, 1);
  if (f.count == 0) return -1;
  for (int i = 0; i < count; ++i)
    if (keywords[i] && f.at[0] == keywords[i]) return i;
  return -1;
}

int ReadInt(FILE* stream) {
  int v = 0;
  ReadIntsInto(stream, &v);
  return v;
}

float ReadFloat(FILE* stream) { return ReadOneFloat(stream, 1.0f); }
float ReadScalar(FILE* stream) { return ReadOneFloat(stream, 1.0f); }
float ReadPercent(FILE* stream) { return ReadOneFloat(stream, 0.01f); }

void ReadTwoInts(FILE* stream, int* a, int* b) { ReadIntsInto(stream, a, b); }
void ReadThreeInts(FILE* stream, int* a, int* b, int* c) { ReadIntsInto(stream, a, b, c); }
void ReadFourInts(FILE* stream, int* a, int* b, int* c, int* d) { ReadIntsInto(stream, a, b, c, d); }
void ReadTwoFloats(FILE* stream, float* a, float* b) { ReadFloatsInto(stream, 1.0f, a, b); }
void ReadThreeFloats(FILE* stream, float* a, float* b, float* c) { ReadFloatsInto(stream, 1.0f, a, b, c); }
void ReadTwoScalars(FILE* stream, float* a, float* b) { ReadFloatsInto(stream, 1.0f, a, b); }
void ReadThreeScalars(FILE* stream, float* a, float* b, float* c) { ReadFloatsInto(stream, 1.0f, a, b, c); }
void ReadVector3(FILE* stream, qv_vector3* v) { ReadFloatsInto(stream, 1.0f, &v->v[0], &v->v[1], &v->v[2]); }
void ReadFourScalars(FILE* stream, float* a, float* b, float* c, float* d) { ReadFloatsInto(stream, 1.0f, a, b, c, d); }
void ReadFiveScalars(FILE* stream, float* a, float* b, float* c, float* d, float* e) {
  ReadFloatsInto(stream, 1.0f, a, b, c, d, e);
}

int ReadScalarArray(FILE* stream, int count, float* values) {
  Fields f;
  ReadFields(stream, &f, count);
  int converted = 0;
  for (int i = 0; i < count; ++i) converted += FieldFloat(f, i, &values[i]) ? 1 : 0;
  return converted;
}

int ReadIntArray(FILE* stream, int count, int* values) {
  Fields f;
  ReadFields(stream, &f, count);
  int converted = 0;
  for (int i = 0; i < count; ++i) converted += FieldInt(f, i, &values[i]) ? 1 : 0;
  return converted;
}

void ReadTwoPercents(FILE* stream, float* a, float* b) { ReadFloatsInto(stream, 0.01f, a, b); }
void ReadThreePercents(FILE* stream, float* a, float* b, float* c) { ReadFloatsInto(stream, 0.01f, a, b, c); }

void ReadString(FILE* stream, char* out, size_t out_size) { ReadInts(stream, {}, out, out_size); }

void ReadIntAndString(FILE* stream, int* value, char* out, size_t out_size) {
  int* t[] = {value};
  ReadInts(stream, t, out, out_size);
}

void ReadThreeIntsAndString(FILE* stream, int* a, int* b, int* c, char* out, size_t out_size) {
  int* t[] = {a, b, c};
  ReadInts(stream, t, out, out_size);
}

void SkipCountedLines(FILE* stream) {
  int n = ReadInt(stream);
  char line[kData_line_size];
  for (int i = 0; i < n; ++i)
    if (!GetDataLine(stream, line)) break;
}

void SkipDataLine(FILE* stream) {
  char line[kData_line_size];
  GetDataLine(stream, line);
}

int SkipToDataLine(FILE* stream, const char* text) {
  char line[kData_line_size];
  while (GetDataLine(stream, line))
    if (strcmp(line, text) == 0) return 1;
  return 0;
}

bool DataFileEnded(FILE* stream) { return stream && stream == gEnded_stream; }

int LineJustRead(FILE* stream) {
  const long end = stream ? ftell(stream) : -1;
  if (end <= 0 || fseek(stream, 0, SEEK_SET) != 0) return 0;
  // The line holding the last byte before the position that ends no line:
  // the data reader swallows the empty lines after the line it returns.
  int newlines = 0, pending = 0;  // line ends since the last other byte
  bool content = false;
  char block[4096];
  for (long left = end; left > 0;) {
    const size_t got = fread(block, 1, static_cast<size_t>(std::min<long>(left, sizeof block)), stream);
    if (got == 0) break;
    left -= static_cast<long>(got);
    for (size_t i = 0; i < got; ++i) {
      if (block[i] == '\n') {
        ++pending;
      } else if (block[i] != '\r') {
        newlines += pending;
        pending = 0;
        content = true;
      }
    }
  }
  fseek(stream, end, SEEK_SET);
  return content ? newlines + 1 : 0;
}

namespace {

// Room for the path of a stream's file, as long as this system lets a path
// be: the message it goes into is what bounds how much of it shows.
constexpr size_t kStream_path_size = PATH_MAX;

// The path of the file stream reads, or source when one is given; a stream
// that names no file is "(a data file)".
const char* FileOf(FILE* stream, const char* source, char (&path)[kStream_path_size]) {
  if (source) return source;
  return OsStreamPath(stream, path, sizeof path) ? path : "(a data file)";
}

}  // namespace

void RefuseLine(FILE* stream, const char* source, const char* why) {
  FatalErrorAtLine(stream, source, kFatal_file_corrupted, nullptr, why);
}

void FatalErrorAtLine(FILE* stream, const char* source, eFatal_error index, const char* argument, const char* why,
                      std::span<const int> numbers) {
  char path[kStream_path_size];
  FatalErrorInFile(index, argument, FileOf(stream, source, path), LineJustRead(stream), DataFileEnded(stream), why,
                   numbers);
}

void FatalTextAtLine(FILE* stream, const char* source, const char* text) {
  char path[kStream_path_size];
  FatalTextInFile(text, FileOf(stream, source, path), LineJustRead(stream), DataFileEnded(stream));
}

void FatalFileNamedAtLine(FILE* stream, const char* source, eFatal_error index, const char* path) {
  char named_in[kStream_path_size];
  FatalFileNamedAt(index, path, FileOf(stream, source, named_in), LineJustRead(stream));
}

int64_t BytesLeft(FILE* stream) {
  const long at = stream ? ftell(stream) : -1;
  if (at < 0 || fseek(stream, 0, SEEK_END) != 0) return -1;
  const long end = ftell(stream);
  fseek(stream, at, SEEK_SET);
  return end < at ? -1 : end - at;
}

bool RecordsFit(FILE* stream, int64_t count, int lines_each) {
  const int64_t left = BytesLeft(stream);
  if (left < 0) return true;  // a stream of unknown length: the allocation decides
  // Each data line takes a character and its line end; the last may have no end.
  return count <= 0 || count * std::max(lines_each, 1) <= (left + 1) / 2;
}

int CheckedRecordCount(FILE* stream, const char* source, int count, int lines_each) {
  // A file that ends where its count is due gives the count as any typed
  // reader reads an empty line: 0, a count of none.
  if (count < 0) RefuseLine(stream, source, "a count below 0");
  if (!RecordsFit(stream, count, lines_each)) {
    char why[96];
    snprintf(why, sizeof why, "a count of %d, more than the rest of the file holds", count);
    RefuseLine(stream, source, why);
  }
  return count;
}

int ReadRecordCount(FILE* stream, const char* source, int lines_each) {
  return CheckedRecordCount(stream, source, ReadInt(stream), lines_each);
}

bool ScanScalar(FILE* stream, const char* text, float* value) {
  char* end = nullptr;
  const float v = strtof(text, &end);
  if (end == text) return false;
  // No caller can do anything sound with a NaN or an infinity.
  if (!std::isfinite(v)) RefuseLine(stream, nullptr);
  *value = v;
  return true;
}

int CheckedField(FILE* stream, const char* source, int value, int low, int high) {
  if (value < low || value > high) RefuseLine(stream, source);
  return value;
}

float CheckedScalar(FILE* stream, const char* source, float value, float low, float high) {
  if (!(value >= low && value <= high)) RefuseLine(stream, source);
  return value;
}

int DigitsToBits(int n) {
  int result = 0;
  while (n != 0) {
    result = result * 2 | (n % 10);
    n /= 10;
  }
  return result;
}

void SubstituteStringList(char* text, size_t text_size, std::span<const char* const> strings) {
  if (!text || text_size == 0) return;
  char work[kNon_fatal_message_size];
  SubstitutePlaceholders(work, std::min(sizeof work, text_size), text, strings, {});
  strcpy(text, work);
}
