// The texturing levels at work on a model: which faces move to which variant
// material, what the variant keeps of its base, and that variants are reused.
#include "effects/render_detail.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cars/car_loading.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "game/data/data_hooks.h"
#include "game/data/render_options.h"
#include "game/flow/wiring.h"
#include "game/records/program_state.h"
#include "services/storage_spaces.h"
#include "support/scene_fixture.h"
#include "support/vector_literal.h"

namespace {

// Supplies three registered materials that differ in what the texturing levels look at: a picture
// alone, a picture with the wall-detail flag, and no picture. Models are made by the tests, which
// free them too.
class RenderDetail : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // One picture serves both textured_ and detail_, so a test can tell an untouched base by
    // comparing its colour map with map_. The fixture owns it and frees it in TearDown.
    map_ = QvPixelmapAllocate(QV_PMT_RGB_565, 4, 4, nullptr, 0);
    textured_ = Material("TEXTURED", map_, 0);
    detail_ = Material("DETAIL", map_, kMaterial_flag_wall_detail);
    plain_ = Material("PLAIN", nullptr, 0);
  }
  void TearDown() override {
    QvPixelmapFree(map_);
    SceneTest::TearDown();
  }
  static qv_material* Material(const char* name, qv_pixelmap* map, uint32_t flags) {
    qv_material* m = QvMaterialAllocate(name);
    m->colour_map = map;
    // The flags are added to those the allocation set, not put in their place.
    m->flags |= flags;
    // Registering makes the material findable by name, which the variant checks depend on for the
    // materials derived from it.
    QvMaterialAdd(m);
    return m;
  }
  // One face with corners a, b, c in face order, kept editable as the loader keeps listed models.
  static qv_model* Face(qv_vector3 a, qv_vector3 b, qv_vector3 c, qv_material* material) {
    qv_model* model = QvModelAllocate("face", 3, 1);
    model->flags |= QV_MODF_UPDATEABLE;
    model->vertices[0].p = a, model->vertices[1].p = b, model->vertices[2].p = c;
    model->faces[0] = {};
    model->faces[0].vertices[0] = 0, model->faces[0].vertices[1] = 1, model->faces[0].vertices[2] = 2;
    model->faces[0].material = material;
    return model;
  }
  // The corner order matters: (b - a) x (c - a) is (0, 0, 1) x (1, 0, 0) = (0, 1, 0), straight up.
  // Swapping b and c would turn the face down and it would no longer count as floor.
  static qv_model* Floor(qv_material* m) { return Face(V(0, 0, 0), V(0, 0, 1), V(1, 0, 0), m); }
  // Here the product is (0, 1, 0) x (1, 0, 0) = (0, 0, -1), which has no upward part, so the face
  // is a wall.
  static qv_model* Wall(qv_material* m) { return Face(V(0, 0, 0), V(0, 1, 0), V(1, 0, 0), m); }

  qv_pixelmap* map_ = nullptr;
  qv_material* textured_ = nullptr;
  qv_material* detail_ = nullptr;
  qv_material* plain_ = nullptr;
};

TEST_F(RenderDetail, FloorFacesPointUpAndLieFlat) {
  struct Case {
    const char* what;
    qv_vector3 a, b, c;
    int floor;
  };
  // The upward part of the unit normal decides. The gentle slope gives (-0.5, 1, 0), about 0.89
  // after scaling, and is floor; the steep one gives (-1, 1, 0), about 0.71, and is not. The limit
  // therefore lies between these two, and a level face turned down has -1.
  const Case cases[] = {
      {"level, facing up", V(0, 0, 0), V(0, 0, 1), V(1, 0, 0), 1},
      {"level, facing down", V(0, 0, 0), V(1, 0, 0), V(0, 0, 1), 0},
      {"upright", V(0, 0, 0), V(0, 1, 0), V(1, 0, 0), 0},
      {"a gentle slope (rise 0.5 in 1)", V(0, 0, 0), V(0, 0, 1), V(1, 0.5f, 0), 1},
      {"a steep slope (rise 1 in 1)", V(0, 0, 0), V(0, 0, 1), V(1, 1, 0), 0},
  };
  for (const Case& c : cases) {
    qv_model* model = Face(c.a, c.b, c.c, plain_);
    EXPECT_EQ(IsFloorFace(model, 0), c.floor) << c.what;
    QvModelFree(model);
  }
}

