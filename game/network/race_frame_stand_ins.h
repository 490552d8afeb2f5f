// What the race loop, the race rules and the camera call of the network game
// while its players, messages and referee are not built: there are no other
// players, nothing is sent or received. Their owner replaces them.
#pragma once

#include <cstdint>
#include <span>

struct tCar_spec;

// The host's race-running word (2 while the race loop runs).
extern int32_t gNet_race_running;
