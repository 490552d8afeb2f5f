// The registries' folder REG: the two palettes the game requires, the render
// shade table and an identity table, pixelmaps of the general store (the
// pedestrian BLOKE's picture among them) and the pedestrians' blood-trail
// material.
#include <string>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_scene_files.h"
#include "sample_data.h"

namespace sample_data {
namespace {

constexpr int kIdentity_rows = 32;

// 256 x 32 INDEX_8: every row maps each index to itself.
qv_pixelmap* IdentityTable() {
  qv_pixelmap* pm = Allocate(QV_PMT_INDEX_8, 256, kIdentity_rows, "IDENTITY.TAB");
  if (!pm) return nullptr;
  for (int y = 0; y < kIdentity_rows; ++y)
    for (int x = 0; x < 256; ++x) QvPixelmapPixelSet(pm, x, y, static_cast<uint32_t>(x));
  return pm;
}

// Blood trails left by the pedestrians.
bool WritePedSmear(const Target& target) {
  qv_material* m = QvMaterialAllocate("PEDSMEAR");
  m->colour = 0x800000;
  m->opacity = 255;
  m->ka = 0.6f;
  m->kd = 0.4f;
  m->flags = QV_MATF_LIT;
  QvMaterialAdd(m);
  const std::string path = target.Path("REG/MATERIAL", "PEDSMEAR.MAT");
  return Saved(QvMaterialSave(path.c_str(), m), 1, path);
}

}  // namespace

bool WriteRegistries(const Target& target) {
  qv_pixelmap* render = RampPalette("VXRENDER.PAL");
  qv_pixelmap* front_end = RampPalette("VXACEFLC.PAL");
  return Save(target, "REG/PALETTES", "VXRENDER.PAL", render) &&
         Save(target, "REG/PALETTES", "VXACEFLC.PAL", front_end) &&
         Save(target, "REG/SHADETAB", "VXRENDER.TAB", render ? ShadeTable(render, "VXRENDER.TAB") : nullptr) &&
         Save(target, "REG/SHADETAB", "IDENTITY.TAB", IdentityTable()) &&
         Save(target, "REG/PIXELMAP/PIX16", "GIBSLICK.PIX", FlatPicture("GIBSLICK", 32, 32, 0x802020)) &&
         Save(target, "REG/PIXELMAP/PIX16", "BLOKEB.PIX", FlatPicture("BLOKEB", 16, 16, 0x3070C0)) &&
         WritePedSmear(target);
}

}  // namespace sample_data
