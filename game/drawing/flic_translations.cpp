// The texts of TRNSLATE.TXT laid over the last frame of named animations.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/drawing/flics.h"
#include "game/drawing/fonts.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"

namespace {

constexpr eFatal_error kFatal_unknown_flic = 101;
constexpr int kOverlay_fonts[2] = {kFont_orangehead, kFont_bluehead};

enum eAlignment { kAlign_left, kAlign_right, kAlign_centre };

struct tFlic_translation {
  int descriptor_index;
  int x, y;
  int font;  // 0 or 1: ORANGHED or BLUEHEAD
  int alignment;
  char text[kData_line_size];
};
std::vector<tFlic_translation> gTranslations;

bool IsSeparator(char c) { return c == '\t' || c == ' ' || c == ',' || c == '/'; }

// The next token of *p (separators skipped first); *p is left at what ends it.
const char* NextToken(char** p) {
  while (**p && IsSeparator(**p)) ++*p;
  char* start = *p;
  while (**p && !IsSeparator(**p)) ++*p;
  if (**p) {
    **p = '\0';
    ++*p;  // the one separator that ended it
  }
  return start;
}

// The row whose file name is the token's name before its first '.' with
// ".FLI"; a name of no row refuses the line just read from f (path).
int RowOfName(FILE* f, const char* path, const char* token) {
  char name[kFlic_name_size];
  const size_t stem = strcspn(token, ".");
  snprintf(name, sizeof name, "%.*s.FLI", static_cast<int>(std::min<size_t>(stem, kFlic_name_size - 5)), token);
  for (int i = 0; i < kFlic_descriptor_count; ++i) {
    const char* row = gFlic_descriptors[static_cast<size_t>(i)].file_name;
    if (row && strcmp(row, name) == 0) return i;
  }
  FatalErrorAtLine(f, path, kFatal_unknown_flic, name);
}

}  // namespace

void LoadFlicTranslations() {
  FreeFlicTranslations();
  char path[kMax_path_length];
  if (PathJoin(path, DataDirectory(), "TRNSLATE.TXT") != 0) return;
  FILE* f = VXfopen(path, "rt");
  if (!f) return;
  char line[kData_line_size];
  while (GetDataLine(f, line)) {
    char* p = line;
    tFlic_translation t{};
    t.descriptor_index = RowOfName(f, path, NextToken(&p));
    t.x = atoi(NextToken(&p));
    t.y = atoi(NextToken(&p));
    t.font = atoi(NextToken(&p));
    const char* alignment = NextToken(&p);
    t.alignment = *alignment == 'R' || *alignment == 'r'   ? kAlign_right
                  : *alignment == 'C' || *alignment == 'c' ? kAlign_centre
                                                           : kAlign_left;
    StrCopyBounded(t.text, p);
    // There are two overlay fonts.
    if (t.font != 0 && t.font != 1) RefuseLine(f, path, "a font other than 0 and 1");
    gTranslations.push_back(t);
  }
  fclose(f);
  for (int slot : kOverlay_fonts) LoadFont(slot);
}

int GetFlicTranslationCount() { return static_cast<int>(gTranslations.size()); }

void DrawFlicTexts(const tFlic_playback* playback) {
  for (const tFlic_translation& t : gTranslations) {
    if (t.descriptor_index != playback->descriptor_index) continue;
    const tFont* font = GetFont(kOverlay_fonts[t.font]);
    const int w = TextWidth(font, t.text);
    int x = playback->x + t.x;
    if (t.alignment == kAlign_right) x -= w;
    if (t.alignment == kAlign_centre) x -= w / 2;
    DrawText(playback->destination, x, playback->y + t.y, font, t.text, 0);
  }
}

void FreeFlicTranslations() { gTranslations.clear(); }
