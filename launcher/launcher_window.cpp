// The launcher's dialog drawn with the engine's pixelmap drawing and shown on
// the presentable screen of os/, with the window's events turned into the
// dialog's interruptions and commands.
#include "launcher/launcher_window.h"

#include "engine/core/qv_core.h"
#include "os/os.h"

namespace {

// Turns the launcher's dialog record into pixels and the window's events into calls on that
// record. The kLayout table drives both directions: LauncherDrawDialog walks it to paint and
// LauncherControlAt walks it to find what a click hit, so a control moved there moves for both.
// LauncherCreateWindow has to succeed before LauncherPumpWindow does any work; each pump empties
// the event queue, then either closes the window of a destroyed dialog or repaints a changed one.
// The screen, the picture and the engine's state sit in gWindow, which the create, pump and close
// functions share.
enum tControl_kind { kPush_button, kRadio_button, kGroup_box, kList_box };

// One row of the template. Positions stay in dialog units and are multiplied by kPixels_per_unit
// where they are used: Launch at 175, 7 with size 50 x 14 becomes a 100 x 28 pixel button at 350,
// 14.
struct tControl_layout {
  int id;  // 0 for the group box, which has none
  tControl_kind kind;
  const char* text;  // push buttons and the group box; radio texts are the dialog's
  int x, y, w, h;    // dialog units
};

// The dialog's template, in dialog units.
constexpr tControl_layout kLayout[] = {
    {kControl_launch, kPush_button, "Launch", 175, 7, 50, 14},
    {kControl_cancel, kPush_button, "Cancel", 175, 70, 50, 14},
    {kControl_recheck, kPush_button, "Recheck", 175, 28, 50, 14},
    {kControl_readme, kPush_button, "Readme.txt", 175, 49, 50, 14},
    {0, kGroup_box, "Options", 7, 7, 164, 78},
    {kControl_software, kRadio_button, nullptr, 17, 19, 147, 10},
    {kControl_glide, kRadio_button, nullptr, 17, 29, 146, 10},
    {kControl_first_device, kRadio_button, nullptr, 17, 39, 146, 10},
    {kControl_first_device + 1, kRadio_button, nullptr, 17, 49, 149, 10},
    {kControl_first_device + 2, kRadio_button, nullptr, 17, 59, 148, 10},
    {kControl_first_device + 3, kRadio_button, nullptr, 17, 69, 145, 10},
    {kControl_list, kList_box, nullptr, 7, 90, 218, 116},
};
constexpr int kPixels_per_unit = 2;
constexpr int kLine_height = 11;

// Colours as RGB 5-6-5 pixels.
constexpr uint16_t kFace = 0xC618;    // light grey
constexpr uint16_t kShadow = 0x8410;  // mid grey
constexpr uint16_t kHighlight = 0xFFFF;
constexpr uint16_t kBlack = 0x0000;
constexpr uint16_t kGrey_text = 0x8410;

// What is open at the moment. A null screen means there is no window, and engine_begun records
// whether QvBegin succeeded, so that closing ends the engine only if it was begun here.
struct tWindow_state {
  OsScreen* screen;
  qv_pixelmap* picture;
  bool engine_begun;
};
tWindow_state gWindow;

// Radio ids 1000..1005 map to radios[0..5]. Cancel has no flag because it can be used at any time;
// the list and the group box's id 0 fall to the default and count as disabled.
bool ControlEnabled(const tLauncher_dialog* d, int id) {
  if (id >= kControl_software && id < kControl_software + kOption_radios)
    return d->radios[id - kControl_software].enabled;
  switch (id) {
    case kControl_launch:
      return d->launch_enabled;
    case kControl_recheck:
      return d->recheck_enabled;
    case kControl_readme:
      return d->readme_enabled;
    case kControl_cancel:
      return true;
    default:
      return false;
  }
}

void Bevel(qv_pixelmap* pm, int x, int y, int w, int h, bool raised) {
  QvPixelmapRectangle2(pm, x, y, w, h, raised ? kHighlight : kShadow, raised ? kBlack : kHighlight);
}

// The face is filled before the bevel because both cover the same rectangle and the fill would
// wipe out the edges. The label is centred by halving the spare room: 40 pixels of text in a 100
// pixel button start 30 pixels in.
void DrawPushButton(qv_pixelmap* pm, const tControl_layout& c, int x, int y, int w, int h, bool enabled) {
  QvPixelmapRectangleFill(pm, x, y, w, h, kFace);
  Bevel(pm, x, y, w, h, true);
  int width = QvPixelmapTextWidth(pm, QvFontProp7x9, c.text);
  int height = QvPixelmapTextHeight(pm, QvFontProp7x9);
  QvPixelmapText(pm, x + (w - width) / 2, y + (h - height) / 2, enabled ? kBlack : kGrey_text, QvFontProp7x9, c.text);
}

void DrawRadio(qv_pixelmap* pm, const tLauncher_control& radio, int x, int y, int h) {
  constexpr int kBox = 10;
  // Centres the 10 pixel box in the row: with h = 20 it starts 5 pixels down. The mark of a
  // checked radio is inset by 3 on each side, which leaves a 4 x 4 square.
  int top = y + (h - kBox) / 2;
  QvPixelmapRectangleFill(pm, x, top, kBox, kBox, radio.enabled ? kHighlight : kFace);
  Bevel(pm, x, top, kBox, kBox, false);
  if (radio.checked)
    QvPixelmapRectangleFill(pm, x + 3, top + 3, kBox - 6, kBox - 6, radio.enabled ? kBlack : kGrey_text);
  int height = QvPixelmapTextHeight(pm, QvFontProp7x9);
  QvPixelmapText(pm, x + kBox + 6, y + (h - height) / 2, radio.enabled ? kBlack : kGrey_text, QvFontProp7x9,
                 radio.text);
}

void DrawGroupBox(qv_pixelmap* pm, const tControl_layout& c, int x, int y, int w, int h) {
  int height = QvPixelmapTextHeight(pm, QvFontProp7x9);
  // The frame starts half a text height down so that its top edge runs behind the title. The fill
  // below then blanks that edge from 2 pixels before the title to 2 pixels after it, and must come
  // between the frame and the text.
  QvPixelmapRectangle(pm, x, y + height / 2, w, h - height / 2, kShadow);
  int width = QvPixelmapTextWidth(pm, QvFontProp7x9, c.text);
  QvPixelmapRectangleFill(pm, x + 8, y, width + 4, height, kFace);
  QvPixelmapText(pm, x + 10, y, kBlack, QvFontProp7x9, c.text);
}

// The list shows its last lines, as a list box scrolled to its end.
void DrawList(qv_pixelmap* pm, const tLauncher_dialog* d, int x, int y, int w, int h) {
  QvPixelmapRectangleFill(pm, x, y, w, h, kHighlight);
  Bevel(pm, x, y, w, h, false);
  int rows = (h - 4) / kLine_height;
  int first = d->list_count > rows ? d->list_count - rows : 0;
  // Text goes into a sub-pixelmap that lies inside the bevel, so rows are placed from its own
  // corner. If it cannot be made, the box stays empty for this drawing.
  qv_pixelmap* inside = QvPixelmapAllocateSub(pm, x + 3, y + 2, w - 6, h - 4);
  if (!inside) return;
  for (int i = first; i < d->list_count; ++i)
    QvPixelmapText(inside, 0, (i - first) * kLine_height, kBlack, QvFontProp7x9, d->list[i]);
  QvPixelmapFree(inside);
}

}  // namespace

