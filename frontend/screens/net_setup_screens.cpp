// The network set-up screens: join, game type, network options, and the car.
#include "frontend/screens/net_setup_screens.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cars/car_loading.h"
#include "frontend/cursor.h"
#include "frontend/cutscenes.h"
#include "frontend/rolling_letters.h"
#include "frontend/screens/main_menu.h"
#include "frontend/screens/race_screens.h"
#include "frontend/screens/screen_drawing.h"
#include "game/data/general_parameters.h"
#include "game/data/net_defaults.h"
#include "game/data/opponents.h"
#include "game/data/options.h"
#include "game/data/races.h"
#include "game/drawing/fonts.h"
#include "game/drawing/graf_data.h"
#include "game/hooks/up_calls.h"
#include "game/net/net_messages.h"
#include "game/net/network.h"
#include "game/network/net_players.h"
#include "game/network/net_race_start.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "os/os.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/key_state.h"
#include "services/random.h"
#include "sound/game_sound.h"

tNet_listed_game gNet_game_list[kNet_listed_games];
int gNet_selected_game = -1;

const std::array<tNet_option_row, kNet_option_rows> kNet_option_rows_layout = {{
    {1, 32, {245}},
    {1, 43, {245}},
    {1, 54, {245}},
    {1, 65, {245}},
    {1, 76, {245}},
    {2, 86, {81, 150}},
    {2, 97, {81, 150}},
    {2, 108, {81, 150}},
    {2, 119, {150, 201}},
    {4, 130, {115, 150, 183, 215}},
    {5, 141, {142, 160, 182, 204, 230}},
}};

namespace {

constexpr int kGame_types = kCurrent_net_settings;
constexpr int kMax_joinable_players = 5;
constexpr int kNet_name_places = 10;
// Screen texts: the game types' names and descriptions, the car choice
// modes and open or closed, the list's column headings, the race line.
constexpr int kText_no_network = 76;
constexpr int kText_joined = 58;
constexpr int kText_first_type = 59;
constexpr int kText_first_car_mode = 68, kCar_mode_texts = 3;
constexpr int kText_open_game = 71;
constexpr int kText_first_heading = 206;
constexpr int kText_first_description = 194;
constexpr int kText_race = 201;
constexpr int kText_network_game = 144;
constexpr int kText_cancel = 234, kText_accept = 235;
constexpr int kText_no_games = 67;
constexpr int kHeading_line_colour = 6;

void Sound(int id) {
  if (tN7_outlet* o = GetSoundOutlet(kSound_outlet_interface)) PlayGameSound(o, id);
}

// Every pass of a network screen keeps the network going.
void ServiceNetwork() {
  PDPumpMessages();
  NetService(0);
}

// ---------------------------------------------------------------- join

enum { kJoin_host, kJoin_cancel, kJoin_list };
// The fonts loaded around the join screen and around the game-type screen.
constexpr int kJoin_fonts[] = {kFont_grndk, kFont_grnlit, kFont_greenhead, kFont_grylit};
constexpr int kGame_type_fonts[] = {kFont_grnlit, kFont_grndk};
// The join list's place (tGraf_data words 205-217): the four columns' x,
// the first row's y and the rows' height, the list area cleared (left, top,
// right, bottom) and the network name's field.
struct tJoin_layout {
  int columns[4];
  int first_row, row_height;
  int left, top, right, bottom;
  int name_x, name_y;
};
tJoin_layout JoinLayout() {
  const int32_t* w = gGraf_data->net_game_list;
  return {{w[0], w[1], w[2], w[3]}, w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12]};
}

// A listed game the list shows: one of the seven game types.
const tNet_game_details* ShownGame(int i) {
  const tNet_game_details* game = gNet_game_list[i].game;
  return game && game->type >= 0 && game->type < kGame_types ? game : nullptr;
}

// Listed game i (-1 none) can be joined.
bool ListedGameJoinable(int i) {
  return i >= 0 && i < kNet_listed_games && gNet_game_list[i].game && NetGameJoinable(*gNet_game_list[i].game);
}

// The shown game whose row lies under (x, y), -1 none.
int NetGameRowAt(int x, int y) {
  const tJoin_layout l = JoinLayout();
  if (x < l.left || x >= l.right) return -1;
  int row = 0;
  for (int i = 0; i < kNet_listed_games; ++i) {
    if (!ShownGame(i)) continue;
    const int top = l.first_row - 1 + row++ * l.row_height;
    if (y >= top && y < top + l.row_height) return i;
  }
  return -1;
}

bool gGames_seen = false;  // the join screen has listed a game
int gJoin_mouse_x = -1, gJoin_mouse_y = -1;

