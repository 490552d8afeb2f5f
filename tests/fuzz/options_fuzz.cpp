// Fuzz target: arbitrary bytes as OPTIONS.TXT. The reader must keep every
// name within its field and every index-like setting within its range, and
// what it read must write out again. A network record holding a NaN or an
// infinity refuses the file, which returns to the harness.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/data/key_map.h"
#include "game/data/movie_settings.h"
#include "game/data/options.h"
#include "game/data/view_options.h"
#include "game/records/program_state.h"
#include "services/fatal_errors.h"

namespace {
std::jmp_buf gRefused;
[[noreturn]] void ReturnToHarness(const char*) { std::longjmp(gRefused, 1); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetFatalErrorDisplay(ReturnToHarness);
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!f) return 0;
  if (setjmp(gRefused) == 0) ReadOptionsFile(f);
  fclose(f);
  for (const char* name : {gProgram_state.player_names[0], gProgram_state.player_names[1], gProgram_state.net_name})
    if (strnlen(name, kPlayer_name_size) >= static_cast<size_t>(kPlayer_name_size)) abort();
  for (const char* text : {gMovie_settings.quality, gMovie_settings.compressor, gMovie_settings.banner,
                           gMovie_settings.temp_path, gMovie_settings.path_stub})
    if (strnlen(text, kMovie_text_size) >= kMovie_text_size) abort();
  if (gKey_map_index < 0 || gKey_map_index >= kKey_map_count) abort();
  if (gRace_camera_type < 0 || gRace_camera_type >= kCamera_mode_count) abort();
  if (gReplay_camera_type < 0 || gReplay_camera_type >= kCamera_mode_count) abort();
  char* text = nullptr;
  size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  for (int n = 0; n < kNet_settings_count; ++n) WriteNetSettings(out, n);
  fclose(out);
  free(text);
  return 0;
}
