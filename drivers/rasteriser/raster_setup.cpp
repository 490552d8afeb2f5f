// Batch set-up: what the state asks of the vertices (block masks), which pixel
// routine draws it, the per-batch constants, and the component ranges.
#include <algorithm>
#include <bit>
#include <cstring>

#include "drivers/rasteriser/raster_local.h"
#include "drivers/rasteriser/raster_routines.h"

namespace {

constexpr int kOk = 0;
constexpr int kFailure = 4098;

// Rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. NaN becomes 0 through the clamp.
int Opacity8(float opacity) { return static_cast<int>(RasterClampf(opacity, 0.0f, 1.0f) * 255.0f + 0.5f); }

bool IsPowerOfTwo(int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

// A buffer of 1- or 2-byte pixels whose rows hold a whole row each, 2-byte
// pixels aligned.
bool Addressable(const RasterSurface& s, int bytes_per_pixel) {
  const int64_t row = static_cast<int64_t>(s.width) * bytes_per_pixel;
  // A negative row_bytes passes if its magnitude covers a row, so images stored bottom-up are
  // accepted. For 640 pixels of 2 bytes, 1280 and -1280 pass and 1278 fails.
  if (s.width < 0 || s.height < 0 || (s.row_bytes < row && -static_cast<int64_t>(s.row_bytes) < row)) return false;
  return bytes_per_pixel == 1 || ((reinterpret_cast<uintptr_t>(s.pixels) & 1) == 0 && (s.row_bytes & 1) == 0);
}

// A 256-wide INDEX_8 table with at least min_rows rows, else NULL.
const uint8_t* TableOf(const RasterSurface* t, int32_t min_rows) {
  // With 256 columns, any 8-bit value used as a column stays inside its row, so RasterSpan can
  // look it up unchecked.
  if (!t || !t->pixels || t->type != RASTER_INDEX_8 || t->width < 256 || t->height < min_rows || !Addressable(*t, 1))
    return nullptr;
  return static_cast<const uint8_t*>(t->pixels);
}

}  // namespace

// The two lowest bits pick the quarter and the rest index it, matching the I << 2 | Low order in
// MakeTable: features 0x0D reads entry 3 of table 1. The mask keeps the index below 256.
const RasterRoutines& RasterRoutinesFor(uint32_t features) {
  const uint32_t high = (features & (RASTER_F_COUNT - 1)) >> 2;
  switch (features & 3) {
    case 0:
      return RasterRoutinesTable0()[high];
    case 1:
      return RasterRoutinesTable1()[high];
    case 2:
      return RasterRoutinesTable2()[high];
    default:
      return RasterRoutinesTable3()[high];
  }
}

void RasterSetOpacityUnit(RasterState* state, float opacity) { state->opacity = RasterClampf(opacity, 0.0f, 1.0f); }

// The input is 16.16 fixed point with 255 as full opacity: 255 * 65536 gives 1.0, and 128 * 65536
// about 0.502.
void RasterSetOpacityFixed255(RasterState* state, int32_t opacity) {
  state->opacity = RasterClampf(static_cast<float>(opacity) / (65536.0f * 255.0f), 0.0f, 1.0f);
}

void RasterComponentRanges(const RasterState& state, float offsets[16], float scales[16]) {
  for (int k = 0; k < 16; ++k) {
    offsets[k] = 0.0f;
    scales[k] = 1.0f;
  }
  const float w = static_cast<float>(state.colour.width), h = static_cast<float>(state.colour.height);
  offsets[QV_SV_SX] = w * 0.5f;
  scales[QV_SV_SX] = w * 0.5f;
  // The negative scale turns Y over: Y/W +1 lands on row 0, the top, and -1 on h.
  offsets[QV_SV_SY] = h * 0.5f;
  scales[QV_SV_SY] = -h * 0.5f;
  offsets[QV_SV_SZ] = 32767.5f;  // Z/W +1 (near) gives 0, -1 (far) gives 65535
  scales[QV_SV_SZ] = -32767.5f;
  for (int k = QV_SV_A; k <= QV_SV_B; ++k) scales[k] = 255.0f;
  if (state.colour.type == RASTER_INDEX_8) {
    if (state.texture && state.texture->index && TableOf(state.shade_table, 1)) {
      // A component of 1 selects the last shade row, so a table of 64 rows scales by 63.
      scales[QV_SV_I] = static_cast<float>(state.shade_table->height - 1);
    } else {
      // Without shading through a table the component becomes the palette index itself: base 16
      // and range 31 spread 0..1 over indices 16 to 47.
      offsets[QV_SV_I] = static_cast<float>(state.index_base);
      scales[QV_SV_I] = static_cast<float>(state.index_range);
    }
  }
}

// Checks the buffers, gathers feature bits and constants, picks the routines from those bits, then
// derives the vertex masks. An unsupported type or buffer returns kFailure with the block only
// partly filled, so it must not be drawn with.
int RasterBegin(RasterBlock* rb, const RasterState* state, uint32_t type, bool reference) {
  // The masks are built with |= further down and unused pointers are left alone, so both rely on
  // this clearing.
  std::memset(rb, 0, sizeof(*rb));
  const RasterState& s = *state;
  qv_primitive_block& block = rb->block;
  switch (type) {
    case RASTER_POINT:
      block.draw = RasterDrawPoint;
      break;
    case RASTER_LINE:
      block.draw = RasterDrawLine;
      break;
    case RASTER_TRIANGLE:
      block.draw = RasterDrawTriangle;
      break;
    default:
      return kFailure;
  }
  const bool dst8 = s.colour.type == RASTER_INDEX_8;
  if (!s.colour.pixels || (!dst8 && s.colour.type != RASTER_RGB_565)) return kFailure;
  if (!Addressable(s.colour, dst8 ? 1 : 2)) return kFailure;
  // A depth buffer that is neither tested nor written is ignored: it is not validated and does not
  // shrink the clip area.
  const bool depth = s.depth.pixels && (s.depth_test || s.depth_write);
  if (depth && (s.depth.type != RASTER_DEPTH_16 || !Addressable(s.depth, 2))) return kFailure;

  // The block keeps pointers to the state, its buffers, texture and tables without owning them, so
  // they must outlive the batch.
  rb->state = state;
  rb->colour_base = static_cast<uint8_t*>(s.colour.pixels);
  rb->colour_row = s.colour.row_bytes;
  rb->clip_w = s.colour.width;
  rb->clip_h = s.colour.height;
  uint32_t f = dst8 ? uint32_t{RASTER_F_DST8} : 0u;
  if (depth) {
    rb->depth_base = static_cast<uint16_t*>(s.depth.pixels);
    // Counted in 16-bit elements because depth_base is a uint16_t pointer, while colour_row stays
    // in bytes. Addressable has already ensured that the division is exact.
    rb->depth_row = s.depth.row_bytes / 2;
    // Pixels must exist in both buffers: a 640-wide target with a 512-wide depth buffer is drawn
    // only up to column 511.
    rb->clip_w = std::min(rb->clip_w, s.depth.width);
    rb->clip_h = std::min(rb->clip_h, s.depth.height);
    if (s.depth_test) f |= RASTER_F_ZTEST;
    if (s.depth_write) f |= RASTER_F_ZWRITE;
  }

  // Texture: 8-bit output draws indexed maps only.
  const RasterTexture* t = s.texture;
  const bool tex = t && t->argb && (!dst8 || t->index);
  bool alpha_map = false;
  if (tex) {
    f |= RASTER_F_TEX;
    alpha_map = !dst8 && t->has_alpha;
    // An alpha map needs the key bit even without colour keying, because RasterSpan forces texel
    // alpha to 255 when the bit is clear.
    if (s.colour_key || alpha_map) f |= RASTER_F_KEY;
    rb->texels = t->argb.get();
    rb->texel_index = t->index.get();
    rb->tex_w = t->width;
    rb->tex_h = t->height;
    rb->tex_shift = IsPowerOfTwo(t->width) ? std::countr_zero(static_cast<uint32_t>(t->width)) : -1;
    rb->fetch = static_cast<uint8_t>(RasterVectorFetch());
    rb->alpha_0_or_255 = t->source_type != RASTER_ARGB_4444;
    rb->address_u = s.address_u;
    rb->address_v = s.address_v;
    // Finds a mask that replaces the general addressing. Clamp uses all ones and leaves the work
    // to the range check in RasterSpan; wrapping a size of 64 uses 63, so -1 becomes 63. Mirror
    // and wrap of other sizes, such as 48, have no such mask.
    auto fast_mask = [](RasterAddress mode, int32_t size, int32_t* mask) {
      if (mode == RASTER_CLAMP)
        *mask = ~0;
      else if (mode == RASTER_WRAP && IsPowerOfTwo(size))
        *mask = size - 1;
      else
        return false;
      return true;
    };
    // One axis without a mask moves both to general addressing, which reads address_u and
    // address_v; mask_v may then stay 0.
    if (!fast_mask(s.address_u, t->width, &rb->mask_u) || !fast_mask(s.address_v, t->height, &rb->mask_v))
      f |= RASTER_F_GADDR;
    rb->read_uv = true;
  }

  // Colour, alpha and the tables.
  int shade = s.smooth ? 2 : 1;
  bool blend = false, fog = false;
  if (dst8) {
    rb->shade = TableOf(s.shade_table, 1);
    // An indexed texture without a shade table is drawn with its own indices. Untextured output
    // keeps its shade mode, since there the interpolated value is the index.
    if (tex && !rb->shade) shade = 0;
    if (rb->shade) {
      rb->shade_rows = s.shade_table->height;
      rb->shade_row_bytes = s.shade_table->row_bytes;
    }
    rb->read_a = shade != 0;  // the index, or the shade row
    // The new index picks the row and the pixel already drawn the column, hence 256 rows. If the
    // table is missing or unsuitable, the batch is drawn opaque.
    rb->blend_tab = s.blend ? TableOf(s.blend_table, 256) : nullptr;
    if (rb->blend_tab) {
      rb->blend_row_bytes = s.blend_table->row_bytes;
      blend = true;
    }
    rb->fog_tab = s.fog ? TableOf(s.fog_table, 1) : nullptr;
    if (rb->fog_tab) {
      rb->fog_rows = s.fog_table->height;
      rb->fog_row_bytes = s.fog_table->row_bytes;
      fog = true;
    }
  } else {
    // A texture with alpha turns blending on by itself, even when the state does not ask for it.
    blend = s.blend || alpha_map;
    rb->read_a = blend && s.vertex_alpha;
    rb->read_rgb = !tex || s.modulate;
    if (!rb->read_rgb && !rb->read_a) shade = 0;
    fog = s.fog;
    rb->fog_r = (s.fog_rgb >> 16) & 255;
    rb->fog_g = (s.fog_rgb >> 8) & 255;
    rb->fog_b = s.fog_rgb & 255;
  }
  rb->opacity8 = Opacity8(s.opacity);
  if (fog) {
    // Fog is measured in W: with limits 10 and 20 the scale is 0.1, so W = 15 gives 0.5, which
    // RasterSpan rounds to 128 of 255.
    rb->fog_min = s.fog_min;
    const float range = s.fog_max - s.fog_min;
    rb->fog_scale = range > 0.0f ? 1.0f / range : 1.0e30f;  // no range: a step at fog_min
  }
  f |= static_cast<uint32_t>(shade) << RASTER_F_SHADE_SHIFT;
  if (blend) f |= RASTER_F_BLEND;
  if (fog) f |= RASTER_F_FOG;
  rb->features = RasterFeaturesCanonical(f);
  const RasterRoutines& routines = RasterRoutinesFor(rb->features);
  rb->fill = reference ? RasterFillReference : routines.fill;
  // Only triangles have vector fills. Where none suits these features and this width, the table's
  // routine stays.
  if (!reference && type == RASTER_TRIANGLE) {
    if (const RasterFillFn vector = RasterVectorFill(rb->features, rb->clip_w)) rb->fill = vector;
  }
  rb->plot = reference ? RasterPlotReference : routines.plot;
  // What a triangle may leave out: on a 16-bit target fog of amount 0 leaves
  // a colour as it is (8-bit fog tables need not), and three vertices of one
  // colour give every pixel that colour. The plain path draws every feature.
  for (auto& fill : rb->fill_for) fill = rb->fill;
  if (!reference && !dst8 && type == RASTER_TRIANGLE) {
    // Bit 0 of k drops fog and bit 1 turns smooth shading into flat. Fogged smooth bits 0x220
    // become 0x20 for k = 1, 0x210 for k = 2 and 0x10 for k = 3. Entry 0 keeps the full fill, and
    // a bit that has nothing to remove yields the same routine.
    for (uint32_t k = 1; k < 4; ++k) {
      uint32_t g = rb->features;
      if (k & 1) g &= ~uint32_t{RASTER_F_FOG};
      if ((k & 2) && shade == 2) g = (g & ~(3u << RASTER_F_SHADE_SHIFT)) | 1u << RASTER_F_SHADE_SHIFT;
      g = RasterFeaturesCanonical(g);
      rb->fill_for[k] = RasterRoutinesFor(g).fill;
      if (const RasterFillFn vector = RasterVectorFill(g, rb->clip_w)) rb->fill_for[k] = vector;
    }
  }

  // What the pipeline must write: screen position always; the rest as read.
  uint32_t wanted = 0, words = (1u << QV_SV_W) | (1u << QV_SV_SX) | (1u << QV_SV_SY) | (1u << QV_SV_SZ);
  if (rb->read_uv) {
    // Texture coordinates are needed at every vertex whatever the shading, so they bypass the
    // choice between vertex and constant masks below.
    block.vertex_mask |= QV_COMP_U | QV_COMP_V;
    words |= (1u << QV_SV_U) | (1u << QV_SV_V);
  }
  if (rb->read_a) {
    wanted |= dst8 ? QV_COMP_I : QV_COMP_A;
    words |= 1u << QV_SV_A;
  }
  if (rb->read_rgb) {
    wanted |= QV_COMP_R | QV_COMP_G | QV_COMP_B;
    words |= (1u << QV_SV_R) | (1u << QV_SV_G) | (1u << QV_SV_B);
  }
  block.vertex_mask |= QV_COMP_SX | QV_COMP_SY | QV_COMP_SZ;
  // Smooth shading needs colour at each vertex; flat shading asks for it once per primitive. With
  // shade 0 nothing was added to wanted.
  if (shade == 2)
    block.vertex_mask |= wanted;
  else
    block.constant_mask |= wanted;
  block.type = type;
  // Blending reads what is already in the target, so the result depends on drawing order.
  block.flags = blend ? uint32_t{QV_PBF_SORTED} : 0u;
  block.float_mask = words;
  return kOk;
}
