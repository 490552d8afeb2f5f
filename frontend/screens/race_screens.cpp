// The start-race, race list, car chooser, grid and network start screens.
#include "frontend/screens/race_screens.h"

#include <algorithm>
#include <cstdio>

#include "engine/pixelmap/qv_pixelmap.h"
#include "frontend/cursor.h"
#include "frontend/screens/main_menu.h"
#include "frontend/screens/screen_drawing.h"
#include "frontend/screens/summary_screens.h"
#include "game/data/opponents.h"
#include "game/data/race_images.h"
#include "game/data/races.h"
#include "game/data/registries.h"
#include "game/drawing/drawing_2d.h"
#include "game/drawing/flics.h"
#include "game/drawing/graf_data.h"
#include "game/drawing/palettes.h"
#include "game/hooks/up_calls.h"
#include "game/net/net_messages.h"
#include "game/net/network.h"
#include "game/network/net_players.h"
#include "game/network/net_race_start.h"
#include "game/records/car.h"
#include "game/records/game_flags.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "os/os.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "sound/game_sound.h"

namespace {

constexpr int kGo_on = 3;
constexpr int kInfo_pages = 3;
enum { kStart_race_list, kStart_next_page, kStart_parts, kStart_car, kStart_go, kStart_arrows };

int gInfo_page = 0;
int gInfo_opponent = 0;
int gNet_start_waiting = 0;
qv_pixelmap* gBullet = nullptr;
int gList_race = 0;
int gList_network = 0;
int gList_order = 0;
int gChooser_cars[kMax_owned_cars];
int gChooser_count = 0;
int gChooser_index = 0;
int gChooser_network = 0;
constexpr int kNet_car_taken = 1, kNet_car_not_offered = 3;

void Sound(int id) {
  if (tN7_outlet* o = GetSoundOutlet(kSound_outlet_interface)) PlayGameSound(o, id);
}

const char* OpponentName(int index) { return index >= 0 && index < gOpponent_count ? gOpponents[index].name : ""; }

// ---------------------------------------------------------------- start race

// The information panel (the FLIC player's panel 0) and its wipes.
constexpr int kInfo_panel = 0;
// The arrows beside the panel that page the opponents (the opponent page's).
constexpr int kArrow_x = 148, kArrow_up_y = 40, kArrow_down_y = 160, kArrow_w = 16, kArrow_h = 12;
constexpr unsigned kPanel_ground = 0x1C2C40;

qv_pixelmap* gDeceased = nullptr;
int gPanel_changed = 0;  // the next whole picture is a new one (test hook's pictures)

// The race's opponents are its grid rows that hold one; n counts them.
int RaceOpponentCount(const tRace_info& info) {
  int n = 0;
  for (int i = 0; i < info.opponent_count && i < kMax_race_opponents; ++i)
    n += info.opponents[i].index >= 0 && info.opponents[i].index < gOpponent_count;
  return n;
}

// The grid row of the race's opponent n, -1 when there is none.
int RaceOpponentRow(const tRace_info& info, int n) {
  for (int i = 0; i < info.opponent_count && i < kMax_race_opponents; ++i)
    if (info.opponents[i].index >= 0 && info.opponents[i].index < gOpponent_count && n-- == 0) return i;
  return -1;
}

const tOpponent* ShownOpponent() {
  const int row = RaceOpponentRow(gRace_info, gInfo_opponent);
  return row >= 0 ? &gOpponents[gRace_info.opponents[row].index] : nullptr;
}

// The panel plays the page's animation: the race's scene and information
// pictures on its two pages, the shown opponent's portrait on the third.
void ShowInfoPage() {
  if (!GetPanelPixelmap(kInfo_panel)) return;
  const void* data = nullptr;
  uint32_t size = 0;
  if (gInfo_page < 2) {
    const int image = gInfo_page == 0 ? 0 : 2;
    data = gRace_info.race_images[image];
    size = gRace_info.race_image_sizes[image];
  } else if (const int row = RaceOpponentRow(gRace_info, gInfo_opponent); row >= 0) {
    LoadOpponentMugShot(gRace_info.opponents[row].index);
    const tOpponent& o = gOpponents[gRace_info.opponents[row].index];
    data = o.mug_shot;
    size = o.mug_shot_size;
  }
  StartPanelFlic(kInfo_panel, data, size);
}

// The panel stops: the screens run from the start-race screen have their
// own, and the race's pictures may be loaded again meanwhile.
void StopInfoPanel() { StartPanelFlic(kInfo_panel, nullptr, 0); }

// Each text record whose frames hold the panel animation's current frame:
// its lines from the record's place in the panel, 1.5 lines apart, each
// wrapped to the panel; what does not fit above the panel's bottom is left
// out (a line longer than the panel would run over the screen beside and
// below it).
void DrawRaceInfoTexts(const tText_page* pages, int count) {
  constexpr int kInfo_text_colour = 201;
  const int* p = gGraf_data->start_race_panel;
  const int frame = GetPanelFlicFrame(kInfo_panel);
  const int pitch = kText_height * 3 / 2;
  for (int i = 0; pages && i < count; ++i) {
    const tText_page& page = pages[i];
    if (frame < page.first_frame || frame >= page.end_frame) continue;
    const int left = p[0] + gGraf_data->width * page.x / 320;
    int y = p[1] + gGraf_data->height * page.y / 200;
    for (int l = 0; l < page.line_count && l < kMax_text_page_lines; ++l)
      for (const char* text = page.lines[l]; text && *text && y + kText_height <= p[3];) {
        const char* from = text;
        const int length = WrappedLineLength(from, p[2] - 4 - left, &text);
        if (length <= 0) break;
        char line[256];
        snprintf(line, sizeof line, "%.*s", length, from);
        DrawLabelInColour(left, y, line, kInfo_text_colour);
        y += pitch;
      }
  }
}

// An arrow at (x, y), pointing up or down; lit while its keys act.
void DrawArrow(int x, int y, bool up, bool lit) {
  for (int row = 0; row < kArrow_h; ++row) {
    const int half = (up ? row : kArrow_h - 1 - row) * (kArrow_w / 2) / (kArrow_h - 1);
    FillInterfaceRect(x + kArrow_w / 2 - 1 - half, y + row, 2 * half + 2, 1, lit ? 0xFFE060 : 0x909090);
  }
}

// An arrow beside the panel; lit while the arrows page the opponents.
void DrawInfoArrow(int y, bool up, bool lit) { DrawArrow(kArrow_x, y, up, lit); }

void DrawStartRace(int choice, int mode) {
  // The arrow's animation plays over the picture as it stands.
  if (ServiceQueuedScreenFlics()) return;
  BeginInterfaceDrawing(GetMiscText(134));
  const char* labels[5] = {GetMiscText(136), "Next page", GetMiscText(137), GetMiscText(135), GetMiscText(134)};
  DrawButtonColumn(labels, 5, 0, mode == 0 ? choice : -1, 16, 44, 120, 20);
  const int* p = gGraf_data->start_race_panel;
  FillInterfaceRect(p[0], p[1], p[2] - p[0], p[3] - p[1], kPanel_ground);
  ServicePanelFlics(1);
  char line[96];
  const int x = p[0] + 4;
  const tRace_info& info = gRace_info;
  if (gInfo_page == 0) {
    // Under the race's picture: its name, the rank it asks and its rivals.
    const int y = p[1] + 76;
    DrawLabel(x, y, GetMiscText(201), kLabel_normal);
    DrawLabel(x + LabelWidth(GetMiscText(201)) + 4, y, info.name, kLabel_bright);
    snprintf(line, sizeof line, "%s%d", GetMiscText(27), info.rank_required);
    DrawLabel(x, y + 12, line, kLabel_normal);
    snprintf(line, sizeof line, "%s %d", GetMiscText(132), RaceOpponentCount(info));
    DrawLabel(x, y + 24, line, kLabel_normal);
  } else if (gInfo_page == 1) {
    DrawRaceInfoTexts(info.pages, info.page_count);
  } else {
    const int count = RaceOpponentCount(info);
    const int row = RaceOpponentRow(info, gInfo_opponent);
    snprintf(line, sizeof line, "%s %d/%d", GetMiscText(246), count ? gInfo_opponent + 1 : 0, count);
    DrawLabel(x, p[1] + 2, line, kLabel_normal);
    if (const tOpponent* o = ShownOpponent()) {
      DrawLabel(x, p[1] + 98, o->name, kLabel_bright);
      // An opponent already wasted carries the mark over its portrait.
      const tCar_spec* car = info.opponents[row].car;
      if (gDeceased && car && car->wasted)
        CopyRectTransparent(gBack_screen, p[0] + (128 - gDeceased->width) / 2, p[1] + (96 - gDeceased->height) / 2,
                            gDeceased, 0, 0, gDeceased->width, gDeceased->height);
      DrawRaceInfoTexts(o->pages, o->page_count);
    }
    DrawInfoArrow(kArrow_up_y, true, mode == 1);
    DrawInfoArrow(kArrow_down_y, false, mode == 1);
    if (mode == 1) DrawHighlightFrame(p[0] - 2, p[1] - 2, p[2] + 1, p[3] + 1, 1);
  }
  if (gPanel_changed) WantInterfaceScreenShot();
  gPanel_changed = 0;
}

// The previous (step -1) or next opponent of the race, wrapping: the panel
// wipes out the way the arrow points, the portrait changes and wipes in, and
// the arrow's animation is queued to play over the screen.
int PageOpponents(int step) {
  const int count = RaceOpponentCount(gRace_info);
  Sound(kSound_choice_moved);
  if (count <= 1) return 0;
  const int* p = gGraf_data->start_race_panel;
  const int* band = gGraf_data->start_race_wipe;
  const qv_pixelmap* panel = GetPanelPixelmap(kInfo_panel);
  const bool at_once = InterfaceAnswersAtOnce();
  if (panel && !at_once) (step < 0 ? WipeOutDownwards : WipeOutUpwards)(panel, p[0], p[1], band[0], band[1]);
  gInfo_opponent = (gInfo_opponent + step + count) % count;
  ShowInfoPage();
  gPanel_changed = 1;
  if (panel && !at_once) {
    (step < 0 ? WipeInFromAbove : WipeInFromBelow)(panel, p[0], p[1], band[0], band[1]);
    QueueFlic(step < 0 ? kFlic_arrow_up : kFlic_arrow_down, kArrow_x, step < 0 ? kArrow_up_y : kArrow_down_y, 1);
  }
  return 0;
}

int PreviousOpponent(int*, int*) { return PageOpponents(-1); }
int NextOpponent(int*, int*) { return PageOpponents(1); }

int LeaveInfoArrows(int* choice, int*) {
  *choice = kStart_next_page;
  return 0;
}

// The arrows beside the panel page the opponents as Up and Down do there.
int InfoArrowClick(int* choice, int* mode, int, int y) {
  if (gInfo_page != 2) return 0;
  *mode = 1;
  *choice = kStart_arrows;
  return y < kArrow_down_y ? PreviousOpponent(choice, mode) : NextOpponent(choice, mode);
}

// The panel shows the page's animation. Choice 2 has no action: confirmed,
// it ends the screen, which opens again.
void StartRaceStart() { ShowInfoPage(); }

int StartRaceResult(int choice, int, int, int escaped, int) { return escaped ? -1 : choice; }

// The confirm keys run the screen's confirm routine.
int StartRaceConfirmKey(int* choice, int* mode) {
  if (InterfaceAnswersAtOnce()) return 1;
  return InterfaceConfirmPressed() ? StartRaceConfirm(choice, mode) : 0;
}

// While the arrows page the opponents nothing confirms: the screen stays
// until Left or Right goes back to the buttons (a screen that ended here
// would start again on its first page).
int StayOnInfoArrows(int*, int*) { return 0; }

constexpr tMouse_area kStart_areas[] = {
    ButtonArea(16, 44, 120, 0, 0),
    ButtonArea(16, 64, 120, 1, 0),
    ButtonArea(16, 84, 120, 2, 0),
    ButtonArea(16, 104, 120, 3, 0),
    ButtonArea(16, 124, 120, 4, 0),
    {{kArrow_x, kArrow_x},
     {kArrow_up_y, kArrow_up_y},
     {kArrow_x + kArrow_w - 1, kArrow_x + kArrow_w - 1},
     {kArrow_up_y + kArrow_h - 1, kArrow_up_y + kArrow_h - 1},
     -1,
     1,
     0,
     InfoArrowClick},
    {{kArrow_x, kArrow_x},
     {kArrow_down_y, kArrow_down_y},
     {kArrow_x + kArrow_w - 1, kArrow_x + kArrow_w - 1},
     {kArrow_down_y + kArrow_h - 1, kArrow_down_y + kArrow_h - 1},
     -1,
     1,
     0,
     InfoArrowClick},
};

// The start-race screen opens with STRTCOME over its still STRTSTIL. Its
// buttons are pressed with STRTCRIN (choose race), STRTPSIN, STRTCCIN (change
// car) and STRTSRIN (start), the next page's with none; the panel's arrows
// glow and flash with 2BUTONGL and 2BUTONFL and are pressed with their own.
constexpr int kFlic_start_opening = 191, kFlic_start_still = 190;
constexpr tChoice_flics ArrowFlics(int press, int x, int y) {
  return {kFlic_arrow_glow, kFlic_arrow_flash, press, x, y};
}
constexpr auto kStart_flics = ChoiceFlicGroups(
    {ButtonFlicsAt(kStart_areas[0], kFlic_choose_race), ButtonFlicsAt(kStart_areas[1], kFlic_no_choice_flic),
     ButtonFlicsAt(kStart_areas[2], 200), ButtonFlicsAt(kStart_areas[3], 202), ButtonFlicsAt(kStart_areas[4], 201),
     ArrowFlics(kFlic_arrow_up, kArrow_x, kArrow_up_y), ArrowFlics(kFlic_arrow_down, kArrow_x, kArrow_down_y)});

tInterface_spec MakeStartRaceSpec() {
  tInterface_spec s{};
  SetScreenFlics(&s, {kFlic_start_opening, kFlic_start_still}, 6, kStart_flics);
  s.up = {{-1, -1}, {-1, 0}, {0, kStart_arrows}, {4, kStart_arrows}, {nullptr, PreviousOpponent}};
  s.down = {{-1, -1}, {1, 0}, {0, kStart_arrows}, {4, kStart_arrows}, {nullptr, NextOpponent}};
  s.left = {{-1, 0}, {0, 0}, {0, 0}, {0, 0}, {EnterInfoArrows, LeaveInfoArrows}};
  s.right = s.left;
  s.confirm[0] = StartRaceConfirmKey;
  s.confirm[1] = StayOnInfoArrows;
  s.escape_flag[0] = s.escape_flag[1] = 1;
  s.draw = DrawStartRace;
  s.start[0] = StartRaceStart;
  s.result = StartRaceResult;
  s.escape_choice = -1;
  s.mouse_area_count = static_cast<int>(std::size(kStart_areas));
  s.mouse_areas = kStart_areas;
  return s;
}

// ---------------------------------------------------------------- race list

constexpr int kList_top = 40, kList_row = 14, kList_rows = 8;
int gList_scroll = 0;  // pixels the list stands above its place while it scrolls in

void DrawRaceList(int choice, int) {
  BeginInterfaceDrawing(GetMiscText(136));
  const int first = std::max(gList_race - 3, 0);
  for (int r = first, row = 0; r < gRace_count && row < kList_rows; ++r, ++row) {
    const int y = kList_top + row * kList_row - gList_scroll;
    if (y < kList_top) continue;
    if (r == gList_race) FillInterfaceRect(40, y - 2, 240, 13, 0x4878B0);
    if (gBullet && gRace_list[r].play_count > 0) CopyRectTransparent(gBack_screen, 44, y, gBullet, 0, 0, 8, 8);
    DrawLabel(56, y, gRace_list[r].name, r == gList_race ? kLabel_bright : kLabel_normal);
    char rank[16];
    snprintf(rank, sizeof rank, "%d", gRace_list[r].rank_required);
    DrawLabel(250, y, rank, kLabel_dim);
  }
  char line[64];
  if (gList_network)
    snprintf(line, sizeof line, "%s", GetMiscText(gList_order ? 203 : 202));
  else
    snprintf(line, sizeof line, "%s%d", GetMiscText(27), gProgram_state.rank);
  DrawLabelCentred(kMenu_width / 2, 158, line, kLabel_normal);
  DrawButton(90, 176, 60, "Done", choice == 0, 0);
  DrawButton(170, 176, 60, GetMiscText(234), choice == 1, 0);
}

// Up and Down do nothing: the race shown at the start is the race chosen.
int KeepListedRace(int*, int*) { return 0; }

// The list scrolls in from three rows above its place over 400 ms.
void ScrollRaceListIn() {
  if (InterfaceAnswersAtOnce() || !gBack_screen || !gFront_screen) return;
  constexpr uint32_t kScroll_ms = 400;
  const uint32_t start = OsClockMs();
  for (uint32_t elapsed; (elapsed = OsClockMs() - start) < kScroll_ms; OsSleepMs(10)) {
    gList_scroll = 3 * kList_row - static_cast<int>(3 * kList_row * elapsed / kScroll_ms);
    DrawRaceList(0, 0);
    PDPresentBackScreen(0);
  }
  gList_scroll = 0;
}

// The race list opens with CHRCCOME and NRACCOME and closes with CHRCAWAY;
// done and cancel are pressed with DNEBUTIN and CANBUTIN, and the arrows
// beside the list, as the start-race panel's, glow, flash and are pressed.
constexpr int kFlic_race_list_opening = 230, kFlic_race_list_second = 60, kFlic_race_list_closing = 231;
constexpr int kList_arrows_x = 288;
constexpr auto kRace_list_flics =
    ChoiceFlicGroups({ButtonFlics(kFlic_done_pressed, 90, 176), ButtonFlics(kFlic_cancel_pressed, 170, 176),
                      ArrowFlics(kFlic_arrow_up, kList_arrows_x, kList_top),
                      ArrowFlics(kFlic_arrow_down, kList_arrows_x, kList_top + (kList_rows - 1) * kList_row)});

tInterface_spec MakeRaceListSpec() {
  tInterface_spec s{};
  SetScreenFlics(&s,
                 {kFlic_race_list_opening, kFlic_race_list_second, kFlic_race_list_closing, kFlic_race_list_closing,
                  kFlic_race_list_closing},
                 6, kRace_list_flics);
  s.start[0] = ScrollRaceListIn;
  s.left = StepMoves(-1, 0, 1);
  s.right = StepMoves(1, 0, 1);
  // The list and its arrows take no clicks.
  s.up = {{-1, -1}, {0, 0}, {0, 0}, {1, 1}, {KeepListedRace, KeepListedRace}};
  s.down = s.up;
  s.confirm[0] = ConfirmOnKey;
  s.escape_flag[0] = 1;
  s.draw = DrawRaceList;
  s.escape_choice = 1;
  return s;
}

// ---------------------------------------------------------------- car chooser

// The portrait of the car shown plays in the FLIC player's panel 1.
constexpr int kCar_panel = 1;
qv_pixelmap* gTaken = nullptr;

bool ChooserCarTaken(int car) {
  return gChooser_network && car >= 0 && car < kNet_max_car_choices && gNet_car_choices[car].state == kNet_car_taken;
}

// The portrait of the car shown (its driver's second picture).
void ShowCarPortrait() {
  const int car = gChooser_cars[gChooser_index];
  const tOpponent* o = car >= 0 && car < gOpponent_count ? &gOpponents[car] : nullptr;
  StartPanelFlic(kCar_panel, o ? o->second_flic : nullptr, o ? o->second_flic_size : 0);
}

// The header over the portrait: who took the car in a network game, else what
// choosing it means, with a line under it; the mark over a car another player
// took.
void DrawCarChooserHeader() {
  const tGraf_data& g = *gGraf_data;
  const int car = gChooser_cars[gChooser_index];
  char header[96];
  if (ChooserCarTaken(car))
    snprintf(header, sizeof header, "%s %s", GetMiscText(204), gNet_car_choices[car].name);
  else if (gChooser_network)
    snprintf(header, sizeof header, "%s", GetMiscText(205));
  else if (gChooser_count == 1)
    snprintf(header, sizeof header, "%s", GetMiscText(34));
  else if (car == gProgram_state.player_car_index)
    snprintf(header, sizeof header, "%s", GetMiscText(36));
  else
    snprintf(header, sizeof header, "%s %s", GetMiscText(35), OpponentName(car));
  DrawLabelCentred(g.car_header_span[2], g.car_header_row, header, kLabel_heading);
  constexpr int kHeader_line_colour = 6;
  FillInterfaceRectInColour(g.car_header_span[0], g.car_header_row + 14, g.car_header_span[1] - g.car_header_span[0], 1,
                            kHeader_line_colour);
  const int* p = g.car_portrait_panel;
  if (gTaken && ChooserCarTaken(car))
    CopyRectTransparent(gBack_screen, (p[0] + p[2] - gTaken->width) / 2, (p[1] + p[3] - gTaken->height) / 2, gTaken, 0,
                        0, gTaken->width, gTaken->height);
}

void DrawCarChooser(int choice, int) {
  BeginInterfaceDrawing(nullptr);
  const int* p = gGraf_data->car_portrait_panel;
  FillInterfaceRect(p[0], p[1], p[2] - p[0], p[3] - p[1], kPanel_ground);
  ServicePanelFlics(1);
  DrawCarChooserHeader();
  // A car goes by its driver's name: the list at the left, the car shown
  // lit and named under its portrait.
  for (int i = 0; i < gChooser_count; ++i) {
    const int y = 44 + i * 14;
    if (i == gChooser_index) FillInterfaceRect(12, y - 2, 140, 13, 0x4878B0);
    DrawLabel(16, y, OpponentName(gChooser_cars[i]), i == gChooser_index ? kLabel_bright : kLabel_normal);
  }
  DrawLabelCentred((p[0] + p[2]) / 2, p[3] + 6, OpponentName(gChooser_cars[gChooser_index]), kLabel_bright);
  DrawButton(90, 176, 60, "Done", choice == 0, 0);
  DrawButton(170, 176, 60, GetMiscText(234), choice == 1, 0);
}

// Up and Down step through the cars (no wrap): the portrait wipes out the
// way the list moves and the next one wipes in.
int StepCar(int step) {
  const int next = gChooser_index + step;
  if (next < 0 || next >= gChooser_count) return 0;
  Sound(kSound_choice_moved);
  const int* p = gGraf_data->car_portrait_panel;
  const int* band = gGraf_data->car_portrait_wipe;
  const qv_pixelmap* panel = GetPanelPixelmap(kCar_panel);
  const bool wipe = panel && !InterfaceAnswersAtOnce();
  if (wipe) (step < 0 ? WipeOutDownwards : WipeOutUpwards)(panel, p[0], p[1], band[0], band[1]);
  gChooser_index = next;
  ShowCarPortrait();
  WantInterfaceScreenShot();
  if (wipe) (step < 0 ? WipeInFromAbove : WipeInFromBelow)(panel, p[0], p[1], band[0], band[1]);
  return 0;
}
int PreviousCar(int*, int*) { return StepCar(-1); }
int NextCar(int*, int*) { return StepCar(1); }

// A network game refuses a car another player has taken.
int CarChooserConfirm(int* choice, int* mode) {
  if (!ConfirmOnKey(choice, mode)) return 0;
  const int car = gChooser_cars[gChooser_index];
  if (*choice != 0 || !ChooserCarTaken(car)) return 1;
  if (!InterfaceAnswersAtOnce()) Sound(kSound_refused);
  return 0;
}

// A client asks its host again after each answer, so that a car taken
// meanwhile shows as taken.
int CarChooserDone(int*, int*) {
  if (gChooser_network) ResendCarChoiceRequest();
  return 0;
}

void CarChooserStart() {
  const int* p = gGraf_data->car_portrait_panel;
  InitPanelFlic(kCar_panel, p[0], p[1], p[2] - p[0], p[3] - p[1]);
  ShowCarPortrait();
}

int CarChooserResult(int choice, int, int, int, int) {
  DisposePanelFlic(kCar_panel);
  return choice;
}

tInterface_spec MakeCarChooserSpec() {
  tInterface_spec s = MakeRaceListSpec();
  s.confirm[0] = CarChooserConfirm;
  s.up = {{-1, -1}, {0, 0}, {0, 0}, {1, 1}, {PreviousCar, PreviousCar}};
  s.down = {{-1, -1}, {0, 0}, {0, 0}, {1, 1}, {NextCar, NextCar}};
  // It opens with CHCRCOME and NCARCOME; its buttons and arrows are the race
  // list's.
  constexpr int kFlic_car_chooser_opening = 236, kFlic_car_chooser_second = 62;
  SetScreenFlics(&s, {kFlic_car_chooser_opening, kFlic_car_chooser_second}, -1, kRace_list_flics);
  s.done = CarChooserDone;
  s.draw = DrawCarChooser;
  s.start[0] = CarChooserStart;
  s.result = CarChooserResult;
  return s;
}

// ---------------------------------------------------------------- grid

// The two rows that change places while they swap, and how far they are
// (0..1); -1 none.
struct tGrid_swap {
  int a = -1, b = -1;
  float t = 0.0f;
};
tGrid_swap gGrid_swap;

// A place on the grid: two columns, the second a half row back.
void GridPlaceAt(int place, int* x, int* y) {
  const int column = place % 2, row = place / 2;
  *x = 40 + column * 130;
  *y = 36 + row * 16 + column * 8;
}

// The arrows either side of the grid's hint, whose animations play as the
// player moves forward (up) or back (down).
constexpr int kGrid_arrow_y = 158, kGrid_forward_x = 40, kGrid_back_x = 264;

// Each car of the grid in its place, numbered and named, the car's grid
// image as a chip of its colour beside it; the player's lit.
void DrawGridPicture() {
  BeginInterfaceDrawing("Grid");
  const tRace_info& info = gRace_info;
  const int player = PlayerGridPlace(&info);
  int places[kMax_race_opponents];
  for (int i = 0, place = 0; i < info.opponent_count && i < kMax_race_opponents; ++i)
    // Rows without a car (no opponent) take no place on the grid.
    places[i] = i != player && info.opponents[i].index < 0 ? -1 : place++;
  for (int i = 0; i < info.opponent_count && i < kMax_race_opponents; ++i) {
    if (places[i] < 0) continue;
    int x = 0, y = 0;
    GridPlaceAt(places[i], &x, &y);
    if ((i == gGrid_swap.a || i == gGrid_swap.b) && places[gGrid_swap.a] >= 0 && places[gGrid_swap.b] >= 0) {
      // From the other row's place to its own.
      int from_x = 0, from_y = 0;
      GridPlaceAt(places[i == gGrid_swap.a ? gGrid_swap.b : gGrid_swap.a], &from_x, &from_y);
      x = from_x + static_cast<int>(static_cast<float>(x - from_x) * gGrid_swap.t);
      y = from_y + static_cast<int>(static_cast<float>(y - from_y) * gGrid_swap.t);
    }
    char line[64];
    snprintf(line, sizeof line, "%d  %s", places[i] + 1,
             i == player ? gProgram_state.player_names[std::clamp(gProgram_state.player_character, 0, 1)]
                         : OpponentName(info.opponents[i].index));
    if (i == player) FillInterfaceRect(x - 4, y - 2, 118, 13, 0x4878B0);
    DrawLabel(x + 14, y, line, i == player ? kLabel_bright : kLabel_normal);
    const tCar_spec* car = i == player ? &gProgram_state.player_car : info.opponents[i].car;
    if (const qv_pixelmap* chip = car ? car->grid_image : nullptr)
      CopyRectTransparent(gBack_screen, x, y, chip, 0, 0, std::min<int>(chip->width, 10),
                          std::min<int>(chip->height, 9));
  }
  DrawLabelCentred(kMenu_width / 2, 160, "Up moves you forward, Down back", kLabel_dim);
  DrawArrow(kGrid_forward_x, kGrid_arrow_y, true, false);
  DrawArrow(kGrid_back_x, kGrid_arrow_y, false, false);
  DrawButton(130, 176, 60, "Done", 1, 0);
}

void DrawGrid(int, int) {
  // An arrow's animation plays over the picture as it stands.
  if (ServiceQueuedScreenFlics()) return;
  DrawGridPicture();
}

int GridResult(int choice, int, int, int escaped, int timed_out) { return timed_out ? 0 : escaped ? -1 : choice; }

// The grid's still is GRIDSTIL; done is pressed with DNEBUTIN, and each
// arrow glows, flashes and is pressed with its own (GRIDLF, GRIDRT).
constexpr int kFlic_grid_still = 290;
constexpr auto kGrid_flics = ChoiceFlicGroups({ButtonFlics(kFlic_done_pressed, 130, 176),
                                               {293, 292, kFlic_grid_forward, kGrid_forward_x, kGrid_arrow_y},
                                               {296, 295, kFlic_grid_back, kGrid_back_x, kGrid_arrow_y}});

tInterface_spec MakeGridSpec() {
  tInterface_spec s{};
  SetScreenFlics(&s, {kFlic_grid_still}, 8, kGrid_flics);
  s.left = {{-1, -1}, {0, 0}, {0, 0}, {0, 0}, {MoveUpTheGrid, MoveUpTheGrid}};
  s.up = s.left;
  s.right = {{-1, -1}, {0, 0}, {0, 0}, {0, 0}, {MoveDownTheGrid, MoveDownTheGrid}};
  s.down = s.right;
  s.confirm[0] = ConfirmOnKey;
  s.escape_flag[0] = 1;
  s.done = GridCountdownOver;
  s.draw = DrawGrid;
  s.time_out_ms = 30000;
  s.start[0] = [] {
    const uint32_t start = OsClockMs();
    while (!InterfaceAnswersAtOnce() && OsClockMs() - start < 400) OsSleepMs(10);
  };
  s.result = GridResult;
  s.escape_choice = -1;
  return s;
}

// ---------------------------------------------------------------- network start

enum { kNet_start_leave, kNet_start_race };

struct tNet_start_state {
  int started;       // the host sent the start grid
  int client_asked;  // a client asked the host for the race state
};
tNet_start_state gNet_start;

// The host may start once another player is in the game and every other
// player waits on its start screen: one still loading (its loading picture
// holds up to 20 s) would miss the start while the host raced alone.
bool HostMayStart() { return NetPlayerCount() > 1 && NetOtherPlayersReady(); }

// The host sends the start grid, and the race starts. The grid is arranged
// again first: a player who joined while the host waited here has no place
// on the grid arranged as the screen opened, and would start nowhere.
void SendNetStartGrid() {
  NetArrangeGrid();
  NetSendStartGrid();
  gNet_start.started = 1;
}

// The start routine's steps, which the drawing repeats: the players not
// heard from for 20 s marked silent; a client tells the host it is here.
void NetStartChecks() {
  MarkSilentNetStartPlayers();
  // The host answers with the grid once the race starts (at once when it
  // already runs).
  if (gNet_mode == eNet_mode_client && !gNet_start.client_asked) {
    if (tNet_message* request = NetBuildMessage(kNet_item_race_state_request, 0))
      NetSendGuaranteedToHost(&gCurrent_net_game, request, nullptr);
    gNet_start.client_asked = 1;
  }
}

void NetStartStart() {
  NetStartChecks();
  NetSetPlayerStatus(eNet_status_start_screen);
}

int NetStartConfirm(int* choice, int*) {
  if (!InterfaceConfirmPressed()) return 0;
  if (*choice == kNet_start_leave) {
    gProgram_state.program_state = kProgram_main_menu;
    return 1;
  }
  if (gNet_mode == eNet_mode_host && *choice == kNet_start_race && HostMayStart()) {
    SendNetStartGrid();
    gGame_flags.first_race = 0;
    return 1;
  }
  if (!InterfaceAnswersAtOnce()) Sound(kSound_refused);
  return 0;
}

int NetStartDone(int* choice, int*) {
  PDPumpMessages();
  NetService(0);
  if (gNet_mode == eNet_mode_none || gProgram_state.program_state == kProgram_main_menu) {
    *choice = kNet_start_leave;
    return 1;
  }
  if (gNet_start.started || (gNet_mode == eNet_mode_client && gNet_race_start.grid_received)) {
    *choice = kNet_start_race;
    return 1;
  }
  return 0;
}

int NetStartResult(int choice, int, int, int escaped, int) {
  if (escaped) return -1;
  if (choice == kNet_start_leave) gProgram_state.program_state = kProgram_main_menu;
  return choice;
}

// The screen's texts: the statuses' names follow the statuses from 77 on.
constexpr int kText_first_status = 77;
constexpr int kNet_statuses = 9;

}  // namespace

