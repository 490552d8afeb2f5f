// The screen device, the back screen and the menu buffer, and presenting.
#include "platform/screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/qv_device.h"
#include "engine/core/qv_token.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "platform/engine_hooks.h"
#include "platform/platform.h"
#include "platform/screen_modes.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/pixelmap_helpers.h"

// Keeps a front screen, a matching back screen and an 8-bit menu buffer, and composes what is
// shown from them. An ordinary present locks the real back screen, draws the doubled menu picture
// into it unless the race's mode is in use, unlocks and flips; a full one copies the 3D view
// straight onto the front screen. Race mode decides which buffer gBack_screen names, and outside
// it a palette change presents again at once. PDAllocateScreenAndBack has to come before any
// present, because composing and locking use the buffers without a null check.
qv_pixelmap* gFront_screen = nullptr;
qv_pixelmap* gReal_back_screen = nullptr;
qv_pixelmap* gBack_screen = nullptr;
qv_pixelmap* gOffscreen_buffer = nullptr;
qv_pixelmap* gRender_screen = nullptr;
qv_pixelmap* gCurrent_palette = nullptr;
int gScreen_depth = 0;
int gScreen_pixel_type = QV_PMT_RGB_565;
tCard_settings gCard_settings{};

namespace {

int gRace_mode = 0;
// Set while Compose runs. A present made meanwhile does not compose a second time, and a palette
// change does not present at all.
int gPresent_guard = 0;
int gBack_screen_locked = 0;
int gScreenshot_written = 0;             // the test hook writes one picture a run
qv_pixelmap* gScreen_palette = nullptr;  // the entries last set, which gCurrent_palette shows
struct tMenu_overlay {
  qv_pixelmap* picture;
  int x, y;
} gMenu_overlay{};

// Rows count from the top of the picture while the fill takes coordinates relative to the origin,
// hence the subtractions: with origin_y 240, row 0 is y -240.
void ClearRows(qv_pixelmap* pm, int first, int count) {
  QvPixelmapRectangleFill(pm, -pm->origin_x, first - pm->origin_y, pm->width, count, 0);
}

void Compose(int full) {
  if (full) {
    qv_pixelmap* view = gRender_screen ? gRender_screen : gReal_back_screen;
    QvPixelmapRectangleCopy(gFront_screen, -gFront_screen->origin_x, -gFront_screen->origin_y, view, -view->origin_x,
                            -view->origin_y, gFront_screen->width, gFront_screen->height);
    return;
  }
  // In the race's own mode the back screen already holds the picture, so no menu is drawn over it.
  // The indices all start at 0, so this also returns until a different race mode has been chosen.
  if (gScreen_mode == gRace_graf_spec_index) return;
  const tGraf_spec& menu = kGraf_specs[kMenu_graf_spec_index];
  // For the 320x200 menu on 640x480 this is (480 - 400) / 2 = 40: rows 0 to 39 and 440 to 479 are
  // blacked, and the doubled picture fills 40 to 439.
  const int band = BandHeight(menu);
  // The bands above and below the doubled picture, in the buffer it lands in.
  ClearRows(gReal_back_screen, 0, band);
  ClearRows(gReal_back_screen, menu.display_height - band, band);
  // The menu picture is 8-bit: a 16-bit screen shows it doubled through the
  // palette, whichever buffer is the back screen.
  if (gReal_back_screen->type == QV_PMT_INDEX_8 || gOffscreen_buffer->type != QV_PMT_INDEX_8)
    CopyRowsThroughBuffer(gReal_back_screen, gOffscreen_buffer, 0, 0, menu.display_width, menu.display_height);
  else
    Double8BitTo16BitPixelmap(gReal_back_screen, gOffscreen_buffer, gCurrent_palette, band, menu.width, menu.height);
  // Laid on last so that it covers the menu picture. A picture of another pixel type is passed
  // over.
  if (qv_pixelmap* over = gMenu_overlay.picture; over && over->type == gReal_back_screen->type)
    QvPixelmapRectangleCopy(gReal_back_screen, gMenu_overlay.x - gReal_back_screen->origin_x,
                            gMenu_overlay.y - gReal_back_screen->origin_y, over, -over->origin_x, -over->origin_y,
                            over->width, over->height);
}

// A palette shows at once on a screen of palette colours: the menu picture is
// composed through the new entries and shown again. The race's 16-bit picture
// does not use the palette.
void ShowMenuPictureAgain() {
  // Before the buffers exist there is nothing to compose, and while the guard is up a present
  // would flip a half-composed back screen.
  if (gRace_mode || !gReal_back_screen || !gOffscreen_buffer || gPresent_guard) return;
  PDPresentBackScreen(0);
}

}  // namespace

