// Reading OPPONENT.TXT.
#include "game/data/opponents.h"

#include <cstdio>
#include <cstring>

#include "engine/core/qv_core.h"
#include "game/data/flic_files.h"
#include "game/data/text_pages.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"
#include "services/memory_classes.h"

// Builds the array of opponents from OPPONENT.TXT and owns it with the pages and FLICs hanging
// from it. LoadOpponents frees the previous array before reading, while mug shots are loaded and
// freed one by one later, by index. The count tells every one of these functions which entries
// exist.
tOpponent* gOpponents = nullptr;
int gOpponent_count = 0;

namespace {

constexpr const char* kFile_name = "OPPONENT.TXT";
constexpr const char* kAvailability[] = {"never", "eagle", "hawk", "all"};

// The first token of the next line, refused when it does not fit its field.
void ReadFileName(FILE* f, const char* source, char* out, size_t out_size) {
  char token[kData_line_size] = "";
  ReadString(f, token, sizeof token);
  // Equal length is refused too, as the terminator needs a byte: a 14-byte field holds at most 13
  // characters.
  if (strlen(token) >= out_size) RefuseLine(f, source);
  strcpy(out, token);
}

}  // namespace

void FreeOpponents() {
  // What each opponent owns must go before the array that holds the pointers to it.
  for (int i = 0; i < gOpponent_count; ++i) {
    tOpponent& o = gOpponents[i];
    FreeTextPages(&o.page_count, &o.pages);
    FreeFlicInMemory(&o.mug_shot, &o.mug_shot_size);
    FreeFlicInMemory(&o.second_flic, &o.second_flic_size);
  }
  if (gOpponents) QvMemFree(gOpponents);
  gOpponents = nullptr;
  gOpponent_count = 0;
}

void LoadOpponents() {
  char path[kMax_path_length];
  PathJoin(path, DataDirectory(), kFile_name);
  FILE* f = VXfopen(path, "rt");
  if (!f) FatalError(54);
  FreeOpponents();
  int count = ReadInt(f);
  if (count > kMax_opponents) RefuseLine(f, path);
  if (count > 0) {
    // The reading loop sets no mug_shot, second_flic, game_value or grudge, so these rely on the
    // allocation being zeroed.
    gOpponents = static_cast<tOpponent*>(QvMemCalloc(static_cast<uint32_t>(count), sizeof(tOpponent), kMem_oppo_array));
    if (!gOpponents) FatalError(kFatal_out_of_memory, path);
  }
  char line[kData_line_size];
  for (int i = 0; i < count; ++i) {
    tOpponent& o = gOpponents[i];
    // Raised before the entry is read, so the count covers the one in progress: it is 3 while the
    // third is read.
    gOpponent_count = i + 1;
    GetDataLine(f, line);
    // An "END" here means the file holds fewer opponents than its first number promised.
    if (strcmp(line, "END") == 0) FatalErrorAtLine(f, path, 55, nullptr);
    StrCopyBounded(o.name, sizeof o.name, line);
    GetDataLine(f, line);
    StrCopyBounded(o.short_name, sizeof o.short_name, line);
    o.rank = ReadInt(f);
    o.strength_rating = ReadInt(f);
    o.availability = ReadKeywordIndex(f, kAvailability, 4);
    ReadFileName(f, path, o.mug_shot_name, sizeof o.mug_shot_name);
    ReadFileName(f, path, o.car_file_name, sizeof o.car_file_name);
    ReadFileName(f, path, o.second_flic_name, sizeof o.second_flic_name);
    ReadTextPages(f, path, &o.page_count, &o.pages, kMem_oppo_text_chunk, kMem_oppo_text_str);
  }
  GetDataLine(f, line);
  // Any other line means the number and the list disagree, for instance 5 promised and 6 listed.
  if (strcmp(line, "END") != 0) FatalErrorAtLine(f, path, 55, nullptr);
  fclose(f);
}

void FreeOpponentMugShot(int index) {
  if (index < 0 || index >= gOpponent_count) return;
  tOpponent& o = gOpponents[index];
  FreeFlicInMemory(&o.mug_shot, &o.mug_shot_size);
}

void LoadOpponentMugShot(int index) {
  // An index at or past the count is ignored just as a negative one is.
  if (index < 0 || index >= gOpponent_count) return;
  tOpponent& o = gOpponents[index];
  if (!LoadFlicIntoMemory(o.mug_shot_name, &o.mug_shot, &o.mug_shot_size)) FatalError(56);
}