void DrawNetStartPlayers(int choice, int) {
  NetStartChecks();
  NetSetPlayerStatus(eNet_status_start_screen);
  const bool host = gNet_mode == eNet_mode_host;
  BeginInterfaceDrawing(host ? "Waiting for the other players" : "Waiting for the host");
  // The layout's columns: icon, name and status; the first row and the pitch.
  const int32_t* w = gGraf_data->net_start_texts;
  for (int i = 0; i < NetPlayerCount() && i < kMax_net_players; ++i) {
    const int y = w[3] + i * w[4];
    const tNet_player& p = gNet_players[i];
    const bool ready = p.status == eNet_status_start_screen;
    // Palette entries: a ready player's name and status, a silent one's
    // status, and the others'.
    constexpr int kReady_name = 66, kReady_status = 83, kSilent_status = 247, kWaiting = 4;
    DrawNetPlayerRow(w[0], w[1], y, p, ready ? kReady_name : kWaiting);
    // A status from another machine beyond the known ones shows no name.
    if (p.status >= 0 && p.status < kNet_statuses)
      DrawLabelInColour(w[2], y, GetMiscText(kText_first_status + p.status),
                        ready                            ? kReady_status
                        : p.status == eNet_status_silent ? kSilent_status
                                                         : kWaiting);
  }
  DrawButton(60, w[5], 90, host ? "End the game" : "Leave", choice == kNet_start_leave, 0);
  if (host && gGame_flags.first_race)
    DrawButton(170, w[5], 90, "Start the race", choice == kNet_start_race, !HostMayStart());
  if (host && !gNet_start.started && HostMayStart() &&
      (!gGame_flags.first_race || NetPlayerCount() >= kMax_net_players))
    SendNetStartGrid();
}

