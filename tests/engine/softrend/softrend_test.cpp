// The software renderer driver: its objects and their queries, part
// addressing by token, the model matrix operations, the screen-depth bias
// and the "V1Buckets" draw of order-table entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/render/qv_renderer.h"
#include "support/scene_fixture.h"

namespace {

using fake_primitives::gLog;

// Tests the driver from the outside, through the dispatch tables of the facility, the renderer and
// the geometry formats, and checks the effects in r->state, the cache flags and the fake library's
// log. What the renderer does not hold itself is passed on to the primitive library, so many tests
// check which of the two answered. The last test starts without a library and shows that a
// renderer cannot be made until one is supplied. This helper copies a zero-terminated token list
// into a vector; a null list gives an empty one.
std::vector<int32_t> TokenList(const qv_value& v) {
  std::vector<int32_t> out;
  for (auto* p = static_cast<const int32_t*>(v.p); p && *p; ++p) out.push_back(*p);
  return out;
}

class SoftRend : public RendererTest {
 protected:
  // A failed query is reported but does not stop the test; the caller then goes on with the
  // initial value.
  qv_value Query(int32_t part, int32_t index, int32_t token) {
    qv_value v{};
    EXPECT_EQ(d->partQuery(r, part, index, &v, token), QV_OK);
    return v;
  }
};

TEST_F(SoftRend, FacilityAndRendererAnswerTheirPartLists) {
  qv_renderer_facility* f = r->facility;
  uint8_t buffer[128];
  qv_value v{};
  // The list is written into the caller's buffer and v points at it, so the buffer must outlive
  // the use of v.
  ASSERT_EQ(QvObj(f)->dispatch->queryBuffer(QvObj(f), &v, buffer, sizeof buffer, PARTS_TL), QV_OK);
  const std::vector<int32_t> six{CULL, SURFACE, MATRIX, ENABLE, LIGHT, CLIP};
  EXPECT_EQ(TokenList(v), six);
  ASSERT_EQ(QvObj(f)->dispatch->query(QvObj(f), &v, RENDERER_MAX_I32), QV_OK);
  EXPECT_EQ(v.i, 1);
  EXPECT_STREQ(QvObj(f)->dispatch->identifier(QvObj(f)), "Default-Renderer-Float");

  // The second, empty entry ends the list of questions.
  qv_token_value ask[2] = {{PARTS_TL, {}}, {}};
  size_t size = 0;
  ASSERT_EQ(QvObj(r)->dispatch->queryManySize(QvObj(r), &size, ask), QV_OK);
  // Six tokens take 6 * 4 = 24 bytes. The library's two and a closing zero take 12, rounded up to
  // 16.
  EXPECT_EQ(size, 24u + 16u);  // the library's rounded list plus our six
  ASSERT_EQ(QvObj(r)->dispatch->queryBuffer(QvObj(r), &v, buffer, size, PARTS_TL), QV_OK);
  std::vector<int32_t> all = six;
  all.push_back(PRIMITIVE);
  all.push_back(OUTPUT);
  EXPECT_EQ(TokenList(v), all);
  // One byte less than the size asked for is refused, so the reported size is the real minimum.
  EXPECT_EQ(QvObj(r)->dispatch->queryBuffer(QvObj(r), &v, buffer, size - 1, PARTS_TL), QV_ERR_BUFFER_SMALL);

  ASSERT_EQ(QvObj(r)->dispatch->query(QvObj(r), &v, PRIMITIVE_LIBRARY_O), QV_OK);
  EXPECT_EQ(v.p, r->library);
  // Checked before use, because a zero token would make the query below meaningless.
  ASSERT_NE(SoftRendPrimitiveStateToken(), 0);
  ASSERT_EQ(QvObj(r)->dispatch->query(QvObj(r), &v, SoftRendPrimitiveStateToken()), QV_OK);
  EXPECT_EQ(v.p, r->state.primitive);
  EXPECT_EQ(QvTokenType(SoftRendRecalcBitsToken()), UINT_32);
}

TEST_F(SoftRend, FacilityListsItsFormatsNewestFirstAndTheDeviceHoldsIt) {
  qv_object_container* f = QvContainer(r->facility);
  qv_object* found[8];
  int32_t n = 0;
  // Type 0 with no name and no token list filters nothing out, so everything in the container
  // comes back, up to the eight that found can hold.
  ASSERT_EQ(QvContainerDispatch(f)->findMany(f, found, 8, &n, 0, nullptr, nullptr), QV_OK);
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back(found[i]->dispatch->identifier(found[i]));
  EXPECT_EQ(names,
            (std::vector<std::string>{"Default-Renderer-Float", "V1Model", "Lighting", "Primitives", "V1Buckets"}));

  qv_device* dev = nullptr;
  ASSERT_EQ(QvDevFind(&dev, "SOFTRNDF"), QV_OK);
  qv_object* facility = nullptr;
  ASSERT_EQ(QvDevContainedFind(&facility, RENDERER_FACILITY, "Default-Renderer-Float", nullptr), QV_OK);
  // The search by name through the devices must reach the very object the renderer points to, not
  // a second facility.
  EXPECT_EQ(facility, QvObj(r->facility));
  EXPECT_EQ(facility->dispatch->device(facility), dev);

  qv_object* format = nullptr;
  ASSERT_EQ(QvContainerDispatch(f)->find(f, &format, GEOMETRY_V1_BUCKETS, nullptr, nullptr), QV_OK);
  qv_value v{};
  ASSERT_EQ(format->dispatch->query(format, &v, FACILITY_O), QV_OK);
  EXPECT_EQ(v.p, r->facility);
  // The format was found by its specific type, and it must answer to the general one as well.
  EXPECT_TRUE(format->dispatch->isType(format, GEOMETRY));
  EXPECT_EQ(format->dispatch->space(format), static_cast<int32_t>(sizeof(qv_geometry_format)));
}

TEST_F(SoftRend, PrimitivesFormatSupportsNothing) {
  qv_object* found = nullptr;
  ASSERT_EQ(QvContainerDispatch(QvContainer(r->facility))
                ->find(QvContainer(r->facility), &found, GEOMETRY_PRIMITIVES, nullptr, nullptr),
            QV_OK);
  auto* g = reinterpret_cast<qv_geometry_format*>(found);
  // Each slot holds a callable function that reports failure, so a caller gets an error code
  // instead of jumping through an empty slot.
  for (auto slot : reinterpret_cast<const qv_geometry_primitives_dispatch*>(g->head.dispatch)->unsupported)
    EXPECT_EQ(slot(g), QV_ERR_FAILED);
}

TEST_F(SoftRend, PartIndexCountsComeFromTheRendererOrItsLibrary) {
  struct Case {
    int32_t part;
    int32_t count;
  };
  // The first six parts are the facility's own. BOUNDS is not among them, so its count of 3 comes
  // from the library.
  for (Case c : {Case{CULL, 1}, {SURFACE, 1}, {MATRIX, 1}, {ENABLE, 1}, {LIGHT, 16}, {CLIP, 6}, {BOUNDS, 3}}) {
    int32_t n = 0;
    EXPECT_EQ(d->partIndexQuery(r, c.part, &n), QV_OK);
    EXPECT_EQ(n, c.count) << QvTokenIdentifier(c.part);
  }
  // A missing result pointer is turned down with an error instead of being written through.
  EXPECT_EQ(d->partIndexQuery(r, LIGHT, nullptr), QV_ERR_FAILED);
}

TEST_F(SoftRend, ParametersLandInTheStateRecordOrTheLibrary) {
  EXPECT_EQ(d->partSet(r, LIGHT, 2, COLOUR_RGB, QvValueInt(0x123456)), QV_OK);
  EXPECT_EQ(r->state.lights[2].colour, 0x123456u);
  EXPECT_EQ(Query(LIGHT, 2, COLOUR_RGB).u, 0x123456u);
  // Index 16 is past the light table: the library's state takes it.
  EXPECT_EQ(d->partSet(r, LIGHT, 16, COLOUR_RGB, QvValueInt(7)), QV_ERR_TOKEN_UNKNOWN);
  // Checks that the index did not wrap round: 16 masked to four bits would have hit light 0.
  for (const qv_state_light& l : r->state.lights) EXPECT_NE(l.colour, 7u);
  EXPECT_EQ(d->partSet(r, PRIMITIVE, 0, SMOOTH_B, QvValueInt(1)), QV_OK);
  EXPECT_EQ(fake_primitives::PrimitiveOf(r->state.primitive).Find(SMOOTH_B)->v.i, 1);

  const qv_vector4 plane{{0, 1, 0, 5}};
  EXPECT_EQ(d->partSet(r, CLIP, 5, PLANE_V4_F, QvValuePointer(&plane)), QV_OK);
  EXPECT_FLOAT_EQ(r->state.clips[5].plane.v[3], 5.0f);
  // 16.16 fixed point: 0x10000 is 1.0 and 0x20000 is 2.0, stored in the record as floats.
  const int32_t fixed_plane[4] = {0, 0, 0x10000, 0x20000};
  EXPECT_EQ(d->partSet(r, CLIP, 1, PLANE_V4_X, QvValuePointer(fixed_plane)), QV_OK);
  EXPECT_FLOAT_EQ(r->state.clips[1].plane.v[3], 2.0f);

  EXPECT_EQ(d->partSet(r, ENABLE, 0, CULL_B, QvValueInt(1)), QV_OK);
  // The default 0x2A gains bit 0 for culling and becomes 0x2B. Switching rendering off below
  // removes 0x20 and leaves 0x0B, so the other switches are untouched.
  EXPECT_EQ(r->state.enable.enables, 0x2Bu);
  EXPECT_EQ(Query(ENABLE, 0, TRANSFORM_B).i, 1);
  EXPECT_EQ(d->partSet(r, ENABLE, 0, RENDER_B, QvValueInt(0)), QV_OK);
  EXPECT_EQ(r->state.enable.enables, 0x0Bu);

  EXPECT_EQ(d->partSet(r, SURFACE, 0, OPACITY_X, QvValueInt(0x8000)), QV_OK);
  // Written in fixed point and read as a float: both tokens reach one field, and 0x8000 / 0x10000
  // = 0.5.
  EXPECT_FLOAT_EQ(Query(SURFACE, 0, OPACITY_F).f, 0.5f);
  EXPECT_EQ(d->partSet(r, SURFACE, 0, BLEND_B, QvValueInt(1)), QV_ERR_TOKEN_UNKNOWN);
}

TEST_F(SoftRend, QueryAllLeavesOutColourAndFixedTwins) {
  size_t size = 0;
  // The size is asked for first, because the buffer has to hold the values and the closing empty
  // entry that ends the loop below.
  ASSERT_EQ(d->partQueryAllSize(r, SURFACE, 0, &size), QV_OK);
  std::vector<uint8_t> buffer(size);
  auto* tv = reinterpret_cast<qv_token_value*>(buffer.data());
  ASSERT_EQ(d->partQueryAll(r, SURFACE, 0, tv, size), QV_OK);
  std::vector<int32_t> tokens;
  for (; tv->t; ++tv) tokens.push_back(tv->t);
  // The order is checked too. OPACITY_X is left out because OPACITY_F already gives the same
  // field.
  EXPECT_EQ(tokens, (std::vector<int32_t>{OPACITY_F, AMBIENT_F, DIFFUSE_F, SPECULAR_F, SPECULAR_POWER_F, LIGHTING_B,
                                          FORCE_FRONT_B, COLOUR_SOURCE_T, MAPPING_SOURCE_T, MAP_MATRIX_M23_F}));
}

TEST_F(SoftRend, ChangesInvalidateWhatDependsOnThem) {
  r->state.derived.lists_valid = 1;
  // Every flag starts raised, so a flag that is 0 afterwards was cleared by the change under test.
  gQvSoftRendCaches = {1, 1, 1, 1};
  d->partSet(r, SURFACE, 0, OPACITY_F, QvValueFloat(0.5f));
  // Opacity is no input to the lists, so they stay valid; the cull type set next is one, and
  // clears them.
  EXPECT_EQ(r->state.derived.lists_valid, 1);
  d->partSet(r, CULL, 0, TYPE_T, QvValueInt(TWO_SIDED));
  EXPECT_EQ(r->state.derived.lists_valid, 0);
  EXPECT_EQ(gQvSoftRendCaches.matrix_valid, 1);

  qv_matrix34 m;
  QvMatrix34Identity(&m);
  m.m[3][2] = -5;
  EXPECT_EQ(Query(MATRIX, 0, MODEL_TO_VIEW_HINT_T).i, LENGTH_PRESERVING);
  d->partSet(r, MATRIX, 0, MODEL_TO_VIEW_M34_F, QvValuePointer(&m));
  // Nothing is known about a matrix handed in from outside, so the claim that it preserves lengths
  // is dropped, even though this one is a plain translation.
  EXPECT_EQ(Query(MATRIX, 0, MODEL_TO_VIEW_HINT_T).i, NONE);
  EXPECT_EQ(gQvSoftRendCaches.matrix_valid, 0);
  EXPECT_EQ(gQvSoftRendCaches.model_to_screen_valid, 0);
  // The lights' clip data hangs on the projection and not on the model matrix, so it survives here
  // and is cleared by the projection change below.
  EXPECT_EQ(gQvSoftRendCaches.light_clip_valid, 1);

  gQvSoftRendCaches = {1, 1, 1, 1};
  qv_matrix4 p;
  QvMatrix4Identity(&p);
  d->partSet(r, MATRIX, 0, VIEW_TO_SCREEN_M4_F, QvValuePointer(&p));
  EXPECT_EQ(r->state.matrix.view_to_screen_hint, NONE);
  EXPECT_EQ(gQvSoftRendCaches.light_clip_valid, 0);
  // The inverse is made from the model matrix alone, so a new projection leaves it valid.
  EXPECT_EQ(gQvSoftRendCaches.inverse_model_to_view_valid, 1);
}

TEST_F(SoftRend, ModelMatrixOperations) {
  qv_matrix34 t;
  QvMatrix34Identity(&t);
  t.m[3][0] = 2;
  d->modelMul(r, &t);
  d->modelMul(r, &t);
  // Two moves of 2 add up to 4, and the inversion below turns that into -4.
  EXPECT_FLOAT_EQ(r->state.matrix.model_to_view.m[3][0], 4.0f);
  EXPECT_EQ(r->state.matrix.model_to_view_hint, NONE);
  d->modelInvert(r);
  EXPECT_FLOAT_EQ(r->state.matrix.model_to_view.m[3][0], -4.0f);

  // Four rows of three values in 16.16 fixed point. The last row is the translation, here 3 along
  // Y, so X stays at -4.
  const int32_t fixed[12] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000, 0, 0x30000, 0};
  d->modelMulFixed(r, fixed);
  EXPECT_FLOAT_EQ(r->state.matrix.model_to_view.m[3][1], 3.0f);

