// The game's sound layer: set-up of the bank and outlets, volume levels and
// sound detail, the play, change and stop wrappers, and the music.
#include "sound/game_sound.h"

#include <algorithm>

#include "game/records/program_state.h"
#include "services/data_files.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/loader_hooks.h"
#include "services/random.h"
#include "services/world_scale.h"
#include "sound/game_sound_local.h"
#include "sound/replay_sounds.h"

tGame_sound_state gGame_sound;

namespace {

tSound_world_hooks gWorld_hooks;

// Channels per outlet slot at detail levels 0, 1 and 2.
constexpr int kOutlet_channels[kSound_outlet_count][3] = {
    {1, 1, 1}, {2, 2, 6}, {1, 1, 1}, {2, 3, 4}, {3, 4, 5}, {1, 3, 5}, {2, 2, 2},
};
// The slots made again when the detail level changes, released in this order
// and made in the next.
constexpr int kRelease_order[] = {kSound_outlet_effects, kSound_outlet_race, kSound_outlet_engines,
                                  kSound_outlet_ambient};
constexpr int kCreate_order[] = {kSound_outlet_engines, kSound_outlet_effects, kSound_outlet_race,
                                 kSound_outlet_ambient};
// The slots that take the effects volume.
constexpr int kEffects_volume_slots[] = {kSound_outlet_interface, kSound_outlet_effects, kSound_outlet_engines,
                                         kSound_outlet_spare, kSound_outlet_race};
// An outlet volume is a level (0..6) times this.
constexpr int kVolume_per_level = 42;
// World units per metre for the positional sound.
constexpr float kSound_world_scale = 1 / kWorld_scale;

tGame_sound_state& S() { return gGame_sound; }

int EffectsVolume() { return gProgram_state.effects_volume * kVolume_per_level; }
int MusicVolume() { return gProgram_state.music_volume * kVolume_per_level; }

// Makes slot's outlet when it is missing: false when it cannot be made.
bool MakeOutletIfMissing(int slot, int level) {
  tN7_outlet*& outlet = S().outlets[slot];
  if (!outlet) outlet = N7CreateOutlet(kOutlet_channels[slot][level]);
  return outlet != nullptr;
}

void StartLibrary() {
  tGame_sound_state& s = S();
  char path[kMax_path_length];
  const char* bank = gProgram_state.alternative_mode ? "KSOUND.TXT" : "SOUND.TXT";
  // A data directory too long for the path would overrun it: the joins are
  // bounded, and a bank path that does not fit leaves sound impossible.
  bool fits = PathJoin(path, DataDirectory(), "SOUND") == 0 && PathJoin(path, path, bank) == 0;
  s.possible = s.on = fits && N7Init(path, gProgram_state.alternative_mode ? 1 : 0) == kN7_init_ok;
  N7Set3DSoundEnvironment(kSound_world_scale, -1, -1);
  s.first_setup_pending = 0;
  s.music_given_up = 0;
  s.full_install = CheckFullInstall();
}

void GiveUp() { S().possible = 0; }

void Tick(int mode) { N7Service(SoundInCarFlag(), mode); }

}  // namespace

int SoundOutletChannels(int slot, int level) {
  if (slot < 0 || slot >= kSound_outlet_count) return 0;
  return kOutlet_channels[slot][std::clamp(level, 0, 2)];
}

int SoundIdKeptOutOfReplay(int id) {
  return id == 1000 || (id >= 3000 && id <= 3007) || (id >= 5300 && id <= 5320) ? 1 : 0;
}

// ---------------------------------------------------------------- set-up

void SetUpGameSound() {
  tGame_sound_state& s = S();
  if (s.first_setup_pending) StartLibrary();
  if (!s.possible) return;
  int level = std::clamp(gProgram_state.sound_detail_level, 0, 2);  // it indexes the channel table
  bool music_missing = !s.outlets[kSound_outlet_music];
  if (!MakeOutletIfMissing(kSound_outlet_spare, level) || !MakeOutletIfMissing(kSound_outlet_music, level))
    return GiveUp();
  if (music_missing && s.on) N7SetOutletVolume(s.outlets[kSound_outlet_music], MusicVolume());
  if (level != s.last_setup_level) {
    for (int slot : kRelease_order) {
      if (s.outlets[slot]) N7ReleaseOutlet(s.outlets[slot]);
      s.outlets[slot] = nullptr;
    }
    for (int slot : kCreate_order)
      if (!MakeOutletIfMissing(slot, level)) return GiveUp();
    // Sources bound to the released outlets would play nothing until rebound.
    RebindGameSoundSources();
  }
  bool interface_missing = !s.outlets[kSound_outlet_interface];
  if (!MakeOutletIfMissing(kSound_outlet_interface, level)) return GiveUp();
  if (interface_missing && s.on) N7SetOutletVolume(s.outlets[kSound_outlet_interface], EffectsVolume());
  s.last_setup_level = level;
  if (s.on) ApplySoundVolumes();
}

