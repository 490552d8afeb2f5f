// Reading and writing OPTIONS.TXT between the settings' owners and the file.
#include "game/data/options.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/data/headup_map.h"
#include "game/data/key_map.h"
#include "game/data/movie_settings.h"
#include "game/data/net_defaults.h"
#include "game/data/render_options.h"
#include "game/data/view_options.h"
#include "game/records/program_state.h"
#include "os/os.h"
#include "services/atomic_file.h"
#include "services/data_files.h"
#include "services/data_lines.h"
#include "services/helpers.h"

tNet_options gNet_settings[kNet_settings_count];
int gNet_game_type = 0;

namespace {

constexpr const char* kFile_name = "OPTIONS.TXT";
constexpr int kOption_line_size = 80;  // 79 characters and the terminator
constexpr const char* kDefault_net_name = "BOGWART";

void OptionsPath(char* path, size_t size) { PathJoin(path, size, DataDirectory(), kFile_name); }

// A number of the file truncated toward zero, clamped first.
int ToInt(float v) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(v, -2147483520.0f, 2147483520.0f));
}

// The next line up to its first CR or LF, cut to out_size.
void ReadTextLine(FILE* f, char* out, size_t out_size) {
  char line[kOption_line_size] = "";
  if (!fgets(line, sizeof line, f)) line[0] = '\0';
  line[strcspn(line, "\r\n")] = '\0';
  StrCopyBounded(out, out_size, line);
}

}  // namespace

int32_t* NetSettingsField(tNet_options* o, int i) {
  int32_t* fields[] = {&o->allow_taunts,
                       &o->show_cars_on_map,
                       &o->show_peds_on_map,
                       &o->show_pickups_on_map,
                       &o->pickup_respawn,
                       &o->open_game,
                       &o->grid_start,
                       &o->race_order,
                       &o->random_car_selection,
                       &o->car_choice_mode,
                       &o->starting_credits_index};
  return fields[i];
}

namespace {

constexpr const char* kNet_comments[] = {"Allow the sending of Jibberblast(tm) text messages",
                                         "Show cars on map",
                                         "Show peds on map",
                                         "Show pickups on map",
                                         "Pickup respawn",
                                         "Open game",
                                         "Grid start",
                                         "Race order",
                                         "Random car selection",
                                         "Car choice mode",
                                         "Starting credits index"};

// The setting a value key names; false for another key.
bool SetValueOption(const char* key, float value) {
  int n = ToInt(value);
  struct tInt_option {
    const char* key;
    void (*set)(int);
  };
  static constexpr tInt_option kInt_setters[] = {
      {"SkyTextureOn", SetSkyTextureOn},
      {"CarTexturingLevel", SetCarTexturingLevel},
      {"RoadTexturingLevel", SetRoadTexturingLevel},
      {"WallTexturingLevel", SetWallTexturingLevel},
      {"ShadowLevel", SetShadowLevel},
      {"DepthCueingOn", SetDepthCueingOn},
      {"CarSimplificationLevel", SetCarSimplificationLevel},
      {"AccessoryRendering", SetAccessoryRendering},
      {"SmokeOn", SetSmokeOn},
      {"ScreenSize", SetScreenSize},
  };
  for (const tInt_option& o : kInt_setters)
    if (strcmp(key, o.key) == 0) return o.set(n), true;
  struct tInt_field {
    const char* key;
    int* field;
    int min, max;  // values outside are ignored
  };
  const tInt_field int_fields[] = {
      {"SoundDetailLevel", &gProgram_state.sound_detail_level, INT32_MIN, INT32_MAX},
      // The head-up map off or on. The full map (2) is no setting: a file
      // holding it would open the race on a full map with no view to go
      // back to, and another number would leave no map mode at all.
      {"MapMode", &gHeadup_map.mode, 0, 1},
      {"EVolume", &gProgram_state.effects_volume, INT32_MIN, INT32_MAX},
      {"MVolume", &gProgram_state.music_volume, INT32_MIN, INT32_MAX},
      {"KeyMapIndex", &gKey_map_index, 0, kKey_map_count - 1},
      {"MapTrans", &gHeadup_map.transparent, INT32_MIN, INT32_MAX},
      {"HeadupMapX", &gHeadup_map.x, INT32_MIN, INT32_MAX},
      {"HeadupMapY", &gHeadup_map.y, INT32_MIN, INT32_MAX},
      {"HeadupMapW", &gHeadup_map.width, INT32_MIN, INT32_MAX},
      {"HeadupMapH", &gHeadup_map.height, INT32_MIN, INT32_MAX},
      {"CameraType", &gRace_camera_type, 0, kCamera_mode_count - 1},
      {"ARCameraType", &gReplay_camera_type, 0, kCamera_mode_count - 1},
      {"NETGAMETYPE", &gNet_game_type, 0, kCurrent_net_settings - 1},
  };
  for (const tInt_field& o : int_fields)
    if (strcmp(key, o.key) == 0) {
      if (n >= o.min && n <= o.max) *o.field = n;
      return true;
    }
  struct tFloat_field {
    const char* key;
    float* field;
  };
  const tFloat_field float_fields[] = {
      {"MapRenderX", &gHeadup_map.render_x},
      {"MapRenderY", &gHeadup_map.render_y},
      {"MapRenderWidth", &gHeadup_map.render_width},
      {"MapRenderHeight", &gHeadup_map.render_height},
  };
  for (const tFloat_field& o : float_fields)
    if (strcmp(key, o.key) == 0) return *o.field = value, true;
  if (strcmp(key, "YonFactor") == 0) return SetYonFactor(value), true;
  if (strcmp(key, "Yon") == 0) return SetYon(value), true;
  return false;
}

// Whether key is a text key; if so *out is where its line for number n goes
// (NULL drops the line) and *size the room there.
bool TextDestination(const char* key, int n, char** out, size_t* size) {
  *size = kPlayer_name_size;
  if (strcmp(key, "PlayerName") == 0) return *out = n == 0 || n == 1 ? gProgram_state.player_names[n] : nullptr, true;
  if (strcmp(key, "NetName") == 0) return *out = gProgram_state.net_name, true;
  tMovie_settings& m = gMovie_settings;
  *size = kMovie_text_size;
  if (strcmp(key, "QuickTimeQuality") == 0) return *out = m.quality, true;
  if (strcmp(key, "QuickTimeCompressor") == 0) return *out = m.compressor, true;
  if (strcmp(key, "QuickTimeBanner") == 0) return m.banner_on = n, *out = m.banner, true;
  if (strcmp(key, "QuickTimeTempPath") == 0) return *out = m.temp_path, true;
  if (strcmp(key, "QuickTimeMoviePathStub") == 0) return *out = m.path_stub, true;
  return false;
}

}  // namespace

