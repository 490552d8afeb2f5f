// The game's 2D drawing over engine pixelmaps: full-screen pictures and screen
// clears, transparent and opaque rectangle copies, run-length images, dimmed
// rectangles, outlines and lines in palette colours, wipes, the rotated window
// of the head-up map, and the light switches used around shadow rendering.
//
// Coordinates count pixels from the top left of a pixelmap (its origin is not
// added). Every copy clips to both pixelmaps. Copies between an 8-bit and a
// 16-bit pixelmap convert through the current palette (palettes.h); in every
// transparent copy a source pixel of value 0 is not written.
#pragma once

#include <cstdint>
#include <span>

#include "services/helpers.h"

struct qv_pixelmap;

// ---------------------------------------------------------------- screens
// Fills the render buffer (when there is one) and the back screen with the
// mode's clear colour (0), then presents the back screen.
void ClearScreens();
// Shows a full-screen picture: the registered map of that name, else the
// picture loaded by name; copied whole to the back screen at 0, 0 and
// presented. A loaded picture is freed again; naming the picture shown last
// does nothing. A picture that cannot be found shows nothing.
void ShowPicture(const char* name);
// Forgets the picture shown last, so that the next ShowPicture shows it again.
void FreeShownPicture();

// ---------------------------------------------------------------- copies
void CopyRectTransparent(qv_pixelmap* dst, int dx, int dy, const qv_pixelmap* src, int sx, int sy, int w, int h);
// For callers that know the box fits (a text whose whole box they checked);
// the clip stays as a guard.
inline void CopyRectTransparentUnclipped(qv_pixelmap* dst, int dx, int dy, const qv_pixelmap* src, int sx, int sy,
                                         int w, int h) {
  CopyRectTransparent(dst, dx, dy, src, sx, sy, w, h);
}
// The whole source onto the back screen at x, y.
void CopyPixelmapToScreen(int x, int y, const qv_pixelmap* src);
// A clipped copy that writes every pixel, 0 included.
void CopyRectOpaque(qv_pixelmap* dst, int dx, int dy, const qv_pixelmap* src, int sx, int sy, int w, int h);
// h rows whose source rows advance by the source's height / h (16.16 steps).
void CopyRectStretchY(qv_pixelmap* dst, int dx, int dy, const qv_pixelmap* src, int sx, int sy, int w, int h);
// Opaque rows, each row's start shifted right by the accumulated 16.16 step
// (left when it is negative): row i of the source lands at x + i x step.
void CopyRectSkewed(qv_pixelmap* dst, int x, int y, const qv_pixelmap* src, int sx, int sy, int w, int h, int32_t step);
// Opaque copy of the whole source from the top left; 8-bit pixels of 0 are
// written as 240 so that nothing stays transparent.
void CopyPixelmapOpaque(qv_pixelmap* dst, const qv_pixelmap* src);
// Each source pixel of the first width x rows as a 2 x 2 block, from row y down.
void DoubleSizeCopy(qv_pixelmap* dst, const qv_pixelmap* src, int width, int rows, int ignored, int y);
// For each pair of 16-bit pixels of the first rows (pairs a row): when the first
// is not 0 the second becomes the first OR mask.
void OrPixelPairs(qv_pixelmap* pm, int pairs, int rows, uint16_t mask);
// Each 8-bit destination pixel under the source becomes the half blend of the
// source pixel and itself.
void BlendThroughTable(qv_pixelmap* dst, int x, int y, const qv_pixelmap* src);

// Draws a run-length image at (x + x_offset, y + y_offset): a u16 row count,
// then per row an i8 run count (a negative count holds no runs) and the runs;
// a run is an i8 n, n < 0 copying the next -n pixels and n >= 0 skipping n
// pixels. On an 8-bit destination a pixel is a byte, on a 16-bit one two
// bytes (little-endian). Rows above and below the destination and pixels
// left and right of it are not drawn, and nothing is read past the image's
// bytes.
void DrawRunLengthImage(qv_pixelmap* dst, int x, int x_offset, int y, int y_offset, std::span<const uint8_t> image);