namespace {

// The network start's stills: the host's before the first race (NTSHSTIL)
// and later (NTSXSTIL), the client's (NTSCSTIL). Its buttons glow and flash
// with BGBUT8GL and BGBUT8FL; leaving is pressed with NTSHENIN (the host) or
// NTSCLVIN (a client), starting with NTSHSTIN.
constexpr int kFlic_host_first_still = 203, kFlic_host_still = 209, kFlic_client_still = 204;
constexpr int kNet_start_buttons_y = 176;  // the buttons' row in the menus' layout
constexpr tChoice_flics kHost_leave = Button8Flics(206, 60, kNet_start_buttons_y);
constexpr auto kHost_first_flics = ChoiceFlicGroups({kHost_leave, Button8Flics(205, 170, kNet_start_buttons_y)});
constexpr auto kHost_flics = ChoiceFlicGroups({kHost_leave});
constexpr auto kClient_flics = ChoiceFlicGroups({Button8Flics(207, 60, kNet_start_buttons_y)});

// A screen of kButtons buttons, its still and their animations. Every
// screen's arrows step between leaving (0) and starting (1), the host's and
// the client's later screens too: there the start is no button, and the
// confirm routine refuses it unless the host may start.
template <size_t kButtons>
tInterface_spec MakeNetStartSpec(int still, const tChoice_flic_groups<kButtons>& flics) {
  tInterface_spec s{};
  SetScreenFlics(&s, {still}, 8, flics);
  s.left = StepMoves(-1, kNet_start_leave, kNet_start_race);
  s.right = StepMoves(1, kNet_start_leave, kNet_start_race);
  s.up = s.left;
  s.down = s.right;
  s.confirm[0] = s.confirm[1] = NetStartConfirm;
  s.escape_flag[0] = s.escape_flag[1] = 1;
  s.done = NetStartDone;
  s.draw = DrawNetStartPlayers;
  s.start[0] = NetStartStart;
  s.result = NetStartResult;
  s.escape_choice = -1;
  return s;
}

}  // namespace

