// The head-up map, the full-screen map and the opponent status panel.
#include "frontend/headup_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ai/opponent_collisions.h"
#include "cars/car_damage.h"
#include "engine/core/qv_core.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "frontend/headup.h"
#include "frontend/map_window.h"
#include "game/data/headup_map.h"
#include "game/data/misc_text.h"
#include "game/data/options.h"
#include "game/data/registries.h"
#include "game/drawing/drawing_2d.h"
#include "game/drawing/fonts.h"
#include "game/drawing/graf_data.h"
#include "game/drawing/palettes.h"
#include "game/hooks/up_calls.h"
#include "game/net/net_player_list.h"
#include "game/net/network.h"
#include "game/network/net_scoring.h"
#include "game/records/car.h"
#include "game/records/net_mode.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/records/race_progress.h"
#include "game/replay/replay_buffer.h"
#include "game/roster/race_cars.h"
#include "platform/screen.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"
#include "services/game_clock.h"
#include "services/helpers.h"
#include "services/key_state.h"
#include "services/memory_classes.h"
#include "services/pixelmap_helpers.h"
#include "services/random.h"

// Draws the race map, either as a small square that turns with the camera or as a picture filling
// the screen, and beside the small one a panel about one opponent. The file-local gMap holds the
// loaded images, status texts, tracking state and the current mapping from picture to destination
// pixels. In a frame DrawMapOverlay comes first: it settles what is tracked and, for the full map,
// zeroes the back screen's origin, which DrawMapContents later puts back. While the contents are
// drawn, the nearest opponent is noted as the candidate, and the panel, drawn after them, shows
// the tracked car or else that candidate. SetUpHeadupMap must have run before drawing, and
// DisposeHeadupMap returns everything to the state before the first set-up.
tHeadup_map_geometry gHeadup_map_geometry{};