  // The call starts from the matrix on top of the stack, so it fails while nothing has been
  // pushed.
  EXPECT_EQ(d->modelPopPushMul(r, &t), QV_ERR_STACK_EMPTY);
  d->statePush(r, QV_PART_MATRIX);
  d->modelMul(r, &t);
  ASSERT_EQ(d->modelPopPushMul(r, &t), QV_OK);  // from the saved matrix, not the current one
  // The saved X is -4, and -4 + 2 = -2. Starting from the current matrix, already at -2, would
  // have given 0.
  EXPECT_FLOAT_EQ(r->state.matrix.model_to_view.m[3][0], -2.0f);
}

TEST_F(SoftRend, ScreenDepthBiasByLevel) {
  const float expected[] = {0, -1.5f, -3, -4.5f, -6, -7.5f, -9, 0, 0, 0};
  for (uint32_t level = 0; level < 10; ++level) {
    SoftRendScreenZBiasSet(level);
    EXPECT_FLOAT_EQ(SoftRendScreenZBias(), expected[level]) << level;
  }
  // The level is set without naming a renderer, so it is put back here instead of being left for
  // later tests.
  SoftRendScreenZBiasSet(0);
}

TEST_F(SoftRend, FlushAndBuffersGoToTheLibrary) {
  EXPECT_EQ(d->flush(r, 1), QV_OK);
  EXPECT_EQ(gLog.flushes, 1);
  qv_buffer_stored* b = nullptr;
  ASSERT_EQ(d->bufferStoredNew(r, &b, COLOUR_MAP_O, nullptr, nullptr), QV_OK);
  // The kind of buffer asked for must reach the library unchanged.
  EXPECT_EQ(fake_primitives::BufferOf(b)->use, COLOUR_MAP_O);
}

