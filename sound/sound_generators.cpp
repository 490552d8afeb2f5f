// The track's environmental sounds: reading the generators, triggering sound
// specs and the per-frame collection near the listener.
#include "sound/sound_generators.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/qv_core.h"
#include "engine/math/qv_convert.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/records/program_state.h"
#include "game/roster/non_car_list.h"
#include "physics/zolt/zolt_types.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/memory_classes.h"
#include "services/storage_spaces.h"
#include "sound/game_sound.h"
#include "sound/game_sound_local.h"
#include "sound/replay_sounds.h"

namespace {

constexpr int kCollection_interval_ms = 200;
constexpr float kActor_radius = 10.0f;
constexpr float kPoint_range = 100.0f;
constexpr int kUnit_pitch = 65536;
constexpr float kZero_vector[3] = {0, 0, 0};
constexpr char kGenerator_mark = ')';

const char* const kTiming_keywords[] = {"RANDOM", "PERIODIC", "CONTINUOUS"};
const char* const kKind_keywords[] = {"NONCAR", "ACTOR", "POINT"};

// One generator collected near the listener.
struct tGenerator_entry {
  tSound_spec spec;
  const tSound_generator* generator;
  const qv_actor* actor;  // NULL for a point
  float position[3];
};

struct tGenerator_list {
  std::array<tGenerator_entry, kGenerator_list_size> entries;
  int count;
};

// Two lists used in turn, so that a new collection can carry over the trigger
// times of the last.
std::array<tGenerator_list, 2> gLists;
int gCurrent_list = 0;
uint32_t gCollection_time = 0;
tNear_actor_search gNear_actor_search = nullptr;

float DistanceTo(const float* a, const float* b) {
  float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

const float* ActorTranslation(const qv_actor* actor) { return actor->t.t.mat.m[3]; }

// Seconds from the file as whole milliseconds, held to a 32-bit int's range.
int32_t SecondsToMs(float seconds) { return ClampToInt32(static_cast<double>(seconds) * 1000.0); }

// The game time ms after time, held to the int32 range: an interval too long
// for it means not again in this race, never a time that wrapped to the past.
int32_t TimeAfter(int64_t time, int64_t ms) {
  int64_t t = time + ms;
  return static_cast<int32_t>(t > INT32_MAX ? INT32_MAX : t < INT32_MIN ? INT32_MIN : t);
}

// Draws the pitch deviation and the sound of spec (whose count is above 0).
// Every draw of a generator or a noisy volume (this one, the interval, the
// scatter) comes from the sound's own numbers: they are drawn only near the
// listener, whom a machine without an audio device never moves from where
// the race began, so from the race's numbers the same input made another
// race with sound on and off.
void DrawSound(const tSound_spec* spec, int* deviation, int* id) {
  *deviation = SoundRandomIntPlusMinus(spec->pitch_deviation);
  *id = spec->ids[SoundRandomInt(0, spec->count - 1)];
}

uint32_t Fire(const tSound_spec* spec, int volume, const float* position) {
  int deviation, id;
  DrawSound(spec, &deviation, &id);
  if (!GameSoundOn()) return 0;
  tN7_outlet* ambient = GetSoundOutlet(kSound_outlet_ambient);
  if (volume != 0 && !SoundIdKeptOutOfReplay(id)) PipeSound(ambient, id, volume, 0, kUnit_pitch + deviation, position);
  return N7StartSound3D(ambient, id, position, kZero_vector, 1, volume, kUnit_pitch + deviation, kUnit_pitch);
}

uint32_t KeepContinuous(const void* owner, const tSound_spec* spec, int volume, const float* position) {
  auto& slots = gGame_sound.continuous;
  tContinuous_slot* slot = nullptr;
  for (tContinuous_slot& s : slots)
    if (s.active && s.owner == owner) slot = &s;
  if (!slot) {
    for (tContinuous_slot& s : slots)
      if (!s.active) slot = &s;  // the last free one
    if (!slot) return 0;
    slot->active = 1;
    slot->owner = owner;
  }
  memcpy(slot->position, position, sizeof slot->position);
  slot->seen = 1;
  int deviation, id;
  DrawSound(spec, &deviation, &id);
  // Past 10 units the volume is below 0, which a source takes as 0: a
  // continuous sound fades out at 10 units, where a one-shot then plays at
  // the bank's volume and only its distance quietens it.
  if (slot->source) N7UpdateSoundSource(id, slot->source, -1.0f, -1, -1, volume, kUnit_pitch + deviation, -1);
  return 1;
}

// Appends an entry to list; false when it is full.
tGenerator_entry* Append(tGenerator_list* list, const tSound_generator* generator, const tSound_spec& spec,
                         const qv_actor* actor, const float* position) {
  if (list->count >= kGenerator_list_size) return nullptr;
  tGenerator_entry& e = list->entries[list->count++];
  e.spec = spec;
  e.generator = generator;
  e.actor = actor;
  memcpy(e.position, position, sizeof e.position);
  return &e;
}

// Collects the generator of actor into the list data points at.
tGenerator_entry* AddActorGeneratorEntry(qv_actor* actor, tGenerator_list* list) {
  int index = SoundGeneratorOfActor(actor);
  if (index < 0) return nullptr;
  const tSound_generator& g = gProgram_state.sound_generators[index];
  const char* name = actor->identifier;
  // Index 3 is read only within the name, never past a shorter one.
  bool third = g.kind == kGenerator_noncar && name && strlen(name) > 3 && name[3] == '!';
  return Append(list, &g, g.specs[third ? 2 : 0], actor, ActorTranslation(actor));
}

int AddActorGenerator(qv_actor* actor, void* data) {
  AddActorGeneratorEntry(actor, static_cast<tGenerator_list*>(data));
  return 0;
}

void Collect(tGenerator_list* list) {
  const float* listener = gGame_sound.listener_position;
  list->count = 0;
  if (gNear_actor_search) gNear_actor_search(listener, kActor_radius, kGenerator_mark, AddActorGenerator, list);
  for (int i = 0; i < gProgram_state.sound_generator_count; ++i) {
    const tSound_generator& g = gProgram_state.sound_generators[i];
    if (g.kind == kGenerator_point && DistanceTo(g.position, listener) < kPoint_range)
      Append(list, &g, g.specs[0], nullptr, g.position);
  }
  for (int i = 0; i < gActive_non_car_count; ++i) {
    const tNon_car_spec* object = gActive_non_car_list[i];
    qv_actor* actor = object ? object->car_master_actor : nullptr;
    if (!actor || !actor->model || !actor->model->identifier || actor->model->identifier[0] != kGenerator_mark)
      continue;
    float d = DistanceTo(ActorTranslation(actor), listener);
    if (d * d >= kActor_radius * kActor_radius) continue;
    tGenerator_entry* e = AddActorGeneratorEntry(actor, list);
    const tCollision_object* body = object->collision_object;
    if (e && body && (body->velocity.v[0] != 0 || body->velocity.v[1] != 0 || body->velocity.v[2] != 0))
      e->spec = e->generator->specs[1];
  }
}

}  // namespace

// ---------------------------------------------------------------- reading

void ReadSoundSpec(FILE* file, tSound_spec* spec, tStorage_space* space) {
  *spec = tSound_spec{};
  spec->timing = ReadKeywordIndex(file, kTiming_keywords, 3);
  if (spec->timing < 0) {
    spec->timing = kSound_timing_none;
    return;
  }
  if (spec->timing == kSound_timing_random) {
    float min = 0, max = 0;
    ReadTwoFloats(file, &min, &max);
    spec->min_interval = SecondsToMs(min);
    spec->max_interval = SecondsToMs(max);
  } else if (spec->timing == kSound_timing_periodic) {
    spec->min_interval = SecondsToMs(ReadFloat(file));
  }
  // Percent to 16.16, held so that the unit pitch plus any deviation drawn stays an int.
  const int64_t deviation = int64_t{ReadInt(file)} * 65536 / 100;
  constexpr int64_t kMax_deviation = INT32_MAX - kUnit_pitch;
  spec->pitch_deviation = static_cast<int32_t>(deviation > kMax_deviation    ? kMax_deviation
                                               : deviation < -kMax_deviation ? -kMax_deviation
                                                                             : deviation);
  int count = ReadInt(file);
  if (count > kMax_sound_alternatives) FatalErrorAtLine(file, nullptr, kFatal_sound_alternatives, nullptr);
  spec->count = count < 0 ? 0 : count;  // stored as none, so no reader indexes before the ids
  for (int i = 0; i < spec->count; ++i) {
    int id = ReadInt(file);
    // With no storage space (the editor's volume, outside a track load) the ids are kept unloaded.
    spec->ids[i] = static_cast<int16_t>(space ? LoadSingleSound(space, id) : id);
  }
  spec->next_trigger = 0;
}

void ReadSoundGenerators(FILE* file, const char* file_name, tStorage_space* space) {
  DisposeSoundGenerators();
  int count = ReadInt(file);
  if (count <= 0) return;
  // A generator takes two lines at least: its kind and its spec's timing.
  CheckedRecordCount(file, file_name, count, 2);
  auto* generators = static_cast<tSound_generator*>(
      QvMemCalloc(static_cast<uint32_t>(count), sizeof(tSound_generator), kMem_sound_generator));
  if (!generators) FatalError(kFatal_out_of_memory, "sound generators");
  gProgram_state.sound_generators = generators;
  gProgram_state.sound_generator_count = count;
  for (int i = 0; i < count; ++i) {
    tSound_generator& g = generators[i];
    g.kind = ReadKeywordIndex(file, kKind_keywords, 3);
    // No kind is no generator: a count larger than the generators given reads
    // the next section's lines here.
    if (g.kind < 0) RefuseLine(file, file_name, "an unknown generator kind");
    if (g.kind == kGenerator_noncar || g.kind == kGenerator_actor) {
      // The model's mark names the generator in two digits: 00..99.
      if (i >= kMax_model_sound_generators) RefuseLine(file, file_name, "a model's generator past the hundredth");
      char name[kData_line_size];
      ReadString(file, name, sizeof name);
      g.model = QvModelFind(name);
      if (!g.model || !g.model->identifier) FatalErrorAtLine(file, file_name, kFatal_sound_generator_model, name);
      // The model's name becomes ")nn", never reaching past its own end.
      const char mark[4] = {kGenerator_mark, static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10), '\0'};
      size_t length = strlen(g.model->identifier);
      if (length >= 3)
        memcpy(g.model->identifier, mark, sizeof mark);
      else
        memcpy(g.model->identifier, mark, length);
    } else if (g.kind == kGenerator_point) {
      ReadThreeFloats(file, &g.position[0], &g.position[1], &g.position[2]);
    }
    ReadSoundSpec(file, &g.specs[0], space);
    if (g.kind == kGenerator_noncar) {
      ReadSoundSpec(file, &g.specs[1], space);
      ReadSoundSpec(file, &g.specs[2], space);
    }
  }
}