TEST_F(RenderDetail, EachLevelMovesItsFacesToTheirVariants) {
  // The base and the substitution go in; variant and textured say what the face must show
  // afterwards. For a face that stays, textured isn't checked.
  struct Case {
    const char* what;
    tModel_substitution substitution;
    bool floor;
    qv_material* base;
    const char* variant;  // NULL: the face keeps its material
    bool textured;        // the variant keeps the base's colour map
  };
  const Case cases[] = {
      {"road 0: a textured floor", kSubstitute_untextured_road, true, textured_, "TEXTURED.road", false},
      {"road 0: a textured wall stays", kSubstitute_untextured_road, false, textured_, nullptr, true},
      {"road 0: an untextured floor stays", kSubstitute_untextured_road, true, plain_, nullptr, false},
      {"wall 1: a detail wall", kSubstitute_first_wall, false, detail_, "DETAIL.pwall", true},
      {"wall 1: a plain textured wall stays", kSubstitute_first_wall, false, textured_, nullptr, true},
      {"wall 1: a detail floor stays", kSubstitute_first_wall, true, detail_, nullptr, true},
      {"wall 0: a detail wall", kSubstitute_second_wall, false, detail_, "DETAIL.pwall", false},
      {"wall 0: a textured wall", kSubstitute_second_wall, false, textured_, "TEXTURED.lwall", false},
      {"wall 0: a textured floor stays", kSubstitute_second_wall, true, textured_, nullptr, true},
  };
  for (const Case& c : cases) {
    // The model is new for each case but the variants stay registered. DETAIL.pwall is therefore
    // met with its colour map under wall 1 and later, by the same name, without it under wall 0.
    qv_model* model = c.floor ? Floor(c.base) : Wall(c.base);
    SubstituteForTexturingLevel(model, c.substitution);
    qv_material* now = model->faces[0].material;
    if (!c.variant) {
      EXPECT_EQ(now, c.base) << c.what;
    } else {
      // An assertion, because a face still on its base makes the checks on the variant below
      // meaningless.
      ASSERT_NE(now, c.base) << c.what;
      EXPECT_EQ(std::string(now->identifier), c.variant) << c.what;
      EXPECT_EQ(now, QvMaterialFind(c.variant)) << c.what << ": the variant is registered";
      EXPECT_EQ(now->colour_map != nullptr, c.textured) << c.what;
      // A variant drops the wall-detail flag even where it keeps the picture, as DETAIL.pwall does
      // at wall 1.
      EXPECT_EQ(now->flags & kMaterial_flag_wall_detail, 0u) << c.what;
    }
    EXPECT_EQ(c.base->colour_map, c.base == plain_ ? nullptr : map_) << c.what << ": the base is untouched";
    QvModelFree(model);
  }
  // The loop compares only the base's colour map; this shows that the flag was cleared on the
  // variant and not on the material it came from.
  EXPECT_NE(detail_->flags & kMaterial_flag_wall_detail, 0u);
}

TEST_F(RenderDetail, AVariantIsMadeOnceAndReused) {
  qv_model* first = Wall(textured_);
  qv_model* second = Wall(textured_);
  // The callback answers with the material a face should have, and the result counts the faces
  // that changed: one here.
  EXPECT_EQ(SubstituteModelMaterials(
                first, [](qv_model* m, int f) { return FindOrMakeVariantMaterial(m->faces[f].material, ".lwall"); }),
            1);
  // The second model arrives through the level switch and not the direct call, so equal pointers
  // show that both ways lead to the same registered variant.
  SubstituteForTexturingLevel(second, kSubstitute_second_wall);
  EXPECT_EQ(first->faces[0].material, second->faces[0].material);
  // A face already on its answer does not count as changed.
  EXPECT_EQ(SubstituteModelMaterials(first, [](qv_model* m, int f) { return m->faces[f].material; }), 0);
  QvModelFree(first);
  QvModelFree(second);
}

