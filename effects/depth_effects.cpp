// The track's depth-cue sets, fog on the materials, the depth shade tables,
// the horizon material, the view options and the camera wobble.
#include "effects/depth_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "effects/effects_hooks.h"
#include "effects/particles/smoke.h"
#include "effects/skid_marks.h"
#include "effects/sky.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/data/registries.h"
#include "game/data/render_options.h"
#include "game/hooks/up_calls.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/records/root_actors.h"
#include "game/world/scene_set_up.h"
#include "game/world/special_volumes.h"
#include "game/world/track_columns.h"
#include "game/world/track_loading.h"
#include "os/os.h"
#include "platform/screen.h"
#include "services/data_files.h"
#include "services/fatal_errors.h"
#include "services/helpers.h"

// Keeps the depth cue of the running race and turns it into fog settings on materials.
// InitDepthEffects loads the shade tables and the horizon material once, then InitRaceDepthEffects
// fills the current and default sets for each race. The current set drives the fog and the
// horizon's picture, the default set is what ResetDepthEffects goes back to, and a stash holds the
// alternative that an option switch swaps in. The camera wobble is separate: it is added to the
// camera's matrix before a view and subtracted after it, so the two calls must come in pairs.
tDepth_cue_set gDepth_cue_default;
tDepth_cue_set gDepth_cue_current;
int gPowerup_distortion = 0;

