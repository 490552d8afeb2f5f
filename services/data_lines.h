// The text data line shared by the game's text formats, the typed readers
// built on it and the string substitution of screen texts.
//
// A data line is a physical line (at most 255 characters; a longer one goes on
// as the next line) whose first character after blanks and tabs is a letter, a
// digit, one of * - + . ! & ( ' " or a byte of 128 or more; any other line is a
// comment. Fields are separated by runs of tab, blank, comma and slash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <type_traits>

#include "engine/math/qv_math.h"
#include "services/fatal_errors.h"

constexpr size_t kData_line_size = 256;
using tData_line = std::span<char, kData_line_size>;
// The most fields a data line holds: one-character fields and their separators.
constexpr int kMax_line_fields = kData_line_size / 2;

// Copies the next data line, from its first non-blank character and without
// up to two trailing CR or LF, into buffer and returns it; NULL at the end of
// the file (buffer then holds "").
char* ReadDataLine(FILE* stream, tData_line buffer);
// Copies the next physical line, whatever it holds, without its trailing CR
// and LF into buffer and returns it; the rest of a line longer than 255
// characters is skipped. NULL at the end of the file. For formats with a
// comment rule of their own.
char* ReadTextLine(FILE* stream, tData_line buffer);
// GetDataLine for a file that names folders of this platform (PATHS.TXT): a
// line that begins with a single '/' is an absolute path, not a comment.
char* ReadPathDataLine(FILE* stream, tData_line buffer);
// Reads the next data line for a loader (the reader every typed reader uses),
// keeping the background services going first (KeepServicesAlive).
char* GetDataLine(FILE* stream, tData_line buffer);

// Typed readers: each reads one data line and converts its fields from the
// left ("%d" or "%f" rules; an int beyond the int range is clamped). A field
// that is missing or no number leaves its target unchanged; the readers that
// return a value answer 0 then. A number that is not finite (a NaN, an
// infinity, beyond the float range), in a float field or as the whole of an
// int field, refuses the line (RefuseLine, naming the stream's file). At the
// end of the file they read an empty line.
int ReadKeywordIndex(FILE* stream, const char* const* keywords, int count);  // first exact match, or -1
int ReadInt(FILE* stream);
float ReadFloat(FILE* stream);
float ReadScalar(FILE* stream);
float ReadPercent(FILE* stream);  // the field times 0.01
void ReadTwoInts(FILE* stream, int* a, int* b);
void ReadThreeInts(FILE* stream, int* a, int* b, int* c);
void ReadFourInts(FILE* stream, int* a, int* b, int* c, int* d);
void ReadTwoFloats(FILE* stream, float* a, float* b);
void ReadThreeFloats(FILE* stream, float* a, float* b, float* c);
void ReadTwoScalars(FILE* stream, float* a, float* b);
void ReadThreeScalars(FILE* stream, float* a, float* b, float* c);
void ReadVector3(FILE* stream, qv_vector3* v);
void ReadFourScalars(FILE* stream, float* a, float* b, float* c, float* d);
void ReadFiveScalars(FILE* stream, float* a, float* b, float* c, float* d, float* e);
// count fields of one line (at most kMax_line_fields); the answer is how
// many were numbers.
int ReadScalarArray(FILE* stream, int count, float* values);
int ReadIntArray(FILE* stream, int count, int* values);
void ReadTwoPercents(FILE* stream, float* a, float* b);
void ReadThreePercents(FILE* stream, float* a, float* b, float* c);
// The string readers copy their field into out (out_size bytes, cut to fit).
void ReadString(FILE* stream, char* out, size_t out_size);
void ReadIntAndString(FILE* stream, int* value, char* out, size_t out_size);
void ReadThreeIntsAndString(FILE* stream, int* a, int* b, int* c, char* out, size_t out_size);
// Reads a count n from the first field, then skips n data lines (fewer at the end of the file).
void SkipCountedLines(FILE* stream);
// Skips one data line.
void SkipDataLine(FILE* stream);
// Reads data lines up to and including one that is exactly text: 1, or 0
// when the file ends first.
int SkipToDataLine(FILE* stream, const char* text);

