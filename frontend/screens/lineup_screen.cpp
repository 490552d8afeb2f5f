// The line-up screen.
#include "frontend/screens/lineup_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frontend/screens/screen_drawing.h"
#include "game/drawing/graf_data.h"
#include "game/network/net_players.h"
#include "game/records/car.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/roster/race_cars.h"
#include "os/os.h"
#include "services/game_clock.h"
#include "sound/game_sound.h"

tLineup_state gLineup;

namespace {

constexpr float kColumn_spacing = 1.5f, kRow_spacing = 1.2f;
constexpr float kCamera_distance = 2.2f, kCamera_approach = 1.45f;
constexpr uint32_t kMove_ms = 1000;
constexpr uint32_t kAutomatic_view_ms = 1500;
enum { kField = 0, kView_button = 1, kDone_button = 2 };

struct tLineup_car {
  int kind, index;
};
tLineup_car gCars[kMax_lineup_cars];
tLineup_camera gCamera{0.0f, 0.0f, kCamera_distance};

void Moved() {
  if (tN7_outlet* o = GetSoundOutlet(kSound_outlet_interface)) PlayGameSound(o, kSound_choice_moved);
  gLineup.input = 1;
}

int LastRow() { return gLineup.car_count > 0 ? static_cast<int>(gLineup.rows[gLineup.car_count - 1] + 0.5f) : 0; }
int RowOf(int car) { return static_cast<int>(gLineup.rows[car] + 0.5f); }

// The car of row nearest in column to the selected car's (the first on a tie).
int NearestInRow(int row) {
  int best = -1, best_distance = 0;
  for (int i = 0; i < gLineup.car_count; ++i) {
    if (RowOf(i) != row) continue;
    const int distance = static_cast<int>(std::fabs(gLineup.columns[i] - gLineup.columns[gLineup.selected]));
    if (best < 0 || distance < best_distance) best = i, best_distance = distance;
  }
  return best;
}

void StartViewing(int* choice, int* mode) {
  gLineup.moving_to = gLineup.selected;
  gLineup.moving_from = -1;
  gLineup.move_start = OsClockMs();
  *mode = 1;
  *choice = kView_button;
}

const char* CarName(int car) {
  if (car < 0 || car >= gLineup.car_count) return "";
  if (gCars[car].kind == 0) return gProgram_state.player_names[std::clamp(gProgram_state.player_character, 0, 1)];
  return GetDriverName(gCars[car].kind, gCars[car].index);
}

void DrawLineup(int choice, int mode) {
  BeginInterfaceDrawing(GetMiscText(290));
  tLineup_camera camera = gCamera;
  UpdateLineupCamera(&camera);
  gCamera = camera;
  const int* v = gGraf_data->lineup_view;
  FillInterfaceRect(v[0], v[1], v[2], v[3], 0x0C1420);
  // The field seen from the camera: nearer cars spread wider.
  const float scale = 2.2f / std::max(camera.z, 0.3f);
  const int cx = v[0] + v[2] / 2, cy = v[1] + v[3] / 2;
  for (int i = 0; i < gLineup.car_count; ++i) {
    const tLineup_place p = LineupPlace(i);
    const int x = cx + static_cast<int>((p.x - camera.x) * 44.0f * scale);
    const int y = cy - static_cast<int>((p.y - camera.y) * 30.0f * scale);
    const int w = static_cast<int>(58.0f * scale), h = static_cast<int>(22.0f * scale);
    if (x - w / 2 < v[0] || x + w / 2 > v[0] + v[2] || y - h / 2 < v[1] || y + h / 2 > v[1] + v[3]) continue;
    const bool selected = i == gLineup.selected;
    FillInterfaceRect(x - w / 2, y - h / 2, w, h, selected ? 0x4878B0 : 0x283850);
    if (selected) DrawHighlightFrame(x - w / 2, y - h / 2, x + w / 2 - 1, y + h / 2 - 1, 1);
    DrawLabelCentred(x, y - kText_height / 2, gCars[i].kind == 0 ? "You" : CarName(i),
                     selected ? kLabel_bright : kLabel_normal);
  }
  const int* n = gGraf_data->lineup_name_rect;
  FillInterfaceRect(n[0], n[1], n[2] - n[0], n[3] - n[1], 0x101828);
  if (gLineup.selected >= 0)
    DrawLabelCentred(kMenu_width / 2, gGraf_data->lineup_name_row, CarName(gLineup.selected), kLabel_heading);
  DrawButton(9, 174, 70, gLineup.viewed >= 0 ? "Back" : "View", mode == 1 && choice == kView_button, 0);
  DrawButton(247, 174, 64, "Done", mode == 1 && choice == kDone_button, 0);
  if (mode == 0) DrawHighlightFrame(v[0], v[1], v[0] + v[2] - 1, v[1] + v[3] - 1, 1);
}

// The confirm keys run the line-up's confirm routine.
int LineupConfirmKey(int* choice, int* mode) { return InterfaceConfirmPressed() ? LineupConfirm(choice, mode) : 0; }

tInterface_spec MakeLineupSpec() {
  tInterface_spec s{};
  s.initial_mode = 1;
  s.left = {{-1, -1}, {0, 0}, {0, 0}, {2, 2}, {LineupLeft, LineupLeft}};
  s.right = {{-1, -1}, {0, 0}, {0, 0}, {2, 2}, {LineupRight, LineupRight}};
  s.up = {{-1, -1}, {0, 0}, {0, 0}, {2, 2}, {LineupUp, LineupUp}};
  s.down = {{-1, -1}, {0, 0}, {0, 0}, {2, 2}, {LineupDown, LineupDown}};
  s.confirm[0] = s.confirm[1] = LineupConfirmKey;
  s.escape_flag[0] = s.escape_flag[1] = 1;
  s.done = LineupDone;
  s.draw = DrawLineup;
  s.time_out_ms = 20000;
  s.result = LineupResult;
  s.escape_choice = kDone_button;
  return s;
}

tInterface_spec gLineup_spec = MakeLineupSpec();

}  // namespace