// Drops games not heard from lately; once games are first listed, or when the
// selected one went or closed, the first joinable game is selected. A mouse
// moved over a joinable row selects its game; moved with no joinable game
// selected, the choice goes back to the first button.
void KeepJoinListCurrent(int* choice, int* mode) {
  const uint32_t now = OsClockMs();
  bool any = false;
  for (int i = 0; i < kNet_listed_games; ++i) {
    tNet_listed_game& entry = gNet_game_list[i];
    if (entry.game && now - entry.heard_time > kNet_listed_game_silence_ms) {
      NetDisposeGameDetails(entry.game);
      entry = {};
    }
    any = any || ShownGame(i);
  }
  const int s = gNet_selected_game;
  if ((any && !gGames_seen) || (s >= 0 && !ListedGameJoinable(s))) {
    gNet_selected_game = -1;
    SelectNextNetGame(choice, mode);
  }
  gGames_seen = gGames_seen || any;
  int x, y;
  GetMousePosition(&x, &y);
  const bool moved = x != gJoin_mouse_x || y != gJoin_mouse_y;
  gJoin_mouse_x = x;
  gJoin_mouse_y = y;
  if (!moved || !gCursor.active) return;
  if (const int under = NetGameRowAt(x, y); ListedGameJoinable(under)) {
    gNet_selected_game = under;
    *choice = kJoin_list;
    *mode = 1;
  } else if (!ListedGameJoinable(gNet_selected_game)) {
    *choice = kJoin_host;
    *mode = 0;
  }
}

int JoinDone(int* choice, int* mode) {
  ServiceNetwork();
  KeepJoinListCurrent(choice, mode);
  return 0;
}

// A click on the list joins the joinable game under the mouse.
int NetGameListClick(int* choice, int* mode, int x, int y) {
  const int under = NetGameRowAt(x, y);
  if (!ListedGameJoinable(under)) {
    *choice = gNet_selected_game >= 0 ? kJoin_list : kJoin_host;
    *mode = gNet_selected_game >= 0 ? 1 : 0;
    return 1;
  }
  gNet_selected_game = under;
  return 0;
}

int IsNetGameSelected(int*, int*) { return InterfaceConfirmPressed() && gNet_selected_game >= 0; }

// Left and Right in the list go back to the buttons.
int LeaveGameList(int* choice, int* mode) {
  *choice = kJoin_host;
  *mode = 0;
  return 1;
}

void NetNameFieldStart() {
  gGames_seen = false;
  gJoin_mouse_x = gJoin_mouse_y = -1;
  const tJoin_layout l = JoinLayout();
  SetTypingFieldPosition(0, l.name_x, l.name_y);
  if (!InterfaceAnswersAtOnce()) RollText(gProgram_state.net_name, l.name_x, l.name_y, kRolling_letter);
}

void StartNetNameTyping() { OpenTypingField(0, gProgram_state.net_name, kNet_name_places + 1); }

void RestoreNetName(int, char* text, int* length) {
  snprintf(text, kPlayer_name_size, "%s", gProgram_state.net_name);
  *length = kNet_name_places;
}

// The list of games heard of in its cleared area: the column headings in
// GRYLIT a row above the first, a line in palette entry 6 under them, then a
// row per game, the selected one in GRNLIT and outlined, the others in
// GRNDK. With no game listed it says so.
void DrawNetGameList() {
  const tJoin_layout l = JoinLayout();
  ClearInterfaceRect(l.left, l.top, l.right, l.bottom);
  for (int c = 0; c < 4; ++c)
    DrawFontLabel(kFont_grylit, l.columns[c], l.first_row - l.row_height, GetMiscText(kText_first_heading + c));
  FillInterfaceRectInColour(l.columns[0], l.first_row - 3, l.right - 4 - l.columns[0], 1, kHeading_line_colour);
  int row = 0;
  for (int i = 0; i < kNet_listed_games; ++i) {
    const tNet_game_details* game = ShownGame(i);
    if (!game) continue;
    const int y = l.first_row + row++ * l.row_height;
    const bool lit = i == gNet_selected_game;
    const int font = lit ? kFont_grnlit : kFont_grndk;
    if (lit) DrawOutlineInColour(l.left, y - 1, l.right - 1, y + l.row_height - 2, kOutline_colour);
    char text[64];
    DrawFontLabel(font, l.columns[0], y, game->host_name);
    DrawFontLabel(font, l.columns[1], y, NetGameTypeName(game->type));
    snprintf(text, sizeof text, "%d", game->num_players);
    DrawFontLabel(font, l.columns[2], y, text);
    FormatNetGameSettings(*game, text, sizeof text);
    DrawFontLabel(font, l.columns[3], y, text);
  }
  if (row == 0)
    DrawFontLabelCentred(kFont_grndk, (l.left + l.right) / 2, l.first_row + 2 * l.row_height,
                         GetMiscText(kText_no_games));
}

void DrawJoinScreen(int choice, int mode) {
  BeginInterfaceDrawing(GetMiscText(kText_network_game));
  DrawLabel(JoinLayout().columns[0], JoinLayout().name_y, "Your name", kLabel_normal);
  DrawNetGameList();
  DrawButton(60, 176, 90, "Host a game", mode == 0 && choice == kJoin_host, 0);
  DrawButton(170, 176, 90, GetMiscText(kText_cancel), mode == 0 && choice == kJoin_cancel, 0);
  DrawLabelCentred(kMenu_width / 2, 160, "Up and Down choose a game, Return joins it", kLabel_dim);
}

// The two buttons and the list's area in both layouts.
std::array<tMouse_area, 3> JoinAreas() {
  const auto& [small, large] = kGraf_data;
  const int32_t* s = small.net_game_list + 7;
  const int32_t* g = large.net_game_list + 7;
  return {
      {ButtonArea(60, 176, 90, kJoin_host, 0),
       ButtonArea(170, 176, 90, kJoin_cancel, 0),
       {{s[0], g[0]}, {s[1], g[1]}, {s[2] - 1, g[2] - 1}, {s[3] - 1, g[3] - 1}, kJoin_list, 1, 0, NetGameListClick}}};
}
const auto kJoin_areas = JoinAreas();

