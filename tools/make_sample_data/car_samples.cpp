// The sample cars CARS\EAGLE3, RIVAL1 and RIVAL2: one small mesh (a body
// with a cabin, a door on its right side and four eight-sided wheels) in
// three colours, EAGLE3's with a lamp on its roof; each car's materials,
// models and actor tree, and the pictures of the cockpit and the grid; and
// the traffic's van DRONES\VAN.
// The car and van files themselves are text (data/CARS, data/DRONES).
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene_files.h"
#include "sample_data.h"

namespace sample_data {
namespace {

// The car in world units (6.9 m each), forward along -z, standing on y = 0.
constexpr float kBody_half_width = 0.13f;
constexpr float kBody_bottom = 0.05f;
constexpr float kBody_top = 0.13f;
constexpr float kBody_half_length = 0.31f;
constexpr float kCabin_half_width = 0.11f;
constexpr float kCabin_top = 0.19f;
constexpr float kCabin_front = -0.05f;
constexpr float kCabin_back = 0.17f;
constexpr float kWheel_radius = 0.05f;
constexpr float kWheel_width = 0.035f;
constexpr float kWheel_x = 0.14f;
constexpr float kWheel_z = 0.2f;
// The door: a panel just outside the body's right side ahead of the cabin,
// over a dark frame on the body that shows when it opens. It is hinged at
// its rear edge, so a blow on the nose pushes it towards its hinge, creases
// it and opens it. Its vertices (a 2 x 2 grid of quads, four vertices each,
// front to rear): the hinge runs from vertex 11 (bottom) to vertex 14 (top),
// vertex 0 is on the free edge at the front (see EAGLE3C.TXT).
constexpr float kDoor_front = -0.29f;
constexpr float kDoor_x = 0.1305f;
constexpr float kDoor_frame_x = 0.1302f;

// EAGLE3's roof lamp: a small box at the front of the cabin roof in a
// material of its own, which the car's funk flashes between a lit and a dark
// picture and whose crush smashable cracks it (EAGLE3.TXT, EAGLE3C.TXT).
constexpr float kLamp_half_width = 0.03f;
constexpr float kLamp_height = 0.03f;
constexpr float kLamp_front = -0.045f;
constexpr float kLamp_back = 0.0f;

qv_vector3 P(float x, float y, float z) { return {{x, y, z}}; }

qv_material* Material(const char* name, uint32_t colour) {
  qv_material* m = QvMaterialAllocate(name);
  m->colour = colour;
  m->opacity = 255;
  m->ka = 0.4f;
  m->kd = 0.6f;
  m->flags = QV_MATF_LIT | QV_MATF_SMOOTH;
  return QvMaterialAdd(m);
}

// The quad facing +x at x over z0..z1 and y0..y1.
Quad SideQuad(float x, float z0, float z1, float y0, float y1, qv_material* material) {
  return {{P(x, y0, z0), P(x, y1, z0), P(x, y1, z1), P(x, y0, z1)}, material, 1, 1};
}

qv_model* BodyModel(const char* name, qv_material* paint, qv_material* glass, qv_material* frame, qv_material* lamp) {
  std::vector<Quad> q;
  AddBoxQuads(&q, P(-kBody_half_width, kBody_bottom, -kBody_half_length),
              P(kBody_half_width, kBody_top, kBody_half_length), paint, true);
  AddBoxQuads(&q, P(-kCabin_half_width, kBody_top, kCabin_front), P(kCabin_half_width, kCabin_top, kCabin_back), glass,
              false);
  if (lamp) {
    const size_t first = q.size();
    AddBoxQuads(&q, P(-kLamp_half_width, kCabin_top, kLamp_front),
                P(kLamp_half_width, kCabin_top + kLamp_height, kLamp_back), lamp, false);
    // Each face of the lamp shows its whole picture once.
    for (size_t i = first; i < q.size(); ++i) {
      qv_vector3 across, up;
      QvVector3Sub(&across, &q[i].corners[3], &q[i].corners[0]);
      QvVector3Sub(&up, &q[i].corners[1], &q[i].corners[0]);
      q[i].u_scale = 1.0f / QvVector3Length(&across);
      q[i].v_scale = 1.0f / QvVector3Length(&up);
    }
  }
  // The door's frame gives the hinge and the free edge vertices to sit on.
  q.push_back(SideQuad(kDoor_frame_x, kDoor_front, kCabin_front, kBody_bottom, kBody_top, frame));
  return QuadModel(name, q);
}

qv_model* DoorModel(const char* name, qv_material* paint) {
  const float zs[3] = {kDoor_front, (kDoor_front + kCabin_front) / 2, kCabin_front};
  const float ys[3] = {kBody_bottom, (kBody_bottom + kBody_top) / 2, kBody_top};
  std::vector<Quad> q;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) q.push_back(SideQuad(kDoor_x, zs[i], zs[i + 1], ys[j], ys[j + 1], paint));
  return QuadModel(name, q);
}

// An eight-sided wheel around the x axis, centred on its actor.
qv_model* WheelModel(const char* name, qv_material* tyre) {
  qv_vector3 ring[2][8];
  for (int side = 0; side < 2; ++side)
    for (int k = 0; k < 8; ++k) {
      float a = float(k) * 3.14159265f / 4;
      ring[side][k] =
          P(side ? kWheel_width / 2 : -kWheel_width / 2, kWheel_radius * std::cos(a), kWheel_radius * std::sin(a));
    }
  std::vector<Quad> q;
  for (int k = 0; k < 8; ++k) {
    int n = (k + 1) % 8;
    q.push_back({{ring[0][k], ring[0][n], ring[1][n], ring[1][k]}, tyre, 1, 1});
  }
  // Each octagonal cap as three quads, turned to face outwards.
  const int caps[3][4] = {{0, 1, 2, 3}, {0, 3, 4, 7}, {4, 5, 6, 7}};
  for (const auto& c : caps) {
    q.push_back({{ring[1][c[0]], ring[1][c[1]], ring[1][c[2]], ring[1][c[3]]}, tyre, 1, 1});
    q.push_back({{ring[0][c[3]], ring[0][c[2]], ring[0][c[1]], ring[0][c[0]]}, tyre, 1, 1});
  }
  return QuadModel(name, q);
}

struct tWheel {
  const char* model;
  const char* actor;
  float x, z;
};
constexpr tWheel kWheels[] = {
    {"FLWHEEL.DAT", "FLWHEEL.ACT", -kWheel_x, -kWheel_z},
    {"FRWHEEL.DAT", "FRWHEEL.ACT", kWheel_x, -kWheel_z},
    {"RLWHEEL.DAT", "RLWHEEL.ACT", -kWheel_x, kWheel_z},
    {"RRWHEEL.DAT", "RRWHEEL.ACT", kWheel_x, kWheel_z},
};

qv_actor* ModelActor(qv_actor* parent, const char* name, qv_model* model) {
  qv_actor* a = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  a->identifier = QvResStrDup(a, name);
  a->model = model;
  return parent ? QvActorAdd(parent, a) : a;
}

// The lamp's pictures in the car's folder: lit, dark and cracked, in blue,
// so that no spark or flash colour is taken for the lamp.
qv_material* WriteLamp(const Target& target, const std::string& folder, const char* name) {
  struct {
    const char* picture;
    uint32_t glass, glint;
  } const kPictures[] = {{"LAMPON", 0x40A0FF, 0xE0F0FF}, {"LAMPOFF", 0x183060, 0x284078}, {"LAMPBRK", 0x181818, 0}};
  const std::string pix = folder + "/PIX16";
  for (const auto& p : kPictures) {
    qv_pixelmap* pm = Canvas(p.picture, 16, 16, p.glass);
    if (!pm) return nullptr;
    if (p.glint) {
      FillBox(pm, 4, 3, 8, 4, p.glint);
    } else {
      for (int k = 0; k < 16; ++k) FillBox(pm, k, k, 1, 1, 0xF0F0F0), FillBox(pm, 15 - k, k, 1, 1, 0xF0F0F0);
    }
    QvMapAdd(pm);
    if (!Save(target, pix.c_str(), (std::string(p.picture) + ".PIX").c_str(), pm)) return nullptr;
  }
  qv_material* lamp = Material(name, 0xFFFFFF);
  lamp->colour_map = QvMapFind("LAMPOFF");
  lamp->ka = 0.8f;
  lamp->kd = 0.4f;
  return lamp;
}

bool WriteCar(const Target& target, const char* name, uint32_t colour, qv_material* glass, qv_material* tyre,
              qv_model* const* wheels, bool lamp) {
  std::string folder = std::string("CARS/") + name;
  std::string paint_name = std::string(name) + "PAINT", lamp_name = std::string(name) + "LAMP";
  qv_material* materials[] = {Material(paint_name.c_str(), colour), glass, tyre,
                              lamp ? WriteLamp(target, folder, lamp_name.c_str()) : nullptr};
  if (lamp && !materials[3]) return false;
  const int material_count = lamp ? 4 : 3;
  std::string path = target.Path(folder.c_str(), (std::string(name) + ".MAT").c_str());
  if (!Saved(QvMaterialSaveMany(path.c_str(), materials, material_count), material_count, path)) return false;

  std::string body_name = std::string(name) + ".DAT";
  // A part actor takes the models of its own stem: RDOOR.ACT takes RDOOR.DAT.
  qv_model* models[6] = {BodyModel(body_name.c_str(), materials[0], glass, tyre, materials[3]),
                         DoorModel("RDOOR.DAT", materials[0])};
  for (int i = 0; i < 4; ++i) models[i + 2] = wheels[i];
  path = target.Path(folder.c_str(), body_name.c_str());
  if (!Saved(QvModelSaveMany(path.c_str(), models, 6), 6, path)) return false;

  // The root actor holds the body; the door and the wheels hang under it at
  // their places.
  std::string actor_name = std::string(name) + ".ACT";
  qv_actor* root = ModelActor(nullptr, actor_name.c_str(), models[0]);
  ModelActor(root, "RDOOR.ACT", models[1]);
  for (int i = 0; i < 4; ++i) {
    qv_actor* wheel = ModelActor(root, kWheels[i].actor, wheels[i]);
    wheel->t.type = QV_TRANSFORM_TRANSLATION;
    wheel->t.t.translate.t = P(kWheels[i].x, kWheel_radius, kWheels[i].z);
  }
  path = target.Path(folder.c_str(), actor_name.c_str());
  bool ok = Saved(QvActorSave(path.c_str(), root), 1, path);
  QvActorFree(root);
  return ok;
}

bool WritePicture(const Target& target, const char* name, int w, int h, uint32_t rgb) {
  return Save(target, "PIXELMAP/PIX16", (std::string(name) + ".PIX").c_str(), FlatPicture(name, w, h, rgb));
}

// A strip of equal cells stacked top to bottom, cell i showing labels[i] on
// colours[i] (colour 0 stays transparent): the instruments' digits, the
// gears and the damage levels.
bool WriteStrip(const Target& target, const char* name, int w, int cell_h, const std::vector<const char*>& labels,
                const std::vector<uint32_t>& colours) {
  const int n = static_cast<int>(colours.size());
  qv_pixelmap* pm = Allocate(QV_PMT_RGB_565, w, cell_h * n, name);
  if (!pm) return false;
  pm->origin_x = pm->origin_y = 0;
  QvPixelmapFill(pm, 0);
  for (int i = 0; i < n; ++i) {
    const uint32_t c = colours[static_cast<size_t>(i)];
    if (c) QvPixelmapRectangleFill(pm, 0, i * cell_h, w, cell_h, QvColourToRgb565(c));
    if (i < static_cast<int>(labels.size()))
      QvPixelmapText(pm, 2, i * cell_h + (cell_h - 6) / 2, 0xFFFF, &qv_font_proportional_4x6,
                     labels[static_cast<size_t>(i)]);
  }
  return Save(target, "PIXELMAP/PIX16", (std::string(name) + ".PIX").c_str(), pm);
}

// The damage indicator: five levels green to red, each lit and then dimmed
// (its two flash states).
bool WriteDamageStrip(const Target& target) {
  constexpr uint32_t kLevels[5] = {0x20C020, 0x90C020, 0xE0C020, 0xE07020, 0xE02020};
  std::vector<uint32_t> colours;
  for (uint32_t c : kLevels) colours.insert(colours.end(), {c, c >> 1 & 0x7F7F7F});
  return WriteStrip(target, "DAMAGE", 8, 8, {}, colours);
}

// The speedometer's dial: a dark disc in a light rim with eleven ticks from
// 225 degrees (the lower left, no speed) round to -45 (the lower right, the
// top speed), outside it transparent; the needle turns about its centre.
bool WriteSpeedDial(const Target& target) {
  constexpr int kSize = 56, kCentre = 28;
  qv_pixelmap* pm = Allocate(QV_PMT_RGB_565, kSize, kSize, "SPEEDIAL");
  if (!pm) return false;
  pm->origin_x = pm->origin_y = 0;
  QvPixelmapFill(pm, 0);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const double r = std::hypot(x + 0.5 - kCentre, y + 0.5 - kCentre);
      if (r < 27) QvPixelmapPixelSet(pm, x, y, QvColourToRgb565(r < 25 ? 0x182028 : 0x90A0C0));
    }
  for (int tick = 0; tick <= 10; ++tick) {
    const double a = (225.0 - tick * 27.0) * 3.14159265358979 / 180.0;
    for (double r = 20; r <= 24; r += 0.5)
      QvPixelmapPixelSet(pm, kCentre + static_cast<int>(std::lround(std::cos(a) * r)),
                         kCentre - static_cast<int>(std::lround(std::sin(a) * r)), 0xFFFF);
  }
  return Save(target, "PIXELMAP/PIX16", "SPEEDIAL.PIX", pm);
}