tLineup_place LineupPlace(int i) {
  const float column = static_cast<float>(i % 3) - 1.0f, row = static_cast<float>(i / 3) - 0.5f;
  return {column, row, column * kColumn_spacing, -(row * kRow_spacing)};
}

tLineup_camera LineupCameraAt(float t, float x, float y, int towards) {
  const float u = towards ? t : 1.0f - t;
  return {u * x, u * y, kCamera_distance - kCamera_approach * u};
}

void ResetLineup(int count) {
  gLineup = {};
  gLineup.car_count = std::clamp(count, 0, kMax_lineup_cars);
  gLineup.selected = gLineup.car_count > 0 ? 0 : -1;
  gLineup.viewed = gLineup.moving_to = gLineup.moving_from = -1;
  for (int i = 0; i < gLineup.car_count; ++i) {
    const tLineup_place p = LineupPlace(i);
    gLineup.columns[i] = p.column;
    gLineup.rows[i] = p.row;
  }
  gCamera = {0.0f, 0.0f, kCamera_distance};
}

void UpdateLineupCamera(tLineup_camera* camera) {
  const int car = gLineup.moving_to >= 0 ? gLineup.moving_to : gLineup.moving_from;
  if (car < 0) return;
  const uint32_t elapsed = OsClockMs() - gLineup.move_start;
  const float t = static_cast<float>(std::min(elapsed, kMove_ms)) / static_cast<float>(kMove_ms);
  const tLineup_place p = LineupPlace(car);
  *camera = LineupCameraAt(t, p.x, p.y, gLineup.moving_to >= 0);
  if (elapsed <= kMove_ms) return;
  gLineup.viewed = gLineup.moving_to;
  gLineup.moving_to = gLineup.moving_from = -1;
}

namespace {

// Left (step -1) or Right (1): along the selected car's row, wrapping; on
// the buttons of a car's view, the other button.
int StepAlongLineupRow(int* choice, int* mode, int step) {
  Moved();
  if (gLineup.viewed >= 0) {
    *choice = *choice == kDone_button ? kView_button : *choice + 1;
    return 1;
  }
  if (*mode == 1) return 1;
  if (gLineup.selected < 0) {
    gLineup.selected = step < 0 ? gLineup.car_count - 1 : 0;
    return 1;
  }
  const int row = RowOf(gLineup.selected);
  int first = gLineup.selected, last = gLineup.selected;
  while (first > 0 && RowOf(first - 1) == row) --first;
  while (last + 1 < gLineup.car_count && RowOf(last + 1) == row) ++last;
  if (step < 0)
    gLineup.selected = gLineup.selected == first ? last : gLineup.selected - 1;
  else
    gLineup.selected = gLineup.selected == last ? first : gLineup.selected + 1;
  return 1;
}

}  // namespace

