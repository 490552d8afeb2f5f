// The cars' engine sounds and the listener: sources made at a race start,
// updated every race frame from each engine's revs, released at the race end.
#include <algorithm>
#include <cmath>

#include "game/records/program_state.h"
#include "game/replay/replay_buffer.h"
#include "game/roster/race_cars.h"
#include "physics/zolt/zolt_types.h"
#include "services/game_clock.h"
#include "sound/game_sound.h"
#include "sound/game_sound_local.h"

namespace {

// Bound as the velocity of the continuous slots' sources. The library keeps the pointer, so it
// must have static storage, and a vector that is not NULL stops the library estimating a speed
// when a slot's position jumps to another owner.
constexpr float kZero_vector[3] = {0, 0, 0};
// The library compares a range with the squared distance, so 250 reaches about 15.8 units, the
// replay's 300 about 17.3 and the continuous 100 exactly 10.
constexpr float kEngine_range = 250.0f;
constexpr float kReplay_engine_range = 300.0f;
constexpr float kContinuous_range = 100.0f;
// 1.0 in 16.16, for both the pitch and the speed factors.
constexpr int kUnit_pitch = 65536;
// Below this squared speed a police car's siren and engine are silent.
constexpr float kPolice_quiet_speed_squared = 0.1f;

tGame_sound_state& S() { return gGame_sound; }

// Calls visit(car, kind) for every car of the race.
template <typename Visit>
void ForEachRaceCar(Visit visit) {
  for (int kind = kVehicle_player; kind < kVehicle_kind_count; ++kind)
    for (int i = 0; i < GetCarCount(kind); ++i)
      if (tCar_spec* car = GetCarSpec(kind, i)) visit(car, kind);
}

// The listener follows the camera: its position is the translation and the
// ear vector points left, against the camera's right direction.
void ListenerFromCamera() {
  const qv_matrix34& m = gProgram_state.camera_world_matrix;
  for (int i = 0; i < 3; ++i) {
    S().listener_position[i] = m.m[3][i];
    S().listener_ear[i] = -m.m[0][i];
  }
}

// Runs work with the library enabled, enabling it for the duration when
// sound is toggled off.
template <typename Work>
void WithLibraryEnabled(Work work) {
  // Taken before enabling, so the player's toggle is put back as it was. A return inside work
  // leaves only the lambda, so the disable below still runs.
  bool enabled_here = !S().on;
  if (enabled_here) N7Enable();
  work();
  if (enabled_here) N7Disable();  // stops every sound first
}

// The engine kind of the volume the car's body is in; 0 in none.
int EngineKindOf(const tCar_spec* car) {
  const tCollision_object* body = car->collision_object;
  const auto kind = GetSoundWorldHooks().engine_kind;
  return body && body->special_volume && kind ? kind(body->special_volume) : 0;
}

}  // namespace

// For example, 3000 revs give pitch 40960 + 30000 = 70960 and base volume 68.5. Kind 0 makes that
// volume 171; kind 1 gives pitch 53220 and volume 342.5, held to 255.
tEngine_sound EngineSoundLevels(float revs, int engine_kind, float noise_factor, int replaying, float replay_speed) {
  float pitch = 40960.0f + 10.0f * revs;
  // The absolute value gives backward play the same pitch as forward play; a speed of 0 ends at
  // the 4096 floor below.
  if (replaying) pitch = std::trunc(std::fabs(replay_speed) * pitch);
  float volume = 64.0f + 0.0015f * revs;
  switch (engine_kind) {
    case 1:
      pitch *= 0.75f;
      volume *= 5.0f;
      break;
    case 2:
      pitch *= 0.55f;
      volume *= 2.0f;
      break;
    default:
      volume *= 2.5f;
      break;
  }
  pitch = std::clamp(pitch, 4096.0f, 131072.0f);
  volume = std::min(volume, 255.0f);
  // Applied after the cap, so the result can pass 255: a factor of 4 adds a quarter and turns 255
  // into 318.
  if (noise_factor > 1.0f) volume *= 1.0f + (noise_factor - 1.0f) * 0.083333336f;
  return {.pitch = static_cast<int>(pitch), .volume = static_cast<int>(volume)};
}

int StartCarSounds() {
  tGame_sound_state& s = S();
  if (!s.possible) return 0;
  WithLibraryEnabled([&] {
    ListenerFromCamera();
    N7BindListenerPosition(s.listener_position);
    N7BindListenerVelocity(s.listener_velocity);
    N7BindListenerOrientation(s.listener_ear);
    // The listener is bound again on every call, but sources are made only once per start; a
    // second set would overwrite the cars' pointers to the first.
    if (s.car_sounds_started) return;
    tN7_outlet* engines = GetSoundOutlet(kSound_outlet_engines);
    ForEachRaceCar([&](tCar_spec* car, int kind) {
      KeepServicesAlive();
      bool police = kind == kVehicle_police;
      if (car->driver != 8 && GetSoundDetailLevel() != 2 && !police) return;
      // The source keeps pointers into the car, so it must be released before the car is freed. It
      // is bound looping at volume 0 and stays silent until UpdateRaceSounds gives it a level.
      car->sound_source = N7CreateSoundSource(car->pos.v, car->sound_velocity.v, engines);
      N7BindAmbientSoundToSource(engines, police ? kPolice_engine_sound : car->engine_noises[0], car->sound_source,
                                 kEngine_range, 0, 0, 0, kUnit_pitch, kUnit_pitch);
    });
    tN7_outlet* ambient = GetSoundOutlet(kSound_outlet_ambient);
    for (tContinuous_slot& slot : s.continuous) {
      slot.active = 0;
      slot.owner = nullptr;
      // StopCarSounds leaves these sources alive, so a later start only frees the slot from its
      // owner and reuses the source.
      if (slot.source) continue;
      slot.source = N7CreateSoundSource(slot.position, kZero_vector, ambient);
      N7BindAmbientSoundToSource(ambient, kPolice_engine_sound, slot.source, kContinuous_range, 0, 0, 0, kUnit_pitch,
                                 kUnit_pitch);
    }
    s.car_sounds_started = 1;
  });
  ResetSoundGeneratorLists();
  return 1;
}