// The join screen opens with NEWNCOME and closes with NEWNAWAY; host is
// pressed with NEWNSTIN, cancel with CANBUTIN.
constexpr int kFlic_join_opening = 100, kFlic_join_closing = 101, kFlic_host_pressed = 90;
const auto kJoin_flics = ChoiceFlicGroups({ButtonFlicsAt(kJoin_areas[kJoin_host], kFlic_host_pressed),
                                           ButtonFlicsAt(kJoin_areas[kJoin_cancel], kFlic_cancel_pressed)});

tInterface_spec MakeJoinSpec() {
  tInterface_spec s{};
  s.left = StepMoves(-1, 0, 1, nullptr);
  s.right = StepMoves(1, 0, 1, nullptr);
  s.left.step[1] = s.right.step[1] = 0;
  s.left.routine[1] = s.right.routine[1] = LeaveGameList;
  s.up = {{-1, -1}, {0, 0}, {0, 0}, {0, 0}, {SelectPreviousNetGame, SelectPreviousNetGame}};
  s.down = {{-1, -1}, {0, 0}, {0, 0}, {0, 0}, {SelectNextNetGame, SelectNextNetGame}};
  // The buttons wait for a confirm key: on its first pass the screen would
  // host a game before the player had seen the list.
  s.confirm[0] = ConfirmOnKey;
  s.confirm[1] = IsNetGameSelected;
  s.escape_flag[0] = s.escape_flag[1] = 1;
  s.done = JoinDone;
  s.draw = DrawJoinScreen;
  s.start[0] = NetNameFieldStart;
  s.start[1] = StartNetNameTyping;
  s.result = NetJoinResult;
  s.typing = 1;
  s.typing_restore = RestoreNetName;
  s.escape_choice = kJoin_cancel;
  s.mouse_area_count = static_cast<int>(kJoin_areas.size());
  s.mouse_areas = kJoin_areas.data();
  SetScreenFlics(&s, {kFlic_join_opening, 0, kFlic_join_closing, kFlic_join_closing, kFlic_join_closing}, -1,
                 kJoin_flics);
  return s;
}

// ---------------------------------------------------------------- game type

enum { kType_start, kType_cancel, kType_race, kType_options, kType_first };

struct tHost_choices {
  int type;
  int race;
  tNet_options options;
};
tHost_choices gHost;

int EnterNetGameTypes(int* choice, int* mode) {
  *choice = gHost.type + kType_first;
  *mode = 1;
  Sound(kSound_choice_moved);
  return 1;
}

int LeaveNetGameTypes(int* choice, int* mode) {
  *choice = kType_start;
  *mode = 0;
  return 1;
}

// The type's race list and options; a race beyond the new list is replaced.
void UseGameType(int type) {
  gHost.type = std::clamp(type, 0, kGame_types - 1);
  LoadRaceList(gRace_list, &gRace_count, gHost.type);
  const int32_t target = gHost.options.target_value;
  gHost.options = gNet_settings[gHost.type];
  gHost.options.target_value = target;
  if (gHost.race < 0 || gHost.race >= gRace_count)
    gHost.race = gRace_calls.pick_next_race ? gRace_calls.pick_next_race(-1, gHost.options.race_order) : 0;
  gHost.race = std::clamp(gHost.race, 0, std::max(gRace_count - 1, 0));
}

// The game types' radio marks, one a row.
constexpr int kType_mark_x = 146, kType_first_y = 36, kType_pitch = 13;
constexpr int TypeRowY(int type) { return kType_first_y + type * kType_pitch; }

// The game-type screen opens with NCHOCOME. Its buttons are pressed with
// NEWGDNIN (start), CANBUTIN, STRTCRIN (choose race) and NCHOOPIN (options);
// each game type glows, flashes and is pressed with its own (NCHO00GL and
// NCHO00FL on), at its radio mark.
constexpr int kFlic_game_type_opening = 122, kFlic_start_pressed = 88, kFlic_options_pressed = 124;
constexpr int kFlic_first_type_glow = 162, kFlic_first_type_flash = 182;
constexpr auto GameTypeFlics() {
  std::array<tChoice_flics, kType_first + kGame_types> flics{};
  constexpr int kPresses[kType_first] = {kFlic_start_pressed, kFlic_cancel_pressed, kFlic_choose_race,
                                         kFlic_options_pressed};
  for (int b = 0; b < kType_first; ++b) flics[static_cast<size_t>(b)] = ButtonFlics(kPresses[b], 16, 40 + b * 20);
  for (int t = 0; t < kGame_types; ++t)
    flics[static_cast<size_t>(kType_first + t)] = {kFlic_first_type_glow + t, kFlic_first_type_flash + t,
                                                   kFlic_first_type_glow + t, kType_mark_x, TypeRowY(t)};
  return ChoiceFlicGroups(flics);
}
constexpr auto kGame_type_flics = GameTypeFlics();

// A game type's radio mark plays at the type's record of the presses.
void PlayTypeMark(int flic, int type) {
  const tInterface_animation& at = kGame_type_flics.presses[static_cast<size_t>(kType_first + type)];
  PlayScreenFlic(flic, at.x[0], at.y[0]);
}

