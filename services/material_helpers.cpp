// Material copies and clones, translucency, texture hints and shade tables.
#include "services/material_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/qv_core.h"
#include "engine/core/qv_token.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/pixelmap/qv_pixelmap_files.h"
#include "engine/scene/qv_material.h"
#include "services/data_files.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/loader_hooks.h"
#include "services/storage_spaces.h"
#include "services/texture_conversion.h"

namespace {

// Number put into the next renamed clone's identifier; it rises only when CloneMaterial renames,
// so those suffixes do not repeat until ResetCloneCounter.
int gClone_count = 0;

// Opacity token lists of the 16-bit screens: 64, 128 and 192 in 16.16 fixed point.
const qv_token_value kOpacity_25[] = {{BLEND_B, QvValueInt(1)}, {OPACITY_X, QvValueInt(0x00400000)}, {0, {}}};
const qv_token_value kOpacity_50[] = {{BLEND_B, QvValueInt(1)}, {OPACITY_X, QvValueInt(0x00800000)}, {0, {}}};
const qv_token_value kOpacity_75[] = {{BLEND_B, QvValueInt(1)}, {OPACITY_X, QvValueInt(0x00C00000)}, {0, {}}};

// Without the hook the answer is 0, and SetMaterialTranslucency then takes the opacity token lists
// instead of a blend table.
int ScreenIs8Bit() { return gLoader_hooks.screen_pixel_type && gLoader_hooks.screen_pixel_type() == QV_PMT_INDEX_8; }

int OptionOn(int (*option)()) { return option ? option() : 1; }

const tTexture_hint* FindHint(const char* name) {
  // A texture without an identifier matches no hint, and neither does any texture while the hook
  // is not set.
  if (!name || !gLoader_hooks.texture_hints) return nullptr;
  for (const tTexture_hint* h = gLoader_hooks.texture_hints(); h; h = h->next)
    if (h->name && StrCaseCompare(h->name, name) == 0) return h;
  return nullptr;
}

// The palette entry nearest a colour (squared distance, lowest index on ties), 0 included.
int NearestEntry(const uint32_t (&palette)[256], int r, int g, int b) {
  int best = 0;
  int best_distance = INT32_MAX;
  for (int i = 0; i < 256; ++i) {
    int dr = r - static_cast<int>(palette[i] >> 16 & 0xFF), dg = g - static_cast<int>(palette[i] >> 8 & 0xFF),
        db = b - static_cast<int>(palette[i] & 0xFF);
    int d = dr * dr + dg * dg + db * db;
    if (d < best_distance) best_distance = d, best = i;
  }
  return best;
}

// The blend of row t along the curve through (0,0) (.25,c1) (.5,c2) (.75,c3) (1,1).
float Curve(float t, float c1, float c2, float c3) {
  if (t < 0.25f) return 4 * t * c1;
  // Each piece is a straight line that meets its neighbours at the quarter points. With c1 = 0.2
  // and c2 = 0.6, t = 0.375 gives 0.2 + 4 * 0.125 * 0.4 = 0.4.
  if (t < 0.5f) return c1 + 4 * (t - 0.25f) * (c2 - c1);
  if (t < 0.75f) return c2 + 4 * (t - 0.5f) * (c3 - c2);
  // Measured back from the end, so t = 1 gives exactly 1 whatever c3 is, and t = 0.75 gives c3.
  return 1 - 4 * (1 - t) * (1 - c3);
}

int Component(float v) { return static_cast<int>(std::clamp(std::trunc(v), -1.0e6f, 1.0e6f)); }

}  // namespace

// Pointers are copied, not what they point to: dst then shares src's colour map and identifier
// string. index_blend and extra_prim are left as dst had them, so a caller that wants them must
// copy them itself.
qv_material* CopyMaterialFields(qv_material* dst, const qv_material* src) {
  dst->flags = src->flags;
  dst->ka = src->ka;
  dst->kd = src->kd;
  dst->ks = src->ks;
  dst->power = src->power;
  dst->colour = src->colour;
  dst->index_base = src->index_base;
  dst->index_range = src->index_range;
  dst->index_shade = src->index_shade;
  dst->colour_map = src->colour_map;
  dst->map_transform = src->map_transform;
  dst->identifier = src->identifier;
  return dst;
}

