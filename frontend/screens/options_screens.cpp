// The options screens.
#include "frontend/screens/options_screens.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "effects/render_detail.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "frontend/cursor.h"
#include "frontend/screens/screen_drawing.h"
#include "game/data/key_map.h"
#include "game/data/options.h"
#include "game/data/registries.h"
#include "game/data/render_options.h"
#include "game/data/view_options.h"
#include "game/drawing/drawing_2d.h"
#include "game/drawing/flics.h"
#include "game/drawing/fonts.h"
#include "game/drawing/graf_data.h"
#include "game/drawing/palettes.h"
#include "game/records/program_state.h"
#include "os/os.h"
#include "platform/screen.h"
#include "services/atomic_file.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "sound/game_sound.h"

const std::array<tGraphics_row, kGraphics_rows> kGraphics_rows_layout = {{
    {4, 36, {132, 175, 221, 253}},
    {3, 45, {132, 157, 217}},
    {3, 54, {132, 183, 236}},
    {3, 67, {132, 194, 234}},
    {3, 76, {132, 194, 234}},
    {4, 89, {132, 176, 204, 246}},
    {4, 98, {132, 176, 204, 246}},
    {2, 111, {132, 158}},
    {2, 120, {132, 158}},
    {2, 129, {132, 158}},
    {2, 138, {132, 158}},
    {3, 150, {132, 164, 207}},
}};

