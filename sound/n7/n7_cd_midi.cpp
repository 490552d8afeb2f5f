// The CD-audio and MIDI front ends. This system has no CD or MIDI device:
// both front ends stay disabled, so CD tracks and songs start without error
// and without a sound, and no device is ever called.
#include "sound/n7/n7_local.h"

namespace {

struct tCD_state {
  bool enabled;
  uint32_t device_id;  // 0: not open (there is no device to open)
  bool media_present;
  bool playing;
  bool paused;
  int track;
};

struct tMIDI_state {
  bool enabled;
  bool device_open;
  bool paused;
};

tCD_state gCD{};
tMIDI_state gMIDI{};

// The channel holding tag if it plays the given type.
tN7_channel* ChannelOfType(tN7_tag tag, int32_t type) {
  tN7_channel* c = N7FindChannel(tag);
  return c && c->type == type ? c : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- the device side
// There is no CD drive or sequencer to talk to: these keep the state the
// front ends read as it would be with no disc and no song device.

int N7OpenCDDevice() {
  // No drive answers; an open device would enable the CD front end here.
  gCD.device_id = 0;
  return 0;
}

void N7CDCheckMedia() {
  // Without a device no media is ever found.
  if (gCD.media_present) {
    gCD.media_present = false;
    gCD.paused = false;
  }
}

int N7PlayCDTrack(tN7_channel*) {
  N7CDCheckMedia();
  if (!gCD.media_present) return kN7_err_cd_start;
  gCD.paused = false;
  gCD.playing = true;
  return 0;
}

void N7StopCDTrack(tN7_channel* c) {
  N7CDCheckMedia();
  if (gCD.media_present) {
    gCD.paused = false;
    gCD.track = 0;
  }
  gCD.playing = false;
  if (c) c->release_pending = 1;
}

int N7OpenAndPlayMIDI(tN7_channel*) {
  // Without a sequencer the song cannot be opened.
  return kN7_err_midi_start;
}

void N7CloseMIDI(tN7_channel* c) {
  if (!gMIDI.device_open) return;
  gMIDI.device_open = false;
  c->device_id = 0;
  if (c->active) c->release_pending = 1;
}

void N7ResetCDAndMIDI() {
  gCD = tCD_state{};
  gMIDI = tMIDI_state{};
}

void N7CloseCDDevice() { gCD.device_id = 0; }

// ---------------------------------------------------------------- CD audio

// The enable step leaves CD audio off: nothing in this system turns it on.
void N7CDEnable() { gCD.enabled = false; }

int N7CDDisable() {
  N7CDStopAll();
  gCD.enabled = false;
  return 1;
}

int N7CDToggle() {
  bool was = gCD.enabled;
  if (was) N7CDStopAll();
  gCD.enabled = false;
  return was ? 1 : 0;
}

int N7CDEnabled() { return gCD.enabled ? 1 : 0; }

int N7CDStartChannel(tN7_channel* c) {
  if (!gCD.enabled) return 0;
  return N7PlayCDTrack(c);
}

int N7CDStopChannel(tN7_channel* c) {
  if (!gCD.enabled) return 1;  // the core's stop reports this as error 12
  N7StopCDTrack(c);
  return 0;
}

int N7CDStopAll() {
  if (!gCD.enabled) return 1;
  N7ForEachChannel([](tN7_channel* c) {
    if (c->type == kN7_type_cd) N7CDStopChannel(c);
  });
  return 1;
}

int N7CDPause(tN7_tag tag) {
  if (!gCD.enabled) return 0;
  if (!ChannelOfType(tag, kN7_type_cd)) return kN7_err_no_tag;
  return 0;
}

int N7CDResume(tN7_tag tag) { return N7CDPause(tag); }

int N7CDIsPlaying() {
  if (!gCD.enabled || !gCD.media_present) return 0;
  return gCD.playing ? 1 : 0;
}

int N7SetCDVolume(int) { return 0; }

// ---------------------------------------------------------------- MIDI

void N7MIDIEnable() { gMIDI.enabled = true; }

void N7MIDIDisable() {
  N7StopAllMIDI();
  gMIDI.enabled = false;
}

void N7MIDIToggle() {
  if (gMIDI.enabled)
    N7MIDIDisable();
  else
    N7MIDIEnable();
}

int N7MIDIEnabled() { return gMIDI.enabled ? 1 : 0; }

int N7MIDIDeviceBusy(tN7_channel*) { return 0; }

int N7StartMIDI(tN7_channel* c) {
  if (!gMIDI.enabled) return 0;
  N7CloseMIDI(c);
  c->active = 1;
  return N7OpenAndPlayMIDI(c);
}

int N7StopMIDI(tN7_channel* c) {
  if (!gMIDI.enabled || !c || c->type != kN7_type_midi || !c->active) return 0;
  N7CloseMIDI(c);
  c->active = 0;
  return 0;
}

int N7SetMIDIVolume(tN7_channel*, int) { return 0; }
int N7SetMIDIMasterVolume(int) { return 0; }

int N7MuteMIDI(tN7_tag tag) {
  if (!gMIDI.enabled) return 0;
  return ChannelOfType(tag, kN7_type_midi) ? 0 : kN7_err_no_tag;
}
int N7UnmuteMIDI(tN7_tag tag) { return N7MuteMIDI(tag); }
int N7PauseMIDI(tN7_tag tag) { return N7MuteMIDI(tag); }
int N7ResumeMIDI(tN7_tag tag) { return N7MuteMIDI(tag); }

int N7MIDIFinished(tN7_tag tag) {
  if (!gMIDI.enabled) return 1;
  tN7_channel* c = N7FindChannel(tag);
  if (!c) return kN7_err_no_tag;
  return c->type != kN7_type_midi || !gMIDI.device_open ? 1 : 0;
}

int N7SetMIDITempo(tN7_tag tag, int) { return N7MuteMIDI(tag); }

int N7EndMIDI(tN7_tag tag, int mode) {
  if (!gMIDI.enabled) return 0;
  tN7_channel* c = ChannelOfType(tag, kN7_type_midi);
  if (!c) return kN7_err_no_tag;
  if (mode == 2) c->release_pending = 1;
  if (c->descriptor && (c->descriptor->flags & kN7_flag_release_after_play))
    N7StopMIDI(c);
  else
    N7CloseMIDI(c);
  return 0;
}

int N7StopAllMIDI() {
  N7ForEachChannel([](tN7_channel* c) {
    if (c->type == kN7_type_midi) N7StopMIDI(c);
  });
  return 0;
}

int N7ReleaseMIDI(tN7_tag tag) {
  if (!gMIDI.enabled) return 0;
  tN7_channel* c = ChannelOfType(tag, kN7_type_midi);
  if (!c) return kN7_err_no_tag;
  if (c->descriptor) c->descriptor->header = nullptr;
  return 0;
}

void N7RestartMIDIIfFinished(tN7_channel* c) {
  if (!gMIDI.enabled || N7MIDIFinished(c->tag) != 1) return;
  N7CloseMIDI(c);
  N7StartMIDI(c);
}