// The right and bottom edges are excluded, so radios that touch do not share a pixel row: the
// software radio covers y 38..57 and the next one starts at 58. The search ends at the first
// control hit, which is enough because the clickable controls do not overlap; a disabled one
// answers 0.
int LauncherControlAt(const tLauncher_dialog* dialog, int x, int y) {
  for (const tControl_layout& c : kLayout) {
    if (c.kind != kPush_button && c.kind != kRadio_button) continue;
    int left = c.x * kPixels_per_unit, top = c.y * kPixels_per_unit;
    if (x < left || y < top || x >= left + c.w * kPixels_per_unit || y >= top + c.h * kPixels_per_unit) continue;
    return ControlEnabled(dialog, c.id) ? c.id : 0;
  }
  return 0;
}

void LauncherDrawDialog(const tLauncher_dialog* dialog, qv_pixelmap* pm) {
  if (!dialog || !pm) return;
  // Clears the whole picture first, since the controls paint only their own areas and old text
  // would otherwise remain.
  QvPixelmapFill(pm, kFace);
  for (const tControl_layout& c : kLayout) {
    int x = c.x * kPixels_per_unit, y = c.y * kPixels_per_unit;
    int w = c.w * kPixels_per_unit, h = c.h * kPixels_per_unit;
    switch (c.kind) {
      case kPush_button:
        DrawPushButton(pm, c, x, y, w, h, ControlEnabled(dialog, c.id));
        break;
      case kRadio_button:
        DrawRadio(pm, dialog->radios[c.id - kControl_software], x, y, h);
        break;
      case kGroup_box:
        DrawGroupBox(pm, c, x, y, w, h);
        break;
      case kList_box:
        DrawList(pm, dialog, x, y, w, h);
        break;
    }
  }
}

