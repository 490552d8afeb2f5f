// The game's sound layer over the sound library: the bank and the seven
// outlets of the game's sound categories, volume levels and sound detail,
// every play, change and stop (silent while sound is off, recorded into the
// action replay), the music, and the cars' engine sounds with the listener.
// Every other part of the game plays sounds only through these operations.
#pragma once

#include <cstdint>

#include "sound/n7/n7.h"

// The outlet slots, one per category of sounds.
enum : int {
  kSound_outlet_spare = 0,      // nothing plays on it
  kSound_outlet_engines = 1,    // the cars' engine sources
  kSound_outlet_music = 2,      // the music tracks
  kSound_outlet_effects = 3,    // impacts, crushing, pedestrians, power-ups, smashes, special volumes
  kSound_outlet_race = 4,       // countdown, checkpoints, race over, screams
  kSound_outlet_ambient = 5,    // the track's sound generators
  kSound_outlet_interface = 6,  // menus and screens
  kSound_outlet_count = 7,
};

// The sound ids of the music tracks, drawn at random.
constexpr int kMusic_track_count = 7;
constexpr int kMusic_ids[kMusic_track_count] = {9600, 9601, 9602, 9603, 9604, 9605, 9606};
// The police cars' engines and the continuous world sounds.
constexpr int kPolice_engine_sound = 5350;

// What the sound layer asks of the track's special volumes: the sound-generator
// tick hands the listener's position to play_sounds_near, which plays the
// sounds of the volumes near it; a car's engine sounds as the engine-noise
// index of the volume its body is in (engine_kind; 0 in none) says.
struct tCar_spec;
struct tSpecial_volume;
struct tSound_world_hooks {
  void (*play_sounds_near)(const float* listener);
  int (*engine_kind)(const tSpecial_volume* volume);
};
void SetSoundWorldHooks(const tSound_world_hooks* hooks);  // NULL: none
const tSound_world_hooks& GetSoundWorldHooks();

// Channels of an outlet slot at a sound detail level (0..2).
int SoundOutletChannels(int slot, int level);
// 1 for the ids never recorded into the action replay: 1000, 3000 to 3007
// and 5300 to 5320.
int SoundIdKeptOutOfReplay(int id);

// ---------------------------------------------------------------- set-up

// The first call starts the library with the bank DATA\SOUND\SOUND.TXT
// (KSOUND.TXT in the alternative mode) and learns the installation type;
// every call then makes the missing outlets, and the engine, effects, race
// and ambient outlets again when the detail level changed since the last
// call, then applies the volume levels. A failure leaves sound impossible
// for the rest of the run: everything then answers 0 and the game is silent.
void SetUpGameSound();
// When sound is on: off, then the library shuts down (sources released first).
void ShutdownGameSound();
// The key command: stops everything and turns sound off, or turns it on;
// returns the new state (1 on).
int ToggleGameSound();
// Puts the layer back to before the first set-up, shutting the library down
// (tests).
void ResetGameSound();

int GameSoundPossible();  // the library started and the outlets exist
int GameSoundOn();        // possible and not toggled off
int IsFullInstallForSound();

// The outlet of slot (NULL outside 0..6 or before it is made), and the slot
// of an outlet (0 when it is none of them).
tN7_outlet* GetSoundOutlet(int index);
int GetSoundOutletIndex(const tN7_outlet* outlet);

// The level the next set-up uses (0..2, clamped; the game state's, which the
// options file keeps), and reading it back.
void SetSoundDetailLevel(int level);
int GetSoundDetailLevel();
// Stops everything and the car sounds, then sets up for level and starts the
// car sounds again.
void ChangeSoundDetailLevel(int level);
// Outlets 6, 3, 1, 0 and 4 take the effects level × 42 and outlet 2 the
// music level × 42 (the game state's levels); returns 0.
int ApplySoundVolumes();

// ---------------------------------------------------------------- plays and changes
// Each answers 0 while sound is off.

