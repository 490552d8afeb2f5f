// The sample track RACES\TRACK1: a closed road with walls inside and out on
// flat grass, split into a grid of two cells, with non-car objects (a cone
// and a barrel in the infield, a cone on the start straight ahead of the
// grid), a power-up pickup on the start straight, a row of glass panes in the
// outer wall behind the grid whose panes break one by one, its textures and a
// sky picture. The track file itself and the objects' files are text (data/).
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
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

constexpr const char* kFolder = "RACES/TRACK1";

// The road ring between the outer rectangle (22, 14) and the inner one (18, 10), y = 0.
constexpr float kOut_x = 22, kOut_z = 14, kIn_x = 18, kIn_z = 10;

qv_vector3 V(float x, float y, float z) { return {{x, y, z}}; }

// A horizontal quad from (x0, z0) to (x1, z1) at height y, facing up.
Quad Ground(float x0, float z0, float x1, float z1, float y, qv_material* m, float scale) {
  return {{V(x0, y, z0), V(x0, y, z1), V(x1, y, z1), V(x1, y, z0)}, m, scale, scale};
}

// The upright face of a kerb from (x0, z0) to (x1, z1), y from 0 to height,
// facing along (z1 - z0, 0, x0 - x1).
Quad Kerb(float x0, float z0, float x1, float z1, float height, qv_material* m) {
  return {{V(x0, 0, z0), V(x0, height, z0), V(x1, height, z1), V(x1, 0, z1)}, m, 0.5f, 0.5f};
}

// A wall from (x0, z0) to (x1, z1), one unit high; drawn from both sides.
Quad Wall(float x0, float z0, float x1, float z1, qv_material* m) {
  return {{V(x0, 0, z0), V(x1, 0, z1), V(x1, 1, z1), V(x0, 1, z0)}, m, 0.5f, 1.0f};
}

// The glass panes: four in the outer wall at the start straight's end behind
// the grid, from half a unit past the straight's inner edge, one a unit.
constexpr float kPanes_z0 = 9.5f, kPanes_z1 = 13.5f;
Quad Panes(float x, float z0, float z1, qv_material* m) {
  return {{V(x, 0, z0), V(x, 0, z1), V(x, 1, z1), V(x, 1, z0)}, m, 1.0f, 1.0f};
}

// The pavement along the outer edge of the far straight's right half (from
// z = 13.1 to the outer wall), where the pedestrians walk. It goes on round
// the far corner (from x = 18) raised, a kerb's step up from the road and
// from the rest of the pavement, so that a figure placed on the ground shows
// whether it stands on the ground under it or at height 0. The cars' lines
// through the corner pass beside it. Its faces come after the rest of the
// pavement's, which spawns its people as it did before.
constexpr float kPavement_z = 13.1f;
constexpr float kRaised_y = 0.2f;
// The ford's surface: its height and half its length along the far end.
constexpr float kWater_y = 0.05f, kWater_half_z = 4;