namespace {

enum { kOptions_sound, kOptions_graphics, kOptions_controls, kOptions_done };
constexpr int kDial_height = 64;
constexpr uint32_t kDial_turn_ms = 100;
constexpr uint32_t kDial_wobble_ms = 20;
constexpr int kAction_rows = 9;
constexpr int kKey_map_row = kKey_actions;  // the selected "action" of the key-map row
constexpr int kKey_list_choice = 4;
constexpr int kFirst_action_command = 28, kLast_action_command = 75;
constexpr uint32_t kBlink_ms = 100;
// The key maps' radio marks.
constexpr int kKey_map_row_y = 153;
constexpr int kKey_map_x[kKey_map_count] = {177, 199, 220, 242};
// The key-map row's glow and its fading (CNTL00GL, CNTL00FL), this size.
constexpr int kKey_map_glow_width = 60, kKey_map_glow_height = 14;

qv_pixelmap* gDial_image = nullptr;
qv_pixelmap* gNo_sound_picture = nullptr;  // over the sound choice
std::array<int, kGraphics_rows> gGraphics_values{};

// ---------------------------------------------------------------- drawing
// helpers

tN7_outlet* Outlet() { return GetSoundOutlet(kSound_outlet_interface); }
void Sound(int id) {
  if (tN7_outlet* o = Outlet()) PlayGameSound(o, id);
}

int* Volume(int dial) { return dial == 0 ? &gProgram_state.effects_volume : &gProgram_state.music_volume; }

void DrawDial(int dial, int frame) {
  if (!gDial_image || !gBack_screen) return;
  const int* d = gGraf_data->sound_dial;
  frame = std::clamp(frame, 0, kDial_frames - 1);
  FillInterfaceRect(d[dial], d[2 + dial], gDial_image->width, kDial_height, 0x101828);
  CopyRectTransparent(gBack_screen, d[dial], d[2 + dial], gDial_image, 0, frame * kDial_height, gDial_image->width,
                      kDial_height);
}

void ShowDialFrame(int dial, int frame) {
  DrawDial(dial, frame);
  if (gFront_screen) PDPresentBackScreen(0);
}

// ---------------------------------------------------------------- options menu

void DrawOptionsMenu(int choice, int) {
  BeginInterfaceDrawing(GetMiscText(141));
  const char* labels[4] = {GetMiscText(147), GetMiscText(148), GetMiscText(149), "Done"};
  DrawButtonColumn(labels, 4, 0, choice, 110, 56, 100, 20);
  if (qv_pixelmap* pm = gNo_sound_picture; pm && IsChoiceDisabled(kOptions_sound))
    CopyRectTransparent(gBack_screen, gGraf_data->options_picture[2], gGraf_data->options_picture[3], pm, 0, 0,
                        pm->width, pm->height);
}

constexpr auto kOptions_areas = ButtonColumnAreas<4>(110, 56, 100, 20);

// The options menu opens with OPTNCOME and closes with OPTNAWAY; its buttons
// are pressed with OPTNSNIN (sound), OPTNGRIN (graphics), OPTNCNIN
// (controls) and CANBUTIN.
constexpr int kFlic_options_opening = 140, kFlic_options_closing = 141;
constexpr auto kOptions_flics =
    ChoiceFlicGroups({ButtonFlicsAt(kOptions_areas[0], 144), ButtonFlicsAt(kOptions_areas[1], 146),
                      ButtonFlicsAt(kOptions_areas[2], 145), ButtonFlicsAt(kOptions_areas[3], kFlic_cancel_pressed)});

tInterface_spec MakeOptionsSpec() {
  tInterface_spec s = ButtonMenuSpec(DrawOptionsMenu, kOptions_areas, kOptions_done);
  SetScreenFlics(&s, {kFlic_options_opening, 0, kFlic_options_closing, kFlic_options_closing, kFlic_options_closing}, 1,
                 kOptions_flics);
  s.start[0] = OptionsMenuStart;
  return s;
}

// ---------------------------------------------------------------- sound

void DrawSoundOptions(int choice, int) {
  BeginInterfaceDrawing(GetMiscText(147));
  const int* d = gGraf_data->sound_dial;
  static const char* const kNames[2] = {"Effects", "Music"};
  for (int dial = 0; dial < 2; ++dial) {
    DrawDial(dial, *Volume(dial) * 4);
    const int w = gDial_image ? gDial_image->width : 64;
    DrawLabelCentred(d[dial] + w / 2, d[2 + dial] + kDial_height + 4, kNames[dial],
                     choice == dial ? kLabel_bright : kLabel_normal);
    if (choice == dial)
      DrawHighlightFrame(d[dial] - 3, d[2 + dial] - 3, d[dial] + w + 2, d[2 + dial] + kDial_height + 15, 1);
  }
  DrawButton(130, 176, 60, "Done", choice == 2, 0);
  DrawLabelCentred(kMenu_width / 2, 30, "Left and Right turn the dial", kLabel_dim);
}

void SoundOptionsStart() {
  for (int dial = 0; dial < 2; ++dial) DrawDial(dial, 0);
  ServiceFlicQueue();
  AnimateCursor();
  PDPresentBackScreen(0);
  for (int dial = 0; dial < 2; ++dial) AnimateVolumeDial(dial, 0, *Volume(dial) * 4);
}

int SoundOptionsResult(int choice, int, int, int, int) {
  for (int dial = 0; dial < 2; ++dial) AnimateVolumeDial(dial, *Volume(dial) * 4, 0);
  return choice;
}

// A click in a dial, taken from the dial's corner.
int DialClick(int* choice, int*, int x, int y) {
  const int* d = gGraf_data->sound_dial;
  SetVolumeFromClick(*choice, x - d[*choice], y - d[2 + *choice]);
  return 1;
}

// The dials' areas (the click picks the volume) and the done button.
constexpr tMouse_area kSound_areas[] = {
    {{72, 72}, {60, 60}, {135, 135}, {123, 123}, 0, 0, 0, DialClick},
    {{184, 184}, {60, 60}, {247, 247}, {123, 123}, 1, 0, 0, DialClick},
    ButtonArea(130, 176, 60, 2, 0),
};

// The sound screen opens with SNDOCOME; each dial glows, flashes and is
// pressed with SNDOOLGL and SNDOOLFL, and done is pressed with BGBUTTGL.
constexpr int kFlic_sound_opening = 150, kFlic_dial_glow = 156, kFlic_dial_flash = 155;
constexpr auto kSound_flics =
    ChoiceFlicGroups({FlicsAt(kSound_areas[0], kFlic_dial_glow, kFlic_dial_flash, kFlic_dial_glow),
                      FlicsAt(kSound_areas[1], kFlic_dial_glow, kFlic_dial_flash, kFlic_dial_glow),
                      ButtonFlicsAt(kSound_areas[2], kFlic_button_glow)});

tInterface_spec MakeSoundSpec() {
  tInterface_spec s{};
  SetScreenFlics(&s, {kFlic_sound_opening}, 1, kSound_flics);
  s.up = StepMoves(-1, 0, 2);
  s.down = StepMoves(1, 0, 2);
  s.left = {{-1, -1}, {0, 0}, {0, 0}, {0, 0}, {VolumeDown, VolumeDown}};
  s.right = {{-1, -1}, {0, 0}, {0, 0}, {0, 0}, {VolumeUp, VolumeUp}};
  s.confirm[0] = [](int* choice, int*) -> int { return *choice == 2 && InterfaceConfirmPressed(); };
  s.escape_flag[0] = 1;
  s.draw = DrawSoundOptions;
  s.start[0] = SoundOptionsStart;
  s.result = SoundOptionsResult;
  s.escape_choice = 2;
  s.mouse_area_count = 3;
  s.mouse_areas = kSound_areas;
  return s;
}

// ---------------------------------------------------------------- graphics

constexpr const char* kGraphics_names[kGraphics_rows] = {
    "Car detail",      "Car textures", "Shadows",      "Wall textures", "Road textures", "Draw distance",
    "Distance factor", "Sky",          "Depth cueing", "Accessories",   "Smoke",         "Sound detail"};

// What each value of a row sets, written beside the row's marks. The road's
// middle value leaves the road as it is.
constexpr const char* kGraphics_value_names[kGraphics_rows][4] = {
    {"Full", "High", "Medium", "Low"},
    {"Full", "Medium", "None"},
    {"All cars", "Yours", "None"},
    {"Full", "Medium", "None"},
    {"On", "Keep", "Off"},
    {"Far", "Medium", "Near", "Nearest"},
    {"1", "1/2", "1/4", "1/8"},
    {"On", "Off"},
    {"On", "Off"},
    {"On", "Off"},
    {"On", "Off"},
    {"High", "Medium", "Low"},
};

// The shadow row offers levels 3, 1 and 0. Level 2 (every car but the
// traffic), which the in-race shadow key or the options file can give, shows
// on the first mark as "Rivals", and the screen keeps it unless the row is
// moved off that mark: the first mark stands for level 3, and accepting the
// screen would otherwise change a level the player never touched.
constexpr size_t kShadow_row = 2;
int ShadowRowValue(int level) { return level == 0 ? 2 : level == 1 ? 1 : 0; }
bool ShadowLevelKept(int value) {
  const int level = GetShadowLevel();
  return level == 2 && value == ShadowRowValue(level);
}

// Each graphics setting as both forms offer it: the level each choice stands
// for (the rows screen's values left to right, the radio form's items in
// order; kKeep leaves the setting as it is), its getter and its setter.
struct tGraphics_setting {
  std::array<float, 4> levels;
  float (*get)();
  void (*set)(float);
};
constexpr float kKeep = -1;
int Level(float v) { return static_cast<int>(v); }
const std::array<tGraphics_setting, kGraphics_rows> kGraphics_settings = {{
    {{0, 1, 3, 4},
     [] { return float(GetCarSimplificationLevel()); },
     [](float v) { SetCarSimplificationLevel(Level(v)); }},
    {{2, 1, 0}, [] { return float(GetCarTexturingLevel()); }, [](float v) { SetCarTexturingLevel(Level(v)); }},
    {{3, 1, 0}, [] { return float(GetShadowLevel()); }, [](float v) { SetShadowLevel(Level(v)); }},
    // A race's track changes with the levels at once.
    {{2, 1, 0},
     [] { return float(GetWallTexturingLevel()); },
     [](float v) {
       ApplyWallTexturingLevel(Level(v));
       SetWallTexturingLevel(Level(v));
     }},
    {{1, kKeep, 0},
     [] { return float(GetRoadTexturingLevel()); },
     [](float v) {
       ApplyRoadTexturingLevel(Level(v));
       SetRoadTexturingLevel(Level(v));
     }},
    {{35, 30, 25, 20}, [] { return GetYon(); }, [](float v) { SetYon(v); }},
    {{1.0f, 0.5f, 0.25f, 0.125f}, [] { return GetYonFactor(); }, [](float v) { SetYonFactor(v); }},
    {{1, 0}, [] { return float(GetSkyTextureOn()); }, [](float v) { SetSkyTextureOn(Level(v)); }},
    {{1, 0}, [] { return float(GetDepthCueingOn()); }, [](float v) { SetDepthCueingOn(Level(v)); }},
    {{1, 0}, [] { return float(GetAccessoryRendering()); }, [](float v) { SetAccessoryRendering(Level(v)); }},
    {{1, 0}, [] { return float(GetSmokeOn()); }, [](float v) { SetSmokeOn(Level(v)); }},
    {{2, 1, 0},
     [] { return float(gProgram_state.sound_detail_level); },
     [](float v) { gProgram_state.sound_detail_level = Level(v); }},
}};

void ApplyGraphicsLevel(const tGraphics_setting& setting, float level) {
  if (level != kKeep) setting.set(level);
}

void OutlineGraphicsRow(int choice);

void DrawGraphicsOptions(int choice, int) {
  BeginInterfaceDrawing(GetMiscText(148));
  for (int row = 0; row < kGraphics_rows; ++row) {
    const tGraphics_row& r = kGraphics_rows_layout[static_cast<size_t>(row)];
    const int value = gGraphics_values[static_cast<size_t>(row)];
    const char* label = value >= 0 && value < r.count ? kGraphics_value_names[row][value] : nullptr;
    if (static_cast<size_t>(row) == kShadow_row && ShadowLevelKept(value)) label = "Rivals";
    DrawOptionRow(kFont_grylit, kGraphics_names[row], r.y, r.x, r.count, value, label);
  }
  OutlineGraphicsRow(choice);
  DrawButton(90, 176, 60, GetMiscText(235), choice == 0, 0);
  DrawButton(170, 176, 60, GetMiscText(234), choice == 1, 0);
}

// A row's value becomes value: the sound, and the mark moves from the old
// value to the new.
void ChooseGraphicsValue(size_t row, int value) {
  const tGraphics_row& r = kGraphics_rows_layout[row];
  const int old = gGraphics_values[row];
  gGraphics_values[row] = value;
  Sound(kSound_choice_moved);
  if (old == value) return;
  if (old >= 0 && old < r.count) PlayScreenFlic(kFlic_radio_off, r.x[old], r.y);
  PlayScreenFlic(kFlic_radio_on, r.x[value], r.y);
}

int GraphicsStep(int choice, int step) {
  if (choice < 2 || choice > kGraphics_rows + 1) return 0;
  const size_t row = static_cast<size_t>(choice - 2);
  const int count = kGraphics_rows_layout[row].count;
  ChooseGraphicsValue(row, (gGraphics_values[row] + step + count) % count);
  return 0;
}

// A click on a row chooses the last value whose mark starts at most 3
// pixels right of the click (none left of the first mark).
int GraphicsRowClick(int* choice, int*, int x, int) {
  if (*choice < 2 || *choice > kGraphics_rows + 1) return 1;
  const size_t row = static_cast<size_t>(*choice - 2);
  const tGraphics_row& r = kGraphics_rows_layout[row];
  int value = -1;
  for (int v = 0; v < r.count; ++v)
    if (r.x[v] <= x + 3) value = v;
  if (value >= 0) ChooseGraphicsValue(row, value);
  return 1;
}

// Each row's mouse area, from its label to its value's name.
std::array<tMouse_area, kGraphics_rows + 2> GraphicsAreas() {
  std::array<tMouse_area, kGraphics_rows + 2> areas{};
  areas[0] = ButtonArea(90, 176, 60, 0, 0);
  areas[1] = ButtonArea(170, 176, 60, 1, 0);
  for (int row = 0; row < kGraphics_rows; ++row) {
    const int y = kGraphics_rows_layout[static_cast<size_t>(row)].y;
    areas[static_cast<size_t>(row + 2)] = {
        {10, 10}, {y - 2, y - 2}, {314, 314}, {y + kText_height, y + kText_height}, row + 2, 1, 0, GraphicsRowClick};
  }
  return areas;
}
const auto kGraphics_areas = GraphicsAreas();

// The graphics screen opens with GRPHCOME. Accept is pressed with DNEBUTIN,
// cancel and every row with CANBUTIN; each row glows and flashes with its
// own (GRPH00GL and GRPH00FL on), at its mouse area.
constexpr int kFlic_graphics_opening = 160, kFlic_first_row_glow = 238, kFlic_first_row_flash = 265;
std::array<tChoice_flics, kGraphics_rows + 2> GraphicsFlics() {
  std::array<tChoice_flics, kGraphics_rows + 2> flics{};
  flics[0] = ButtonFlicsAt(kGraphics_areas[0], kFlic_done_pressed);
  flics[1] = ButtonFlicsAt(kGraphics_areas[1], kFlic_cancel_pressed);
  for (int row = 0; row < kGraphics_rows; ++row)
    flics[static_cast<size_t>(row + 2)] =
        FlicsAt(kGraphics_areas[static_cast<size_t>(row + 2)], kFlic_first_row_glow + row, kFlic_first_row_flash + row,
                kFlic_cancel_pressed);
  return flics;
}
const auto kGraphics_flics = ChoiceFlicGroups(GraphicsFlics());

// The outline round a row: from 6 pixels left of the rows' mouse area to 3
// right of it, from 3 pixels above the row's y to 2 below its font's height.
void GraphicsRowOutline(int row, int* left, int* top, int* right, int* bottom) {
  const tMouse_area& a = kGraphics_areas[static_cast<size_t>(row + 2)];
  const int y = kGraphics_rows_layout[static_cast<size_t>(row)].y;
  *left = a.left[0] - 6;
  *top = y - 3;
  *right = a.right[0] + 3;
  *bottom = y + FontLabelHeight(kFont_grylit) + 2;
}

// The outline moves to the chosen row (rows only, choices 2-13).
void OutlineGraphicsRow(int choice) {
  static int outlined = -1;
  MoveRowOutline(&outlined, choice >= 2 && choice <= kGraphics_rows + 1 ? choice - 2 : -1, GraphicsRowOutline);
}

int GraphicsLeft(int* choice, int*) { return GraphicsStep(*choice, -1); }
int GraphicsRight(int* choice, int*) { return GraphicsStep(*choice, 1); }
tInterface_spec MakeGraphicsSpec() {
  tInterface_spec s{};
  SetScreenFlics(&s, {kFlic_graphics_opening}, 1, kGraphics_flics);
  s.left = {{-1, -1}, {-1, 0}, {0, 0}, {1, 0}, {nullptr, GraphicsLeft}};
  s.right = {{-1, -1}, {1, 0}, {0, 0}, {1, 0}, {nullptr, GraphicsRight}};
  s.up = RowsAndButtonsMoves<2, kGraphics_rows + 1>(-1);
  s.down = RowsAndButtonsMoves<2, kGraphics_rows + 1>(1);
  s.confirm[0] = ConfirmOnKey;
  s.confirm[1] = [](int* choice, int*) { return InterfaceConfirmPressed() ? GraphicsStep(*choice, 1) : 0; };
  s.escape_flag[0] = s.escape_flag[1] = 1;
  s.draw = DrawGraphicsOptions;
  s.escape_choice = 1;
  s.mouse_area_count = static_cast<int>(kGraphics_areas.size());
  s.mouse_areas = kGraphics_areas.data();
  return s;
}

// ---------------------------------------------------------------- key mapping

struct tKey_mapping_state {
  tKey_map_edit map;
  int selected;  // action 0..17, kKey_map_row, or -1
  int index;     // the key map shown
  // What a cancel puts back: the key map in force when the screen opened,
  // or the one last switched to (see SwitchKeyMap).
  tKey_map_edit restore;
  int restore_index;
  int map_row_lit;       // the key-map row's glow played
  int mouse_x, mouse_y;  // where the mouse was at the last drawing
  int waiting;           // for an action's new key: the mouse chooses nothing
};
tKey_mapping_state gMapping;
char gKey_names[kKey_slot_count][32];

int CurrentKey(int action) { return gMapping.map[static_cast<size_t>(kAction_commands[static_cast<size_t>(action)])]; }

tKey_map_edit InstalledKeyMap() {
  tKey_map_edit map{};
  for (int c = 0; c < kKey_map_size; ++c) map[static_cast<size_t>(c)] = KeyMapSlot(c);
  return map;
}

void InstallEditedMap() { SetKeyMap(gMapping.map); }

void ForgetKeyNames() {
  for (auto& name : gKey_names) name[0] = '\0';
}

void ReadKeyNames() {
  char path[kMax_path_length];
  PathJoin(path, DataDirectory(), "KEYNAMES.TXT");
  FILE* f = VXfopen(path, "rt");
  if (!f) FatalError(kFatal_key_names_file);
  char line[kData_line_size];
  for (auto& name : gKey_names) {
    name[0] = '\0';
    if (!ReadTextLine(f, line)) continue;
    size_t n = 0;
    for (const char* c = line; *c && n + 1 < sizeof name; ++c)
      if (static_cast<unsigned char>(*c) >= 32) name[n++] = *c;
    name[n] = '\0';
  }
  fclose(f);
}

void LoadMapFile(const char* prefix, int index) {
  char name[32], path[kMax_path_length];
  snprintf(name, sizeof name, "%s%d.TXT", prefix, index);
  PathJoin(path, DataDirectory(), name);
  FILE* f = VXfopen(path, "rt");
  if (!f) FatalError(kFatal_key_map_file);
  tKey_mapping mapping{};
  ReadKeyMapFile(f, path, &mapping);
  fclose(f);
  std::copy(mapping.begin(), mapping.end(), gMapping.map.begin());
}

// The list's place (tGraf_data words 230-238) in a layout record: each
// column's name and key x, the rows' pitch and the first row's y, the
// key-map row's y and where its glow plays.
struct tKey_list_layout {
  int name_x[2], key_x[2];
  int pitch, first_row;
  int map_row_y;
  int glow_x, glow_y;
};
tKey_list_layout KeyListLayout(const tGraf_data& g) {
  const int32_t* k = g.key_mapping;
  return {{k[0], k[2]}, {k[1], k[3]}, k[4], k[5], k[6], k[7], k[8]};
}

// The action whose row lies under (x, y), kKey_map_row on the key-map row,
// -1 elsewhere.
int KeyListRowAt(int x, int y) {
  const tKey_list_layout l = KeyListLayout(*gGraf_data);
  if (y >= l.map_row_y - 2 && y < l.map_row_y + l.pitch - 2) return kKey_map_row;
  const int row = (y - l.first_row + 2) / std::max(l.pitch, 1);
  if (y < l.first_row - 2 || row >= kAction_rows || x < l.name_x[0] - 3) return -1;
  return (x >= l.name_x[1] - 3 ? kAction_rows : 0) + row;
}

// The actions' names in GRNDK and their keys in GRYDK in two columns, the
// key-map row under them; with highlight set the selected action in GRNLIT
// and GRYLIT and outlined. A mouse moved over the list while it has the
// choice selects what lies under it. Last, the key-map row's glow: played
// when the row is selected with highlight set (and then drawn lit on each
// pass), its fading when it no longer is.
void DrawKeyMapList(int choice, int highlight) {
  int mx, my;
  GetMousePosition(&mx, &my);
  const bool moved = mx != gMapping.mouse_x || my != gMapping.mouse_y;
  gMapping.mouse_x = mx;
  gMapping.mouse_y = my;
  if (moved && gCursor.active && choice == kKey_list_choice && !gMapping.waiting)
    if (const int under = KeyListRowAt(mx, my); under >= 0) gMapping.selected = under;
  const tKey_list_layout l = KeyListLayout(*gGraf_data);
  for (int a = 0; a < kKey_actions; ++a) {
    const int column = a / kAction_rows;
    const int y = l.first_row + a % kAction_rows * l.pitch;
    const bool lit = highlight && gMapping.selected == a;
    DrawFontLabel(lit ? kFont_grnlit : kFont_grndk, l.name_x[column], y, GetMiscText(150 + a));
    const int key = CurrentKey(a);
    DrawFontLabel(lit ? kFont_grylit : kFont_grydk, l.key_x[column], y, key == kUnassigned_key ? "---" : KeyName(key));
    if (lit)
      DrawOutlineInColour(l.name_x[column] - 3, y - 2, l.key_x[column] + 60, y + FontLabelHeight(kFont_grndk) - 1,
                          kOutline_colour);
  }
  DrawFontLabel(kFont_grndk, l.name_x[0], l.map_row_y, "Key map");
  for (int m = 0; m < kKey_map_count; ++m)
    FillInterfaceRect(kKey_map_x[m], kKey_map_row_y + 1, 7, 7, m == gMapping.index ? 0xFFE060 : 0x405060);
  const bool map_row = highlight && gMapping.selected == kKey_map_row;
  if (map_row && !gMapping.map_row_lit) PlayScreenFlic(kFlic_key_map_row_glow, l.glow_x, l.glow_y);
  if (!map_row && gMapping.map_row_lit) PlayScreenFlic(kFlic_key_map_row_fade, l.glow_x, l.glow_y);
  gMapping.map_row_lit = map_row;
  if (map_row)
    DrawOutlineInColour(l.glow_x, l.glow_y, l.glow_x + kKey_map_glow_width - 1, l.glow_y + kKey_map_glow_height - 1,
                        kOutline_colour);
}

void DrawKeyMapping(int choice, int mode) {
  BeginInterfaceDrawing(GetMiscText(149));
  const char* labels[4] = {GetMiscText(235), "Help", GetMiscText(233), GetMiscText(234)};
  for (int b = 0; b < 4; ++b) DrawButton(16 + b * 74, 176, 66, labels[b], mode == 0 && choice == b, 0);
  DrawKeyMapList(choice, mode == 1);
}

// Waits for the action's new key while its key name blinks; Escape keeps it.
void WaitForActionKey(int action) {
  // Without key repeat, so that the key that asked is seen until it is let go.
  SetKeyRepeatMode(0);
  gMapping.waiting = 1;
  WaitUntilNoKeys();
  for (;;) {
    ResetPollCounter();
    PollInputDevices();
    const int key = GetPressedKey();
    if (key == kKey_escape) break;
    if ((key >= 0 && key != kKey_caps_lock) || AnyMouseButtonDown()) {
      int unassigned = -1;
      if (key >= 0 && AssignActionKey(&gMapping.map, action, key, &unassigned)) {
        if (unassigned >= 0) gMapping.selected = unassigned;
        Sound(kSound_button);
        break;
      }
      Sound(kSound_refused);
      WaitUntilNoKeys();
      continue;
    }
    // The key name blinks: drawn, then blanked.
    const int saved = gMapping.map[static_cast<size_t>(kAction_commands[static_cast<size_t>(action)])];
    if ((OsClockMs() / kBlink_ms) & 1)
      gMapping.map[static_cast<size_t>(kAction_commands[static_cast<size_t>(action)])] = kKey_none;
    DrawKeyMapping(kKey_list_choice, 1);
    gMapping.map[static_cast<size_t>(kAction_commands[static_cast<size_t>(action)])] = saved;
    PDPresentBackScreen(0);
    OsSleepMs(10);
  }
  WaitUntilNoKeys();
  SetKeyRepeatMode(1);
  gMapping.waiting = 0;
}

// Switching key maps writes the map shown to its file and loads the other,
// which becomes the map to restore. A cancel afterwards keeps the map
// switched to, with its index, as its file has it: the edits before the
// switch are already in their file, so putting back the map and index the
// screen opened with would leave the keys in force differing from the
// files the next start reads.
void SwitchToKeyMap(int index) {
  WriteKeyMapFile(gMapping.map, gMapping.index);
  const int old = gMapping.index;
  gMapping.index = std::clamp(index, 0, kKey_map_count - 1);
  gKey_map_index = gMapping.index;
  LoadMapFile("KEYMAP_", gMapping.index);
  gMapping.restore = gMapping.map;
  gMapping.restore_index = gMapping.index;
  Sound(kSound_choice_moved);
  PlayScreenFlic(kFlic_radio_off, kKey_map_x[old], kKey_map_row_y);
  PlayScreenFlic(kFlic_radio_on, kKey_map_x[gMapping.index], kKey_map_row_y);
}

void SwitchKeyMap(int step) { SwitchToKeyMap((gMapping.index + step + kKey_map_count) % kKey_map_count); }

// A click on the list: on an action, its key is asked for (as Return asks);
// on the key-map row, the map whose mark is the last at or left of the
// mouse x + 3 is switched to.
int KeyMapListClick(int*, int*, int x, int y) {
  if (InterfaceAnswersAtOnce()) return 1;
  if (const int under = KeyListRowAt(x, y); under >= 0) gMapping.selected = under;
  if (gMapping.selected >= 0 && gMapping.selected < kKey_actions) {
    WaitForActionKey(gMapping.selected);
    return 1;
  }
  int map = -1;
  for (int m = 0; m < kKey_map_count; ++m)
    if (kKey_map_x[m] <= x + 3) map = m;
  if (map >= 0 && map != gMapping.index) SwitchToKeyMap(map);
  return 1;
}

// The buttons' mouse areas, and the list's in both layouts: its two columns
// and the key-map row.
std::array<tMouse_area, 5> KeyMappingAreas() {
  const auto area = [](const tGraf_data& g, int* left, int* top, int* right, int* bottom) {
    const tKey_list_layout l = KeyListLayout(g);
    *left = l.name_x[0] - 3;
    *top = l.first_row - 2;
    *right = g.width - 7;
    *bottom = l.map_row_y + l.pitch - 3;
  };
  std::array<tMouse_area, 5> areas{};
  for (int b = 0; b < 4; ++b) areas[static_cast<size_t>(b)] = ButtonArea(16 + b * 74, 176, 66, b, 0);
  tMouse_area& list = areas[4];
  for (int i = 0; i < 2; ++i) area(kGraf_data[i], &list.left[i], &list.top[i], &list.right[i], &list.bottom[i]);
  list.choice = kKey_list_choice;
  list.mode = 1;
  list.click = KeyMapListClick;
  return areas;
}
const auto kKey_mapping_areas = KeyMappingAreas();

// The key mapping opens with CNTLCOME over its still CNTLSTIL; its buttons
// glow and flash with CNTLDNGL and CNTLDNFL and are pressed with CNTLDNIN
// (accept), CNTLMRIN, CNTLDFIN (defaults) and CNTLCAIN (cancel).
constexpr int kFlic_key_mapping_opening = 170, kFlic_key_mapping_still = 179;
constexpr int kFlic_key_button_glow = 177, kFlic_key_button_flash = 176;
std::array<tChoice_flics, 4> KeyMappingFlics() {
  constexpr int kPresses[4] = {kFlic_controls_accept, 175, 174, 173};
  std::array<tChoice_flics, 4> flics{};
  for (size_t b = 0; b < flics.size(); ++b)
    flics[b] = FlicsAt(kKey_mapping_areas[b], kFlic_key_button_glow, kFlic_key_button_flash, kPresses[b]);
  return flics;
}
const auto kKey_mapping_flics = ChoiceFlicGroups(KeyMappingFlics());

int KeyLeftRight(int* choice, int* mode, int step) {
  if (*mode == 0) return 0;
  if (gMapping.selected == kKey_map_row) {
    SwitchKeyMap(step);
  } else if (gMapping.selected >= 0) {
    const int other = (gMapping.selected + kAction_rows) % kKey_actions;
    gMapping.selected = other;
    Sound(kSound_choice_moved);
  }
  *choice = kKey_list_choice;
  return 1;
}
int KeyLeft(int* choice, int* mode) { return KeyLeftRight(choice, mode, -1); }
int KeyRight(int* choice, int* mode) { return KeyLeftRight(choice, mode, 1); }

int KeyUp(int* choice, int* mode) {
  Sound(kSound_choice_moved);
  if (*mode == 0) {
    *mode = 1;
    gMapping.selected = kKey_map_row;
  } else if (gMapping.selected == kKey_map_row) {
    gMapping.selected = kAction_rows - 1;
  } else if (gMapping.selected % kAction_rows == 0) {
    *mode = 0;
    *choice = 0;
    return 1;
  } else {
    --gMapping.selected;
  }
  *choice = kKey_list_choice;
  return 1;
}

int KeyDown(int* choice, int* mode) {
  Sound(kSound_choice_moved);
  if (*mode == 0) {
    *mode = 1;
    gMapping.selected = *choice <= 1 ? 0 : kAction_rows;
  } else if (gMapping.selected == kKey_map_row) {
    *mode = 0;
    *choice = 0;
    return 1;
  } else if (gMapping.selected % kAction_rows == kAction_rows - 1) {
    gMapping.selected = kKey_map_row;
  } else {
    ++gMapping.selected;
  }
  *choice = kKey_list_choice;
  return 1;
}

int KeyMappingConfirm(int* choice, int* mode) {
  if (!InterfaceConfirmPressed()) return 0;
  if (*mode == 1) {
    if (InterfaceAnswersAtOnce()) return 0;
    if (gMapping.selected == kKey_map_row)
      SwitchKeyMap(1);
    else if (gMapping.selected >= 0)
      WaitForActionKey(gMapping.selected);
    return 0;
  }
  switch (*choice) {
    case 0:
      for (int a = 0; a < kKey_actions; ++a) {
        if (CurrentKey(a) != kUnassigned_key) continue;
        const tInterface_animation& accept = kKey_mapping_flics.presses[0];
        PlayScreenFlic(accept.descriptor, accept.x[0], accept.y[0]);
        Sound(kSound_refused);
        *mode = 1;
        *choice = kKey_list_choice;
        gMapping.selected = a;
        return 0;
      }
      return 1;
    case 1:
      return 1;
    case 2:
      LoadMapFile("DKEYMAP", gMapping.index);
      Sound(kSound_button);
      return 0;
    default:
      return 1;
  }
}

int KeyMappingResult(int choice, int, int confirmed, int escaped, int) {
  if (escaped || !confirmed) return 3;
  return choice == 1 ? -1 : choice;
}

tInterface_spec MakeKeyMappingSpec() {
  tInterface_spec s{};
  SetScreenFlics(&s, {kFlic_key_mapping_opening, kFlic_key_mapping_still}, 1, kKey_mapping_flics);
  s.left = {{-1, -1}, {-1, 0}, {0, 0}, {3, 0}, {nullptr, KeyLeft}};
  s.right = {{-1, -1}, {1, 0}, {0, 0}, {3, 0}, {nullptr, KeyRight}};
  s.up = {{-1, -1}, {0, 0}, {0, 0}, {3, 4}, {KeyUp, KeyUp}};
  s.down = {{-1, -1}, {0, 0}, {0, 0}, {3, 4}, {KeyDown, KeyDown}};
  s.confirm[0] = s.confirm[1] = KeyMappingConfirm;
  s.escape_flag[0] = s.escape_flag[1] = 1;
  s.draw = DrawKeyMapping;
  s.result = KeyMappingResult;
  s.escape_choice = 3;
  s.mouse_area_count = static_cast<int>(kKey_mapping_areas.size());
  s.mouse_areas = kKey_mapping_areas.data();
  return s;
}

}  // namespace

