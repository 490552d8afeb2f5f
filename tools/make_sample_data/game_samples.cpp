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

// The ramps with light colours in the entries the screens write fixed texts
// and lines in, which the ramps make too dark to read on the screens' dark
// ground: a waiting player (4), the car chooser's header line and the join
// list's (6), the outline round a screen's chosen row (45), a ready player's
// name (66) and the race information texts (201).
qv_pixelmap* FrontEndPalette() {
  qv_pixelmap* pm = RampPalette("VXACEFLC.PAL");
  if (!pm) return nullptr;
  constexpr struct {
    int index;
    uint32_t rgb;
  } kText_colours[] = {{4, 0xB8C0C8}, {6, 0x90A0B0}, {45, 0xFFE060}, {66, 0x90FF90}, {201, 0xF0E0B0}};
  for (const auto& c : kText_colours) QvPixelmapPixelSet(pm, 0, c.index, c.rgb);
  return pm;
}

}  // namespace

bool WriteRegistries(const Target& target) {
  qv_pixelmap* render = RampPalette("VXRENDER.PAL");
  qv_pixelmap* front_end = FrontEndPalette();
  return Save(target, "REG/PALETTES", "VXRENDER.PAL", render) &&
         Save(target, "REG/PALETTES", "VXACEFLC.PAL", front_end) &&
         Save(target, "REG/SHADETAB", "VXRENDER.TAB", render ? ShadeTable(render, "VXRENDER.TAB") : nullptr) &&
         Save(target, "REG/SHADETAB", "IDENTITY.TAB", IdentityTable()) &&
         Save(target, "REG/PIXELMAP/PIX16", "GIBSLICK.PIX", FlatPicture("GIBSLICK", 32, 32, 0x802020)) &&
         Save(target, "REG/PIXELMAP/PIX16", "BLOKEB.PIX", FlatPicture("BLOKEB", 16, 16, 0x3070C0)) &&
         WritePedSmear(target);
}

}  // namespace sample_data
