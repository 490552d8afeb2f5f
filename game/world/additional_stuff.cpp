// The track's additional-stuff layer and its files.
#include "game/world/additional_stuff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene_files.h"
#include "game/records/root_actors.h"
#include "game/world/track_columns.h"
#include "services/data_files.h"
#include "services/fatal_errors.h"

// Loads, holds and frees one layer of extra actors and models that hangs under gRoot_actor.
// SetAdditionalStuffFiles must run first, since ReadAdditionalStuff takes both paths from
// gAdditional_stuff and skips a file whose path is empty. The models are registered before the
// actor tree is loaded. AddAdditionalModel and RemoveAdditionalModel then edit the model list, and
// that list decides what FreeAdditionalStuff frees.
tAdditional_stuff gAdditional_stuff;

namespace {

// folder/name.extension under the data folder into path; "" when it does not fit.
void LayerPath(char (&path)[kMax_path_length], const char* folder, const char* name, const char* extension) {
  char file[kMax_path_length];
  path[0] = '\0';
  // snprintf returns the length it wanted, so a result equal to the buffer size already means a
  // cut name; path then stays "".
  if (snprintf(file, sizeof file, "%s.%s", name, extension) >= static_cast<int>(sizeof file)) return;
  if (PathJoin(path, DataDirectory(), folder) != 0 || PathJoin(path, path, file) != 0) path[0] = '\0';
}

}  // namespace

void SetAdditionalStuffFiles(const char* name) {
  char base[kMax_path_length];
  snprintf(base, sizeof base, "%s", name);
  // The cut is at the first dot, so "a.b.txt" gives "a" and the files a.ACT and a.DAT.
  if (char* dot = strchr(base, '.')) *dot = '\0';
  LayerPath(gAdditional_stuff.actors_file, "ACTORS", base, "ACT");
  LayerPath(gAdditional_stuff.models_file, "MODELS", base, "DAT");
}

void ReadAdditionalStuff() {
  // Also resets the count to 0 and the root to NULL, which the tests below rely on when a path is
  // empty.
  FreeAdditionalStuff();
  tAdditional_stuff& stuff = gAdditional_stuff;
  // Both files open through the data-file opener, so that a partial
  // installation reads them from the CD; a file that is nowhere loads nothing.
  if (stuff.models_file[0])
    stuff.model_count = QvModelLoadMany(stuff.models_file, stuff.models, kMax_additional_models);
  if (stuff.model_count < 0) stuff.model_count = 0;
  // Replaces whatever flags the file gave, before the models are registered.
  for (int i = 0; i < stuff.model_count; ++i) stuff.models[i]->flags = QV_MODF_UPDATEABLE;
  if (stuff.model_count > 0) QvModelAddMany(stuff.models, stuff.model_count);
  if (stuff.actors_file[0]) gTrack_additional_actor = QvActorLoad(stuff.actors_file);
  if (!gTrack_additional_actor) gTrack_additional_actor = QvActorAllocate(QV_ACTOR_NONE, nullptr);
  if (!gTrack_additional_actor) FatalError(kFatal_out_of_memory, stuff.actors_file);
  QvActorAdd(gRoot_actor, gTrack_additional_actor);
  // Where each placed thing stands: its translation and its geometry's middle.
  for (const qv_actor* a = gTrack_additional_actor->children; a; a = a->next) {
    float at[3] = {a->t.t.mat.m[3][0], a->t.t.mat.m[3][1], a->t.t.mat.m[3][2]};
    if (a->model && a->model->vertices && a->model->nvertices > 0) {
      for (int k = 0; k < 3; ++k) {
        float lo = a->model->vertices[0].p.v[k], hi = lo;
        for (int i = 1; i < a->model->nvertices; ++i) {
          lo = std::min(lo, a->model->vertices[i].p.v[k]);
          hi = std::max(hi, a->model->vertices[i].p.v[k]);
        }
        // The middle of the extent on this axis, not the mean of the vertices: -1 and 3 add 1.
        at[k] += (lo + hi) * 0.5f;
      }
    }
    DiagnosticPrintf("Additional actor %s at %.3f,%.3f,%.3f", a->identifier ? a->identifier : "?", at[0], at[1], at[2]);
  }
}

// The actors go before the models they may point to. Calling it with nothing loaded does nothing,
// and the file paths are kept.
void FreeAdditionalStuff() {
  if (gTrack_additional_actor) {
    QvActorRemove(gTrack_additional_actor);
    QvActorFree(gTrack_additional_actor);
    gTrack_additional_actor = nullptr;
  }
  tAdditional_stuff& stuff = gAdditional_stuff;
  for (int i = 0; i < stuff.model_count; ++i) {
    QvModelRemove(stuff.models[i]);
    QvModelFree(stuff.models[i]);
  }
  stuff.model_count = 0;
}

// From here on the layer owns the model: FreeAdditionalStuff will free it. Duplicates are not
// looked for, so a model must not be added twice.
int AddAdditionalModel(qv_model* model) {
  if (gAdditional_stuff.model_count >= kMax_additional_models) return 0;
  gAdditional_stuff.models[gAdditional_stuff.model_count++] = model;
  return 1;
}

int RemoveAdditionalModel(const qv_model* model) {
  tAdditional_stuff& stuff = gAdditional_stuff;
  for (int i = 0; i < stuff.model_count; ++i) {
    if (stuff.models[i] != model) continue;
    // Closes the gap and keeps the order: with 5 models and i = 1, three entries move down. The
    // model itself is not freed, and FreeAdditionalStuff no longer reaches it.
    memmove(&stuff.models[i], &stuff.models[i + 1],
            sizeof stuff.models[0] * static_cast<size_t>(stuff.model_count - i - 1));
    --stuff.model_count;
    return 1;
  }
  return 0;
}