tInterface_spec gOptions_spec = MakeOptionsSpec();
tInterface_spec gSound_spec = MakeSoundSpec();
tInterface_spec gGraphics_spec = MakeGraphicsSpec();
tInterface_spec gKey_mapping_spec = MakeKeyMappingSpec();

namespace {

void RunGraphicsOptions() {
  gGraphics_values = GraphicsRowsFromSettings();
  LoadFont(kFont_grylit);
  if (RunInterfaceScreen(&gGraphics_spec, 0) == 0) {
    ApplyGraphicsRows(gGraphics_values);
    SaveOptions();
  }
  if (gGame_clock.race_running) FadePaletteDown();
  DisposeFont(kFont_grylit);
}

// The key-mapping screen's fonts: the actions' names and their keys', dark,
// and lit for the selected action.
constexpr int kKey_mapping_fonts[] = {kFont_grndk, kFont_grydk, kFont_grnlit, kFont_grylit};

}  // namespace

void RunKeyMapping() {
  const tKey_map_edit kept = InstalledKeyMap();
  gMapping = {kept, -1, std::clamp(gKey_map_index, 0, kKey_map_count - 1), kept, gKey_map_index, 0, -1, -1, 0};
  ReadKeyNames();
  for (int slot : kKey_mapping_fonts) LoadFont(slot);
  int answer;
  while ((answer = RunInterfaceScreen(&gKey_mapping_spec, 0)) < 0) {
    FadePaletteDown();
    ShowMessageScreenAndWait(229);
    FadePaletteUp();
  }
  if (answer == 0) {
    if (!WriteKeyMapFile(gMapping.map, gMapping.index)) FatalError(kFatal_key_map_file);
    InstallEditedMap();
  } else {
    gKey_map_index = gMapping.restore_index;
    SetKeyMap(gMapping.restore);
  }
  for (int slot : kKey_mapping_fonts) DisposeFont(slot);
  ForgetKeyNames();
}