TEST_F(SoftRend, V1BucketsBeginsABlockAtEachChangeOfStoredState) {
  // Two stored states that differ in primitive colour, 1 in a and 2 in b, so the log shows which
  // one was in force for each block.
  qv_renderer_state_stored *a = nullptr, *b = nullptr;
  d->partSet(r, PRIMITIVE, 0, COLOUR_RGB, QvValueInt(1));
  ASSERT_EQ(d->stateStoredNew(r, &a, kQvPartsStored, nullptr), QV_OK);
  d->partSet(r, PRIMITIVE, 0, COLOUR_RGB, QvValueInt(2));
  ASSERT_EQ(d->stateStoredNew(r, &b, kQvPartsStored, nullptr), QV_OK);

  qv_screen_vertex v[6]{};
  // Numbers the vertices, so each triangle can be told apart in the log by its index.
  for (int i = 0; i < 6; ++i) v[i].w[0].i = i;
  // Bucket 1 (far) holds a, a, b; bucket 0 (near) holds b, a.
  qv_bucket_entry e[5] = {
      {&e[1], TRIANGLE, a, {&v[0], &v[0], &v[0]}},   {&e[2], TRIANGLE, a, {&v[1], &v[1], &v[1]}},
      {nullptr, TRIANGLE, b, {&v[2], &v[2], &v[2]}}, {&e[4], TRIANGLE, b, {&v[3], &v[3], &v[3]}},
      {nullptr, TRIANGLE, a, {&v[4], &v[4], &v[4]}},
  };
  // Each bucket is the head of a chain linked through the entries' first field. The array is drawn
  // from its last bucket to its first, which puts far before near.
  qv_bucket_entry* buckets[2] = {&e[3], &e[0]};
  qv_object* found = nullptr;
  QvContainerDispatch(QvContainer(r->facility))
      ->find(QvContainer(r->facility), &found, GEOMETRY_V1_BUCKETS, nullptr, nullptr);
  auto* g = reinterpret_cast<qv_geometry_format*>(found);
  // Drops what the set-up may have logged, so only the draw itself is compared.
  gLog.events.clear();
  EXPECT_EQ(reinterpret_cast<const qv_geometry_v1_buckets_dispatch*>(g->head.dispatch)->render(g, r, buckets, 2),
            QV_OK);
  // Five entries make three blocks. The two b entries share one although they lie in different
  // buckets, while the final a needs a new one, because only the state just before it counts.
  const std::vector<std::string> expected{"begin 267 sort 0 colour 1", "draw 0 0 0", "draw 1 1 1", "end",
                                          "begin 267 sort 0 colour 2", "draw 2 2 2", "draw 3 3 3", "end",
                                          "begin 267 sort 0 colour 1", "draw 4 4 4", "end"};
  EXPECT_EQ(gLog.events, expected);
  // The state of the last block remains recorded as restored after the draw.
  EXPECT_EQ(r->last_restored, a);
}

