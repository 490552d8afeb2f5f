// Power-ups: POWERUP.TXT, collecting, starting and ending, the held slots,
// item 21, the head-up icons and the repulsion rings.
#include "cars/powerups.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "cars/car_animation.h"
#include "engine/core/qv_core.h"
#include "engine/math/qv_convert.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/data/general_parameters.h"
#include "game/data/options.h"
#include "game/data/registries.h"
#include "game/drawing/drawing_2d.h"
#include "game/drawing/fonts.h"
#include "game/drawing/graf_data.h"
#include "game/hooks/up_calls.h"
#include "game/net/net_items.h"
#include "game/net/net_messages.h"
#include "game/net/net_player_list.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_progress.h"
#include "game/records/root_actors.h"
#include "game/replay/replay_recording.h"
#include "game/world/scene_set_up.h"
#include "platform/screen.h"
#include "services/binary_io.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/key_state.h"
#include "services/material_helpers.h"
#include "services/memory_classes.h"

// Loads the power-up records and runs them from pick-up to end. CollectPowerup either starts a
// record at once or puts it in a held slot, which TickPowerupTimers switches on and off with the
// use key. StartPowerup ends rivals of the same group, runs the got handler, stamps the times and
// tells the other players; EndActive undoes this. A non-zero start_time marks a running record,
// and the local car's powerup_end_times follows it. The records must be loaded and the held slots
// cleared before anything is collected, and BuildRepulseRings must have run before rings can show.
tPowerup_record* gPowerup_array = nullptr;
int gNumber_of_powerups = 0;