// ---------------------------------------------------------------- public

void OptionsMenuStart() {
  // The sound choice is always off, with its picture over it. (The
  // render-detail options are always there: nothing at start-up takes them
  // away.)
  DisableChoice(kOptions_sound);
  if (!gNo_sound_picture) gNo_sound_picture = LoadPixelmapByName("NOSNDOPT.PIX");
}

void LoadDialImage() {
  if (!gDial_image) gDial_image = LoadPixelmapByName("DIALSTCK.PIX");
  if (!gDial_image) FatalError(kFatal_dials_picture);
}

void FreeDialImage() {
  if (gDial_image) QvPixelmapFree(gDial_image);
  gDial_image = nullptr;
}

void ResetOptionsScreens() {
  FreeDialImage();
  if (gNo_sound_picture) QvPixelmapFree(gNo_sound_picture);
  gNo_sound_picture = nullptr;
  gGraphics_values = {};
  gMapping = {};
  ForgetKeyNames();
}

void DoOptions() {
  switch (RunInterfaceScreen(&gOptions_spec, kOptions_graphics)) {
    case kOptions_sound:
      RunInterfaceScreen(&gSound_spec, 0);
      if (gGame_clock.race_running) FadePaletteDown();
      break;
    case kOptions_graphics:
      RunGraphicsOptions();
      break;
    case kOptions_controls:
      RunKeyMapping();
      break;
    default:
      break;
  }
  if (gNo_sound_picture) QvPixelmapFree(gNo_sound_picture);
  gNo_sound_picture = nullptr;
  FreeFlicGroup(1);
}

