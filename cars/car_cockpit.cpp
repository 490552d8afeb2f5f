// The local player's cockpit: instruments, damage indicators, backdrops,
// head and mirror, and the head-up slot layout.
#include <cstring>

#include "cars/car_loading.h"
#include "cars/car_loading_local.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "game/data/registries.h"
#include "game/drawing/graf_data.h"
#include "game/hooks/up_calls.h"
#include "game/records/program_state.h"
#include "game/records/race_info.h"
#include "game/world/scene_set_up.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/fatal_errors.h"

namespace {

constexpr eFatal_error kFatal_damage_image = 27;
constexpr eFatal_error kFatal_speedo_image = 35;
constexpr eFatal_error kFatal_tacho_image = 36;
constexpr eFatal_error kFatal_headups_file = 102;
constexpr int kDriver_unit = 2;  // has no indicator
// Screen positions lie within this of the origin; farther ones would
// overflow when moved by the layout's cockpit origin.
constexpr int kMax_cockpit_position = 1 << 15;

// A screen position read from the line just read of path.
int Position(FILE* f, const char* path, int value) {
  return CheckedField(f, path, value, -kMax_cockpit_position, kMax_cockpit_position);
}

// The image the line just read from f (path) names; one that loads nothing
// refuses the line with error.
qv_pixelmap* ImageOrFatal(FILE* f, const char* path, const char* name, eFatal_error error) {
  qv_pixelmap* pm = LoadPixelmapByName(name);
  if (!pm) FatalErrorAtLine(f, path, error, nullptr);
  return pm;
}

// A speedometer or rev counter line: a first word starting 'd' is a digital
// dial (x, y, image and, for the speedometer, the digit pitch), any other a
// needle (x, y, image, centre, radii, angles, colour and, for the
// speedometer, the speed at the maximum angle).
void ReadInstrument(FILE* r, const char* path, tInstrument* dial, float* speedo_max, eFatal_error missing) {
  tData_fields l;
  l.Read(r);
  dial->x = Position(r, path, l.Int(1));
  dial->y = Position(r, path, l.Int(2));
  dial->image = ImageOrFatal(r, path, l.Text(3), missing);
  if (l.Text(0)[0] == 'd') {
    dial->outer_radius = -1;
    if (speedo_max) {
      dial->digit_pitch = l.Int(4);
      dial->digit_height = dial->image->height / 10;
    }
    return;
  }
  dial->centre_x = Position(r, path, l.Int(4));
  dial->centre_y = Position(r, path, l.Int(5));
  dial->inner_radius = l.Int(6);
  dial->outer_radius = l.Int(7);
  // An outer radius of -1 marks a digital dial: a needle given it would be
  // drawn as digits with no pitch.
  if (dial->outer_radius == -1) RefuseLine(r, path);
  dial->angle_at_zero = l.Int(8);
  dial->angle_at_max = l.Int(9);
  dial->needle_colour = l.Int(10);
  if (speedo_max) *speedo_max = l.Float(11);
}

void ReadFourPositions(FILE* f, const char* path, int32_t* v) {
  ReadFourInts(f, &v[0], &v[1], &v[2], &v[3]);
  for (int k = 0; k < 4; ++k) Position(f, path, v[k]);
}

// A flash rate (of the line just read from f) in flashes a second as a half
// period in ms. A rate of 0 would divide by 0, and a half period past the
// int range has no int: both refuse the line.
int32_t FlashHalfPeriod(FILE* f, const char* file, float rate) {
  if (rate == 0) RefuseLine(f, file);
  float ms = 1000 / rate * 0.5f;
  if (!(ms > -2e9f && ms < 2e9f)) RefuseLine(f, file);
  return static_cast<int32_t>(ms);
}

void ReadDamageIndicators(tCar_load& load, tCar_spec* car) {
  for (int unit = 0; unit < kDamage_unit_count; ++unit) {
    tDamage_unit& u = car->damage_units[unit];
    u.level = 0;
    if (unit == kDriver_unit) {
      u.image = nullptr;
      continue;
    }
    tData_fields l;
    l.Read(load.r);
    u.x = Position(load.r, load.r_path, l.Int(0));
    u.y = Position(load.r, load.r_path, l.Int(1));
    for (int k = 0; k < 5; ++k) u.flash_half_periods[k] = FlashHalfPeriod(load.r, load.r_path, l.Float(2 + k));
    u.image = ImageOrFatal(load.r, load.r_path, l.Text(7), kFatal_damage_image);
  }
}

// One head-up block: a count (at most 20), then slot lines "n x y third
// justification v [three ints when v >= 0]".
void ReadHeadupBlock(FILE* f, const char* path, tHeadup_slot* slots) {
  // A file that ends where a block's count is due reads it as 0: no slot of
  // that view is read.
  int count = CheckedField(f, path, ReadRecordCount(f, path, 1), 0, kMax_headup_slots);
  for (int i = 0; i < count; ++i) {
    tData_fields l;
    l.Read(f);
    tHeadup_slot& s = slots[i];
    s.number = l.Int(0);
    s.x = l.Int(1);
    s.y = l.Int(2);
    s.third = l.Int(3);
    const char* justify = l.Text(4);
    s.justification = justify[0] == 'r' ? 1 : justify[0] == 'c' ? 2 : 0;
    s.clip = justify[0] && justify[1] == 'c';
    s.v = l.Int(5);
    s.has_extra = s.v >= 0;
    for (int k = 0; k < 3; ++k) s.extra[k] = s.has_extra ? l.Int(6 + k) : 0;
  }
}

void ReadHeadups(tCar_spec* car) {
  char path[kMax_path_length];
  if (PathJoin(path, DataDirectory(), ModeFolderName()) != 0 || PathJoin(path, path, "HEADUP.TXT") != 0)
    FatalError(kFatal_headups_file);
  FILE* f = VXfopen(path, "rt");
  if (!f) FatalError(kFatal_headups_file);
  for (int view = 0; view < 2; ++view) ReadHeadupBlock(f, path, car->headup_slots[view]);
  fclose(f);
}

// Screen positions given for the full screen move by the layout's cockpit origin.
void ShiftByCockpitOrigin(tCar_spec* car, int x, int y) {
  for (int k = 0; k < 3; ++k) {
    car->cockpit_rects[0][k] -= x;
    car->cockpit_rects[1][k] -= y;
    car->cockpit_rects[2][k] -= x;
    car->cockpit_rects[3][k] -= y;
  }
  car->mirror_rect[0] -= x;
  car->mirror_rect[1] -= y;
  car->mirror_rect[2] -= x;
  car->mirror_rect[3] -= y;
  for (int i = 0; i < kMax_steering_images; ++i) {
    car->steering_image_x[i] -= x;
    car->steering_image_y[i] -= y;
    car->steering_image_x2[i] -= x;
    car->steering_image_y2[i] -= y;
  }
  for (tDamage_unit& u : car->damage_units) {
    u.x -= x;
    u.y -= y;
  }
  for (tInstrument* dial : {&car->speedometer[1], &car->rev_counter[1]}) {
    dial->x -= x;
    dial->y -= y;
    dial->centre_x -= x;
    dial->centre_y -= y;
  }
}

}  // namespace

