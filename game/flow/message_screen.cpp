// The message screen: one screen text centred on a cleared screen, shown for
// a moment before the screen comes back.
#include "engine/pixelmap/qv_pixelmap.h"
#include "game/flow/game.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "services/game_clock.h"

namespace {

constexpr uint32_t kMessage_ms = 3000;

void Wait(uint32_t ms) {
  uint32_t start = OsClockMs();
  while (OsClockMs() - start < ms) {
    PDPumpMessages();
    KeepServicesAlive();
    OsSleepMs(10);
  }
}

}  // namespace

void ShowMessageScreen(int text_index, int leave) {
  qv_pixelmap* screen = gBack_screen;
  if (!screen) return;
  // Outside a race the screen is kept and put back afterwards.
  qv_pixelmap* saved = leave || gGame_clock.race_running ? nullptr : QvPixelmapClone(screen);
  const char* text = GetMiscText(text_index);
  const qv_font* font = &qv_font_proportional_7x9;
  uint32_t white = screen->type == QV_PMT_RGB_565 ? 0xFFFF : 0xFF;
  QvPixelmapFill(screen, 0);
  QvPixelmapText(screen, (screen->width - QvPixelmapTextWidth(screen, font, text)) / 2 - screen->origin_x,
                 (screen->height - QvPixelmapTextHeight(screen, font)) / 2 - screen->origin_y, white, font, text);
  PDPresentBackScreen(0);
  if (leave) return;
  Wait(kMessage_ms);
  if (saved) {
    QvPixelmapCopy(screen, saved);
    QvPixelmapFree(saved);
  } else {
    QvPixelmapFill(screen, 0);
  }
  PDPresentBackScreen(0);
}
