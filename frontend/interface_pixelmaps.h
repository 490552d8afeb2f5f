// The interface's pixelmaps by kind: the back screen and the head-up images.
#pragma once

struct qv_pixelmap;

// The pixelmap of an interface kind: the back screen for kind 0; for kinds
// 1, 3 and 5 to 12 the head-up image at that place in the order the head-up
// images load (1 the first gauge texture, 2 "icontest", 3 to 5 the frame
// curves, 6 the grey top, 7 and 8 the timers, 9 to 11 the icons, 12 to 14 the
// blocks), NULL when it is not loaded; fallback for every other kind.
qv_pixelmap* GetInterfacePixelmap(int kind, qv_pixelmap* fallback);
