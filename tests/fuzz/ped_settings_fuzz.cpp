// Fuzz target: the bytes as PEDS\SETTINGS.TXT (seed corpus/ped_settings: the
// sample file), with the giblet models GIBLET and SPRAY registered for it to
// name. A refused file is a fatal error, which here returns to the harness;
// what is accepted must keep its counts, names and units within their limits.
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ai/peds/ped_spawn.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "fuzz_folder.h"
#include "services/fatal_errors.h"

namespace {

std::jmp_buf gRefused;
[[noreturn]] void ReturnToHarness(const char*) { std::longjmp(gRefused, 1); }

void Begin() {
  QvDiagHandlerSet(&fuzz_folder::kQuiet);
  if (QvFullBegin() != QV_OK) abort();
  for (const char* name : {"GIBLET", "SPRAY"}) {
    qv_model* model = QvModelAllocate(name, 3, 1);
    if (!model) abort();
    for (int i = 0; i < 3; ++i) model->vertices[i].p = {{float(i), 1, 0}};
    model->faces[0].vertices[1] = 1;
    model->faces[0].vertices[2] = 2;
    QvModelAdd(model);
  }
  SetFatalErrorDisplay(ReturnToHarness);
}

void Check() {
  const tPed_settings& s = gPed_settings;
  if (!std::isfinite(s.walkable_cosine)) abort();
  if (s.move_style_count < 0 || s.move_style_count > 10000 || s.group_count < 0 || s.group_count > 10000) abort();
  for (int i = 0; i < s.move_style_count; ++i) {
    const tPed_move_params& m = s.move_styles[i];
    if (m.turn_min_ms < 0 || m.turn_max_ms < 0) abort();
  }
  for (int i = 0; i < s.group_count; ++i)
    for (int k = 0; k < s.groups[i].count; ++k)
      if (!s.groups[i].names[k][0] || strnlen(s.groups[i].names[k], kPed_name_size) >= kPed_name_size) abort();
  for (int k = 0; k < s.giblets.kind_count; ++k)
    if (s.giblets.kinds[k].model_count > kMax_giblet_models) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool begun = false;
  if (!begun) Begin(), begun = true;
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!f) return 0;
  if (setjmp(gRefused) == 0) {
    ReadPedSettingsFile(f, "SETTINGS.TXT");
    Check();
  }
  fclose(f);
  FreePedSettings();
  return 0;
}