int StopCarSounds() {
  tGame_sound_state& s = S();
  if (!s.possible) return 0;
  WithLibraryEnabled([&] {
    if (!s.car_sounds_started) return;
    N7StopOutletSounds(GetSoundOutlet(kSound_outlet_engines));
    // Mode 0 frees the stopped channels without running the sources, which in mode 1 would restart
    // their missing loops.
    N7Service(SoundInCarFlag(), 0);
    ForEachRaceCar([](tCar_spec* car, int) {
      if (!car->sound_source) return;
      N7UpdateSoundSource(-1, car->sound_source, 0.0f, -1, -1, 0, kUnit_pitch, kUnit_pitch);
      N7ReleaseSoundSource(car->sound_source);
      car->sound_source = nullptr;
    });
    s.car_sounds_started = 0;
  });
  return 1;
}

void ReleaseCarSoundSource(tCar_spec* car) {
  if (!car || !car->sound_source) return;
  N7ReleaseSoundSource(car->sound_source);
  // Cleared so that UpdateRaceSounds skips the car and a second release does nothing.
  car->sound_source = nullptr;
}

void UpdateRaceSounds() {
  tGame_sound_state& s = S();
  if (!s.possible || !gGame_clock.race_running) return;
  ListenerFromCamera();
  uint32_t period = gGame_clock.frame_period;
  for (int i = 0; i < 3; ++i) {
    float moved = s.listener_position[i] - s.listener_previous[i];
    // The period is in milliseconds: 0.5 units moved in 20 ms is 25 units per second. A zero
    // period gives no velocity instead of a division by zero.
    s.listener_velocity[i] = period ? moved / (static_cast<float>(period) * 0.001f) : 0.0f;
    s.listener_previous[i] = s.listener_position[i];
  }
  int replaying = ActionReplayPlaying();
  float speed = GetReplaySpeed();
  // A replay is heard only in slow motion or at normal speed, in either direction; standing still
  // or running faster than 1 silences every engine.
  bool all_silent =
      (replaying && (speed == 0.0f || std::fabs(speed) > 1.0f)) || gProgram_state.paused || gProgram_state.halted;
  ForEachRaceCar([&](tCar_spec* car, int kind) {
    if (!car->sound_source) return;
    bool police = kind == kVehicle_police;
    const tCollision_object* body = car->collision_object;
    // A car without a body counts as standing still, which also silences a police car.
    qv_vector3 velocity = body ? body->velocity : qv_vector3{};
    float speed_squared = velocity.v[0] * velocity.v[0] + velocity.v[1] * velocity.v[1] + velocity.v[2] * velocity.v[2];
    bool silent = all_silent || !car->engine_sound_on || car->engine_sound_muted ||
                  (police && speed_squared < kPolice_quiet_speed_squared);
    tEngine_sound levels{.pitch = kUnit_pitch, .volume = 0};
    if (!silent) {
      // The library reads this vector through the pointer bound at creation, so writing it here is
      // enough to move the Doppler shift.
      car->sound_velocity = velocity;
      levels = police ? tEngine_sound{.pitch = kUnit_pitch, .volume = 255}
                      : EngineSoundLevels(car->revs, EngineKindOf(car), car->engine_noise_factor, replaying, speed);
    }
    // The id, -1, keeps the bound sound. Silent cars are updated too, since volume 0 is what stops
    // a sound already playing.
    N7UpdateSoundSource(-1, car->sound_source, replaying ? kReplay_engine_range : kEngine_range, 0, 0, levels.volume,
                        levels.pitch, kUnit_pitch);
  });
  // Comes last because its mode 1 tick makes the library take up the listener and source values
  // set above.
  ServiceMusic();
}

void RebindGameSoundSources() {
  ForEachRaceCar([](tCar_spec* car, int) {
    if (car->sound_source)
      N7RebindSoundSource(car->sound_source, car->pos.v, car->sound_velocity.v, GetSoundOutlet(kSound_outlet_engines));
  });
  for (tContinuous_slot& slot : S().continuous)
    if (slot.source)
      N7RebindSoundSource(slot.source, slot.position, kZero_vector, GetSoundOutlet(kSound_outlet_ambient));
}

// Unlike StopCarSounds, this releases the continuous sources as well and leaves no pointer into
// the library behind.
void ReleaseGameSoundSources() {
  ForEachRaceCar([](tCar_spec* car, int) {
    if (car->sound_source) N7ReleaseSoundSource(car->sound_source);
    car->sound_source = nullptr;
  });
  for (tContinuous_slot& slot : S().continuous) {
    if (slot.source) N7ReleaseSoundSource(slot.source);
    slot = tContinuous_slot{};
  }
  // Without this, the next StartCarSounds would return early and leave the cars without sources.
  S().car_sounds_started = 0;
}