namespace {

constexpr eFatal_error kFatal_cant_find_file = static_cast<eFatal_error>(117);
// The upper limit of both sides of the small map, in pixels. At 64 x 64 HeadupMapGeometry gives a
// border of 20 and a work square of 104 pixels.
constexpr int kMost_map_size = 64;
// How long tracking lasts once the tracked car's shown status has become 8, counted from the
// moment that status line was picked.
constexpr int kTracking_hold_ms = 2500;

// Screen texts of the panel and the tracking commands.
enum {
  kText_opponent = 246,
  kText_other_car = 247,
  kText_name_label = 248,
  kText_damage_label = 249,
  kText_no_opponent = 250,
  kText_tracking = 251,
  kText_name_hidden = 252,
  kText_tracking_header = 253,
  kText_he = 256,
  kText_she = 257,
  kText_his = 258,
  kText_her = 259,
};

// Map-move commands of the key map.
enum { kCommand_map_up = 31, kCommand_map_down = 32, kCommand_map_left = 33, kCommand_map_right = 34 };

// The images are owned here and freed in DisposeHeadupMap.
struct tMap_images {
  qv_pixelmap* checkpoint_numbers = nullptr;  // one eighth of the height a number
  qv_pixelmap* altitude_meter = nullptr;
  qv_pixelmap* car_icons = nullptr;     // one row a car; optional
  qv_pixelmap* health_block = nullptr;  // loaded when first drawn
  // Set before the load is tried, so a missing picture costs one attempt and not one in each
  // frame.
  bool health_block_tried = false;
};

// For each status code the first count[code] entries of its row are set; each is its own
// allocation, released by FreeStatusTexts.
struct tStatus_texts {
  int count[kStatus_codes]{};
  char* lines[kStatus_codes][kMax_status_lines]{};
};

// The car pointers are borrowed. A car that goes away has to be passed to ForgetHeadupMapCar, or
// they would dangle. The tracked pointer counts only while gTracking_opponent is set; the flag may
// be cleared with the pointer left in place.
struct tTracking {
  tCar_spec* tracked = nullptr;
  // Race time of the last choice: written when the player picks a car, and again whenever
  // StatusLineFor picks a new line.
  uint32_t chosen_time = 0;
  tCar_spec* candidate = nullptr;
  // Squared distance in map-picture pixels, enough for comparing and free of a square root.
  float candidate_distance = 0;
  // No clamped status code equals -1, so the first lookup is sure to pick a line.
  int shown_status = -1;
  int shown_line = 0;
  const tCar_spec* shown_car = nullptr;
  int name_hidden = 0;  // alternates the show command's texts
  // The status lines' own random numbers. The panel is drawn only while the
  // head-up map is shown: drawn from the game's sequence, its line made
  // opening the map change the race.
  uint32_t line_random = 1;
};

struct tMap_state {
  bool set_up = false;
  tMap_images images;
  tStatus_texts status;
  tTracking tracking;
  // Its sides equal the geometry's work_size; PlaceHeadupMap replaces it when that size changes.
  qv_pixelmap* work = nullptr;  // the square cut from the map picture
  // The map picture stretched to the screen once, for the full map's frames.
  qv_pixelmap* full = nullptr;
  // Remembers which picture was stretched, to notice another one; compared by address and not
  // owned.
  const qv_pixelmap* full_source = nullptr;
  int saved_origin_x = 0, saved_origin_y = 0;
  bool origin_saved = false;
  // Where the contents go: picture pixels to destination pixels.
  float scale_x = 1, scale_y = 1, offset_x = 0, offset_y = 0;
};

tMap_state gMap;

// Milliseconds since the race loop started.
uint32_t RaceTime() { return GetGameTime() - gGame_clock.race_start_stamp; }

// Four car icons, their noses from straight up turning anticlockwise by
// 22.5 degrees; the heading's bit 2 swaps x and y, bit 3 negates both.
struct tIcon_pixel {
  int8_t x, y;
};
constexpr std::array<std::array<tIcon_pixel, 7>, 4> kIcon_patterns = {{
    {{{0, -2}, {0, -1}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {1, 1}}},
    {{{-1, -2}, {0, -1}, {-1, -1}, {1, 0}, {0, 0}, {1, 1}, {-1, 1}}},
    {{{-2, -2}, {-1, -1}, {0, -1}, {-1, 0}, {0, 0}, {1, 0}, {1, 1}}},
    {{{-2, -1}, {-1, -1}, {0, 0}, {-1, 0}, {1, -1}, {1, 1}, {0, 1}}},
}};

// Map colours of the cars by vehicle kind (player, network players,
// opponents). A car has no colour index of its own to draw it in: neither
// the car record and its car file, nor the opponents file, the race's
// opponent rows or a network player's record carry one. So the icons take
// their kind's colour, which tells the player, the rivals and the other
// players apart.
constexpr std::array<uint32_t, kVehicle_opponent + 1> kKind_colours = {0xFFFF40, 0x40FF40, 0xFF3030};

// An RGB colour as the destination's pixel: packed on 16-bit screens, the
// nearest palette entry on 8-bit ones.
uint32_t ScreenRgb(const qv_pixelmap* dst, uint32_t rgb) {
  if (dst->type == QV_PMT_RGB_565) return QvColourToRgb565(rgb);
  // Keeps the top five bits of each channel: 0xFFFF40 gives 0x7C00, 0x03E0 and 0x0008, together
  // 0x7FE8.
  if (dst->type == QV_PMT_RGB_555) return (rgb >> 9 & 0x7C00) | (rgb >> 6 & 0x03E0) | (rgb >> 3 & 0x001F);
  return NearestPaletteIndex(rgb);
}

// Takes x and y from the image's top left corner, while the pixelmap calls count from its origin,
// hence the subtraction. Clipping pixel by pixel lets icons and squares run over an edge and be
// cut off there.
void Plot(qv_pixelmap* dst, int x, int y, uint32_t colour) {
  if (x < 0 || y < 0 || x >= dst->width || y >= dst->height) return;
  QvPixelmapPixelSet(dst, x - dst->origin_x, y - dst->origin_y, colour);
}

// The box is cut to the image first; one that is empty or wholly outside draws nothing.
void FillBox(qv_pixelmap* dst, int x, int y, int w, int h, uint32_t colour) {
  const int left = std::max(x, 0), top = std::max(y, 0);
  const int right = std::min(x + w, static_cast<int>(dst->width)),
            bottom = std::min(y + h, static_cast<int>(dst->height));
  if (right > left && bottom > top)
    QvPixelmapRectangleFill(dst, left - dst->origin_x, top - dst->origin_y, right - left, bottom - top, colour);
}

// A map point this far off the picture is as far off as any: the drawing
// turns map points into screen integers.
constexpr float kMap_point_limit = 1.0e6f;

// NaN needs its own case: std::clamp would hand it back unchanged, and turning it into an int is
// undefined.
float BoundedMapCoordinate(float v) {
  return std::isnan(v) ? -kMap_point_limit : std::clamp(v, -kMap_point_limit, kMap_point_limit);
}

// A world position in map-picture pixels (a track file's matrix or a car far
// from the track gives one far off the picture, never beyond the limit).
void MapPoint(const qv_vector3& p, float* x, float* y) {
  // The point is a row vector: rows 0 to 2 of the matrix take the world axes and row 3 adds the
  // shift. Columns 0 and 1 give the picture's x and y.
  const qv_matrix34& m = gRace_info.map_matrix;
  *x = BoundedMapCoordinate(p.v[0] * m.m[0][0] + p.v[1] * m.m[1][0] + p.v[2] * m.m[2][0] + m.m[3][0]);
  *y = BoundedMapCoordinate(p.v[0] * m.m[0][1] + p.v[1] * m.m[1][1] + p.v[2] * m.m[2][1] + m.m[3][1]);
}

// A world direction as a unit step in map-picture pixels; false when it has
// none on the map (straight up or down).
bool MapDirection(const qv_vector3& d, float* x, float* y) {
  const qv_matrix34& m = gRace_info.map_matrix;
  // Row 3 is left out, since a direction has no position to shift.
  const float mx = d.v[0] * m.m[0][0] + d.v[1] * m.m[1][0] + d.v[2] * m.m[2][0];
  const float my = d.v[0] * m.m[0][1] + d.v[1] * m.m[1][1] + d.v[2] * m.m[2][1];
  const float length = std::sqrt(mx * mx + my * my);
  // Also keeps the divisions below from dividing by zero. The outputs stay untouched, so a caller
  // can set its fallback in them beforehand.
  if (length < 1e-6f) return false;
  *x = mx / length;
  *y = my / length;
  return true;
}

// The clockwise angle on the map from straight up, in degrees.
float MapYawDegrees(const qv_vector3& direction) {
  float x, y;
  if (!MapDirection(direction, &x, &y)) return 0;
  // Map y grows downwards, so it is negated to make up the zero angle: a step of (0, -1) gives 0
  // degrees and (1, 0) gives 90.
  const float yaw = std::atan2(x, -y) * 57.29578f;
  // atan2 gives -180 to 180; the left half is moved up, so -90 becomes 270.
  return yaw < 0 ? yaw + 360 : yaw;
}

// Clears the pointers and counts as well, so it may be run on an empty table or twice in a row.
void FreeStatusTexts() {
  for (int code = 0; code < kStatus_codes; ++code) {
    for (char*& line : gMap.status.lines[code]) {
      if (line) QvMemFree(line);
      line = nullptr;
    }
    gMap.status.count[code] = 0;
  }
}

// The icon in the car's colour over an outline: dark round a light colour,
// light round a dark one (the black or white a colour index picks by its
// place in the palette, picked here by the colour's lightness). The outline
// goes on the pattern's neighbours: drawn on the pattern's own pixels the
// colour drawn after it would cover it wholly, and it would never show.
void DrawCarIcon(qv_pixelmap* dst, int x, int y, int heading, uint32_t rgb) {
  const auto& pattern = kIcon_patterns[static_cast<size_t>(heading & 3)];
  const bool swap = heading & 4, negate = heading & 8;
  // The channel sum runs from 0 to 765 and is compared with 384. The player's 0xFFFF40 adds up to
  // 574 and gets a black outline; the opponents' 0xFF3030 adds up to 351 and gets a white one.
  const uint32_t light = (rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF);
  const uint32_t outline = ScreenRgb(dst, light > 3 * 0x80 ? 0x000000 : 0xFFFFFF);
  const uint32_t colour = ScreenRgb(dst, rgb);
  // The whole outline goes down before any of the colour. In a single pass the outline of a later
  // pixel would paint over coloured neighbours already drawn.
  for (int pass = 0; pass < 2; ++pass)
    for (const tIcon_pixel& p : pattern) {
      int px = swap ? p.y : p.x, py = swap ? p.x : p.y;
      if (negate) px = -px, py = -py;
      if (pass == 0) {
        // The outline: the pixel's four neighbours.
        Plot(dst, x + px - 1, y + py, outline);
        Plot(dst, x + px + 1, y + py, outline);
        Plot(dst, x + px, y + py - 1, outline);
        Plot(dst, x + px, y + py + 1, outline);
      } else {
        Plot(dst, x + px, y + py, colour);
      }
    }
}

// A one-pixel frame with sides of 2 * half + 1 pixels, so a half of 8 makes 17. A half of zero
// draws nothing, which is how the shrinking start square disappears.
void DrawSquare(qv_pixelmap* dst, int x, int y, int half, uint32_t colour) {
  if (half <= 0) return;
  for (int i = -half; i <= half; ++i) {
    Plot(dst, x + i, y - half, colour);
    Plot(dst, x + i, y + half, colour);
    Plot(dst, x - half, y + i, colour);
    Plot(dst, x + half, y + i, colour);
  }
}

// The two driver values treated differently below: a car with 7 is looked up in the network player
// list, one with 6 gets a status line in the panel.
bool IsOpponentDriver(const tCar_spec* car) { return car && (car->driver == 6 || car->driver == 7); }

// No car counts as out. For driver 7 the player's record is asked too; a car without a player in
// the list counts as still racing.
bool OutOfRace(const tCar_spec* car) {
  if (!car) return true;
  if (car->wasted) return true;
  if (car->driver == 7) {
    const int player = NetFindPlayerOfCar(car);
    return player >= 0 && gNet_players[player].wasted_time != 0;
  }
  return false;
}

// The destination pixel of a map-picture point.
void ToDestination(float mx, float my, int* x, int* y) {
  *x = static_cast<int>(mx * gMap.scale_x + gMap.offset_x);
  *y = static_cast<int>(my * gMap.scale_y + gMap.offset_y);
}

void DrawCheckpoints(qv_pixelmap* dst, bool full_map, uint32_t now) {
  for (int i = 0; i < gRace_info.checkpoint_count && i < kMax_checkpoints; ++i) {
    tCheckpoint& c = gRace_info.checkpoints[i];
    // The map point is stored in the checkpoint record on each call, before the tests that may
    // skip drawing its number.
    MapPoint(c.centre, &c.map_x, &c.map_y);
    if (!full_map || !gMap.images.checkpoint_numbers || !CheckpointShownOnMap(i)) continue;
    // The race's checkpoint counts from 1 and the index i from 0.
    const bool next = i + 1 == gRace_progress.checkpoint;
    // The next checkpoint blinks: drawn for 300 ms, left out for 300 ms.
    if (next && (now / 300) % 2) continue;
    qv_pixelmap* numbers = gMap.images.checkpoint_numbers;
    const int h = numbers->height / 8;
    int x, y;
    ToDestination(c.map_x, c.map_y, &x, &y);
    // The numbers are stacked in one column of eight; index 8 starts again at the first of them.
    CopyRectTransparent(dst, x - numbers->width / 2, y - h / 2, numbers, 0, (i % 8) * h, numbers->width, h);
  }
}

void ConsiderCandidate(tCar_spec* car, float x, float y, float centre_x, float centre_y) {
  if (!IsOpponentDriver(car)) return;
  tTracking& t = gMap.tracking;
  // While a car is tracked the candidate is left as it was.
  if (gTracking_opponent && t.tracked) return;
  if (OutOfRace(car)) return;
  const float d = (x - centre_x) * (x - centre_x) + (y - centre_y) * (y - centre_y);
  // On equal distances the car considered first stays.
  if (!t.candidate || d < t.candidate_distance) {
    t.candidate = car;
    t.candidate_distance = d;
  }
}

// The cars (the player's own last), the checkpoints and, on the full map, the
// time left; centre is the map point the nearest opponent is measured from.
void DrawContents(qv_pixelmap* dst, bool full_map, float centre_x, float centre_y) {
  const uint32_t now = RaceTime();
  // The time is shown only outside network games. Without the font a plain 48 x 12 box is drawn in
  // its place.
  if (full_map && !gNet_mode) {
    // At the layout's text place of the map overlay.
    const int x = gGraf_data->controls_text[0], y = gGraf_data->controls_text[1];
    char text[32];
    FormatRaceTimeText(text, sizeof text, 0);
    const tFont* font = GetFont(kFont_timer);
    const int w = font ? TextWidth(font, text) + 8 : 48;
    FillBox(dst, x, y, w, font ? font->height + 4 : 12, ScreenRgb(dst, 0x000000));
    if (font) DrawText(dst, x + 4, y + 2, font, text, 0);
  }
  DrawCheckpoints(dst, full_map, now);
  // Later icons cover earlier ones, so the player's car, coming last, lies on top.
  std::array<tMap_car, kMax_map_cars> cars;
  const int count = MapCarsInDrawingOrder(cars);
  for (int i = 0; i < count; ++i) {
    tCar_spec* car = cars[static_cast<size_t>(i)].car;
    const int kind = cars[static_cast<size_t>(i)].kind;
    const bool own = kind == kVehicle_player;
    float mx, my;
    MapPoint(car->pos, &mx, &my);
    // Each car is considered before anything of it is drawn; DrawOpponentStatus relies on the
    // result.
    ConsiderCandidate(car, mx, my, centre_x, centre_y);
    int x, y;
    ToDestination(mx, my, &x, &y);
    const int heading = CarIconHeading(MapYawDegrees(car->direction));
    DrawCarIcon(dst, x, y, heading, kKind_colours[static_cast<size_t>(kind)]);
    // In the first half second a square closes in on the player's car: half is 70 at 0 ms, 35 at
    // 250 ms and 0 at 499 ms. The test on now also keeps the unsigned subtraction from wrapping.
    if (own && now < 500) DrawSquare(dst, x, y, static_cast<int>((35000 - now * 70) / 500), ScreenRgb(dst, 0xFFFFFF));
    // The tagged index is tested for being a real player first, because a car without a player
    // also gives a negative index and the two could match.
    if (gNet_mode && gNet_game_type == kNet_type_tag && car->driver >= 7 && NetTaggedPlayer() >= 0 &&
        NetFindPlayerOfCar(car) == NetTaggedPlayer())
      DrawSquare(dst, x, y, 8, ScreenRgb(dst, 0xFFFFFF));
  }
}

// The status code of the tracked or candidate car, and the line shown.
const char* StatusLineFor(tCar_spec* car, uint32_t now) {
  tTracking& t = gMap.tracking;
  const int code = std::clamp(GetOpponentStatusCode(car), 0, kStatus_codes - 1);
  // A line stays as long as car and code stay the same. Picking one on each call would make the
  // text flicker between the lines.
  if (code != t.shown_status || car != t.shown_car) {
    const int n = gMap.status.count[code];
    // Both ends of the random range count, hence n - 1. With no lines the index is 0, and the
    // count test at the end then returns NULL.
    t.shown_line = n > 0 ? RandomIntOf(&t.line_random, 0, n - 1) : 0;
    t.shown_status = code;
    t.shown_car = car;
    // Restarts the clock that DrawMapOverlay measures the hold of status 8 with.
    t.chosen_time = now;
  }
  // Status 8 blinks: the caller gets no line in every second quarter of a second.
  if (code == 8 && (now / 250) % 2) return nullptr;
  return t.shown_line < gMap.status.count[code] ? gMap.status.lines[code][t.shown_line] : nullptr;
}

}  // namespace