void ResetScreenState() {
  gFront_screen = gReal_back_screen = gBack_screen = gOffscreen_buffer = gRender_screen = gCurrent_palette = nullptr;
  gScreen_depth = 0;
  gScreen_pixel_type = QV_PMT_RGB_565;
  gCard_settings = {};
  gRace_mode = gPresent_guard = gScreenshot_written = gBack_screen_locked = 0;
  gScreen_palette = nullptr;
  gMenu_overlay = {};
}

void PDAllocateScreenAndBack() {
  ZKDXStart(0, 1, 2);
  gScreen_depth = 16;
  // Token and value pairs, ended by the 0.
  if (QvDevBeginVar(&gFront_screen, "D3D", WINDOW_FULLSCREEN_B, 1, WINDOW_HANDLE_H, nullptr, WIDTH_I32, 640, HEIGHT_I32,
                    480, PIXEL_BITS_I32, 16, PIXEL_TYPE_U8, QV_PMT_RGB_565, 0) != QV_OK ||
      !gFront_screen) {
    // The return matters if the failure handler comes back: the lines below use the front screen
    // at once.
    QvFailure("Unable to allocate Main Front Screen");
    return;
  }
  gCard_settings = {
      .track_and_shadows = 1,
      .texture_filtering = 1,
      .antialiasing = 1,
      .perspective = 1,
      .round_texture_sizes = 1,
      .dim_and_round = 1,
      .sky_and_view = 1,
      .depth_effects = 1,
      .texture_hints_name = {"VOODOO", ".TXT"},
      .render_window_layout = 1,
      .line_effects = 1,
      .cursor_and_replay_keys = 1,
  };
  gFront_screen->origin_x = gFront_screen->origin_y = 0;
  gReal_back_screen = QvPixelmapMatch(gFront_screen, 0);
  if (!gReal_back_screen) {
    QvFailure("Unable to allocate Back Screen");
    return;
  }
  gBack_screen = gReal_back_screen;
  // The menus are 256-colour pictures: an 8-bit buffer, so that a present
  // doubles a 320x200 picture onto the 16-bit screen through the palette.
  gOffscreen_buffer = QvPixelmapAllocate(QV_PMT_INDEX_8, gFront_screen->width, gFront_screen->height, nullptr, 0);
  if (!gOffscreen_buffer) FatalError(kFatal_out_of_memory, "gOffscreen_buffer");
  gOffscreen_buffer->origin_x = gOffscreen_buffer->origin_y = 0;
  gScreen_pixel_type = QV_PMT_RGB_565;
  // The present below can leave the back screen untouched (see the early return in Compose) and
  // would then flip whatever the memory held. Using row_bytes clears any padding at the row ends
  // too.
  std::memset(gReal_back_screen->pixels, 0,
              static_cast<size_t>(gReal_back_screen->height) * static_cast<size_t>(gReal_back_screen->row_bytes));
  PDPresentBackScreen(0);
}

// Only the pointer and the flag change; no pixels are copied. From here drawing through
// gBack_screen reaches the buffer that is flipped, and palette changes stop presenting by
// themselves.
void PDSelectRealBackScreen() {
  gBack_screen = gReal_back_screen;
  gRace_mode = 1;
}

// Drawing through gBack_screen now lands in the menu buffer and shows only once Compose has
// carried it to the real back screen.
void PDSelectOffscreenBackScreen() {
  gBack_screen = gOffscreen_buffer;
  gRace_mode = 0;
}

int PDIsRaceMode() { return gRace_mode; }

void PDFlipBackScreen() { QvPixelmapDoubleBuffer(gFront_screen, gReal_back_screen); }

// Composes without locking or flipping, so the result stays unseen until a later flip.
void PDCopyOffscreenToBack(int full) {
  gPresent_guard = 1;
  Compose(full);
  gPresent_guard = 0;
}

void PDPresentBackScreen(int full) {
  // Outside a running race the menu buffer could still hold an old menu picture. In menu mode it
  // is the picture to show, so it is left alone.
  if (gRace_mode && !gGame_clock.race_running) QvPixelmapFill(gOffscreen_buffer, 0);
  LockBackScreen();
  if (!gPresent_guard) {
    gPresent_guard = 1;
    Compose(full);
  }
  UnlockBackScreen();
  gPresent_guard = 0;
  // A full compose wrote to the front screen itself; a flip would put the back screen's picture in
  // its place.
  if (!full) PDFlipBackScreen();
}