qv_material* CloneMaterial(const qv_material* src, int rename) {
  qv_material* m = QvMaterialAllocate(nullptr);
  if (!m) return nullptr;
  // The clone has a name of its own (or none), never src's.
  char* own_identifier = m->identifier;
  CopyMaterialFields(m, src);
  m->identifier = own_identifier;
  m->index_blend = src->index_blend;
  if (rename) {
    char name[kMax_path_length];
    // A source called "WHEEL" with the counter at 3 yields "WHEEL(3)". The text is built in a
    // local buffer, so the material needs the duplicate made below.
    snprintf(name, sizeof name, "%s(%d)", src->identifier ? src->identifier : "", gClone_count++);
    m->identifier = QvResStrDup(m, name);
  }
  return QvMaterialAdd(m);
}

void ResetCloneCounter() { gClone_count = 0; }

void MakeBlendTableName(int percent, char* buffer, size_t size) {
  // The number in the name runs opposite to percent: 25 asks for BLEND75.TAB.
  snprintf(buffer, size, "BLEND%d.TAB", 100 - percent);
}

void SetMaterialTranslucency(qv_material* material, int percent) {
  // Any other percentage leaves the material exactly as it was; 0 and 100 both mean opaque.
  if (percent != 0 && percent != 25 && percent != 50 && percent != 75 && percent != 100) return;
  const bool opaque = percent == 0 || percent == 100;
  if (ScreenIs8Bit()) {
    if (opaque) {
      material->index_blend = nullptr;
      return;
    }
    char name[16];
    MakeBlendTableName(percent, name, sizeof name);
    // A table already registered is reused; otherwise it is loaded into the general storage, which
    // outlives the material. If neither gives one, index_blend becomes NULL, the same as for an
    // opaque material.
    qv_pixelmap* table = QvTableFind(name);
    if (!table && gLoader_hooks.general_storage)
      if (tStorage_space* general = gLoader_hooks.general_storage()) table = LoadSingleShadeTable(general, name);
    material->index_blend = table;
    return;
  }
  // The whole token list is replaced, so other tokens the material carried are dropped. The three
  // lists are constants shared between materials: nothing may write to or free them through
  // extra_prim.
  material->extra_prim = opaque          ? nullptr
                         : percent == 25 ? const_cast<qv_token_value*>(kOpacity_25)
                         : percent == 50 ? const_cast<qv_token_value*>(kOpacity_50)
                                         : const_cast<qv_token_value*>(kOpacity_75);
}

// Looks at both forms SetMaterialTranslucency can leave behind, whatever the screen type. An
// opacity token counts by being there; its value is not read.
int HasTranslucency(const qv_material* material) {
  if (material->index_blend) return 1;
  for (const qv_token_value* tv = material->extra_prim; tv && tv->t != QV_TOKEN_END; ++tv)
    if (tv->t == OPACITY_X) return 1;
  return 0;
}

void ApplyTextureHintsToMaterials(qv_material* const* materials, int count) {
  for (int i = 0; i < count; ++i) {
    qv_material* m = materials[i];
    if (!m) continue;
    if (m->colour_map) {
      const tTexture_hint* hint = FindHint(m->colour_map->identifier);
      if (OptionOn(gLoader_hooks.texture_filtering)) {
        // Options only add flags here; one that is off does not clear a flag the material already
        // has. The map offset depends on filtering being on, but not on bit 0: hint flags 9 give
        // an offset without interpolation.
        if (!hint || !(hint->flags & 1)) m->flags |= QV_MATF_MAP_INTERPOLATION;
        if (hint && (hint->flags & 8)) m->map_transform.m[2][0] = m->map_transform.m[2][1] = 0.02f;
      }
      if (OptionOn(gLoader_hooks.texture_antialiasing)) m->flags |= QV_MATF_MAP_ANTIALIASING;
      if (OptionOn(gLoader_hooks.texture_perspective)) m->flags |= QV_MATF_PERSPECTIVE;
    }
    // Done for materials without a texture too: full ambient with no diffuse or specular part.
    m->ka = 1.0f;
    m->kd = 0.0f;
    m->ks = 0.0f;
    m->flags = (m->flags & ~QV_MATF_PRELIT) | QV_MATF_LIT;
  }
}