int SelectNetGameType(int* choice, int* mode) {
  if (!InterfaceConfirmPressed()) return 0;
  if (*mode == 0) return 1;
  if (const int type = *choice - kType_first; type != gHost.type) {
    PlayTypeMark(kFlic_radio_off, gHost.type);
    PlayTypeMark(kFlic_radio_on, type);
    UseGameType(type);
  }
  // Always back to the buttons: the mouse-activity flag that would keep the
  // types' mode is not kept on these screens (the pointer follows the mouse
  // alone, and this screen takes no clicks).
  LeaveNetGameTypes(choice, mode);
  return 0;
}

// The outline round a game type's row.
void NetGameTypeOutline(int type, int* left, int* top, int* right, int* bottom) {
  *left = kType_mark_x - 6;
  *top = TypeRowY(type) - 3;
  *right = kMenu_width - 20;
  *bottom = TypeRowY(type) + FontLabelHeight(kFont_grndk);
}

// The highlighted type outlined (the one outlined before losing its
// outline), the race chosen in GRNLIT on a cleared line centred on (words
// 272, 273), and the description of the type under the highlight (of the
// current type when nothing is highlighted), wrapped and centred in GRNDK in
// the cleared rectangle of words 274-277.
void DrawNetGameTypeInfo(int choice, int highlight) {
  static int outlined = -1;
  const bool type = choice >= kType_first && choice < kType_first + kGame_types;
  MoveRowOutline(&outlined, highlight && type ? choice - kType_first : -1, NetGameTypeOutline);
  const tGraf_data& g = *gGraf_data;
  char line[96];
  const char* race = gHost.race >= 0 && gHost.race < gRace_count ? gRace_list[gHost.race].name : "";
  snprintf(line, sizeof line, "%s %s", GetMiscText(kText_race), race);
  const int* centre = g.net_type_race_centre;
  ClearInterfaceRect(0, centre[1], kMenu_width, centre[1] + FontLabelHeight(kFont_grnlit));
  DrawFontLabelCentred(kFont_grnlit, centre[0], centre[1], line);
  const int* d = g.net_type_description;
  ClearInterfaceRect(d[0], d[1], d[2], d[3]);
  const int described = highlight ? choice - kType_first : gHost.type;
  DrawTextWrapped(kFont_grndk, GetMiscText(kText_first_description + std::clamp(described, 0, 6)), gBack_screen, d[0],
                  d[1], d[2], 0, 1);
}

void DrawGameTypeScreen(int choice, int mode) {
  BeginInterfaceDrawing(GetMiscText(kText_network_game));
  const char* labels[4] = {"Start", GetMiscText(kText_cancel), "Choose race", "Options"};
  DrawButtonColumn(labels, 4, 0, mode == 0 ? choice : -1, 16, 40, 100, 20);
  for (int t = 0; t < kGame_types; ++t) {
    const int y = TypeRowY(t);
    const bool lit = mode == 1 && choice == t + kType_first;
    FillInterfaceRect(kType_mark_x, y + 1, 7, 7, t == gHost.type ? 0xFFE060 : 0x405060);
    DrawFontLabel(lit ? kFont_grnlit : kFont_grndk, 160, y, NetGameTypeName(t));
  }
  DrawNetGameTypeInfo(choice, mode == 1);
}

// The screen is drawn and the current type's mark played over it.
void MarkCurrentNetGameType() {
  if (InterfaceAnswersAtOnce() || !gBack_screen) return;
  DrawGameTypeScreen(kType_start, 0);
  PDPresentBackScreen(0);
  PlayTypeMark(kFlic_radio_on, gHost.type);
}

tInterface_spec MakeGameTypeSpec() {
  tInterface_spec s{};
  SetScreenFlics(&s, {kFlic_game_type_opening}, -1, kGame_type_flics);
  s.start[0] = MarkCurrentNetGameType;
  s.up = {{-1, -1}, {-1, -1}, {kType_start, kType_first}, {kType_options, kType_first + 6}, {nullptr, nullptr}};
  s.down = s.up;
  s.down.step[0] = s.down.step[1] = 1;
  s.left = {{-1, -1}, {0, 0}, {0, 0}, {0, 0}, {EnterNetGameTypes, LeaveNetGameTypes}};
  s.right = s.left;
  s.confirm[0] = s.confirm[1] = SelectNetGameType;
  s.escape_flag[0] = s.escape_flag[1] = 1;
  s.draw = DrawGameTypeScreen;
  s.escape_choice = kType_cancel;
  return s;
}

// ---------------------------------------------------------------- network options

enum { kOptions_accept, kOptions_cancel, kOptions_defaults, kOptions_first_row };
constexpr int kOptions_last_row = kOptions_first_row + kNet_option_rows - 1;

tNet_option_values gRows{};

constexpr const char* kRow_names[kNet_option_rows] = {"Allow text messages", "Show cars on map",
                                                      "Show people on map",  "Show pick-ups on map",
                                                      "Pick-ups come back",  "Game",
                                                      "Grid start",          "Race order",
                                                      "Car selection",       "Cars",
                                                      "Starting credits"};
