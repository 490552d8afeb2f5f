// Where the processor time of the race's frames goes (ROADMANGLER_PROFILE):
// each frame's time is cut into stages, every moment charged to the stage
// running then, read from the main thread's CPU clock so that a machine
// shared with other work still gives the frame's own cost.
#pragma once

#include <cstdint>

enum tProfile_stage : int {
  kProfile_simulation,  // everything not named below: the cars, the race, the sound
  kProfile_ai,          // opponents, traffic and pedestrians
  kProfile_effects,     // funk and groove, smashes, sparks, smoke, skids, depth effects
  kProfile_rendering,   // the race view
  kProfile_headup,      // the head-up display, the map and the gauges
  kProfile_present,     // the finished picture to the screen
  kProfile_stage_count
};

// Starts counting from now when ROADMANGLER_PROFILE is set (not empty, not
// "0"); otherwise every other call does nothing. The simulation runs first.
void ProfileStart();
// Charges the time since the last switch to the stage running and runs stage
// from now; returns the stage that ran, for ProfileSwitch back to it.
tProfile_stage ProfileSwitch(tProfile_stage stage);
// Counts one frame.
void ProfileFrameDone();
// Charges the running stage and prints, on stdout, the frames per CPU second,
// each stage's share of a frame and how the race ended (its race-over reason,
// -1 while it runs), the line starting with "race:"; nothing when not counting
// or without frames.
void ProfilePrint(int race_over_reason);
