// A runner for the flow's named steps that records them instead of running
// them, so that tests see the order of start-up, the loop and quitting.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "game/flow/flow_steps.h"

struct StepLog {
  static inline std::vector<std::string> steps;
  // When set, the step is run after it is recorded.
  static inline bool run = false;

  static void Record(const char* name, tFlow_step step) {
    steps.emplace_back(name);
    if (run) step();
  }
  static void RecordWith(const char* name, tFlow_step_with step, int argument) {
    steps.push_back(std::string(name) + " " + std::to_string(argument));
    if (run) step(argument);
  }
  static constexpr tFlow_runner kRunner = {Record, RecordWith};

  // Position of the first step called name, or -1.
  static int At(const std::string& name) {
    auto it = std::find(steps.begin(), steps.end(), name);
    return it == steps.end() ? -1 : static_cast<int>(it - steps.begin());
  }
  static int Count(const std::string& name) { return static_cast<int>(std::count(steps.begin(), steps.end(), name)); }
};

// Records the steps while it lives.
class RecordingSteps {
 public:
  RecordingSteps() {
    StepLog::steps.clear();
    StepLog::run = false;
    previous_ = SetFlowRunner(&StepLog::kRunner);
  }
  ~RecordingSteps() { SetFlowRunner(previous_); }

 private:
  const tFlow_runner* previous_;
};
