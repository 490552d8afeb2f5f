// Texture tiles: which cell a hit breaks, how a texture-change surface is cut
// (and left alone when it cannot be), spreading into the next face pair,
// decal quads, and the point-in-face test the searches rest on.
#include "effects/smash/texture_tiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/smash/smash_queue.h"
#include "effects/smash_processing.h"
#include "effects/track_smashables.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/records/root_actors.h"
#include "game/world/scene_set_up.h"
#include "game/world/track_columns.h"
#include "physics/zolt/zolt_types.h"
#include "services/actor_helpers.h"
#include "services/game_clock.h"
#include "support/game_fixture.h"
#include "support/scene_fixture.h"
#include "support/text_stream.h"

namespace {

TEST(TilePointInFace, WithinHalfAUnitOfThePlaneAndInsideTheCornersWithTolerance) {
  const qv_vector3 a{{0, 0, 0}}, b{{1, 0, 0}}, c{{0, 0, 1}}, up{{0, 1, 0}};
  // The same triangle standing in the plane x = 0, solved across the x axis.
  const qv_vector3 sa{{0, 0, 0}}, sb{{0, 1, 0}}, sc{{0, 0, 1}}, side{{1, 0, 0}};
  struct Case {
    qv_vector3 p;  // in the flat triangle's frame: (s, height, t)
    bool inside;
  } const cases[] = {
      {{{0.2f, 0, 0.2f}}, true},      {{{0.2f, 0.5f, 0.2f}}, true},   {{{0.2f, -0.5f, 0.2f}}, true},
      {{{0.2f, 0.51f, 0.2f}}, false}, {{{0.5f, 0, 0.50005f}}, true},  {{{0.5f, 0, 0.5003f}}, false},
      {{{-0.00005f, 0, 0.2f}}, true}, {{{-0.0003f, 0, 0.2f}}, false}, {{{0.2f, 0, -0.00005f}}, true},
      {{{0.2f, 0, -0.0003f}}, false}, {{{0.6f, 0, 0.6f}}, false},     {{{1, 0, 0}}, true},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(PointInFace(k.p, up, 0, a, b, c), k.inside) << k.p.v[0] << "," << k.p.v[1] << "," << k.p.v[2];
    const qv_vector3 turned{{k.p.v[1], k.p.v[0], k.p.v[2]}};
    EXPECT_EQ(PointInFace(turned, side, 0, sa, sb, sc), k.inside) << "standing " << k.p.v[0] << "," << k.p.v[2];
  }
  // A triangle without area holds nothing, not even its corner.
  EXPECT_FALSE(PointInFace(a, up, 0, a, b, b));
}

// A track table with a texture-change surface (PANEL, levels at 1 "solid" and
// 50 "passthrough") and a decal surface (DECAL, one level at 1), and walls in
// the plane z = 0 whose texture runs one cell a unit (u = x, v = y).
class TextureTiles : public GameDataTest {
 protected:
  void SetUp() override {
    GameDataTest::SetUp();
    AddRendererDrivers();
    ASSERT_EQ(QvRendererBegin(nullptr, nullptr), QV_OK);
    for (const char* name : {"PANEL.MAT", "DECAL.MAT"}) QvMaterialAdd(QvMaterialAllocate(name));
    for (const char* name : {"PANEL", "PANEL2", "PANEL3"}) {
      qv_pixelmap* pm = QvPixelmapAllocate(QV_PMT_RGB_565, 2, 2, nullptr, 0);
      pm->identifier = QvResStrDup(pm, name);
      QvMapAdd(pm);
    }
    const std::string effects = "0\n0\n0\nnone\n0\n0\n0,0\nnone\n0\n";
    Text t("2\n0\nPANEL.MAT\ntexturechange\nPANEL\n2\n1\n0\nsolid\n" + effects + "1\nPANEL2\n50\n0\npassthrough\n" +
           effects + "1\nPANEL3\n0\n0\n0\n0\n" + "0\nDECAL.MAT\ndecal\nPANEL\n1\n1\n0\n" + effects +
           "1\nPANEL2\n0\n0\n0\n0\n");
    ReadTrackSmashables(t, "TRACK.TXT", "DATA");
    TagSmashableModels();
    ClearSmashQueue();
    ResetDecalQuads();
    gGame_clock.frame_time_stamp = 1000;
  }
  void TearDown() override {
    ClearSmashQueue();
    RemoveDecalQuads();
    ResetDecalQuads();
    DisposeTrackSmashables();
    for (qv_actor* a : actors_) QvActorFree(a);
    if (gSmash_decal_root) QvActorFree(gSmash_decal_root);
    gSmash_decal_root = nullptr;
    if (QvRendererQuery()) QvRendererEnd();
    GameDataTest::TearDown();
  }

