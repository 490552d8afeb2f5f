// The platform contract: every service the game and the engine take from the
// machine (clock, files and paths, logging, window and events, message boxes,
// shared libraries). Game and engine code include this header, never SDL or
// POSIX headers. Implementations live beside it, one file per service.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

// ---------------------------------------------------------------- clock
// Milliseconds from a monotonic source, wrapping as u32, never 0 at start.
using OsClockFn = uint32_t (*)();
uint32_t OsClockMs();
// Replaces the clock (tests); NULL restores the real one. Returns the previous.
OsClockFn OsClockSet(OsClockFn fn);
// Sleeps for about ms milliseconds; on the stepped clock it moves the clock
// on by ms instead and returns at once.
void OsSleepMs(uint32_t ms);
// The stepped clock, for runs that must repeat exactly: from now on the
// clock starts at 1000 and moves only by OsClockAdvance and OsSleepMs, so
// everything timed by it (the game clock, waits, the input script) meets the
// same moments on every run however fast the machine is. Turning it off
// (tests) goes back to the real clock.
void OsClockUseStepped(bool on);
bool OsClockIsStepped();
// Moves the stepped clock on by ms; nothing on the real clock.
void OsClockAdvance(uint32_t ms);

// ---------------------------------------------------------------- paths and files
// Data names are case-insensitive and may use '\' as separator. OsResolvePath
// turns '\' into '/', then matches each existing component of the path without
// regard to case (an exact match wins). Components that do not exist are kept
// as given, so a path for a new file resolves to where it will be created.
// Returns true when the result fitted into out (always terminated).
bool OsResolvePath(const char* path, char* out, size_t out_size);
// fopen on the resolved path.
FILE* OsFileOpen(const char* path, const char* mode);
// Removes / renames a file, resolved like OsFileOpen. Return 0 on success.
int OsFileRemove(const char* path);
int OsFileRename(const char* from, const char* to);
// Writes what stream buffers and makes the file's data durable before it is
// renamed over an older one (fflush, then fsync); 0 on success.
int OsFileFlushToDisk(FILE* stream);
// Makes the data of the file at path durable (resolved); 0 on success.
int OsFileSyncPath(const char* path);
// Gives the owner write permission on a file (resolved); returns 0 on success.
int OsFileMakeWritable(const char* path);

struct OsFileInfo {
  bool exists;
  bool is_dir;
  uint64_t size;
  int64_t modified;  // nanoseconds since the epoch (as fine as the file system keeps it)
};
// The path of the file an open stream reads (as the system names it now);
// false for a stream with no file behind it (memory, a pipe) and for a path
// that does not fit out.
bool OsStreamPath(FILE* stream, char* out, size_t out_size);
// Fills info for the resolved path; returns false when it does not exist.
bool OsStat(const char* path, OsFileInfo* info);
// Makes a directory (resolved); returns 0 on success or when it exists.
int OsMakeDir(const char* path);

// Calls fn(full path, leaf name, is_dir, arg) for each entry of dir, sorted by
// name (byte order of the names folded to upper case), skipping "." and "..".
// A non-zero result from fn stops the walk and is returned; a missing
// directory answers -1; else 0.
using OsDirFn = int (*)(const char* path, const char* name, bool is_dir, void* arg);
int OsDirWalk(const char* dir, OsDirFn fn, void* arg);

// The directory holding the running program (no trailing '/').
const char* OsProgramDir();
// Makes dir the working directory; returns 0 on success.
int OsChangeDir(const char* dir);
// Copies the working directory into out; false when it does not fit (out is then "").
bool OsCurrentDir(char* out, size_t out_size);

// ---------------------------------------------------------------- logging
// One line to stderr, formatted and bounded.
void OsLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void OsLogV(const char* format, va_list args);

