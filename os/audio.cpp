// The audio device: one SDL audio device, signed 16-bit stereo at 44.1 kHz,
// whose callback hands the buffer to the program's mixer.
#include <SDL.h>

#include <cstdio>

#include "os/os.h"

namespace {

SDL_AudioDeviceID gDevice = 0;
char gFailure[256] = "";
OsAudioFn gFill = nullptr;
void* gFill_arg = nullptr;

void Callback(void*, Uint8* stream, int len) {
  gFill(reinterpret_cast<int16_t*>(stream), len / static_cast<int>(2 * sizeof(int16_t)), gFill_arg);
}

}  // namespace

bool OsAudioOpen(OsAudioFn fn, void* arg) {
  if (gDevice || !fn) return false;
  gFailure[0] = '\0';
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    snprintf(gFailure, sizeof gFailure, "no audio system: %s", SDL_GetError());
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = kOs_audio_rate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = Callback;
  SDL_AudioSpec have{};
  gFill = fn;
  gFill_arg = arg;
  // No changes allowed: SDL converts to whatever the hardware takes.
  gDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!gDevice) {
    snprintf(gFailure, sizeof gFailure, "cannot open a device: %s", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_PauseAudioDevice(gDevice, 0);
  return true;
}

const char* OsAudioFailure() { return gFailure; }

void OsAudioClose() {
  if (!gDevice) return;
  SDL_CloseAudioDevice(gDevice);
  gDevice = 0;
  gFill = nullptr;
  gFill_arg = nullptr;
  // The next open reads SDL_AUDIODRIVER again.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool OsAudioIsOpen() { return gDevice != 0; }

void OsAudioLock() {
  if (gDevice) SDL_LockAudioDevice(gDevice);
}

void OsAudioUnlock() {
  if (gDevice) SDL_UnlockAudioDevice(gDevice);
}