// The quads of the half of the world with x below 0 (left) or above (right).
std::vector<Quad> Half(bool right, qv_material* road, qv_material* grass, qv_material* wall, qv_material* pavement,
                       qv_material* water, qv_material* glass) {
  float s = right ? 1.0f : -1.0f;
  auto X = [s](float x) { return s * x; };
  std::vector<Quad> q;
  // The road: the two straights' halves and one end.
  if (right) {
    q.push_back(Ground(X(0), kIn_z, X(kOut_x), kPavement_z, 0, road, 0.25f));
    q.push_back(Ground(X(0), kPavement_z, X(kIn_x), kOut_z, 0, pavement, 0.5f));
    q.push_back(Ground(X(kIn_x), kPavement_z, X(kOut_x), kOut_z, kRaised_y, pavement, 0.5f));
    // The kerbs in the walls' stripes, walls to the people on either side.
    q.push_back(Kerb(X(kIn_x), kPavement_z, X(kOut_x), kPavement_z, kRaised_y, wall));  // to the road
    q.push_back(Kerb(X(kIn_x), kOut_z, X(kIn_x), kPavement_z, kRaised_y, wall));        // to the pavement
  } else {
    q.push_back(Ground(X(0), kIn_z, X(kOut_x), kOut_z, 0, road, 0.25f));
  }
  q.push_back(Ground(X(0), -kOut_z, X(kOut_x), -kIn_z, 0, road, 0.25f));
  q.push_back(Ground(X(kIn_x), -kIn_z, X(kOut_x), kIn_z, 0, road, 0.25f));
  // Grass in the infield and round the outside, a little lower.
  q.push_back(Ground(X(0), -kIn_z, X(kIn_x), kIn_z, 0, grass, 0.125f));
  q.push_back(Ground(X(0), -40, X(40), 40, -0.05f, grass, 0.125f));
  // Walls along the outer edge and round the infield.
  q.push_back(Wall(X(0), kOut_z, X(kOut_x), kOut_z, wall));
  if (!glass) {
    q.push_back(Wall(X(kOut_x), kOut_z, X(kOut_x), -kOut_z, wall));
  } else {
    q.push_back(Wall(X(kOut_x), kOut_z, X(kOut_x), -kPanes_z0, wall));
    q.push_back(Panes(X(kOut_x), -kPanes_z0, -kPanes_z1, glass));
    q.push_back(Wall(X(kOut_x), -kPanes_z1, X(kOut_x), -kOut_z, wall));
  }
  q.push_back(Wall(X(kOut_x), -kOut_z, X(0), -kOut_z, wall));
  q.push_back(Wall(X(0), kIn_z, X(kIn_x), kIn_z, wall));
  q.push_back(Wall(X(kIn_x), kIn_z, X(kIn_x), -kIn_z, wall));
  q.push_back(Wall(X(kIn_x), -kIn_z, X(0), -kIn_z, wall));
  // The surface of the water volume across the far end: a ford a few
  // centimetres deep over the road, which cars splash through.
  if (water) q.push_back(Ground(kIn_x, -kWater_half_z, kOut_x, kWater_half_z, kWater_y, water, 0.25f));
  // Seen from the right half's mirror image, the faces turn the other way.
  if (!right)
    for (Quad& quad : q) std::swap(quad.corners[1], quad.corners[3]);
  return q;
}

qv_material* TrackMaterial(const char* name, const char* map, uint32_t flags) {
  qv_material* m = QvMaterialAllocate(name);
  m->colour = 0xFFFFFF;
  m->opacity = 255;
  m->flags = QV_MATF_LIT | QV_MATF_SMOOTH | QV_MATF_PERSPECTIVE | flags;
  m->colour_map = QvMapFind(map);
  return QvMaterialAdd(m);
}

// A texture: a base colour, stripes of a second colour across it every step pixels.
qv_pixelmap* Texture(const char* name, uint32_t base, uint32_t stripe, int step) {
  qv_pixelmap* pm = FlatPicture(name, 64, 64, base);
  if (!pm) return nullptr;
  auto rgb565 = [](uint32_t c) { return (c >> 19 & 31) << 11 | (c >> 10 & 63) << 5 | (c >> 3 & 31); };
  for (int y = 0; step > 0 && y < 64; y += step)
    QvPixelmapRectangleFill(pm, -pm->origin_x, y - pm->origin_y, 64, 2, rgb565(stripe));
  return QvMapAdd(pm);
}

// A pane of glass in its frame; broken, the glass is dark with cracks from
// the middle to the frame.
qv_pixelmap* Pane(const char* name, bool broken) {
  auto rgb565 = [](uint32_t c) { return (c >> 19 & 31) << 11 | (c >> 10 & 63) << 5 | (c >> 3 & 31); };
  qv_pixelmap* pm = FlatPicture(name, 64, 64, 0x707880);
  if (!pm) return nullptr;
  auto fill = [&](int x, int y, int w, int h, uint32_t c) {
    QvPixelmapRectangleFill(pm, x - pm->origin_x, y - pm->origin_y, w, h, rgb565(c));
  };
  fill(6, 6, 52, 52, broken ? 0x181818 : 0x90C8E8);
  if (!broken) {
    fill(12, 10, 4, 20, 0xE0F0FF);  // a glint
    return QvMapAdd(pm);
  }
  constexpr int kCracks[][2] = {{6, 6}, {57, 10}, {50, 57}, {8, 44}, {32, 6}, {57, 38}};
  for (const auto& end : kCracks)
    for (int s = 0; s <= 32; ++s) {
      const int x = 32 + (end[0] - 32) * s / 32, y = 32 + (end[1] - 32) * s / 32;
      fill(x - 1, y - 1, 2, 2, 0xF0F0F0);
    }
  return QvMapAdd(pm);
}