// ---------------------------------------------------------------- window and events
// The program has one main window. OsWindowOpen starts the video system when
// needed (SDL_VIDEODRIVER=dummy runs it headless); false when no window could
// be made, the reason logged. The other calls do nothing without a window.
bool OsWindowOpen(const char* title, int width, int height);
void OsWindowClose();
bool OsWindowExists();
void OsWindowPlace(int x, int y, int width, int height);
bool OsWindowMinimised();
// False on an X display that no window manager runs: nothing there hands the
// focus back to a window that lost it. True elsewhere (and without a window).
bool OsDisplayHandlesFocus();
void OsCursorShow(bool show);
// Keeps mouse events coming to the window while a button is held outside it.
void OsMouseCapture(bool capture);
// Brings the main window to the front and gives it the focus.
void OsWindowRaise();

enum OsEventType : int {
  OS_EVENT_OTHER,         // anything the program does not handle
  OS_EVENT_QUIT,          // the system asks the program to end
  OS_EVENT_CLOSE,         // the window's close control
  OS_EVENT_ACTIVATION,    // focus came or went; foreground says where it stands now
  OS_EVENT_MOVE_OR_SIZE,  // moved, resized, minimised or restored; minimised says which
  OS_EVENT_MOUSE_DOWN,    // button is OS_MOUSE_LEFT or OS_MOUSE_RIGHT
  OS_EVENT_MOUSE_UP,
  OS_EVENT_KEY_DOWN,  // a key went down on the keyboard (not repeats)
};
enum : int { OS_MOUSE_LEFT = 1, OS_MOUSE_RIGHT = 2 };

struct OsEvent {
  OsEventType type;
  bool foreground;  // OS_EVENT_ACTIVATION: the window has the focus and is not minimised
  bool minimised;   // OS_EVENT_MOVE_OR_SIZE
  int button;       // mouse events
};

// Takes the next event without waiting; false when there is none.
bool OsEventPoll(OsEvent* event);
// Waits for the next event; false when waiting is impossible (no video system).
bool OsEventWait(OsEvent* event);
// Queues an event ahead of the system's own (tests, requests made by the program).
void OsEventPush(const OsEvent& event);
// From now on, for the rest of the process, SIGTERM and SIGINT ask the program
// to end: the next OsEventPoll or OsEventWait returns OS_EVENT_QUIT, whether
// or not the video system runs. Call it before any other Os call.
void OsWatchQuitSignals();

// ---------------------------------------------------------------- input devices
// Keys are named by the game's key codes: the PC keyboard's set-1 scan codes,
// with 128 added for the extended keys (right Ctrl 157, keypad Enter 156, the
// cursor block 199-211, ...).
constexpr int kOs_key_codes = 256;
// Starts the input: the keyboard, the joysticks (which report whether or not
// the window has the focus) and the scripted input source when the
// environment variable ROADMANGLER_INPUT_SCRIPT names a script file. False when
// the input cannot start (the reason logged); missing joysticks are no failure.
// A script that cannot be read or played ends the process with exit code 2.
constexpr int kOs_exit_bad_input_script = 2;
bool OsInputOpen();
// Why the last OsInputOpen started no joysticks ("" when it started them), for
// the caller's own log: a machine without joysticks is no error to print.
const char* OsJoysticksFailure();
// Closes the joysticks, detaches virtual ones and stops the script.
void OsInputClose();
// Fills state with one byte per key code: 0x80 for a key held on the keyboard
// or by the script, else 0. Each change of a key the event loop has taken
// since the last read is seen by a read of its own, as the script's are.
// False when the input is not open.
bool OsKeyboardRead(std::span<uint8_t, kOs_key_codes> state);
// Drops the key changes no read has seen, for a caller that takes the keys
// as released for a while: the next read gives the keyboard as it is then.
void OsKeyboardForgetChanges();

// The pointer in the pixels of a width x height picture shown in the main
// window scaled with its proportions kept and centred (as the presentable
// screen shows it); it may lie outside the picture. Once the script has moved
// the mouse, the script's position. 0, 0 without a window.
void OsMousePosition(int width, int height, int* x, int* y);
// The same mapping for a position (wx, wy) in a window of the size given.
void OsWindowToPicture(int wx, int wy, int window_width, int window_height, int width, int height, int* x, int* y);