namespace {

// One step of a dial (0 effects, 1 music) within 0..kMax_volume, applied,
// with the sound and the dial turning.
int StepVolume(int dial, int step) {
  if (dial != 0 && dial != 1) return 0;
  int* v = Volume(dial);
  const int old = *v;
  *v = std::clamp(*v + step, 0, kMax_volume);
  ApplySoundVolumes();
  Sound(kSound_choice_moved);
  AnimateVolumeDial(dial, old * 4, *v * 4);
  return 0;
}

}  // namespace

int VolumeDown(int* choice, int*) { return StepVolume(*choice, -1); }
int VolumeUp(int* choice, int*) { return StepVolume(*choice, 1); }

int SetVolumeFromClick(int choice, int x, int y) {
  if (choice != 0 && choice != 1) return 0;
  const int* d = gGraf_data->sound_dial;
  const int dy = d[5] - y;
  if (dy <= 0) return 0;
  const double angle = x == d[4] ? std::numbers::pi / 2 : std::atan2(dy, x - d[4]);
  const double degrees = angle * 180.0 / std::numbers::pi;
  if (degrees < 10.0 || degrees > 170.0) return 0;
  const int volume = std::clamp(
      static_cast<int>((0.23300145514124296 - (angle - 2.9670597283903604)) * 2.1459093450592635), 0, kMax_volume);
  int* v = Volume(choice);
  if (volume == *v) return 0;
  const int old = *v;
  *v = volume;
  ApplySoundVolumes();
  Sound(kSound_choice_moved);
  AnimateVolumeDial(choice, old * 4, volume * 4);
  return 0;
}

