// Stand-ins for the crush blocks of a car's network state (see the header).
#include "cars/crush/net_crush_stand_ins.h"

int CalcCrushStateNetSize(const tCar_spec*) { return 0; }
void PackCrushState(tByte_writer*, const tCar_spec*) {}
int GetCrushStateBlockSize(std::span<const uint8_t> rest) {
  return rest.empty() || 1 + 6 * size_t(rest[0]) > rest.size() ? -1 : 1 + 6 * int(rest[0]);
}
bool UnpackCrushState(tCar_spec*, std::span<const uint8_t>) { return true; }
void PackSplitPlane(tByte_writer* w, const float*) {
  for (int i = 0; i < 8; ++i) WriteU8(w, 0);
}
void ApplyNetCarTwist(tCar_spec*) {}
void ApplyNetSplitPlane(tCar_spec*) {}