// Joysticks: the first two sticks attached are sticks 0 and 1; a stick that
// leaves frees its place for the next to arrive.
constexpr int kOs_joysticks = 2;
struct OsJoystickState {
  int button_count;
  uint32_t buttons;  // bit n: button n + 1 held
  int axis_count;
  int axis[3];  // the first three axes, 0..65535 with the centre at 32768
};
// Takes arrivals and departures of sticks, then reads their values.
void OsJoysticksUpdate();
// Stick 0 or 1 as last updated; false when there is no stick in that place.
bool OsJoystickRead(int stick, OsJoystickState* state);
// Virtual sticks (tests and scripts) that arrive like real ones. Attach returns
// a handle, or -1 when none can be made (input not open); axis values run
// 0..65535, buttons count from 1. Values show at the next update.
int OsJoystickAttachVirtual(int axes, int buttons);
void OsJoystickSetVirtualAxis(int handle, int axis, int value);
void OsJoystickSetVirtualButton(int handle, int button, bool down);
void OsJoystickDetachVirtual(int handle);

// The scripted input source: timed steps, one a line, at ms from the script's
// start ('#' starts a comment line):
//   <ms> key down|up <key name>         SDL's key names: A, Left Shift, Return, Keypad Enter ...
//   <ms> mouse move <x> <y>             in the picture's pixels
//   <ms> mouse down|up left|right
//   <ms> stick attach <axes> <buttons>  a virtual stick; the script's sticks count from 1
//   <ms> stick <n> axis <a> <value>     axes count from 1, values 0..65535
//   <ms> stick <n> button <b> down|up
//   <ms> stick <n> detach
//   <ms> window close|quit|activate|deactivate
// Steps are applied when the input is read or events are taken. A key step
// waits until a keyboard read has seen the key's last change, the steps after
// it waiting with it, so that a slow program still sees every press and
// release (a release and a press of a key in one ms are no release; while the
// script has the window deactivated nothing waits). Start
// replaces any running script; false (the line and reason logged, no script
// running) when a line is not understood or times go backwards.
bool OsInputScriptStart(const char* text, const char* name);
// Reads a script file (at most 1 MiB) and starts it.
bool OsInputScriptLoad(const char* path);
void OsInputScriptStop();
// Once every step has been played, lets go of the keys the script still
// holds: nothing is left to release them, and a wait for the keys to come up
// would last for ever. Before that it does nothing.
void OsInputScriptReleaseAfterEnd();

// ---------------------------------------------------------------- message box
// Shows text in a modal box where a display exists (not under the dummy or
// offscreen video drivers) and waits until it is closed; the text always also
// goes to stderr. The box lives in a helper process that dies with the
// program; SIGTERM or SIGINT while it waits closes it and returns at once.
void OsMessageBox(const char* caption, const char* text);

// ---------------------------------------------------------------- process
// Free physical memory plus free swap, in bytes.
uint64_t OsAvailableMemory();
// The size of a memory page, in bytes (4096 when the system does not say).
size_t OsPageSize();
// Closes the video system and ends the process with code.
[[noreturn]] void OsExit(int code);
// This process's id.
int OsProcessId();

// Starts the program at path (argv[0] first, NULL-terminated) in the working
// directory, without waiting for it. env is its whole environment
// (NULL-terminated "NAME=value" strings); NULL gives it this process's own.
// With search_path a path without '/' is looked for along PATH. Answers the
// new process's id, or -1 when it could not be started (the reason logged).
int OsProcessStart(const char* path, const char* const* argv, const char* const* env, bool search_path);
// Whether name is an environment variable of this process that a program
// opening a window or sound device, or reading the game's test settings, needs:
// DISPLAY, XAUTHORITY, WAYLAND_DISPLAY, XDG_RUNTIME_DIR, SDL_VIDEODRIVER,
// SDL_AUDIODRIVER and ROADMANGLER_*. Fills out with at most max pointers into
// this process's environment (each "NAME=value"), then a NULL; answers how
// many. max must leave room for the NULL.
int OsDisplayEnvironment(const char** out, int max);