int LineupLeft(int* choice, int* mode) { return StepAlongLineupRow(choice, mode, -1); }
int LineupRight(int* choice, int* mode) { return StepAlongLineupRow(choice, mode, 1); }

int LineupUp(int* choice, int* mode) {
  Moved();
  if (*mode == 1) {
    *mode = kField;
    *choice = 0;
    if (gLineup.viewed < 0) gLineup.selected = gLineup.car_count - 1;
  } else if (gLineup.selected < 0 && gLineup.viewed < 0) {
    gLineup.selected = gLineup.car_count - 1;
  } else if (gLineup.viewed >= 0) {
    *mode = 1;
    *choice = kView_button;
  } else if (RowOf(gLineup.selected) == 0) {
    *mode = 1;
    *choice = kDone_button;
  } else {
    gLineup.selected = NearestInRow(RowOf(gLineup.selected) - 1);
  }
  return 1;
}

int LineupDown(int* choice, int* mode) {
  Moved();
  if (*mode == 1) {
    *mode = kField;
    *choice = 0;
    if (gLineup.viewed < 0) {
      int last_of_first = 0;
      while (last_of_first + 1 < gLineup.car_count && RowOf(last_of_first + 1) == 0) ++last_of_first;
      gLineup.selected = gLineup.car_count > 0 ? last_of_first : -1;
    }
  } else if (gLineup.selected < 0) {
    gLineup.selected = 0;
  } else if (gLineup.viewed >= 0) {
    *mode = 1;
    *choice = kView_button;
  } else if (RowOf(gLineup.selected) == LastRow()) {
    *mode = 1;
    *choice = kDone_button;
  } else {
    gLineup.selected = NearestInRow(RowOf(gLineup.selected) + 1);
  }
  return 1;
}

int LineupConfirm(int* choice, int* mode) {
  gLineup.input = 1;
  if (*choice == kDone_button) return 1;
  if (gLineup.viewed < 0 && gLineup.moving_to < 0) {
    if (*choice == 0 && gLineup.selected >= 0) {
      StartViewing(choice, mode);
      gLineup.viewed_by_confirm = 1;
    }
    return 0;
  }
  if (gLineup.viewed >= 0 && *choice == kView_button) {
    gLineup.moving_from = gLineup.viewed;
    gLineup.moving_to = -1;
    gLineup.viewed = -1;
    gLineup.move_start = OsClockMs();
    if (gLineup.selected != 0 || gLineup.viewed_by_confirm) {
      *mode = 0;
      *choice = 0;
    } else {
      *mode = 1;
      *choice = kDone_button;
    }
  }
  return 0;
}

int LineupDone(int* choice, int* mode) {
  if (gProgram_state.program_state == kProgram_main_menu) return 1;
  const uint32_t now = OsClockMs();
  if (!gLineup.first_done_call) {
    gLineup.first_done_call = now;
    return 0;
  }
  // Left alone, the line-up shows the first car.
  if (!gLineup.input && gLineup.selected == 0 && gLineup.viewed < 0 && gLineup.moving_to < 0 &&
      now - gLineup.first_done_call > kAutomatic_view_ms) {
    StartViewing(choice, mode);
    gLineup.input = 1;
  }
  return 0;
}

int LineupResult(int choice, int, int, int, int timed_out) { return timed_out ? kDone_button : choice; }

int RunCarLineupScreen() {
  NetSetPlayerStatus(eNet_status_lineup);
  int count = 0;
  gCars[count++] = {0, 0};
  for (int kind : {1, 2})
    for (int i = 0; i < GetCarCount(kind) && count < kMax_lineup_cars; ++i) gCars[count++] = {kind, i};
  ResetLineup(count);
  RunInterfaceScreen(&gLineup_spec, kDone_button);
  NetSetPlayerStatus(eNet_status_in_menus);
  return 3;
}
