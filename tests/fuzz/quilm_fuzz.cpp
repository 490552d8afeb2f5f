// Fuzz target: the bytes as a bone-library file. An even first byte makes the
// rest a binary move file read for a three-bone form; an odd one makes it a
// form file (text) loaded from the data directory, where a valid move file M
// and remap R exist for it to name. A refused file is a fatal error, which
// here returns to the harness; what is accepted must hold its limits.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ai/quilm/quilm.h"
#include "ai/quilm/quilm_local.h"
#include "engine/core/qv_core.h"
#include "engine/scene/qv_scene.h"
#include "fuzz_folder.h"
#include "physics/zolt/zolt.h"
#include "services/binary_io.h"
#include "services/data_files.h"
#include "services/fatal_errors.h"

namespace {

std::jmp_buf gRefused;
[[noreturn]] void ReturnToHarness(const char*) { std::longjmp(gRefused, 1); }

tQuilm_bone_info gBones[3];
tQuilm_form gForm;

void Begin() {
  char pattern[] = "/tmp/rm_fuzz_XXXXXX";
  if (!mkdtemp(pattern) || chdir(pattern) != 0) abort();
  QvDiagHandlerSet(&fuzz_folder::kQuiet);
  if (QvFullBegin() != QV_OK) abort();
  SetDataDirectory("DATA");
  for (const char* d : {"DATA", "DATA/PEDS", "DATA/PEDS/MOVES", "DATA/PEDS/FORMS", "DATA/PEDS/REMAPS"})
    if (mkdir(d, 0755) != 0) abort();
  const char* remap = "START OF BONES\nA\n+X\n-Z\n+Y\n+X\n+Y\n+Z\nEND OF BONES\n";
  fuzz_folder::Write("DATA/PEDS/REMAPS/R", reinterpret_cast<const uint8_t*>(remap), strlen(remap));
  const char* names[] = {"A", "B"};
  qv_matrix34 m[4];
  for (int i = 0; i < 4; ++i) {
    QvMatrix34RotateX(&m[i], static_cast<qv_angle>(i * 0x1000));
    m[i].m[3][2] = float(i);
  }
  FILE* f = fopen("DATA/PEDS/MOVES/M", "wb");
  if (!f || !QuilmWriteMoveFile(f, names, 2, m) || fclose(f) != 0) abort();
  const char* bone_names[3] = {"A", "B", "C"};
  for (int i = 0; i < 3; ++i) {
    strcpy(gBones[i].name, bone_names[i]);
    gBones[i].parent = static_cast<int8_t>(i - 1);
  }
  gForm.bone_count = 3;
  gForm.bones = gBones;
  SetFatalErrorDisplay(ReturnToHarness);
  QuilmInit(nullptr);
}

void CheckMove(const tQuilm_move* move, int bones) {
  if (move->frame_count == 0 || !move->frames) abort();
  for (int f = 0; f < move->frame_count; ++f)
    if (!move->frames[f].angles && bones) abort();
  for (float v : move->travel.v)
    if (std::isnan(v)) abort();
}

void CheckForm(const tQuilm_form* form) {
  if (form->bone_count < 1 || form->bone_count > kQuilm_max_bones) abort();
  for (int b = 0; b < form->bone_count; ++b) {
    const tQuilm_bone_info& bone = form->bones[b];
    if (bone.parent < -1 || bone.parent >= form->bone_count) abort();
    // Every bone's parents end at a root.
    int parent = bone.parent;
    for (int steps = 0; parent >= 0 && steps < form->bone_count; ++steps) parent = form->bones[parent].parent;
    if (parent >= 0) abort();
    if (bone.joint && bone.joint->limit_count < 0) abort();
  }
  for (int i = 0; i < form->move_count; ++i) CheckMove(form->moves[i].move, form->bone_count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool first = true;
  if (first) Begin(), first = false;
  if (size == 0) return 0;
  const bool form_file = data[0] & 1;
  ++data, --size;
  if (!form_file) {
    tByte_reader r = ReaderFromMemory({data, size}, "M");
    const char* refusal = "";
    qv_vector3 facing{};
    tQuilm_move* move = QuilmReadMove(&r, &gForm, "Y", &facing, 0, &refusal);
    if (move) CheckMove(move, gForm.bone_count), QuilmFreeMove(move);
    return 0;
  }
  fuzz_folder::Write("DATA/PEDS/FORMS/F.TXT", data, size);
  if (setjmp(gRefused) == 0) {
    CheckForm(QuilmLoadForm("F"));
  } else {
    quilm::AbandonLoading();
  }
  QuilmFreeAll();
  return 0;
}