// ---------------------------------------------------------------- single instance
// Takes the lock file at path (created when missing) for the rest of the
// process and writes this process's id into it. False when another process
// holds it; *holder (may be NULL) then gets the id that process wrote, or 0.
bool OsInstanceLock(const char* path, int* holder);
// Asks the process that holds the lock (its id from OsInstanceLock) to come to
// the front; false when it cannot be reached.
bool OsInstanceSignal(int holder);
// True once after another process asked this one, the lock's holder, to come to
// the front.
bool OsInstanceTakeRaiseRequest();

// ---------------------------------------------------------------- video probes
// Starts the video system and answers whether it has at least one display
// someone can see: the off-screen driver the system falls back to without a
// screen is none, a driver SDL_VIDEODRIVER asks for (dummy in unattended runs)
// is taken as one. Every true answer is ended by one OsVideoProbeEnd.
bool OsVideoProbeBegin();
void OsVideoProbeEnd();
// The video system's driver name ("x11", "dummy" ...), or "" without one.
const char* OsVideoDriverName();
// The render drivers the video system offers, in its order; -1 when it cannot
// list them (no video system).
int OsRenderDriverCount();
// Copies the name of render driver index into out (cut to fit, terminated);
// false when there is no such driver.
bool OsRenderDriverName(int index, char* out, size_t out_size);
// A render driver made to work: a hidden window of its own with a renderer of
// that driver. NULL when the renderer cannot be made (the reason logged).
struct OsRenderDevice;
OsRenderDevice* OsRenderDeviceOpen(int index);
struct OsRenderDeviceInfo {
  // Memory the renderer can draw from: the largest texture it holds in 32-bit
  // pixels; a renderer that names no limit draws from system memory, so the
  // machine's available memory.
  uint64_t memory_bytes;
  bool accelerated;  // it draws with the graphics hardware
};
// Asks the open device what it is; false when it will not say.
bool OsRenderDeviceQuery(OsRenderDevice* device, OsRenderDeviceInfo* info);
void OsRenderDeviceClose(OsRenderDevice* device);

// ---------------------------------------------------------------- shared libraries
// Loads a shared object by path (NULL on failure), looks up a symbol, unloads.
void* OsLibraryLoad(const char* path);
void* OsLibrarySymbol(void* library, const char* name);
void OsLibraryFree(void* library);
// Whether the system's loader finds the shared object name along its search
// path (name without '/') and loads it; it is unloaded again at once.
bool OsLibraryPresent(const char* name);
// The symbol name the running program exports for name, or NULL.
void* OsProgramSymbol(const char* name);

// ---------------------------------------------------------------- processor
// What the processor tells about itself. level: 0 when the alignment-check
// flag cannot be toggled, 1 when the identification flag cannot be (or there
// is no identification instruction), 2 when signature and features are the
// answers of identification function 1.
struct OsCpuId {
  int level;
  uint32_t signature;
  uint32_t features;
};
OsCpuId OsCpuIdentify();
// The current segment selectors (0 where the processor has none).
struct OsSegments {
  uint16_t cs, ds, es, ss;
};
OsSegments OsCpuSegments();

// ---------------------------------------------------------------- presentable screen
// A window that shows a 16-bit RGB 5-6-5 picture, scaled to the window by
// the renderer with its proportions kept. Starts the video system when
// needed; NULL when no window could be made, the reason logged. The picture
// goes into the main window when there is one. fullscreen covers the desktop
// on a display; headless (the dummy or offscreen video driver) the window is
// always width x height. On a display presenting waits for its refresh;
// headless it never waits.
struct OsScreen;
OsScreen* OsScreenOpen(const char* title, int width, int height, bool fullscreen);
// Shows width x height pixels of 5-6-5 colour, rows pitch bytes apart (a
// negative pitch walks rows upwards). Returns false when the picture could not be shown.
bool OsScreenPresent(OsScreen* screen, const void* pixels, int pitch);
void OsScreenClose(OsScreen* screen);
// Shows the last picture presented on the last screen again (nothing when
// none was), so that a window waiting for events is never left blank.
void OsScreenShowAgain();

