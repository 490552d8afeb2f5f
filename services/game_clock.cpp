// Game time, time texts, the flasher, screen texts, the waits, the quit-key
// check and the background service of long loads.
#include "services/game_clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/os.h"
#include "services/key_state.h"

// Keeps one shared set of clock fields, which other code fills in, and works out game time, race
// time and several waits from it and the system clock. Elapsed times are unsigned differences, so
// they stay right when the millisecond counter wraps. Music, network, quit screen and quit action
// are reached through hooks that may be null, and each is tested before it is called. The waits
// poll and sleep a millisecond per pass instead of blocking, which lets keys and services be
// handled meanwhile.
tGame_clock gGame_clock;

namespace {

constexpr uint32_t kService_interval_ms = 200;
constexpr uint32_t kStepped_animation_step_ms = 20;
constexpr int kQuit_command = 1;
constexpr int kQuit_modifier_command = 7;

tMusic_service_hook gMusic_service = nullptr;
tNet_service_hook gNet_service = nullptr;
tQuit_screen_hook gQuit_screen = nullptr;
tQuit_game_hook gQuit_game = nullptr;

uint32_t gLast_service_time = 0;
int gQuit_check_running = 0;
std::span<const char* const> gMisc_texts;

void ServiceMusic() {
  if (gMusic_service) gMusic_service();
}

template <typename T>
T Replace(T* hook, T with) {
  T old = *hook;
  *hook = with;
  return old;
}

}  // namespace

tMusic_service_hook SetMusicServiceHook(tMusic_service_hook hook) { return Replace(&gMusic_service, hook); }
tNet_service_hook SetNetServiceHook(tNet_service_hook hook) { return Replace(&gNet_service, hook); }
tQuit_screen_hook SetQuitScreenHook(tQuit_screen_hook hook) { return Replace(&gQuit_screen, hook); }
tQuit_game_hook SetQuitGameHook(tQuit_game_hook hook) { return Replace(&gQuit_game, hook); }

void ResetGameClock() {
  gGame_clock = tGame_clock{};
  gLast_service_time = 0;
  gQuit_check_running = 0;
  gMisc_texts = {};
}

uint32_t GetGameTime() {
  const tGame_clock& c = gGame_clock;
  if (c.replay_playing) return c.replay_clock;
  // With a frame stamp of 10000, 3000 lost and a period of 40, the result is 7040, or 10040 in a
  // network game.
  uint32_t lost = c.network_mode ? 0 : c.lost_time;
  return c.frame_time_stamp - lost + c.frame_period;
}

uint32_t GetMsSinceStart() { return OsClockMs() - gGame_clock.race_start_stamp; }

void AddLostTime(uint32_t ms) { gGame_clock.lost_time += ms; }

void ResyncFrameClock() {
  // The difference needs the old stamp, so it is taken first; after the stamp is overwritten it
  // would be 0. With stamp 5000 and now 9000, the lost time is set to 4000, replacing its former
  // value, and stamp minus lost time is 5000 again.
  uint32_t now = OsClockMs();
  gGame_clock.lost_time = now - gGame_clock.frame_time_stamp;
  gGame_clock.frame_time_stamp = now;
}

char* FormatTimeText(uint32_t ms, std::span<char> buffer, int slash, int force_minutes, int tenths) {
  if (buffer.empty()) return buffer.data();
  // Widened: ms near the top of the range would wrap when rounded.
  auto seconds = static_cast<unsigned>((uint64_t{ms} + 500) / 1000);
  // The test uses rounded seconds, so 59500 ms already shows as "1:00", while 59499 ms with tenths
  // shows as "59.5".
  if (force_minutes || seconds >= 60)
    snprintf(buffer.data(), buffer.size(), slash ? "%u/%02u" : "%u:%02u", seconds / 60, seconds % 60);
  else if (tenths)
    snprintf(buffer.data(), buffer.size(), "%.1f", ms * 0.001);
  else
    snprintf(buffer.data(), buffer.size(), "%u", seconds);
  return buffer.data();
}

