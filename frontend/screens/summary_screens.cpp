// The race summary and the network summary screens.
#include "frontend/screens/summary_screens.h"

#include <algorithm>
#include <cstdio>

#include "engine/pixelmap/qv_pixelmap.h"
#include "frontend/headup_map.h"
#include "frontend/screens/screen_drawing.h"
#include "game/drawing/drawing_2d.h"
#include "game/drawing/graf_data.h"
#include "game/net/network.h"
#include "platform/screen.h"
#include "services/game_clock.h"

namespace {

// Builds the interface records for two timed summary screens and draws the contents of the network
// one. Each record names a still, one done button, an escape setting, a draw callback and a
// time-out, for the interface engine to use. The network screen's callback sorts pointers to the
// players and writes one row each through DrawNetPlayerRow. Column positions and row spacing come
// from gGraf_data, so that must be set before drawing.
constexpr int kFlic_race_summary = 310;  // SUM1STIL
constexpr int kFlic_net_summary = 63;    // NSUMSTIL
constexpr int kText_headings = 211;      // played, won, points
constexpr int kText_host = 88;

// Each screen's one choice, its done button, bottom right as the line-up's.
constexpr int kDone_x = 247, kDone_y = 174;
constexpr auto kRace_summary_flics = ChoiceFlicGroups({ButtonFlics(kFlic_done_pressed, kDone_x, kDone_y)});
constexpr auto kNet_summary_flics = ChoiceFlicGroups({Button8Flics(kFlic_done8_pressed, kDone_x, kDone_y)});

tInterface_spec MakeRaceSummarySpec() {
  tInterface_spec s{};
  SetScreenFlics(&s, {kFlic_race_summary}, -1, kRace_summary_flics);
  s.escape_flag[0] = 1;
  s.draw = [](int, int) {};
  s.time_out_ms = 20000;
  s.result = RaceSummaryResult;
  s.escape_choice = -1;
  return s;
}

tInterface_spec MakeNetSummarySpec() {
  tInterface_spec s{};
  SetScreenFlics(&s, {kFlic_net_summary}, 8, kNet_summary_flics);
  s.escape_flag[0] = 1;
  s.draw = DrawNetSummary;
  s.time_out_ms = 10000;
  s.escape_choice = -1;
  return s;
}

}  // namespace

tInterface_spec gRace_summary_spec = MakeRaceSummarySpec();
tInterface_spec gNet_summary_spec = MakeNetSummarySpec();

void ResetSummaryScreens() {
  gRace_summary_spec = MakeRaceSummarySpec();
  gNet_summary_spec = MakeNetSummarySpec();
}

// A time-out outranks an escape: with both flags set the answer is 0, not -1.
int RaceSummaryResult(int choice, int, int, int escaped, int timed_out) {
  return timed_out ? 0 : escaped ? -1 : choice;
}

void DrawNetPlayerRow(int icon_x, int name_x, int top, const tNet_player& p, int colour) {
  // The head-up's icons, one row a car, are sized for the race's screen mode,
  // not for the menus' layout.
  qv_pixelmap* icons = HeadupCarIcons();
  const int icon_height = RaceLayoutRecord().net_scoreboard[10];
  // The icon is drawn only if its whole row lies inside the strip: car 3 at height 12 needs rows
  // 36 to 47, so a strip at least 48 high. Otherwise the name is still written, without an icon.
  if (icons && gBack_screen && icon_height > 0 && p.car_index >= 0 && (p.car_index + 1) * icon_height <= icons->height)
    CopyRectTransparent(gBack_screen, icon_x, top, icons, 0, p.car_index * icon_height, icons->width, icon_height);
  char name[kNet_player_name_size + 40];
  // The precision bounds how much of the name is read, so a name filling its field needs no
  // terminator.
  if (p.host)
    snprintf(name, sizeof name, "%.*s -%s-", static_cast<int>(kNet_player_name_size), p.name, GetMiscText(kText_host));
  else
    snprintf(name, sizeof name, "%.*s", static_cast<int>(kNet_player_name_size), p.name);
  DrawLabelInColour(name_x, top, name, colour);
}

void DrawNetSummary(int, int) {
  const int32_t* w = gGraf_data->net_summary;
  // A pitch of at least 1 keeps successive rows from landing on the same line.
  const int icon_x = w[0], name_x = w[1], first_row = w[5], pitch = std::max(w[6], 1);
  BeginInterfaceDrawing(nullptr);
  // Palette entries of the headings, the line under them and the rows.
  constexpr int kHeading_colour = 250, kLine_colour = 252, kRow_colour = 83;
  // The headings sit one pitch above the first row and share the figures' columns, w[2] to w[4].
  for (int k = 0; k < 3; ++k)
    DrawLabelInColour(w[2 + k], first_row - pitch, GetMiscText(kText_headings + k), kHeading_colour);
  FillInterfaceRectInColour(icon_x, first_row - pitch + kText_height + 1, kMenu_width - icon_x, 1, kLine_colour);
  // The rows in the order of the score table.
  const int count = std::clamp(gNumber_of_net_players, 0, kMax_net_players);
  const tNet_player* rows[kMax_net_players] = {};
  for (int i = 0; i < count; ++i) rows[i] = &gNet_players[i];
  // Sorting pointers leaves gNet_players in its own order, and the stable sort keeps players with
  // equal positions in that order.
  std::stable_sort(rows, rows + count, [](const tNet_player* a, const tNet_player* b) {
    return a->scoreboard_position < b->scoreboard_position;
  });
  for (int r = 0; r < count; ++r) {
    const tNet_player& p = *rows[r];
    const int top = first_row + r * pitch;
    DrawNetPlayerRow(icon_x, name_x, top, p, kRow_colour);
    const int figures[3] = {p.games_played, p.games_won, p.championship_points};
    for (int k = 0; k < 3; ++k) {
      // The longest 32-bit value, -2147483648, takes 12 bytes with its terminator.
      char text[16];
      snprintf(text, sizeof text, "%d", figures[k]);
      DrawLabelInColour(w[2 + k], top, text, kRow_colour);
    }
  }
}