void MakeShadeTableName(int r, int g, int b, char* buffer, size_t size) {
  auto letters = [](int v, char* out) {
    v = std::clamp(v, 0, 255);
    // Two letters from A to P spell one component in base 16: 200 is 12 * 16 + 8, hence "MI".
    // Colour 200, 0, 255 is named stMIAAPP.TAB.
    out[0] = static_cast<char>('A' + v / 16);
    out[1] = static_cast<char>('A' + v % 16);
  };
  // Exactly full: 2 for the prefix, 6 letters, 4 for the extension and the terminator, which the
  // memcpy of 5 brings along.
  char name[13] = "st";
  letters(r, name + 2);
  letters(g, name + 4);
  letters(b, name + 6);
  memcpy(name + 8, ".TAB", 5);
  snprintf(buffer, size, "%s", name);
}

qv_pixelmap* BuildShadeTable(int rows, const qv_pixelmap* palette, int r, int g, int b, float c1, float c2, float c3,
                             float brightness) {
  rows = std::max(rows, 1);
  char name[16], path[kMax_path_length];
  MakeShadeTableName(r, g, b, name, sizeof name);
  // The second join extends path in place, which PathJoin allows. If either fails, the table is
  // neither looked for on disk nor saved, but is still built.
  bool have_path = PathJoin(path, DataDirectory(), "SHADETAB") == 0 && PathJoin(path, path, name) == 0;
  qv_pixelmap* table = have_path && FileExists(path) ? QvPixelmapLoad(path) : nullptr;
  // The name says nothing of the height: a cached table of another height is
  // built again, so no caller indexes rows the table does not have.
  if (table && (table->type != QV_PMT_INDEX_8 || table->width != 256 || table->height != rows || !table->pixels)) {
    QvPixelmapFree(table);
    table = nullptr;
  }
  if (!table) {
    table = QvPixelmapAllocate(QV_PMT_INDEX_8, 256, rows, nullptr, 0);
    if (!table) FatalError(kFatal_generated_shade_table);
    table->identifier = QvResStrDup(table, name);
    // Entries past the palette's height, or all of them without a palette, stay black.
    uint32_t colours[256] = {};
    for (int i = 0; palette && i < 256 && i < palette->height; ++i)
      colours[i] = QvPixelmapPixelQuery(const_cast<qv_pixelmap*>(palette), 0, i) & 0xFFFFFF;
    const int target[3] = {std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)};
    for (int i = 0; i < 256; ++i) {
      // Brightness scales the palette colour only, not the target. Results above 255 are not cut;
      // they simply match whichever entry is nearest.
      const float base[3] = {std::trunc(static_cast<float>(colours[i] >> 16 & 0xFF) * brightness),
                             std::trunc(static_cast<float>(colours[i] >> 8 & 0xFF) * brightness),
                             std::trunc(static_cast<float>(colours[i] & 0xFF) * brightness)};
      for (int j = 0; j < rows; ++j) {
        // A single row goes straight to the target colour, which also avoids dividing by zero.
        // Otherwise row 0 is the scaled palette colour and the last row the target.
        float t = rows == 1 ? 1.0f : static_cast<float>(j) / static_cast<float>(rows - 1);
        float k = Curve(t, c1, c2, c3);
        int wanted[3];
        for (int c = 0; c < 3; ++c) wanted[c] = Component((1 - k) * base[c] + k * static_cast<float>(target[c]));
        // Columns are palette entries and rows are shades; row_bytes is used because a row may be
        // stored wider than 256. Each cell searches the full palette, so 64 rows cost 64 * 256 *
        // 256 = 4194304 comparisons.
        static_cast<uint8_t*>(table->pixels)[static_cast<ptrdiff_t>(j) * table->row_bytes + i] =
            static_cast<uint8_t>(NearestEntry(colours, wanted[0], wanted[1], wanted[2]));
      }
    }
    if (have_path) SavePixelmapFile(path, table);  // a failed write is logged; the table is still used
  }
  // Loaded and newly built tables are both registered, so QvTableFind can reach either.
  QvTableAdd(table);
  return table;
}

qv_pixelmap* BuildShadeTableUnscaled(int rows, const qv_pixelmap* palette, int r, int g, int b, float c1, float c2,
                                     float c3) {
  // Called ahead of the build because BuildShadeTable makes no such call itself, even when it has
  // to compute every cell.
  KeepServicesAlive();
  return BuildShadeTable(rows, palette, r, g, b, c1, c2, c3, 1.0f);
}
