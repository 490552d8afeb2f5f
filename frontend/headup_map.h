// The race's maps: the small head-up map that turns with the camera and the
// full-screen map round the map window, the cars and checkpoints drawn on
// them, and the opponent status panel beside the head-up map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct tCar_spec;
struct qv_pixelmap;

// The head-up map's derived geometry: x and width rounded up to a multiple of
// 4, width and height at most 64, one border (the larger of the two axes'),
// and the square work picture of size + 2 x border.
struct tHeadup_map_geometry {
  float x, y;  // where the map is while it is being moved (pixels)
  int left, top, width, height;
  int border;
  int work_size;
};
extern tHeadup_map_geometry gHeadup_map_geometry;

// The geometry from the options on the first call, later from the position
// being moved; the work picture; on the first call the map's images and
// STATUS.TXT ("CPNUMB.PIX" or "ALTMETER.PIX" missing: fatal 117; STATUS.TXT
// missing: fatal 107).
void SetUpHeadupMap();
// The geometry at (x, y) with the options' size, and a work picture to fit.
void PlaceHeadupMap(float x, float y);
// The geometry of a map of that place and size (what SetUpHeadupMap keeps).
tHeadup_map_geometry HeadupMapGeometry(float x, float y, int width, int height);
// While allowed, the map-move commands (31 up, 32 down, 33 left, 34 right)
// move the head-up map 0.05 pixel per ms of the frame period, kept on the
// screen; a move saves the options.
void AdjustHeadupMapByKeys(int allowed);
// Before the 3D render: the tracking's time-outs; in the full-map mode the map
// picture over the whole screen and the frame round the map window dimmed.
void DrawMapOverlay();
// After the 3D render: the full map's contents, or the head-up map turned by
// the camera's yaw with its contents and the opponent status panel.
void DrawMapContents();
// The status panel: the tracked or nearest opponent's name, car icon, health
// and a line of STATUS.TXT for what it is doing.
void DrawOpponentStatus();

// Key commands: shows the tracked opponent's name (every second press text
// 252 instead); tracks the next car still in the race.
void ShowTrackedOpponent();
void CycleTrackedOpponent();
// The tracked car, NULL when none.
tCar_spec* TrackedOpponent();
// The status panel forgets car, tracked or nearest: a car freed mid-race (a
// network player gone) would be drawn from freed memory.
void ForgetHeadupMapCar(const tCar_spec* car);

// The map's images, the status texts and the work picture go (end of the
// program, tests).
void DisposeHeadupMap();
// The cars' icons of "CARICONS.PIX", one row a car (the network scoreboard
// shows them too); NULL before the map is set up or without the image.
qv_pixelmap* HeadupCarIcons();

// The status lines of one status code (0..8) of STATUS.TXT: at most 10.
constexpr int kStatus_codes = 9;
constexpr int kMax_status_lines = 10;
int StatusLineCount(int code);
const char* StatusLine(int code, int line);
// Reads STATUS.TXT from the data directory; 0 when it cannot be opened.
int LoadStatusTexts();

// A status line for the panel: each '%' becomes "he" or "she" and each '&'
// "his" or "her" (screen texts), cut to fit size; nothing else is read.
void FillStatusPronouns(char* out, size_t size, const char* line, int female);

// Whether the full map shows the checkpoint: in network games of checkpoints
// (any order or in sequence) only those our player still has to reach.
int CheckpointShownOnMap(int checkpoint);

// The cars the maps show, in drawing order: while the race's cars-on-map
// flag is set the opponents, then the other network players, and always the
// player's own car last. Police cars never show (none races here).
struct tMap_car {
  tCar_spec* car;
  int kind;
};
constexpr int kMax_map_cars = 64;
int MapCarsInDrawingOrder(std::span<tMap_car, kMax_map_cars> cars);

// The icon's heading index 0..15 of a yaw in degrees.
int CarIconHeading(float yaw_degrees);
