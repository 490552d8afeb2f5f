// Positional sound: the environment and the listener, the volumes, pan and
// Doppler shift of a positional channel, positional one-shots, and sound
// sources that keep a looping or periodic sound alive where they are.
#include <cmath>

#include "services/memory_classes.h"
#include "sound/n7/n7_local.h"

namespace {

// These defaults stand in wherever N7Set3DSoundConstants is given exactly -1 for a value.
constexpr float kDefault_scale = 0.25f;
constexpr float kDefault_density = 1.2f;
constexpr float kDefault_pressure = 130000.0f;
// Compared with a squared distance in N7Calc3DChannel, so 150 reaches about 12.2 units from the
// listener.
constexpr float kDefault_range = 150.0f;
constexpr float kTiny = 2.384185791015625e-07f;  // 2^-22

// The bound pointers are borrowed, not copied: N7UpdateListener reads through them on each call,
// so a bound vector must stay valid until it is rebound or cleared with null.
struct tListener {
  float position[3], velocity[3], ear[3], previous_position[3];
  const float* bound_position;
  const float* bound_velocity;
  const float* bound_ear;
  uint32_t position_variant, velocity_variant, ear_variant;
};

struct tEnvironment {
  float scale, density, pressure;
  float speed_of_sound;  // scaled: world units per second
};

tListener gListener{};
tEnvironment gEnvironment{};

// Binds a caller vector to a listener slot, remembering which variant bound it.
void Bind(const float** slot, uint32_t* variant, const float* vector, uint32_t which) {
  *slot = vector;
  *variant = which;
}

// A null source vector writes zeros, which lets callers pass optional vectors and clear a vector
// with the same call.
void Copy3(float* to, const float* from) {
  for (int i = 0; i < 3; ++i) to[i] = from ? from[i] : 0.0f;
}

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// velocity = (position - previous) x 0.001 x dt, then previous = position.
void EstimateVelocity(const float* position, float* previous, float* velocity) {
  float k = 0.001f * static_cast<float>(gN7.dt);
  for (int i = 0; i < 3; ++i) {
    velocity[i] = (position[i] - previous[i]) * k;
    // Moving the reference point uses up the displacement: a second call with an unchanged
    // position yields zero velocity.
    previous[i] = position[i];
  }
}

int ClampByte(double v) {
  int i = N7Trunc(v);
  return i < 0 ? 0 : i > 255 ? 255 : i;
}

// The scratch channel made ready for a positional sound.
tN7_channel* Scratch(int volume, int frequency, float range, const float* position, const float* velocity,
                     tN7_source* source) {
  // There is one shared scratch channel, so the next call overwrites the result; PlayPositional
  // must copy it out first. The factor of 1 keeps the computed volumes neutral until the real
  // channel is known.
  tN7_channel* s = &gN7.scratch;
  s->volume_factor = 1.0f;
  s->source = source;
  s->range = range;
  s->left_volume = s->right_volume = s->base_volume = volume;
  s->frequency = s->base_frequency = frequency;
  Copy3(s->position, position);
  Copy3(s->velocity, velocity);
  // Starting from the same point makes the first estimated velocity zero instead of a jump from
  // the previous user's position.
  Copy3(s->previous_position, position);
  return s;
}

// Moves the prepared positional sound into channel c and plays it: the tag or 0.
tN7_tag PlayPositional(tN7_channel* c, tN7_descriptor* d, const tN7_channel* s, int spatial, tN7_source* source,
                       int repeats) {
  // The scratch volumes were computed with a factor of 1, so the target channel's own factor is
  // applied here. A left volume of 100 on a channel with factor 0.5 becomes 50.
  c->left_volume = N7Trunc(s->left_volume * c->volume_factor);
  c->right_volume = N7Trunc(s->right_volume * c->volume_factor);
  c->frequency = s->frequency;
  c->spatial = spatial;
  c->source = source;
  c->descriptor = d;
  c->type = d->type;
  c->release_pending = 0;
  c->stopped = 0;
  Copy3(c->position, s->position);
  Copy3(c->velocity, s->velocity);
  Copy3(c->previous_position, s->previous_position);
  // The unattenuated base values travel along because N7Recalc3DChannel derives volume and
  // frequency from them again; working from the results would compound the attenuation.
  c->base_volume = s->base_volume;
  c->base_frequency = s->base_frequency;
  c->range = s->range;
  c->repeats = repeats < 0 ? 0 : repeats;
  c->tag = N7NewTag(c->outlet);
  N7ApplySampleFilter(c);
  if (!N7PlayBuffer(c)) {
    // The channel has already been filled in and tagged by now, so a failed start flags it for
    // release while the caller gets 0 as its tag.
    c->release_pending = 1;
    N7Fail(kN7_err_play);
    return 0;
  }
  return c->tag;
}

// A sample entry with its sample loaded, or NULL with *result the answer to
// give: 6 unknown id, 0 not a sample, 8 load failed.
tN7_descriptor* LoadedSample(int id, int* result) {
  tN7_descriptor* d = N7FindDescriptor(id);
  if (!d) {
    *result = N7Fail(kN7_err_unknown_sound);
    return nullptr;
  }
  *result = 0;
  // This outcome is quiet: null with a result of 0 and no error raised, so
  // N7BindAmbientSoundToSource returns 0 and leaves its source unchanged.
  if (d->type != kN7_type_sample) return nullptr;
  // A null header marks a sample that is not loaded yet, so loading happens on first use and is
  // skipped afterwards.
  if (!d->header && N7LoadDescriptorSample(d) != 0) {
    *result = N7Fail(kN7_err_sample_load);
    return nullptr;
  }
  return d;
}

// One-shots at a source: entries without a loaded sample give 19, except
// that with not_sample_ok an entry of another type gives 0.
tN7_tag StartFromSource(int id, tN7_source* source, int repeats, int volume, int pitch, int speed, bool not_sample_ok) {
  if (!gN7.enabled || !source) return 0;
  tN7_descriptor* d = N7FindDescriptor(id);
  if (!d) {
    N7Fail(kN7_err_unknown_sound);
    return 0;
  }
  // Must come before the next test, which would report the same entry as an error.
  if (d->type != kN7_type_sample && not_sample_ok) return 0;
  if (d->type != kN7_type_sample || !d->header) {
    N7Fail(kN7_err_no_source);
    return 0;
  }
  if (!source->outlet) {
    N7Fail(kN7_err_unknown_sound);
    return 0;
  }
  if (volume > 255) volume = 255;
  // A negative volume asks for a random one within the entry's limits, while 0 is kept as a real
  // volume.
  if (volume < 0) volume = N7RandomVolume(d->min_volume, d->max_volume, 128);
  int frequency = N7ScaleFrequency(N7BankRandomFrequency(d), source->outlet, pitch, speed);
  const float* position = source->position ? source->position : gN7.scratch.position;
  tN7_channel* s = Scratch(volume, frequency, kDefault_range, position, source->velocity, source);
  // Audibility is settled on the scratch channel before a real one is requested, so a sound out of
  // range takes no channel.
  if (!N7Calc3DChannel(s, 0)) return 0;
  tN7_channel* c = N7AllocateChannel(source->outlet, d->priority);
  if (!c) {
    N7Fail(kN7_err_no_channel);
    return 0;
  }
  return PlayPositional(c, d, s, kN7_positional, source, repeats);
}

// The zero tag matters as much as the null channel: N7ServiceSoundSources restarts a source only
// while its current_tag is 0.
void ForgetChannel(tN7_source* source) {
  source->current_channel = nullptr;
  source->current_tag = 0;
}

// Forgets a channel whose tag is no longer the source's; it is stopped only
// while it still plays a sound of this source, never when another sound took it.
void DropStaleChannel(tN7_source* source) {
  // Callers must have checked that current_channel is not null.
  tN7_channel* c = source->current_channel;
  if (c->tag != 0 && c->source == source && c->spatial == kN7_source_driven) N7StopChannel(c);
  ForgetChannel(source);
}

// The timer restarts even if nothing was played, so a muted or out-of-range source with a period
// and nonzero repeats waits a full period before it is tried again.
void StartIfAudible(tN7_source* source) {
  if (source->volume > 0 && !N7StartSourceSound(source)) ForgetChannel(source);
  source->elapsed = 0;
}

tN7_source* CreateSource(const float* position, const float* velocity, tN7_outlet* outlet, uint32_t variant) {
  auto* s = static_cast<tN7_source*>(N7MemAllocate(sizeof(tN7_source), kMem_N7_source));
  if (!s) {
    N7Fail(kN7_err_memory);
    return nullptr;
  }
  s->variant = variant;
  // Only the pointers are kept, so the caller's vectors must outlive the source or be replaced
  // through N7RebindSoundSource.
  s->position = position;
  s->velocity = velocity;
  s->outlet = outlet;
  // Pitch and speed are fixed-point factors with 65536 as 1.0; 131072 doubles and 32768 halves.
  s->pitch = s->speed = 65536;
  Copy3(s->previous_position, position);
  N7ListAppend(&gN7.sources, s);
  ++gN7.source_count;
  return s;
}

// Compares addresses without reading the argument, so a pointer to an already released source can
// be tested. An address reused by a newer source would still match.
bool InSourceList(const tN7_source* source) {
  for (const tN7_source* s = gN7.sources; s; s = s->next)
    if (s == source) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------- environment and listener

void N7Reset3D() {
  gListener = tListener{};
  N7Set3DSoundConstants(-1.0f, -1.0f, -1.0f);
}

// Only exactly -1 selects a default; other values, negative ones included, are used as given.
int N7Set3DSoundConstants(float scale, float density, float pressure) {
  gEnvironment.scale = scale == -1.0f ? kDefault_scale : scale;
  gEnvironment.density = density == -1.0f ? kDefault_density : density;
  gEnvironment.pressure = pressure == -1.0f ? kDefault_pressure : pressure;
  // With the defaults, 130000 / 1.2 is about 108333, its root about 329.1, and a quarter of that
  // gives about 82.3 world units per second.
  gEnvironment.speed_of_sound = gEnvironment.scale * std::sqrt(gEnvironment.pressure / gEnvironment.density);
  return 0;
}

void N7Set3DSoundEnvironment(float scale, float density, float pressure) {
  N7Set3DSoundConstants(scale, density, pressure);
  // Only the current values are cleared. Bindings stay in place, so the next N7UpdateListener
  // fills bound vectors in again.
  Copy3(gListener.position, nullptr);
  Copy3(gListener.velocity, nullptr);
  Copy3(gListener.ear, nullptr);
}

float N7SpeedOfSound() { return gEnvironment.speed_of_sound; }

void N7SetVector(float* vector, float x, float y, float z) {
  vector[0] = x;
  vector[1] = y;
  vector[2] = z;
}

// A position set here lasts until the next N7UpdateListener if a position vector is bound; with
// none bound it stays.
void N7SetListenerPosition(const float* vector) { Copy3(gListener.position, vector); }
// N7UpdateListener rewrites the velocity whether or not a vector is bound, so this value holds
// only until then. The same goes for the orientation below.
void N7SetListenerVelocity(const float* vector) { Copy3(gListener.velocity, vector); }
void N7SetListenerOrientation(const float* ear) { Copy3(gListener.ear, ear); }

void N7BindListenerPosition(const float* vector) {
  Bind(&gListener.bound_position, &gListener.position_variant, vector, 1);
  // Seeds the velocity estimate, so the first update after binding does not treat the distance
  // from the old place as movement.
  Copy3(gListener.previous_position, vector);
}
void N7BindListenerPositionV0(const float* vector) {
  N7BindListenerPosition(vector);
  // Has to follow the call above, which sets the variant to 1.
  gListener.position_variant = 0;
}
void N7BindListenerVelocity(const float* vector) {
  Bind(&gListener.bound_velocity, &gListener.velocity_variant, vector, 1);
}
void N7BindListenerVelocityV0(const float* vector) {
  Bind(&gListener.bound_velocity, &gListener.velocity_variant, vector, 0);
}
void N7BindListenerOrientation(const float* ear) { Bind(&gListener.bound_ear, &gListener.ear_variant, ear, 1); }
void N7BindListenerOrientationV0(const float* ear) { Bind(&gListener.bound_ear, &gListener.ear_variant, ear, 0); }

void N7UpdateListener() {
  // Position comes first because both the velocity estimate and the fallback ear vector are
  // derived from it.
  if (gListener.bound_position) Copy3(gListener.position, gListener.bound_position);
  if (gListener.bound_velocity)
    Copy3(gListener.velocity, gListener.bound_velocity);
  else
    EstimateVelocity(gListener.position, gListener.previous_position, gListener.velocity);
  if (gListener.bound_ear) {
    Copy3(gListener.ear, gListener.bound_ear);
  } else {
    gListener.ear[0] = gListener.position[0] - 1.0f;
    gListener.ear[1] = gListener.position[1];
    gListener.ear[2] = gListener.position[2];
  }
}

// ---------------------------------------------------------------- channel computation

int N7Calc3DChannel(tN7_channel* c, int doppler) {
  // An attached source overrides what the channel stores, so the sound follows the source's bound
  // vectors. Without a source the channel's own copies count, which N7UpdateSoundPosition and
  // N7UpdateSoundVelocity change.
  if (tN7_source* s = c->source) {
    if (s->position) Copy3(c->position, s->position);
    if (s->velocity)
      Copy3(c->velocity, s->velocity);
    else
      EstimateVelocity(c->position, c->previous_position, c->velocity);
  }
  float d[3];
  for (int i = 0; i < 3; ++i) d[i] = c->position[i] - gListener.position[i];
  float q = Dot(d, d);
  // Range is held as a squared distance, which spares the root for sounds out of reach. Returning
  // here leaves the old volumes and frequency in place, though position and velocity may already
  // be refreshed.
  if (q > c->range) return 0;
  float dist = q > 0.0f ? std::sqrt(q) : 0.0f;
  c->frequency = c->base_frequency;
  // The distance test also guards the division by dist below.
  if (doppler && dist != 0.0f) {
    float relative[3];
    for (int i = 0; i < 3; ++i) relative[i] = c->velocity[i] - gListener.velocity[i];
    // The vector d points from listener to sound, so the dot product over dist is the speed at
    // which they separate, and separation lowers the pitch. At a speed of sound of 82.3, receding
    // at 8.23 gives 0.9, turning 22050 into about 19845.
    float u = 1.0f - Dot(relative, d) / dist / gEnvironment.speed_of_sound;
    // Limits the shift to one octave either way, however fast the movement.
    u = u < 0.5f ? 0.5f : u > 2.0f ? 2.0f : u;
    c->frequency = N7Trunc(c->base_frequency * u);
  }
  // Loudness falls with distance: 1 at the listener, one half at 6 units, one third at 12.
  float a = 1.0f / (dist * 0.16666667f + 1.0f);
  if (!gN7.in_car) a *= 1.3f;
  float ear[3] = {1.0f, 0.0f, 0.0f};
  float ear_length = std::sqrt(Dot(gListener.ear, gListener.ear));
  // An ear vector too short to normalise leaves the +x axis in place, avoiding a division by
  // almost zero.
  if (ear_length > kTiny)
    for (int i = 0; i < 3; ++i) ear[i] = gListener.ear[i] / ear_length;
  float n[3] = {1.0f, 0.0f, 0.0f};
  // A sound practically on top of the listener has no direction of its own, so +x is used.
  if (dist > kTiny)
    for (int i = 0; i < 3; ++i) n[i] = d[i] / dist;
  // The cosine between the sound's direction and the ear vector runs from -1 to 1, and the ear
  // vector points to the left side. With base volume 200, factor 1, distance 6 and in_car set, 0
  // gives about 50 on each side, while 1 gives about 100 left and 0 right.
  float z = Dot(n, ear);
  float loudness = static_cast<float>(c->base_volume) * c->volume_factor;
  c->right_volume = ClampByte(loudness * (1.0f - z) * a * 0.5f);
  c->left_volume = ClampByte(loudness * (1.0f + z) * a * 0.5f);
  return 1;
}

int N7Recalc3DChannel(tN7_channel* c) {
  // Doppler applies only while the channel's source is active; one-shots without a source keep
  // their base frequency.
  int doppler = c->source && c->source->active ? 1 : 0;
  // A result of 0 means out of range: the buffer is left as it was, and the caller decides what
  // becomes of the channel.
  if (!N7Calc3DChannel(c, doppler)) return 0;
  N7SetBufferVolumePan(c);
  N7SetBufferFrequency(c);
  return 1;
}

// ---------------------------------------------------------------- positional one-shots

tN7_tag N7StartSound3D(tN7_outlet* outlet, int id, const float* position, const float* velocity, int repeats,
                       int volume, int pitch, int speed) {
  if (!gN7.enabled) return 0;
  if (!outlet) {
    N7Fail(kN7_err_unknown_sound);
    return 0;
  }
  int result = 0;
  // Unlike the starts from a source, this one loads the sample on demand.
  tN7_descriptor* d = LoadedSample(id, &result);
  if (!d) return 0;
  if (volume > 255) volume = 255;
  if (volume < 0) volume = N7RandomVolume(d->min_volume, d->max_volume, 128);
  int frequency = N7ScaleFrequency(N7BankRandomFrequency(d), outlet, pitch, speed);
  // No source is attached, so the sound stays where it started until N7UpdateSoundPosition moves
  // it.
  tN7_channel* s = Scratch(volume, frequency, kDefault_range, position, velocity, nullptr);
  if (!N7Calc3DChannel(s, 0)) return 0;
  tN7_channel* c = N7AllocateChannel(outlet, d->priority);
  if (!c) {
    N7Fail(kN7_err_no_channel);
    return 0;
  }
  return PlayPositional(c, d, s, kN7_positional, nullptr, repeats);
}

int N7UpdateSoundPosition(tN7_tag tag, const float* position) {
  if (!gN7.enabled) return 0;
  tN7_channel* c = N7FindChannel(tag);
  if (!c) return N7Fail(kN7_err_no_tag);
  if (c->spatial == kN7_plain) return N7Fail(kN7_err_not_positional);
  // Only stores the value; volume and pan follow at the next N7Recalc3DChannel. If the channel's
  // source has a bound position, that recalculation replaces it again.
  Copy3(c->position, position);
  return 0;
}

int N7UpdateSoundVelocity(tN7_tag tag, const float* velocity) {
  if (!gN7.enabled) return 0;
  tN7_channel* c = N7FindChannel(tag);
  if (!c) return N7Fail(kN7_err_no_tag);
  if (c->spatial == kN7_plain) return N7Fail(kN7_err_not_positional);
  Copy3(c->velocity, velocity);
  return 0;
}

tN7_tag N7StartSoundFromSource(int id, tN7_source* source) {
  // The lookup here only fetches the entry's repeat count. An unknown id passes through with 0 and
  // is reported by StartFromSource.
  tN7_descriptor* d = gN7.enabled ? N7FindDescriptor(id) : nullptr;
  return StartFromSource(id, source, d ? d->repeats : 0, -1, -1, -1, false);
}

tN7_tag N7StartSoundFromSourceWithVolume(int id, tN7_source* source, int volume, int pitch, int speed) {
  tN7_descriptor* d = gN7.enabled ? N7FindDescriptor(id) : nullptr;
  return StartFromSource(id, source, d ? d->repeats : 0, volume, pitch, speed, false);
}

tN7_tag N7StartSoundFromSourceWithOptions(int id, tN7_source* source, int repeats, int volume, int pitch, int speed) {
  // The final true makes an entry that is not a sample return 0 without an error, unlike the two
  // starts above.
  return StartFromSource(id, source, repeats, volume, pitch, speed, true);
}

// ---------------------------------------------------------------- sources

tN7_source* N7CreateSoundSource(const float* position, const float* velocity, tN7_outlet* outlet) {
  return CreateSource(position, velocity, outlet, 1);
}

tN7_source* N7CreateSoundSourceV0(const float* position, const float* velocity, tN7_outlet* outlet) {
  return CreateSource(position, velocity, outlet, 0);
}

int N7RebindSoundSource(tN7_source* source, const float* position, const float* velocity, tN7_outlet* outlet) {
  if (!source || !InSourceList(source)) return N7Fail(kN7_err_no_source);
  source->position = position;
  source->velocity = velocity;
  source->outlet = outlet;
  return 0;
}

void N7UnbindSoundSource(tN7_source* source) {
  if (!source) return;
  tN7_channel* c = source->current_channel;
  // The tag comparison proves the channel still plays this source's sound; a channel since given
  // to another sound is left running.
  if (c && c->tag == source->current_tag && c->tag != 0) N7StopChannel(c);
  ForgetChannel(source);
  // The source stays allocated and listed, but N7ServiceSoundSources skips it until a new sound is
  // bound.
  source->active = 0;
}

int N7ReleaseSoundSource(tN7_source* source) {
  // A source no longer in the list returns 0 untouched, so a repeated release does not free it
  // twice.
  if (!source || !InSourceList(source)) return 0;
  // The order matters: leave the list so the service loop cannot reach it, stop its own sound,
  // clear the remaining references, and only then free the memory.
  N7ListUnlink(&gN7.sources, source);
  --gN7.source_count;
  N7UnbindSoundSource(source);
  // One-shots started at the source would otherwise follow freed memory.
  N7DetachSource(source);
  N7MemFree(source);
  return 0;
}

// Channels cut loose here keep playing from their last copied position, because N7Calc3DChannel
// then skips the source step.
void N7DetachSource(const tN7_source* source) {
  N7ForEachChannel([&](tN7_channel* c) {
    if (c->source == source) c->source = nullptr;
  });
  // The scratch channel keeps the source of its last use, so it needs clearing too.
  if (gN7.scratch.source == source) gN7.scratch.source = nullptr;
}

int N7BindAmbientSoundToSource(tN7_outlet* outlet, int id, tN7_source* source, float range, int period, int repeats,
                               int volume, int pitch, int speed) {
  if (!gN7.enabled) return 0;
  if (!source) return N7Fail(kN7_err_no_source);
  int result = 0;
  tN7_descriptor* d = LoadedSample(id, &result);
  if (!d) return result;
  if (volume > 255) volume = 255;
  source->speed = speed < 0 ? 65536 : speed;
  source->pitch = pitch < 0 ? 65536 : pitch;
  source->volume = volume < 0 ? 128 : volume;
  source->range = range;
  source->outlet = outlet;
  source->sound_id = id;
  source->period = period;
  source->active = 1;
  source->repeats = repeats < 0 ? 0 : repeats;
  // Starting with a full timer makes the first sound due at once: with a period of 500 and a dt of
  // 16, the first service pass reaches 516, which exceeds 500.
  source->elapsed = period;
  ForgetChannel(source);
  return 0;
}

// An argument of -1 leaves that setting alone. Changes go to the source for later starts and,
// where a channel is attached, mostly to the playing sound as well.
int N7UpdateSoundSource(int id, tN7_source* source, float range, int period, int repeats, int volume, int pitch,
                        int speed) {
  if (!gN7.enabled || !source) return 0;
  bool id_changed = false;
  if (id != -1 && id != source->sound_id) {
    tN7_descriptor* d = N7FindDescriptor(id);
    // An unknown id or a failed load returns before any setting has changed. An entry that is not
    // a sample only has its id ignored, and the other arguments still apply.
    if (!d) return 0;
    if (d->type == kN7_type_sample) {
      if (!d->header && N7LoadDescriptorSample(d) != 0) return 0;
      source->sound_id = id;
      id_changed = true;
    }
  }
  tN7_channel* c = source->current_channel;
  if (speed != -1) source->speed = speed > 0 ? speed : 65536;
  if (pitch != -1) {
    source->pitch = pitch > 0 ? pitch : 65536;
    if (c && c->type == kN7_type_sample && c->descriptor && c->descriptor->header) {
      // Applies both fixed-point factors in turn: 22050 with pitch 131072 and speed 32768 goes to
      // 44100 and back to 22050.
      int f = N7Trunc(N7BankRandomFrequency(c->descriptor) * (source->pitch / 65536.0));
      c->base_frequency = N7Trunc(f * (source->speed / 65536.0));
    }
  }
  if (repeats != -1) {
    source->repeats = repeats < 0 ? 0 : repeats;
    if (c) c->repeats = source->repeats;
  }
  if (range != -1.0f) {
    source->range = range;
    if (c) c->range = range;
  }
  if (period != -1) source->period = period;
  if (volume != -1) {
    source->volume = volume < 0 ? 0 : volume > 255 ? 255 : volume;
    if (!c) return 0;
    c->base_volume = source->volume;
  }
  if (!c) return 0;
  // A different source or tag means the channel has moved on to another sound, so the source lets
  // go of it.
  if (c->source != source || c->tag != source->current_tag) {
    DropStaleChannel(source);
    return 0;
  }
  // Only muting or a new id needs the current sound stopped; other changes were already written to
  // the channel.
  if (volume != 0 && !id_changed) return 0;
  c->spatial = kN7_plain;
  c->release_pending = 1;
  int result = N7StopChannel(c);
  // With the tag cleared, the service loop can start the new id under the usual period rules.
  // After muting, StartIfAudible holds the source silent until its volume is raised.
  ForgetChannel(source);
  return result;
}

tN7_tag N7StartSourceSound(tN7_source* source) {
  if (!gN7.enabled || !source || !source->active) return 0;
  tN7_descriptor* d = N7FindDescriptor(source->sound_id);
  if (!d) {
    N7Fail(kN7_err_unknown_sound);
    return 0;
  }
  // Nothing is loaded here; binding or updating the source has to have done that already.
  if (d->type != kN7_type_sample || !d->header) {
    N7Fail(kN7_err_no_source);
    return 0;
  }
  int frequency = N7ScaleFrequency(N7BankRandomFrequency(d), source->outlet, source->pitch, source->speed);
  const float* position = source->position ? source->position : gN7.scratch.position;
  tN7_channel* s = Scratch(source->volume, frequency, source->range, position, source->velocity, source);
  // Scratch has just set the previous position to the current one, so the source's own must be put
  // back before the calculation for a velocity estimate to see any movement.
  Copy3(s->previous_position, source->previous_position);
  bool audible = N7Calc3DChannel(s, 1) != 0;
  // Saved even if the sound is out of range, so the next attempt measures movement from this
  // point.
  Copy3(source->previous_position, s->previous_position);
  tN7_channel* c = nullptr;
  if (audible && source->outlet) {
    c = N7AllocateChannel(source->outlet, d->priority);
    if (!c) N7Fail(kN7_err_no_channel);
  }
  // Covers three cases at once: out of range, no outlet, and no free channel.
  if (!c) {
    ForgetChannel(source);
    return 0;
  }
  tN7_tag tag = PlayPositional(c, d, s, kN7_source_driven, source, source->repeats);
  // A failed start leaves the source's channel fields as they were; StartIfAudible clears them.
  if (!tag) return 0;
  source->current_channel = c;
  source->current_tag = tag;
  return tag;
}

int N7ServiceSoundSources() {
  for (tN7_source* s = gN7.sources; s; s = s->next) {
    if (!s->active) continue;
    // Time also runs while the sound plays, so the period counts from start to start. With a
    // period of 5000, a sound lasting 2000 leaves about 3000 of silence.
    if (s->period > 0) s->elapsed += static_cast<int32_t>(gN7.dt);
    // Done before the next test so that a source whose channel was lost can start again in the
    // same pass.
    if (s->current_channel && s->current_channel->tag != s->current_tag) DropStaleChannel(s);
    if (s->current_channel) continue;
    // The period delays a restart only when repeats is not 0. With repeats or period at 0, the
    // branch below starts the sound as soon as the source has no channel.
    if (s->elapsed > s->period && s->period != 0 && s->current_tag == 0)
      StartIfAudible(s);
    else if ((s->repeats == 0 || s->period == 0) && s->current_tag == 0)
      StartIfAudible(s);
  }
  return 0;
}