  // Quads side by side along x, each from x0 to x1 and 0 to height, with room
  // for spare more vertices and faces; the source faces kept (texture change)
  // or not (decal).
  qv_actor* Wall(const std::vector<std::pair<float, float>>& spans, float height, int spare, qv_material* material,
                 bool keep_faces) {
    const int quads = static_cast<int>(spans.size());
    qv_model* m = QvModelAllocate("WALL", 4 * quads + spare, 2 * quads + spare);
    m->nvertices = static_cast<uint16_t>(4 * quads);
    m->nfaces = static_cast<uint16_t>(2 * quads);
    for (int i = 0; i < quads; ++i) {
      const auto [x0, x1] = spans[static_cast<size_t>(i)];
      const float xy[4][2] = {{x0, 0}, {x1, 0}, {x1, height}, {x0, height}};
      for (int c = 0; c < 4; ++c) {
        qv_vertex& v = m->vertices[4 * i + c];
        v.p = {{xy[c][0], xy[c][1], 0}};
        v.map = {{xy[c][0], xy[c][1]}};
      }
      const uint16_t base = static_cast<uint16_t>(4 * i);
      const uint16_t tri[2][3] = {{0, 1, 2}, {0, 2, 3}};
      for (int f = 0; f < 2; ++f) {
        qv_face& face = m->faces[2 * i + f];
        for (int k = 0; k < 3; ++k) face.vertices[k] = static_cast<uint16_t>(base + tri[f][k]);
        face.material = material;
        face.smoothing = 1;
      }
    }
    if (keep_faces) m->flags |= QV_MODF_UPDATEABLE;
    QvModelAdd(m);
    UpdateModelFaceGroups(m, QV_MODU_ALL);
    qv_actor* a = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
    a->model = m;
    actors_.push_back(a);
    return a;
  }

  // The contact with the face of the wall under (x, y).
  static tCollision_face ContactAt(qv_actor* wall, float x, float y, bool own_faces) {
    tCollision_face c{};
    c.actor = wall;
    c.group = own_faces ? -1 : 0;
    c.face = -1;  // none skipped: the search finds the face under the point
    const qv_vector3 p{{x, y, 0}};
    tCollision_face found{};
    EXPECT_TRUE(FindFaceAtPoint(c, p, &found, true));
    return found;
  }

  float Hit(qv_actor* wall, tTrack_smashable* entry, float x, float y, float energy, int* smashed) {
    const bool own = entry->kind == kSmash_kind_texturechange;
    tCollision_face contact = ContactAt(wall, x, y, own);
    if (!own) contact.material = entry->material;  // a prepared group's material
    const qv_vector3 point{{x, y, 0.2f}}, vector{{0, 0, -energy}};
    ResetTileCallCount();
    return SmashTextureTile(nullptr, wall, entry, entry, contact, energy, &point, &vector, &vector, -1,
                            entry->tile_marker == 0, smashed);
  }

