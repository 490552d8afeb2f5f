// The launcher's dialog: the probe chain, one step per posted message, the
// controls, and the run from the first probe to the start of a build.
#include "launcher/launcher_dialog.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kCaption = "Roadmangler 2 Launcher";
// In control order from kControl_software; ListDevice later replaces the texts of the radios that
// stand for devices.
constexpr const char* kRadio_texts[kOption_radios] = {"Direct Draw Software", "3DFX ", "Direct 3d Primary", "", "", ""};
// Twenty waits of 100 ms: the time in which a key or a click keeps the dialog.
constexpr int kAuto_launch_waits = 20;
constexpr uint32_t kAuto_launch_wait_ms = 100;
// How long the wait for Launch or Cancel sleeps between looks at the window.
constexpr uint32_t kIdle_wait_ms = 10;

// The one formatting buffer every list line goes through.
char gList_buffer[kList_line_size];

// Copies what fits of text into out (size bytes), always terminated.
void CopyBounded(char* out, size_t size, const char* text) {
  // NULL gives an empty text. size must be at least 1, or size - 1 wraps round.
  size_t n = text ? strnlen(text, size - 1) : 0;
  if (n) memcpy(out, text, n);
  out[n] = '\0';
}

void AddLine(tLauncher_dialog* dialog, const char* line) {
  // A full list drops its oldest line, so the newest lines are the ones kept.
  if (dialog->list_count == kList_max_lines) {
    memmove(dialog->list[0], dialog->list[1], sizeof dialog->list[0] * (kList_max_lines - 1));
    --dialog->list_count;
  }
  CopyBounded(dialog->list[dialog->list_count++], kList_line_size, line);
  dialog->changed = true;
  // Optional hook; it must be done with the line on return if the line is gList_buffer, which the
  // next ListPrintf overwrites.
  if (dialog->services->line_added) dialog->services->line_added(line);
}

void AddString(tLauncher_dialog* dialog, const char* line) {
  // Goes through "%s" so that a percent sign in a line is not taken as a format.
  ListPrintf(dialog, kControl_list, kList_add_string, "%s", line);
}

// A click on an option's radio button: it alone is checked and sets the option.
void ClickRadio(tLauncher_dialog* dialog, int control) {
  for (int i = 0; i < kOption_radios; ++i) dialog->radios[i].checked = kControl_software + i == control;
  // Options count from 1: the third radio gives option 3, which LauncherBuildForOption turns into
  // a build name.
  dialog->option = control - kControl_software + 1;
  dialog->changed = true;
}

void EnableRadio(tLauncher_dialog* dialog, int control, bool enabled) {
  // The index is not checked here, so control must be one of the option radios.
  dialog->radios[control - kControl_software].enabled = enabled;
  dialog->changed = true;
}

// The tests of one stored device in order; the first that fails gives its text.
const char* TestDevice(const tLauncher_services* s, tLauncher_device* device) {
  // Nothing was created, so nothing is released; the failures below all pass through
  // release_device.
  if (!s->create_device(device->guid)) return "    Failed: Can't Create";
  const char* failure = nullptr;
  tDevice_caps caps{};
  if (!s->get_caps(device->guid, &caps)) {
    failure = "    Failed: Can't Get Caps";
  } else {
    // Kept in the record because ListDevice prints it later, after the device has been released.
    device->video_memory = caps.video_memory;
    // The limit is in bytes: any real device passes it.
    if (caps.video_memory <= 2047)
      failure = "    Failed: Not Enough Memory";
    else if (!caps.is_3d)
      failure = "    Failed: Not 3D device";
    else if (caps.no_2d_during_3d)
      failure = "    Failed: Non Valid Caps";
    else if (!s->query_3d_interface(device->guid))
      failure = "    Failed: Cant Create D3D interface";
    else if (!s->find_hardware_device(device->guid))
      failure = "    Failed: Cant Get hardware device";
  }
  s->release_device(device->guid);
  return failure;
}