void PDSetMenuOverlay(qv_pixelmap* picture, int x, int y) { gMenu_overlay = {picture, x, y}; }

void PDSetPalette(qv_pixelmap* palette) { PDSetPaletteRange(palette, 0, 256); }

void PDSetPaletteRange(qv_pixelmap* palette, int first, int count) {
  // The screen keeps its own entries, as a palette device does.
  const int end = static_cast<int>(std::clamp<int64_t>(int64_t{first} + std::min(count, 256), 0, 256));
  // The end is taken from the uncut first, so a negative start shortens the range instead of
  // moving it: first -10 with count 20 ends at 10 and sets entries 0 to 9. The sum is made in 64
  // bits so that a large first cannot overflow.
  first = std::clamp(first, 0, 256);
  if (!palette || first >= end) return;
  // Made on first use and kept, so that setting a range leaves the other entries as they were. It
  // is one pixel wide: entry i is row i.
  if (!gScreen_palette) gScreen_palette = QvPixelmapAllocate(QV_PMT_RGBX_888, 1, 256, nullptr, 0);
  if (!gScreen_palette) FatalError(kFatal_out_of_memory, "screen palette");
  gScreen_palette->origin_x = gScreen_palette->origin_y = 0;
  uint32_t colours[256];
  for (int i = first; i < end; ++i) {
    // The source may have any shape and is read row by row: in a palette 16 wide, entry 35 is
    // column 3 of row 2. Entries past its end become black, and the mask drops the top byte.
    colours[i] = i < palette->width * palette->height
                     ? QvPixelmapPixelQuery(palette, i % palette->width - palette->origin_x,
                                            i / palette->width - palette->origin_y) &
                           0xFFFFFF
                     : 0;
    QvPixelmapPixelSet(gScreen_palette, 0, i, colours[i]);
  }
  gCurrent_palette = gScreen_palette;
  // Has to come before the menu picture is composed again: the entries changed while
  // gCurrent_palette may still be the same pointer.
  Mark16BitPaletteChanged();
  // Entries set before the screen opens are kept in gScreen_palette but not sent to a device.
  if (!gFront_screen) return;
  // Only first to end - 1 of colours were filled, hence the offset into it.
  QvPixelmapPaletteEntrySetMany(gFront_screen, first, end - first, colours + first);
  ShowMenuPictureAgain();
}

// The pixelmap is dropped, not freed; the next PDSetPaletteRange allocates another.
void ResetScreenPalette() {
  gScreen_palette = nullptr;
  gCurrent_palette = nullptr;
}

void PDCopyRectangle(qv_pixelmap* dst, int dx, int dy, qv_pixelmap* src, int sx, int sy, int width, int height) {
  if (dst == src) return;
  QvPixelmapRectangleCopy(dst, dx, dy, src, sx, sy, width, height);
}

void PDDrawLine(qv_pixelmap* pixelmap, int x1, int y1, int x2, int y2, uint32_t colour) {
  QvPixelmapLine(pixelmap, x1, y1, x2, y2, colour);
}

void PDDrawBackScreenLine(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (gBack_screen) PDDrawLine(gBack_screen, x1, y1, x2, y2, colour);
}

void* LockBackScreen() {
  QvPixelmapDirectLock(gReal_back_screen, 1);
  // The pixels pointer is tested after the lock because the lock may be what supplies it.
  if (!gReal_back_screen->pixels) PDFatalError("gReal_back_screen lock failed");
  // A flag, not a count: after two locks the first unlock already clears it.
  gBack_screen_locked = 1;
  return gReal_back_screen->pixels;
}

void UnlockBackScreen() {
  QvPixelmapDirectUnlock(gReal_back_screen);
  gBack_screen_locked = 0;
}

int BackScreenLocked() { return gBack_screen_locked; }

void PDScreenshotHook() {
  const char* path = getenv("ROADMANGLER_SCREENSHOT");
  if (!path || !*path || !gFront_screen || gScreenshot_written) return;
  // Set only once there is a path and a screen, so an earlier call does not use up the run's one
  // picture, and before writing, so a failed write is not tried again.
  gScreenshot_written = 1;
  if (!WriteBmp24File(path, gFront_screen)) FatalError(kFatal_cant_open, path);
}
