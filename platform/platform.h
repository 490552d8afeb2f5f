// The program's shell: the entry, the main window and its events, the message
// pump, the one shutdown sequence every way out ends in, the fatal-error
// display, the action-replay buffer and a few path helpers.
//
// Exit codes: 0 normal end, 15 after a fatal error, 8 when the shutdown is
// entered a second time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "os/os.h"

// The game's main routine and its normal way out, handed to the entry by the
// program so that the shell can start the game and ask it to quit.
struct tPD_game_entry {
  void (*run_game)(int argc, char** argv);
  void (*quit_game)();  // does not return
};

// Shell state; the window's events and the shutdown change it.
struct tPD_state {
  int active = 1;  // foreground and not minimised: pumps peek, else they wait
  // Until the window first has the focus it counts as active: a window opened
  // behind another, or on a display that hands out no focus (no window
  // manager), would otherwise wait for an activation that never comes.
  int ever_focused = 0;
  uint32_t activation_time = 0;  // ms when the application last became active, 0 = never
  int shutting_down = 0;
  int quitting = 0;  // the program is on its way out: a further quit request changes nothing
  int fatal_pending = 0;
  int exit_code = 0;
  int hires = 1;
  int no_cutscenes = 0;
  int net_start = 0;       // kPD_net_start_*: the command line hosts or joins a network game
  char net_name[11] = {};  // "-name NAME": the network name as if typed, or empty
  int mouse_left = 0;
  int mouse_right = 0;
  int mouse_captured = 0;
  // Test settings for runs that must repeat exactly (PDReadTestSettings).
  uint32_t fixed_frame_ms = 0;  // 0: frames take the time they take
  int seed_fixed = 0;
  uint32_t seed = 0;
};
enum : int { kPD_net_start_none = 0, kPD_net_start_host = 1, kPD_net_start_join = 2 };
const tPD_state& PDState();
// Puts the shell's state (the flags above, the fatal text, the game entry and
// the network-configuration path) back as the program starts (for tests).
void PDResetShellState();

// The process entry: makes the program's folder the working directory, reads
// the command line and the network-configuration path, installs the fatal
// display and runs the game with the one argument "Roadmangler". Returns 0 if
// the game ever returns.
int PDMain(int argc, char** argv, const tPD_game_entry* game);
// Reads the settings of exactly repeating runs from the environment:
// ROADMANGLER_FRAME_MS=n (10..1000) fixes the frame period at n ms and puts
// the process on the stepped clock (os.h), so waits and the input script's
// step times follow the game's own time; ROADMANGLER_SEED=n fixes the seed of
// the random numbers. A value that is not such a number is logged and ignored.
// PDMain calls it before the game starts.
void PDReadTestSettings();
// Sets the flags of "-hires" and "-nocutscenes" found anywhere in command_line,
// and the network start of "-host" or "-join" (the later word wins when both are there).
void PDReadCommandLine(const char* command_line);
// The network configuration is current_dir\NETWORK.INI when current_dir has at
// most 239 characters; otherwise there is none ("" and not valid).
void PDSetNetworkConfigPath(const char* current_dir);
const char* PDNetworkConfigPath();
int PDNetworkConfigPathValid();

// Opens the main window (a small borderless one that paints nothing), hides
// the cursor and starts the input devices (platform/input_devices.h); carries
// on without a window when none can be made. Returns 1.
int PDCreateMainWindow();
// Handles one window event: activation, minimising, close, mouse buttons.
void PDMainWindowProc(const OsEvent& event);
// Drains the event queue: while active it takes what is there; while inactive
// it waits, so the game stops until it is active again. A quit request asks
// the game to quit while active, else runs the shutdown. Returns 0.
int PDPumpMessages();

// The one way out: never returns.
[[noreturn]] void PDShutdownSystem();
// The game's quit has begun (its closing pictures, leaving a network game):
// a quit request from now on, as a second close of the window or signal,
// changes nothing, so the program still ends as that quit ends it.
void PDNoteQuitting();
// Shows text (with a line break) in a box captioned "Roadmangler Fatal Error"
// at the end of the shutdown and exits with 15.
[[noreturn]] void PDFatalError(const char* text);
// Room for the fatal text: the longest formatted message and its line break.
// A message may fill the formatter's 1024 characters (its quoted paths show
// whole); a box of 512 would lose its end, where the file's line is named.
constexpr size_t kPD_fatal_text_size = 1026;
void PDNonFatalError(const char* text);
void PDEnterDebugger(const char* text);
// Logs the signal and runs the shutdown sequence (installed by nothing).
void PDSignalHandler(int signal);

// Sets the graphics-mode and race graphics-mode indices to the hi-res flag; returns 1.
int PDSelectGraphicsSpec(int argc, char** argv);
// Hooks at fixed points of start-up and exit; they do nothing.
void PDInitialiseSystem();
void PDLateInitialiseHook();
void PDShutdownHook();

// The action-replay buffer, allocated once from available memory and kept
// until the process ends. Either out pointer may be NULL. Test hook: the
// environment variable ROADMANGLER_REPLAY_BYTES asks for a buffer of its
// size (65536 bytes at least, four times the wanted size at most).
void PDGetActionReplayBuffer(void** buffer, uint32_t* size);
void PDDisposeActionReplayBuffer();
// The buffer size for available bytes: 2200000, or available - 1048576 when
// less is available, never below 65536; 2200000 when available is 0 (the
// machine did not say).
uint32_t ActionReplayBufferSize(uint64_t available);

// The separator of the data paths is "\" (the file layer reads it as a
// folder separator), fixed when the program is built (kPath_separator): the
// game's start calls this first, and nothing is left for it to set.
void PDSetPathSeparator();
// Copies the working directory followed by "\" into buffer; false when it does not fit.
bool PDGetApplicationPath(char* buffer, size_t size);
// Calls action(folder\name, user) for every entry of folder whose name ends in
// a dot and at most three characters, in name order. Returns 0 when the folder
// cannot be read, else 1.
int PDForEveryFile(const char* folder, void (*action)(const char* path, void* user), void* user);
// Calls action(path, user) for every file below folder, in name order, going
// into each folder as it comes (logging "*PDForEveryFileRecurse() - NEW
// DIRECTORY 'PATH'"); nothing calls it. Returns 0 when the folder cannot be
// read, else 1.
int PDForEveryFileRecurse(const char* folder, void (*action)(const char* path, void* user), void* user);

// Test hook: when the environment variable ROADMANGLER_TEST_FATAL names the
// point reached ("running" once start-up is done, "shutdown" inside the
// shutdown sequence), a fatal error "Can't open 'TEST_HOOK.TXT'" is raised
// there; "stop-running" stops the process (SIGSTOP) at "running" first, and
// raises the error once it is continued. End-to-end tests use it to reach the
// fatal paths.
enum tPD_test_point : int { kPD_test_point_running, kPD_test_point_shutdown };
void PDTestHook(tPD_test_point point);
