// The power-ups' and oil spills' pictures for the race's 640x480 mode
// (64X48X8\PIXELMAP\PIX16): the oil texture.
#include <string>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "sample_data.h"

namespace sample_data {
namespace {

bool SavePicture(const Target& target, const char* name, qv_pixelmap* pm) {
  const std::string file = std::string(name) + ".PIX";
  const bool saved = pm && Save(target, "64X48X8/PIXELMAP/PIX16", file.c_str(), pm);
  if (pm) QvPixelmapFree(pm);
  return saved;
}

}  // namespace

bool WritePowerupImages(const Target& target) {
  return SavePicture(target, "OIL", LabelledPicture("OIL", 16, 16, 0x101018));
}

}  // namespace sample_data