qv_actor* Child(qv_actor* parent, uint8_t type, const char* name) {
  qv_actor* a = QvActorAllocate(type, nullptr);
  a->identifier = QvResStrDup(a, name);
  return QvActorAdd(parent, a);
}

}  // namespace

qv_model* QuadModel(const char* name, const std::vector<Quad>& quads) {
  qv_model* m = QvModelAllocate(name, static_cast<int>(quads.size() * 4), static_cast<int>(quads.size() * 2));
  for (size_t i = 0; i < quads.size(); ++i) {
    const Quad& q = quads[i];
    qv_vector3 e1 = {{q.corners[3].v[0] - q.corners[0].v[0], q.corners[3].v[1] - q.corners[0].v[1],
                      q.corners[3].v[2] - q.corners[0].v[2]}};
    qv_vector3 e2 = {{q.corners[1].v[0] - q.corners[0].v[0], q.corners[1].v[1] - q.corners[0].v[1],
                      q.corners[1].v[2] - q.corners[0].v[2]}};
    float len1 = QvVector3Length(&e1), len2 = QvVector3Length(&e2);
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int c = 0; c < 4; ++c) {
      qv_vertex& v = m->vertices[i * 4 + c];
      v.p = q.corners[c];
      v.map = {{uv[c][0] * len1 * q.u_scale, uv[c][1] * len2 * q.v_scale}};
    }
    for (int f = 0; f < 2; ++f) {
      qv_face& face = m->faces[i * 2 + f];
      const uint16_t base = static_cast<uint16_t>(i * 4);
      const uint16_t tri[2][3] = {{0, 1, 2}, {0, 2, 3}};
      for (int k = 0; k < 3; ++k) face.vertices[k] = static_cast<uint16_t>(base + tri[f][k]);
      face.smoothing = 1;
      face.material = q.material;
    }
  }
  m->flags = QV_MODF_UPDATEABLE;
  return QvModelAdd(m);
}

void AddBoxQuads(std::vector<Quad>* q, const qv_vector3& lo, const qv_vector3& hi, qv_material* material, bool bottom) {
  auto P = [&](int x, int y, int z) { return V(x ? hi.v[0] : lo.v[0], y ? hi.v[1] : lo.v[1], z ? hi.v[2] : lo.v[2]); };
  q->push_back({{P(0, 1, 0), P(0, 1, 1), P(1, 1, 1), P(1, 1, 0)}, material, 1, 1});  // top
  q->push_back({{P(0, 0, 1), P(0, 1, 1), P(0, 1, 0), P(0, 0, 0)}, material, 1, 1});  // -x
  q->push_back({{P(1, 0, 0), P(1, 1, 0), P(1, 1, 1), P(1, 0, 1)}, material, 1, 1});  // +x
  q->push_back({{P(0, 0, 0), P(0, 1, 0), P(1, 1, 0), P(1, 0, 0)}, material, 1, 1});  // -z
  q->push_back({{P(1, 0, 1), P(1, 1, 1), P(0, 1, 1), P(0, 0, 1)}, material, 1, 1});  // +z
  if (bottom) q->push_back({{P(0, 0, 0), P(1, 0, 0), P(1, 0, 1), P(0, 0, 1)}, material, 1, 1});
}

qv_model* BoxModel(const char* name, float hx, float hy, float hz, qv_material* material) {
  std::vector<Quad> q;
  AddBoxQuads(&q, V(-hx, 0, -hz), V(hx, 2 * hy, hz), material, false);
  return QuadModel(name, q);
}