// Goes from the highest kind down to the player, which puts the player's car at the end. With
// cars_on_map off only the player's kind is visited. Cars without a master actor are left out.
int MapCarsInDrawingOrder(std::span<tMap_car, kMax_map_cars> cars) {
  int n = 0;
  const int first_kind = gRace_progress.cars_on_map ? kVehicle_opponent : kVehicle_player;
  for (int kind = first_kind; kind >= kVehicle_player; --kind) {
    const int count = kind == kVehicle_player ? 1 : GetCarCount(kind);
    for (int i = 0; i < count && n < kMax_map_cars; ++i)
      if (tCar_spec* car = GetCarSpec(kind, i); car && car->car_master_actor)
        cars[static_cast<size_t>(n++)] = {car, kind};
  }
  return n;
}

// Copies the line with '%' replaced by the he or she text and '&' by the his or her text. At most
// size - 1 characters are written and the end mark always fits; a size of 0 writes nothing.
void FillStatusPronouns(char* out, size_t size, const char* line, int female) {
  if (size == 0) return;
  size_t n = 0;
  for (const char* s = line; *s && n + 1 < size; ++s) {
    const char* insert = nullptr;
    if (*s == '%') insert = GetMiscText(female ? kText_she : kText_he);
    if (*s == '&') insert = GetMiscText(female ? kText_her : kText_his);
    if (!insert) {
      out[n++] = *s;
      continue;
    }
    for (; *insert && n + 1 < size; ++insert) out[n++] = *insert;
  }
  out[n] = '\0';
}