// Darkens [left, right) x [top, bottom) clipped to the pixelmap: 8-bit pixels
// through the current palette's dimming row that GENERAL.TXT's dimming amount
// names (held to the table's rows), 16-bit pixels to half their brightness. With keep_corners the first and last pixel
// of the first and last rows stay.
void DimRectangle(qv_pixelmap* dst, int left, int top, int right, int bottom, int keep_corners);
// The rectangle clamped to the pixelmap first, so that the corners kept are
// those of the part inside it; nothing when that part is empty.
void DimRectangleClipped(qv_pixelmap* dst, int left, int top, int right, int bottom, int keep_corners);

// ---------------------------------------------------------------- lines
// Palette colours become the render palette's 16-bit colours on a 16-bit
// pixelmap. Lines are clipped.
void DrawLineIndexed(qv_pixelmap* dst, int x1, int y1, int x2, int y2, int colour);
inline void DrawLineIndexedExtra(qv_pixelmap* dst, int x1, int y1, int x2, int y2, int colour) {
  DrawLineIndexed(dst, x1, y1, x2, y2, colour);
}
// Four lines through the corners; the rounded form leaves the corner pixels.
void DrawRectangleOutline(qv_pixelmap* dst, int left, int top, int right, int bottom, int colour);
void DrawRectangleOutlineRounded(qv_pixelmap* dst, int left, int top, int right, int bottom, int colour);
// A line whose dashes move with the clock.
void DrawFlashingLine(qv_pixelmap* dst, int x1, int y1, int x2, int y2, int colour);
// A line with two parallel neighbours on the side the angle gives (gauge
// needles): beside a steep line, above or below a flat one.
void DrawThickNeedle(qv_pixelmap* dst, int x1, int y1, int x2, int y2, int colour);
// A box filled with colour c, one edge in c + 2 and the opposite one in c - 2:
// top and bottom, or left and right for the vertical form.
void DrawButtonBox(qv_pixelmap* dst, int left, int top, int right, int bottom, int colour);
void DrawButtonBoxVertical(qv_pixelmap* dst, int left, int top, int right, int bottom, int colour);

// ---------------------------------------------------------------- wipes
// 100 ms each, presenting the back screen after each step: within the band
// [band_top, band_bottom) the back screen is cleared to 0 across its width
// and pm drawn at a y moving from outside the band to y (in) or from y out
// of it (out): in, pm ends at y; out, the band ends clear.
void WipeInFromAbove(const qv_pixelmap* pm, int x, int y, int band_top, int band_bottom);
void WipeInFromBelow(const qv_pixelmap* pm, int x, int y, int band_top, int band_bottom);
void WipeOutDownwards(const qv_pixelmap* pm, int x, int y, int band_top, int band_bottom);
void WipeOutUpwards(const qv_pixelmap* pm, int x, int y, int band_top, int band_bottom);

// ---------------------------------------------------------------- the head-up map
// Two 2D steps: the map offset of one pixel right and of one pixel down.
struct tMap_axes {
  float right_x, right_y;
  float down_x, down_y;
};
// Draws a window_width x window_height window at (x, y) whose pixels take the
// map pixel reached by stepping the axes from (map_x, map_y) at the window's
// centre; map pixels outside the map are not drawn. On an 8-bit destination
// the map pixel is blended with the destination: through the first blend table
// when shading, else by bands from the border (1/24, 1/12, 1/8 of the window:
// the three blend tables in turn), the map pixel copied only inside them; a
// pixel whose low two bits are those of the destination's takes the next
// band inwards. On 16-bit it is copied.
void DrawRotatedMap(const tMap_axes& axes, qv_pixelmap* dst, int x, int y, const qv_pixelmap* map, float map_x,
                    float map_y, int window_width, int window_height, int shading);

// ---------------------------------------------------------------- other helpers
// Disable or enable every light actor of the registries' LIGHTS folder.
void DisableGlobalLights();
void EnableGlobalLights();
// |n . point + d| / |n|^2.
float DistanceFromPlane(const float* point, float nx, float ny, float nz, float d);
// Case-insensitive comparisons: < 0, 0, > 0; the second looks at n characters.
inline int CompareStringsNoCase(const char* a, const char* b) { return StrCaseCompare(a, b); }
int CompareStringsNoCaseN(const char* a, const char* b, int n);

// The picture cache forgotten (tests).
void ResetDrawing2D();
