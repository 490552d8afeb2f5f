// The launcher's dialog as a record and the steps that change it: the chain of
// probes the dialog posts to itself one message at a time, the controls, and
// the build of the game that the chosen option starts. Probes and the other
// services of the machine come through a table, so the chain runs anywhere.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Messages the dialog posts to itself: one probe step each.
enum : int {
  kMsg_direct_draw_title = 1124,
  kMsg_direct_draw_probe = 1125,
  kMsg_direct_draw_ok = 1128,
  kMsg_direct_draw_failed = 1129,
  kMsg_direct_3d_title = 1134,
  kMsg_direct_3d_enumerate = 1135,
  kMsg_direct_3d_device = 1136,
  kMsg_direct_3d_next = 1137,
  kMsg_direct_3d_done = 1138,
  kMsg_direct_3d_enumeration_failed = 1139,  // no step handles it: probing stops
  kMsg_glide_title = 1144,
  kMsg_glide_probe = 1145,
  kMsg_glide_ok = 1147,
  kMsg_glide_failed = 1148,
  kMsg_probing_done = 1154,
  kMsg_start_probing = 1155,
};

// Control ids of the dialog.
enum : int {
  kControl_launch = 1,
  kControl_cancel = 2,
  kControl_recheck = 4,
  kControl_software = 1000,  // the first of six option radio buttons, 1000..1005
  kControl_glide = 1001,
  kControl_first_device = 1002,
  kControl_list = 1006,
  kControl_readme = 1010,
};

// What ListPrintf asks of its control: add a line to a list, or set a text.
enum : int { kList_add_string = 1, kSet_text = 2 };

// Dialog results.
enum : int { kResult_running = 0, kResult_launch = 42, kResult_cancel = -1 };

constexpr int kMax_devices = 4;
constexpr int kOption_radios = 6;
constexpr int kDevice_text_size = 201;  // up to 200 characters and the terminator
constexpr int kRadio_text_size = 64;
constexpr int kList_line_size = 128;  // the shared formatting buffer of ListPrintf
constexpr int kList_max_lines = 200;  // the oldest line goes when a new one would not fit
constexpr int kPending_messages = 8;

// One display device as enumeration found it.
struct tLauncher_device {
  int guid;  // the probes' own number for the device
  char description[kDevice_text_size];
  char name[kDevice_text_size];
  const char* failure_text;  // nullptr: usable
  uint64_t video_memory;     // bytes
};

// What a created device says of itself.
struct tDevice_caps {
  uint64_t video_memory;  // bytes
  bool is_3d;             // it draws 3D scenes
  bool no_2d_during_3d;   // it cannot do 2D operations during a 3D scene
};

// Called by the enumeration for each device; answers whether to go on.
using tEnum_device_fn = bool (*)(int guid, const char* description, const char* name, void* context);

// The machine as the launcher sees it. Every slot but the last two must be filled.
struct tLauncher_services {
  bool (*open_display)();   // the display library and its object; false: "  Failed."
  void (*close_display)();  // after the devices were listed
  bool (*enumerate_devices)(tEnum_device_fn fn, void* context);  // false: enumeration failed
  bool (*create_device)(int guid);
  bool (*get_caps)(int guid, tDevice_caps* caps);
  bool (*query_3d_interface)(int guid);
  bool (*find_hardware_device)(int guid);
  void (*release_device)(int guid);  // after every successful create_device
  bool (*glide_present)();           // the 3DFX library loads
  void (*open_readme)();
  // Starts the build name from the launcher's folder; false when it cannot.
  bool (*start_build)(const char* name);
  void (*message_box)(const char* caption, const char* text);
  void (*wait_ms)(uint32_t ms);
  void (*capture_mouse)(bool capture);   // may be nullptr
  void (*line_added)(const char* line);  // each line the list gets (the console copy); may be nullptr
};

struct tLauncher_control {
  bool enabled;
  bool checked;
  char text[kRadio_text_size];
};

// The dialog and the main window's state together.
struct tLauncher_dialog {
  const tLauncher_services* services;
  int result;  // kResult_*
  int option;  // -1 at start; 1 software, 2 3DFX, 3..6 device 1..4
  bool interrupted;
  bool found;
  bool destroyed;
  tLauncher_device devices[kMax_devices];
  int device_count;
  int listing_position;
  tLauncher_control radios[kOption_radios];  // controls 1000..1005
  bool launch_enabled, recheck_enabled, readme_enabled;
  char list[kList_max_lines][kList_line_size];
  int list_count;
  int pending[kPending_messages];  // posted messages, oldest first
  int pending_count;
  bool changed;  // something to draw again
};

// The dialog as it is made: every radio disabled, Launch and Recheck disabled,
// Readme and Cancel enabled, the list empty.
void LauncherInitDialog(tLauncher_dialog* dialog, const tLauncher_services* services);
// Queues a message for the dialog; false when the queue is full.
bool LauncherPostMessage(tLauncher_dialog* dialog, int message);
// Runs the dialog's queued messages, and those they post, until none is left.
void LauncherDrainMessages(tLauncher_dialog* dialog);
// One message to the dialog: a probe step (kMsg_*), the rest do nothing.
void LauncherDlgProc(tLauncher_dialog* dialog, int message);
// A control was used (clicked or chosen by id); disabled controls do nothing.
void LauncherCommand(tLauncher_dialog* dialog, int control);
// A key or a mouse button went down on the dialog.
void LauncherInterrupt(tLauncher_dialog* dialog);
// The dialog's or the main window's close control: result -1, dialog gone.
void LauncherClose(tLauncher_dialog* dialog);

// The enumeration callback: stores and tests up to four devices, ignores the
// rest; always answers true (go on).
bool EnumDDrawDevice(int guid, const char* description, const char* name, void* context);
// Formats into the shared line buffer (cut to fit) and hands it to the
// control: kList_add_string on the list, kSet_text on a radio button.
void ListPrintf(tLauncher_dialog* dialog, int control, int message, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Fills length bytes of buffer with 0 (nothing calls it).
void ZeroBytes(void* buffer, size_t length);

// The build an option starts, or nullptr for an option outside 1..6.
const char* LauncherBuildForOption(int option);

// The launcher from its start to its end, with the dialog made already:
// probing, the two seconds in which a key or a click keeps the dialog, the
// wait for Launch, Cancel or a close, and the start of the chosen build. pump
// takes the window's events into the dialog and draws it; it answers false
// when there is no window to wait on. Answers the program's exit code: 0, or
// 1 when the build could not be started or the option was invalid.
int LauncherRun(tLauncher_dialog* dialog, bool (*pump)(tLauncher_dialog* dialog, void* arg), void* arg);
