// The N7 sound library: a bank of sounds read from a text file, outlets
// (groups of channels) that play them, tags that name a playing sound,
// positional sound with a listener and sound sources, the CD and MIDI front
// ends (kept disabled), and the back end that mixes samples for the audio
// device. Single-threaded: called from the game's frame loop; only the mixer
// runs on the audio thread, behind the device lock.
#pragma once

#include <cstdint>
#include <span>

// ---------------------------------------------------------------- records

// A playing sound: the library's start counter (steps of 256) OR the outlet id.
// 0 means no sound.
using tN7_tag = uint32_t;

// Sound types of the bank.
enum : int32_t { kN7_type_sample = 0, kN7_type_midi = 1, kN7_type_cd = 2 };
// Descriptor flags.
enum : uint32_t { kN7_flag_preload = 1, kN7_flag_release_after_play = 2 };
// Spatial kinds of a channel.
enum : int32_t { kN7_plain = 0, kN7_positional = 1, kN7_source_driven = 2 };

// Error codes (the last-error word; many operations also return them).
enum : int {
  kN7_ok = 0,
  kN7_err_memory = 3,
  kN7_err_file = 4,
  kN7_err_bank = 5,
  kN7_err_unknown_sound = 6,
  kN7_err_no_tag = 7,
  kN7_err_sample_load = 8,
  kN7_err_play = 9,
  kN7_err_no_channel = 10,
  kN7_err_not_positional = 11,
  kN7_err_change = 12,
  kN7_err_midi_busy = 13,
  kN7_err_midi_start = 15,
  kN7_err_cd_start = 16,
  kN7_err_no_source = 19,
};
// Results of N7Init.
enum : int { kN7_init_ok = 0, kN7_init_no_platform = 1, kN7_init_no_memory = 3, kN7_init_no_bank = 5 };

// The bank id of the list's sentinel entry.
constexpr int32_t kN7_sentinel_id = 2495081;

// What a loaded sample is (made by the sample load).
struct tN7_sound_header {
  uint32_t data_size;         // bytes of the data chunk
  uint32_t sample_rate;       // frames per second
  uint32_t bytes_per_second;  // average bytes per second
  uint32_t channels;
  uint32_t reserved;  // 0
  void* spare;        // NULL; freed with the header
};

// The back end's sound buffer of a loaded sample, shared by every channel
// that plays it (the mixer's voice).
struct tN7_buffer;

// One bank entry.
struct tN7_descriptor {
  int32_t id;
  int32_t type;                    // kN7_type_*
  int32_t priority;                // multiplies the loudness when channels are taken
  int32_t repeats;                 // 0 loops; 1 or more plays once
  int32_t min_volume, max_volume;  // 0..255; min -1: the caller's default
  int32_t min_pitch, max_pitch;    // 16.16 factors; min -1: no change
  int32_t min_speed, max_speed;    // 16.16, kept
  tN7_descriptor* prev;
  tN7_descriptor* next;
  uint32_t flags;            // kN7_flag_*
  uint32_t reversed;         // 1 while the sample data is filtered (reversed)
  int32_t alias_id;          // -1 none, else the entry to use instead
  tN7_sound_header* header;  // NULL while not loaded; always NULL for MIDI and CD
  char* file_name;           // the path (samples, songs) or the track number (CD)
  tN7_buffer* buffer;        // the back end's buffer of a loaded sample
};

struct tN7_outlet;
struct tN7_source;

// One voice of an outlet.
struct tN7_channel {
  uint32_t active;
  uint32_t stopped;
  uint32_t release_pending;  // the next service tick frees the channel
  int32_t repeats;           // 0 loops; set to 1 by a stop
  int32_t frequency;         // Hz; 0 plays at the recorded rate
  int32_t spatial;           // kN7_plain, kN7_positional, kN7_source_driven
  uint32_t device_id;        // the MIDI device of a song
  tN7_tag tag;
  int32_t type;
  int32_t left_volume, right_volume;  // 0..255
  float volume_factor;                // multiplies the volumes given at start and change
  float position[3], velocity[3], previous_position[3];
  int32_t base_volume;     // 0..255 before attenuation
  int32_t base_frequency;  // Hz before the Doppler shift
  float range;             // compared with the squared distance
  tN7_outlet* outlet;
  tN7_descriptor* descriptor;
  tN7_channel* next;
  uint32_t spare[3];
  tN7_source* source;  // the sound source driving the channel, or NULL
};

