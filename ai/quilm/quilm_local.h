// The bone library's shared state and helpers: the caches, the client record
// and game hooks, the trigonometry tables, the blend slots and switches, and
// the allocation and refusal paths every part of the library uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "ai/quilm/quilm.h"

namespace quilm {

struct tLibrary {
  tQuilm_remap* remaps[kQuilm_max_remaps];
  tQuilm_move* moves[kQuilm_max_moves];
  tQuilm_form* forms[kQuilm_max_forms];
  tQuilm_personality* personalities[kQuilm_max_personalities];
  qv_material* stored_materials[kQuilm_max_stored_materials];
  int stored_material_count;
  tQuilm_client_callbacks callbacks;
  tQuilm_game_hooks hooks;
  qv_scalar sine[257];
  qv_scalar cosine[257];
  tQuilm_blend blends[kQuilm_blend_slots];
  bool frozen;
  bool keep_orientation;
  // What a load in progress holds, for a fatal error that returns to its caller.
  FILE* open_files[4];
  tQuilm_form* loading_form;
  tQuilm_personality* loading_personality;
  // The file and line that name the file being opened, when a file names it
  // (a form's remap and move files, a personality's form and move list): a
  // file that cannot be opened, or whose name is refused, is named with them.
  const char* named_in;
  int named_at;
};

extern tLibrary gLibrary;

// A zero-filled block of the memory class; the fatal "Unable to allocate memory" when there is none.
void* Allocate(size_t size, uint8_t mem_class);
template <typename T>
T* AllocateArray(size_t count, uint8_t mem_class) {
  return static_cast<T*>(Allocate(sizeof(T) * (count ? count : 1), mem_class));
}

// Ends the program naming the file and what is wrong with it.
[[noreturn]] void Refuse(const char* path, const char* what);
// The fatal "Unable to open file '%'", naming the path that was tried.
[[noreturn]] void RefuseOpen(const char* path);
// A name a file gives for a file of the library, refused (what is wrong with
// it): with the line that names it while one is kept (named_in), else as a
// file of that name.
[[noreturn]] void RefuseName(const char* name, const char* what);

// After a fatal error raised by a loader has been caught (tests and fuzz
// targets install a fatal display that returns to them): closes the files it
// held open and frees the record it was building.
void AbandonLoading();

// The form's root: its first bone without a parent (-1 when it has none).
int RootBone(const tQuilm_form* form);

// The box of a model's vertices (its prepared bounds when it keeps none; empty for none).
qv_bounds3 ModelBounds(const qv_model* model);
// A body's shape from box bounds (a line from point_a to point_b when both are
// given), prepared, with the body's bounds.
void SetBodyShape(tQuilm_body* body, const qv_bounds3& box, const qv_vector3* point_a, const qv_vector3* point_b);

// Whether the game's replay is shown, and running backwards.
bool ReplayShown();
bool ReplayBackwards();
qv_scalar GroundHeightUnder(const qv_vector3& point);

// The fatal error of a bone or move file that does not open.
constexpr int kQuilm_error_open = 134;

inline const tQuilm_form* FormOf(const tQuilm_char_instance* inst) { return inst->personality->form; }

}  // namespace quilm