tInterface_spec gNet_host_start_spec = MakeNetStartSpec(kFlic_host_first_still, kHost_first_flics);
tInterface_spec gNet_host_again_spec = MakeNetStartSpec(kFlic_host_still, kHost_flics);
tInterface_spec gNet_client_start_spec = MakeNetStartSpec(kFlic_client_still, kClient_flics);

tInterface_spec gStart_race_spec = MakeStartRaceSpec();
tInterface_spec gRace_list_spec = MakeRaceListSpec();
tInterface_spec gCar_chooser_spec = MakeCarChooserSpec();
tInterface_spec gGrid_spec = MakeGridSpec();

namespace {

// The player's row and the one ahead or behind change places: they move
// there over 150 ms (the flic queue and the cursor kept going), then the
// grid rests 150 ms.
void SwapGridRows(tRace_info* info, int a, int b) {
  std::swap(info->opponents[a], info->opponents[b]);
  if (InterfaceAnswersAtOnce() || !gBack_screen || !gFront_screen) return;
  constexpr uint32_t kSwap_ms = 150;
  const uint32_t start = OsClockMs();
  for (uint32_t elapsed; (elapsed = OsClockMs() - start) < kSwap_ms; OsSleepMs(10)) {
    gGrid_swap = {a, b, static_cast<float>(elapsed) / static_cast<float>(kSwap_ms)};
    DrawGridPicture();
    ServiceFlicQueue();
    RestoreTransientBitmaps(0);
    AnimateCursor();
    PDPresentBackScreen(0);
  }
  gGrid_swap = {};
  OsSleepMs(kSwap_ms);
}

// A move up or down the grid: the sound, the arrow's animation queued to
// play to its end, and the two rows swapping.
void MoveOnTheGrid(int from, int to, int arrow, int arrow_x) {
  Sound(kSound_choice_moved);
  if (!InterfaceAnswersAtOnce() && gBack_screen) QueueFlic(arrow, arrow_x, kGrid_arrow_y, 1);
  SwapGridRows(&gRace_info, from, to);
}

}  // namespace