namespace {

constexpr eFatal_error kFatal_depth_table = static_cast<eFatal_error>(87);
constexpr eFatal_error kFatal_sky_material = static_cast<eFatal_error>(89);
// The shadows darken through rows 2..7 of DEPTHCUE.TAB.
constexpr int kMin_depthcue_rows = 8;
// RefuseDepthTable stops the program when the fog or acid fog table has fewer rows than this.
constexpr int kMin_line_rows = 2;
constexpr uint32_t kFog_colour = 0xF8F8F8;
// The camera-angle commands' step and limits (16-bit angle units).
constexpr int kField_of_view_step = 455;
constexpr int kWidest_field_of_view = 30947;
constexpr int kNarrowest_field_of_view = 1820;
constexpr int kDepth_message_ms = 500;
constexpr int kMessage_font = -4;

// The alternatives the two options switch to: a depth set and a sky picture.
constexpr tDepth_cue_set kNo_depth_cue = {-1, 3, 3, 0, 0, 0, nullptr};
// Starts as no depth cue, so the first switch of the option turns the cue off and the second
// brings the race's own cue back.
tDepth_cue_set gDepth_cue_stash = kNo_depth_cue;
qv_pixelmap* gSky_stash = nullptr;

struct tDepth_table {
  const char* name;
  qv_pixelmap* table;
  int height_bit;
};
// The order must match the kDepth_table constants, which index this array directly.
tDepth_table gDepth_tables[kDepth_table_count] = {
    {"DEPTHCUE.TAB", nullptr, 0}, {"FOG.TAB", nullptr, 0}, {"ACIDFOG.TAB", nullptr, 0}, {"BLUEGIT.TAB", nullptr, 0}};
qv_material* gHorizon_material = nullptr;

// The camera wobble: the volume the camera is in and what was added to the
// camera's matrix, taken out again after the view.
const tSpecial_volume* gCamera_volume = nullptr;
qv_actor* gWobbled_camera = nullptr;
// Exactly what was last added to the camera, kept so that the same amounts can be subtracted;
// wobbling again before the undo would lose the earlier amounts.
float gWobble[9];

// Between races the sets still name the last track's sky, which went with
// it; the next race sets everything afresh from its options.
bool RaceOnShow() { return gProgram_state.track.world_actor != nullptr; }

bool CardDepthEffects() { return gCard_settings.depth_effects != 0; }

void ShowSkyOnHorizon() {
  // Null before InitDepthEffects and after ResetDepthEffectState, when there is nothing to show
  // the sky on.
  if (!gHorizon_material) return;
  gHorizon_material->colour_map = gDepth_cue_current.sky;
  QvMaterialUpdate(gHorizon_material, QV_MATU_ALL);
}

uint32_t CurrentFogColour() {
  switch (gDepth_cue_current.mode) {
    case 0:
      return 0;
    case 1:
      return kFog_colour;
    default:
      // Each component is cut to its low byte and packed as red, green, blue: 248, 248, 248 gives
      // 0xF8F8F8, the same as mode 1.
      return static_cast<uint32_t>((gDepth_cue_current.red & 0xFF) << 16 | (gDepth_cue_current.green & 0xFF) << 8 |
                                   (gDepth_cue_current.blue & 0xFF));
  }
}

// The depth cue of one material everywhere, but never on the sky itself.
void ApplyUnlessHorizon(qv_material* material) {
  if (material && material != gHorizon_material) ApplyDepthCueToMaterial(material);
}

void CopyCurrentToDefaults() {
  // Colour and sky are not copied, so the defaults keep their own.
  gDepth_cue_default.mode = gDepth_cue_current.mode;
  gDepth_cue_default.start = gDepth_cue_current.start;
  gDepth_cue_default.end = gDepth_cue_current.end;
}

// Both sets take mode, start, end and colour; each keeps its sky.
void SetBothDepthSets(const tDepth_cue_set& values) {
  for (tDepth_cue_set* set : {&gDepth_cue_current, &gDepth_cue_default}) {
    // The whole-struct assignment would overwrite the sky with the one in values, which is null in
    // the sets CycleDepthMode passes, so it is saved first and put back after.
    qv_pixelmap* sky = set->sky;
    *set = values;
    set->sky = sky;
  }
}

// One step of the depth start or end, as far as limit; the defaults follow.
int StepDepthValue(int32_t* current, int32_t* default_value, int step, int limit) {
  // The test comes before the step, so with steps of one the value stops on the limit: 12 goes to
  // 13 and 13 stays. A value already past the limit is left where it is, not pulled back.
  if (step > 0 ? *current < limit : *current > limit) *current += step;
  *default_value = *current;
  return *current;
}

// Every view camera's field of view by step, as far as limit; the race
// camera's new one.
int StepFieldOfView(int step, int limit) {
  int shown = 0;
  for (qv_actor* camera : {gCamera, gRace_camera}) {
    // A missing camera, or one without camera data, is skipped; if both are, the message shows 0.
    if (!camera || !camera->type_data) continue;
    auto* data = static_cast<qv_camera*>(camera->type_data);
    // The sum is taken as an int so that it cannot wrap in the narrower angle type before it is
    // clamped: 30700 + 455 is 31155, which becomes 30947, and 2000 - 455 is 1545, which becomes
    // 1820.
    const int next = static_cast<int>(data->field_of_view) + step;
    data->field_of_view = static_cast<qv_angle>(step > 0 ? std::min(next, limit) : std::max(next, limit));
    shown = data->field_of_view;
  }
  return shown;
}

// An 8-bit screen drawn without a card blends the sky through a table that
// gives every pixel back unchanged (entry (row, column) = column).
void BlendHorizonThroughIdentity() {
  qv_pixelmap* identity = QvPixelmapAllocate(QV_PMT_INDEX_8, 256, 256, nullptr, 0);
  if (!identity || !identity->pixels) FatalError(kFatal_out_of_memory, "HORIZON.MAT");
  // The start of the table's first row; rows lie row_bytes apart, which need not equal the width,
  // and base_x is added with the column below.
  auto* base = static_cast<uint8_t*>(identity->pixels) + static_cast<ptrdiff_t>(identity->base_y) * identity->row_bytes;
  for (int row = 0; row < 256; ++row)
    for (int column = 0; column < 256; ++column)
      base[static_cast<ptrdiff_t>(row) * identity->row_bytes + identity->base_x + column] =
          static_cast<uint8_t>(column);
  // The table is registered before the material refers to it, and the material is updated last so
  // that the update sees both the table and the new flag.
  QvTableAdd(identity);
  gHorizon_material->index_blend = identity;
  gHorizon_material->flags |= QV_MATF_PERSPECTIVE;
  QvMaterialUpdate(gHorizon_material, QV_MATU_ALL);
}

// A depth command's message as a head-up text (500 ms).
void ShowDepthMessage(const char* text) {
  if (gHeadup_calls.new_queueable_text)
    gHeadup_calls.new_queueable_text(kHeadup_key_message, 0, kDepth_message_ms, kMessage_font, text);
}
void ShowDepthMessage(const char* prefix, int number) {
  char text[64];
  snprintf(text, sizeof text, "%s%d", prefix, number);
  ShowDepthMessage(text);
}

// Adds sin(phase) x amplitude to count elements, each phase from the clock.
void AddWobble(float* out, const float* periods, const float* amplitudes, int count, uint32_t t) {
  // Each element is overwritten, not accumulated; the caller adds the results to the matrix. The
  // phase is cut to whole degrees: with t = 250 and a period of 200, 1.25 turns is 450 degrees,
  // which wraps to 90, so the element becomes its full amplitude.
  for (int i = 0; i < count; ++i) {
    const float degrees = std::trunc(std::fmod(static_cast<float>(t) / periods[i] * 360.0f, 360.0f));
    out[i] = std::sin(degrees * 3.14159265f / 180.0f) * amplitudes[i];
  }
}

}  // namespace

