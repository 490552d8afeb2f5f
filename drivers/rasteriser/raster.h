// The rasteriser core: draws points, lines and triangles given as screen
// vertices into RGB565 or 8-bit buffers with a 16-bit depth buffer. This is the
// public face of the primitive library's pixel work; the library objects wrap it.
//
// Component ranges it answers (RasterComponentRanges): SX, SY are pixels of the
// colour buffer (pixel (x, y) covers [x, x+1) x [y, y+1), y downwards); SZ runs
// 0 (near, Z/W = +1) to 65535 (far, Z/W = -1) and the depth test passes a
// strictly smaller value, so a buffer cleared to 0xFFFF takes the first write;
// W is the clip-space W (fog distance, perspective); U, V run 0..1 across the
// map; R, G, B and A run 0..255 (scale 255); in 8-bit output word 10 is the
// colour index (or the shade-table row when a textured primitive is shaded).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/qv_token.h"
#include "engine/render/qv_primitive.h"

// Pixel types read or written, numbered as the pixelmap types.
enum : uint8_t {
  RASTER_INDEX_8 = 3,
  RASTER_RGB_565 = 5,
  RASTER_RGBX_888 = 7,
  RASTER_DEPTH_16 = 11,
  RASTER_ARGB_4444 = 18,
  RASTER_ARGB_1555 = 31,
};

// The primitive types: the engine's POINT, LINE and TRIANGLE tokens.
enum : uint32_t {
  RASTER_POINT = static_cast<uint32_t>(POINT),
  RASTER_LINE = static_cast<uint32_t>(LINE),
  RASTER_TRIANGLE = static_cast<uint32_t>(TRIANGLE),
};

// A target, texture or table: filled straight from a pixelmap (pixels pointing at
// its pixel (0, 0), that is past base_x/base_y; row_bytes as stored, negative
// for bottom-up maps).
struct RasterSurface {
  void* pixels = nullptr;
  int32_t row_bytes = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t type = 0;
  // INDEX_8 maps: palette_count entries of palette_type (RGBX_888 as u32
  // 0x00RRGGBB, or RGB_565 as u16); NULL gives a grey ramp.
  const void* palette = nullptr;
  int32_t palette_count = 0;
  uint8_t palette_type = RASTER_RGBX_888;
};

// A map converted once for drawing (the library's buffer for a colour map).
// Texels are 0xAARRGGBB; maps without alpha carry alpha 0 on the texels a colour
// key removes (raw value 0) and 255 elsewhere. INDEX_8 maps also keep indices.
struct RasterTexture {
  std::unique_ptr<uint32_t[]> argb;
  std::unique_ptr<uint8_t[]> index;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t source_type = 0;
  bool has_alpha = false;  // ARGB_4444, ARGB_1555: texel alpha blends
};

// Converts src into tex (replacing what it held). Returns 0; 4098 for a type it
// cannot read, a size of 0 or above 32768, rows shorter than a row of pixels or
// NULL pixels; 4099 out of memory.
int RasterTexturePrepare(RasterTexture* tex, const RasterSurface& src);

enum RasterAddress : uint8_t { RASTER_WRAP = 0, RASTER_CLAMP = 1, RASTER_MIRROR = 2 };

// Everything a draw depends on. Plain record; set the fields, then RasterBegin.
struct RasterState {
  RasterSurface colour;  // RGB_565 or INDEX_8 destination
  RasterSurface depth;   // DEPTH_16, addressed from its own (0, 0); pixels NULL for none
  const RasterTexture* texture = nullptr;
  RasterAddress address_u = RASTER_WRAP;
  RasterAddress address_v = RASTER_WRAP;
  bool smooth = false;        // Gouraud colour; else the first vertex's colour
  bool modulate = false;      // textured: multiply texels by the colour
  bool colour_key = false;    // textured: texels with raw value 0 are not drawn
  bool blend = false;         // mix with the destination by alpha
  bool vertex_alpha = false;  // alpha also takes word 10 (per vertex or per primitive)
  float opacity = 1.0f;       // 0..1; see RasterSetOpacity*
  bool depth_test = true;
  bool depth_write = true;
  bool fog = false;  // linear in W from fog_min (none) to fog_max (all)
  float fog_min = 0.0f;
  float fog_max = 1.0f;
  uint32_t fog_rgb = 0;  // 0x00RRGGBB
  // 8-bit output only (INDEX_8, 256 wide): shade rows by word 10, a 256 x 256
  // blend table indexed [source][destination], fog rows by fog amount.
  const RasterSurface* shade_table = nullptr;
  const RasterSurface* blend_table = nullptr;
  const RasterSurface* fog_table = nullptr;
  int32_t index_base = 0;  // 8-bit output: word 10 range for untextured colour
  int32_t index_range = 255;
};

