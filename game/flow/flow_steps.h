// The named steps of start-up, quitting, the program loop and race set-up.
// Each step goes through one runner, which calls it; a test puts a recorder
// in the runner's place to see the order of the steps without running them.
#pragma once

using tFlow_step = void (*)();
using tFlow_step_with = void (*)(int argument);

struct tFlow_runner {
  void (*run)(const char* name, tFlow_step step);
  void (*run_with)(const char* name, tFlow_step_with step, int argument);
};

// Runs step (through the runner installed).
void Step(const char* name, tFlow_step step);
// Runs step with argument (through the runner installed).
void StepWith(const char* name, tFlow_step_with step, int argument);
// Installs runner (NULL: the one that calls each step); returns the one it replaces.
const tFlow_runner* SetFlowRunner(const tFlow_runner* runner);