void ListDevice(tLauncher_dialog* dialog) {
  // Lists one device from what EnumDDrawDevice stored; the tests themselves are over by now.
  const int p = dialog->listing_position;
  if (p >= dialog->device_count) return;  // an enumeration that found nothing lists nothing
  const tLauncher_device& device = dialog->devices[p];
  ListPrintf(dialog, kControl_list, kList_add_string, "  Dev[%d] %s [%s]", p + 1, device.description, device.name);
  ListPrintf(dialog, kControl_first_device + p, kSet_text, "D3D%d %s", p + 1, device.description);
  // A failed device still has its radio named, but the radio stays disabled and cannot be chosen.
  if (device.failure_text) {
    AddString(dialog, device.failure_text);
    return;
  }
  // Whole kilobytes, so 8388608 bytes print as 8192k; the limit keeps the value within the int
  // that %d expects.
  const uint64_t kilobytes = device.video_memory / 1024;
  ListPrintf(dialog, kControl_list, kList_add_string, "    Ok. Memory=%dk",
             kilobytes > INT_MAX ? INT_MAX : static_cast<int>(kilobytes));
  EnableRadio(dialog, kControl_first_device + p, true);
  // Each passing device takes over the choice, so the last one that passes is selected.
  ClickRadio(dialog, kControl_first_device + p);
  dialog->found = true;
}

// Takes the window's events and the dialog's messages.
bool Drain(tLauncher_dialog* dialog, bool (*pump)(tLauncher_dialog*, void*), void* arg) {
  // Runs what is already posted before the window is served, then again so that a recheck clicked
  // during pump starts in the same turn. The answer is pump's: false when there is no window.
  LauncherDrainMessages(dialog);
  bool window = pump(dialog, arg);
  LauncherDrainMessages(dialog);
  return window;
}

}  // namespace

void LauncherInitDialog(tLauncher_dialog* dialog, const tLauncher_services* services) {
  *dialog = tLauncher_dialog{};
  // Only the pointer is kept, so the services must outlive the dialog.
  dialog->services = services;
  dialog->result = kResult_running;
  // No choice yet; LauncherBuildForOption gives NULL for it.
  dialog->option = -1;
  for (int i = 0; i < kOption_radios; ++i) CopyBounded(dialog->radios[i].text, kRadio_text_size, kRadio_texts[i]);
  dialog->readme_enabled = true;
  dialog->changed = true;
}

bool LauncherPostMessage(tLauncher_dialog* dialog, int message) {
  // A full queue refuses the message and leaves those waiting untouched.
  if (dialog->pending_count == kPending_messages) return false;
  dialog->pending[dialog->pending_count++] = message;
  return true;
}

void LauncherDrainMessages(tLauncher_dialog* dialog) {
  // Runs until the queue is empty. As each step posts its successor, one call that starts with
  // kMsg_start_probing carries the chain through to its last step.
  while (dialog->pending_count > 0) {
    int message = dialog->pending[0];
    memmove(dialog->pending, dialog->pending + 1, sizeof dialog->pending[0] * (kPending_messages - 1));
    // The message leaves the queue before it is handled, so there is a free slot for the step it
    // posts.
    --dialog->pending_count;
    LauncherDlgProc(dialog, message);
  }
}