int StartRaceInfoPage() { return gInfo_page; }

int StartRaceConfirm(int* choice, int* mode) {
  if (*choice == kStart_next_page && *mode == 0) {
    gInfo_page = (gInfo_page + 1) % kInfo_pages;
    ShowInfoPage();
    WantInterfaceScreenShot();
    return 0;
  }
  return 1;
}

int EnterInfoArrows(int* choice, int* mode) {
  if (gInfo_page != 2) return 1;
  *mode = 1;
  *choice = kStart_arrows;
  Sound(kSound_choice_moved);
  return 1;
}

int RunStartRaceScreen() {
  gDeceased = LoadPixelmapByName("DECEASED.PIX");
  const int* p = gGraf_data->start_race_panel;
  InitPanelFlic(kInfo_panel, p[0], p[1], p[2] - p[0], p[3] - p[1]);
  LoadRaceInfo(gProgram_state.current_race, &gRace_info);
  int r;
  for (;;) {
    gInfo_page = 0;
    gInfo_opponent = 0;
    r = RunInterfaceScreen(&gStart_race_spec, kStart_go);
    StopInfoPanel();
    if (r == kStart_race_list) {
      int race = gProgram_state.current_race;
      if (RunRaceListScreen(&race, 0, 0) && race != gProgram_state.current_race) {
        gProgram_state.current_race = race;
        DisposeRaceInfo(&gRace_info);
        LoadRaceInfo(race, &gRace_info);
      }
    } else if (r == kStart_car) {
      int car = gProgram_state.player_car_index;
      if (RunCarChooser(0, &car, 0)) gProgram_state.player_car_index = car;
    }
    if (r == kStart_go || r < 0) break;
  }
  if (gDeceased) QvPixelmapFree(gDeceased);
  gDeceased = nullptr;
  DisposeRaceInfo(&gRace_info);
  DisposePanelFlic(kInfo_panel);
  if (r < 0) {
    gRace_entered_from_start_screen = 1;
    return 0;
  }
  return kGo_on;
}

