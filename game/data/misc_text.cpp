// Loading and fetching the screen texts.
#include "game/data/misc_text.h"

#include <cstdio>
#include <cstring>

#include "engine/core/qv_core.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/memory_classes.h"

namespace {

const char* gMisc_texts[kMisc_text_count];

}  // namespace

void FreeMiscText() {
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
  for (int n = 0; n < kMisc_text_count && GetDataLine(f, line); ++n) {
    size_t size = strlen(line) + 1;
    auto* text = static_cast<char*>(QvMemAllocate(static_cast<uint32_t>(size), kMem_misc_string));
    if (!text) FatalError(kFatal_out_of_memory, "TEXT.TXT");
    memcpy(text, line, size);
    gMisc_texts[n] = text;
  }
  fclose(f);
  SetMiscTexts(gMisc_texts);
}
