// A begun engine and scene database with a renderer present, so that models
// are prepared when updated.
#pragma once

#include "engine/qv_scene.h"
#include "support/engine_fixture.h"

class SceneTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(QvDbBegin(), QV_OK);
    ASSERT_EQ(QvRendererBegin(nullptr, FakeRenderer()), QV_OK);
  }
  void TearDown() override {
    if (QvRendererQuery()) QvRendererEnd();
    QvDbEnd();
    EngineTest::TearDown();
  }
  // Preparation only asks whether a renderer exists.
  static qv_renderer* FakeRenderer() {
    static long stand_in;
    return reinterpret_cast<qv_renderer*>(&stand_in);
  }
};
