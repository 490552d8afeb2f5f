// The look of the track: the depth shade tables, the horizon material the
// sky is drawn with, the shadow material, and the skid-mark and smear
// materials with their pictures.
#include <string>

#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_scene_files.h"
#include "sample_data.h"

namespace sample_data {

namespace {

uint16_t Rgb565(uint32_t rgb) {
  return static_cast<uint16_t>((rgb >> 19 & 31) << 11 | (rgb >> 10 & 63) << 5 | (rgb >> 3 & 31));
}

// A mark's picture: a dark stripe along its length, paler at the edges.
qv_pixelmap* MarkPicture(const char* name, uint32_t centre, uint32_t edge) {
  qv_pixelmap* pm = Allocate(QV_PMT_RGB_565, 16, 16, name);
  if (!pm) return nullptr;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      QvPixelmapPixelSet(pm, x - pm->origin_x, y - pm->origin_y, Rgb565(y < 3 || y > 12 ? edge : centre));
  return pm;
}

qv_material* Material(const char* name, const char* map, uint32_t colour, uint32_t flags) {
  qv_material* m = QvMaterialAllocate(name);
  m->colour = colour;
  m->opacity = 255;
  m->ka = 1.0f;
  m->kd = 0.0f;
  m->flags = flags;
  m->colour_map = map ? QvMapFind(map) : nullptr;
  return QvMaterialAdd(m);
}

bool SaveMaterial(const Target& target, const char* folder, qv_material* m) {
  std::string path = target.Path(folder, m->identifier);
  return Saved(QvMaterialSave(path.c_str(), m), 1, path);
}

}  // namespace

bool WriteAtmosphereFiles(const Target& target) {
  // The depth tables darken every palette colour down their rows.
  qv_pixelmap* palette = RampPalette("ATMOSPHERE");
  for (const char* name : {"DEPTHCUE.TAB", "FOG.TAB", "ACIDFOG.TAB", "BLUEGIT.TAB"})
    if (!Save(target, "SHADETAB", name, ShadeTable(palette, name))) return false;
  // The sky takes the track's sky picture as its colour map when a race starts.
  if (!SaveMaterial(target, "MATERIAL", Material("HORIZON.MAT", nullptr, 0xFFFFFF, QV_MATF_PERSPECTIVE))) return false;
  struct {
    const char* name;
    const char* folder;
    uint32_t centre, edge;
  } const kMarks[] = {
      {"OILSMEAR", "REG", 0x101010, 0x302828},
      {"GIBSMEAR", "REG", 0x600808, 0x802020},
      {"SKIDMARK", "", 0x181818, 0x383838},
  };
  for (const auto& mark : kMarks) {
    const std::string reg = mark.folder[0] ? std::string(mark.folder) + "/" : std::string();
    const std::string picture = std::string(mark.name) + ".PIX", material = std::string(mark.name) + ".MAT";
    qv_pixelmap* pm = MarkPicture(mark.name, mark.centre, mark.edge);
    if (!Save(target, (reg + "PIXELMAP/PIX16").c_str(), picture.c_str(), pm)) return false;
    QvMapAdd(pm);
    if (!SaveMaterial(target, (reg + "MATERIAL").c_str(),
                      Material(material.c_str(), mark.name, 0xFFFFFF, QV_MATF_PERSPECTIVE | QV_MATF_TWO_SIDED)))
      return false;
  }
  // The solid shadow: flat black, drawn over the ground.
  return SaveMaterial(target, "REG/MATERIAL", Material("SHADOW.MAT", nullptr, 0x000000, 0));
}

}  // namespace sample_data
