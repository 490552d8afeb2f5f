// The line-up after a race: every car of the race in a field of three
// columns, one selected; the camera flies to a car to view it and back.
#pragma once

#include <cstdint>

#include "frontend/screens/interface_engine.h"

constexpr int kMax_lineup_cars = 32;

// A car's place in the field: column -1..1, row from -0.5 down.
struct tLineup_place {
  float column, row;
  float x, y;
};
tLineup_place LineupPlace(int i);
// Where the camera stands t (0..1) of the way towards (or, moving away,
// back from) the car at x, y.
struct tLineup_camera {
  float x, y, z;
};
tLineup_camera LineupCameraAt(float t, float x, float y, int towards);

// The field's state (tests set the car count).
struct tLineup_state {
  int car_count;
  int selected;  // -1 none
  int viewed;    // -1 none
  int moving_to, moving_from;
  uint32_t move_start;
  int input;
  int viewed_by_confirm;
  uint32_t first_done_call;
  float columns[kMax_lineup_cars], rows[kMax_lineup_cars];
};
extern tLineup_state gLineup;
// Lays out count cars (no car selected, none viewed).
void ResetLineup(int count);

int LineupLeft(int* choice, int* mode);
int LineupRight(int* choice, int* mode);
int LineupUp(int* choice, int* mode);
int LineupDown(int* choice, int* mode);
int LineupConfirm(int* choice, int* mode);
int LineupDone(int* choice, int* mode);
// In the field of cars (mode 0, choice 0), with no car viewed and the camera
// at rest, a mouse that moved selects the car under it. 1 when it picked one.
int LineupPick(int* choice, int* mode);
int LineupResult(int choice, int mode, int confirmed, int escaped, int timed_out);
// The line-up screen's picture: the field, the selected car's driver and the
// two buttons under it.
void DrawLineup(int choice, int mode);
// Moves the camera; the car counts as viewed (or not) once the move ends.
void UpdateLineupCamera(tLineup_camera* camera);

// The line-up's screen: entered in mode 1 (the buttons) at choice 2 (done),
// with its still SUM2STIL and the buttons' animations.
extern tInterface_spec gLineup_spec;

// Runs the line-up of the race's cars, each turning through the line-up's
// own camera; answers 3. The cars go back into the race's world as they were.
int RunCarLineupScreen();
// Frees the line-up's view and actors should the program end while it runs;
// the cars, which the race frees, are only taken out of it.
void ForgetLineupScene();
