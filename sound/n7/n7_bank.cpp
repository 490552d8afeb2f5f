// The sound bank: the text file listing every sound (one field per line,
// comment lines between), and loading and releasing samples by id.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "os/os.h"
#include "services/binary_io.h"
#include "services/fatal_errors.h"
#include "services/memory_classes.h"
#include "sound/n7/n7_local.h"

namespace {

// The bank's own relative layout, which this system never selects.
constexpr int kRelative_layout_variant = 1193046;

// The bank's text and its terminating zero are one allocation, whose size
// is 32 bits: a longer file would wrap it and be read past its end.
constexpr size_t kMax_bank_bytes = UINT32_MAX - 1;

// A field line starts with a letter, a digit or '-'; every other line
// (blank, indented or any other first character) is a comment.
bool IsFieldStart(char ch) {
  auto c = static_cast<unsigned char>(ch);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// The number bases of "%i" (decimal, 0x hexadecimal or 0 octal) and "%d".
constexpr int kScan_i = 0, kScan_d = 10;

// An int in the base; the count of characters taken, 0 when nothing converts.
// As the scanning the format gives, white space before the number is passed,
// line ends too: a range's second value may stand on the next line.
size_t ScanInt(const char* at, int* value, int base) {
  char* end = nullptr;
  errno = 0;
  long v = strtol(at, &end, base);
  if (end == at) return 0;
  *value = static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
  return static_cast<size_t>(end - at);
}

size_t ScanDouble(const char* at, double* value) {
  char* end = nullptr;
  double v = strtod(at, &end);
  if (end == at) return 0;
  *value = v;
  return static_cast<size_t>(end - at);
}

// One or two ints ("%i" or "%i,%i", or with "%d") from the current field;
// then the next field.
bool ReadInts(tN7_parse* p, int* a, int* b, int base = kScan_i) {
  size_t n = ScanInt(p->at, a, base);
  if (n == 0) return false;
  N7Advance(p, n);
  if (b) {
    if (*p->at != ',') return false;
    N7Advance(p, 1);
    if ((n = ScanInt(p->at, b, base)) == 0) return false;
    N7Advance(p, n);
  }
  N7NextLine(p);
  return true;
}

// "%lf,%lf" as 16.16 factors (exactly 0 counts as 1.0); then the next field.
bool ReadFactors(tN7_parse* p, int32_t* a, int32_t* b) {
  double x = 0.0, y = 0.0;
  size_t n = ScanDouble(p->at, &x);
  if (n == 0) return false;
  N7Advance(p, n);
  if (*p->at != ',') return false;
  N7Advance(p, 1);
  if ((n = ScanDouble(p->at, &y)) == 0) return false;
  N7Advance(p, n);
  *a = N7Trunc((x == 0.0 ? 1.0 : x) * 65536.0);
  *b = N7Trunc((y == 0.0 ? 1.0 : y) * 65536.0);
  N7NextLine(p);
  return true;
}

void AppendDescriptor(tN7_descriptor* d) {
  d->prev = gN7.bank_tail;
  gN7.bank_tail->next = d;
  gN7.bank_tail = d;
  ++gN7.bank_count;
}

void RemoveTail() {
  tN7_descriptor* d = gN7.bank_tail;
  gN7.bank_tail = d->prev;
  gN7.bank_tail->next = nullptr;
  --gN7.bank_count;
  N7MemFree(d->file_name);
  N7MemFree(d);
}

// Reads the fields of d; false at a field that does not parse.
bool ReadEntryFields(tN7_parse* p, tN7_descriptor* d, std::string_view prefix, int variant) {
  int type = 0, flags = 0;
  if (!ReadInts(p, &d->id, nullptr) || !ReadInts(p, &type, &flags)) return false;
  d->type = type;
  d->flags = static_cast<uint32_t>(flags);
  d->file_name = N7ReadName(p, type == kN7_type_cd ? std::string_view("") : prefix);
  if (!d->file_name) return false;
  int reversed = 0, count = 0;
  if (!ReadInts(p, &d->priority, nullptr) || !ReadInts(p, &d->repeats, nullptr) ||
      !ReadInts(p, &d->min_volume, &d->max_volume) || !ReadFactors(p, &d->min_pitch, &d->max_pitch) ||
      !ReadFactors(p, &d->min_speed, &d->max_speed) || !ReadInts(p, &reversed, nullptr) ||
      !ReadInts(p, &count, nullptr, kScan_d))
    return false;
  d->reversed = static_cast<uint32_t>(reversed);
  d->alias_id = -1;
  for (int k = 1; k <= count; ++k) {
    int alternative = 0;
    if (!ReadInts(p, &alternative, nullptr, kScan_d)) return false;
    if (k == variant) d->alias_id = alternative;
  }
  return true;
}

}  // namespace

long N7FileLength(FILE* stream) {
  tByte_reader measure = ReaderFromStream(stream, "");
  return measure.overflowed ? -1 : static_cast<long>(ReaderRemaining(measure));
}

char* N7ReadWholeFile(const char* path) {
  FILE* stream = path ? OsFileOpen(path, "rb") : nullptr;
  if (!stream) {
    N7Fail(kN7_err_file);
    return nullptr;
  }
  long measured = N7FileLength(stream);
  auto length = static_cast<size_t>(measured);
  if (measured < 0 || length > kMax_bank_bytes) {
    fclose(stream);
    N7Fail(kN7_err_file);
    return nullptr;
  }
  auto* text = static_cast<char*>(N7MemAllocate(static_cast<uint32_t>(length + 1), kMem_N7_sample));
  if (!text) {
    fclose(stream);
    N7Fail(kN7_err_memory);
    return nullptr;
  }
  tByte_reader reader = ReaderFromStream(stream, path);
  bool read = length == 0 || ReadBytes(&reader, text, length);
  fclose(stream);
  if (!read) {
    N7MemFree(text);
    N7Fail(kN7_err_file);
    return nullptr;
  }
  text[length] = '\0';
  return text;
}

void N7SkipLine(tN7_parse* p) {
  while (*p->at && *p->at != '\n') ++p->at;
  if (*p->at) ++p->at;
}

void N7SkipCommentLines(tN7_parse* p) {
  while (*p->at && !IsFieldStart(*p->at)) N7SkipLine(p);
}

void N7Advance(tN7_parse* p, size_t consumed) { p->at += consumed; }

void N7NextLine(tN7_parse* p) {
  N7SkipLine(p);
  N7SkipCommentLines(p);
}

char* N7ReadName(tN7_parse* p, std::string_view prefix) {
  size_t n = strcspn(p->at, " \t\r\n");
  if (n == 0) return nullptr;
  // The allocation's size is 32 bits: a name of nearly a whole bank's 4 GiB
  // would wrap it, and the copy would run past the block.
  if (prefix.size() + n >= UINT32_MAX) return nullptr;
  auto* name = static_cast<char*>(N7MemAllocate(static_cast<uint32_t>(prefix.size() + n + 1), kMem_N7_scan_name));
  if (!name) return nullptr;
  memcpy(name, prefix.data(), prefix.size());
  memcpy(name + prefix.size(), p->at, n);
  name[prefix.size() + n] = '\0';
  N7Advance(p, n);
  N7NextLine(p);
  return name;
}

int N7ParseSoundBankEntry(tN7_parse* p, std::string_view prefix, int variant) {
  auto* d = static_cast<tN7_descriptor*>(N7MemAllocate(sizeof(tN7_descriptor), kMem_N7_descriptor));
  if (!d) {
    N7Fail(kN7_err_memory);
    return 0;
  }
  AppendDescriptor(d);
  if (!ReadEntryFields(p, d, prefix, variant)) {
    // An unfinished entry would be found by its id with fields missing.
    RemoveTail();
    return 0;
  }
  if ((d->flags & kN7_flag_preload) && d->alias_id < 0 && d->type != kN7_type_midi && N7LoadDescriptorSample(d) != 0) {
    // The file name shown whole as messages show a path: '/' as its
    // separator, a byte that is no character as its four-character escape.
    constexpr char kFormat[] = "\nSound bank file: couldn't load '%'\n";
    const char* quoted[] = {d->file_name};
    std::vector<char> text(sizeof kFormat + 4 * strlen(d->file_name));
    SubstitutePlaceholders(text.data(), text.size(), kFormat, quoted, {});
    fputs(text.data(), stdout);
    return 0;
  }
  return 1;
}

int N7LoadSoundBank(const char* path, int variant) {
  if (!gN7.enabled) return 0;
  // The relative layout opens nothing on this system; its variant counts as 0.
  if (variant == kRelative_layout_variant) variant = 0;
  char prefix[1100];
  snprintf(prefix, sizeof prefix, "%s\\DATA\\SOUND\\", N7GetCurrentDirectory());
  char* text = N7ReadWholeFile(path);
  if (!text) return gN7.last_error;
  tN7_parse parse{text};
  N7SkipCommentLines(&parse);
  while (N7ParseSoundBankEntry(&parse, prefix, variant)) {}
  N7MemFree(text);
  return 0;
}

int N7BankEntryCount() { return gN7.bank_count; }

int N7LoadDescriptorSample(tN7_descriptor* d) {
  if (d->type != kN7_type_sample || d->header) return 0;
  auto* header = static_cast<tN7_sound_header*>(N7MemAllocate(sizeof(tN7_sound_header), kMem_N7_sound_header));
  if (!header) return N7Fail(kN7_err_memory);
  tN7_buffer* buffer = N7LoadWaveIntoBuffer(d->file_name, header);
  if (!buffer) {
    N7MemFree(header);
    return gN7.last_error;
  }
  d->buffer = buffer;
  d->header = header;
  d->reversed = 0;
  return 0;
}

void N7ReleaseDescriptorSample(tN7_descriptor* d) {
  if (d->type != kN7_type_sample || !d->header) return;
  N7ReleaseBuffer(d);
  N7MemFree(d->header->spare);
  N7MemFree(d->header);
  d->header = nullptr;
}

int N7LoadSample(int id) {
  if (!gN7.enabled) return 0;
  tN7_descriptor* d = N7FindDescriptor(id);
  if (!d) return N7Fail(kN7_err_unknown_sound);
  return N7LoadDescriptorSample(d);
}

int N7ReleaseSample(int id) {
  if (!gN7.enabled) return 0;
  tN7_descriptor* d = N7FindDescriptor(id);
  if (!d) return N7Fail(kN7_err_unknown_sound);
  if (d->type == kN7_type_midi) {
    N7ForEachChannel([&](tN7_channel* c) {
      if (c->descriptor && c->descriptor->id == id) N7ReleaseMIDI(c->tag);
    });
  } else {
    N7ReleaseDescriptorSample(d);
  }
  return 0;
}

tN7_sound_header* N7GetSampleHeader(int id) {
  if (!gN7.enabled) return nullptr;
  tN7_descriptor* d = N7FindDescriptor(id);
  return d ? d->header : nullptr;
}

int N7LoadSampleList(std::span<const int> ids) {
  int result = 0;
  for (int id : ids) result = N7LoadSample(id);
  return result;
}

int N7ReleaseSampleList(std::span<const int> ids) {
  int result = 0;
  for (int id : ids) result = N7ReleaseSample(id);
  return result;
}

int N7SwapSampleLists(std::span<const int> old_ids, std::span<const int> new_ids) {
  auto among = [](std::span<const int> list, int id) { return std::find(list.begin(), list.end(), id) != list.end(); };
  for (size_t i = old_ids.size(); i-- > 0;)
    if (!among(new_ids, old_ids[i])) N7ReleaseSample(old_ids[i]);
  int result = 0;
  for (size_t i = new_ids.size(); i-- > 0;)
    if (!among(old_ids, new_ids[i])) result = N7LoadSample(new_ids[i]);
  return result;
}