// True when the last data line asked of stream found the end of the file: a
// file cut short, for a loader whose lines must all be there.
bool DataFileEnded(FILE* stream);

// The number of the last line read from stream (1 for the first; 0 when
// nothing was read), counted from the start of the file: for error messages.
int LineJustRead(FILE* stream);
// Refuses the line just read from stream: fatal error 115 naming its place
// (FormatFilePlace: "File DATA/X.TXT (line 7) is corrupted", with why after
// the line when given, or "(cut short at line 7)" when the stream has ended).
// A NULL source names the stream's file.
[[noreturn]] void RefuseLine(FILE* stream, const char* source, const char* why = nullptr);
// Raises fatal error index (argument filling its '%', numbers its '@'s)
// followed by the place in its file of the line just read from stream
// (FatalErrorInFile; a file cut short when the stream has ended). A NULL
// source names the stream's file.
[[noreturn]] void FatalErrorAtLine(FILE* stream, const char* source, eFatal_error index, const char* argument,
                                   const char* why = nullptr, std::span<const int> numbers = {});
// The same for a message outside the fatal-error table (FatalTextInFile).
[[noreturn]] void FatalTextAtLine(FILE* stream, const char* source, const char* text);
// Raises index for the file at path, which cannot be opened, named with the
// line just read from stream that names it (FatalFileNamedAt).
[[noreturn]] void FatalFileNamedAtLine(FILE* stream, const char* source, eFatal_error index, const char* path);

// Counts read from a file are bounded by the data that must follow them:
// count records of at least lines_each data lines each must fit in what is
// left of stream, each data line taking at least two bytes (a character and
// its line end; the last line may lack the end). True for a stream whose
// length cannot be found.
bool RecordsFit(FILE* stream, int64_t count, int lines_each);
// The bytes left in stream from where it stands; -1 when unknown.
int64_t BytesLeft(FILE* stream);
// Answers count when it is 0 or more and its records fit (RecordsFit);
// otherwise refuses the line just read: below 0 names nothing to read, and
// more records than the rest of the file holds is a file cut short. A file
// that ends where the count is due reads it as an empty line: 0.
int CheckedRecordCount(FILE* stream, const char* source, int count, int lines_each);
// Reads a count from the next data line and checks it so.
int ReadRecordCount(FILE* stream, const char* source, int lines_each);
// Converts text, a field of the line just read from stream, with the "%f"
// rule into value; false (value unchanged) when it begins with no number. A
// value that is not finite (a NaN, an infinity, beyond the float range)
// refuses the line. For loaders that split a data line themselves.
bool ScanScalar(FILE* stream, const char* text, float* value);
// Answers value when it lies in low..high; otherwise refuses the line just
// read (a NULL source names the stream's file).
int CheckedField(FILE* stream, const char* source, int value, int low, int high);
// The same for a float; a NaN lies in no range.
float CheckedScalar(FILE* stream, const char* source, float value, float low, float high);

// Reads the decimal digits of n as bits, the most significant digit giving bit 0.
int DigitsToBits(int n);

// Replaces each '%' of text (text_size bytes) by the next of strings, up to its
// first line feed or carriage return; a '%' with no string left inserts
// nothing. Inserted text is not searched again and the result is cut to fit
// text_size and 256 characters.
void SubstituteStringList(char* text, size_t text_size, std::span<const char* const> strings);

// The same with the strings as arguments. The text often comes from a file,
// so its '%'s never decide how many arguments are read.
template <typename... Strings>
void SubstituteStrings(char* text, size_t text_size, const Strings&... strings) {
  static_assert((std::is_convertible_v<Strings, const char*> && ...), "SubstituteStrings takes strings");
  const char* const list[sizeof...(Strings) + 1] = {static_cast<const char*>(strings)..., nullptr};
  SubstituteStringList(text, text_size, std::span<const char* const>(list, sizeof...(Strings)));
}
