// The game's helpers for materials and their indexed-colour tables: copying
// and cloning materials, the set-up given to every loaded material (texture
// hints), translucency through blend tables (8-bit screens) or opacity token
// lists (16-bit screens), and shade tables computed from a palette and a
// target colour, cached as files in the data directory's SHADETAB folder.
#pragma once

#include <cstddef>
#include <cstdint>

struct qv_material;
struct qv_pixelmap;

// Copies flags, ka, kd, ks, power, colour, index base and range, shade table,
// colour map, map transform and the identifier pointer (shared); returns dst.
qv_material* CopyMaterialFields(qv_material* dst, const qv_material* src);
// A new registered material with src's fields (its blend table included).
// With rename its identifier is src's followed by "(n)", n counting the
// renamed clones of the whole run from 0.
qv_material* CloneMaterial(const qv_material* src, int rename);
// Starts the clone count at 0 again (tests).
void ResetCloneCounter();

// "BLEND%d.TAB" with 100 - percent into buffer (cut to fit).
void MakeBlendTableName(int percent, char* buffer, size_t size);
// 0 or 100: opaque; 25, 50, 75: that opacity (a blend table on an 8-bit
// screen, loaded into the general storage space when not registered; an
// opacity token list otherwise); other values change nothing. The caller
// updates the material.
void SetMaterialTranslucency(qv_material* material, int percent);
// 1 when the material has a blend table or an OPACITY_X token.
int HasTranslucency(const qv_material* material);
// Lighting 1, 0, 0 and the lit flag (prelit cleared) for every material;
// filtering, antialiasing, perspective and the map offset of a texture hint
// for those with a colour map.
void ApplyTextureHintsToMaterials(qv_material* const* materials, int count);

// The shade-table file name for a target colour: "st" and two letters per
// component ('A' + v / 16, 'A' + v % 16) and ".TAB"; buffer holds at least 13.
void MakeShadeTableName(int r, int g, int b, char* buffer, size_t size);
// A 256 x rows table mapping palette colours (scaled by brightness) towards
// the target along the curve through (0,0) (.25,c1) (.5,c2) (.75,c3) (1,1):
// read from SHADETAB when a table of that target and height is there, else
// computed and written there. Registered with QvTableAdd. No memory for it is
// fatal error 109.
qv_pixelmap* BuildShadeTable(int rows, const qv_pixelmap* palette, int r, int g, int b, float c1, float c2, float c3,
                             float brightness);
// The same at brightness 1 after keeping the background services going.
qv_pixelmap* BuildShadeTableUnscaled(int rows, const qv_pixelmap* palette, int r, int g, int b, float c1, float c2,
                                     float c3);