// A group of channels for one category of sounds.
struct tN7_outlet {
  uint32_t id;  // 0, 1, 2 ... in creation order; the low byte of its tags
  int32_t channel_count;
  uint32_t pitch_only;  // starts apply the pitch factor but not the speed factor
  tN7_channel* channels;
  tN7_outlet* prev;
  tN7_outlet* next;
  uint32_t spare;
};

// A sound source: follows the caller's position (and velocity) and keeps a
// looping or periodic sound alive near them.
struct tN7_source {
  tN7_channel* current_channel;
  uint32_t variant;
  const float* position;  // the caller's three floats, followed every tick
  const float* velocity;  // or NULL: estimated from successive positions
  tN7_outlet* outlet;
  tN7_source* prev;
  tN7_source* next;
  uint32_t active;
  int32_t repeats;  // 0: loops, restarted when missing; 1 or more: one-shots
  int32_t elapsed;  // ms since the last start, counted while period > 0
  int32_t sound_id;
  float range;
  int32_t period;        // ms; 0 none
  int32_t volume;        // 0..255; 0 keeps the source silent
  int32_t pitch, speed;  // 16.16
  tN7_tag current_tag;
  float previous_position[3];  // for the velocity estimate
};

// The sample filter (and unfilter), called with (1, tag) before a sample starts.
using tN7_sample_filter = int (*)(int, tN7_tag);

// ---------------------------------------------------------------- core

// Starts the library: the platform (audio device), then the bank at path with
// variant (the alternative to play, 0 none). Returns kN7_init_ok, 1 when the
// platform failed (the library stays disabled: silent), 3 without memory or 5
// when the bank could not be read.
int N7Init(const char* bank_path, int variant);
// Stops everything, frees the bank, outlets and channels and closes the
// platform. Returns 0.
int N7Shutdown();
void N7Enable();
// Stops every sound, then disables; returns the stop's result.
int N7Disable();
int N7ToggleEnabled();
int N7IsEnabled();
int N7GetLastError();

// An outlet of count channels (fewer when memory ran out); NULL when none
// could be made (error 3).
tN7_outlet* N7CreateOutlet(int count);
// Stops its channels and frees it; 6 for NULL.
int N7ReleaseOutlet(tN7_outlet* outlet);
int N7GetOutletChannelCount(const tN7_outlet* outlet);
int N7GetOutletPitchOnly(const tN7_outlet* outlet);
int N7SetChannelDevice(tN7_channel* channel, uint32_t device);
int N7CountPlayingInOutlet(const tN7_outlet* outlet);

// The entry for id after following aliases (at most as many hops as the bank
// has entries); NULL when not found or the aliases loop.
tN7_descriptor* N7FindDescriptor(int id);
// The channel holding tag, or NULL (also for tag 0).
tN7_channel* N7FindChannel(tN7_tag tag);

// Starts a sound with the bank's values; the tag, or 0 with the last error set
// (6 unknown id or no outlet, 8 sample not loadable, 9 play failed, 10 no
// channel free: a less important busy channel is stopped and is free after
// the next service tick, 15/16 MIDI/CD).
tN7_tag N7StartSound(tN7_outlet* outlet, int id);
// The same with the caller's repeats, volumes (0..255; negative = 128) and
// pitch and speed factors (16.16; -1 = 1.0).
tN7_tag N7StartSoundWithOptions(tN7_outlet* outlet, int id, int repeats, int left, int right, int pitch, int speed);
// Changes return 0, 7 (no channel holds the tag) or 12 (the back end failed).
int N7ChangeVolume(tN7_tag tag, int volume);
int N7ChangeLRVolume(tN7_tag tag, int left, int right);
int N7ChangePitch(tN7_tag tag, int pitch);
int N7ChangeSpeed(tN7_tag tag, int speed);  // CD channels: 1
// Limits volume to 10..255 and sets it on every playing sound of the outlet.
int N7SetOutletVolume(tN7_outlet* outlet, int volume);
int N7SetAllOutletsVolume(int volume);
// Stops a sound: 0, 7 or 12.
int N7StopSound(tN7_tag tag);
int N7StopChannel(tN7_channel* channel);
int N7StopOutletSounds(tN7_outlet* outlet);
int N7StopAllSounds();
// 1 while a channel holds the tag and the back end reports it playing.
int N7SoundStillPlaying(tN7_tag tag);
// The loaded sample's length in ms; 0 when not in the bank or not loaded.
int N7GetSampleLengthMs(int id);
// Installs the filter and unfilter (see the service); returns 0.
int N7SetSampleFilters(tN7_sample_filter filter, tN7_sample_filter unfilter);
// 1 while a filter is installed.
int N7IsFiltering();
// The filter and unfilter the action replay installs for backward play:
// reverses the sample of the channel holding tag, frame by frame, into a new
// block that replaces the old one; twice restores it. 0, or 7 when no sample
// channel holds the tag.
int ReverseSampleForReplay(int unused, tN7_tag tag);
// The per-frame tick: polls the channels, in mode 1 updates the listener and
// the sources, recomputes positional channels and frees ended ones.
void N7Service(int in_car, int mode);