int RunRaceListScreen(int* race, int network, int race_order) {
  gList_network = network;
  gList_order = race_order;
  gBullet = network ? nullptr : LoadPixelmapByName("BULLET.PIX");
  gList_race = std::clamp(*race, 0, std::max(gRace_count - 1, 0));
  const int r = RunInterfaceScreen(&gRace_list_spec, 0);
  if (gBullet) QvPixelmapFree(gBullet);
  gBullet = nullptr;
  if (r != 0) return 0;
  *race = gList_race;
  DiagnosticPrintf("Race chosen: %s", gRace_list[gList_race].name);
  return 1;
}

int RunCarChooser(int network, int* car, int) {
  gChooser_network = network;
  gChooser_count = 0;
  if (network) {
    // The cars the network game offers, taken ones included (refused).
    for (int i = 0; i < gOpponent_count && i < kNet_max_car_choices && gChooser_count < kMax_owned_cars; ++i)
      if (gNet_car_choices[i].state != kNet_car_not_offered) gChooser_cars[gChooser_count++] = i;
    if (gChooser_count == 0) return 0;
  }
  for (int i = 0; i < gProgram_state.owned_car_count && i < kMax_owned_cars && !network; ++i)
    gChooser_cars[gChooser_count++] = gProgram_state.owned_cars[i];
  if (gChooser_count == 0) gChooser_cars[gChooser_count++] = gProgram_state.player_character;
  gChooser_index = 0;
  for (int i = 0; i < gChooser_count; ++i) {
    if (gChooser_cars[i] == *car) gChooser_index = i;
    // Each car's portrait; one that cannot be loaded is left out.
    if (const int c = gChooser_cars[i]; c >= 0 && c < gOpponent_count)
      LoadFlicIntoMemory(gOpponents[c].second_flic_name, &gOpponents[c].second_flic, &gOpponents[c].second_flic_size);
  }
  gTaken = network ? LoadPixelmapByName("TAKEN.PIX") : nullptr;
  const int answer = RunInterfaceScreen(&gCar_chooser_spec, 0);
  if (gTaken) QvPixelmapFree(gTaken);
  gTaken = nullptr;
  if (answer != 0) return 0;
  // A single-player game offers the one car its character owns (a race a
  // start buys no other), which the race's set-up loads.
  *car = gChooser_cars[gChooser_index];
  return 1;
}

