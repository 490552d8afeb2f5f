// PEDS\SETTINGS.TXT: distances, scoring, the giblets, the move styles and
// the groups of personalities, read once at start-up.
#include <cmath>
#include <cstring>

#include "ai/peds/ped_spawn.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/memory_classes.h"

tPed_settings gPed_settings = {};

namespace {

// A random turn interval's size in seconds at most (in ms it still fits an
// int). Below 0 is taken: such a turn is due at once.
constexpr float kMax_turn_interval_s = 1000000.0f;

template <typename T>
T* AllocatePedTable(int count, const char* source) {
  return count > 0 ? static_cast<T*>(CallocOrFatal(static_cast<uint32_t>(count), sizeof(T), kMem_misc_poly_ped, source))
                   : nullptr;
}

// A giblet model: scale, colour index base, red green blue, model name (a
// line each). The model is scaled and its material takes the colour.
void ReadGibletModel(FILE* f, tGiblet_model* g, float extra_scale) {
  const float scale = ReadFloat(f);
  const int base = ReadInt(f);
  int r = 0, gr = 0, b = 0;
  ReadThreeInts(f, &r, &gr, &b);
  char name[kData_line_size] = "";
  ReadString(f, name, sizeof name);
  g->scale = scale;
  g->colour_base = base;
  g->colour = static_cast<uint32_t>((r & 255) << 16 | (gr & 255) << 8 | (b & 255));
  g->model = QvModelFind(name);
  if (!g->model) FatalErrorAtLine(f, nullptr, 169, name);
  QuilmScaleModelUniform(g->model, scale * extra_scale);
  if (qv_material* m = g->model->nfaces > 0 ? g->model->faces[0].material : nullptr) {
    m->index_base = static_cast<uint8_t>(base);
    m->index_range = 1;
    m->colour = g->colour;
    QvMaterialUpdate(m, QV_MATU_ALL);
  }
}

void ReadGibletSettings(FILE* f, const char* source) {
  tGiblet_settings& g = gPed_settings.giblets;
  g.first_kind = ReadInt(f);
  ReadDebrisClumping(f, &g.clumping);
  ReadDebrisMotion(f, &g.motion);
  ReadTimeRange(f, &g.life);
  g.kind_count = ReadRecordCount(f, source, 5);
  g.kinds = AllocatePedTable<tGiblet_kind>(g.kind_count, source);
  for (int k = 0; k < g.kind_count; ++k) {
    tGiblet_kind& kind = g.kinds[k];
    ReadInt(f);  // unused
    kind.min_fraction = ReadFloat(f);
    kind.fraction_per_piece = ReadFloat(f);
    kind.max_pieces = static_cast<uint8_t>(ReadInt(f));
    // The kind holds room for three models.
    const int models = ReadInt(f);
    if (models < 0 || models > kMax_giblet_models) RefusePedFile(f, source, "more than 3 giblet models");
    kind.model_count = static_cast<uint8_t>(models);
    const float extra = k == g.kind_count - 1 ? 0.75f : 1.0f;
    for (int m = 0; m < kind.model_count; ++m) ReadGibletModel(f, &kind.models[m], extra);
  }
  for (tExplosion_list& list : g.flashes) ReadExplosionList(f, source, &list);
  ReadSpillSpec(f, &g.spill);
  g.bleed_spray_count = ReadInt(f);
  g.bleed_interval_ms = ReadInt(f);
  g.bleed_counter = ReadInt(f);
  ReadDebrisClumping(f, &g.bleed_clumping);
  ReadDebrisMotion(f, &g.bleed_motion);
  ReadTimeRange(f, &g.bleed_life);
  ReadGibletModel(f, &g.bleed_model, 1.0f);
}

// A value that a conversion to whole units must be able to hold; one outside
// lo..hi (NaN and the infinities included) is refused.
float ReadFloatInRange(FILE* f, const char* source, float lo, float hi, const char* what) {
  const float v = ReadFloat(f);
  if (!(v >= lo && v <= hi)) RefusePedFile(f, source, what);
  return v;
}

// A walking speed in the file's units to the walking move's frame period.
int32_t WalkingPeriod(FILE* f, const char* source) {
  float v = ReadFloat(f);
  if (v == 0.0f || !std::isfinite(v)) RefusePedFile(f, source, "a walking speed of 0");
  double period = 1000.0 / (double(v) * 30.0);
  return static_cast<int32_t>(std::fmax(-2.0e9, std::fmin(period, 2.0e9)));
}

}  // namespace