int CheckpointShownOnMap(int checkpoint) {
  // Only the two checkpoint game types hide any; otherwise each one is shown.
  if (!gNet_mode || (gNet_game_type != kNet_type_checkpoints && gNet_game_type != kNet_type_sequence)) return 1;
  const int32_t* word = NetPlayerCheckpoints(gThis_net_player_index);
  const int count = std::clamp(gRace_info.checkpoint_count, 0, kMax_checkpoints);
  // With a count of 0 any index is out of range here, so the remainder below never divides by
  // zero.
  if (!word || checkpoint < 0 || checkpoint >= count) return 0;
  // Each checkpoint's bit is set until it is reached; in order, the word
  // counts those passed.
  if (gNet_game_type == kNet_type_checkpoints) return checkpoint < 16 && (*word >> checkpoint & 1);
  // In order, just the next one is shown: with 5 checkpoints and 7 passed, 7 % 5 = 2, the index to
  // reach next.
  return *word >= 0 && *word % count == checkpoint;
}

// Turns a clockwise angle into steps of 22.5 degrees anticlockwise; the factor is 1 / 22.5, and
// the added 12.25 rounds to about the nearest step. A yaw of 90 gives 282.25 / 22.5 = 12.5, cut to
// 12.
int CarIconHeading(float yaw_degrees) {
  const int heading = static_cast<int>((360 - yaw_degrees + 12.25f) * 0.044444444444444446f);
  // Brings a full turn back to 0: a yaw of 0 comes out as 16 above. The second step handles
  // negative values.
  return ((heading % 16) + 16) % 16;
}