// Calling it with the window open changes nothing. Each failure undoes what was opened before it,
// so a false answer leaves gWindow empty and the call can be repeated.
bool LauncherCreateWindow() {
  if (gWindow.screen) return true;
  // A window where no display can show it would wait for clicks that never
  // come: it opens on the video system the probe found a display on.
  if (!OsVideoProbeBegin()) return false;
  const bool opened = OsWindowOpen("Roadmangler 2 Launcher", kDialog_width, kDialog_height);
  OsVideoProbeEnd();
  if (!opened) return false;
  gWindow.screen = OsScreenOpen("Roadmangler 2 Launcher", kDialog_width, kDialog_height, false);
  if (!gWindow.screen) {
    OsWindowClose();
    return false;
  }
  gWindow.engine_begun = QvBegin() == QV_OK;
  // Comes after QvBegin because the picture belongs to the engine. From here on a failure can go
  // through LauncherCloseWindow, which checks what gWindow holds.
  gWindow.picture = QvPixelmapAllocate(QV_PMT_RGB_565, kDialog_width, kDialog_height, nullptr, 0);
  if (!gWindow.picture) {
    LauncherCloseWindow();
    return false;
  }
  OsInputOpen();  // the scripted input of unattended runs
  return true;
}

// Releases in the reverse order of opening: the picture before the engine that allocated it, the
// screen before its window. Resetting gWindow makes later pumps answer false and lets the window
// be created again.
void LauncherCloseWindow() {
  if (gWindow.picture) QvPixelmapFree(gWindow.picture);
  if (gWindow.engine_begun) QvEnd();
  if (gWindow.screen) OsScreenClose(gWindow.screen);
  OsWindowClose();
  gWindow = tWindow_state{};
}

void LauncherWndProc(tLauncher_dialog* dialog, const OsEvent& event, int x, int y) {
  switch (event.type) {
    case OS_EVENT_QUIT:
    case OS_EVENT_CLOSE:
      LauncherClose(dialog);
      break;
    case OS_EVENT_KEY_DOWN:
      LauncherInterrupt(dialog);
      break;
    case OS_EVENT_MOUSE_DOWN:
      // The interruption is reported for any button and before the command, so the dialog already
      // counts as interrupted when the control acts.
      LauncherInterrupt(dialog);
      if (event.button != OS_MOUSE_LEFT) break;
      if (int control = LauncherControlAt(dialog, x, y)) LauncherCommand(dialog, control);
      break;
    default:
      break;
  }
}

bool LauncherPumpWindow(tLauncher_dialog* dialog, void*) {
  if (!gWindow.screen) return false;
  OsEvent event;
  while (OsEventPoll(&event)) {
    int x = 0, y = 0;
    // Asks for the pointer in the picture's own size, so LauncherControlAt can compare it with the
    // layout directly.
    OsMousePosition(kDialog_width, kDialog_height, &x, &y);
    LauncherWndProc(dialog, event, x, y);
  }
  if (OsInstanceTakeRaiseRequest()) OsWindowRaise();
  // Checked after the queue is empty, because an event just handled may have closed the dialog. It
  // must precede the drawing: closing frees the picture.
  if (dialog->destroyed) {
    LauncherCloseWindow();
    return false;
  }
  // Repaints only on a change, and clears the flag once the picture has been presented.
  if (dialog->changed) {
    LauncherDrawDialog(dialog, gWindow.picture);
    OsScreenPresent(gWindow.screen, gWindow.picture->pixels, gWindow.picture->row_bytes);
    dialog->changed = false;
  }
  return true;
}
