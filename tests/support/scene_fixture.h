// A begun engine and scene database with a software renderer over the
// recording primitive library, so that models and materials are prepared
// when updated.
#pragma once

#include "engine/core/qv_device.h"
#include "engine/render/qv_renderer.h"
#include "engine/scene/qv_scene.h"
#include "support/engine_fixture.h"
#include "support/fake_primitives.h"

// Registers the software renderer and the recording library as static drivers.
inline void AddRendererDrivers() {
  ASSERT_EQ(QvDevAddStatic(nullptr, SoftRendDriverBegin, nullptr), QV_OK);
  ASSERT_EQ(QvDevAddStatic(nullptr, fake_primitives::Begin, nullptr), QV_OK);
}

class SceneTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The software renderer's module state outlives its renderers: start each
    // test without another test's screen-depth bias or cache flags.
    SoftRendScreenZBiasSet(0);
    gQvSoftRendCaches = {};
    AddRendererDrivers();
    ASSERT_EQ(QvDbBegin(), QV_OK);
    ASSERT_EQ(QvRendererBegin(nullptr, nullptr), QV_OK);
  }
  void TearDown() override {
    if (QvRendererQuery()) QvRendererEnd();
    QvDbEnd();
    EngineTest::TearDown();
  }
  static qv_renderer* Renderer() { return QvRendererQuery(); }
};

// A scene whose tests call the renderer's slots directly.
class RendererTest : public SceneTest {
 protected:
  qv_renderer* r = nullptr;
  const qv_renderer_dispatch* d = nullptr;
  void SetUp() override {
    SceneTest::SetUp();
    r = Renderer();
    d = QvRendererDispatch(r);
  }
};
