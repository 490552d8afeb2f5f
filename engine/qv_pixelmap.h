// Pixelmaps and the pixelmap library: the pixelmap record and its pixel types
// as the renderer's preparation reads them.
#pragma once

#include <cstdint>

// Pixel types the engine names.
enum : uint8_t {
  QV_PMT_INDEX_1 = 0,
  QV_PMT_INDEX_2 = 1,
  QV_PMT_INDEX_4 = 2,
  QV_PMT_INDEX_8 = 3,
  QV_PMT_RGB_555 = 4,
  QV_PMT_RGB_565 = 5,
  QV_PMT_RGB_888 = 6,
  QV_PMT_RGBX_888 = 7,
  QV_PMT_RGBA_8888 = 8,
  QV_PMT_YUYV_8888 = 9,
  QV_PMT_YUV_888 = 10,
  QV_PMT_DEPTH_16 = 11,
  QV_PMT_DEPTH_32 = 12,
  QV_PMT_ALPHA_8 = 13,
  QV_PMT_INDEXA_88 = 14,
};
// Unnamed rows the engine reaches by number.
constexpr uint8_t kQvPmtArgb4444 = 18;  // 16-bit textures with 4-bit alpha
constexpr uint8_t kQvPmtArgb1555 = 31;

struct qv_device_pixelmap_dispatch;

struct qv_pixelmap {
  const qv_device_pixelmap_dispatch* dispatch;  // NULL is read as the memory device
  const char* identifier;
  void* pixels;  // for a bottom-up pixelmap, its last row
  uint32_t pixels_qualifier;
  qv_pixelmap* map;  // palette of an indexed pixelmap
  int16_t row_bytes;  // negative when rows are stored last to first
  int16_t mip_offset;
  uint8_t type;
  uint8_t flags;
  uint16_t base_x, base_y;  // pixel (0, 0) inside the pixel memory
  uint16_t width, height;
  int16_t origin_x, origin_y;
  void* stored;  // the renderer's buffer made from this pixelmap
};

int QvPixelmapBegin();
int QvPixelmapEnd();
