// Shared fixtures for engine tests: a begun engine, and a diagnostic handler
// that records reports instead of ending the process.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/qv_core.h"

struct RecordingDiag {
  static std::vector<std::string>& Warnings() {
    static std::vector<std::string> w;
    return w;
  }
  static std::vector<std::string>& Failures() {
    static std::vector<std::string> f;
    return f;
  }
  static int Warning(const char* m) {
    Warnings().emplace_back(m);
    return 0;
  }
  static int Failure(const char* m) {
    Failures().emplace_back(m);
    return 0;
  }
  static const qv_diaghandler* Handler() {
    static const qv_diaghandler h{"Recording", Warning, Failure};
    return &h;
  }
  static void Clear() {
    Warnings().clear();
    Failures().clear();
  }
};

// Begins the engine with the recording handler; ends it afterwards.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingDiag::Clear();
    QvDiagHandlerSet(RecordingDiag::Handler());
    ASSERT_EQ(QvBegin(), QV_OK);
  }
  void TearDown() override {
    QvEnd();
    QvDiagHandlerSet(nullptr);
  }
};