  std::vector<qv_actor*> actors_;
};

TEST_F(TextureTiles, TheStruckCellIsCutOutOfItsPair) {
  struct Case {
    const char* what;
    float width, height;
    int spare;
    float x, y;
    bool whole_pair;
    bool made;
    int faces_added, vertices_added;
  } const cases[] = {
      {"an interior cell", 3, 3, 20, 1.6f, 1.4f, false, true, 8, 8},
      {"a corner cell", 3, 3, 20, 0.5f, 0.4f, false, true, 4, 5},
      {"an edge cell", 3, 3, 20, 1.5f, 0.5f, false, true, 6, 7},
      {"a pair of one cell", 1, 1, 20, 0.5f, 0.5f, false, true, 0, 0},
      {"a hit on a whole-number u", 3, 3, 20, 1.0f, 1.5f, false, false, 0, 0},
      {"the same, the whole pair one tile", 3, 3, 20, 1.0f, 1.5f, true, true, 0, 0},
      {"an interior cell without room", 3, 3, 7, 1.6f, 1.4f, false, false, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    tTrack_smashable* panel = &gTrack_smashables[0];
    panel->info.levels[1].level_flags = k.whole_pair ? 2 : 0;
    qv_actor* wall = Wall({{0.0f, k.width}}, k.height, k.spare, panel->material, true);
    qv_model* m = wall->model;
    const std::vector<qv_face> faces_before(m->faces, m->faces + m->nfaces);
    const std::vector<qv_vertex> vertices_before(m->vertices, m->vertices + m->nvertices);
    const int entries = gTrack_smashable_count;
    int smashed = -1;
    EXPECT_EQ(Hit(wall, panel, k.x, k.y, 10, &smashed), -1.0f);  // level 1 is solid
    EXPECT_EQ(smashed, k.made ? 1 : 0);
    EXPECT_EQ(m->nfaces - static_cast<int>(faces_before.size()), k.faces_added);
    EXPECT_EQ(m->nvertices - static_cast<int>(vertices_before.size()), k.vertices_added);
    if (!k.made) {
      EXPECT_EQ(gTrack_smashable_count, entries);
      EXPECT_EQ(QueuedSmashCount(), 0);
      for (size_t f = 0; f < faces_before.size(); ++f) {
        EXPECT_EQ(m->faces[f].material, faces_before[f].material);
        EXPECT_EQ(memcmp(m->faces[f].vertices, faces_before[f].vertices, sizeof faces_before[f].vertices), 0);
      }
      continue;
    }
    ASSERT_EQ(gTrack_smashable_count, entries + 1);
    tTrack_smashable* tile = &gTrack_smashables[entries];
    EXPECT_STREQ(tile->material->identifier, (std::string("PANEL|0") + char('0' + entries) + ".MAT").c_str());
    EXPECT_TRUE(tile->hit_flags & kSmash_tile_entry);
    EXPECT_EQ(tile->tile_marker, 1);
    EXPECT_EQ(panel->next_tile, tile);
    EXPECT_NE(tile->info.levels, panel->info.levels);
    EXPECT_EQ(QueuedSmashCount(), 1);
    // The tile is the struck face and its partner, now of the tile's material,
    // and its four corners lie at the cell's texture corners.
    EXPECT_EQ(m->faces[0].material, tile->material);
    EXPECT_EQ(m->faces[1].material, tile->material);
    const float lo_u = k.whole_pair ? 0 : std::floor(k.x), lo_v = k.whole_pair ? 0 : std::floor(k.y);
    const float hi_u = k.whole_pair ? k.width : lo_u + 1, hi_v = k.whole_pair ? k.height : lo_v + 1;
    for (int c = 0; c < 4; ++c) {
      const qv_vertex& v = m->vertices[tile->info.vertices[c]];
      EXPECT_FLOAT_EQ(v.p.v[0], c & 1 ? hi_u : lo_u) << "corner " << c;
      EXPECT_FLOAT_EQ(v.p.v[1], c & 2 ? hi_v : lo_v) << "corner " << c;
      EXPECT_NEAR(v.map.v[0], c & 1 ? hi_u : lo_u, 1e-5f);
    }
    // The rest of the pair keeps the surface's material and covers it whole:
    // the areas of all faces add up to the wall's.
    float area = 0;
    for (int f = 0; f < m->nfaces; ++f) {
      const qv_vector3 &a = m->vertices[m->faces[f].vertices[0]].p, &b = m->vertices[m->faces[f].vertices[1]].p,
                       &c = m->vertices[m->faces[f].vertices[2]].p;
      area += std::fabs((b.v[0] - a.v[0]) * (c.v[1] - a.v[1]) - (c.v[0] - a.v[0]) * (b.v[1] - a.v[1])) / 2;
      if (f >= 2) {
        EXPECT_EQ(m->faces[f].material, panel->material);
      }
    }
    EXPECT_NEAR(area, k.width * k.height, 1e-4f);
    ClearSmashQueue();
  }
}

TEST_F(TextureTiles, ACellAcrossTwoPairsBreaksInBothAndAHitOnATileFindsIt) {
  tTrack_smashable* panel = &gTrack_smashables[0];
  qv_actor* wall = Wall({{0.0f, 1.5f}, {1.5f, 3.0f}}, 1, 40, panel->material, true);
  int smashed = 0;
  EXPECT_EQ(Hit(wall, panel, 1.2f, 0.5f, 10, &smashed), -1.0f);
  EXPECT_EQ(smashed, 1);
  // The cell u 1..2 is cut at the pairs' shared side x = 1.5: a tile on each side.
  ASSERT_EQ(gTrack_smashable_count, 4);
  EXPECT_EQ(QueuedSmashCount(), 2);
  const tTrack_smashable &left = gTrack_smashables[2], &right = gTrack_smashables[3];
  float xs[2][2];
  for (int t = 0; t < 2; ++t) {
    const tTrack_smashable& tile = t ? right : left;
    xs[t][0] = wall->model->vertices[tile.info.vertices[0]].p.v[0];
    xs[t][1] = wall->model->vertices[tile.info.vertices[3]].p.v[0];
  }
  EXPECT_FLOAT_EQ(xs[0][0], 1.0f);
  EXPECT_FLOAT_EQ(xs[0][1], 1.5f);
  EXPECT_FLOAT_EQ(xs[1][0], 1.5f);
  EXPECT_FLOAT_EQ(xs[1][1], 2.0f);
  ClearSmashQueue();

  // Hitting the right tile again, harder: the search finds the tile's face
  // by the point, and the tile entries (no new ones) of both halves of the
  // cell rise to level 2, which lets bodies through.
  UpdateModelFaceGroups(wall->model, QV_MODU_ALL);
  EXPECT_EQ(Hit(wall, panel, 1.8f, 0.5f, 60, &smashed), 50.0f);
  EXPECT_EQ(gTrack_smashable_count, 4);
  EXPECT_EQ(QueuedSmashCount(), 2);
}

// A surface with a tile already is searched again under each hit: near the
// corner where a side wall (the plane x = 3, first in face order) meets the
// front wall (z = 0), a hit on the front finds the side's face, and the tile
// is cut in the side's own plane, not refused for lying across the front's.
TEST_F(TextureTiles, AHitFoundAgainOnAFaceInAnotherPlaneCutsItInThatPlane) {
  tTrack_smashable* panel = &gTrack_smashables[0];
  qv_model* m = QvModelAllocate("CORNER", 8 + 40, 4 + 40);
  m->nvertices = 8;
  m->nfaces = 4;
  // Side (u = z + 0.5, v = y), then front (u = x, v = y).
  const float corners[8][3] = {{3, 0, 0}, {3, 0, 3}, {3, 3, 3}, {3, 3, 0}, {0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0}};
  for (int i = 0; i < 8; ++i) {
    qv_vertex& v = m->vertices[i];
    v.p = {{corners[i][0], corners[i][1], corners[i][2]}};
    v.map = {{i < 4 ? corners[i][2] + 0.5f : corners[i][0], corners[i][1]}};
  }
  const uint16_t tri[4][3] = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}};
  for (int f = 0; f < 4; ++f) {
    for (int k = 0; k < 3; ++k) m->faces[f].vertices[k] = tri[f][k];
    m->faces[f].material = panel->material;
    m->faces[f].smoothing = 1;
  }
  m->flags |= QV_MODF_UPDATEABLE;
  QvModelAdd(m);
  UpdateModelFaceGroups(m, QV_MODU_ALL);
  qv_actor* wall = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  wall->model = m;
  actors_.push_back(wall);
  // A hit at point on the front's face under the point "face_at".
  auto hit = [&](const qv_vector3& face_at, const qv_vector3& point) {
    tCollision_face c{};
    c.actor = wall;
    c.group = -1;
    c.face = -1;
    tCollision_face contact{};
    EXPECT_TRUE(FindFaceAtPoint(c, face_at, &contact, true));
    EXPECT_FLOAT_EQ(std::fabs(contact.normal.v[2]), 1);
    const qv_vector3 vector{{0, 0, -10}};
    int smashed = 0;
    ResetTileCallCount();
    SmashTextureTile(nullptr, wall, panel, panel, contact, 10, &point, &vector, &vector, -1, 1, &smashed);
    ClearSmashQueue();
    UpdateModelFaceGroups(m, QV_MODU_ALL);
    return smashed;
  };
  // A cell at the front's far end: the surface's first tile.
  ASSERT_EQ(hit({{0.5f, 1.5f, 0}}, {{0.5f, 1.5f, 0.2f}}), 1);
  ASSERT_EQ(gTrack_smashable_count, 3);
  // The front, 0.2 from the corner (its face, the strip left of the tile,
  // reaches x = 3): the side's face is found under the point.
  // (The side's cell there, u 0..1, is cut at the corner: the smash spreads
  // back into the front as well.)
  EXPECT_EQ(hit({{2.4f, 1.2f, 0}}, {{2.8f, 1.5f, 0.2f}}), 1);
  ASSERT_GE(gTrack_smashable_count, 4);
  const tTrack_smashable& tile = gTrack_smashables[3];
  for (int c = 0; c < 4; ++c) {
    const qv_vector3& p = m->vertices[tile.info.vertices[c]].p;
    EXPECT_FLOAT_EQ(p.v[0], 3) << "corner " << c;
    EXPECT_FLOAT_EQ(p.v[2], c & 1 ? 0.5f : 0) << "corner " << c;
    EXPECT_FLOAT_EQ(p.v[1], c & 2 ? 2 : 1) << "corner " << c;
  }
}

