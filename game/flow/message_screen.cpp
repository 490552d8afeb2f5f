// The message screen: one screen text in the medium head-up font, wrapped and
// centred on a cleared screen, shown for a moment before the screen fades and
// comes back.
#include <cstdio>

#include "engine/pixelmap/qv_pixelmap.h"
#include "frontend/screens/interface_engine.h"
#include "frontend/screens/screen_drawing.h"
#include "game/drawing/fonts.h"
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
  // Unless the text is to stay, what the screen showed comes back afterwards
  // (its pixels and its palette), but not over a race, which draws its own.
  const bool keep = !leave && !(gGame_clock.race_running && PDIsRaceMode());
  qv_pixelmap* saved = keep ? CopyOfPixelmap(screen) : nullptr;
  qv_pixelmap* saved_palette = keep ? CopyOfPixelmap(GetCurrentPalette()) : nullptr;
  QvPixelmapFill(screen, 0);
  // Wrapped to the screen less a margin, each line centred, the lines
  // together centred on the screen: in the menus the shown picture is the
  // buffer's top left, at the menu's size.
  const int screen_width = PDIsRaceMode() ? screen->width : kMenu_width;
  const int screen_height = PDIsRaceMode() ? screen->height : kMenu_height;
  tFont* font = GetFont(kFont_mediumhead);
  const bool load_here = !font->image;
  if (load_here) LoadFont(kFont_mediumhead);
  const int width = screen_width - 2 * kMessage_margin;
  const int lines = WrappedLineCount(font, text, width);
  DrawTextWrapped(kFont_mediumhead, text, screen, kMessage_margin - screen->origin_x,
                  (screen_height - lines * font->height) / 2 - screen->origin_y,
                  kMessage_margin + width - screen->origin_x, 0, 1);
  if (load_here) DisposeFont(kFont_mediumhead);
  PDPresentBackScreen(0);
  // Shown over a faded screen, the text is brought up to be read.
  if (IsPaletteFadedDown()) FadePaletteUp();
  WriteInterfaceScreenShot();
  if (leave) return;
  Wait(kMessage_ms);
  FadePaletteDown();
  if (saved) {
    QvPixelmapCopy(screen, saved);
    QvPixelmapFree(saved);
  } else {
    QvPixelmapFill(screen, 0);
  }
  if (saved_palette) {
    SetPalette(saved_palette);  // shown when the next screen fades up
    QvPixelmapFree(saved_palette);
  }
  PDPresentBackScreen(0);
}
