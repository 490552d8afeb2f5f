// Renderer state: defaults, the part-mask copy rules, the 32-deep stack and
// stored states.
#include <gtest/gtest.h>

#include <cfloat>

#include "engine/render/qv_renderer.h"
#include "support/scene_fixture.h"

namespace {

// Drives the renderer's state through its dispatch table d and looks at the record r->state
// directly. Parts are chosen by bit masks, and the same masks steer the stack, the stored states
// and the return to defaults. Most parts live in the record itself, but the primitive part belongs
// to the library and is reached through a pointer, so the colour helpers go through partSet and
// partQuery. Several tests first raise cache or list flags by hand, so that a later clearing can
// be seen.
class RendererState : public RendererTest {
 protected:
  void SetColour(int32_t colour) { d->partSet(r, PRIMITIVE, 0, COLOUR_RGB, QvValueInt(colour)); }
  int32_t Colour() {
    qv_value v{};
    d->partQuery(r, PRIMITIVE, 0, &v, COLOUR_RGB);
    return v.i;
  }
};

TEST_F(RendererState, ANewRendererHoldsTheDefaults) {
  const qv_renderer_state& s = r->state;
  EXPECT_EQ(s.owner, r);
  // The live state adds the library's two bits to the defaults; the default_state checked below
  // has neither these bits nor an owner.
  EXPECT_EQ(s.valid_parts, kQvPartsDefault | fake_primitives::kPrimitiveBit | fake_primitives::kOutputBit);
  EXPECT_EQ(s.cull.type, NONE);
  EXPECT_EQ(s.cull.space, MODEL);
  EXPECT_EQ(s.surface.colour, 0xFFFFFFu);
  EXPECT_FLOAT_EQ(s.surface.opacity, 1.0f);
  EXPECT_FLOAT_EQ(s.surface.diffuse, 0.75f);
  EXPECT_FLOAT_EQ(s.surface.power, 20.0f);
  EXPECT_EQ(s.surface.colour_source, SURFACE);
  EXPECT_EQ(s.surface.mapping_source, GEOMETRY_MAP);
  EXPECT_EQ(s.lights[15].colour, 0x1554u);
  EXPECT_FLOAT_EQ(s.lights[0].spot_outer, 3640.0f);
  EXPECT_FLOAT_EQ(s.clips[3].plane.v[2], -1.0f);
  EXPECT_EQ(s.matrix.model_to_view_hint, LENGTH_PRESERVING);
  EXPECT_EQ(s.matrix.view_to_screen_hint, PARALLEL);
  // Minimum above maximum marks an empty rectangle: the first point merged in replaces both.
  EXPECT_EQ(s.bounds.min.v[0], FLT_MAX);
  EXPECT_EQ(s.bounds.max.v[1], -FLT_MAX);
  EXPECT_EQ(s.enable.enables, 0x2Au);
  EXPECT_EQ(s.hidden_surface.type, NONE);
  EXPECT_EQ(r->default_state->owner, nullptr);
  EXPECT_EQ(r->default_state->valid_parts, kQvPartsDefault);
}

TEST_F(RendererState, MatrixPushAndPopRestoreTheModelMatrixAndInvalidateCaches) {
  qv_matrix34 t;
  QvMatrix34Identity(&t);
  t.m[3][2] = 3;
  const qv_state_matrix before = r->state.matrix;
  ASSERT_EQ(d->statePush(r, QV_PART_MATRIX), QV_OK);
  d->modelMul(r, &t);
  EXPECT_EQ(r->state.matrix.model_to_view_hint, NONE);
  // All flags go up just before the pop, so the zeros below can only come from the pop and not
  // from modelMul.
  gQvSoftRendCaches = {1, 1, 1, 1};
  ASSERT_EQ(d->statePop(r, QV_PART_MATRIX), QV_OK);
  // The whole part is compared, so the hint must return as well, from NONE to LENGTH_PRESERVING.
  EXPECT_EQ(std::memcmp(&r->state.matrix, &before, sizeof before), 0);
  EXPECT_EQ(gQvSoftRendCaches.matrix_valid, 0);
  EXPECT_EQ(gQvSoftRendCaches.inverse_model_to_view_valid, 0);
  EXPECT_EQ(gQvSoftRendCaches.model_to_screen_valid, 0);
  // The popped entry is also marked as holding nothing.
  EXPECT_EQ(r->stack[0].valid_parts, 0u);
  EXPECT_EQ(r->stack_depth, 0);
}

TEST_F(RendererState, TheStackHoldsThirtyTwoEntries) {
  for (int i = 0; i < kQvStateStackDepth; ++i) ASSERT_EQ(d->statePush(r, QV_PART_SURFACE), QV_OK);
  // The push beyond the last entry fails and leaves the depth alone, so the same number of pops
  // still succeeds.
  EXPECT_EQ(d->statePush(r, QV_PART_SURFACE), QV_ERR_BUFFER_SMALL);
  EXPECT_EQ(r->stack_depth, kQvStateStackDepth);
  for (int i = 0; i < kQvStateStackDepth; ++i) ASSERT_EQ(d->statePop(r, QV_PART_SURFACE), QV_OK);
  EXPECT_EQ(d->statePop(r, QV_PART_SURFACE), QV_ERR_STACK_EMPTY);
  EXPECT_EQ(r->stack_depth, 0);
}

TEST_F(RendererState, ThePrimitivePartRidesTheStack) {
  SetColour(5);
  ASSERT_EQ(d->statePush(r, QV_PART_PRIMITIVE), QV_OK);
  // Changes the live state only. If the entry merely shared the pointer, the pop would bring back
  // 9 instead of 5.
  SetColour(9);
  ASSERT_NE(r->stack[0].primitive, nullptr);  // the entry got a state of its own
  ASSERT_EQ(d->statePop(r, QV_PART_PRIMITIVE), QV_OK);
  EXPECT_EQ(Colour(), 5);
  d->statePush(r, QV_PART_SURFACE);  // the primitive part stays as it is
  SetColour(11);
  d->statePop(r, QV_PART_SURFACE);
  EXPECT_EQ(Colour(), 11);
}

TEST_F(RendererState, StoredStatesKeepOnlyCullSurfaceDerivedAndPrimitive) {
  qv_renderer_state_stored* s = nullptr;
  ASSERT_EQ(d->stateStoredNew(r, &s, QV_PART_MATRIX, nullptr), QV_OK);
  EXPECT_EQ(s->valid_parts, 0u);  // MATRIX is not kept
  d->stateSave(r, s, QV_PART_MATRIX | QV_PART_LIGHT);
  EXPECT_EQ(s->valid_parts, 0u);
  qv_value v{};
  ASSERT_EQ(QvObj(s)->dispatch->query(QvObj(s), &v, RENDERER_O), QV_OK);
  EXPECT_EQ(v.p, r);
  EXPECT_STREQ(QvObj(s)->dispatch->identifier(QvObj(s)), "Renderer-State-Stored");

  d->partSet(r, SURFACE, 0, AMBIENT_F, QvValueFloat(0.25f));
  SetColour(3);
  // All bits are asked for, but the mask is cut down to the parts a stored state keeps.
  d->stateSave(r, s, 0xFFFFFFFF);
  EXPECT_EQ(s->valid_parts, kQvPartsStored);
  EXPECT_FLOAT_EQ(s->surface.ambient, 0.25f);
  ASSERT_NE(s->primitive, nullptr);
  // The stored state holds its primitive state as a resource child of its own.
  EXPECT_EQ(QvResIsChild(s, s->primitive), 1);
  QvObj(s)->dispatch->free(QvObj(s));
}

TEST_F(RendererState, RestoringSurfaceAloneClearsTheListsFlag) {
  qv_renderer_state_stored* s = nullptr;
  d->partSet(r, SURFACE, 0, DIFFUSE_F, QvValueFloat(0.5f));
  r->state.derived.lists_valid = 1;
  // An arbitrary mark, to follow the derived part through save, default and restore.
  r->state.derived.component_scales[3] = 7;
  ASSERT_EQ(d->stateStoredNew(r, &s, kQvPartsMaterial, nullptr), QV_OK);
  EXPECT_EQ(s->valid_parts, kQvPartsStored);
  EXPECT_EQ(s->derived.lists_valid, 1);
  // Puts diffuse back to 0.75, so the 0.5 seen after the restore must come from the stored state.
  d->stateDefault(r, 0xFFFFFFFF);
  EXPECT_FLOAT_EQ(r->state.surface.diffuse, 0.75f);

  r->state.derived.lists_valid = 1;
  d->stateRestore(r, s, QV_PART_SURFACE);
  EXPECT_FLOAT_EQ(r->state.surface.diffuse, 0.5f);
  EXPECT_EQ(r->state.derived.component_scales[3], 7);  // the set-up came along
  // The lists depend on the cull part too, so a surface restored without it cannot vouch for them.
  // With both parts restored, the stored flag is taken over.
  EXPECT_EQ(r->state.derived.lists_valid, 0);
  EXPECT_EQ(r->last_restored, s);

  d->stateRestore(r, s, QV_PART_SURFACE | QV_PART_CULL);
  EXPECT_EQ(r->state.derived.lists_valid, 1);  // taken from the stored state
}

TEST_F(RendererState, DefaultOfBoundsEmptiesTheRectangle) {
  // One point serves as both corners, which gives a rectangle that is not empty before the reset.
  const qv_vector2 p{{10, 20}};
  d->partSet(r, BOUNDS, 0, MIN_V2_F, QvValuePointer(&p));
  d->partSet(r, BOUNDS, 0, MAX_V2_F, QvValuePointer(&p));
  d->partSet(r, SURFACE, 0, AMBIENT_F, QvValueFloat(0.5f));
  ASSERT_EQ(d->stateDefault(r, QV_PART_BOUNDS), QV_OK);
  EXPECT_EQ(r->state.bounds.min.v[0], FLT_MAX);
  EXPECT_EQ(r->state.bounds.max.v[0], -FLT_MAX);
  EXPECT_FLOAT_EQ(r->state.surface.ambient, 0.5f);
}

TEST_F(RendererState, DefaultOfThePrimitivePartResetsTheLibraryState) {
  SetColour(4);
  d->stateDefault(r, QV_PART_PRIMITIVE);
  // The entry is gone from the library's state altogether, rather than set to some default colour.
  EXPECT_EQ(fake_primitives::PrimitiveOf(r->state.primitive).Find(COLOUR_RGB), nullptr);
}

TEST_F(RendererState, MaskOfPartTokens) {
  struct Case {
    std::vector<int32_t> tokens;
    uint32_t mask;
  };
  // Each token adds its part's bit: LIGHT and CLIP together make 0x18. BOUNDS adds nothing here,
  // yet the call still succeeds.
  const Case cases[] = {
      {{LIGHT, CLIP}, 0x18},
      {{CULL, SURFACE, MATRIX, ENABLE}, 0x47},
      {{PRIMITIVE, BOUNDS}, fake_primitives::kPrimitiveBit},
      {{OUTPUT}, fake_primitives::kOutputBit},
  };
  for (const Case& c : cases) {
    uint32_t m = 0;
    // The token lists have no closing zero, so the count tells the call where to stop.
    EXPECT_EQ(d->stateMask(r, &m, c.tokens.data(), static_cast<int>(c.tokens.size())), QV_OK);
    EXPECT_EQ(m, c.mask);
  }
}

}  // namespace
