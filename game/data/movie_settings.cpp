// The movie recorder's settings and their defaults.
#include "game/data/movie_settings.h"

#include <cstdio>
#include <cstring>

#include "services/data_files.h"
#include "services/helpers.h"

namespace {

// Keeps the single shared record of movie settings and fills it in stages. DefaultMovieSettings
// fills only fields whose first character is zero, so it must run after StartUpMovieRecorder,
// which would otherwise wipe the paths and banner it gave.
constexpr tMovie_settings kStart_movie_settings = {"", "", 1, "", "", ""};

}  // namespace

tMovie_settings gMovie_settings = kStart_movie_settings;

void ResetMovieSettings() { gMovie_settings = kStart_movie_settings; }

void StartUpMovieRecorder() {
  // One zero byte is enough to mark a field as unset; quality, compressor and banner_on keep their
  // values.
  gMovie_settings.temp_path[0] = '\0';
  gMovie_settings.path_stub[0] = '\0';
  gMovie_settings.banner[0] = '\0';
}

void DefaultMovieSettings() {
  tMovie_settings& s = gMovie_settings;
  if (!s.quality[0]) snprintf(s.quality, sizeof s.quality, "normal");
  if (!s.compressor[0]) snprintf(s.compressor, sizeof s.compressor, "animation");
  if (!s.banner[0]) snprintf(s.banner, sizeof s.banner, "LOADSCRN.PIX");
  if (!s.temp_path[0]) PathJoin(s.temp_path, sizeof s.temp_path, DataDirectory(), "QTTMP");
  if (!s.path_stub[0]) PathJoin(s.path_stub, sizeof s.path_stub, DataDirectory(), "MOVIE");
}