// The values' names of the radio rows, beside their marks.
constexpr const char* kValue_names[kNet_option_rows][5] = {{},
                                                           {},
                                                           {},
                                                           {},
                                                           {},
                                                           {"Open", "Closed"},
                                                           {"On", "Off"},
                                                           {"Random", "In order"},
                                                           {"Chosen", "Random"},
                                                           {"0", "1", "2", "3"},
                                                           {"0", "1", "2", "3", "4"}};

// A row's value changed from old: a check box's mark turns on or off, a
// radio row's moves.
void PlayNetOptionMarks(int row, int old) {
  if (row < 0 || row >= kNet_option_rows) return;
  const tNet_option_row& r = kNet_option_rows_layout[static_cast<size_t>(row)];
  const int value = gRows[static_cast<size_t>(row)];
  if (value == old) return;
  if (r.values == 1) {
    PlayScreenFlic(value ? kFlic_check_on : kFlic_check_off, r.x[0], r.y);
    return;
  }
  PlayScreenFlic(kFlic_radio_off, r.x[old], r.y);
  PlayScreenFlic(kFlic_radio_on, r.x[value], r.y);
}

int StepNetOption(int choice, int step) {
  const int row = choice - kOptions_first_row;
  const int old = row >= 0 && row < kNet_option_rows ? gRows[static_cast<size_t>(row)] : 0;
  StepNetOptionRow(&gRows, row, step);
  Sound(kSound_choice_moved);
  PlayNetOptionMarks(row, old);
  return 0;
}

int NetOptionLeft(int* choice, int*) { return StepNetOption(*choice, -1); }
int NetOptionRight(int* choice, int*) { return StepNetOption(*choice, 1); }

// A click on a row: a check box toggles; on a radio row the last value whose
// mark starts left of the click is chosen.
int NetOptionClick(int* choice, int*, int x, int) {
  const int row = *choice - kOptions_first_row;
  if (row < 0 || row >= kNet_option_rows) return 1;
  const tNet_option_row& r = kNet_option_rows_layout[static_cast<size_t>(row)];
  if (r.values == 1) {
    StepNetOption(*choice, 1);
    return 1;
  }
  int value = -1;
  for (int v = 0; v < r.values; ++v)
    if (r.x[v] <= x) value = v;
  if (value < 0) return 1;
  const int old = gRows[static_cast<size_t>(row)];
  gRows[static_cast<size_t>(row)] = value;
  Sound(kSound_choice_moved);
  PlayNetOptionMarks(row, old);
  return 1;
}

int NetOptionsConfirm(int* choice, int* mode) {
  if (!InterfaceConfirmPressed()) return 0;
  if (*mode == 1) return NetOptionRight(choice, mode);
  if (*choice != kOptions_defaults) return 1;
  tNet_options defaults = gHost.options;
  if (LoadNetDefaultsOfType(gHost.type, &defaults)) gRows = CopyOptionsToRows(defaults);
  return 0;
}

// The buttons' and the rows' mouse areas.
std::array<tMouse_area, 3 + kNet_option_rows> NetOptionAreas() {
  std::array<tMouse_area, 3 + kNet_option_rows> areas{};
  for (int b = 0; b < 3; ++b) areas[static_cast<size_t>(b)] = ButtonArea(30 + b * 92, 176, 76, b, 0);
  for (int row = 0; row < kNet_option_rows; ++row) {
    const int y = kNet_option_rows_layout[static_cast<size_t>(row)].y;
    areas[static_cast<size_t>(3 + row)] = {
        {10, 10}, {y - 1, y - 1}, {300, 300}, {y + 9, y + 9}, kOptions_first_row + row, 1, 0, NetOptionClick};
  }
  return areas;
}
const auto kNet_option_areas = NetOptionAreas();

// The network options open with NOPTCOME and close with NOPTAWAY. Accept is
// pressed with DNEBUTIN, cancel with CANBUTIN, defaults with NOPTDEIN; each
// row glows, flashes and is pressed with its own (NOPT00-NOPT04 and
// NOPT06-NOPT11: GL, FL), at its mouse area.
constexpr int kFlic_net_options_opening = 65, kFlic_net_options_closing = 66, kFlic_defaults_pressed = 67;
constexpr int kRow_flics[kNet_option_rows][2] = {{68, 69},   {75, 76},   {77, 78},   {79, 109},  {112, 113}, {127, 128},
                                                 {129, 133}, {134, 136}, {137, 138}, {139, 142}, {143, 148}};
std::array<tChoice_flics, 3 + kNet_option_rows> NetOptionFlics() {
  std::array<tChoice_flics, 3 + kNet_option_rows> flics{};
  constexpr int kPresses[3] = {kFlic_done_pressed, kFlic_cancel_pressed, kFlic_defaults_pressed};
  for (size_t b = 0; b < 3; ++b) flics[b] = ButtonFlicsAt(kNet_option_areas[b], kPresses[b]);
  for (size_t row = 0; row < kNet_option_rows; ++row)
    flics[3 + row] = FlicsAt(kNet_option_areas[3 + row], kRow_flics[row][0], kRow_flics[row][1], kRow_flics[row][0]);
  return flics;
}
const auto kNet_option_flics = ChoiceFlicGroups(NetOptionFlics());

