// State the game's sound layer shares between its files: the flags, the
// listener and the continuous-sound slots.
#pragma once

#include <array>
#include <cstdint>

#include "sound/n7/n7.h"

constexpr int kContinuous_slot_count = 5;

// A sound source kept for a continuous world sound, lent to one owner (a
// generator or an actor) at a time.
struct tContinuous_slot {
  tN7_source* source;
  float position[3];
  int active;         // the slot belongs to owner
  const void* owner;  // the generator or actor using it
  int seen;           // its owner triggered it this tick
};

struct tGame_sound_state {
  int possible;  // the library started and the outlets exist
  int on;        // the player's toggle; starts as possible
  int first_setup_pending = 1;
  int full_install;
  int music_given_up;
  int car_sounds_started;
  int music_service_busy;
  int last_setup_level = -1;  // of the last set-up; -1 before the first
  int last_music_id = -1;
  tN7_tag music_tag;
  std::array<tN7_outlet*, 7> outlets;
  // The listener, bound into the library.
  float listener_position[3];
  float listener_velocity[3];
  float listener_ear[3];
  float listener_previous[3];
  std::array<tContinuous_slot, kContinuous_slot_count> continuous;
  // The sound's own random numbers. Whether a sound draws at all hangs on
  // the sound: on the generators and noisy volumes near the listener, which
  // a machine without an audio device never moves from where the race
  // began, and on whether the last crash or scream still plays, which a
  // machine with sound off never says. Drawn from the game's sequence, they
  // made the same input a different race with sound on or off.
  uint32_t random_state = 1;
};

extern tGame_sound_state gGame_sound;

// The race's car and continuous sources follow the outlets made again by a
// set-up.
void RebindGameSoundSources();
// Releases every car and continuous source (before the library shuts down).
void ReleaseGameSoundSources();
// The generator lists start empty and the next tick collects at once.
void ResetSoundGeneratorLists();