// Plays id on outlet, first recording it into the replay unless its id is
// kept out; returns the tag.
tN7_tag PlayGameSound(tN7_outlet* outlet, int id);
// Plays without recording.
tN7_tag PlayGameSoundUnrecorded(tN7_outlet* outlet, int id);
// Recorded unless on the music outlet, kept out or with both volumes 0.
tN7_tag PlayGameSoundWithOptions(tN7_outlet* outlet, int id, int repeats, int left, int right, int pitch, int speed);
// A positional one-shot; recorded unless the volume is 0 or the id kept out.
tN7_tag PlaySoundAt(tN7_outlet* outlet, int id, const float* position, const float* velocity, int repeats, int volume,
                    int pitch, int speed);
int ChangeGameSoundVolume(tN7_tag tag, int volume);
int ChangeGameSoundLRVolume(tN7_tag tag, int left, int right);
int ChangeGameSoundPitch(tN7_tag tag, int pitch);
int ChangeGameSoundSpeed(tN7_tag tag, int speed);
int ChangeGameSoundSampleSpeed(tN7_tag tag, int speed);
int StopGameSound(tN7_tag tag);
int GameSoundStillPlaying(tN7_tag tag);
int StopGameOutletSounds(tN7_outlet* outlet);
int CountGameSoundsPlaying(tN7_outlet* outlet);
int LoadGameSoundSample(int id);
int ReleaseGameSoundSample(int id);
int SetGameOutletVolume(tN7_outlet* outlet, int volume);
int SetAllGameOutletsVolume(int volume);
// N7StopAllSounds, then one service tick; returns the stop's result.
int StopAllGameSounds();
// One service tick (mode 1).
void ServiceGameSound();
tN7_tag StartSourceOneShot(tN7_source* source, int id);
tN7_tag StartSourceOneShotWithOptions(tN7_source* source, int id, int repeats, int volume, int pitch, int speed);
// The in-car flag every service tick gets: the in-car view is on with a view.
int SoundInCarFlag();

// ---------------------------------------------------------------- the sound's numbers

// Every random choice drawn or not as the sound goes (whether the last one
// still plays, sound on, where the listener is): which of its ids, its pitch,
// when a generator fires again, where a noise is heard from, which scream,
// which track. They come from a sequence of the sound's own that the race's
// never follows; the arithmetic is that of RandomInt and its kin. A choice
// drawn heard or not stays on the race's numbers.
int SoundRandomInt(int a, int b);
int SoundRandomIntPlusMinus(int a);
float SoundRandomFloatPlusMinus(float a);

// ---------------------------------------------------------------- music

// Starts a music track when music can play (full install, not given up, no
// track playing, CD audio enabled); a track that will not start gives music
// up for the rest of the run. Returns the tag, the given-up flag or 0.
tN7_tag StartMusic();
void StopMusic();
// Starts the next track when the current one has ended, then one service
// tick; guarded against re-entry (it runs from the background service).
void ServiceMusic();
// Draws the next music id, never the one drawn last.
int DrawMusicId();

// ---------------------------------------------------------------- the cars

// Binds the listener to the camera and gives the race's cars their engine
// sources (the player's car and police cars always, every car at detail 2)
// and the continuous slots their sources. 0 when sound is impossible.
int StartCarSounds();
// Silences and releases the cars' sources (the continuous ones stay).
int StopCarSounds();
// Releases one car's engine source: a car freed mid-race (a network player
// gone) would leave the library reading its position and velocity.
void ReleaseCarSoundSource(tCar_spec* car);
// Once per race frame: the listener follows the camera and each car's engine
// source its revs; then the music is serviced.
void UpdateRaceSounds();

// What an engine sounds like: revs r give pitch 40960 + 10r (scaled by the
// replay speed while a replay plays, by 0.75 for engine kind 1 and 0.55 for
// kind 2, within 4096..131072) and volume (64 + 0.0015r) × 2.5 (× 5 kind 1,
// × 2 kind 2), at most 255, raised by a noise factor above 1.
struct tEngine_sound {
  int pitch;
  int volume;
};
tEngine_sound EngineSoundLevels(float revs, int engine_kind, float noise_factor, int replaying, float replay_speed);
