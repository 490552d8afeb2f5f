// The dialog's picture: clicks reach only enabled controls, and the drawing
// shows the checked option and the list's last lines.
#include "launcher/launcher_window.h"

#include <gtest/gtest.h>

#include "support/engine_fixture.h"

namespace {

constexpr tLauncher_services kNo_services{};

TEST(LauncherWindow, ClicksReachOnlyEnabledControls) {
  tLauncher_dialog dialog;
  LauncherInitDialog(&dialog, &kNo_services);
  struct Case {
    int x, y;  // pixels, two a dialog unit
    int disabled, enabled;
  } cases[] = {
      {400, 28, 0, kControl_launch},                 // Launch
      {351, 15, 0, kControl_launch},                 // its top left pixel
      {449, 41, 0, kControl_launch},                 // its bottom right pixel
      {450, 28, 0, 0},                               // just right of it
      {400, 70, 0, kControl_recheck},                // Recheck
      {400, 150, kControl_cancel, kControl_cancel},  // Cancel is always enabled
      {60, 66, 0, kControl_glide},                   // the 3DFX radio's text
      {60, 146, 0, kControl_first_device + 3},       // the last radio
      {100, 300, 0, 0},                              // the list
      {-5, -5, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(LauncherControlAt(&dialog, c.x, c.y), c.disabled) << c.x << "," << c.y;
  dialog.launch_enabled = dialog.recheck_enabled = true;
  for (tLauncher_control& radio : dialog.radios) radio.enabled = true;
  for (const Case& c : cases) EXPECT_EQ(LauncherControlAt(&dialog, c.x, c.y), c.enabled) << c.x << "," << c.y;
}

TEST(LauncherWindow, EventsInterruptClickAndClose) {
  struct Case {
    OsEventType type;
    int button, x, y;
    bool interrupted;
    int result;
  } cases[] = {
      {OS_EVENT_KEY_DOWN, 0, 0, 0, true, kResult_running},
      {OS_EVENT_MOUSE_DOWN, OS_MOUSE_RIGHT, 400, 28, true, kResult_running},  // right on Launch: no click
      {OS_EVENT_MOUSE_DOWN, OS_MOUSE_LEFT, 100, 300, true, kResult_running},  // the list
      {OS_EVENT_MOUSE_DOWN, OS_MOUSE_LEFT, 400, 28, true, kResult_launch},
      {OS_EVENT_MOUSE_DOWN, OS_MOUSE_LEFT, 400, 150, true, kResult_cancel},
      {OS_EVENT_MOUSE_UP, OS_MOUSE_LEFT, 400, 28, false, kResult_running},
      {OS_EVENT_CLOSE, 0, 0, 0, false, kResult_cancel},
      {OS_EVENT_QUIT, 0, 0, 0, false, kResult_cancel},
      {OS_EVENT_ACTIVATION, 0, 0, 0, false, kResult_running},
  };
  for (const Case& c : cases) {
    tLauncher_dialog dialog;
    LauncherInitDialog(&dialog, &kNo_services);
    dialog.launch_enabled = true;
    LauncherWndProc(&dialog, OsEvent{c.type, false, false, c.button}, c.x, c.y);
    EXPECT_EQ(dialog.interrupted, c.interrupted) << c.type << " at " << c.x << "," << c.y;
    EXPECT_EQ(dialog.result, c.result) << c.type << " at " << c.x << "," << c.y;
    EXPECT_EQ(dialog.destroyed, c.result != kResult_running);
  }
}

class LauncherDrawing : public EngineTest {};

TEST_F(LauncherDrawing, ShowsTheCheckedOptionAndTheLastLines) {
  tLauncher_dialog dialog;
  LauncherInitDialog(&dialog, &kNo_services);
  dialog.radios[1].enabled = dialog.radios[1].checked = true;
  dialog.radios[2].enabled = true;
  for (int i = 0; i < 40; ++i) ListPrintf(&dialog, kControl_list, kList_add_string, i < 39 ? "" : "MMMMMMMM");
  qv_pixelmap* pm = QvPixelmapAllocate(QV_PMT_RGB_565, kDialog_width, kDialog_height, nullptr, 0);
  ASSERT_NE(pm, nullptr);
  LauncherDrawDialog(&dialog, pm);
  // The radios' marks: the 3DFX radio (row 29 units) checked, the next one not.
  EXPECT_EQ(QvPixelmapPixelQuery(pm, 39, 67), 0x0000u);
  EXPECT_EQ(QvPixelmapPixelQuery(pm, 39, 87), 0xFFFFu);
  // The list shows its newest line in its last row: dark pixels there, none above.
  auto dark_in_rows = [&](int top, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 20; x < 200; ++x) n += QvPixelmapPixelQuery(pm, x, y) == 0x0000u;
    return n;
  };
  EXPECT_GT(dark_in_rows(390, 412), 0);
  EXPECT_EQ(dark_in_rows(190, 380), 0);
  QvPixelmapFree(pm);
}

}  // namespace