void SetMiscTexts(std::span<const char* const> texts) { gMisc_texts = texts; }

const char* GetMiscText(int index) {
  if (index < 0 || static_cast<size_t>(index) >= gMisc_texts.size() || !gMisc_texts[index]) return "";
  return gMisc_texts[index];
}

size_t CopyMiscText(int index, std::span<char> buffer) {
  if (buffer.empty()) return 0;
  const char* text = GetMiscText(index);
  // One byte is kept for the terminator: "HELLO" in a buffer of 4 becomes "HEL" and the result is
  // 4.
  size_t n = std::min(strlen(text), buffer.size() - 1);
  memcpy(buffer.data(), text, n);
  buffer[n] = '\0';
  return n + 1;
}

int UpdateFlasher(uint32_t period, uint32_t* last_time, int* state) {
  uint32_t now = OsClockMs();
  // However late the call comes, the state flips once; missed periods are not made up.
  if (now - *last_time > period) {
    *state = !*state;
    *last_time = now;
  }
  return *state;
}

void KeepServicesAlive() {
  uint32_t now = OsClockMs();
  // A running race leaves the service time untouched, so the first call after a long race services
  // at once.
  if (now - gLast_service_time <= kService_interval_ms || gGame_clock.race_running) return;
  ServiceMusic();
  if (gNet_service) gNet_service(gGame_clock.race_running);
  gLast_service_time = now;
}

uint32_t AnimationStepMs() { return OsClockIsStepped() ? kStepped_animation_step_ms : 1; }

void WaitMsOrAnyKey(uint32_t ms) {
  uint32_t start = OsClockMs();
  while (!PictureWaitsSkipped() && OsClockMs() - start < ms) {
    ServiceMusic();
    if (AnyKeyPressed()) return;
    OsSleepMs(1);
  }
}

uint32_t HoldPictureForFreshKey(uint32_t ms, void (*service)(), const int* watched) {
  const uint32_t start = OsClockMs();
  const int was = watched ? *watched : 0;
  // A key already down on the first pass is ignored until one pass sees no key; the next press
  // then ends the hold.
  bool released = false;
  while (!PictureWaitsSkipped() && OsClockMs() - start < ms && (!watched || *watched == was)) {
    service();
    ClearKeyStates();
    PollInputDevices();
    if (!AnyKeyPressed())
      released = true;
    else if (released)
      break;
    OsSleepMs(1);
  }
  return OsClockMs() - start;
}

int PictureWaitsSkipped() {
  const char* skip = getenv("ROADMANGLER_NO_WAITS");
  // An explicit "0" is decided here, so it keeps the waits even in a bounded run without a script.
  if (skip && *skip) return strcmp(skip, "0") != 0;
  // A bounded run with no input script has nobody at the keyboard: it would
  // sit at the main menu for ever, so it answers as the hook does.
  const char* frames = getenv("ROADMANGLER_FRAMES");
  const char* script = getenv("ROADMANGLER_INPUT_SCRIPT");
  return frames && *frames && !(script && *script);
}

int QuitQuestionShowing() { return gQuit_check_running; }

int CheckQuitKeys() {
  if (gQuit_check_running || !IsCommandKeyPressed(kQuit_command) || !IsCommandKeyPressed(kQuit_modifier_command))
    return 0;
  // Set before the hooks run, so a nested call from one of them returns 0 instead of asking again.
  gQuit_check_running = 1;
  for (;;) {
    OsInputScriptReleaseAfterEnd();
    if (!AnyKeyPressed()) break;
    OsSleepMs(1);
  }
  bool confirmed = gQuit_screen ? gQuit_screen(1) : true;
  if (confirmed && gQuit_game) gQuit_game();
  // Reached when the player declines or no quit hook is installed; clearing the flag lets the keys
  // ask again.
  gQuit_check_running = 0;
  return 1;
}