void DisposeSoundGenerators() {
  if (gProgram_state.sound_generators) QvMemFree(gProgram_state.sound_generators);
  gProgram_state.sound_generators = nullptr;
  gProgram_state.sound_generator_count = 0;
  ResetSoundGeneratorLists();
}

int SoundGeneratorOfActor(const qv_actor* actor) {
  const qv_model* model = actor ? actor->model : nullptr;
  if (!model) return -1;
  int count = gProgram_state.sound_generator_count;
  for (int i = 0; i < count; ++i)
    if (gProgram_state.sound_generators[i].model == model) return i;
  const char* name = model->identifier;
  if (!name || name[0] != kGenerator_mark) return -1;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(name[1]) || !digit(name[2])) return -1;
  int index = (name[1] - '0') * 10 + (name[2] - '0');
  return index < count ? index : -1;
}

// ---------------------------------------------------------------- triggering

int GeneratorVolume(float distance) {
  // A distance from far-off positions may be infinite or not a number:
  // clamped into the int range, NaN as 0.
  return ClampToInt32((10.0f - distance) * 255.0f * 0.1f);
}

uint32_t TriggerSoundSpec(const void* owner, tSound_spec* spec, int volume, const float* position) {
  // A spec without sounds has nothing to play.
  if (spec->count <= 0) return 0;
  auto now = static_cast<int32_t>(GetGameTime());
  switch (spec->timing) {
    case kSound_timing_random:
      if (now < spec->next_trigger) return 0;
      spec->next_trigger = TimeAfter(now, SoundRandomInt(spec->min_interval, spec->max_interval));
      return Fire(spec, volume, position);
    case kSound_timing_periodic:
      if (now < spec->next_trigger) return 0;
      // Fallen more than a period behind: one firing, and a period from now.
      if (int64_t{now} - spec->next_trigger > spec->min_interval)
        spec->next_trigger = TimeAfter(now, spec->min_interval);
      else
        spec->next_trigger = TimeAfter(spec->next_trigger, spec->min_interval);
      return Fire(spec, volume, position);
    case kSound_timing_continuous:
      return KeepContinuous(owner, spec, volume, position);
    default:
      return 0;
  }
}