// A track of one face per model: floors and walls of a plain textured
// material, a detail-wall material and an untextured one, and an
// accessory's textured wall.
class TrackTexturing : public RenderDetail {
 protected:
  // The order of these entries in faces_ is also the order of the names Shown returns. SetUp fills
  // in model.
  struct Face_case {
    const char* what;
    bool floor;
    qv_material* base;
    bool accessory;
    qv_model* model;
  };
  void SetUp() override {
    // Must come first, because the table below copies the material pointers it sets.
    RenderDetail::SetUp();
    ResetRenderOptions();
    faces_ = {{"textured floor", true, textured_, false, nullptr}, {"textured wall", false, textured_, false, nullptr},
              {"detail floor", true, detail_, false, nullptr},     {"detail wall", false, detail_, false, nullptr},
              {"plain wall", false, plain_, false, nullptr},       {"accessory wall", false, textured_, true, nullptr}};
    world_ = QvActorAllocate(QV_ACTOR_NONE, nullptr);
    for (Face_case& f : faces_) {
      f.model = f.floor ? Floor(f.base) : Wall(f.base);
      qv_actor* a = QvActorAdd(world_, QvActorAllocate(QV_ACTOR_MODEL, nullptr));
      a->model = f.model;
      // The name with its leading & sets this actor apart as an accessory. Its wall has the same
      // material as the plain textured wall, so a difference between the two comes from the actor
      // and not from the face.
      if (f.accessory) a->identifier = QvResStrDup(a, "&LAMP");
    }
    gProgram_state.track.world_actor = world_;
  }
  void TearDown() override {
    // The global is cleared before the tree it points to is freed. The actors go next and the
    // models last, as the actors refer to them.
    gProgram_state.track.world_actor = nullptr;
    QvActorFree(world_);
    for (Face_case& f : faces_) QvModelFree(f.model);
    ResetRenderOptions();
    RenderDetail::TearDown();
  }
  // The faces are moved before the option is set, so the apply call runs while the option still
  // holds the level being left. Road keeps the same order.
  void Walls(int level) {
    ApplyWallTexturingLevel(level);
    SetWallTexturingLevel(level);
  }
  void Road(int level) {
    ApplyRoadTexturingLevel(level);
    SetRoadTexturingLevel(level);
  }
  // What each face shows: its material's name, and "*" when textured.
  std::vector<std::string> Shown() const {
    std::vector<std::string> shown;
    for (const Face_case& f : faces_) {
      const qv_material* m = f.model->faces[0].material;
      shown.push_back(std::string(m->identifier) + (m->colour_map ? "*" : ""));
    }
    return shown;
  }
  std::vector<Face_case> faces_;
  qv_actor* world_ = nullptr;
};

TEST_F(TrackTexturing, WallLevelsGoThereAndBackByAnyPath) {
  using Names = std::vector<std::string>;
  const Names as_loaded = {"TEXTURED*", "TEXTURED*", "DETAIL*", "DETAIL*", "PLAIN", "TEXTURED*"};
  // Indexed by level, with one name for each entry of faces_ in that order.
  const Names shown_at[3] = {
      // level 0: every textured wall untextured; floors and the accessory stay
      {"TEXTURED*", "TEXTURED.lwall", "DETAIL*", "DETAIL.pwall", "PLAIN", "TEXTURED*"},
      // level 1: only the detail walls lose their detail (their texture stays)
      {"TEXTURED*", "TEXTURED*", "DETAIL*", "DETAIL.pwall*", "PLAIN", "TEXTURED*"},
      as_loaded,
  };
  // The paths start from level 2 and end there, so one finds the faces as loaded by the one
  // before. {1, 0, 1, 2} makes the detail wall's variant lose its picture and get it back, and {2,
  // 2} covers a switch to the level already set.
  const std::vector<int> paths[] = {{0, 2}, {1, 0, 1, 2}, {0, 1, 2}, {1, 2}, {0, 1, 0, 2}, {2, 2}};
  for (const auto& path : paths) {
    std::string trail = "2";
    for (int level : path) {
      Walls(level);
      trail += " -> " + std::to_string(level);
      EXPECT_EQ(Shown(), shown_at[level]) << trail;
    }
  }
  EXPECT_EQ(QvMaterialFind("DETAIL.pwall")->flags & kMaterial_flag_wall_detail, 0u);
  EXPECT_NE(detail_->flags & kMaterial_flag_wall_detail, 0u);
  // A variant is made once and reused by later switches.
  qv_material* lwall = QvMaterialFind("TEXTURED.lwall");
  // The last path left this wall on TEXTURED, so the switch has to find the variant again by name;
  // a newly made one would have another address.
  Walls(0);
  EXPECT_EQ(faces_[1].model->faces[0].material, lwall);
}