int PlacePlayerOnGrid(tRace_info* info, int rank) {
  const int count = info->opponent_count;
  if (count < 0 || count >= kMax_race_opponents) return -1;
  std::stable_sort(info->opponents, info->opponents + count,
                   [](const tRace_opponent_row& a, const tRace_opponent_row& b) { return a.value < b.value; });
  int below = 0;
  for (int i = 0; i < count; ++i)
    if (info->opponents[i].value < rank) below = i + 1;
  const int at = count - (count - below) * 70 / 100;
  for (int i = count; i > at; --i) info->opponents[i] = info->opponents[i - 1];
  info->opponents[at] = {.index = -1, .value = rank, .grid_number = 0, .car = &gProgram_state.player_car};
  info->opponent_count = count + 1;
  return at;
}

int PlayerGridPlace(const tRace_info* info) {
  for (int i = 0; i < info->opponent_count && i < kMax_race_opponents; ++i)
    if (info->opponents[i].car == &gProgram_state.player_car) return i;
  return -1;
}

int MoveUpTheGrid(int*, int*) {
  const int at = PlayerGridPlace(&gRace_info);
  if (at <= 0 || gRace_info.opponents[at - 1].value < gProgram_state.rank) return 0;
  MoveOnTheGrid(at, at - 1, kFlic_grid_forward, kGrid_forward_x);
  return 1;
}

