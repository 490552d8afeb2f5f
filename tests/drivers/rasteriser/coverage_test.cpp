// Which pixels a triangle covers: sub-pixel edges, the top-left rule, shared
// edges drawn once, clipping to the target and bad input dropped.
#include <cmath>

#include "raster_fixture.h"

namespace {

// An 8-bit target whose blend table adds one to the destination, so each pixel
// holds the number of times it was written.
struct CountingTarget : Target {
  std::vector<uint8_t> add_one = MakeTable(256, [](int, int d) { return d < 255 ? d + 1 : 255; });
  RasterSurface table = TableSurface(add_one, 256);
  CountingTarget(int width, int height) : Target(width, height, true) {
    state.depth_test = state.depth_write = false;
    state.blend = true;
    state.blend_table = &table;
  }
  int Total() {
    int n = 0;
    for (auto p : Pixels()) n += p;
    return n;
  }
};

TEST(RasterCoverage, RightTriangleLeavesItsHypotenuseToTheNeighbour) {
  CountingTarget t(8, 8);
  DrawAll(t.state, {{0, 0}, {8, 0}, {0, 8}});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(t.Index(x, y), x + y <= 6 ? 1 : 0) << x << "," << y;
  EXPECT_TRUE(t.BordersIntact());
}

TEST(RasterCoverage, QuadSplitInTwoCoversEachPixelOnce) {
  // Edges on pixel centres: the left and top edges are in, the right and bottom out.
  for (bool flip : {false, true}) {
    CountingTarget t(12, 10);
    const V a{1.5f, 1.5f}, b{9.5f, 1.5f}, c{9.5f, 7.5f}, d{1.5f, 7.5f};
    if (flip)
      DrawAll(t.state, {a, b, d, b, c, d});  // the other diagonal, other winding
    else
      DrawAll(t.state, {a, b, c, a, c, d});
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 12; ++x)
        EXPECT_EQ(t.Index(x, y), (x >= 1 && x <= 8 && y >= 1 && y <= 6) ? 1 : 0) << x << "," << y << " flip " << flip;
  }
}

TEST(RasterCoverage, FanAroundACentreDrawsTheWholePolygonOnce) {
  CountingTarget t(20, 20);
  const double cx = 9.3, cy = 10.7, radius = 8.1;
  constexpr int kSpokes = 7;
  std::vector<V> verts;
  double px[kSpokes], py[kSpokes];
  for (int i = 0; i < kSpokes; ++i) {
    px[i] = cx + radius * std::cos(i * 2 * M_PI / kSpokes + 0.3);
    py[i] = cy + radius * std::sin(i * 2 * M_PI / kSpokes + 0.3);
  }
  for (int i = 0; i < kSpokes; ++i) {
    const int j = (i + 1) % kSpokes;
    verts.push_back({float(cx), float(cy)});
    verts.push_back({float(px[i]), float(py[i])});
    verts.push_back({float(px[j]), float(py[j])});
  }
  DrawAll(t.state, verts);
  int inside_pixels = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      // Signed distance of the pixel centre to the closest polygon edge (snapped positions differ by < 1/32).
      double margin = 1e9;
      for (int i = 0; i < kSpokes; ++i) {
        const int j = (i + 1) % kSpokes;
        const double ex = px[j] - px[i], ey = py[j] - py[i], len = std::hypot(ex, ey);
        margin = std::min(margin, (ex * (y + 0.5 - py[i]) - ey * (x + 0.5 - px[i])) / len);
      }
      EXPECT_LE(t.Index(x, y), 1) << x << "," << y;
      if (margin > 0.05) {
        EXPECT_EQ(t.Index(x, y), 1) << x << "," << y;
      }
      if (margin < -0.05) {
        EXPECT_EQ(t.Index(x, y), 0) << x << "," << y;
      }
      inside_pixels += margin > 0.05;
    }
  EXPECT_GT(inside_pixels, 150);
}

TEST(RasterCoverage, JitteredMeshHasNoGapsOrOverlaps) {
  // A 5x4 grid of quads with fractional, jittered shared corners, each quad split in two.
  CountingTarget t(32, 32);
  constexpr int kCols = 6, kRows = 5;
  V grid[kRows][kCols];
  Lcg rng{7};
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) {
      const bool edge_c = c == 0 || c == kCols - 1, edge_r = r == 0 || r == kRows - 1;
      grid[r][c] = V{2.0f + c * 5.5f + (edge_c ? 0.0f : rng.Next() * 2.4f - 1.2f),
                     3.0f + r * 6.25f + (edge_r ? 0.0f : rng.Next() * 2.4f - 1.2f)};
    }
  std::vector<V> verts;
  for (int r = 0; r + 1 < kRows; ++r)
    for (int c = 0; c + 1 < kCols; ++c) {
      const V &a = grid[r][c], &b = grid[r][c + 1], &d = grid[r + 1][c], &e = grid[r + 1][c + 1];
      verts.insert(verts.end(), {a, b, e, a, e, d});
    }
  DrawAll(t.state, verts);
  // The outline is the rectangle [2, 29.5) x [3, 28): every centre inside it is drawn once.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const bool inside = x + 0.5 >= 2 && x + 0.5 < 29.5 && y + 0.5 >= 3 && y + 0.5 < 28;
      EXPECT_EQ(t.Index(x, y), inside ? 1 : 0) << x << "," << y;
    }
}

TEST(RasterCoverage, TrianglesBeyondTheTargetAreClippedToIt) {
  CountingTarget t(8, 6);
  DrawAll(t.state, {{-100, -50}, {300, -40}, {-20, 400}, {5, 2}, {900, 3}, {5, 9000}});
  EXPECT_TRUE(t.BordersIntact());
  EXPECT_EQ(t.Index(0, 0), 1);
  EXPECT_EQ(t.Index(7, 5), 2);
}

TEST(RasterCoverage, DegenerateAndNonFiniteTrianglesDrawNothing) {
  CountingTarget t(8, 8);
  const float nan = std::nanf(""), inf = INFINITY;
  DrawAll(t.state, {{1, 1},
                    {5, 5},
                    {7, 7},  // collinear
                    {1, 1},
                    {1, 1},
                    {1, 1},  // a point
                    {1, 1},
                    {nan, 2},
                    {1, 7},
                    {1, 1},
                    {6, 2},
                    {1, inf}});
  EXPECT_EQ(t.Total(), 0);
  EXPECT_TRUE(t.BordersIntact());
}

TEST(RasterCoverage, TinyTriangleBetweenPixelCentresDrawsNothing) {
  CountingTarget t(4, 4);
  DrawAll(t.state, {{1.6f, 1.6f}, {2.4f, 1.6f}, {1.6f, 2.4f}});
  EXPECT_EQ(t.Total(), 0);
  DrawAll(t.state, {{1.4f, 1.4f}, {1.7f, 1.4f}, {1.4f, 1.7f}});  // holds the centre (1.5, 1.5)
  EXPECT_EQ(t.Index(1, 1), 1);
  EXPECT_EQ(t.Total(), 1);
}

}  // namespace
