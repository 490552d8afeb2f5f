// The effects' sections of a track file and their per-track assets: the
// smoke colours and the splash images.
#pragma once

#include <cstdint>
#include <cstdio>

struct qv_pixelmap;

constexpr int kSmoke_colour_count = 16;  // entries 8 to 15 are the track's
constexpr int kMax_track_smoke_colours = 8;
constexpr int kMax_splash_images = 20;

extern uint32_t gSmoke_colours[kSmoke_colour_count];  // 0xRRGGBB
extern int gTrack_smoke_colour_count;                 // 0..8
extern qv_pixelmap* gSplash_images[kMax_splash_images];
extern int gSplash_image_count;

// The smoke-colour section: a count (above 8 taken as 8), then per colour a
// line "r, g, b" and a line of three scalars that are not kept. The lines
// of colours past the eighth are skipped, so the next section reads on from
// its own lines.
void ReadSmokeColours(FILE* f);
void DisposeSmokeColours();
// The track's effect assets. With a file (track versions 3 and up) its splash
// section names the splash images (folders of COMMON; one that yields none is
// fatal error 79); without one the SPLSHBLU images are used when present.
void LoadTrackEffects(FILE* f);
void DisposeTrackEffects();

// The effects' shade table: 16 rows from the current palette towards
// (0, 255, 254) (cached in SHADETAB like every computed table), built once
// when network play starts; nothing draws with it. Disposing of it (when
// network play stops) removes and frees it, so that it is built again.
void BuildEffectsShadeTable();
void DisposeEffectsShadeTable();
qv_pixelmap* EffectsShadeTable();