// The van of the traffic, DRONES\VAN: one model "VAN" (a tall box with a
// dark windscreen and four dark wheel blocks), forward along -z, standing on
// y = 0, and its actor. The model's name is the type's, so that it is the
// model cars dent.
constexpr float kVan_half_width = 0.14f;
constexpr float kVan_half_length = 0.34f;
constexpr float kVan_bottom = 0.04f;
constexpr float kVan_top = 0.3f;
constexpr float kVan_screen_bottom = 0.17f;
constexpr float kVan_screen_top = 0.27f;

bool WriteVan(const Target& target) {
  qv_material* paint = Material("VANPAINT", 0xE0E0E0);
  qv_material* screen = Material("VANGLASS", 0x203050);
  qv_material* tyre = Material("VANTYRE", 0x202020);
  qv_material* materials[] = {paint, screen, tyre};
  std::string path = target.Path("DRONES/VAN", "VAN.MAT");
  if (!Saved(QvMaterialSaveMany(path.c_str(), materials, 3), 3, path)) return false;
  std::vector<Quad> q;
  AddBoxQuads(&q, P(-kVan_half_width, kVan_bottom, -kVan_half_length), P(kVan_half_width, kVan_top, kVan_half_length),
              paint, true);
  // The windscreen just ahead of the front face, drawn from both sides.
  const float front = -kVan_half_length - 0.002f, x0 = -kVan_half_width + 0.02f, x1 = kVan_half_width - 0.02f;
  const qv_vector3 corners[4] = {P(x1, kVan_screen_bottom, front), P(x1, kVan_screen_top, front),
                                 P(x0, kVan_screen_top, front), P(x0, kVan_screen_bottom, front)};
  q.push_back({{corners[0], corners[1], corners[2], corners[3]}, screen, 1, 1});
  q.push_back({{corners[3], corners[2], corners[1], corners[0]}, screen, 1, 1});
  for (float x : {-1.0f, 1.0f})
    for (float z : {-1.0f, 1.0f}) {
      const float cx = x * (kVan_half_width + 0.005f), cz = z * (kVan_half_length - 0.08f);
      AddBoxQuads(&q, P(cx - 0.02f, 0, cz - kWheel_radius), P(cx + 0.02f, 2 * kWheel_radius, cz + kWheel_radius), tyre,
                  false);
    }
  qv_model* van = QuadModel("VAN", q);
  path = target.Path("DRONES/VAN", "VAN.DAT");
  if (!Saved(QvModelSaveMany(path.c_str(), &van, 1), 1, path)) return false;
  qv_actor* root = ModelActor(nullptr, "VAN.ACT", van);
  path = target.Path("DRONES/VAN", "VAN.ACT");
  bool ok = Saved(QvActorSave(path.c_str(), root), 1, path);
  QvActorFree(root);
  return ok;
}

}  // namespace

