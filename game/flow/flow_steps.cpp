// The runner of the flow's named steps.
#include "game/flow/flow_steps.h"

namespace {

// Each entry calls the step at once and ignores its name.
const tFlow_runner kCalling_runner = {
    .run = [](const char*, tFlow_step step) { step(); },
    .run_with = [](const char*, tFlow_step_with step, int argument) { step(argument); },
};

const tFlow_runner* gRunner = &kCalling_runner;

}  // namespace

void Step(const char* name, tFlow_step step) { gRunner->run(name, step); }

void StepWith(const char* name, tFlow_step_with step, int argument) { gRunner->run_with(name, step, argument); }

// Keep the returned pointer and pass it back to restore the earlier runner. Only the address is
// stored, so runner must outlive its installation.
const tFlow_runner* SetFlowRunner(const tFlow_runner* runner) {
  const tFlow_runner* previous = gRunner;
  gRunner = runner ? runner : &kCalling_runner;
  return previous;
}