void AnimateVolumeDial(int dial, int from, int to) {
  ShowDialFrame(dial, from);
  const uint32_t start = OsClockMs();
  for (uint32_t t; (t = OsClockMs() - start) < kDial_turn_ms; OsSleepMs(5))
    ShowDialFrame(dial, from + static_cast<int>((to - from) * static_cast<int>(t) / static_cast<int>(kDial_turn_ms)));
  ShowDialFrame(dial, to);
  const int wobble[] = {std::min(to + 1, 22), to == 0 ? 2 : to - 1, to + 1, to, to - 1};
  for (int frame : wobble) {
    ShowDialFrame(dial, frame);
    const uint32_t at = OsClockMs();
    while (OsClockMs() - at < kDial_wobble_ms) OsSleepMs(5);
  }
  ShowDialFrame(dial, to);
}

std::array<int, kGraphics_rows> GraphicsRowsFromSettings() {
  const auto not_on = [](int on) { return on ? 0 : 1; };
  const int simplification = GetCarSimplificationLevel();
  const int shadow = GetShadowLevel();
  const float factor = GetYonFactor();
  return {
      simplification > 1 ? simplification - 1 : simplification,
      std::clamp(2 - GetCarTexturingLevel(), 0, 2),
      ShadowRowValue(shadow),
      std::clamp(2 - GetWallTexturingLevel(), 0, 2),
      GetRoadTexturingLevel() == 0 ? 2 : 0,
      // A draw distance beyond the rows' range shows at the nearest end.
      std::clamp(static_cast<int>((35.0f - GetYon()) * 0.2f), 0, 3),
      factor >= 1.0f    ? 0
      : factor >= 0.5f  ? 1
      : factor >= 0.25f ? 2
                        : 3,
      not_on(GetSkyTextureOn()),
      not_on(GetDepthCueingOn()),
      not_on(GetAccessoryRendering()),
      not_on(GetSmokeOn()),
      std::clamp(2 - gProgram_state.sound_detail_level, 0, 2),
  };
}