uint32_t PlaySoundSpecNearPoint(const void* owner, const float* point, int scatter, tSound_spec* spec, float distance,
                                const float* direction) {
  float position[3];
  if (scatter) {
    for (int i = 0; i < 3; ++i) position[i] = point[i] + SoundRandomFloatPlusMinus(10.0f);
  } else if (distance != 0.0f) {
    float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    float unit[3] = {1, 0, 0};
    if (length > kQvDegenerateLength)
      for (int i = 0; i < 3; ++i) unit[i] = direction[i] / length;
    for (int i = 0; i < 3; ++i) position[i] = point[i] - unit[i] * distance;
  } else {
    memcpy(position, point, sizeof position);
  }
  return TriggerSoundSpec(owner, spec, GeneratorVolume(distance), position);
}

// ---------------------------------------------------------------- the tick

void SetNearActorSearch(tNear_actor_search search) { gNear_actor_search = search; }
tNear_actor_search GetNearActorSearch() { return gNear_actor_search; }

void ResetSoundGeneratorLists() {
  gCurrent_list = 0;
  gLists[0].count = gLists[1].count = 0;
  gCollection_time = 0;
}

int CollectedSoundGeneratorCount() { return gLists[gCurrent_list].count; }
uint32_t SoundGeneratorCollectionTime() { return gCollection_time; }