int StatusLineCount(int code) { return code >= 0 && code < kStatus_codes ? gMap.status.count[code] : 0; }

// The pointer belongs to the table and lasts until the texts are freed or loaded again.
const char* StatusLine(int code, int line) {
  if (code < 0 || code >= kStatus_codes || line < 0 || line >= gMap.status.count[code]) return nullptr;
  return gMap.status.lines[code][line];
}

// Returns 0 when the file can't be opened; the old texts are freed only after the opening, so they
// survive that.
int LoadStatusTexts() {
  char path[kMax_path_length];
  PathJoin(path, DataDirectory(), "STATUS.TXT");
  FILE* f = VXfopen(path, "rt");
  if (!f) return 0;
  FreeStatusTexts();
  char line[kData_line_size];
  for (int code = 0; code < kStatus_codes; ++code) {
    const int n = ReadInt(f);
    if (n > kMax_status_lines)
      fprintf(stderr, "%s: status %d has %d lines; the first %d are kept\n", path, code, n, kMax_status_lines);
    for (int i = 0; i < n && GetDataLine(f, line); ++i) {
      // Surplus lines are still read and then dropped, so that the next number read is the next
      // code's count.
      if (i >= kMax_status_lines) continue;
      const size_t size = strlen(line) + 1;
      auto* text = static_cast<char*>(QvMemAllocate(static_cast<uint32_t>(size), kMem_misc_string));
      if (!text) FatalError(kFatal_out_of_memory, "STATUS.TXT");
      memcpy(text, line, size);
      gMap.status.lines[code][gMap.status.count[code]++] = text;
    }
  }
  fclose(f);
  return 1;
}

tHeadup_map_geometry HeadupMapGeometry(float x, float y, int width, int height) {
  tHeadup_map_geometry g{};
  g.x = x;
  g.y = y;
  // Rounded up to a multiple of four, so an x of 10 becomes 12; the exact position stays in g.x.
  g.left = (static_cast<int>(x) + 3) & ~3;
  g.top = static_cast<int>(y);
  g.width = std::min((std::max(width, 0) + 3) & ~3, kMost_map_size);
  g.height = std::min(std::max(height, 0), kMost_map_size);
  const int border_x = static_cast<int>(3 + g.width * 0.3f) & ~3;
  const int border_y = static_cast<int>(3 + g.height * 0.3f) & ~3;
  g.border = std::max(border_x, border_y);
  // The border leaves room for turning: the corner of a 64 x 64 window is 45.3 pixels from the
  // centre, and half the work square of 104 is 52.
  g.work_size = std::max(g.width, g.height) + 2 * g.border;
  return g;
}

// Moving the map keeps the work square; only another size replaces it.
void PlaceHeadupMap(float x, float y) {
  gHeadup_map_geometry = HeadupMapGeometry(x, y, gHeadup_map.width, gHeadup_map.height);
  const int size = gHeadup_map_geometry.work_size;
  if (gMap.work && (gMap.work->width != size || gMap.work->height != size)) {
    QvPixelmapFree(gMap.work);
    gMap.work = nullptr;
  }
  if (!gMap.work && size > 0)
    gMap.work = QvPixelmapAllocate(static_cast<uint8_t>(gScreen_pixel_type), size, size, nullptr, 0);
}