qv_pixelmap* GetDepthShadeTable(int which) {
  // Null for a number outside the table list, and also for a valid one while the tables are not
  // loaded.
  return which >= 0 && which < kDepth_table_count ? gDepth_tables[which].table : nullptr;
}

qv_pixelmap* LoadDepthShadeTable(const char* name, int* height_bit) {
  qv_pixelmap* table = LoadShadeTableByName(name);
  // A table that is missing, has no pixels or is not 8-bit goes back as it came, with height_bit
  // untouched; InitDepthEffects refuses the missing and the wrongly typed ones.
  if (!table || !table->pixels || table->type != QV_PMT_INDEX_8) return table;
  int bit = 0;
  // Finds the highest set bit of the height, that is, its base-two logarithm rounded down: 16 rows
  // give 4, and 20 rows give 4 as well.
  for (int b = 15; b >= 0; --b)
    if (table->height >> b & 1) {
      bit = b;
      break;
    }
  if (height_bit) *height_bit = bit;
  // Upside down in place, a row at a time through the row after the table.
  auto* base =
      static_cast<uint8_t*>(table->pixels) + static_cast<ptrdiff_t>(table->base_y) * table->row_bytes + table->base_x;
  const size_t row = table->width;
  // The outermost rows change places first and the two indices meet in the middle, so an odd
  // middle row stays put. Bytes are swapped one at a time, so no spare row is written, and only
  // width bytes of each row move, leaving any padding alone.
  for (int j = 0, k = table->height - 1; j < k; ++j, --k) {
    uint8_t* a = base + static_cast<ptrdiff_t>(j) * table->row_bytes;
    uint8_t* b = base + static_cast<ptrdiff_t>(k) * table->row_bytes;
    for (size_t x = 0; x < row; ++x) {
      const uint8_t swap = a[x];
      a[x] = b[x];
      b[x] = swap;
    }
  }
  return table;
}

qv_material* GetHorizonMaterial() { return gHorizon_material; }

namespace {

// A depth table of too few rows, named from its data folder.
[[noreturn]] void RefuseDepthTable(const tDepth_table& t, const char* why) {
  char path[kMax_path_length];
  // PathJoin returns 0 on success; if the full path cannot be built, the message falls back to the
  // bare file name.
  const bool named = PathJoin(path, DataDirectory(), "SHADETAB") == 0 && PathJoin(path, path, t.name) == 0;
  FatalErrorInFile(kFatal_file_corrupted, nullptr, named ? path : t.name, 0, false, why);
}

}  // namespace

void InitDepthEffects() {
  for (tDepth_table& t : gDepth_tables) {
    // The table comes back already turned upside down, so the row numbers used later count from
    // the file's last row.
    t.table = LoadDepthShadeTable(t.name, &t.height_bit);
    if (!t.table || t.table->type != QV_PMT_INDEX_8) FatalError(kFatal_depth_table);
    QvTableAdd(t.table);
  }
  // The row counts are checked once the whole list is loaded, and before anything below is built.
  if (gDepth_tables[kDepth_table_depthcue].table->height < kMin_depthcue_rows)
    RefuseDepthTable(gDepth_tables[kDepth_table_depthcue], "fewer than 8 rows");
  // The sparks' lines walk down these tables' rows: a single row would leave no step.
  for (int k : {kDepth_table_fog, kDepth_table_acidfog})
    if (gDepth_tables[k].table->height < kMin_line_rows) RefuseDepthTable(gDepth_tables[k], "fewer than 2 rows");
  BuildSmokeColourTable();
  gHorizon_material = LoadMaterialByName("HORIZON.MAT");
  if (!gHorizon_material) FatalError(kFatal_sky_material, "HORIZON.MAT");
  QvMaterialAdd(gHorizon_material);
  // This must follow the loading of the horizon material, because it writes to it without a null
  // check.
  if (gScreen_depth == 8 && !CardDepthEffects()) BlendHorizonThroughIdentity();
  BuildSkyActor(gHorizon_material);
}