void ApplyGraphicsRows(const std::array<int, kGraphics_rows>& v) {
  for (size_t row = 0; row < kGraphics_settings.size(); ++row) {
    if (row == kShadow_row && ShadowLevelKept(v[row])) continue;
    const int last = kGraphics_rows_layout[row].count - 1;
    ApplyGraphicsLevel(kGraphics_settings[row], kGraphics_settings[row].levels[std::clamp(v[row], 0, last)]);
  }
}

namespace {

// Each radio group's items, in the order of its setting's levels (0: that
// level has no item; the road's "keep" has none).
constexpr std::array<std::array<int, 4>, kGraphics_rows> kRadio_items = {{
    {1, 2, 3, 4},
    {6, 7, 8},
    {10, 11, 12},
    {14, 15, 16},
    {18, 0, 20},
    {22, 23, 24, 25},
    {27, 28, 29, 30},
    {32, 33},
    {35, 36},
    {38, 39},
    {41, 42},
    {44, 45, 46},
}};

// The two forms offer different car detail levels: the rows screen's four
// values skip level 2, the radio form's four items are levels 0-3 in order.
constexpr size_t kCar_detail_group = 0;
constexpr std::array<float, 4> kRadio_car_detail_levels = {0, 1, 2, 3};

const std::array<float, 4>& RadioLevels(size_t g) {
  return g == kCar_detail_group ? kRadio_car_detail_levels : kGraphics_settings[g].levels;
}

bool IsFormItem(int item) { return item > 0 && item < kRadio_form_items; }

}  // namespace