// The outline round an option row's mouse area.
void NetOptionRowOutline(int row, int* left, int* top, int* right, int* bottom) {
  const tMouse_area& a = kNet_option_areas[static_cast<size_t>(3 + row)];
  *left = a.left[0] - 1;
  *top = a.top[0] - 1;
  *right = a.right[0] + 1;
  *bottom = a.bottom[0] + 1;
}

// The outline moves to the chosen row (rows only, choices 3-13).
void OutlineNetOptionRow(int choice) {
  static int outlined = -1;
  const int row = choice - kOptions_first_row;
  MoveRowOutline(&outlined, row >= 0 && row < kNet_option_rows ? row : -1, NetOptionRowOutline);
}

// Every option row: its check box or its radio marks with their values' names.
void DrawNetOptionRows() {
  for (int row = 0; row < kNet_option_rows; ++row) {
    const tNet_option_row& r = kNet_option_rows_layout[static_cast<size_t>(row)];
    const int value = gRows[static_cast<size_t>(row)];
    // A check box is one mark, lit when on.
    DrawOptionRow(kFont_grylit, kRow_names[row], r.y, r.x, r.values, r.values == 1 ? (value ? 0 : -1) : value);
    for (int v = 0; v < r.values && r.values > 1; ++v)
      DrawFontLabel(kFont_grylit, r.x[v] + 9, r.y, kValue_names[row][v]);
  }
}

void DrawNetOptionsScreen(int choice, int mode) {
  BeginInterfaceDrawing("Network options");
  DrawNetOptionRows();
  OutlineNetOptionRow(mode == 1 ? choice : -1);
  const char* labels[3] = {GetMiscText(kText_accept), GetMiscText(kText_cancel), "Defaults"};
  for (int b = 0; b < 3; ++b) DrawButton(30 + b * 92, 176, 76, labels[b], mode == 0 && choice == b, 0);
}

tInterface_spec MakeNetOptionsSpec() {
  tInterface_spec s{};
  s.mouse_area_count = static_cast<int>(kNet_option_areas.size());
  s.mouse_areas = kNet_option_areas.data();
  SetScreenFlics(
      &s,
      {kFlic_net_options_opening, 0, kFlic_net_options_closing, kFlic_net_options_closing, kFlic_net_options_closing},
      -1, kNet_option_flics);
  s.left = {{-1, -1}, {-1, 0}, {0, 0}, {2, 0}, {nullptr, NetOptionLeft}};
  s.right = {{-1, -1}, {1, 0}, {0, 0}, {2, 0}, {nullptr, NetOptionRight}};
  s.up = RowsAndButtonsMoves<kOptions_first_row, kOptions_last_row>(-1);
  s.down = RowsAndButtonsMoves<kOptions_first_row, kOptions_last_row>(1);
  s.confirm[0] = s.confirm[1] = NetOptionsConfirm;
  s.escape_flag[0] = s.escape_flag[1] = 1;
  s.draw = DrawNetOptionsScreen;
  s.escape_choice = kOptions_cancel;
  return s;
}

// ---------------------------------------------------------------- car

int NetCarOffered(int car) { return car >= 0 && car < kNet_max_car_choices && gNet_car_choices[car].state != 3; }

}  // namespace

tInterface_spec gJoin_spec = MakeJoinSpec();
tInterface_spec gGame_type_spec = MakeGameTypeSpec();
tInterface_spec gNet_options_spec = MakeNetOptionsSpec();