void TickSoundGenerators() {
  auto& slots = gGame_sound.continuous;
  for (tContinuous_slot& slot : slots) slot.seen = 0;
  if (!gProgram_state.paused) {
    uint32_t now = GetGameTime();
    if (static_cast<int32_t>(now - gCollection_time) >= kCollection_interval_ms) {
      gCollection_time += kCollection_interval_ms;
      const tGenerator_list& old_list = gLists[gCurrent_list];
      tGenerator_list& new_list = gLists[1 - gCurrent_list];
      Collect(&new_list);
      for (int i = 0; i < new_list.count; ++i) {
        tGenerator_entry& e = new_list.entries[i];
        for (int j = 0; j < old_list.count; ++j)
          if (old_list.entries[j].generator == e.generator && old_list.entries[j].actor == e.actor)
            e.spec.next_trigger = old_list.entries[j].spec.next_trigger;
      }
      gCurrent_list = 1 - gCurrent_list;
    }
    tGenerator_list& list = gLists[gCurrent_list];
    for (int i = 0; i < list.count; ++i) {
      tGenerator_entry& e = list.entries[i];
      const void* owner = e.actor ? static_cast<const void*>(e.actor) : static_cast<const void*>(e.generator);
      float distance = DistanceTo(e.position, gGame_sound.listener_position);
      TriggerSoundSpec(owner, &e.spec, GeneratorVolume(distance), e.position);
    }
    // The special volumes near the listener play their sounds too (before
    // the silent continuous slots are let go, so that theirs keep playing).
    if (const auto play = GetSoundWorldHooks().play_sounds_near) play(gGame_sound.listener_position);
  }
  for (tContinuous_slot& slot : slots) {
    if (!slot.active || slot.seen) continue;
    if (slot.source) N7UpdateSoundSource(-1, slot.source, -1.0f, -1, -1, 0, -1, -1);
    slot.active = 0;
    slot.owner = nullptr;
  }
}
