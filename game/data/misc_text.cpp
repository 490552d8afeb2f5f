// Loading and fetching the screen texts.
#include "game/data/misc_text.h"

#include <cstdio>
#include <cstring>

#include "engine/core/qv_core.h"
#include "os/os.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/memory_classes.h"

namespace {

// Reads the data lines of TEXT.TXT into separately allocated strings and hands the table of them
// to SetMiscTexts. A reload frees the earlier strings first, and slots beyond the last line read
// stay null.
const char* gMisc_texts[kMisc_text_count];

}  // namespace

void FreeMiscText() {
  // Withdraws the table before its strings are freed, so no lookup is left with freed memory.
  SetMiscTexts({});
  for (const char*& text : gMisc_texts) {
    if (text) QvMemFree(const_cast<char*>(text));
    text = nullptr;
  }
}

void LoadMiscText() {
  char path[kMax_path_length];
  PathJoin(path, DataDirectory(), "TEXT.TXT");
  FILE* f = VXfopen(path, "rt");
  if (!f) FatalError(99);
  FreeMiscText();
  char line[kData_line_size];
  int n = 0;
  for (; n < kMisc_text_count && GetDataLine(f, line); ++n) {
    // Counts the terminator too: a line of 5 characters takes 6 bytes.
    size_t size = strlen(line) + 1;
    auto* text = static_cast<char*>(QvMemAllocate(static_cast<uint32_t>(size), kMem_misc_string));
    if (!text) FatalError(kFatal_out_of_memory, "TEXT.TXT");
    memcpy(text, line, size);
    gMisc_texts[n] = text;
  }
  // Here n is both the number of texts read and the first missing index: 298 lines leave 298 to
  // 299 missing.
  fclose(f);
  // The game runs on, each missing text shown empty; the player is told why.
  if (n + 1 == kMisc_text_count)
    OsLog("TEXT.TXT holds %d of the %d screen texts: text %d is missing", n, kMisc_text_count, n);
  else if (n < kMisc_text_count)
    OsLog("TEXT.TXT holds %d of the %d screen texts: texts %d to %d are missing", n, kMisc_text_count, n,
          kMisc_text_count - 1);
  SetMiscTexts(gMisc_texts);
}
