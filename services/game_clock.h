// The game's time: game time (following the action replay and leaving out time
// spent in blocking screens), real time since the race start, time texts, the
// flasher, the numbered screen texts, the waits, the quit-key check and the
// background service that long loads call to keep music and network going.
// The clock underneath is OsClockMs (milliseconds, wrapping u32).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The clock fields of the game state. The frame timing, the race loop, the
// network layer and the action replay write them; the clock only reads them
// (apart from the lost time and the frame stamp, see ResyncFrameClock).
struct tGame_clock {
  uint32_t frame_time_stamp = 0;  // ms, set by the frame timing each frame
  uint32_t frame_period = 0;      // ms
  uint32_t lost_time = 0;         // ms spent in blocking screens during the race
  uint32_t race_start_stamp = 0;  // ms, set when the race loop starts
  int network_mode = 0;           // 0: no network game
  int race_running = 0;           // set while the race loop runs
  int replay_playing = 0;         // the action replay is playing
  uint32_t replay_clock = 0;      // the action replay's clock, ms
};
extern tGame_clock gGame_clock;

// Services of other subsystems that the clock reaches through hooks, installed
// by their owners; each setter returns the hook it replaces (NULL: none).
using tMusic_service_hook = void (*)();           // services the music (ServiceMusic)
using tNet_service_hook = void (*)(int blocked);  // services the network (NetService)
// The quit confirmation (RunQuitScreen): 1 when the player confirms; with
// none installed a quit is confirmed at once.
using tQuit_screen_hook = int (*)(int restore);
using tQuit_game_hook = void (*)();  // ends the game (QuitGame); does not return
tMusic_service_hook SetMusicServiceHook(tMusic_service_hook hook);
tNet_service_hook SetNetServiceHook(tNet_service_hook hook);
tQuit_screen_hook SetQuitScreenHook(tQuit_screen_hook hook);
tQuit_game_hook SetQuitGameHook(tQuit_game_hook hook);

// Clears the clock fields, the service time, the quit check and the screen
// texts; the hooks stay (tests).
void ResetGameClock();

// The replay clock while a replay plays; otherwise frame stamp - lost time +
// frame period, with the lost time left out in network games.
uint32_t GetGameTime();
// Real ms since the race start stamp.
uint32_t GetMsSinceStart();
// Time spent in a blocking screen during a race, left out of the game time.
void AddLostTime(uint32_t ms);
// The lost time becomes now - frame stamp and the frame stamp now, so game
// time carries on from where it stopped (when a replay ends).
void ResyncFrameClock();

// Seconds rounded ((ms + 500) / 1000): "m:ss" (or "m/ss" with slash) when
// force_minutes is set or from 60 s on; otherwise "s.t" from ms with tenths,
// else "s". Cut to fit buffer; returns its start.
char* FormatTimeText(uint32_t ms, std::span<char> buffer, int slash, int force_minutes, int tenths);

// The numbered screen texts (of TEXT.TXT). The loader hands over its table,
// which it keeps alive; an index without a text answers "".
void SetMiscTexts(std::span<const char* const> texts);
const char* GetMiscText(int index);
// Copies the text into buffer (cut to fit, terminated); returns the length
// copied + 1.
size_t CopyMiscText(int index, std::span<char> buffer);

// When now - *last_time > period: *state flips and *last_time becomes now.
// Returns *state.
int UpdateFlasher(uint32_t period, uint32_t* last_time, int* state);

// Services music and network when more than 200 ms have passed since it last
// did and no race is running. Long loads and loops call it often.
void KeepServicesAlive();
// The rest between two steps of an animation drawn in a blocking loop (a
// palette fade, a wipe): a millisecond on the real clock, where a step takes
// as long as showing it does; on the stepped clock, where a step costs a whole
// picture but no time, about a displayed frame.
uint32_t AnimationStepMs();
// Waits ms milliseconds servicing the music, or until a key is pressed.
void WaitMsOrAnyKey(uint32_t ms);
// Holds the picture shown for up to ms, or until a key or mouse button is
// pressed while it shows (one still down from the screen before must be let
// go first), calling service each pass; with watched, also until *watched
// changes. The input is read afresh each pass, so that a short press counts.
// Returns the ms it held.
uint32_t HoldPictureForFreshKey(uint32_t ms, void (*service)(), const int* watched);
// Test hook: when ROADMANGLER_NO_WAITS is set (not empty, not "0") the waits
// on pictures (WaitMsOrAnyKey and the loading and closing pictures) end at once.
// Unset, a bounded run (ROADMANGLER_FRAMES) without ROADMANGLER_INPUT_SCRIPT
// counts as set: nobody is there to press a key.
int PictureWaitsSkipped();
// When command keys 1 and 7 are both held (and no check already runs): waits
// until no key is held, then asks the quit confirmation, and quits on yes.
// Returns 1 when it ran, else 0.
int CheckQuitKeys();
// 1 while CheckQuitKeys waits or asks the quit confirmation.
int QuitQuestionShowing();
