// The effects' pictures: the frames of the wrecked-car explosion that the
// general settings name (COMMON\EXPLODE).
#include <cstdio>

#include "sample_data.h"

namespace sample_data {

bool WriteEffectsFiles(const Target& target) {
  constexpr uint32_t kColours[] = {0xFFF080, 0xFFC040, 0xFF8020, 0x804010};
  for (int i = 0; i < 4; ++i) {
    char name[16], file[20];
    snprintf(name, sizeof name, "EXPLODE%d", i);
    snprintf(file, sizeof file, "%s.PIX", name);
    if (!Save(target, "COMMON/EXPLODE/PIX16", file, FlatPicture(name, 32, 32, kColours[i]))) return false;
  }
  return true;
}

}  // namespace sample_data
