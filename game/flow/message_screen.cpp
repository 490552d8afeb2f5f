// The message screen: one screen text, wrapped and centred on a cleared
// screen, shown for a moment before the screen comes back.
#include <cstdio>

#include "engine/pixelmap/qv_pixelmap.h"
#include "frontend/screens/interface_engine.h"
#include "frontend/screens/screen_drawing.h"
#include "game/drawing/palettes.h"
#include "game/flow/game.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/pixelmap_helpers.h"

namespace {

constexpr uint32_t kMessage_ms = 3000;
constexpr int kMessage_margin = 16;

void Wait(uint32_t ms) {
  uint32_t start = OsClockMs();
  while (OsClockMs() - start < ms) {
    PDPumpMessages();
    KeepServicesAlive();
    OsSleepMs(10);
  }
}

}  // namespace

void ShowMessageScreen(int text_index, int leave) { ShowMessageText(GetMiscText(text_index), leave); }

void ShowMessageText(const char* text, int leave) {
  if (!text) text = "";
  DiagnosticPrintf("Message: %s", text);
  qv_pixelmap* screen = gBack_screen;
  if (!screen) return;
  // Outside a race the screen is kept and put back afterwards.
  qv_pixelmap* saved = leave || gGame_clock.race_running ? nullptr : CopyOfPixelmap(screen);
  const qv_font* font = &qv_font_proportional_7x9;
  const uint32_t white = screen->type == QV_PMT_RGB_565 ? 0xFFFF : NearestPaletteIndex(0xFFFFFF);
  QvPixelmapFill(screen, 0);
  // Wrapped to the screen less a margin, each line centred, the lines
  // together centred on the screen: in the menus the shown picture is the
  // buffer's top left, at the menu's size.
  const int screen_width = PDIsRaceMode() ? screen->width : kMenu_width;
  const int screen_height = PDIsRaceMode() ? screen->height : kMenu_height;
  const int width = screen_width - 2 * kMessage_margin;
  const int line_height = QvPixelmapTextHeight(screen, font) + 2;
  int lines = 0;
  for (const char* at = text; WrappedLineLength(at, width, &at) > 0;) ++lines;
  int y = (screen_height - lines * line_height) / 2;
  char line[256];
  for (const char* at = text; *at; y += line_height) {
    const char* from = at;
    const int length = WrappedLineLength(from, width, &at);
    if (length <= 0) break;
    snprintf(line, sizeof line, "%.*s", length, from);
    QvPixelmapText(screen, (screen_width - QvPixelmapTextWidth(screen, font, line)) / 2 - screen->origin_x,
                   y - screen->origin_y, white, font, line);
  }
  PDPresentBackScreen(0);
  // Shown over a faded screen, the text is brought up to be read, and the
  // screen goes back faded.
  const int faded = IsPaletteFadedDown();
  if (faded) FadePaletteUp();
  WriteInterfaceScreenShot();
  if (leave) return;
  Wait(kMessage_ms);
  if (faded) FadePaletteDown();
  if (saved) {
    QvPixelmapCopy(screen, saved);
    QvPixelmapFree(saved);
  } else {
    QvPixelmapFill(screen, 0);
  }
  PDPresentBackScreen(0);
}