// Drawn start values (from the game's random numbers).
int N7RandomVolume(int min, int max, int fallback);
int N7RandomPitch(int min, int max, int rate);

void* N7MemAllocate(uint32_t size, uint8_t mem_class);
void N7MemFree(void* block);

// ---------------------------------------------------------------- sound bank

// Reads the bank (called by N7Init); 0 or the error code. A malformed entry
// ends the bank quietly; a failed preload ends it with a message.
int N7LoadSoundBank(const char* path, int variant);
// Loads / releases the sample of a sample entry: 0, 6 unknown id, or the
// load's error (4 missing or malformed file, 3 memory).
int N7LoadSample(int id);
int N7ReleaseSample(int id);
tN7_sound_header* N7GetSampleHeader(int id);
int N7LoadSampleList(std::span<const int> ids);
int N7ReleaseSampleList(std::span<const int> ids);
// Releases the old ids not among the new, then loads the new not among the
// old, both walked from the last; the last load's result.
int N7SwapSampleLists(std::span<const int> old_ids, std::span<const int> new_ids);
// Number of entries in the bank (the sentinel not counted).
int N7BankEntryCount();

// ---------------------------------------------------------------- positional sound

// Sets the environment (each -1 = default: scale 0.25 world units per metre,
// density 1.2, pressure 130000) and zeroes the listener.
void N7Set3DSoundEnvironment(float scale, float density, float pressure);
int N7Set3DSoundConstants(float scale, float density, float pressure);
// The scaled speed of sound, world units per second.
float N7SpeedOfSound();
void N7SetVector(float* vector, float x, float y, float z);
void N7SetListenerPosition(const float* vector);
void N7SetListenerVelocity(const float* vector);
void N7SetListenerOrientation(const float* ear);  // the ear vector points to the listener's left
// Binds caller vectors that the listener copies every tick (mode 1); they
// must outlive the binding. NULL velocity: estimated; NULL ear: the default.
void N7BindListenerPosition(const float* vector);
void N7BindListenerPositionV0(const float* vector);
void N7BindListenerVelocity(const float* vector);
void N7BindListenerVelocityV0(const float* vector);
void N7BindListenerOrientation(const float* ear);
void N7BindListenerOrientationV0(const float* ear);
void N7UpdateListener();

// A positional one-shot (range 150, a squared distance) at a copied position;
// out of range: 0 without an error.
tN7_tag N7StartSound3D(tN7_outlet* outlet, int id, const float* position, const float* velocity, int repeats,
                       int volume, int pitch, int speed);
int N7UpdateSoundPosition(tN7_tag tag, const float* position);  // 0, 7 or 11
int N7UpdateSoundVelocity(tN7_tag tag, const float* velocity);
tN7_source* N7CreateSoundSource(const float* position, const float* velocity, tN7_outlet* outlet);
tN7_source* N7CreateSoundSourceV0(const float* position, const float* velocity, tN7_outlet* outlet);
int N7RebindSoundSource(tN7_source* source, const float* position, const float* velocity, tN7_outlet* outlet);
int N7ReleaseSoundSource(tN7_source* source);
int N7BindAmbientSoundToSource(tN7_outlet* outlet, int id, tN7_source* source, float range, int period, int repeats,
                               int volume, int pitch, int speed);
// Each argument -1 (range -1.0) leaves the value; volume 0 or a new id stops
// the current sound so the source service starts the new one.
int N7UpdateSoundSource(int id, tN7_source* source, float range, int period, int repeats, int volume, int pitch,
                        int speed);
void N7UnbindSoundSource(tN7_source* source);
tN7_tag N7StartSoundFromSource(int id, tN7_source* source);
tN7_tag N7StartSoundFromSourceWithVolume(int id, tN7_source* source, int volume, int pitch, int speed);
tN7_tag N7StartSoundFromSourceWithOptions(int id, tN7_source* source, int repeats, int volume, int pitch, int speed);
tN7_tag N7StartSourceSound(tN7_source* source);
// Computes a channel's volumes and frequency from its position: 1, or 0 out of range.
int N7Calc3DChannel(tN7_channel* channel, int doppler);
int N7Recalc3DChannel(tN7_channel* channel);
int N7ServiceSoundSources();