// ---------------------------------------------------------------- audio
// One audio device: signed 16-bit stereo at 44.1 kHz, filled by a callback on
// the audio system's own thread. SDL_AUDIODRIVER chooses the driver (dummy or
// disk headless); the device is opened and closed with the audio system.
constexpr int kOs_audio_rate = 44100;
// Fills frames stereo frames (left, right interleaved) of out; runs on the
// audio thread with the device lock held.
using OsAudioFn = void (*)(int16_t* out, int frames, void* arg);
// Opens the device and starts it calling fn; false when there is no audio
// device (the reason in OsAudioFailure) or one is already open.
bool OsAudioOpen(OsAudioFn fn, void* arg);
// Why the last OsAudioOpen found no device ("" when it found one), for the
// caller's own log: a machine without sound is no error to print.
const char* OsAudioFailure();
// Stops the callback and closes the device; nothing when none is open.
void OsAudioClose();
bool OsAudioIsOpen();
// Holds / releases the device lock: while held the callback does not run.
// Both do nothing when no device is open.
void OsAudioLock();
void OsAudioUnlock();

// ---------------------------------------------------------------- datagram sockets
// IPv4 datagram (UDP) sockets, always non-blocking. Addresses and ports are in
// host order (127.0.0.1 is 0x7F000001). A socket is a small non-negative
// number; -1 is no socket.
struct OsUdpAddress {
  uint32_t ip;
  uint16_t port;
};
constexpr uint32_t kOs_loopback_ip = 0x7F000001u;

// Opens a non-blocking socket bound to port on every local address. Returns
// the socket, or -1 with *in_use set when another socket holds the port
// (in_use may be NULL); other failures are logged.
int OsUdpOpen(uint16_t port, bool* in_use);
// Lets the socket send to broadcast addresses; false on failure (logged).
bool OsUdpAllowBroadcast(int socket);
// The address the socket is bound to (0.0.0.0 when bound to every address).
bool OsUdpLocalAddress(int socket, OsUdpAddress* out);
// Sends size bytes as one datagram; false when it did not go whole (*error
// gets errno; error may be NULL).
bool OsUdpSend(int socket, OsUdpAddress to, const void* bytes, size_t size, int* error);

enum OsUdpReceiveResult : int {
  OS_UDP_RECEIVED,  // one datagram taken
  OS_UDP_NOTHING,   // none waiting, or the call was interrupted or refused by the network
  OS_UDP_FAILED,    // any other error; the socket cannot be read
};
struct OsUdpDatagram {
  size_t length;   // the datagram's whole length, also when it did not fit
  bool truncated;  // longer than the buffer: only the first size bytes were kept
  OsUdpAddress from;
};
// Takes one datagram into buffer (size bytes) without waiting. *error gets
// errno for OS_UDP_NOTHING and OS_UDP_FAILED (error may be NULL).
OsUdpReceiveResult OsUdpReceive(int socket, void* buffer, size_t size, OsUdpDatagram* out, int* error);
void OsUdpClose(int socket);

// The IPv4 addresses of the machine's network interfaces that are up, with
// their broadcast addresses (0 where an interface has none), loopback
// included. Fills at most max entries; returns how many.
struct OsNetInterface {
  uint32_t ip;
  uint32_t broadcast;
};
int OsNetInterfaces(OsNetInterface* out, int max);
// The machine's host name, cut to fit size (always terminated); false (out
// left as it was) when there is none.
bool OsHostName(char* out, size_t size);
