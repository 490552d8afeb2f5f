// The race kept aside while the action replay plays, and brought back when
// it is left.
#pragma once

// When the replay begins: the race's cars and physics bodies, its effects,
// the camera its next step reads and its simulated clock, as the race left
// them.
void KeepRaceAside();
// When the replay is left (wound to its end): all of them as they were, and
// the replay's time on the timer counted out of the start countdown's.
void BringRaceBack();
// At the race's end and for the tests: nothing kept (its cars and bodies
// are gone with the race).
void ForgetKeptRace();