// ---------------------------------------------------------------- CD audio and MIDI
// Both stay disabled: CD and MIDI entries start without a sound and without
// device calls.

void N7CDEnable();
int N7CDDisable();
int N7CDToggle();
int N7CDEnabled();
int N7CDStartChannel(tN7_channel* channel);
int N7CDStopChannel(tN7_channel* channel);  // non-zero while disabled
int N7CDStopAll();
int N7CDPause(tN7_tag tag);
int N7CDResume(tN7_tag tag);
int N7CDIsPlaying();
int N7SetCDVolume(int volume);

void N7MIDIEnable();
void N7MIDIDisable();
void N7MIDIToggle();
int N7MIDIEnabled();
int N7MIDIDeviceBusy(tN7_channel* channel);
int N7StartMIDI(tN7_channel* channel);
int N7StopMIDI(tN7_channel* channel);
int N7SetMIDIVolume(tN7_channel* channel, int volume);
int N7SetMIDIMasterVolume(int volume);
int N7MuteMIDI(tN7_tag tag);
int N7UnmuteMIDI(tN7_tag tag);
int N7PauseMIDI(tN7_tag tag);
int N7ResumeMIDI(tN7_tag tag);
int N7MIDIFinished(tN7_tag tag);
int N7SetMIDITempo(tN7_tag tag, int factor);
int N7EndMIDI(tN7_tag tag, int mode);
int N7StopAllMIDI();
int N7ReleaseMIDI(tN7_tag tag);
void N7RestartMIDIIfFinished(tN7_channel* channel);

// ---------------------------------------------------------------- back end

// The audio device the platform opens: the SDL device of the os layer, or a
// null device driven by the game clock (tests). Chosen before N7Init.
enum tN7_device_kind : int { kN7_device_audio = 0, kN7_device_null = 1 };
void N7UseDevice(tN7_device_kind kind);

int N7PlatformInit();  // 1, or 0 when no device opened
// Opens the audio device, builds the volume table and enables the library:
// 1, or 0 when the device does not open.
int N7InitDirectSound();
void N7PlatformShutdown();
// The volume table entry for left + right (0..510), hundredths of a decibel.
int N7VolumeTableEntry(int index);

// A WAV image's format and sample bytes.
struct tN7_wave {
  uint16_t format_tag, channels;
  uint32_t sample_rate, bytes_per_second;
  uint16_t block_align, bits;
  std::span<const uint8_t> data;
};
// Walks the RIFF chunks of image for "fmt " and "data", every chunk bounded
// by the image; false for anything not RIFF/WAVE, a chunk running past the
// end, a fmt below 14 bytes or a missing chunk.
bool N7FindWaveChunks(std::span<const uint8_t> image, tN7_wave* wave);
// Loads the WAV file into a new buffer and fills header; NULL with error 4
// (missing, malformed or unplayable file: PCM 8/16-bit, 1-2 channels) or 3.
tN7_buffer* N7LoadWaveIntoBuffer(const char* path, tN7_sound_header* header);
void N7ReleaseBuffer(tN7_descriptor* descriptor);
// Writes a PCM WAV file of 8-bit (unsigned) or 16-bit frames; true on success.
bool N7WriteWaveFile(const char* path, int channels, int bits, uint32_t rate, std::span<const uint8_t> data);

int N7SetBufferVolumePan(tN7_channel* channel);
int N7SetBufferFrequency(tN7_channel* channel);
int N7PlayBuffer(tN7_channel* channel);  // 1, or 0 without a buffer
int N7StopBuffer(tN7_channel* channel);
int N7ChannelIsPlaying(tN7_channel* channel);
int N7PollAllChannels();
int N7ChangeSpeedRaw(tN7_tag tag, int speed);

// What the mixer holds for a buffer (tests, tools): the left and right gains
// (1.0 = full), the step in 32.32 output frames, the frame position, whether
// it plays and loops.
struct tN7_voice_state {
  float gain_left, gain_right;
  uint64_t step;
  uint64_t frame;
  bool playing, looping;
};
tN7_voice_state N7GetVoiceState(const tN7_buffer* buffer);
// Output frames the mixer has produced since the device opened.
uint64_t N7MixedFrames();
// Mixes frames stereo frames of every playing buffer into out (the device
// callback; the null device and tests call it directly under the lock).
void N7MixFrames(int16_t* out, int frames);