namespace {

// ---------------------------------------------------------------- joining and hosting

// The race's grid rows emptied before a game is joined or hosted: a network
// race's rows are its players', none left from an earlier race.
void ClearGridRows() {
  for (tRace_opponent_row& row : gRace_info.opponents) row = {-1, 0, 0, nullptr};
  gRace_info.opponent_count = 0;
}

int JoinListedGame(tNet_game_details* game) {
  gProgram_state.player_character = 0;
  int car = -1;
  const tNet_options options = game->options;
  ExcludeRacesForNetGame(&options);
  for (;;) {
    if (!WaitForNetRaceChoice(game, &options, &car, 0)) break;
    ShowLoadingScreen();
    ClearGridRows();
    const tNet_game_details details = *game;  // a failed join disposes of game
    const int result = NetJoinGame(game, car);
    if (result == kNet_join_car_taken) {
      // Another player took it meanwhile: choose again among the rest.
      if (car >= 0 && car < kNet_max_car_choices) gNet_car_choices[car].state = 1;
      car = -1;
      continue;
    }
    if (result != 0) {
      // Told why, where the player would otherwise be back on the menu
      // without a word.
      ShowMessageScreenAndWait(NetJoinFailureText(details, result));
      return 0;
    }
    const int race = game->start_race;
    gNet_game_type = game->type;
    NetDisposeGameDetails(game);
    NetResumeService();
    LoadRaceList(gRace_list, &gRace_count, gNet_game_type);
    ShowLoadingScreen();
    gProgram_state.difficulty = 1;
    // The host's race index comes from the network: one outside our list
    // of the game's races starts at the first.
    BeginGameAt(race >= 0 && race < gRace_count ? race : 0);
    char text[64];
    snprintf(text, sizeof text, "%s %s", gProgram_state.net_name, GetMiscText(kText_joined));
    NetSendTextToAll(text);
    DiagnosticPrintf("Network: joined, %d players, we are player %d, game type %d", NetPlayerCount(),
                     gThis_net_player_index, gNet_game_type);
    return 1;
  }
  NetDisposeGameDetails(game);
  return 0;
}

int HostNewGame() {
  gProgram_state.player_character = 0;
  gHost = {};
  gHost.race = -1;
  gHost.options = gNet_settings[kCurrent_net_settings];
  const int type = std::clamp(gNet_game_type, 0, kGame_types - 1);
  gHost.options.target_value = gGeneral.net_target_values[type];
  UseGameType(type);
  int f;
  do {
    for (int slot : kGame_type_fonts) LoadFont(slot);
    f = RunInterfaceScreen(&gGame_type_spec, kType_start);
    for (int slot : kGame_type_fonts) DisposeFont(slot);
    if (f == kType_race) {
      RunRaceListScreen(&gHost.race, 1, gHost.options.race_order);
    } else if (f == kType_options) {
      gRows = CopyOptionsToRows(gHost.options);
      LoadFont(kFont_grylit);
      if (RunInterfaceScreen(&gNet_options_spec, kOptions_accept) == kOptions_accept)
        CopyRowsToOptions(gRows, &gHost.options);
      DisposeFont(kFont_grylit);
    }
  } while (f > kType_cancel);
  gHost.options.target_value = gGeneral.net_target_values[gHost.type];
  // Times are given in seconds for the last two game types.
  if (gHost.type >= 5) gHost.options.target_value *= 1000;
  gNet_settings[kCurrent_net_settings] = gNet_settings[gHost.type] = gHost.options;
  gNet_game_type = gHost.type;
  SaveOptions();
  if (f != kType_start) return 0;
  int car = -1;
  if (!WaitForNetRaceChoice(nullptr, &gHost.options, &car, 1)) return 0;
  ShowLoadingScreen();
  ClearGridRows();
  tNet_game_details* game = NetHostGame(gHost.type, &gHost.options, gHost.race, gProgram_state.net_name, car);
  if (!game) {
    // A failed host undid itself (nothing stored, no game to leave); told,
    // where the player would otherwise be back on the menu without a word.
    ShowMessageScreenAndWait(kText_no_network);
    return 0;
  }
  NetDisposeGameDetails(game);  // the game in play is gCurrent_net_game
  NetResumeService();
  ShowLoadingScreen();
  gProgram_state.difficulty = 1;
  BeginGameAt(gHost.race);
  DiagnosticPrintf("Network: hosting, %d players, game type %d", NetPlayerCount(), gNet_game_type);
  return 1;
}

}  // namespace

int NetJoinResult(int choice, int, int, int, int) {
  if (choice != kJoin_cancel) GetTypedText(gProgram_state.net_name, kNet_name_places);
  return choice;
}

// ---------------------------------------------------------------- list

void AddNetGameToList(tNet_game_details* game) {
  if (!game) return;
  const uint32_t id = NetExtractGameID(game);
  int at = -1;
  for (int i = 0; i < kNet_listed_games && at < 0; ++i)
    if (gNet_game_list[i].game && NetExtractGameID(gNet_game_list[i].game) == id) at = i;
  if (at >= 0) {
    NetDisposeGameDetails(gNet_game_list[at].game);
  } else {
    for (int i = 0; i < kNet_listed_games && at < 0; ++i)
      if (!gNet_game_list[i].game) at = i;
  }
  if (at < 0) {
    NetDisposeGameDetails(game);
    return;
  }
  gNet_game_list[at] = {game, OsClockMs()};
}

tNet_game_details* EmptyNetGameList(int keep) {
  tNet_game_details* kept = nullptr;
  for (int i = 0; i < kNet_listed_games; ++i) {
    if (i == keep)
      kept = gNet_game_list[i].game;
    else
      NetDisposeGameDetails(gNet_game_list[i].game);
    gNet_game_list[i] = {};
  }
  gNet_selected_game = -1;
  return kept;
}

bool NetGameJoinable(const tNet_game_details& game) {
  // Open by its option, or still waiting for players before its first race.
  const bool open = game.options.open_game || game.waiting_for_players;
  return game.type >= 0 && game.type < kGame_types && open && game.num_players >= 0 &&
         game.num_players <= kMax_joinable_players;
}

namespace {

int SelectNetGame(int* choice, int* mode, int step) {
  Sound(kSound_choice_moved);
  int i = *mode == 1 && gNet_selected_game >= 0 ? gNet_selected_game : step > 0 ? -1 : kNet_listed_games;
  for (i += step; i >= 0 && i < kNet_listed_games; i += step)
    if (ListedGameJoinable(i)) break;
  if (i >= 0 && i < kNet_listed_games) {
    gNet_selected_game = i;
    *choice = kJoin_list;
    *mode = 1;
  } else {
    gNet_selected_game = -1;
    *choice = kJoin_host;
    *mode = 0;
  }
  return 1;
}

}  // namespace

int SelectPreviousNetGame(int* choice, int* mode) { return SelectNetGame(choice, mode, -1); }
int SelectNextNetGame(int* choice, int* mode) { return SelectNetGame(choice, mode, 1); }

const char* NetGameTypeName(int type) {
  return type >= 0 && type < kGame_types ? GetMiscText(kText_first_type + type) : "";
}