// Can be called again, for instance for another screen: the stretched picture is dropped and the
// map placed anew, but images and texts are loaded just the first time.
void SetUpHeadupMap() {
  const bool first = !gMap.set_up;
  if (gMap.full) QvPixelmapFree(gMap.full);
  gMap.full = nullptr;
  gMap.full_source = nullptr;
  // The first time the position comes from the options, later from the geometry, which still has
  // the fraction of a pixel.
  PlaceHeadupMap(first ? static_cast<float>(gHeadup_map.x) : gHeadup_map_geometry.x,
                 first ? static_cast<float>(gHeadup_map.y) : gHeadup_map_geometry.y);
  if (!first) return;
  gMap.set_up = true;
  gMap.images.checkpoint_numbers = LoadPixelmapByName("CPNUMB.PIX");
  if (!gMap.images.checkpoint_numbers) FatalError(kFatal_cant_find_file, "CPNUMB.PIX");
  ConvertPixelmap565To555(gMap.images.checkpoint_numbers, gScreen_pixel_type);
  gMap.images.altitude_meter = LoadPixelmapByName("ALTMETER.PIX");
  if (!gMap.images.altitude_meter) FatalError(kFatal_cant_find_file, "ALTMETER.PIX");
  gMap.images.car_icons = LoadPixelmapByName("CARICONS.PIX");
  // This image is optional; without it the panel just draws no icon.
  if (gMap.images.car_icons) ConvertPixelmap565To555(gMap.images.car_icons, gScreen_pixel_type);
  if (!LoadStatusTexts()) FatalError(kFatal_cant_open, "STATUS.TXT");
}

qv_pixelmap* HeadupCarIcons() { return gMap.images.car_icons; }

void DisposeHeadupMap() {
  for (qv_pixelmap** pm : {&gMap.images.checkpoint_numbers, &gMap.images.altitude_meter, &gMap.images.car_icons,
                           &gMap.images.health_block, &gMap.work, &gMap.full}) {
    if (*pm) QvPixelmapFree(*pm);
    *pm = nullptr;
  }
  FreeStatusTexts();
  // Comes after the freeing, since it wipes the pointers. With set_up cleared, the next set-up
  // loads everything again.
  gMap = tMap_state{};
  gHeadup_map_geometry = {};
}

void AdjustHeadupMapByKeys(int allowed) {
  if (!allowed || !gBack_screen) return;
  // The step follows the frame time, so the speed doesn't depend on the frame rate: a frame_period
  // of 20 moves the map by 1 pixel.
  const float step = 0.05f * static_cast<float>(gGame_clock.frame_period);
  tHeadup_map_geometry& g = gHeadup_map_geometry;
  float x = g.x, y = g.y;
  if (IsCommandKeyPressed(kCommand_map_up)) y -= step;
  if (IsCommandKeyPressed(kCommand_map_down)) y += step;
  if (IsCommandKeyPressed(kCommand_map_left)) x -= step;
  if (IsCommandKeyPressed(kCommand_map_right)) x += step;
  // With no movement nothing is placed or saved.
  if (x == g.x && y == g.y) return;
  y = std::clamp(y, 0.0f, static_cast<float>(std::max(0, gBack_screen->height - g.height)));
  // The 8 is the shift to the right that the map is drawn with.
  x = std::clamp(x, 0.0f, static_cast<float>(std::max(0, gBack_screen->width - g.width - 8)));
  g.x = x;
  g.y = y;
  // The options keep whole pixels. The fraction lives on in the geometry; otherwise steps smaller
  // than a pixel would be lost in short frames.
  gHeadup_map.x = static_cast<int>(x);
  gHeadup_map.y = static_cast<int>(y);
  PlaceHeadupMap(x, y);
  SaveOptions();
}

tCar_spec* TrackedOpponent() { return gTracking_opponent ? gMap.tracking.tracked : nullptr; }

void ForgetHeadupMapCar(const tCar_spec* car) {
  tTracking& t = gMap.tracking;
  // The flag goes with the pointer, so tracking ends together with the car.
  if (t.tracked == car) {
    t.tracked = nullptr;
    gTracking_opponent = 0;
  }
  if (t.candidate == car) t.candidate = nullptr;
  if (t.shown_car == car) t.shown_car = nullptr;
}

void ShowTrackedOpponent() {
  if (gNet_mode && gNet_game_type == kNet_type_tag) return;
  tTracking& t = gMap.tracking;
  if (!gTracking_opponent || !t.tracked) {
    NewTextHeadup(4, 0, 1500, -4, GetMiscText(kText_no_opponent), 0);
    return;
  }
  // Each call swaps between the name and the hidden text. CycleTrackedOpponent sets it to 0 first,
  // so a newly chosen car's name is shown.
  t.name_hidden ^= 1;
  if (!t.name_hidden) {
    NewTextHeadup(4, 0, 1500, -4, GetMiscText(kText_name_hidden), 0);
    return;
  }
  char text[96];
  snprintf(text, sizeof text, "%s%s", GetMiscText(kText_tracking), t.tracked->driver_name);
  NewTextHeadup(4, 0, 1500, -4, text, 0);
}

void CycleTrackedOpponent() {
  if (gNet_mode && gNet_game_type == kNet_type_tag) return;
  const int kind = gNet_mode ? kVehicle_net_player : kVehicle_opponent;
  const int count = GetCarCount(kind);
  tTracking& t = gMap.tracking;
  // Stays -1 when the tracked car is not in the list, and the search then starts at index 0.
  int current = -1;
  for (int i = 0; i < count; ++i)
    if (GetCarSpec(kind, i) == t.tracked) current = i;
  tCar_spec* next = nullptr;
  // Goes once round the list, ending at the current car: with 4 cars and current 2 it tries 3, 0,
  // 1, 2. A lone remaining car thus stays tracked, and an empty list never reaches the remainder.
  for (int step = 1; step <= count && !next; ++step) {
    tCar_spec* car = GetCarSpec(kind, (current + step) % count);
    if (car && !OutOfRace(car)) next = car;
  }
  t.tracked = next;
  gTracking_opponent = next != nullptr;
  t.chosen_time = RaceTime();
  t.name_hidden = 0;
  ShowTrackedOpponent();
}

