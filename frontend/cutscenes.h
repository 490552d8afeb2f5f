// The cut-scene films and the presentation pieces around them: the
// introduction with its two films, the garage films, the loading picture and
// the fade after a race. Films live in DATA/CUTSCENE (then on the CD, under
// its DATA/CUTSCENE) and play through the film decoder; one that cannot be
// opened is skipped quietly, and "-nocutscenes" plays none.
#pragma once

#include <cstddef>

// Plays CUTSCENE/name: each frame at the stream's pace, until its end or a
// key or mouse button. The music stops for it and starts again after.
void PlaySmackFile(const char* name);
// Shows "intro6.pix" for up to 10 s or until a key, plays "LOGO.SMK" and
// "MIX_INTR.SMK", then waits until no key is down.
void PlayIntroSequence();
// Outside network games "GARAGE2.SMK" or "GARAGE1.SMK", even chances.
void PlayGarageCutscene();
// Films that nothing plays: the crash and the top-rank films.
void PlayCrashCutscene();
void PlayTopRankCutscene();
// Hooks around the introduction and before a race loads; they do nothing.
void PrepareIntroSequence();
void FinishIntroSequence();
void PrepareRaceSetUp();
// Keeps the services alive and shows "LOADSCRN.PIX".
void ShowLoadingScreen();
// The palette fades down.
void FadeOutAfterRace();

// Attract mode: the next film of DATA/DEMOFILE.TXT (the count, then the
// films' names; each call takes the next, wrapping) played from the data
// directory: frames of a 32-bit duration in ms and the menu screen's pixels,
// 8-bit, until a key, a mouse button or the film's end, with sound 10000 on
// the music outlet. A missing list or film returns at once.
void PlayDemo();
// The index of the next attract film (tests).
int NextDemoFilm();

// The path of film name found in the data directory, else under the CD
// path's DATA/CUTSCENE; false when neither holds it.
bool FindCutsceneFile(const char* name, char* path, size_t size);
// How many films PlaySmackFile opened since the start, and how many frames
// the last one showed (tests).
int CutscenesOpened();
int CutsceneFramesShown();