TEST_F(TrackTexturing, RoadLevelsTouchOnlyFloorsAndTheTrackGivesEverythingBack) {
  // The detail floor moves as well as the plain textured one: being a floor with a picture is what
  // counts here, not the wall-detail flag.
  Road(0);
  EXPECT_EQ(Shown(),
            (std::vector<std::string>{"TEXTURED.road", "TEXTURED*", "DETAIL.road", "DETAIL*", "PLAIN", "TEXTURED*"}));
  Road(2);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"TEXTURED*", "TEXTURED*", "DETAIL*", "DETAIL*", "PLAIN", "TEXTURED*"}));
  // At the track's end with walls and road untextured (and the accessory's
  // face on a variant, as the loader leaves it): every face back, every
  // variant gone from the registry.
  Road(0);
  // Passing through level 1 first means the detail wall's variant has been both textured and
  // untextured before it has to be given up.
  Walls(1);
  Walls(0);
  faces_[5].model->faces[0].material = QvMaterialFind("TEXTURED.lwall");
  // Called while road and walls are still at level 0, so the caller need not go back to level 2
  // first. It also returns the accessory's face, which the wall levels leave alone; a face left
  // behind would point to a variant no longer registered.
  RevertTrackTexturing();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"TEXTURED*", "TEXTURED*", "DETAIL*", "DETAIL*", "PLAIN", "TEXTURED*"}));
  for (const char* variant : {"TEXTURED.road", "DETAIL.road", "TEXTURED.lwall", "DETAIL.pwall"})
    EXPECT_EQ(QvMaterialFind(variant), nullptr) << variant;
}

// A car's space: a solid picture and one with a see-through (0) pixel.
TEST_F(RenderDetail, CarLevelsStripAndRestoreTheSpacesPictures) {
  qv_pixelmap* solid = QvPixelmapAllocate(QV_PMT_RGB_565, 2, 2, nullptr, 0);
  qv_pixelmap* holed = QvPixelmapAllocate(QV_PMT_RGB_565, 2, 2, nullptr, 0);
  // The fill is nonzero because a pixel of 0 counts as see-through.
  QvPixelmapFill(solid, 0x1234);
  QvPixelmapFill(holed, 0x1234);
  // Pixel coordinates are relative to the picture's origin, so subtracting the origin addresses
  // its first pixel.
  QvPixelmapPixelSet(holed, -holed->origin_x, -holed->origin_y, 0);
  EXPECT_FALSE(PixelmapHasHoles(solid));
  EXPECT_TRUE(PixelmapHasHoles(holed));
  tStorage_space space{};
  // The 2 and the 3 match the two pictures and three materials added below.
  InitStorageSpace(0, &space, 2, 0, 3, 0, 0);
  StoreAddPixelmap(&space, solid);
  StoreAddPixelmap(&space, holed);
  qv_material* body = Material("BODY", solid, QV_MATF_PRELIT);
  qv_material* grille = Material("GRILLE", holed, QV_MATF_PRELIT);
  qv_material* other = Material("OTHER", map_, QV_MATF_PRELIT);  // not the space's picture
  for (qv_material* m : {body, grille, other}) StoreAddMaterial(&space, m);
  // The steps form a chain, 2, 1, 0, 1, 2, 0, 2, in which each starts at the level the last one
  // ended on. The pictures are those expected after the step.
  const struct {
    int from, to;
    qv_pixelmap *body, *grille;
  } steps[] = {
      {2, 1, nullptr, holed},                                                  // level 1 keeps only pictures with holes
      {1, 0, nullptr, nullptr}, {0, 1, nullptr, holed}, {1, 2, solid, holed},  // everything back, as loaded
      {2, 0, nullptr, nullptr}, {0, 2, solid, holed},
  };
  for (const auto& step : steps) {
    // The new level is passed before the old one, the reverse of the order in the table.
    ChangeCarTexturingLevel(&space, step.to, step.from);
    EXPECT_EQ(body->colour_map, step.body) << step.from << " -> " << step.to;
    EXPECT_EQ(grille->colour_map, step.grille) << step.from << " -> " << step.to;
    EXPECT_EQ(other->colour_map, map_);
    // The prelit flag comes off together with the body's picture and returns with it.
    EXPECT_EQ((body->flags & QV_MATF_PRELIT) != 0, step.body != nullptr);
  }
  // The space goes first; the test then frees the two pictures itself.
  DisposeStorageSpace(&space);
  QvPixelmapFree(solid);
  QvPixelmapFree(holed);
}