namespace {

constexpr eFatal_error kFatal_cant_find_file = 117;
constexpr int kNo_handler_text = 190;
constexpr int kDebug_text = 192;
constexpr uint32_t kDebug_text_ms = 1000;
constexpr int kUse_held_command = 61;
constexpr uint32_t kName_ms = 3000;
constexpr uint32_t kHeld_list_ms = 3000;
// Four phases of 100 ms each, so a head-up background opens or closes in 400 ms.
constexpr uint32_t kHeadup_phase_ms = 100;
constexpr uint32_t kEffect_life_ms = 700;
constexpr int kRing_pairs = 51;
constexpr int kRing_directions = 5;

const char* const kBackground_names[3] = {"CIRCLES", "SQUARES", "DIAMONDS"};

// A ring effect between two points. It keeps pointers to the points, not copies, so both must stay
// valid for as long as it is shown.
struct tPowerup_effect {
  uint32_t start_time;  // 0: free
  const qv_vector3* from;
  const qv_vector3* to;
  qv_actor* actor;
  int translucency;  // -1: not set yet
  qv_material* material;
  float inner_radius;
  float outer_radius;
};

struct tPowerup_module {
  qv_pixelmap* backgrounds[3] = {};
  int frame_width = 0;
  // Record indices, with -1 for an empty slot. As 0 is a real record, zeroed slots are not empty
  // ones: ClearHeldPowerups must run first.
  int held[kHeld_powerup_slots];
  // A slot number, not a record index; -1 when nothing is held.
  int selected = -1;
  int switched_on = 0;
  // Set when the selection changes with the key perhaps still down: the key must be seen up before
  // it can start anything.
  int wait_for_release = 0;
  int held_list_shown = 0;
  uint32_t held_list_hide_time = 0;
  tPowerup_headup headups[kHeld_powerup_slots] = {};
  int headup_count = 0;
  tPowerup_effect effects[kPowerup_effect_slots] = {};
  qv_pixelmap* repulse = nullptr;
  int starts = 0;   // StartPowerup calls so far: a handler's nested start shows
  int nesting = 0;  // StartPowerup calls running now (a handler may start another)
};
tPowerup_module gPowerups;

tCar_spec* LocalCar() { return &gProgram_state.player_car; }
bool NetGame() { return gNet_mode != eNet_mode_none; }
int IndexOf(const tPowerup_record* powerup) { return static_cast<int>(powerup - gPowerup_array); }
bool InRange(int index) { return index >= 0 && index < gNumber_of_powerups; }

// Game time, never 0 (0 marks an inactive record).
uint32_t Now() { return std::max<uint32_t>(GetGameTime(), 1u); }

void ShowText(uint32_t ms, const char* text) { gHeadup_calls.new_queueable_text(4, 0, static_cast<int>(ms), -4, text); }

void SendPowerupItem(uint32_t player_id, int index, int32_t time, int32_t kind) {
  // Callers need not ask whether this is a network game; outside one, nothing is packed or sent.
  if (!NetGame()) return;
  uint8_t bytes[kPowerup_item_size];
  PackPowerupItem({player_id, index, time, kind}, bytes);
  NetSendGuaranteedItemToAll(bytes);
}

// ---------------------------------------------------------------- head-up list
tPowerup_headup* FindHeadup(const tPowerup_record* powerup) {
  for (int i = 0; i < gPowerups.headup_count; ++i)
    if (gPowerups.headups[i].powerup == powerup) return &gPowerups.headups[i];
  return nullptr;
}

void AddHeadup(tPowerup_record* powerup) {
  // A power-up started again while listed keeps its place and jumps to phase 4, fully open,
  // without a second icon.
  if (tPowerup_headup* entry = FindHeadup(powerup)) {
    entry->phase = 4;
    entry->direction = 1;
    return;
  }
  // When the list is full the power-up still runs; it only has no icon.
  if (gPowerups.headup_count < kHeld_powerup_slots)
    gPowerups.headups[gPowerups.headup_count++] = {powerup, 0, 1, Now()};
}

void HideHeadup(const tPowerup_record* powerup) {
  // Closing begins at phase 3 and counts down. The entry stays listed until DrawPowerupIcons takes
  // it below 0, so it outlives the power-up for a moment.
  if (tPowerup_headup* entry = FindHeadup(powerup)) *entry = {entry->powerup, 3, -1, Now()};
}

void RemoveHeadup(int i) {
  // Moves the later entries down to keep their order. The next entry now has index i, so a loop
  // that removes must not step on.
  std::copy(gPowerups.headups + i + 1, gPowerups.headups + gPowerups.headup_count, gPowerups.headups + i);
  --gPowerups.headup_count;
}

// ---------------------------------------------------------------- held slots
int LowestHeldSlot() {
  for (int i = 0; i < kHeld_powerup_slots; ++i)
    if (gPowerups.held[i] >= 0) return i;
  return -1;
}

// The selected power-up is given up: ended when use-counted or switched on.
void SwitchAwaySelected() {
  // Needs a selected, filled slot: with selected at -1 this would read in front of the array.
  tPowerup_record* powerup = &gPowerup_array[gPowerups.held[gPowerups.selected]];
  if (powerup->held_kind < 0 || gPowerups.switched_on) EndPowerup(powerup);
  gPowerups.switched_on = 0;
  // Without this, a key still held down would start the newly selected power-up at once.
  gPowerups.wait_for_release = 1;
}

// The selected slot is used up.
void EmptySelectedSlot() {
  gPowerups.held[gPowerups.selected] = -1;
  // Moves on to the lowest filled slot, or to -1 when this was the last one.
  gPowerups.selected = LowestHeldSlot();
  gPowerups.switched_on = 0;
  gPowerups.wait_for_release = 1;
}

// The name of a held power-up; the timer freeze's "running/frozen" pair shows
// the half that fits the clock now.
void ShowHeldName(const tPowerup_record* powerup) {
  char text[kPowerup_name_size];
  StrCopyBounded(text, powerup->name);
  if (powerup->handler == kTimer_freeze_handler) {
    if (char* slash = strchr(text, '/')) {
      if (gRace_progress.clock_frozen)
        memmove(text, slash + 1, strlen(slash + 1) + 1);
      else
        *slash = '\0';
    }
  }
  ShowText(kName_ms, text);
}

void SelectHeld(int step) {
  // The list is shown even when there is nothing to select.
  gPowerups.held_list_shown = 1;
  gPowerups.held_list_hide_time = Now() + kHeld_list_ms;
  if (gPowerups.selected < 0) return;
  for (int n = 1; n < kHeld_powerup_slots; ++n) {
    // Adding the slot count keeps a backward step from going negative: from slot 0, step -1
    // reaches the last slot.
    const int slot = (gPowerups.selected + step * n + kHeld_powerup_slots) % kHeld_powerup_slots;
    if (gPowerups.held[slot] < 0) continue;
    // Done only once another filled slot is found, so stepping with a single held power-up does
    // not end it.
    SwitchAwaySelected();
    gPowerups.selected = slot;
    return;
  }
}

// ---------------------------------------------------------------- ending
void EndActive(tPowerup_record* powerup) {
  if (powerup->start_time) DiagnosticPrintf("Power-up %d (%s) ends at %u ms", IndexOf(powerup), powerup->name, Now());
  // The lose runs only for a record that is running, so an end without a start undoes nothing. It
  // is given the car stored at the start.
  if (powerup->start_time && powerup->lose) powerup->lose(powerup, powerup->car);
  if (powerup->flags & kPowerup_replayed) PipePowerupLost(powerup, powerup->car);
  SendPowerupItem(NetOwnPlayerID(), IndexOf(powerup), 0, kPowerup_item_ended);
  // LoseFlagged and SendPowerupsToNewPlayer take a non-zero end time as running, so it has to be
  // cleared along with start_time.
  LocalCar()->powerup_end_times[IndexOf(powerup)] = 0;
  if (powerup->held_kind == 0) HideHeadup(powerup);
  powerup->start_time = 0;
}

// Ends the local car's running power-ups, except those with a flag in all_but; when only is not 0,
// they must also have a flag in it. A call for another car does nothing.
void LoseFlagged(tCar_spec* car, uint8_t all_but, uint8_t only) {
  if (car != LocalCar()) return;
  for (int i = 0; i < gNumber_of_powerups; ++i) {
    tPowerup_record* powerup = &gPowerup_array[i];
    if (!car->powerup_end_times[i] || (powerup->flags & all_but) || (only && !(powerup->flags & only))) continue;
    EndPowerup(powerup);
  }
}

bool PedsUnavailable() { return gProgram_state.alternative_mode || gAi_calls.ped_count() == 0; }

// ---------------------------------------------------------------- file
float* AllocateFloats(int n) {
  // At least one element is allocated, so a count of 0 still gives a real pointer. The record owns
  // it until FreePowerups.
  return static_cast<float*>(AllocatedOrFatal(
      QvMemAllocate(sizeof(float) * static_cast<size_t>(std::max(n, 1)), kMem_powerup_parms), "power-up parameters"));
}
int32_t* AllocateInts(int n) {
  return static_cast<int32_t*>(AllocatedOrFatal(
      QvMemAllocate(sizeof(int32_t) * static_cast<size_t>(std::max(n, 1)), kMem_powerup_parms), "power-up parameters"));
}

qv_pixelmap* FindOrLoadIcon(const char* name) {
  // Looked up by name before loading and registered after it, so records that name the same icon
  // share one pixelmap.
  if (qv_pixelmap* found = QvMapFind(name)) return found;
  qv_pixelmap* icon = LoadPixelmapByName(name);
  if (icon) QvMapAdd(icon);
  return icon;
}

// A parameter count: its numbers follow on one line, which holds at most
// kMax_line_fields of them.
int ReadParameterCount(FILE* f, const char* source) {
  const int count = ReadInt(f);
  if (count < 0 || count > kMax_line_fields) RefuseLine(f, source, "more numbers than a line holds");
  return count;
}

void ReadRecord(FILE* f, const char* source, tPowerup_record* p) {
  char line[kData_line_size];
  // The name is the whole line: "n/a" and the timer freeze's "running/frozen"
  // hold the slash that separates the fields of the other lines.
  GetDataLine(f, line);
  // Trims blanks at the end, so that "dummy " still matches below and names carry no stray spaces.
  for (size_t n = strlen(line); n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t');) line[--n] = '\0';
  // Set before the early return, so a dummy too has no handler. Its parameter pointers stay null
  // from the zeroed array, and its type makes StartNested refuse it.
  p->handler = -1;
  p->start_time = 0;
  p->counter = -1;
  if (strcmp(line, "dummy") == 0) {
    p->type = kPowerup_none;
    return;
  }
  // The record holds 31 characters of the name.
  StrCopyBounded(p->name, strcmp(line, "n/a") == 0 ? "" : line);
  ReadString(f, line, sizeof line);
  p->icon = FindOrLoadIcon(line);
  // Clamped because it indexes the three backgrounds.
  p->icon_background = std::clamp(ReadInt(f), 0, 2);
  const float seconds = ReadFloat(f);
  // The sign picks the type: 30 is timed for 30000 ms, 0 lasts until something ends it, and -1 is
  // done at once.
  p->type = seconds < 0 ? kPowerup_one_shot : seconds > 0 ? kPowerup_timed : kPowerup_lasting;
  p->duration = ClampToInt32(seconds * 1000.0f);
  const int held = ReadInt(f);
  // Positive is held time, turned into milliseconds: 5 becomes 5000. Negative is a number of uses
  // and stays as it is: -3 is three uses. 0 means it starts when collected.
  p->held_kind = held > 0 ? ClampToInt32(static_cast<double>(held) * 1000.0) : held;
  const int handler = ReadInt(f);
  // A negative index is accepted and leaves the handlers null; StartNested then shows a message
  // and starts nothing.
  if (handler >= kPowerup_handler_count) RefuseLine(f, source, "a handler index past the handler tables");
  p->float_count = ReadParameterCount(f, source);
  p->float_params = AllocateFloats(p->float_count);
  if (p->float_count > 0 && ReadScalarArray(f, p->float_count, p->float_params) < p->float_count)
    RefuseLine(f, source, "fewer numbers than its count");
  p->int_count = ReadParameterCount(f, source);
  p->int_params = AllocateInts(p->int_count);
  if (p->int_count > 0 && ReadIntArray(f, p->int_count, p->int_params) < p->int_count)
    RefuseLine(f, source, "fewer numbers than its count");
  p->group_bits = static_cast<uint16_t>(ReadInt(f));
  p->reaction_code = ReadInt(f);
  p->flags = static_cast<uint8_t>(ReadInt(f));
  // Every record has all its lines: a file cut short is no file of zeros.
  if (DataFileEnded(f)) RefuseLine(f, source);
  if (handler >= 0) {
    const tPowerup_handler& h = kPowerup_handlers[handler];
    // The handlers read their parameters without checking, so this test is what keeps those reads
    // inside the arrays.
    if (p->float_count < h.floats_needed || p->int_count < h.ints_needed)
      RefuseLine(f, source, "fewer parameters than its handler reads");
    p->handler = handler;
    p->got = h.got;
    p->lose = h.lose;
    p->periodic = h.periodic;
  }
}

// Whether collecting each power-up can come to an end. A random power-up
// collects one of its choices, which may be itself or another random one
// and so re-rolls: that ends (with probability 1) as long as some choice
// leads out, to an index outside the records, a held kind (kept, not
// started) or a power-up that starts nothing further. Only records whose
// choices all lead back among themselves would start without end. A time
// bonus starts another power-up only in a network game (the nesting bound
// ends a chain that comes back to it there); outside one it starts nothing.
bool EveryCollectionCanEnd() {
  std::array<bool, kMax_powerups> ends{};
  const auto random = [](int i) { return gPowerup_array[i].handler == kRandom_powerup_handler; };
  const auto leads_out = [&ends](int choice) {
    return !InRange(choice) || gPowerup_array[choice].held_kind != 0 || ends[size_t(choice)];
  };
  // Every record that is not random counts as ending; the loop below works back from these.
  for (int i = 0; i < gNumber_of_powerups; ++i) ends[size_t(i)] = !random(i);
  // Repeats until a pass marks nothing new. If 3 chooses from 3 and 4, 4 chooses 5, and 5 is
  // ordinary, the first pass marks 4 and the second marks 3. Each further pass marks at least one
  // record, so it stops.
  for (bool changed = true; changed;) {
    changed = false;
    for (int i = 0; i < gNumber_of_powerups; ++i) {
      if (ends[size_t(i)]) continue;
      const tPowerup_record& p = gPowerup_array[i];
      if (std::any_of(p.int_params, p.int_params + p.int_count, leads_out)) ends[size_t(i)] = changed = true;
    }
  }
  return std::all_of(ends.begin(), ends.begin() + gNumber_of_powerups, [](bool e) { return e; });
}

// ---------------------------------------------------------------- rings
void UpdateRing(tPowerup_effect* e) {
  qv_model* model = e->actor->model;
  // Read again on every tick, so the ring follows the two points as they move.
  const qv_vector3 from = *e->from, to = *e->to;
  qv_vector3 line;
  QvVector3Sub(&line, &to, &from);
  qv_vector3 axis = {{0, line.v[2], -line.v[1]}};  // line x (1, 0, 0)
  if (QvVector3Length(&axis) <= 1e-6f) axis = {{1, 0, 0}};
  QvVector3Normalise(&axis, &axis);
  qv_vector3 unit_line = line;
  QvVector3Normalise(&unit_line, &unit_line);
  // Five directions about the line, 72 degrees apart (Rodrigues' turn).
  qv_vector3 directions[kRing_directions];
  for (int k = 0; k < kRing_directions; ++k) {
    const float a = static_cast<float>(k) * 2.0f * 3.14159265f / kRing_directions;
    const float c = std::cos(a), s = std::sin(a);
    qv_vector3 cross;
    QvVector3Cross(&cross, &unit_line, &axis);
    // The axis is at right angles to the line, so the turn formula's third term is 0 and is left
    // out.
    for (int j = 0; j < 3; ++j) directions[k].v[j] = axis.v[j] * c + cross.v[j] * s;
  }
  for (int k = 0; k < kRing_pairs; ++k) {
    // t runs from 0 at the first point to 1 at the second. Each pair takes the next of the five
    // directions, so the strip winds round the line: 50 steps of 72 degrees are ten turns.
    const float t = static_cast<float>(k) / (kRing_pairs - 1);
    const qv_vector3& d = directions[k % kRing_directions];
    for (int j = 0; j < 3; ++j) {
      const float centre = from.v[j] + line.v[j] * t;
      model->vertices[k].p.v[j] = centre + d.v[j] * e->inner_radius;
      // The inner edge fills the first 51 vertices and the outer edge the next 51, the layout
      // BuildRepulseRings joins into faces.
      model->vertices[kRing_pairs + k].p.v[j] = centre + d.v[j] * e->outer_radius;
    }
  }
}

int RingTranslucency(uint32_t age) {
  // Full strength for the first 70 percent of the life, about 490 ms, then 75, 50 and 25 for about
  // 70 ms each.
  const float f = static_cast<float>(age) / kEffect_life_ms;
  return f > 0.9f ? 25 : f > 0.8f ? 50 : f > 0.7f ? 75 : 100;
}

void FreeEffect(tPowerup_effect* e) {
  e->start_time = 0;
  // The actor only leaves the scene; it stays with its slot, along with its model and material,
  // for the next ring.
  if (e->actor && e->actor->parent) QvActorRemove(e->actor);
}

// ---------------------------------------------------------------- drawing
int IconWidth(const tPowerup_record* powerup) { return powerup->icon ? powerup->icon->width : 0; }

// The text beside an icon: uses left, time left, the counter or the held time.
void IconText(const tPowerup_record* powerup, uint32_t now, char* text, size_t size, int* timer_font) {
  text[0] = '\0';
  *timer_font = 0;
  if (powerup->held_kind < 0) {
    // Uses count up from a negative number to 0, so the sign is turned: -3 shows as 3.
    snprintf(text, size, "%d", -powerup->held_amount);
  } else if (powerup->held_kind > 0) {
    FormatTimeText(static_cast<uint32_t>(std::max(powerup->held_amount, 0)), {text, size}, 0, 0, 0);
    *timer_font = 1;
  } else if (powerup->type == kPowerup_timed) {
    // Tested first because the difference is unsigned: one already past its end would otherwise
    // show a huge time.
    const uint32_t left = powerup->end_time > now ? powerup->end_time - now : 0;
    FormatTimeText(left, {text, size}, 0, 0, 0);
    *timer_font = 1;
  } else if (powerup->counter > 0) {
    // A counter of -1 means none, so a power-up without one gets no text.
    snprintf(text, size, "%d", powerup->counter);
  }
}

void DrawIconAndText(qv_pixelmap* dst, const tPowerup_record* powerup, int x, int y, uint32_t now) {
  const int32_t* l = gGraf_data->powerup_icons;
  // The icon is read without a test, so callers must skip records that have none.
  CopyRectTransparent(dst, x, y, powerup->icon, 0, 0, powerup->icon->width, powerup->icon->height);
  char text[32];
  int timer_font;
  IconText(powerup, now, text, sizeof text, &timer_font);
  const tFont* font = GetFont(timer_font ? kFont_timer : kFont_newhite);
  if (text[0] && font && font->image) DrawText(dst, x + powerup->icon->width + l[5], y + l[6], font, text, 0);
}

}  // namespace

// ---------------------------------------------------------------- file

void ReadPowerupRecords(FILE* f, const char* source) {
  // Frees the earlier records first, so a file can be read again without leaking them.
  FreePowerups();
  const int count = ReadInt(f);
  if (count > kMax_powerups) RefuseLine(f, source, "more power-ups than the 100 a car holds");
  // An empty file, or one of comments only, reads its count as 0: no power-ups.
  CheckedRecordCount(f, source, count, 1);  // a "dummy" is one line
  gPowerup_array = static_cast<tPowerup_record*>(AllocatedOrFatal(
      QvMemCalloc(static_cast<size_t>(std::max(count, 1)), sizeof(tPowerup_record), kMem_powerup_array), "power-ups"));
  // Set before the records are read. Those not yet read are zeroed, and FreePowerups skips their
  // null pointers.
  gNumber_of_powerups = count;
  for (int i = 0; i < count; ++i) ReadRecord(f, source, &gPowerup_array[i]);
  // Can only be judged once all records are in, as a choice may name a later one.
  if (!EveryCollectionCanEnd())
    FatalErrorInFile(kFatal_file_corrupted, nullptr, source, 0, false, "random power-ups that choose only each other");
}

void ReadPowerupFile() {
  for (int i = 0; i < 3; ++i) gPowerups.backgrounds[i] = FindOrLoadIcon(kBackground_names[i]);
  // A background holds four animation frames side by side: one 128 pixels wide has frames of 32.
  gPowerups.frame_width = gPowerups.backgrounds[0] ? gPowerups.backgrounds[0]->width / 4 : 0;
  char path[kMax_path_length];
  PathJoin(path, DataDirectory(), "POWERUP.TXT");
  FILE* f = VXfopen(path, "rt");
  if (!f) FatalFileNamedAt(kFatal_cant_find_file, path, nullptr, 0);
  ReadPowerupRecords(f, path);
  fclose(f);
}

void FreePowerups() {
  for (int i = 0; i < gNumber_of_powerups; ++i) {
    // The parameter arrays go before the record array that points to them. Icons are not freed
    // here, as they sit in the shared registry.
    if (gPowerup_array[i].float_params) QvMemFree(gPowerup_array[i].float_params);
    if (gPowerup_array[i].int_params) QvMemFree(gPowerup_array[i].int_params);
  }
  if (gPowerup_array) QvMemFree(gPowerup_array);
  gPowerup_array = nullptr;
  gNumber_of_powerups = 0;
}

void BuildRepulseRings() {
  gPowerups.repulse = FindOrLoadIcon("REPULSE");
  if (!gPowerups.repulse) FatalError(kFatal_cant_find_file, "REPULSE.PIX");
  for (int slot = 0; slot < kPowerup_effect_slots; ++slot) {
    // Each slot gets its own model and material, because rings alive together differ in shape and
    // in fading.
    tPowerup_effect& e = gPowerups.effects[slot];
    // 51 pairs make 102 vertices; the 50 quads between them make 100 triangles.
    qv_model* model = QvModelAllocate("repulse_ring", 2 * kRing_pairs, 2 * (kRing_pairs - 1));
    qv_material* material = QvMaterialAllocate("repulse_ring");
    qv_actor* actor = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
    if (!model || !material || !actor) FatalError(kFatal_out_of_memory, "repulse rings");
    for (int k = 0; k < 2 * kRing_pairs; ++k) {
      // Across the strip the texture runs from the inner edge to the outer one; along it, the
      // coordinate alternates between 0 and 1, so neighbouring quads are mirrored.
      model->vertices[k].map = {{static_cast<float>(k & 1), k < kRing_pairs ? 0.0f : 1.0f}};
    }
    // A strip: quad k joins pair k and pair k + 1 of the two rows.
    for (int k = 0; k < kRing_pairs - 1; ++k) {
      const uint16_t a = static_cast<uint16_t>(k), b = static_cast<uint16_t>(k + 1);
      const uint16_t c = static_cast<uint16_t>(kRing_pairs + k), d = static_cast<uint16_t>(kRing_pairs + k + 1);
      qv_face* f0 = &model->faces[2 * k];
      qv_face* f1 = &model->faces[2 * k + 1];
      // Both triangles share the diagonal from a to d, which closes the quad a, b, d, c.
      f0->vertices[0] = a, f0->vertices[1] = b, f0->vertices[2] = d;
      f1->vertices[0] = a, f1->vertices[1] = d, f1->vertices[2] = c;
    }
    model->flags = QV_MODF_KEEP_SOURCE_A;
    QvModelAdd(model);
    material->flags = QV_MATF_TWO_SIDED;
    material->colour_map = gPowerups.repulse;
    QvMaterialAdd(material);
    actor->model = model;
    actor->material = material;
    e = {};
    e.actor = actor;
    e.material = material;
    // No real value is -1, so the first tick is sure to set the material.
    e.translucency = -1;
  }
}

void ResetPowerupsForRace() {
  for (int i = 0; i < gNumber_of_powerups; ++i) {
    // Marks the records as stopped without running any lose handler; effects still on must be
    // ended through EndAllActivePowerups beforehand.
    gPowerup_array[i].start_time = 0;
    gPowerup_array[i].counter = -1;
  }
  ClearHeldPowerups();
  gPowerups.held_list_shown = 0;
  gPowerups.headup_count = 0;
  ClearPowerupEffects();
}

void ClearHeldPowerups() {
  std::fill(std::begin(gPowerups.held), std::end(gPowerups.held), -1);
  gPowerups.selected = -1;
  gPowerups.switched_on = 0;
  gPowerups.wait_for_release = 0;
}

// ---------------------------------------------------------------- collecting and starting

int CollectPowerup(tCar_spec* car, int index) {
  // An index outside the records is handed back unchanged and nothing happens; GivePowerupByKeys
  // relies on this.
  if (!InRange(index)) return index;
  tPowerup_record* powerup = &gPowerup_array[index];
  if (powerup->held_kind == 0) return StartPowerup(car, index, 1, 1, 0);
  ShowHeldName(powerup);
  int slot = -1;
  // A power-up already held keeps its slot and gains more uses or time; only a new one looks for
  // an empty slot.
  for (int i = 0; i < kHeld_powerup_slots && slot < 0; ++i)
    if (gPowerups.held[i] == index) slot = i;
  if (slot < 0) {
    for (int i = 0; i < kHeld_powerup_slots && slot < 0; ++i)
      if (gPowerups.held[i] < 0) slot = i;
    // With every slot taken, the pick-up is lost, though its name has been shown.
    if (slot < 0) return -1;
    powerup->held_amount = 0;
  }
  // The new pick-up becomes the selected one, so whatever was selected is ended first if it must
  // be.
  if (slot != gPowerups.selected && gPowerups.selected >= 0) SwitchAwaySelected();
  gPowerups.selected = slot;
  // Adds up over pick-ups: three uses twice is -6, and 5 seconds twice is 10000.
  powerup->held_amount += powerup->held_kind;
  gPowerups.held[slot] = index;
  return powerup->held_kind;
}

namespace {

int StartNested(tCar_spec* car, int index, int use_duration, int show_name, uint32_t time) {
  // Counted before any refusal, so an outer start notices an inner one even when that came to
  // nothing.
  ++gPowerups.starts;
  if (!InRange(index) || gPowerup_array[index].type == kPowerup_none) return -1;
  tPowerup_record* powerup = &gPowerup_array[index];
  if (!powerup->got) {
    ShowText(kName_ms, GetMiscText(kNo_handler_text));
    return -1;
  }
  const auto substituted = [](const tPowerup_record* p) {
    return ((p->flags & kPowerup_needs_peds) && PedsUnavailable()) || ((p->flags & kPowerup_not_in_net) && NetGame());
  };
  // A power-up that cannot work here, for want of pedestrians or because of a network game, is
  // replaced by record 0, unless record 0 cannot be started here either.
  if (substituted(powerup)) {
    index = 0;
    powerup = &gPowerup_array[0];
    if (powerup->type == kPowerup_none || !powerup->got || substituted(powerup)) return -1;
  }
  // Takes away a count left from an earlier run; a 0 would make TickPowerupTimers end the power-up
  // at once.
  powerup->counter = -1;
  for (int i = 0; i < gNumber_of_powerups; ++i) {
    tPowerup_record* other = &gPowerup_array[i];
    // One shared group bit is enough: groups 3 and 2 exclude each other, 3 and 4 do not. The
    // rivals end before the got runs, so their lose handlers cannot undo what it sets.
    if (other != powerup && other->start_time && (other->group_bits & powerup->group_bits)) EndActive(other);
  }
  powerup->car = car;
  const int starts_before = gPowerups.starts;
  const int result = powerup->got(powerup, car);
  // A handler that answers -1 has declined or done everything itself, so there is no name, time or
  // item. Rivals ended above stay ended.
  if (!InRange(result)) return -1;
  const bool nested = gPowerups.starts != starts_before;
  // The handler may answer another record, as the upgrades do; from here on, times, name and icon
  // belong to that one.
  tPowerup_record* started = &gPowerup_array[result];
  started->car = car;
  if (!nested && show_name && started->name[0] && started->held_kind == 0) ShowText(kName_ms, started->name);
  tCar_spec* local = LocalCar();
  // Must come before the end time is set below, as a zero end time is what shows that it was not
  // yet running.
  if ((started->flags & kPowerup_replayed) && !local->powerup_end_times[result]) PipePowerupGot(started, car);
  const uint32_t now = Now();
  if (started->type == kPowerup_timed) {
    started->start_time = now;
    // A start from the network brings its own remaining time in place of the record's duration:
    // 8000 left of 30000 ends in 8000 ms.
    started->end_time = now + (use_duration ? static_cast<uint32_t>(started->duration) : time);
    local->powerup_end_times[result] = started->end_time;
  } else if (started->type == kPowerup_lasting) {
    started->start_time = now;
    // Lasting power-ups have no end, but the entry must not be 0, so it holds the largest value.
    local->powerup_end_times[result] = 0xFFFFFFFFu;
  }
  DiagnosticPrintf("Power-up %d (%s) starts at %u ms", result, started->name, now);
  if (started->reaction_code >= 0) PlayGurncamReaction(started->reaction_code);
  // Only a local start is announced: one from the network has use_duration 0, which keeps items
  // from bouncing between players. An inner start has sent its own item, and repulsion uses item
  // 34.
  if (use_duration && result == index && !nested && started->handler != kRepulsion_handler)
    SendPowerupItem(NetOwnPlayerID(), index, started->type == kPowerup_timed ? started->duration : 0,
                    kPowerup_item_started);
  // Held power-ups are left out because DrawPowerupIcons shows them in a row of their own.
  if ((started->type == kPowerup_timed || started->type == kPowerup_lasting) && started->icon &&
      started->held_kind == 0)
    AddHeadup(started);
  return result;
}

}  // namespace

int StartPowerup(tCar_spec* car, int index, int use_duration, int show_name, uint32_t time) {
  // A chain of starts that cannot end (a record changed since the file was
  // read, or a network stand-in for a time bonus that leads back to it) stops
  // at the bound instead of running the stack out.
  if (gPowerups.nesting >= kMax_powerup_nesting) return -1;
  ++gPowerups.nesting;
  // StartNested has many returns; wrapping it here brings the count down after each of them.
  const int result = StartNested(car, index, use_duration, show_name, time);
  --gPowerups.nesting;
  return result;
}

void EndPowerup(tPowerup_record* powerup) { EndActive(powerup); }

// Ends or ticks the running records first, then lets the use key work the selected slot. Held
// power-ups are not ended by the clock, but by the key or by running out.
void TickPowerupTimers(uint32_t period) {
  const uint32_t now = Now();
  for (int i = 0; i < gNumber_of_powerups; ++i) {
    tPowerup_record* powerup = &gPowerup_array[i];
    if (!powerup->start_time) continue;
    // The signed difference keeps the comparison right when the clock wraps past zero.
    if (powerup->type == kPowerup_timed && powerup->held_kind == 0 &&
        static_cast<int32_t>(now - powerup->end_time) >= 0) {
      EndActive(powerup);
    } else if (powerup->counter != 0 || powerup->held_kind != 0) {
      // Reached while the counter is not 0, so the usual -1 keeps it running; a counter at 0 ends
      // one that is not held.
      if (powerup->periodic) powerup->periodic(powerup, period);
    } else {
      EndActive(powerup);
    }
  }
  if (gPowerups.selected < 0) return;
  tPowerup_record* selected = &gPowerup_array[gPowerups.held[gPowerups.selected]];
  const int down = IsCommandKeyPressed(kUse_held_command) ? 1 : 0;
  tCar_spec* car = LocalCar();
  if (gPowerups.wait_for_release) {
    // Stays set while the key is down and clears on the first tick that finds it up.
    gPowerups.wait_for_release = down;
  } else if (down != gPowerups.switched_on) {
    if (!down || car->wasted) {
      gPowerups.switched_on = 0;
      EndPowerup(selected);
    } else {
      gPowerups.switched_on = 1;
      const int started = StartPowerup(car, gPowerups.held[gPowerups.selected], 1, 1, 0);
      // A start that failed costs no use. With -1 the last use brings the amount to 0 and empties
      // the slot.
      if (selected->held_kind < 0 && started >= 0 && ++selected->held_amount >= 0) {
        EndPowerup(selected);
        EmptySelectedSlot();
        // The slot has changed, so the record in selected is no longer the selected one and the
        // code below must not run on it.
        return;
      }
    }
  }
  if (selected->held_kind > 0 && gPowerups.switched_on) {
    // Held time is spent only while the key is down: 5000 ms with 20 ms frames lasts 250 ticks,
    // however they are split up.
    selected->held_amount -= static_cast<int32_t>(gGame_clock.frame_period);
    if (selected->held_amount <= 0) {
      EndPowerup(selected);
      EmptySelectedSlot();
    }
  }
}

// Goes by start_time and ignores the flags, so world-wide power-ups end too, which
// LosePlayerPowerups leaves running.
void EndAllActivePowerups() {
  for (int i = 0; i < gNumber_of_powerups; ++i)
    if (gPowerup_array[i].start_time) EndPowerup(&gPowerup_array[i]);
}

// World-wide power-ups are passed as the exceptions, so they outlast the loss.
void LosePlayerPowerups(tCar_spec* car) { LoseFlagged(car, kPowerup_world_wide, 0); }
void LoseTwistPowerups(tCar_spec* car) { LoseFlagged(car, 0, kPowerup_lost_on_twist); }

const char* GetPowerupName(int index) { return InRange(index) ? gPowerup_array[index].name : ""; }

void ToggleHeldPowerupList() {
  gPowerups.held_list_shown = !gPowerups.held_list_shown;
  if (gPowerups.held_list_shown) gPowerups.held_list_hide_time = Now() + kHeld_list_ms;
}
void SelectPreviousHeldPowerup() { SelectHeld(-1); }
void SelectNextHeldPowerup() { SelectHeld(1); }
// The slot is not checked; the caller must keep it within kHeld_powerup_slots.
int HeldPowerupSlot(int slot) { return gPowerups.held[slot]; }
int SelectedHeldSlot() { return gPowerups.selected; }

// ---------------------------------------------------------------- head-up

std::span<const tPowerup_headup> PowerupHeadupEntries() {
  // A view of the live list, not a copy: its length is fixed when asked for, while the entries
  // change as icons come and go.
  return {gPowerups.headups, static_cast<size_t>(gPowerups.headup_count)};
}

void DrawPowerupIcons(uint32_t now) {
  qv_pixelmap* dst = gBack_screen;
  if (!dst || !gGraf_data) return;
  // Layout: x, y, icon width, icon height, row pitch, text gap, text y,
  // held-row y above the list, held x, box margin x, box margin y.
  const int32_t* l = gGraf_data->powerup_icons;
  int row = 0;
  // At most five rows are drawn. The index moves on inside the loop, because a removal puts the
  // next entry at the same place.
  for (int i = 0; i < gPowerups.headup_count && row < 5;) {
    tPowerup_headup& e = gPowerups.headups[i];
    // An entry without an icon takes no row and leaves no gap.
    if (!e.powerup->icon) {
      ++i;
      continue;
    }
    if (e.phase < 4) {
      const int steps = static_cast<int>((now - e.time) / kHeadup_phase_ms);
      // After 250 ms an opening entry is at phase 2 and a closing one at 1. After 400 ms the
      // opening one reaches 4 and shows its icon, while the closing one reaches -1 and is removed.
      e.phase = e.direction > 0 ? std::min(steps, 4) : 3 - steps;
      if (e.phase < 0) {
        RemoveHeadup(i);
        continue;
      }
    }
    const int x = l[0], y = l[1] + row * l[4];
    qv_pixelmap* strip = gPowerups.backgrounds[e.powerup->icon_background];
    if (e.phase < 4) {
      if (strip)
        CopyRectTransparent(dst, x, y, strip, e.phase * gPowerups.frame_width, 0, gPowerups.frame_width, strip->height);
    } else {
      DrawIconAndText(dst, e.powerup, x, y, now);
    }
    ++row;
    ++i;
  }
  if (gPowerups.selected < 0) return;
  const int held_x = l[8], held_y = l[1] - l[7];
  if (gPowerups.held_list_shown && static_cast<int32_t>(now - gPowerups.held_list_hide_time) > 0)
    gPowerups.held_list_shown = 0;
  // With the list hidden, only the selected power-up is shown.
  if (!gPowerups.held_list_shown) {
    const tPowerup_record* p = &gPowerup_array[gPowerups.held[gPowerups.selected]];
    if (p->icon) DrawIconAndText(dst, p, held_x, held_y, now);
    return;
  }
  // The width is added up before anything is drawn, because the dimmed box has to go behind the
  // icons.
  int width = 0;
  for (int n = 0; n < kHeld_powerup_slots; ++n) {
    const int held = gPowerups.held[(gPowerups.selected + n) % kHeld_powerup_slots];
    if (held >= 0) width += IconWidth(&gPowerup_array[held]) + l[9];
  }
  const tFont* font = GetFont(kFont_newhite);
  const int name_height = font && font->image ? font->height : 0;
  DimRectangle(dst, held_x - l[9], held_y - name_height - l[10], held_x + width, held_y + l[3] + l[10], 1);
  const tPowerup_record* selected = &gPowerup_array[gPowerups.held[gPowerups.selected]];
  if (name_height) DrawText(dst, held_x, held_y - name_height, font, selected->name, 0);
  int x = held_x;
  for (int n = 0; n < kHeld_powerup_slots; ++n) {
    // Starts at the selected slot and wraps round, so the selected power-up is always on the left,
    // under its name.
    const int held = gPowerups.held[(gPowerups.selected + n) % kHeld_powerup_slots];
    if (held < 0 || !gPowerup_array[held].icon) continue;
    DrawIconAndText(dst, &gPowerup_array[held], x, held_y, now);
    x += IconWidth(&gPowerup_array[held]) + l[9];
  }
}

// ---------------------------------------------------------------- ring effects

void StartPowerupEffect(uint32_t start, const qv_vector3* from, const qv_vector3* to, float inner, float outer) {
  // Takes the first free slot; with none free, the ring that started earliest is replaced.
  int slot = 0;
  for (int i = 0; i < kPowerup_effect_slots; ++i) {
    if (!gPowerups.effects[i].start_time) {
      slot = i;
      break;
    }
    if (gPowerups.effects[i].start_time < gPowerups.effects[slot].start_time) slot = i;
  }
  tPowerup_effect& e = gPowerups.effects[slot];
  // 0 marks a free slot, so a start at time 0 is moved to 1.
  e.start_time = std::max<uint32_t>(start, 1u);
  e.from = from;
  e.to = to;
  e.translucency = -1;
  e.inner_radius = inner;
  e.outer_radius = outer;
}

void RestorePowerupEffect(int slot, const qv_vector3* from, const qv_vector3* to, uint32_t start) {
  // Writes to the very slot asked for, where StartPowerupEffect picks one; a slot out of range is
  // ignored.
  if (slot < 0 || slot >= kPowerup_effect_slots) return;
  tPowerup_effect& e = gPowerups.effects[slot];
  e.start_time = start;
  e.from = from;
  e.to = to;
  e.translucency = -1;
}

void ClearPowerupEffects() {
  for (tPowerup_effect& e : gPowerups.effects) FreeEffect(&e);
}

void TickPowerupEffects(uint32_t) {
  const uint32_t now = Now();
  for (int slot = 0; slot < kPowerup_effect_slots; ++slot) {
    tPowerup_effect& e = gPowerups.effects[slot];
    if (!e.start_time) continue;
    const uint32_t age = now - e.start_time;
    // Without its actor, when the rings were never built, the slot is freed at once instead of
    // being drawn.
    if (age >= kEffect_life_ms || !e.actor) {
      FreeEffect(&e);
      continue;
    }
    UpdateRing(&e);
    const int translucency = RingTranslucency(age);
    // The strength changes only in steps, so the material is updated just when a new step is
    // reached.
    if (translucency != e.translucency) {
      e.translucency = translucency;
      SetMaterialTranslucency(e.material, translucency);
      QvMaterialUpdate(e.material, QV_MATU_ALL);
    }
    QvModelUpdate(e.actor->model, QV_MODU_ALL);
    // Joined to the scene only after the vertices are set, so a ring used again does not appear in
    // its old shape.
    if (!e.actor->parent && gMoving_actors_root) QvActorAdd(gMoving_actors_root, e.actor);
    // Recorded on every tick of its life, with its slot, so that a replay can put it back in the
    // same one.
    PipePowerupEffect(static_cast<uint32_t>(slot), e.from, e.to, e.start_time);
  }
}

uint32_t PowerupEffectStart(int slot) { return gPowerups.effects[slot].start_time; }
qv_actor* PowerupEffectActor(int slot) { return gPowerups.effects[slot].actor; }

// ---------------------------------------------------------------- item 21

void PackPowerupItem(const tNet_powerup_item& item, std::span<uint8_t, kPowerup_item_size> out) {
  tByte_writer w = WriterToMemory(out);
  WriteNetItemHeader(&w, kPowerup_item_size, kNet_item_powerup);
  // UnpackPowerupItem reads the same four fields in this order, so a change must be made in both.
  WriteU32(&w, item.player_id);
  WriteS32(&w, item.index);
  WriteS32(&w, item.time);
  WriteS32(&w, item.kind);
}

int UnpackPowerupItem(std::span<const uint8_t> bytes, tNet_powerup_item* out) {
  tByte_reader r = ReaderFromMemory(bytes, "item 21");
  if (!ReadNetItemHeader(&r, kPowerup_item_size, kNet_item_powerup)) return 0;
  out->player_id = ReadU32(&r);
  out->index = ReadS32(&r);
  out->time = ReadS32(&r);
  out->kind = ReadS32(&r);
  // Answers 0 as well when the bytes ran out while reading, so out counts only after a 1.
  return !r.overflowed;
}

void HandlePowerupMessage(std::span<const uint8_t> bytes) {
  tNet_powerup_item item;
  // The index is tested last, once the item has been read, and before it is used on the array.
  if (!gProgram_state.race_running || !UnpackPowerupItem(bytes, &item) || !InRange(item.index)) return;
  const tPowerup_record* powerup = &gPowerup_array[item.index];
  // A world-wide power-up needs no sender's car; any other one does.
  if ((powerup->flags & kPowerup_world_wide) && item.kind != kPowerup_item_ended) {
    ApplyPowerupItem(nullptr, item);
    return;
  }
  // An item whose sender has no known car is dropped.
  if (tCar_spec* car = NetFindCarOfPlayerID(item.player_id)) ApplyPowerupItem(car, item);
}

void ApplyPowerupItem(tCar_spec* sender_car, const tNet_powerup_item& item) {
  if (!InRange(item.index)) return;
  tPowerup_record* powerup = &gPowerup_array[item.index];
  if (item.kind == kPowerup_item_started || item.kind == kPowerup_item_running) {
    if (powerup->flags & kPowerup_world_wide) {
      // Runs on the local car with the time from the item. The use_duration of 0 keeps it from
      // being sent out again, and a power-up that was already running shows no name.
      StartPowerup(LocalCar(), item.index, 0, item.kind == kPowerup_item_started, static_cast<uint32_t>(item.time));
      return;
    }
    if (!sender_car || !powerup->got) return;
    // Called directly and not through StartPowerup: another player's power-up affects that
    // player's car but must not end local rivals, show an icon or mark the record as running here.
    powerup->got(powerup, sender_car);
    if (powerup->type == kPowerup_timed)
      sender_car->powerup_end_times[item.index] = Now() + static_cast<uint32_t>(item.time);
    else if (powerup->type == kPowerup_lasting)
      sender_car->powerup_end_times[item.index] = 0xFFFFFFFFu;
  } else if (item.kind == kPowerup_item_ended) {
    // A world-wide power-up was started here with its own end time, so another player's end does
    // not stop it.
    if ((powerup->flags & kPowerup_world_wide) || !powerup->lose || !sender_car) return;
    powerup->lose(powerup, sender_car);
    sender_car->powerup_end_times[item.index] = 0;
  }
}

void SendPowerupsToNewPlayer() {
  const uint32_t now = Now();
  // Sends the time left, not the end time: an end at 50000 with the clock at 42000 sends 8000,
  // which the receiver adds to its own clock. For a lasting power-up, the receiver ignores the
  // time.
  const auto send_car = [now](const tCar_spec* car, uint32_t player_id) {
    for (int i = 0; i < gNumber_of_powerups; ++i)
      if (car->powerup_end_times[i])
        SendPowerupItem(player_id, i, static_cast<int32_t>(car->powerup_end_times[i] - now), kPowerup_item_running);
  };
  send_car(LocalCar(), NetOwnPlayerID());
  // The other players' running power-ups are sent as well, under their own ids, so the newcomer
  // needs only this machine to learn them all.
  for (int p = 0; p < NetPlayerCount(); ++p)
    if (const tCar_spec* car = NetPlayerCar(p); car && car != LocalCar()) send_car(car, NetPlayerID(p));
}

// ---------------------------------------------------------------- debug helpers

void GivePowerupByKeys(int digit) {
  // The digit gives the units and each key slot held down adds its tens: digit 3 with slots 0 and
  // 2 is 3 + 10 + 40 = 53.
  static constexpr int kKey_tens[4] = {10, 20, 40, 80};
  int index = digit;
  for (int slot = 0; slot < 4; ++slot)
    if (KeySlot(slot)) index += kKey_tens[slot];
  CollectPowerup(LocalCar(), index);
}

// Runs the handler alone, with no group ending, times, name or network item; those belong to
// StartPowerup.
int RunPowerupGot(tPowerup_record* powerup, tCar_spec* car) { return powerup->got ? powerup->got(powerup, car) : -1; }

void RunPowerupLose(tPowerup_record* powerup, tCar_spec* car) {
  if (powerup->lose) powerup->lose(powerup, car);
}

void ShowPowerupDebugText() { ShowText(kDebug_text_ms, GetMiscText(kDebug_text)); }

int GetUnsetPowerupValue(int) { return 0; }
void ReadPowerupDebugKeys(int) { (void)KeySlot(2), (void)KeySlot(1), (void)KeySlot(0); }

int PowerupDebugWidth() { return RoundTextureWidth(104); }
int PowerupDebugHeight() { return RoundTextureHeight(110); }

int GetMapMarkerCount() { return 0; }
void GetMapMarkerPosition(int) {}

void ResetPowerupsForTests() {
  FreePowerups();
  for (tPowerup_effect& e : gPowerups.effects) {
    if (!e.actor) continue;
    FreeEffect(&e);
    // Read before the actor is freed, as it is reached through the actor.
    qv_model* model = e.actor->model;
    QvActorFree(e.actor);
    QvModelRemove(model);
    QvModelFree(model);
    QvMaterialRemove(e.material);
    QvMaterialFree(e.material);
  }
  gPowerups = {};
  // The fresh module has zeroes in its held slots, which would mean record 0 in every one, so they
  // are set to -1 here.
  ClearHeldPowerups();
}
