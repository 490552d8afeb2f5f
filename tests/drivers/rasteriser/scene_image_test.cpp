// The test scene rendered end to end through scene rendering, the model
// pipeline and the rasteriser, written out as a BMP and compared with the
// reference picture kept beside this file (RM_WRITE_SCENE_REFERENCE=1 writes
// a new reference from the current picture).
#include <zlib.h>

#include <cstdlib>
#include <string>

#include "services/pixelmap_helpers.h"
#include "support/engine_fixture.h"
#include "support/test_scene.h"

namespace {

const std::string kReference = std::string(RM_TEST_SOURCE_DIR) + "/drivers/rasteriser/scene_reference.rgb565.gz";

bool ReadReference(std::vector<uint16_t>* out) {
  gzFile f = gzopen(kReference.c_str(), "rb");
  if (!f) return false;
  out->assign(640 * 480, 0);
  const int want = int(out->size() * sizeof(uint16_t));
  const int got = gzread(f, out->data(), unsigned(want));
  gzclose(f);
  return got == want;
}

bool WriteReference(const std::vector<uint16_t>& pixels) {
  gzFile f = gzopen(kReference.c_str(), "wb9");
  if (!f) return false;
  const int want = int(pixels.size() * sizeof(uint16_t));
  const bool ok = gzwrite(f, pixels.data(), unsigned(want)) == want;
  return gzclose(f) == Z_OK && ok;
}

int Channel(uint16_t p, int c) { return c == 0 ? p >> 11 : c == 1 ? (p >> 5) & 63 : p & 31; }

class SceneImageTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(test_scene::Build(&scene_));
  }
  void TearDown() override {
    test_scene::Free(&scene_);
    EngineTest::TearDown();
  }
  std::vector<uint16_t> Pixels() {
    std::vector<uint16_t> p;
    for (int y = 0; y < 480; y++)
      for (int x = 0; x < 640; x++) p.push_back(test_scene::Pixel(scene_.colour, x, y));
    return p;
  }
  test_scene::Scene scene_;
};

TEST_F(SceneImageTest, SceneMatchesItsReferencePicture) {
  test_scene::Render(&scene_);
  EXPECT_TRUE(RecordingDiag::Failures().empty());
  ASSERT_TRUE(WriteBmp24File("scene.bmp", scene_.colour));  // in the test's working directory, for a person to look at
  const std::vector<uint16_t> now = Pixels();
  if (const char* w = std::getenv("RM_WRITE_SCENE_REFERENCE"); w && *w == '1') {
    ASSERT_TRUE(WriteReference(now));
  }
  std::vector<uint16_t> ref;
  ASSERT_TRUE(ReadReference(&ref)) << kReference;
  // Small differences of rounding are allowed; a moved or missing object is not.
  int off = 0;
  for (size_t i = 0; i < now.size(); i++) {
    for (int c = 0; c < 3; c++) {
      if (std::abs(Channel(now[i], c) - Channel(ref[i], c)) > 2) {
        off++;
        break;
      }
    }
  }
  EXPECT_LE(off, int(now.size() / 500)) << "pixels differing from the reference";
}

TEST_F(SceneImageTest, EveryObjectShowsWhereItShould) {
  test_scene::Render(&scene_);
  auto at = [&](int x, int y) { return test_scene::Pixel(scene_.colour, x, y); };
  // Sky stays clear; the ground fills the bottom rows, right under the camera too.
  EXPECT_EQ(at(320, 5), 0);
  EXPECT_NE(at(320, 470), 0);
  EXPECT_NE(at(600, 470), 0);
  // The pillar crossing the near plane is drawn down the left edge.
  int pillar = 0;
  for (int y = 0; y < 480; y++) pillar += Channel(at(5, y), 2) > Channel(at(5, y), 0);
  EXPECT_GT(pillar, 200);
  // Drawing twice gives the same picture: nothing is left over between frames.
  const std::vector<uint16_t> first = Pixels();
  test_scene::Render(&scene_);
  EXPECT_TRUE(Pixels() == first);
}

}  // namespace