void ReadNetSettings(FILE* f, const char* source, tNet_options* options) {
  for (int i = 0; i < kNet_fields; ++i) {
    const int value = ReadInt(f);
    if (source && DataFileEnded(f)) RefuseLine(f, source);  // every record has all its lines
    *NetSettingsField(options, i) = source ? CheckedField(f, source, value, 0, kNet_field_max[i]) : value;
  }
}

bool WriteNetSettings(FILE* f, int n) {
  if (n < 0 || n >= kNet_settings_count) return false;
  bool ok = fprintf(f, "NETSETTINGS %d\n\n", n) > 0;
  for (int i = 0; i < kNet_fields && ok; ++i)
    ok = fprintf(f, "%d // %s\n%s", *NetSettingsField(&gNet_settings[n], i), kNet_comments[i],
                 i + 1 == kNet_fields ? "\n" : "") > 0;
  return ok;
}

void ReadOptionsFile(FILE* f) {
  char line[kOption_line_size];
  while (fgets(line, sizeof line, f)) {
    char key[kOption_line_size];
    float value = 0.0f;
    if (sscanf(line, "%79s%f", key, &value) != 2) continue;
    int n = ToInt(value);
    char* out = nullptr;
    size_t size = 0;
    if (TextDestination(key, n, &out, &size)) {
      char dropped[kOption_line_size];
      ReadTextLine(f, out ? out : dropped, out ? size : sizeof dropped);
    } else if (strcmp(key, "NETSETTINGS") == 0) {
      tNet_options read{};
      ReadNetSettings(f, nullptr, &read);
      if (n >= 0 && n < kNet_settings_count) {
        read.target_value = gNet_settings[n].target_value;
        gNet_settings[n] = read;
      }
    } else {
      SetValueOption(key, value);
    }
  }
}