TEST_F(TextureTiles, TheWholePairAsTileNeverSpreadsAndWeakHitsQueueNothing) {
  tTrack_smashable* panel = &gTrack_smashables[0];
  panel->info.levels[1].level_flags = 2;
  qv_actor* wall = Wall({{0.0f, 1.5f}, {1.5f, 3.0f}}, 1, 40, panel->material, true);
  int smashed = 0;
  // At least 0.1 but below level 1: the tile is made, nothing is queued.
  EXPECT_EQ(Hit(wall, panel, 1.2f, 0.5f, 0.5f, &smashed), -1.0f);
  EXPECT_EQ(smashed, 1);
  EXPECT_EQ(gTrack_smashable_count, 3);
  EXPECT_EQ(QueuedSmashCount(), 0);
  // Below 0.1 nothing at all.
  EXPECT_EQ(Hit(wall, panel, 2.2f, 0.5f, 0.05f, &smashed), -1.0f);
  EXPECT_EQ(smashed, 0);
  EXPECT_EQ(gTrack_smashable_count, 3);
}

// A contact face without a normal gives the tile's corners no depth: it
// makes no tile rather than one at infinity.
TEST_F(TextureTiles, AContactWithoutANormalMakesNoTile) {
  tTrack_smashable* panel = &gTrack_smashables[0];
  qv_actor* wall = Wall({{0.0f, 3.0f}}, 2, 40, panel->material, true);
  tCollision_face contact = ContactAt(wall, 1.5f, 0.5f, true);
  contact.normal = {};
  const qv_vector3 point{{1.5f, 0.5f, 0}}, vector{{0, 0, -100}};
  int smashed = 0;
  ResetTileCallCount();
  EXPECT_EQ(SmashTextureTile(nullptr, wall, panel, panel, contact, 100, &point, &vector, &vector, -1, 1, &smashed), -1);
  EXPECT_EQ(smashed, 0);
  EXPECT_EQ(gTrack_smashable_count, 2);
}