tRadio_form MakeRadioGraphicsForm() {
  tRadio_form form{};
  for (size_t g = 0; g < kRadio_items.size(); ++g)
    for (int item : kRadio_items[g])
      if (item) form[static_cast<size_t>(item)].group = static_cast<int>(g) + 1;
  return form;
}

int FindRadioGroupChoice(const tRadio_form& form, int group) {
  for (int item = 1; item < kRadio_form_items; ++item)
    if (form[static_cast<size_t>(item)].group == group && form[static_cast<size_t>(item)].on) return item;
  return -1;
}

void SetRadioGroup(tRadio_form* form, int group, int item) {
  for (int i = 1; i < kRadio_form_items; ++i)
    if ((*form)[static_cast<size_t>(i)].group == group) (*form)[static_cast<size_t>(i)].on = i == item;
}

// Unlike the rows screen, which shows a setting between its values at the
// nearest one, the form marks only an item whose level is the setting.
void SetUpRadioGraphicsOptions(tRadio_form* form) {
  for (size_t g = 0; g < kRadio_items.size(); ++g) {
    const float setting = kGraphics_settings[g].get();
    SetRadioGroup(form, static_cast<int>(g) + 1, -1);
    for (size_t k = 0; k < kRadio_items[g].size(); ++k)
      if (kRadio_items[g][k] && RadioLevels(g)[k] == setting)
        SetRadioGroup(form, static_cast<int>(g) + 1, kRadio_items[g][k]);
  }
}

void ApplyRadioGraphicsOptions(const tRadio_form& form) {
  for (size_t g = 0; g < kRadio_items.size(); ++g) {
    const int item = FindRadioGroupChoice(form, static_cast<int>(g) + 1);
    for (size_t k = 0; k < kRadio_items[g].size() && IsFormItem(item); ++k)
      if (kRadio_items[g][k] == item) ApplyGraphicsLevel(kGraphics_settings[g], RadioLevels(g)[k]);
  }
  SaveOptions();
}

int AssignActionKey(tKey_map_edit* map, int action, int key, int* unassigned) {
  *unassigned = -1;
  if (action < 0 || action >= kKey_actions || key < 0 || key >= kKey_slot_count) return 0;
  const auto is_action = [](int command) {
    return std::find(kAction_commands.begin(), kAction_commands.end(), command) != kAction_commands.end();
  };
  for (int c = kFirst_action_command; c <= kLast_action_command; ++c)
    if ((*map)[static_cast<size_t>(c)] == key && !is_action(c)) return 0;
  for (int a = 0; a < kKey_actions; ++a) {
    int& slot = (*map)[static_cast<size_t>(kAction_commands[static_cast<size_t>(a)])];
    if (a != action && slot == key) {
      slot = kUnassigned_key;
      *unassigned = a;
    }
  }
  (*map)[static_cast<size_t>(kAction_commands[static_cast<size_t>(action)])] = key;
  return 1;
}

int WriteKeyMapFile(const tKey_map_edit& map, int index) {
  char name[16], path[kMax_path_length];
  snprintf(name, sizeof name, "KEYMAP_%c.TXT", '0' + std::clamp(index, 0, kKey_map_count - 1));
  PathJoin(path, DataDirectory(), name);
  PDClearReadOnlyAttribute(path);
  return WriteFileAtomically(path, "wb", [&map](FILE* f) {
    for (int slot : map)
      if (fprintf(f, "%d\r\n", slot) <= 0) return false;
    return true;
  });
}

const char* KeyName(int slot) { return slot >= 0 && slot < kKey_slot_count ? gKey_names[slot] : ""; }