void InitRaceDepthEffects(int mode, qv_pixelmap* sky, int start, int end, int red, int green, int blue) {
  // With no depth cue the distances get a fixed 3, whatever the caller passed, the same values
  // kNo_depth_cue holds.
  if (mode == -1) start = end = 3;
  gDepth_cue_default = {mode, start, end, red, green, blue, sky};
  gDepth_cue_current = gDepth_cue_default;
  // The horizon and the materials are set from the current set, so both steps must follow its
  // assignment.
  ShowSkyOnHorizon();
  if (CardDepthEffects()) ApplyDepthCueEverywhere();
  // Alternatives left from the previous race are dropped, so a switch cannot bring back its cue or
  // its sky.
  gDepth_cue_stash = kNo_depth_cue;
  gSky_stash = nullptr;
  gPowerup_distortion = 0;
}

void SwapDepthCueing() {
  tDepth_cue_set next = gDepth_cue_stash;
  if (next.mode == -1) next.start = next.end = 3;
  // The sky stays with the current set, because the sky option is swapped on its own by
  // SwapSkyTexture. The stash does take a copy of the sky pointer, but this line overrides it when
  // the stash comes back.
  next.sky = gDepth_cue_current.sky;
  gDepth_cue_stash = gDepth_cue_current;
  gDepth_cue_current = next;
}

void SwapSkyTexture() {
  qv_pixelmap* sky = gDepth_cue_current.sky;
  // When no alternative is stashed the current sky becomes null, and a second swap restores it.
  gDepth_cue_current.sky = gSky_stash;
  gSky_stash = sky;
}

void ResetDepthEffects() {
  // Mode, distances and sky return to the defaults while the colour stays as it is. Materials and
  // horizon are not touched here, so they keep their look until they are next updated.
  gDepth_cue_current.mode = gDepth_cue_default.mode;
  gDepth_cue_current.start = gDepth_cue_default.start;
  gDepth_cue_current.end = gDepth_cue_default.end;
  gDepth_cue_current.sky = gDepth_cue_default.sky;
}

void AdjustSkyToCamera() {}
void AdjustDepthCueToYon() {}

void ApplyDepthCueToMaterial(qv_material* material) {
  if (!material) return;
  const int mode = gDepth_cue_current.mode;
  if (mode == -1) {
    // Clearing the flag is enough to switch fog off; the old distances and colour stay in the
    // material until a mode from 0 to 2 rewrites them.
    material->flags &= ~QV_MATF_FOG_LOCAL;
  } else if (mode >= 0 && mode <= 2) {
    const float yon = GetYon();
    // Start and end are tenths of a power of ten, scaled by the far distance from GetYon. A start
    // of 10 puts the near edge of the fog at 0.1 x yon and a start of 3 at about 0.5 x yon; an end
    // of 0 puts the far edge at yon itself and an end of 3 at about 2 x yon. Because yon is
    // multiplied in here, a changed yon reaches a material only when the cue is applied to it
    // again.
    material->fog_min = std::pow(10.0f, -static_cast<float>(gDepth_cue_current.start) * 0.1f) * yon;
    material->fog_max = std::pow(10.0f, static_cast<float>(gDepth_cue_current.end) * 0.1f) * yon;
    material->fog_colour = CurrentFogColour();
    material->flags |= QV_MATF_FOG_LOCAL;
  }
  // Reached for a mode outside -1 to 2 as well, in which case the material is updated with its fog
  // fields unchanged.
  QvMaterialUpdate(material, QV_MATU_ALL);
}

void ForEachModelMaterial(qv_model* model, void (*fn)(qv_material* material)) {
  if (!model) return;
  // The faces are preferred, and the prepared groups serve a model that has none. A material
  // shared by several faces is passed once for each of them, so fn must bear being called
  // repeatedly on the same one; setting the fog does, as it assigns and does not accumulate.
  if (model->faces && model->nfaces) {
    for (int i = 0; i < model->nfaces; ++i)
      if (model->faces[i].material) fn(model->faces[i].material);
  } else if (model->prepared) {
    for (int g = 0; g < model->prepared->ngroups; ++g)
      if (model->prepared->groups[g].material) fn(model->prepared->groups[g].material);
  }
}

