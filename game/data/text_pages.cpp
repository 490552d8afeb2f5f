// Reading and freeing information pages.
#include "game/data/text_pages.h"

#include <cstring>

#include "engine/core/qv_core.h"
#include "game/records/race_info.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"

namespace {

// A page takes at least three data lines: its place, its frames and its line count.
int ReadPageCount(FILE* f, const char* source) { return ReadRecordCount(f, source, 3); }

// Reads one page; keep NULL passes over it.
void ReadPage(FILE* f, const char* source, tText_page* keep, uint8_t str_class) {
  tText_page page{};
  ReadTwoInts(f, &page.x, &page.y);
  ReadTwoInts(f, &page.first_frame, &page.end_frame);
  int lines = ReadInt(f);
  // A count below 0 marks a damaged list: read as none, the page's text
  // would be taken for the next page's numbers. Refused at its line, as
  // every count of the lists is (ReadRecordCount).
  if (lines < 0) RefuseLine(f, source);
  char line[kData_line_size];
  for (int i = 0; i < lines; ++i) {
    if (!GetDataLine(f, line)) RefuseLine(f, source);
    if (!keep || i < lines - kMax_text_page_lines) continue;
    size_t size = strlen(line) + 1;
    char* copy = static_cast<char*>(QvMemAllocate(static_cast<uint32_t>(size), str_class));
    if (!copy) FatalError(kFatal_out_of_memory, source);
    memcpy(copy, line, size);
    page.lines[page.line_count++] = copy;
  }
  if (keep) *keep = page;
}

}  // namespace

void ReadTextPages(FILE* f, const char* source, int32_t* count, tText_page** pages, uint8_t chunk_class,
                   uint8_t str_class) {
  *count = 0;
  *pages = nullptr;
  int n = ReadPageCount(f, source);
  if (n == 0) return;
  auto* array = static_cast<tText_page*>(QvMemCalloc(static_cast<uint32_t>(n), sizeof(tText_page), chunk_class));
  if (!array) FatalError(kFatal_out_of_memory, source);
  *pages = array;
  for (int i = 0; i < n; ++i) {
    ReadPage(f, source, &array[i], str_class);
    *count = i + 1;
  }
}

void SkipTextPages(FILE* f, const char* source) {
  int n = ReadPageCount(f, source);
  for (int i = 0; i < n; ++i) ReadPage(f, source, nullptr, 0);
}

void FreeTextPages(int32_t* count, tText_page** pages) {
  if (*pages) {
    for (int i = 0; i < *count; ++i)
      for (int k = 0; k < (*pages)[i].line_count; ++k) QvMemFree((*pages)[i].lines[k]);
    QvMemFree(*pages);
  }
  *count = 0;
  *pages = nullptr;
}
