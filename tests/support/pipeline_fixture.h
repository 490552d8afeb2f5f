// A geometry-pipeline context over a small hand-made group, with renderer
// values at their defaults, unit component ranges and a block that records
// what reaches it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "engine/softrend/pipeline_local.h"

// Lets a test push triangles through pipeline filters by hand and look at what comes out. SetUp
// points the global gQvPipe at the fixture's own state and block, Group adds the vertex, use-count
// and screen arrays, and Run hands one triangle to a filter with block_ next in the chain. The
// block's draw callback, Record, appends what it gets to the list behind Drawn(). Since gQvPipe
// holds pointers into the fixture, its members must stay in place while a filter runs.
class PipelineTest : public ::testing::Test {
 protected:
  using Primitive = std::vector<qv_screen_vertex>;

  void SetUp() override {
    gQvPipe = {};
    gQvSoftRendCaches = {};
    SoftRendScreenZBiasSet(0);
    state_ = {};
    QvMatrix34Identity(&state_.matrix.model_to_view);
    QvMatrix4Identity(&state_.matrix.view_to_screen);
    QvMatrix34Identity(&state_.matrix.view_to_environment);
    QvMatrix23Identity(&state_.surface.map_matrix);
    state_.matrix.model_to_view_hint = LENGTH_PRESERVING;
    state_.matrix.view_to_screen_hint = PARALLEL;
    state_.matrix.view_to_environment_hint = DONT_CARE;
    state_.surface.mapping_source = GEOMETRY_MAP;
    state_.surface.colour_source = SURFACE;
    state_.surface.diffuse = 1;
    state_.surface.power = 20;
    for (qv_state_light& l : state_.lights) l = {NONE, MODEL, {}, {}, 0, 0, 0, 0, 1, 0};
    for (qv_state_clip& c : state_.clips) c = {NONE, {{0, 0, -1, 0}}};
    offsets_.fill(0);
    scales_.fill(1);
    block_ = {};
    block_.draw = Record;
    gQvPipe.state = &state_;
    gQvPipe.derived = &state_.derived;
    gQvPipe.block = &block_;
    // The bounds start inverted, min above max, so that the first x to widen them, say 5, makes
    // both min_x and max_x 5.
    gQvPipe.min_x = gQvPipe.min_y = 1e30f;
    gQvPipe.max_x = gQvPipe.max_y = -1e30f;
    Drawn().clear();
  }

  void TearDown() override { SoftRendScreenZBiasSet(0); }

  // Component set-up for the block's masks and the fixture's ranges.
  void Components() { QvPipeComponentSetup(&state_.derived, &block_, offsets_.data(), scales_.data()); }

  // A group of the given model points, each used by one face.
  void Group(const std::vector<qv_vector3>& points) {
    // Resizing may move the arrays, so every pointer in gQvPipe and group_ is set again after it.
    // The count is narrowed to 16 bits, which limits a group to 65535 points.
    vertices_.assign(points.size(), qv_prepared_vertex{});
    for (size_t i = 0; i < points.size(); i++) {
      vertices_[i].p = points[i];
      vertices_[i].n = {{0, 0, 1}};
    }
    screen_.assign(points.size(), qv_screen_vertex{});
    uses_.assign(points.size(), 1);
    group_ = {};
    group_.vertices = vertices_.data();
    group_.nvertices = uint16_t(points.size());
    gQvPipe.group = &group_;
    gQvPipe.use_counts = uses_.data();
    gQvPipe.screen = screen_.data();
  }

  // A clip-space vertex with its outcode.
  static qv_screen_vertex Clip(qv_scalar x, qv_scalar y, qv_scalar z, qv_scalar w, qv_scalar u = 0) {
    qv_screen_vertex v{};
    v.w[QV_SV_X].f = x;
    v.w[QV_SV_Y].f = y;
    v.w[QV_SV_Z].f = z;
    v.w[QV_SV_W].f = w;
    v.w[QV_SV_U].f = u;
    // Taken last, from the finished position; a test that changes the position afterwards must
    // work the outcode out again.
    v.w[QV_SV_FLAGS].u = QvPipeOutcode(&v);
    return v;
  }

  // Runs one filter on a triangle into the recording block.
  void Run(qv_pipe_filter_fn fn, qv_screen_vertex* a, qv_screen_vertex* b, qv_screen_vertex* c,
           const qv_prepared_face* face = nullptr, qv_pipe_face_record rec = {}) {
    const qv_chain_entry entry = {QvPipeFilterEntry(fn), &block_};
    // The record is this call's own copy, so the caller doesn't see what a filter changes in it.
    fn(&entry, a, b, c, face, &rec);
  }
  static qv_pipe_face_record RecordFor(const qv_screen_vertex& a, const qv_screen_vertex& b,
                                       const qv_screen_vertex& c) {
    // A bit set in any one corner reaches the record: words 1, 4 and 0 give 5 before the mask.
    const uint32_t o = a.w[0].u | b.w[0].u | c.w[0].u;
    return {uint16_t(o & QV_SVF_OUTSIDE_MASK), QV_PFR_VISIBLE | QV_PFR_CLIP, 0};
  }

  static std::vector<Primitive>& Drawn() {
    static std::vector<Primitive> drawn;
    return drawn;
  }
  static void Record(qv_primitive_block*, const qv_screen_vertex* a, const qv_screen_vertex* b,
                     const qv_screen_vertex* c) {
    Primitive p;
    for (const qv_screen_vertex* v : {a, b, c}) {
      // Null corners are skipped, so the primitive's size tells how many vertices the filter
      // passed on.
      if (v) p.push_back(*v);
    }
    Drawn().push_back(p);
  }

  qv_renderer_state state_;
  std::array<qv_scalar, QV_SV_WORDS> offsets_, scales_;
  qv_primitive_block block_;
  std::vector<qv_prepared_vertex> vertices_;
  std::vector<qv_screen_vertex> screen_;
  std::vector<uint8_t> uses_;
  qv_prepared_group group_;
};