void ReadCockpit(tCar_load& load, tCar_spec* car) {
  FILE* r = load.r;
  FILE* f = load.f;
  // 1. Three cockpit views.
  for (int k = 0; k < 3; ++k) {
    SkipDataLine(r);
    int v[4] = {};
    ReadFourPositions(r, load.r_path, v);
    for (int side = 0; side < 4; ++side) car->cockpit_rects[side][k] = v[side];
    car->cockpit_images[k] = nullptr;
  }
  // 2-4. Speedometer, rev counter and gear indicator.
  ReadInstrument(r, load.r_path, &car->speedometer[0], &car->speedo_max, kFatal_speedo_image);
  SkipDataLine(r);
  ReadInstrument(r, load.r_path, &car->rev_counter[0], nullptr, kFatal_tacho_image);
  SkipDataLine(r);
  tData_fields gear;
  gear.Read(r);
  car->gear_x = gear.Int(0);
  car->gear_y = gear.Int(1);
  car->gear_image = LoadPixelmapByName(gear.Text(2));
  SkipDataLine(r);
  // 5. Steering images.
  car->steering_image_count = CheckedField(r, load.r_path, ReadInt(r), 0, kMax_steering_images);
  for (int i = 0; i < car->steering_image_count; ++i) {
    tData_fields l;
    l.Read(r);
    car->steering_image_x[i] = Position(r, load.r_path, l.Int(0));
    car->steering_image_y[i] = Position(r, load.r_path, l.Int(1));
    car->steering_images[i] = LoadPixelmapByName(l.Text(2));
    car->steering_image_x2[i] = Position(r, load.r_path, l.Int(3));
    car->steering_image_y2[i] = Position(r, load.r_path, l.Int(4));
  }
  car->red_line = 8000;
  // 6. Head and mirror camera (car file).
  ReadVector3(f, &car->head_position);
  ReadTwoFloats(f, &car->head_turn_angles[0], &car->head_turn_angles[1]);
  ReadFourScalars(f, &car->mirror_camera_position.v[0], &car->mirror_camera_position.v[1],
                  &car->mirror_camera_position.v[2], &car->mirror_field_of_view);
  // 7. Mirror rectangles; four extra cockpit images (car file).
  ReadFourPositions(r, load.r_path, car->mirror_rect);
  ReadFourPositions(r, load.r_path, car->mirror_source_rect);
  tData_fields extra;
  extra.Read(f);
  for (int i = 0; i < 4; ++i) car->cockpit_extra_images[i] = LoadPixelmapByName(extra.Text(i));
  // 8-10. Damage indicators, their backdrop and the head-up backdrops.
  ReadDamageIndicators(load, car);
  tData_fields backdrop;
  backdrop.Read(r);
  for (int i = 0; i < 4; ++i) car->damage_backdrop_rect[i] = backdrop.Int(i);
  car->damage_backdrop_image = LoadPixelmapByName(backdrop.Text(4));
  car->headup_backdrop_count[0] = CheckedField(r, load.r_path, ReadInt(r), 0, kMax_headup_backdrops);
  car->headup_backdrop_count[1] = 0;
  for (int i = 0; i < car->headup_backdrop_count[0]; ++i)
    ReadFourPositions(r, load.r_path, car->headup_backdrops[0][i]);
  // 11. The head-up slots; 12. the layout's cockpit origin; the closing line.
  ReadHeadups(car);
  ShiftByCockpitOrigin(car, gGraf_data->cockpit_origin_x, gGraf_data->cockpit_origin_y);
  // The view and the mirror follow the cockpit just read.
  gRace_calls.apply_view_size();
  SetMirrorCamera();
  SkipDataLine(f);
}