// Opacity on the two scales in use: a 0..1 scalar, and a 16.16 fixed value on
// 0..255. Both are clamped; whichever is set last holds.
void RasterSetOpacityUnit(RasterState* state, float opacity);
void RasterSetOpacityFixed255(RasterState* state, int32_t opacity);

// The 16 offsets and scales for the screen-vertex words, for state's buffers.
void RasterComponentRanges(const RasterState& state, float offsets[16], float scales[16]);

// One batch: the block the pipeline draws through, with what was decided once
// from the state. Valid while the state and its buffers stay unchanged.
struct RasterBlock {
  qv_primitive_block block;  // first, so a block pointer is a RasterBlock pointer
  const RasterState* state;
  uint32_t features;  // the chosen pixel routine (internal)
  void (*fill)(const RasterBlock& rb, const void* prim);
  void (*plot)(const RasterBlock& rb, const void* prim, int x, int y);
  // The routines of the features less what a triangle may not need, each
  // drawing the same pixels there: [1] no fog (where W stays short of
  // fog_min), [2] flat colour (three vertices of one colour), [3] both; [0]
  // is fill. RasterDrawTriangle takes the cheapest that fits.
  void (*fill_for[4])(const RasterBlock& rb, const void* prim);
  bool read_uv, read_a, read_rgb;  // words taken from the vertices (else fixed values)
  // Per-batch constants.
  uint8_t* colour_base;
  int32_t colour_row;
  uint16_t* depth_base;
  int32_t depth_row;  // in u16 units
  int32_t clip_w, clip_h;
  const uint32_t* texels;
  const uint8_t* texel_index;
  int32_t tex_w, tex_h;
  int32_t tex_shift;       // log2 of tex_w where that is a power of two, else -1
  uint8_t fetch;           // how the vector fills fetch texels (RASTER_FETCH_*)
  bool alpha_0_or_255;     // every texel's alpha is 0 or 255 (not a 4-bit alpha map)
  int32_t mask_u, mask_v;  // wrap of a power-of-two axis, or ~0 to clamp
  RasterAddress address_u, address_v;
  int32_t opacity8;
  float fog_min, fog_scale;
  int32_t fog_r, fog_g, fog_b;
  const uint8_t* shade;
  int32_t shade_rows, shade_row_bytes;
  const uint8_t* blend_tab;
  int32_t blend_row_bytes;
  const uint8_t* fog_tab;
  int32_t fog_rows, fog_row_bytes;
};

// Starts a batch of primitives of type (RASTER_POINT, _LINE or _TRIANGLE):
// fills the block's masks and flags and chooses the pixel routine. reference
// selects the plain per-pixel path used to check the fast one. Returns 0, or
// 4098 for an unknown type, a colour buffer that is not RGB_565 or INDEX_8, a
// depth buffer in use that is not DEPTH_16, rows shorter than a row of pixels,
// or 16-bit pixels at an odd address.
int RasterBegin(RasterBlock* rb, const RasterState* state, uint32_t type, bool reference = false);

// Instruction sets the fast triangle fills may use (each draws the same pixels).
enum : int { RASTER_VECTOR_NONE = 0, RASTER_VECTOR_SSE2 = 1, RASTER_VECTOR_AVX2 = 2, RASTER_VECTOR_BEST = 99 };
// Caps the set used by batches begun from now on (RASTER_VECTOR_BEST, the
// default, takes the best the processor runs). Returns the level in force,
// never above what this processor and build support.
int RasterSetVectorLevel(int level);

// How the vector fills fetch the texels of a vector: by the processor's gather
// instruction, or by one load a lane (faster where gathers are slow). AUTO,
// the default, takes whichever ran faster when timed once on first use.
enum : int { RASTER_FETCH_AUTO = 0, RASTER_FETCH_GATHER = 1, RASTER_FETCH_LOADS = 2 };
// Sets the way for batches begun from now on; returns the way in force
// (GATHER or LOADS).
int RasterSetTexelFetch(int fetch);