void ShutdownGameSound() {
  tGame_sound_state& s = S();
  if (!s.on) return;
  s.on = 0;
  // The library frees its outlets and sources: our pointers to them go too,
  // and sound stays impossible, so no later call reaches the freed library.
  ReleaseGameSoundSources();
  N7Shutdown();
  s.outlets = {};
  s.possible = 0;
}

int ToggleGameSound() {
  tGame_sound_state& s = S();
  if (s.on) {
    N7StopAllSounds();
    N7Disable();
    s.on = 0;
  } else {
    N7Enable();
    s.on = 1;
  }
  return s.on;
}

void ResetGameSound() {
  tGame_sound_state& s = S();
  if (!s.first_setup_pending) {
    ReleaseGameSoundSources();
    N7Enable();  // so that the shutdown frees the bank and outlets
    N7Shutdown();
  }
  s = tGame_sound_state{};
  ResetSoundGeneratorLists();
}

void SetSoundWorldHooks(const tSound_world_hooks* hooks) { gWorld_hooks = hooks ? *hooks : tSound_world_hooks{}; }
const tSound_world_hooks& GetSoundWorldHooks() { return gWorld_hooks; }

int GameSoundPossible() { return S().possible; }
int GameSoundOn() { return S().possible && S().on; }
int IsFullInstallForSound() { return S().full_install; }

tN7_outlet* GetSoundOutlet(int index) {
  return index >= 0 && index < kSound_outlet_count ? S().outlets[index] : nullptr;
}

int GetSoundOutletIndex(const tN7_outlet* outlet) {
  if (!outlet) return 0;
  for (int i = 0; i < kSound_outlet_count; ++i)
    if (S().outlets[i] == outlet) return i;
  return 0;
}

// Held to the three levels: a level indexes the channel table.
void SetSoundDetailLevel(int level) { gProgram_state.sound_detail_level = std::clamp(level, 0, 2); }
int GetSoundDetailLevel() { return gProgram_state.sound_detail_level; }

void ChangeSoundDetailLevel(int level) {
  if (GameSoundOn()) {
    N7StopAllSounds();
    Tick(1);
  }
  StopCarSounds();
  SetSoundDetailLevel(level);
  SetUpGameSound();
  StartCarSounds();
}

int ApplySoundVolumes() {
  if (!GameSoundOn()) return 0;
  for (int slot : kEffects_volume_slots)
    if (S().outlets[slot]) N7SetOutletVolume(S().outlets[slot], EffectsVolume());
  if (S().outlets[kSound_outlet_music]) N7SetOutletVolume(S().outlets[kSound_outlet_music], MusicVolume());
  return 0;
}

// ---------------------------------------------------------------- plays and changes

tN7_tag PlayGameSound(tN7_outlet* outlet, int id) {
  if (!GameSoundOn()) return 0;
  if (!SoundIdKeptOutOfReplay(id)) PipeSound(outlet, id, 0, 0, -1, nullptr);
  return N7StartSound(outlet, id);
}

tN7_tag PlayGameSoundUnrecorded(tN7_outlet* outlet, int id) { return GameSoundOn() ? N7StartSound(outlet, id) : 0; }

tN7_tag PlayGameSoundWithOptions(tN7_outlet* outlet, int id, int repeats, int left, int right, int pitch, int speed) {
  if (!GameSoundOn()) return 0;
  bool music = outlet && outlet == S().outlets[kSound_outlet_music];
  if (!music && !SoundIdKeptOutOfReplay(id) && (left != 0 || right != 0))
    PipeSound(outlet, id, left, right, pitch, nullptr);
  return N7StartSoundWithOptions(outlet, id, repeats, left, right, pitch, speed);
}

tN7_tag PlaySoundAt(tN7_outlet* outlet, int id, const float* position, const float* velocity, int repeats, int volume,
                    int pitch, int speed) {
  if (!GameSoundOn()) return 0;
  if (volume != 0 && !SoundIdKeptOutOfReplay(id)) PipeSound(outlet, id, volume, 0, pitch, position);
  return N7StartSound3D(outlet, id, position, velocity, repeats, volume, pitch, speed);
}