TEST_F(TextureTiles, DecalTilesTakeAQuadOnceAndTheOldestQuadGoesFirst) {
  gSmash_decal_root = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  InitDecalQuads();
  tTrack_smashable* decal = &gTrack_smashables[1];
  qv_actor* wall = Wall({{0.0f, 3.0f}}, 3, 0, decal->material, false);
  int smashed = 0;
  EXPECT_EQ(Hit(wall, decal, 1.6f, 1.4f, 10, &smashed), -1.0f);
  ASSERT_EQ(gTrack_smashable_count, 3);
  const tTrack_smashable& tile = gTrack_smashables[2];
  ASSERT_EQ(tile.quad_actor, GetDecalQuad(0).actor);
  EXPECT_EQ(tile.quad_actor->parent, gSmash_decal_root);
  EXPECT_EQ(tile.quad_actor->model->faces[0].material, tile.material);
  EXPECT_FLOAT_EQ(tile.quad_actor->model->vertices[3].p.v[0], 2.0f);
  EXPECT_EQ(QueuedSmashCount(), 1);
  ClearSmashQueue();
  // The same cell again: its tile is found by the quad's corners.
  EXPECT_EQ(Hit(wall, decal, 1.4f, 1.6f, 10, &smashed), -1.0f);
  EXPECT_EQ(gTrack_smashable_count, 3);
  EXPECT_EQ(GetDecalQuad(1).time, 0u);

  // With every quad placed, the next takes the earliest placed.
  qv_vertex corners[4]{};
  uint16_t faces[2][3], vertices[4];
  const tCollision_face contact = ContactAt(wall, 0.5f, 0.5f, false);
  for (int i = 1; i < kDecal_quad_count; ++i) {
    gGame_clock.frame_time_stamp = 2000 + static_cast<uint32_t>(i == 7 ? 0 : i);
    PlaceDecalQuad(contact, corners, decal->material, faces, vertices);
  }
  gGame_clock.frame_time_stamp = 5000;
  // Slot 0 went at 1000, slot 7 at 2000, the rest later.
  EXPECT_EQ(PlaceDecalQuad(contact, corners, decal->material, faces, vertices), GetDecalQuad(0).actor);
  EXPECT_EQ(PlaceDecalQuad(contact, corners, decal->material, faces, vertices), GetDecalQuad(7).actor);
  EXPECT_EQ(GetDecalQuad(7).time, 5000u);
}

