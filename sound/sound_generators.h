// The track's environmental sounds: sound specs (random, periodic or
// continuous choices among up to five sounds), the generators read from the
// track file (on non-car objects, on actors or at points), and the per-frame
// tick that collects the generators near the listener and triggers them.
//
// The track file's section, one item per data line:
//   count
//   per generator: NONCAR | ACTOR, then a model name; or POINT, then x, y, z;
//     then one sound spec (three for NONCAR: still, moving, and for actors
//     whose name has '!' as its fourth character)
//   sound spec: RANDOM, then "min, max" seconds | PERIODIC, then the period in
//     seconds | CONTINUOUS (any other word: no sound, and the entry ends); then
//     the pitch deviation in percent, the sound count (0..5) and one id a line.
#pragma once

#include <cstdint>
#include <cstdio>

struct qv_actor;
struct qv_model;
struct tStorage_space;

enum : int32_t {
  kSound_timing_none = -1,
  kSound_timing_random = 0,
  kSound_timing_periodic = 1,
  kSound_timing_continuous = 2,
};

constexpr int kMax_sound_alternatives = 5;
// A generator named by a model is numbered by two digits in the model's
// name: only the first 100 generators can be. Point generators are not.
constexpr int kMax_model_sound_generators = 100;
// The generators collected near the listener in one tick; more are ignored.
constexpr int kGenerator_list_size = 10;

struct tSound_spec {
  int32_t timing;           // kSound_timing_*
  int32_t min_interval;     // ms; the period of a periodic spec
  int32_t max_interval;     // ms
  int32_t next_trigger;     // game time, ms
  int32_t count;            // 0..5
  int32_t pitch_deviation;  // 16.16
  int16_t ids[kMax_sound_alternatives];
};

enum : int32_t { kGenerator_noncar = 0, kGenerator_actor = 1, kGenerator_point = 2 };

struct tSound_generator {
  int32_t kind;          // kGenerator_*
  tSound_spec specs[3];  // the second and third only for NONCAR
  float position[3];     // POINT only
  qv_model* model;       // NONCAR and ACTOR: the model whose actors sound
};

// Reads one sound spec; each id is added to space (when given) with its sample
// loaded. More than five sounds is fatal (131).
void ReadSoundSpec(FILE* file, tSound_spec* spec, tStorage_space* space);
// Reads the generator section of the track file file_name into the game
// state's generator array (none for a count of 0). Each NONCAR or ACTOR model
// is marked with ')' and the generator's index as two digits in place of its
// name, as far as the name reaches; a missing model is fatal (132) and so is
// a count above 100 (115, the file named).
void ReadSoundGenerators(FILE* file, const char* file_name, tStorage_space* space);
// Frees the game state's generator array.
void DisposeSoundGenerators();

// The generator an actor's model stands for: its own model, else the index
// in a name ')' followed by two digits when below the count; -1 for none.
int SoundGeneratorOfActor(const qv_actor* actor);

// Plays spec for owner at position when it is due (random and periodic) or
// keeps a continuous slot playing for owner; a negative volume takes the
// bank's. Returns the tag of a one-shot, 1 for a continuous update, else 0.
uint32_t TriggerSoundSpec(const void* owner, tSound_spec* spec, int volume, const float* position);
// Triggers spec at point (scattered by up to 10 units, or moved distance
// along -direction) at the volume GeneratorVolume gives for distance.
uint32_t PlaySoundSpecNearPoint(const void* owner, const float* point, int scatter, tSound_spec* spec, float distance,
                                const float* direction);
// The volume of a sound distance units away: 255 falling to 0 at 10 units
// and below 0 beyond, trunc((10 - distance) x 25.5). A negative volume
// plays a one-shot at the bank's volume, still within the library's range
// (about 12 units), and silences a continuous sound; -1 leaves a continuous
// sound's volume as it was. A NaN distance gives 0.
int GeneratorVolume(float distance);

// Visits the actors of the track within radius of point whose identifier
// starts with name_char, calling visit until it returns non-zero (the track's
// column search); returns that result.
using tSound_actor_visit = int (*)(qv_actor* actor, void* data);
using tNear_actor_search = int (*)(const float* point, float radius, char name_char, tSound_actor_visit visit,
                                   void* data);
// Installs the search the collection uses (NULL: no actor is found).
void SetNearActorSearch(tNear_actor_search search);
tNear_actor_search GetNearActorSearch();

// Once per race frame: every 200 ms of game time the generators near the
// listener are collected, then each collected one is triggered and the
// special volumes near the listener play their sounds (the world hooks of
// game_sound.h); continuous slots not triggered this tick fall silent.
// While the game is paused nothing is triggered.
void TickSoundGenerators();
// The generators collected in the current list, and the game time the
// collections have reached (tests).
int CollectedSoundGeneratorCount();
uint32_t SoundGeneratorCollectionTime();