int ChangeGameSoundVolume(tN7_tag tag, int volume) { return GameSoundOn() ? N7ChangeVolume(tag, volume) : 0; }
int ChangeGameSoundLRVolume(tN7_tag tag, int left, int right) {
  return GameSoundOn() ? N7ChangeLRVolume(tag, left, right) : 0;
}
int ChangeGameSoundPitch(tN7_tag tag, int pitch) { return GameSoundOn() ? N7ChangePitch(tag, pitch) : 0; }
int ChangeGameSoundSpeed(tN7_tag tag, int speed) { return GameSoundOn() ? N7ChangeSpeed(tag, speed) : 0; }
int ChangeGameSoundSampleSpeed(tN7_tag tag, int speed) { return GameSoundOn() ? N7ChangeSpeedRaw(tag, speed) : 0; }
int StopGameSound(tN7_tag tag) { return GameSoundOn() ? N7StopSound(tag) : 0; }
int GameSoundStillPlaying(tN7_tag tag) { return GameSoundOn() ? N7SoundStillPlaying(tag) : 0; }
int StopGameOutletSounds(tN7_outlet* outlet) { return GameSoundOn() ? N7StopOutletSounds(outlet) : 0; }
int CountGameSoundsPlaying(tN7_outlet* outlet) { return GameSoundOn() ? N7CountPlayingInOutlet(outlet) : 0; }
int LoadGameSoundSample(int id) { return GameSoundOn() ? N7LoadSample(id) : 0; }
int ReleaseGameSoundSample(int id) { return GameSoundOn() ? N7ReleaseSample(id) : 0; }
int SetGameOutletVolume(tN7_outlet* outlet, int volume) {
  if (GameSoundOn()) N7SetOutletVolume(outlet, volume);
  return 0;
}
int SetAllGameOutletsVolume(int volume) {
  if (GameSoundOn()) N7SetAllOutletsVolume(volume);
  return 0;
}

int StopAllGameSounds() {
  if (!GameSoundOn()) return 0;
  int result = N7StopAllSounds();
  Tick(1);
  return result;
}

void ServiceGameSound() {
  if (GameSoundOn()) Tick(1);
}

tN7_tag StartSourceOneShot(tN7_source* source, int id) {
  return GameSoundOn() ? N7StartSoundFromSource(id, source) : 0;
}

tN7_tag StartSourceOneShotWithOptions(tN7_source* source, int id, int repeats, int volume, int pitch, int speed) {
  return GameSoundOn() ? N7StartSoundFromSourceWithOptions(id, source, repeats, volume, pitch, speed) : 0;
}

int SoundInCarFlag() { return gProgram_state.cockpit_view && gProgram_state.cockpit_index >= 0 ? 1 : 0; }

// ---------------------------------------------------------------- the sound's numbers

int SoundRandomInt(int a, int b) { return RandomIntOf(&S().random_state, a, b); }
int SoundRandomIntPlusMinus(int a) { return RandomIntPlusMinusOf(&S().random_state, a); }
float SoundRandomFloatPlusMinus(float a) { return RandomFloatPlusMinusOf(&S().random_state, a); }

// ---------------------------------------------------------------- music

// From the sound's own numbers: a track is drawn only when music can play
// (sound on, CD audio, a full install), and the race must draw alike on
// every machine.
int DrawMusicId() {
  int id;
  do {
    id = kMusic_ids[SoundRandomInt(0, kMusic_track_count - 1)];
  } while (id == S().last_music_id);
  S().last_music_id = id;
  return id;
}

tN7_tag StartMusic() {
  tGame_sound_state& s = S();
  tN7_outlet* music = s.outlets[kSound_outlet_music];
  if (s.music_tag) return s.music_tag;
  if (s.music_given_up) return static_cast<tN7_tag>(s.music_given_up);
  if (!s.full_install || !music || !N7CDEnabled()) return 0;
  N7StopOutletSounds(music);
  if (!GameSoundOn()) return 0;
  Tick(0);
  int id = DrawMusicId();
  s.music_tag = GameSoundOn() ? N7StartSound(music, id) : 0;
  if (!s.music_tag) {
    s.music_given_up = 1;
    N7CDDisable();
  }
  return s.music_tag;
}

void StopMusic() {
  tGame_sound_state& s = S();
  if (!s.full_install || !s.outlets[kSound_outlet_music]) return;
  if (s.music_tag) StopGameSound(s.music_tag);
  s.music_tag = 0;
}

void ServiceMusic() {
  tGame_sound_state& s = S();
  if (!GameSoundOn() || s.music_service_busy) return;
  s.music_service_busy = 1;
  if (s.music_tag && !N7CDIsPlaying() && s.full_install) {
    N7StopSound(s.music_tag);
    s.music_tag = 0;
    StartMusic();
  }
  if (GameSoundOn()) Tick(1);
  s.music_service_busy = 0;
}