void FormatNetGameSettings(const tNet_game_details& game, char* text, size_t size) {
  const int mode = game.options.car_choice_mode;
  const char* cars = mode >= 0 && mode < kCar_mode_texts ? GetMiscText(kText_first_car_mode + mode) : "";
  const char* open = GetMiscText(kText_open_game + (game.options.open_game ? 0 : 1));
  snprintf(text, size, "%s, %s", cars, open);
}

// ---------------------------------------------------------------- rows

namespace {

constexpr bool kInverted_row[kNet_option_rows] = {false, false, false, false, false, true,
                                                  true,  true,  false, false, false};

}  // namespace

tNet_option_values CopyOptionsToRows(const tNet_options& options) {
  tNet_options o = options;
  tNet_option_values rows{};
  for (int row = 0; row < kNet_option_rows; ++row) {
    const int value = *NetSettingsField(&o, row);
    const int last = std::max(kNet_option_rows_layout[static_cast<size_t>(row)].values - 1, 1);
    rows[static_cast<size_t>(row)] = std::clamp(kInverted_row[row] ? 1 - value : value, 0, last);
  }
  return rows;
}

void CopyRowsToOptions(const tNet_option_values& rows, tNet_options* options) {
  for (int row = 0; row < kNet_option_rows; ++row) {
    const int value = rows[static_cast<size_t>(row)];
    *NetSettingsField(options, row) = kInverted_row[row] ? 1 - value : value;
  }
}

void StepNetOptionRow(tNet_option_values* rows, int row, int step) {
  if (row < 0 || row >= kNet_option_rows) return;
  int& value = (*rows)[static_cast<size_t>(row)];
  const int values = kNet_option_rows_layout[static_cast<size_t>(row)].values;
  value = values == 1 ? !value : ((value + step) % values + values) % values;
}

// ---------------------------------------------------------------- cars

void ExcludeRacesForNetGame(const tNet_options* options) {
  const int mode = options ? options->car_choice_mode : 0;
  for (int i = 0; i < gOpponent_count && i < kNet_max_car_choices; ++i) {
    const int kind = gOpponents[i].availability;
    const bool offered = (kind == 1 && mode == 1) || (kind == 2 && mode == 0) || (kind == 3 && mode != 3);
    gNet_car_choices[i] = {};
    gNet_car_choices[i].state = offered ? 0 : 3;
  }
}

int PickRandomNetRace() {
  int weights = 0;
  const int cars = std::min(gOpponent_count, kNet_max_car_choices);
  const auto weight = [](int i) { return gNet_car_choices[i].state ? 0 : gOpponents[i].availability == 3 ? 2 : 1; };
  for (int i = 0; i < cars; ++i) weights += weight(i);
  if (weights == 0) return -1;
  int pick = RandomInt(0, weights - 1);
  for (int i = 0; i < cars; ++i)
    if ((pick -= weight(i)) < 0) return i;
  return -1;
}

int WaitForNetRaceChoice(tNet_game_details* game, const tNet_options* options, int* car, int hosting) {
  if (hosting) ExcludeRacesForNetGame(options);
  if (options->random_car_selection) {
    *car = hosting ? PickRandomNetRace() : -1;
    return !hosting || *car >= 0;
  }
  if (!hosting) {
    // The host's car and the other players' are not ours to take.
    NetRequestCarChoices(game);
    const uint32_t start = OsClockMs();
    while (!gNet_cars_taken_received && OsClockMs() - start < kNet_car_choice_answer_ms) {
      NetService(0);
      OsSleepMs(1);
    }
    if (!gNet_cars_taken_received) {
      NetEndCarChoices();
      ShowMessageScreenAndWait(NetJoinFailureText(*game, kNet_join_no_answer));
      return 0;
    }
  }
  if (!NetCarOffered(*car) || gNet_car_choices[*car].state != 0) *car = PickRandomNetRace();
  const int chosen = *car >= 0 && RunCarChooser(1, car, 0);
  NetEndCarChoices();
  return chosen;
}

int DoNetRaceSetup() {
  if (NetInitialise() != 0) {
    ShowMessageScreenAndWait(kText_no_network);
    return 0;
  }
  // A game begun here starts from no grid, no race to come and every car's
  // animation numbers free, whatever an earlier game left.
  ResetNetRaceStart();
  ResetCarFunkSlots();
  for (int slot : kJoin_fonts) LoadFont(slot);
  // The name field stays open while Left and Right choose the buttons.
  SuspendTyping();
  EmptyNetGameList(-1);
  NetStartProducingJoinList(AddNetGameToList);
  const int r = RunInterfaceScreen(&gJoin_spec, kJoin_host);
  ResumeTyping();
  NetEndJoinList();
  tNet_game_details* game = EmptyNetGameList(r == kJoin_list ? gNet_selected_game : -1);
  for (int slot : kJoin_fonts) DisposeFont(slot);
  // The typed network name becomes the first driver's name too.
  StrCopyBounded(gProgram_state.player_names[0], gProgram_state.net_name);
  SaveOptions();
  if (r == kJoin_list && game) return JoinListedGame(game);
  NetDisposeGameDetails(game);
  return r == kJoin_host ? HostNewGame() : 0;
}

void ResetNetGameScreens() {
  EmptyNetGameList(-1);
  gHost = {};
  gRows = {};
  gGames_seen = false;
}