void DrawMapOverlay() {
  tTracking& t = gMap.tracking;
  const uint32_t now = RaceTime();
  // In a tag game the tagged player's car is tracked and the player's own choice is overwritten
  // each frame.
  if (gNet_mode && gNet_game_type == kNet_type_tag) {
    const int it = NetTaggedPlayer();
    t.tracked = it >= 0 ? gNet_players[it].car : nullptr;
    gTracking_opponent = t.tracked != nullptr;
    t.candidate_distance = 1e30f;
  } else if (gTracking_opponent && t.tracked && t.shown_car == t.tracked && t.shown_status == 8) {
    // Only the flag is cleared; the pointer stays, so the next cycling goes on from this car.
    if (now - t.chosen_time > kTracking_hold_ms) gTracking_opponent = 0;
  } else if (gTracking_opponent) {
    t.candidate_distance = 1e30f;
  } else {
    // Forgotten each frame, so the nearest car is found afresh from the current positions.
    t.candidate = nullptr;
  }
  // The tracking above has to be settled whichever map is shown; the rest is for the full map
  // only.
  if (gMap_mode != 2 || !gRace_info.map_pixelmap || !gBack_screen) return;
  gMap.saved_origin_x = gBack_screen->origin_x;
  gMap.saved_origin_y = gBack_screen->origin_y;
  gMap.origin_saved = true;
  // With the origin at the corner, coordinates count from the top left of the screen.
  // DrawMapContents restores it once the contents are drawn.
  gBack_screen->origin_x = 0;
  gBack_screen->origin_y = 0;
  qv_pixelmap* map = gRace_info.map_pixelmap;
  // The stretched copy holds only for the same picture, screen size and pixel type.
  if (gMap.full && (gMap.full_source != map || gMap.full->width != gBack_screen->width ||
                    gMap.full->height != gBack_screen->height || gMap.full->type != gBack_screen->type)) {
    QvPixelmapFree(gMap.full);
    gMap.full = nullptr;
  }
  if (!gMap.full) {
    gMap.full = QvPixelmapAllocate(gBack_screen->type, gBack_screen->width, gBack_screen->height, nullptr, 0);
    if (!gMap.full) return;
    gMap.full->origin_x = gMap.full->origin_y = 0;
    gMap.full_source = map;
    // Once a race, nearest pixel: the memory device has no stretching copy.
    for (int y = 0; y < gMap.full->height; ++y) {
      // A 320-row picture on 480 rows takes row 160 for screen row 240. The origin is taken off
      // because the query counts from it.
      const int my = y * map->height / gMap.full->height - map->origin_y;
      for (int x = 0; x < gMap.full->width; ++x)
        QvPixelmapPixelSet(gMap.full, x, y,
                           QvPixelmapPixelQuery(map, x * map->width / gMap.full->width - map->origin_x, my));
    }
  }
  QvPixelmapRectangleCopy(gBack_screen, 0, 0, gMap.full, 0, 0, gMap.full->width, gMap.full->height);
  // The frame round the map window.
  const tMap_window& w = gMap_window;
  constexpr int kFrame = kMap_window_frame;
  // The top and bottom strips include the corners and the side strips run between them, so the
  // corners are not dimmed twice.
  DimRectangle(gBack_screen, w.x - kFrame, w.y - kFrame, w.x + w.width + kFrame, w.y, 0);
  DimRectangle(gBack_screen, w.x - kFrame, w.y + w.height, w.x + w.width + kFrame, w.y + w.height + kFrame, 0);
  DimRectangle(gBack_screen, w.x - kFrame, w.y, w.x, w.y + w.height, 0);
  DimRectangle(gBack_screen, w.x + w.width, w.y, w.x + w.width + kFrame, w.y + w.height, 0);
}

