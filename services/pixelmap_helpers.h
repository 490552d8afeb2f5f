// Helpers over engine pixelmaps: 8-bit pictures shown on 16-bit screens
// through a 16-bit palette made from the current 256-colour palette.
#pragma once

#include <cstdint>

struct qv_pixelmap;

// The 16-bit (5-6-5) form of each of the 256 entries of palette (a pixelmap
// of 0x00RRGGBB words); entries past the palette's end are black.
void Make16BitPalette(uint16_t out[256], const qv_pixelmap* palette);
// Each of the first width pixels of source rows 0..rows-1 twice, into
// destination rows y + 2i and y + 2i + 1 from column 0. A width above 640 is
// fatal error 94.
void Double8BitTo16BitPixelmap(qv_pixelmap* dst, const qv_pixelmap* src, const qv_pixelmap* palette, int y, int width,
                               int rows);
// Width pixels of source rows 0.. into destination rows first_row.. (pixels of one size).
void CopyRowsThroughBuffer(qv_pixelmap* dst, const qv_pixelmap* src, int ignored, int first_row, int width, int rows);