using SoftRendWithoutLibrary = EngineTest;

TEST_F(SoftRendWithoutLibrary, NoRendererWithoutAPrimitiveLibrary) {
  ASSERT_EQ(QvDevAddStatic(nullptr, SoftRendDriverBegin, nullptr), QV_OK);
  qv_object* facility = nullptr;
  // The facility exists without a library; only making a renderer needs one.
  ASSERT_EQ(QvRendererFacilityFind(&facility, nullptr, FLOAT), QV_OK);
  auto* f = reinterpret_cast<qv_renderer_facility*>(facility);
  qv_renderer* r = nullptr;
  qv_token_value none[1] = {};
  EXPECT_EQ(QvRendererFacilityDispatch(f)->rendererNew(f, &r, none), QV_ERR_FAILED);
  EXPECT_EQ(r, nullptr);
  // The failed attempt must not be counted, or it would use up the facility's limit of one
  // renderer.
  EXPECT_EQ(f->renderers, 0);

  // A library handed over in the list needs no search.
  using namespace fake_primitives;
  fake_primitives::Obj* lib = New(QvFwAnchor(), "private", PRIMITIVE_LIBRARY, &kLibraryTable.container.object, nullptr);
  // This test builds the library object by hand, so it also has to set up the template that the
  // library's queries use.
  gTemplate = QvTVTemplateAllocate(lib, gEntries, static_cast<int>(std::size(gEntries)));
  qv_token_value given[2] = {{PRIMITIVE_LIBRARY_O, QvValuePointer(lib)}, {}};
  ASSERT_EQ(QvRendererFacilityDispatch(f)->rendererNew(f, &r, given), QV_OK);
  EXPECT_EQ(static_cast<void*>(r->library), lib);
  // The count rises with a successful renderer and drops again when it is freed, which makes room
  // for another.
  EXPECT_EQ(f->renderers, 1);
  QvObj(r)->dispatch->free(QvObj(r));
  EXPECT_EQ(f->renderers, 0);
}

}  // namespace