// The sponsor's blimp: a hull of eight sides along x, round in the middle and
// tapering to both ends, with a cross of fins at its tail and a gondola under
// it, its lowest point at 0 (seen end on from the grid it reads as an airship,
// not a block). Each quad faces away from the hull's axis, or the fin's box.
qv_model* BlimpModel(const char* name, qv_material* material) {
  constexpr float kAxis_y = 0.32f;
  constexpr int kSides = 8;
  const struct {
    float x, r;
  } kSections[] = {{-0.8f, 0.08f}, {-0.6f, 0.2f}, {-0.3f, 0.25f}, {0.3f, 0.25f}, {0.6f, 0.2f}, {0.8f, 0.08f}};
  auto at = [&](int section, int side) {
    const float a = (static_cast<float>(side) + 0.5f) * 6.2831853f / kSides;
    return V(kSections[section].x, kAxis_y + kSections[section].r * std::sin(a), kSections[section].r * std::cos(a));
  };
  std::vector<Quad> q;
  // Corner order as the box's: (c1 - c0) x (c2 - c0) points outwards.
  auto add = [&](qv_vector3 a, qv_vector3 b, qv_vector3 c, qv_vector3 d, const qv_vector3& outwards) {
    const float e1[3] = {b.v[0] - a.v[0], b.v[1] - a.v[1], b.v[2] - a.v[2]};
    const float e2[3] = {c.v[0] - a.v[0], c.v[1] - a.v[1], c.v[2] - a.v[2]};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    if (n[0] * outwards.v[0] + n[1] * outwards.v[1] + n[2] * outwards.v[2] < 0) std::swap(b, d);
    q.push_back({{a, b, c, d}, material, 1, 1});
  };
  constexpr int kSection_count = static_cast<int>(std::size(kSections));
  for (int s = 0; s + 1 < kSection_count; ++s)
    for (int k = 0; k < kSides; ++k) {
      const qv_vector3 a = at(s, k), b = at(s + 1, k), c = at(s + 1, (k + 1) % kSides), d = at(s, (k + 1) % kSides);
      add(a, b, c, d, V(0, a.v[1] - kAxis_y, a.v[2]));
    }
  // The two ends: each octagon as three quads.
  for (const int s : {0, kSection_count - 1}) {
    const qv_vector3 out = V(kSections[s].x < 0 ? -1.0f : 1.0f, 0, 0);
    add(at(s, 0), at(s, 1), at(s, 2), at(s, 3), out);
    add(at(s, 0), at(s, 3), at(s, 4), at(s, 7), out);
    add(at(s, 4), at(s, 5), at(s, 6), at(s, 7), out);
  }
  // The tail's fins, up, down and to each side, and the gondola.
  AddBoxQuads(&q, V(-0.78f, kAxis_y + 0.12f, -0.015f), V(-0.52f, kAxis_y + 0.34f, 0.015f), material, false);
  AddBoxQuads(&q, V(-0.78f, kAxis_y - 0.34f, -0.015f), V(-0.52f, kAxis_y - 0.12f, 0.015f), material, true);
  AddBoxQuads(&q, V(-0.78f, kAxis_y - 0.015f, 0.12f), V(-0.52f, kAxis_y + 0.015f, 0.34f), material, true);
  AddBoxQuads(&q, V(-0.78f, kAxis_y - 0.015f, -0.34f), V(-0.52f, kAxis_y + 0.015f, -0.12f), material, true);
  AddBoxQuads(&q, V(-0.15f, 0.0f, -0.06f), V(0.15f, kAxis_y - 0.22f, 0.06f), material, true);
  return QuadModel(name, q);
}