void RefusePedFile(FILE* f, const char* source, const char* what) { RefuseLine(f, source, what); }

void ReadPedSettingsFile(FILE* f, const char* source) {
  FreePedSettings();
  tPed_settings& s = gPed_settings;
  s.activation_distance = ReadFloat(f);
  s.activation_height = 0.6f * s.activation_distance;
  s.no_pop_distance = ReadFloat(f);
  s.no_pop_height = 0.6f * s.no_pop_distance;
  // Any angle has its cosine: past 90 degrees walls are ground too.
  const qv_angle slope = QvAngleFromUnits(ReadFloat(f) * 182.0f);
  s.walkable_cosine = std::cos(QvAngleToRadians(slope));
  const float near = ReadFloat(f), far = ReadFloat(f);
  s.steer_near_squared = near * near;
  s.steer_far_squared = far * far;
  s.bone_body_value = ReadFloat(f);
  ReadThreeInts(f, &s.kill_credits[0], &s.kill_credits[1], &s.kill_credits[2]);
  ReadThreeInts(f, &s.kill_time_bonus[0], &s.kill_time_bonus[1], &s.kill_time_bonus[2]);
  s.damage_unit = ReadInt(f);
  s.limb_loss_chance = ReadInt(f);
  s.impact_divisor = ReadFloat(f);
  // Impact damage divides by it.
  if (s.impact_divisor == 0.0f) RefusePedFile(f, source, "an impact divisor of 0");
  s.car_hit_factor = ReadFloat(f);
  ReadGibletSettings(f, source);

  s.move_style_count = ReadRecordCount(f, source, 5);
  s.move_styles = AllocatePedTable<tPed_move_params>(s.move_style_count, source);
  for (int i = 0; i < s.move_style_count; ++i) {
    tPed_move_params& m = s.move_styles[i];
    for (int32_t* ms : {&m.turn_min_ms, &m.turn_max_ms})
      *ms = static_cast<int32_t>(ReadFloatInRange(f, source, -kMax_turn_interval_s, kMax_turn_interval_s,
                                                  "a turn interval outside -1000000 to 1000000 seconds") *
                                 1000.0f);
    // Any angle is taken as its 16-bit angle (degrees x 182, wrapping past a
    // full turn and below 0), as the walkable slope is.
    m.max_turn = QvAngleFromUnits(ReadFloat(f) * 182.0f);
    m.speed_min = WalkingPeriod(f, source);
    m.speed_max = WalkingPeriod(f, source);
  }
  s.group_count = ReadRecordCount(f, source, 1);
  s.groups = AllocatePedTable<tPed_group>(s.group_count, source);
  for (int i = 0; i < s.group_count; ++i) {
    tPed_group& g = s.groups[i];
    g.count = ReadRecordCount(f, source, 1);
    g.names = AllocatePedTable<char[kPed_name_size]>(g.count, source);
    for (int k = 0; k < g.count; ++k) {
      char name[kData_line_size] = "";
      ReadString(f, name, sizeof name);
      if (!name[0] || strlen(name) >= kPed_name_size)
        RefusePedFile(f, source, "a personality name that is empty or longer than 16 characters");
      memcpy(g.names[k], name, strlen(name) + 1);
    }
  }
  SetPedTableSizes(s.move_style_count, s.group_count);
}

void FreePedSettings() {
  tPed_settings& s = gPed_settings;
  tGiblet_settings& g = s.giblets;
  if (g.kinds) QvMemFree(g.kinds);
  for (tExplosion_list& list : g.flashes) FreeExplosionList(&list);
  for (int i = 0; i < s.group_count; ++i)
    if (s.groups[i].names) QvMemFree(s.groups[i].names);
  if (s.groups) QvMemFree(s.groups);
  if (s.move_styles) QvMemFree(s.move_styles);
  s = {};
  SetPedTableSizes(0, 0);
}