// A tile's level runs with its surface's entry as the source of its chain
// smashes: the rest of the decal surface it was cut from is no target (its
// faces are the wall's, not the quad's), while the other surface in the box,
// a panel, is taken face by face.
TEST_F(TextureTiles, ATilesChainSmashLeavesTheRestOfItsSurfaceAlone) {
  gSmash_decal_root = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  InitDecalQuads();
  tTrack_smashable* decal = &gTrack_smashables[1];
  tTrack_smashable* panel = &gTrack_smashables[0];
  tChain_smash chain{};
  chain.box_frame = kBox_absolute;
  chain.corner_a = {{-1, -1, -1}};
  chain.corner_b = {{7, 4, 1}};
  strcpy(chain.target_name, "*");
  chain.speed = 10;
  tSmash_level& level = decal->info.levels[1];
  level.chain_count = 1;
  level.chains = &chain;
  qv_actor* world = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  qv_actor* root = QvActorAdd(world, QvActorAllocate(QV_ACTOR_NONE, nullptr));
  QvActorAdd(world, gSmash_decal_root);  // where the quads go
  qv_actor* const saved_root = gRoot_actor;
  gRoot_actor = world;
  qv_actor* wall = QvActorAdd(root, Wall({{0.0f, 3.0f}}, 3, 0, decal->material, false));
  qv_actor* other = QvActorAdd(root, Wall({{5.0f, 6.0f}}, 1, 0, panel->material, true));
  gTrack_additional_actor = root;
  ClearPendingSmashes();
  tCollision_object body{};
  QvMatrix34Identity(&body.matrix);
  tCollision_face contact = ContactAt(wall, 1.6f, 1.4f, false);
  contact.material = decal->material;
  const qv_vector3 point{{1.6f, 1.4f, 0.2f}}, vector{{0, 0, -10}};
  int smashed = 0;
  ResetTileCallCount();
  SmashTextureTile(&body, wall, decal, decal, contact, 10, &point, &vector, &vector, -1, 1, &smashed);
  ASSERT_EQ(QueuedSmashCount(), 1);
  ProcessQueuedSmashes(1);
  EXPECT_EQ(PendingSmashCount(), 2);  // the panel's two faces
  ClearPendingSmashes();
  level.chain_count = 0;
  level.chains = nullptr;
  gTrack_additional_actor = nullptr;
  gRoot_actor = saved_root;
  QvActorRemove(wall);
  QvActorRemove(other);
  QvActorRemove(gSmash_decal_root);
  QvActorFree(world);
}

}  // namespace
