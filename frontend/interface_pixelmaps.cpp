// The interface's pixelmaps by kind.
#include "frontend/interface_pixelmaps.h"

#include "frontend/headup.h"
#include "platform/screen.h"

// Answers straight from the loaded head-up images, so an image that is not loaded comes back as it
// is, not as fallback. Kinds 2, 4, 13 and 14 take fallback; kind 10 gives icons[1].
qv_pixelmap* GetInterfacePixelmap(int kind, qv_pixelmap* fallback) {
  const tHeadup_images& im = gHeadup_images;
  switch (kind) {
    case 0:
      return gBack_screen;
    case 1:
      return im.power_bars[0];
    case 3:
      return im.curves[0];
    case 5:
      return im.curves[2];
    case 6:
      return im.grey_top;
    case 7:
      return im.timer_left;
    case 8:
      return im.timer_right;
    case 9:
    case 10:
    case 11:
      return im.icons[kind - 9];
    case 12:
      return im.grey_block;
    default:
      return fallback;
  }
}