void ForEachActorTreeMaterial(qv_actor* actor, void (*fn)(qv_material* material)) {
  if (!actor) return;
  // The actor's own material comes first, then its model's, then its children by recursion, so the
  // depth of the tree is the depth of the call stack. The sibling link is read after the child's
  // visit, so fn must not unlink actors.
  if (actor->material) fn(actor->material);
  if (actor->type == QV_ACTOR_MODEL) ForEachModelMaterial(actor->model, fn);
  for (qv_actor* child = actor->children; child; child = child->next) ForEachActorTreeMaterial(child, fn);
}

void ApplyDepthCueEverywhere() {
  // The root holds the track, the cars at every level of detail and the
  // moving and hidden holders.
  ForEachActorTreeMaterial(gRoot_actor, ApplyUnlessHorizon);
  // The hook is optional; without it, just the car materials reached through the actor tree are
  // covered.
  if (gEffects_hooks.for_each_car_material) gEffects_hooks.for_each_car_material(ApplyUnlessHorizon);
  // These materials are looked up by name, and a name that is not registered is passed over.
  for (const char* name : {"GIBSLICK", "PEDSMEAR"})
    if (qv_material* m = QvMaterialFind(name)) ApplyDepthCueToMaterial(m);
  for (int i = 0; i < kSkid_mark_materials; ++i) ApplyUnlessHorizon(GetSkidMarkMaterial(i));
  for (const tMaterial_modifiers& row : gRace_info.material_modifiers) ApplyUnlessHorizon(row.material);
  ApplyUnlessHorizon(gDefault_track_material);
}

void SkyTextureSwitched() {
  if (!RaceOnShow()) return;
  SwapSkyTexture();
  // The default set follows the switch, otherwise ResetDepthEffects would bring the old sky back.
  gDepth_cue_default.sky = gDepth_cue_current.sky;
  // With a null sky the horizon keeps the picture it has. In a fresh race with nothing stashed,
  // the first switch therefore leaves the view unchanged and the second shows the original sky
  // again.
  if (gHorizon_material && gDepth_cue_current.sky) ShowSkyOnHorizon();
}

void DepthCueingSwitched() {
  if (!gHorizon_material || !RaceOnShow()) return;
  // The swap comes first because the three steps after it read the new current set. The defaults
  // must follow too, or ResetDepthEffects would undo the player's choice.
  SwapDepthCueing();
  CopyCurrentToDefaults();
  ShowSkyOnHorizon();
  if (CardDepthEffects()) ApplyDepthCueEverywhere();
}

void ApplyYonToCameras() { SetCameraProjection(); }

// Null while no alternative sky is stashed, as at the start of each race.
qv_pixelmap* GetStashedSky() { return gSky_stash; }
// A result of -1 means that the stashed alternative is no depth cue.
int GetStashedDepthMode() { return gDepth_cue_stash.mode; }

void IncreaseDepthStart() {
  // The helper changes both sets and returns the value now in force, so at the limit the message
  // repeats 13.
  ShowDepthMessage("Depth start increased to ",
                   StepDepthValue(&gDepth_cue_current.start, &gDepth_cue_default.start, 1, 13));
}
void DecreaseDepthStart() {
  ShowDepthMessage("Depth start reduced to ",
                   StepDepthValue(&gDepth_cue_current.start, &gDepth_cue_default.start, -1, 3));
}
// The end's two messages say what each does, not the other way round.
void IncreaseDepthEnd() {
  ShowDepthMessage("Depth end increased to ", StepDepthValue(&gDepth_cue_current.end, &gDepth_cue_default.end, 1, 13));
}
void DecreaseDepthEnd() {
  ShowDepthMessage("Depth end reduced to ", StepDepthValue(&gDepth_cue_current.end, &gDepth_cue_default.end, -1, 0));
}

void WidenCameraAngle() {
  // The number shown is in raw angle units, not degrees, and comes from the race camera when that
  // has camera data.
  ShowDepthMessage("Camera angle increased to ", StepFieldOfView(kField_of_view_step, kWidest_field_of_view));
}
void NarrowCameraAngle() {
  ShowDepthMessage("Camera angle decreased to ", StepFieldOfView(-kField_of_view_step, kNarrowest_field_of_view));
}