void LauncherDlgProc(tLauncher_dialog* dialog, int message) {
  const tLauncher_services* s = dialog->services;
  // 0 means that no step follows and the chain ends here.
  int next = 0;
  switch (message) {
    case kMsg_start_probing:
      dialog->found = false;
      AddString(dialog, "Detecting...");
      // A recheck must not leave radios enabled from the last run; each successful probe enables
      // its own again.
      for (int i = 0; i < kOption_radios; ++i) EnableRadio(dialog, kControl_software + i, false);
      dialog->readme_enabled = dialog->launch_enabled = dialog->recheck_enabled = false;
      next = kMsg_direct_draw_title;
      break;
    case kMsg_direct_draw_title:
      AddString(dialog, "DIRECT DRAW:");
      next = kMsg_direct_draw_probe;
      break;
    case kMsg_direct_draw_probe:
      // Without a display the Direct 3D steps are skipped and the chain goes straight to Glide.
      next = s->open_display() ? kMsg_direct_draw_ok : kMsg_direct_draw_failed;
      break;
    case kMsg_direct_draw_ok:
      AddString(dialog, "  Ok");
      AddString(dialog, "  Direct Draw Not Presently Available");
      next = kMsg_direct_3d_title;
      break;
    case kMsg_direct_draw_failed:
      AddString(dialog, "  Failed.");
      next = kMsg_glide_title;
      break;
    case kMsg_direct_3d_title:
      // Forgets the devices of an earlier run, whose slots are filled afresh.
      dialog->device_count = 0;
      dialog->listing_position = 0;
      AddString(dialog, "DIRECT 3D:");
      next = kMsg_direct_3d_enumerate;
      break;
    case kMsg_direct_3d_enumerate:
      // EnumDDrawDevice is called back for the devices and tests them on the spot; the steps after
      // this only list the results.
      next = s->enumerate_devices(EnumDDrawDevice, dialog) ? kMsg_direct_3d_device : kMsg_direct_3d_enumeration_failed;
      break;
    case kMsg_direct_3d_device:
      ListDevice(dialog);
      next = kMsg_direct_3d_next;
      break;
    case kMsg_direct_3d_next:
      ++dialog->listing_position;
      // With two devices, positions 0 and 1 are listed and 2 ends the loop. With none, ListDevice
      // does nothing and position 1 ends it at once.
      next = dialog->listing_position < dialog->device_count ? kMsg_direct_3d_device : kMsg_direct_3d_done;
      break;
    case kMsg_direct_3d_done:
      // The display opened by the Direct Draw probe stays open until the devices are listed.
      s->close_display();
      next = kMsg_glide_title;
      break;
    case kMsg_glide_title:
      AddString(dialog, "3DFX GLIDE:");
      next = kMsg_glide_probe;
      break;
    case kMsg_glide_probe:
      next = s->glide_present() ? kMsg_glide_ok : kMsg_glide_failed;
      break;
    case kMsg_glide_ok:
      EnableRadio(dialog, kControl_glide, true);
      // Glide is probed last, so when present it replaces a Direct 3D device as the choice.
      ClickRadio(dialog, kControl_glide);
      AddString(dialog, "  3DFX Ok");
      dialog->found = true;
      next = kMsg_probing_done;
      break;
    case kMsg_glide_failed:
      AddString(dialog, "  Failed");
      next = kMsg_probing_done;
      break;
    case kMsg_probing_done:
      dialog->readme_enabled = dialog->recheck_enabled = true;
      // Launch is possible only when a probe found something; otherwise the user can read, recheck
      // or cancel.
      if (dialog->found) dialog->launch_enabled = true;
      dialog->changed = true;
      break;
    default:
      break;
  }
  if (next) LauncherPostMessage(dialog, next);
}

void LauncherCommand(tLauncher_dialog* dialog, int control) {
  // Once Launch or Cancel has been taken, later clicks have no effect.
  if (dialog->destroyed) return;
  if (control >= kControl_software && control < kControl_software + kOption_radios) {
    if (dialog->radios[control - kControl_software].enabled) ClickRadio(dialog, control);
    return;
  }
  switch (control) {
    case kControl_readme:
      if (dialog->readme_enabled) dialog->services->open_readme();
      break;
    case kControl_launch:
      if (!dialog->launch_enabled) break;
      // Only records the answer; LauncherRun starts the build after its waits.
      dialog->result = kResult_launch;
      dialog->destroyed = true;
      break;
    case kControl_cancel:
      LauncherClose(dialog);
      break;
    case kControl_recheck:
      // Posted rather than run here, so probing begins at the next drain.
      if (dialog->recheck_enabled) LauncherPostMessage(dialog, kMsg_start_probing);
      break;
    default:
      break;
  }
}

// Stops only the automatic launch; LauncherRun then waits for Launch or Cancel.
void LauncherInterrupt(tLauncher_dialog* dialog) { dialog->interrupted = true; }

void LauncherClose(tLauncher_dialog* dialog) {
  // The first answer stands: closing after Launch does not turn it into a cancel.
  if (dialog->destroyed) return;
  dialog->result = kResult_cancel;
  dialog->destroyed = true;
}