bool WriteTrackFiles(const Target& target) {
  std::string pix = std::string(kFolder) + "/PIX16";
  struct {
    const char* name;
    uint32_t base, stripe;
    int step;
  } const kTextures[] = {
      {"ROAD", 0x505058, 0x707078, 16},  {"GRASS", 0x307030, 0x286028, 8},    {"WALL", 0xB03030, 0xF0F0F0, 32},
      {"CONE", 0xF08020, 0xF0F0F0, 16},  {"SKY", 0x6080C0, 0x90B0E0, 8},      {"BARREL", 0x2838A0, 0x8090C0, 8},
      {"PICKUP", 0xF0D020, 0x2040F0, 8}, {"ORBITER", 0xE040E0, 0xF0B0F0, 16}, {"PAVEMENT", 0x9A9A90, 0x6A6A64, 16},
      {"SIGN", 0xF0F0F0, 0x2060D0, 8},   {"POST", 0x806040, 0xC0A080, 4},     {"SCREEN", 0x202020, 0x404040, 8},
      {"WATER", 0x2050A0, 0x3868B8, 16},
  };
  for (const auto& t : kTextures) {
    std::string file = std::string(t.name) + ".PIX";
    if (!Save(target, pix.c_str(), file.c_str(), Texture(t.name, t.base, t.stripe, t.step))) return false;
  }
  if (!Save(target, pix.c_str(), "GLASS.PIX", Pane("GLASS", false)) ||
      !Save(target, pix.c_str(), "GLASSBRK.PIX", Pane("GLASSBRK", true)))
    return false;
  qv_material* road = TrackMaterial("ROAD.MAT", "ROAD", 0);
  qv_material* grass = TrackMaterial("1GRASS.MAT", "GRASS", 0);
  qv_material* wall = TrackMaterial("0WALL.MAT", "WALL", QV_MATF_TWO_SIDED);
  qv_material* cone = TrackMaterial("CONE.MAT", "CONE", 0);
  qv_material* barrel = TrackMaterial("BARREL.MAT", "BARREL", 0);
  qv_material* pickup = TrackMaterial("PICKUP.MAT", "PICKUP", 0);
  qv_material* orbiter = TrackMaterial("ORBITER.MAT", "ORBITER", 0);
  qv_material* pavement = TrackMaterial("PAVEMENT.MAT", "PAVEMENT", 0);
  qv_material* sign = TrackMaterial("SIGN.MAT", "SIGN", 0);
  qv_material* post = TrackMaterial("POST.MAT", "POST", 0);
  // The screen the track's funk plays an animation on.
  qv_material* screen = TrackMaterial("SCREEN.MAT", "SCREEN", QV_MATF_TWO_SIDED);
  // A name starting with '!' makes the physics take the face for a water surface.
  qv_material* water = TrackMaterial("!WATER.MAT", "WATER", QV_MATF_TWO_SIDED);
  qv_material* glass = TrackMaterial("GLASS.MAT", "GLASS", QV_MATF_TWO_SIDED);
  // What a broken pane's shards show: the cracked glass.
  qv_material* shard = TrackMaterial("SHARD.MAT", "GLASSBRK", QV_MATF_TWO_SIDED);
  qv_material* materials[] = {road,     grass, wall, cone,   barrel, pickup, orbiter,
                              pavement, sign,  post, screen, water,  glass,  shard};
  constexpr int kMaterial_count = static_cast<int>(std::size(materials));
  std::string path = target.Path(kFolder, "TRACK1.MAT");
  if (!Saved(QvMaterialSaveMany(path.c_str(), materials, kMaterial_count), kMaterial_count, path)) return false;

  qv_model* models[] = {
      QuadModel("TRACK1L.DAT", Half(false, road, grass, wall, pavement, nullptr, glass)),
      QuadModel("TRACK1R.DAT", Half(true, road, grass, wall, pavement, water, nullptr)),
      BoxModel("CONE.DAT", 0.06f, 0.07f, 0.06f, cone), BoxModel("BARREL.DAT", 0.05f, 0.065f, 0.05f, barrel),
      BoxModel("PICKUP.DAT", 0.08f, 0.08f, 0.08f, pickup), BlimpModel("ORBITER.DAT", orbiter),
      // The smashables: a sign across the start straight that
      // breaks into chunks, and a post in the infield that bends.
      BoxModel("SIGN.DAT", 0.03f, 0.12f, 0.4f, sign), BoxModel("CHUNK.DAT", 0.04f, 0.03f, 0.05f, sign),
      BoxModel("POST.DAT", 0.04f, 0.2f, 0.04f, post), BoxModel("POSTBENT.DAT", 0.04f, 0.06f, 0.12f, post),
      // The screen: upright, across the infield's end of the start straight,
      // facing the grid, the picture once over it (its top row at the top).
      QuadModel(
          "SCREEN.DAT",
          {{{V(0, 3.5f, -9.8f), V(0, 0.5f, -9.8f), V(0, 0.5f, -4), V(0, 3.5f, -4)}, screen, 1 / 5.8f, 1 / 3.0f}})};
  path = target.Path(kFolder, "TRACK1.DAT");
  if (!Saved(QvModelSaveMany(path.c_str(), models, 11), 11, path)) return false;

  // The sign's debris: the template of its chunks, which the track's
  // smashable names by its actor and makes objects of type 10 (10CHUNK.TXT).
  {
    qv_actor* bits = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    bits->identifier = QvResStrDup(bits, "SIGNBITS");
    Child(bits, QV_ACTOR_MODEL, "CHUNK")->model = models[7];
    path = target.Path(kFolder, "SIGNBITS.ACT");
    const bool saved = Saved(QvActorSave(path.c_str(), bits), 1, path);
    QvActorFree(bits);
    if (!saved) return false;
  }

  // The world: two columns by one row with a margin of 2 and three non-car
  // objects (numbered 0 to 2 in their names' last four characters); each
  // cell's source actor holds its half and the objects stand in the left
  // one, with the pickup (not a non-car: byte 0xA3 at index 1, then the
  // number of the power-up it gives, 01) on the wall side of the grid; a
  // spinner for the groove; a sun lights it all.
  qv_actor* world = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  world->identifier = QvResStrDup(world, "2 1 2.0 3");
  qv_actor* left = Child(world, QV_ACTOR_MODEL, "0 0");
  left->model = models[0];
  qv_actor* right = Child(world, QV_ACTOR_MODEL, "1 0");
  right->model = models[1];
  struct {
    const char* name;
    qv_model* model;
    qv_vector3 at;
  } const kObjects[] = {
      {"&00C0000", models[2], V(-8, 0, 0)},
      {"&01B0001", models[3], V(-16, 0, -8)},
      {"&00C0002", models[2], V(-2, 0, -12.85f)},
      {"&\24301PKUP", models[4], V(-4, 0, -13.5f)},  // \243 is the byte 0xA3
      {"&SIGN.ACT", models[6], V(-6, 0, -11)},
      {"&POST.ACT", models[8], V(-12, 0, 4)},
  };
  for (const auto& o : kObjects) {
    qv_actor* object = Child(left, QV_ACTOR_MODEL, o.name);
    object->model = o.model;
    object->t.type = QV_TRANSFORM_TRANSLATION;
    object->t.t.translate.t = o.at;
  }
  // An empty actor the track's groove spins, above the infield, and a
  // sponsor's blimp, long along the straight, that the groove carries round
  // a circle over the road ahead of the start.
  qv_actor* spinner = Child(world, QV_ACTOR_NONE, "SPINNER");
  spinner->t.type = QV_TRANSFORM_TRANSLATION;
  spinner->t.t.translate.t = V(0, 3, 0);
  qv_actor* circling = Child(right, QV_ACTOR_MODEL, "ORBITER");
  circling->model = models[5];
  circling->t.type = QV_TRANSFORM_TRANSLATION;
  circling->t.t.translate.t = V(6, 2, -12);
  qv_actor* screen_board = Child(right, QV_ACTOR_MODEL, "SCREEN");
  screen_board->model = models[10];
  screen_board->t.type = QV_TRANSFORM_TRANSLATION;
  screen_board->t.t.translate.t = V(16, 0, 0);
  qv_actor* sun = Child(world, QV_ACTOR_LIGHT, "sun");
  sun->t.type = QV_TRANSFORM_LOOK_UP;
  sun->t.t.look_up.look = V(-1, -2, -1);
  sun->t.t.look_up.up = V(0, 1, 0);
  static_cast<qv_light*>(sun->type_data)->colour = 0xFFF8F0;
  path = target.Path(kFolder, "TRACK1.ACT");
  bool ok = Saved(QvActorSave(path.c_str(), world), 1, path);
  QvActorFree(world);
  return ok;
}

}  // namespace sample_data