int LoadOptions() {
  gProgram_state.effects_volume = 4;
  gProgram_state.music_volume = 4;
  gProgram_state.sound_detail_level = 1;  // the sound layer's starting level
  gHeadup_map = kDefault_headup_map;
  LoadNetDefaults();
  // The movie defaults are set here, before the file is read, in the order
  // the options loader gives; the movie recorder's own account has them
  // filled after the file. They fill only empty settings, so the orders
  // differ only for a text line the file leaves empty: the loader's order
  // keeps that line as the file has it.
  DefaultMovieSettings();

  char path[kMax_path_length];
  OptionsPath(path, sizeof path);
  FILE* f = VXfopen(path, "rt");
  if (!f) return 0;
  ReadOptionsFile(f);
  fclose(f);
  // Whatever the file said, the full map's window stands at 80, 400 once a
  // file was read; without a file it keeps the defaults, 6, 6.
  gHeadup_map.render_x = 80.0f;
  gHeadup_map.render_y = 400.0f;
  gHeadup_map.render_width = 128.0f;
  gHeadup_map.render_height = 80.0f;
  return 1;
}

namespace {

bool WriteOptionsFile(FILE* f) {
  const tHeadup_map_settings& map = gHeadup_map;
  const tMovie_settings& movie = gMovie_settings;
  auto name = [](const char* text, const char* fallback) { return text[0] ? text : fallback; };
  bool ok =
      fprintf(f,
              "YonFactor %f\nSkyTextureOn %d\nCarTexturingLevel %d\nRoadTexturingLevel %d\n"
              "WallTexturingLevel %d\nShadowLevel %d\nDepthCueingOn %d\nYon %f\n"
              "CarSimplificationLevel %d\nAccessoryRendering %d\nSmokeOn %d\nSoundDetailLevel %d\n"
              "ScreenSize %d\nMapRenderX %f\nMapRenderY %f\nMapRenderWidth %f\nMapRenderHeight %f\n"
              "MapMode %d\n",
              GetYonFactor(), GetSkyTextureOn(), GetCarTexturingLevel(), GetRoadTexturingLevel(),
              GetWallTexturingLevel(), GetShadowLevel(), GetDepthCueingOn(), GetYon(), GetCarSimplificationLevel(),
              GetAccessoryRendering(), GetSmokeOn(), gProgram_state.sound_detail_level, GetScreenSize(), map.render_x,
              map.render_y, map.render_width, map.render_height, map.mode) > 0;
  ok = ok && fprintf(f, "PlayerName 0\n%s\nPlayerName 1\n%s\nNetName 0\n%s\n",
                     name(gProgram_state.player_names[0], kDefault_player_names[0]),
                     name(gProgram_state.player_names[1], kDefault_player_names[1]),
                     name(gProgram_state.net_name, kDefault_net_name)) > 0;
  ok = ok && fprintf(f,
                     "EVolume %d\nMVolume %d\nKeyMapIndex %d\nMapTrans %d\nHeadupMapX %d\nHeadupMapY %d\n"
                     "HeadupMapW %d\nHeadupMapH %d\nCameraType %d\nARCameraType %d\n",
                     gProgram_state.effects_volume, gProgram_state.music_volume, gKey_map_index, map.transparent, map.x,
                     map.y, map.width, map.height, gRace_camera_type, gReplay_camera_type) > 0;
  ok = ok && fprintf(f,
                     "QuickTimeQuality 0\n%s\nQuickTimeCompressor 0\n%s\nQuickTimeBanner %d\n%s\n"
                     "QuickTimeTempPath 0\n%s\nQuickTimeMoviePathStub 0\n%s\nNETGAMETYPE %d\n",
                     movie.quality, movie.compressor, movie.banner_on, movie.banner, movie.temp_path, movie.path_stub,
                     gNet_game_type) > 0;
  for (int n = 0; n < kNet_settings_count && ok; ++n) ok = WriteNetSettings(f, n);
  return ok;
}

}  // namespace

int SaveOptions() {
  char path[kMax_path_length];
  OptionsPath(path, sizeof path);
  PDClearReadOnlyAttribute(path);
  // Written whole or not at all: a full disk or a kill keeps the old options.
  if (WriteFileAtomically(path, "wt", [](FILE* f) { return WriteOptionsFile(f); })) return 1;
  // Said whether or not the log is on: the player's settings are lost.
  OsLog("Can't save the options to '%s'; they are not kept", path);
  return 0;
}

void ResetNetSettings() {
  for (tNet_options& o : gNet_settings) o = {};
  gNet_game_type = 0;
}