int MoveDownTheGrid(int*, int*) {
  const int at = PlayerGridPlace(&gRace_info);
  if (at < 0 || at + 1 >= gRace_info.opponent_count) return 0;
  MoveOnTheGrid(at, at + 1, kFlic_grid_back, kGrid_back_x);
  return 1;
}

// A single-player grid has no start time of its own: the player ends it.
int GridCountdownOver(int*, int*) { return 0; }

int RunGridScreen() {
  LoadGridImages(&gRace_info);
  PlacePlayerOnGrid(&gRace_info, gProgram_state.rank);
  const int answer = RunInterfaceScreen(&gGrid_spec, 0);
  // The images go on a cancel too: the race's set-up is then undone and its
  // cars with it, which would keep their images for ever.
  if (gRace_calls.dispose_grid_images) gRace_calls.dispose_grid_images(&gRace_info);
  return answer == -1 ? 0 : kGo_on;
}

int RunNetStartSync() {
  ClearLastFlicMarker();
  gNet_start = {};
  int initial = -1;
  tInterface_spec* spec = &gNet_client_start_spec;
  if (gNet_mode == eNet_mode_host) {
    NetArrangeGrid();
    spec = gGame_flags.first_race ? &gNet_host_start_spec : &gNet_host_again_spec;
    if (gGame_flags.first_race) initial = kNet_start_race;
  }
  gNet_start_waiting = 1;
  const int answer = RunInterfaceScreen(spec, initial);
  gNet_start_waiting = 0;
  FadePaletteDown();
  if (answer >= 1 || answer < -1) return kGo_on;
  NetLeaveGame();
  return kGo_on;
}

int NetStartHolding() { return gNet_start_waiting; }

void MarkSilentNetStartPlayers() {
  const uint32_t now = OsClockMs();
  for (int i = 0; i < NetPlayerCount() && i < kMax_net_players; ++i) {
    tNet_player& p = gNet_players[i];
    if (i != gThis_net_player_index && p.last_heard_time && now - p.last_heard_time > kNet_silence_ms)
      p.status = eNet_status_silent;
  }
}

void ResetRaceScreens() {
  gInfo_page = gInfo_opponent = 0;
  gGrid_swap = {};
  gPanel_changed = 0;
  gNet_start_waiting = 0;
  gList_race = gList_network = gList_order = 0;
  gChooser_count = gChooser_index = gChooser_network = 0;
  gNet_start = {};
}
