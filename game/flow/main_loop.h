// The race loop: runs the race frame by frame until it ends.
#pragma once

// Runs the race; returns the race result: 0 the loop ended without the race
// being over, 1 abandoned, 2 ended by time-out or wasting, 3 any other end.
int MainLoop();