void CycleDepthMode() {
  const int mode = gDepth_cue_current.mode;
  // An unknown mode is left in force and copied to the defaults, with no message and no change to
  // the materials.
  if (mode < -1 || mode > 2) {
    gDepth_cue_default.mode = mode;
    return;
  }
  // Each step starts from no depth cue at all.
  SetBothDepthSets(kNo_depth_cue);
  if (CardDepthEffects()) ApplyDepthCueEverywhere();
  const char* message = "Depth effects disabled";
  switch (mode) {
    case 0:
      SetBothDepthSets({1, 10, 0, 248, 248, 248, nullptr});
      message = "Fog mode";
      break;
    case 1: {
      ShowSkyOnHorizon();
      const int32_t* colour = gProgram_state.fog_colour;
      // The colour comes from the program state's fog colour, while the distances match those of
      // mode 1.
      SetBothDepthSets({2, 10, 0, colour[0], colour[1], colour[2], nullptr});
      message = "Colour Fog mode";
      break;
    }
    // Nothing more to set: the cleared sets and the first message already describe the disabled
    // state.
    case 2:
      break;
    default:
      SetBothDepthSets({0, 8, 0, 0, 0, 0, nullptr});
      message = "Darkness mode";
      break;
  }
  if (CardDepthEffects()) ApplyDepthCueEverywhere();
  ShowDepthMessage(message);
}

void DoSpecialCameraEffect(qv_actor* camera, const qv_matrix34* camera_matrix) {
  const qv_vector3 at{{camera_matrix->m[3][0], camera_matrix->m[3][1], camera_matrix->m[3][2]}};
  // The volume is looked up before the early returns, so GetCameraSpecialVolume is up to date even
  // when the camera cannot wobble.
  gCamera_volume = FindSpecialVolume(&at, 0);
  if (!camera || camera->t.type != QV_TRANSFORM_MATRIX34) return;
  const uint32_t t = OsClockMs();
  // The volume's wobble fills six elements, so the last three must be zero here or an earlier
  // nine-element wobble would leak into the matrix.
  std::memset(gWobble, 0, sizeof gWobble);
  // The power-up's distortion takes precedence over the volume's, and the two are never added
  // together.
  if (gPowerup_distortion) {
    static constexpr float kPeriods[9] = {550, 700, 200, 100, 1300, 500, 800, 1500, 300};
    static constexpr float kAmplitudes[9] = {0.03f, 0.03f, 0.03f, 0.2f, 0.07f, 0.03f, 0.02f, 0.03f, 0.01f};
    AddWobble(gWobble, kPeriods, kAmplitudes, 9, t);
  } else if (gCamera_volume && gCamera_volume->camera_effect_index == 0) {
    static constexpr float kPeriods[6] = {3000, 3000, 4000, 2200, 3300, 3100};
    static constexpr float kAmplitudes[6] = {0.02f, 0.02f, 0.02f, 0.15f, 0.05f, 0.02f};
    AddWobble(gWobble, kPeriods, kAmplitudes, 6, t);
  } else {
    return;
  }
  // Indices 0 to 8 cover the matrix's first three rows, index 5 being row 1, column 2. Row 3, the
  // position, is left alone, so the view is skewed but the camera does not move.
  for (int i = 0; i < 9; ++i) camera->t.t.mat.m[i / 3][i % 3] += gWobble[i];
  gWobbled_camera = camera;
}

void UndoSpecialCameraEffect(qv_actor* camera) {
  // A camera that was not wobbled is left alone. Clearing the pointer below makes a second call
  // harmless, as it would otherwise subtract the wobble twice.
  if (!camera || camera != gWobbled_camera) return;
  for (int i = 0; i < 9; ++i) camera->t.t.mat.m[i / 3][i % 3] -= gWobble[i];
  gWobbled_camera = nullptr;
}

const tSpecial_volume* GetCameraSpecialVolume() { return gCamera_volume; }

void ResetDepthEffectState() {
  gDepth_cue_default = {};
  gDepth_cue_current = {};
  gDepth_cue_stash = kNo_depth_cue;
  gSky_stash = nullptr;
  gSky_horizontal_angle = gSky_vertical_angle = gSky_horizon_angle = 0;
  // The pointers are forgotten here, not released, and GetDepthShadeTable returns null until
  // InitDepthEffects runs again.
  for (tDepth_table& t : gDepth_tables) t.table = nullptr, t.height_bit = 0;
  gHorizon_material = nullptr;
  gCamera_volume = nullptr;
  gPowerup_distortion = 0;
  // With no wobbled camera recorded, a late undo does nothing, so the old amounts in gWobble need
  // no clearing.
  gWobbled_camera = nullptr;
  ResetSkyState();
}