void DrawMapContents() {
  qv_pixelmap* map = gRace_info.map_pixelmap;
  if (!map || !gBack_screen) return;
  if (gMap_mode == 2) {
    // The same stretch as the background's, so the icons land on the right spots: a picture 320
    // wide on a 640 screen gives 2.
    gMap.scale_x = static_cast<float>(gBack_screen->width) / map->width;
    gMap.scale_y = static_cast<float>(gBack_screen->height) / map->height;
    gMap.offset_x = gMap.offset_y = 0;
    // On the full map the candidate is the opponent nearest to the middle of the picture, not to
    // the player.
    DrawContents(gBack_screen, true, map->width / 2.0f, map->height / 2.0f);
    if (gMap.origin_saved) {
      gBack_screen->origin_x = static_cast<int16_t>(gMap.saved_origin_x);
      gBack_screen->origin_y = static_cast<int16_t>(gMap.saved_origin_y);
      gMap.origin_saved = false;
    }
    return;
  }
  if (gMap_mode != 1 || ActionReplayPlaying() || !gMap.work) return;
  // Leaves before the panel as well, so a hunted player sees neither.
  if (NetWeAreHunted()) return;
  const tHeadup_map_geometry& g = gHeadup_map_geometry;
  float px, py;
  MapPoint(gProgram_state.player_car.pos, &px, &py);
  const int size = g.work_size;
  // The picture point that falls on the work square's top left corner, with the player in the
  // middle: at 100 with a size of 104 it is 48.
  const int sx = static_cast<int>(px) - size / 2, sy = static_cast<int>(py) - size / 2;
  qv_pixelmap* work = gMap.work;
  // Clears the last frame's contents; whatever lies outside the picture stays 0.
  QvPixelmapFill(work, 0);
  // With the player off the picture only the background is left out; the cars are still drawn.
  if (px >= 0 && py >= 0 && px < map->width && py < map->height) {
    const int left = std::max(sx, 0), top = std::max(sy, 0);
    const int right = std::min(sx + size, static_cast<int>(map->width));
    const int bottom = std::min(sy + size, static_cast<int>(map->height));
    if (right > left && bottom > top)
      QvPixelmapRectangleCopy(work, left - sx - work->origin_x, top - sy - work->origin_y, map, left - map->origin_x,
                              top - map->origin_y, right - left, bottom - top);
  }
  gMap.scale_x = gMap.scale_y = 1;
  // Undoes the cut: picture point 100 less 48 lands on 52, the middle of the square.
  gMap.offset_x = static_cast<float>(-sx);
  gMap.offset_y = static_cast<float>(-sy);
  DrawContents(work, false, px, py);
  // Turned so that the camera looks up the window: its forward axis is -z.
  const qv_matrix34& cm = gProgram_state.camera_world_matrix;
  // The fallback when the camera looks straight up or down: MapDirection then changes nothing and
  // the map stays unturned.
  float fx = 0, fy = -1;
  MapDirection({{-cm.m[2][0], -cm.m[2][1], -cm.m[2][2]}}, &fx, &fy);
  // The right and down axes follow from the forward one: forward (0, -1) gives right (1, 0) and
  // down (0, 1), no turning.
  const tMap_axes axes = {.right_x = -fy, .right_y = fx, .down_x = -fx, .down_y = -fy};
  DrawRotatedMap(axes, gBack_screen, g.left + 8, g.top, work, size / 2.0f, size / 2.0f, g.width, g.height,
                 gHeadup_map.transparent);
  // Has to follow DrawContents, which picks the candidate shown.
  DrawOpponentStatus();
}

void DrawOpponentStatus() {
  if (!gBack_screen) return;
  tTracking& t = gMap.tracking;
  const uint32_t now = RaceTime();
  // The layout's numbers: the first two are the panel's size, the others mostly offsets from its
  // corner.
  const int* p = gGraf_data->opponent_status;
  const tHeadup_map_geometry& g = gHeadup_map_geometry;
  // The panel sits left of the map, level with its top.
  const int x = g.left + 8 - p[0] - 4, y = g.top;
  const tFont* font = GetFont(kFont_oppostat);
  if (!font) return;
  DimRectangle(gBack_screen, x, y, x + p[0], y + p[1], 0);
  tCar_spec* car = gTracking_opponent && t.tracked ? t.tracked : t.candidate;
  // Header 0 means none: while tracking, the header blinks in half seconds.
  int header = kText_opponent;
  if (gTracking_opponent && t.tracked)
    header = (now / 500) % 2 ? 0 : kText_tracking_header;
  else if (car && car->driver != 6)
    header = kText_other_car;
  if (header) DrawText(gBack_screen, x + p[2], y + p[3], font, GetMiscText(header), 0);
  DrawText(gBack_screen, x + p[4], y + p[5], font, GetMiscText(kText_name_label), 0);
  DrawText(gBack_screen, x + p[4], y + p[6], font, GetMiscText(kText_damage_label), 0);
  // The empty panel and its labels stay when there is no car to show.
  if (!car) return;
  const int player = car->driver == 7 ? NetFindPlayerOfCar(car) : -1;
  DrawText(gBack_screen, x + p[7], y + p[5], font, player >= 0 ? gNet_players[player].name : car->driver_name, 0);
  if (qv_pixelmap* icons = gMap.images.car_icons; icons && p[10] > 0) {
    const int row = car->index;
    // A car whose row lies beyond the image gets no icon.
    if (row >= 0 && (row + 1) * p[10] <= icons->height)
      CopyRectTransparent(gBack_screen, x + p[8], y + p[9], icons, 0, row * p[10], icons->width, p[10]);
  }
  float mx, my, cx, cy;
  MapPoint(car->pos, &mx, &my);
  MapPoint(gProgram_state.player_car.pos, &cx, &cy);
  // Health is shown only for a near car: a 64 x 64 map gives a reach of 28.8 picture pixels from
  // the player.
  const float reach = 0.45f * (g.width / 2.0f + g.height / 2.0f);
  if ((mx - cx) * (mx - cx) + (my - cy) * (my - cy) <= reach * reach) {
    const int health = CarHealthPercent(car);
    char text[16];
    snprintf(text, sizeof text, "%d%%", health);
    DrawText(gBack_screen, x + p[7], y + p[6], font, text, 0);
    if (!gMap.images.health_block_tried) {
      gMap.images.health_block_tried = true;
      gMap.images.health_block = LoadPixelmapByName("litopstat.tif");
      if (gMap.images.health_block) ConvertPixelmap565To555(gMap.images.health_block, gScreen_pixel_type);
    }
    // One block for each full ten per cent, so 57 draws five.
    if (qv_pixelmap* block = gMap.images.health_block)
      for (int i = 0; i < health / 10; ++i)
        CopyRectTransparent(gBack_screen, x + p[11] + i * p[13], y + p[12], block, 0, 0, block->width, block->height);
  }
  if (car->driver != 6) return;
  // NULL covers both a code without lines and the dark half of the blinking.
  if (const char* line = StatusLineFor(car, now)) {
    char text[256];
    FillStatusPronouns(text, sizeof text, line, car->driver_is_girl != 0);
    DrawText(gBack_screen, x + p[14], y + p[15], font, text, 0);
  }
}