bool WriteCarFiles(const Target& target) {
  qv_material* glass = Material("CARGLASS", 0x203050);
  qv_material* tyre = Material("CARTYRE", 0x202020);
  qv_model* wheels[4];
  for (int i = 0; i < 4; ++i) wheels[i] = WheelModel(kWheels[i].model, tyre);
  const struct {
    const char* name;
    uint32_t colour;
    bool lamp;
  } cars[] = {{"EAGLE3", kEagle3_paint, true}, {"RIVAL1", kRival1_paint, false}, {"RIVAL2", kRival2_paint, false}};
  if (!WriteVan(target)) return false;
  for (const auto& car : cars) {
    if (!WriteCar(target, car.name, car.colour, glass, tyre, wheels, car.lamp)) return false;
    std::string grid = std::string(car.name) + "G";
    if (!WritePicture(target, grid.c_str(), 64, 40, car.colour)) return false;
  }
  // The cockpit: a needle speedometer for the 640x480 screen, a digital one
  // for the small screen, a digital rev counter (ten digits stacked),
  // the gear indicator (reverse, neutral, six gears), the damage indicators
  // and their backdrop.
  const std::vector<const char*> digits = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  const std::vector<const char*> gears = {"R", "N", "1", "2", "3", "4", "5", "6"};
  return WriteStrip(target, "SPEEDO", 8, 10, digits, std::vector<uint32_t>(10, 0x102010)) &&
         WriteStrip(target, "TACHO", 8, 10, digits, std::vector<uint32_t>(10, 0x101020)) &&
         WriteStrip(target, "GEARS", 8, 8, gears, std::vector<uint32_t>(8, 0x201010)) && WriteDamageStrip(target) &&
         WritePicture(target, "DAMBACK", 40, 30, 0x404040) && WriteSpeedDial(target);
}

}  // namespace sample_data