bool EnumDDrawDevice(int guid, const char* description, const char* name, void* context) {
  auto* dialog = static_cast<tLauncher_dialog*>(context);
  // true lets the enumeration go on, so a surplus device does not make it look failed.
  if (dialog->device_count >= kMax_devices) return true;  // later devices are ignored
  tLauncher_device& device = dialog->devices[dialog->device_count];
  device = tLauncher_device{};
  device.guid = guid;
  CopyBounded(device.description, kDevice_text_size, description);
  CopyBounded(device.name, kDevice_text_size, name);
  // The count is raised only after the test, when the record is complete.
  device.failure_text = TestDevice(dialog->services, &device);
  ++dialog->device_count;
  return true;
}

void ListPrintf(tLauncher_dialog* dialog, int control, int message, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Cuts a long line to the buffer and terminates it. No argument may point into gList_buffer,
  // which is being written.
  vsnprintf(gList_buffer, sizeof gList_buffer, format, args);
  va_end(args);
  if (control == kControl_list && message == kList_add_string) {
    // Only two pairs have an effect: adding a line to the list and setting an option radio's text.
    // Other controls or messages are ignored.
    AddLine(dialog, gList_buffer);
  } else if (control >= kControl_software && control < kControl_software + kOption_radios && message == kSet_text) {
    CopyBounded(dialog->radios[control - kControl_software].text, kRadio_text_size, gList_buffer);
    dialog->changed = true;
  }
}

void ZeroBytes(void* buffer, size_t length) {
  // With length 0 the buffer is not touched and may be NULL.
  if (length) memset(buffer, 0, length);
}

const char* LauncherBuildForOption(int option) {
  switch (option) {
    case 1:
      return "krazo2_ddraw";
    case 2:
      return "krazo2_3dfx";
    // Options 3 to 6 share one build.
    case 3:
    case 4:
    case 5:
    case 6:
      return "krazo2_d3d";
    default:
      return nullptr;
  }
}

// Returns 1 after showing an error box, and 0 both when a build was started and when the user
// cancelled.
int LauncherRun(tLauncher_dialog* dialog, bool (*pump)(tLauncher_dialog* dialog, void* arg), void* arg) {
  const tLauncher_services* s = dialog->services;
  if (s->capture_mouse) s->capture_mouse(true);
  LauncherPostMessage(dialog, kMsg_start_probing);
  bool window = true;
  // Runs all twenty turns, about two seconds, even if an answer comes early. The first Drain
  // already works through the probe chain.
  for (int i = 0; i < kAuto_launch_waits; ++i) {
    // Drain stands first so that it runs each turn; one false answer then keeps window false.
    window = Drain(dialog, pump, arg) && window;
    s->wait_ms(kAuto_launch_wait_ms);
  }
  if (s->capture_mouse) s->capture_mouse(false);
  // An untouched dialog that found something skips this wait and launches by itself.
  if (dialog->interrupted || !dialog->found) {
    while (dialog->result == kResult_running) {
      // Without a window nothing can answer the dialog: it ends as if cancelled.
      if (!window || !Drain(dialog, pump, arg)) {
        // The same Drain that lost the window may have delivered Launch, and that answer is kept.
        if (dialog->result == kResult_running) LauncherClose(dialog);
        break;
      }
      s->wait_ms(kIdle_wait_ms);
    }
  }
  // Goes on in two cases: Launch was clicked, or nobody touched the dialog and a probe found
  // something. With Glide found and no input, option and build come from the radio the probe
  // selected.
  if ((dialog->interrupted || !dialog->found || dialog->result != kResult_running) && dialog->result != kResult_launch)
    return 0;
  const char* build = LauncherBuildForOption(dialog->option);
  if (!build) {
    s->message_box(kCaption, "Invalid Option");
    return 1;
  }
  if (!s->start_build(build)) {
    // Here the caption is the build's name, which shows the user what could not be started.
    s->message_box(build, "Can't Find Executable");
    return 1;
  }
  return 0;
}