// The option setters reach the race on show through the data hooks: the
// loaded cars of both spaces change level, the track's accessories hide.
TEST_F(RenderDetail, TheOptionSettersChangeTheLoadedCarsAndTrack) {
  qv_pixelmap* paint = QvPixelmapAllocate(QV_PMT_RGB_565, 2, 2, nullptr, 0);
  QvPixelmapFill(paint, 0x1234);
  qv_material* player = Material("PLAYER", paint, QV_MATF_PRELIT);
  qv_material* rival = Material("RIVAL", paint, QV_MATF_PRELIT);
  // Both global spaces hold the same picture, each with a material of its own, so a setter that
  // reached only one space would leave the other material unchanged.
  for (auto [space, m] : {std::pair{&gRace_car_storage, player}, {&gOpponent_car_storage, rival}}) {
    InitStorageSpace(0, space, 1, 0, 1, 0, 0);
    StoreAddPixelmap(space, paint);
    StoreAddMaterial(space, m);
  }
  qv_actor* track = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  qv_actor* sign = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  sign->identifier = QvResStrDup(sign, "&SIGN");
  QvActorAdd(track, sign);
  gProgram_state.track.world_actor = track;
  // The cars and the track are in place before the hooks are installed, as the setters below act
  // on them through these hooks.
  InstallAllHooks();

  SetCarTexturingLevel(0);
  EXPECT_EQ(player->colour_map, nullptr);
  EXPECT_EQ(rival->colour_map, nullptr);
  SetCarTexturingLevel(2);
  EXPECT_EQ(player->colour_map, paint);
  EXPECT_EQ(rival->colour_map, paint);
  SetAccessoryRendering(0);
  EXPECT_EQ(sign->render_style, QV_RSTYLE_NONE);
  SetAccessoryRendering(1);
  EXPECT_EQ(sign->render_style, QV_RSTYLE_FACES);

  // The hooks come off before the options are reset and the scene is freed, so that no later
  // option change reaches the track or the cars through them.
  ResetDataHooks();
  ResetRenderOptions();
  gProgram_state.track.world_actor = nullptr;
  QvActorFree(track);
  for (tStorage_space* space : {&gRace_car_storage, &gOpponent_car_storage}) {
    // These are globals, so they are emptied after disposal and a later test doesn't meet stale
    // contents. The shared picture is freed once, after both.
    DisposeStorageSpace(space);
    *space = {};
  }
  QvPixelmapFree(paint);
}

// The unbound track commands: faces and edges flip on the whole tree (a
// root that inherits its style takes faces first), and the track's materials
// go subdivided without flag 0x20 and back.
TEST_F(RenderDetail, TheTrackCommandsFlipStylesAndSubdivision) {
  qv_actor* track = QvActorAllocate(QV_ACTOR_MODEL, nullptr);
  track->model = Wall(detail_);
  qv_actor* hidden = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  // A hidden child must stay hidden through the flips, or toggling would bring out parts of the
  // track that were not on show.
  hidden->render_style = QV_RSTYLE_NONE;
  QvActorAdd(track, hidden);
  gProgram_state.track.world_actor = track;
  // The root's inherited style counts as faces, so the first flip gives edges. The second ends on
  // explicit faces, not on the inherited style it began with.
  ToggleTrackFaces();
  EXPECT_EQ(track->render_style, QV_RSTYLE_EDGES);
  EXPECT_EQ(hidden->render_style, QV_RSTYLE_NONE);
  ToggleTrackFaces();
  EXPECT_EQ(track->render_style, QV_RSTYLE_FACES);

  ClearTrackFlag20();
  // Masking both bits shows that exactly one is set: subdivision after the clear, wall detail
  // after the set.
  EXPECT_EQ(detail_->flags & (kMaterial_flag_wall_detail | QV_MATF_SUBDIVIDE), QV_MATF_SUBDIVIDE);
  EXPECT_EQ(detail_->subdivide_tolerance, 0);
  SetTrackFlag20();
  EXPECT_EQ(detail_->flags & (kMaterial_flag_wall_detail | QV_MATF_SUBDIVIDE), kMaterial_flag_wall_detail);
  gProgram_state.track.world_actor = nullptr;
  // The model is remembered before its actor is freed, because it has to be freed separately
  // afterwards.
  qv_model* model = track->model;
  QvActorFree(track);
  QvModelFree(model);
}

}  // namespace
