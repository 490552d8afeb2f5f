// The track's additional-stuff layer: scenery, physical objects and pickups
// placed on top of the track, kept in files of their own (name.ACT in the data
// folder's ACTORS, name.DAT in MODELS, the name from the track file). Its
// root is gTrack_additional_actor under the world root; its models are held
// here. The track loader reads it; the placement editor changes and saves it.
#pragma once

#include "services/helpers.h"

struct qv_model;

constexpr int kMax_additional_models = 1000;

struct tAdditional_stuff {
  qv_model* models[kMax_additional_models];
  int model_count;
  char actors_file[kMax_path_length];  // full paths
  char models_file[kMax_path_length];
};
extern tAdditional_stuff gAdditional_stuff;

// The layer's two file paths from the track file's name (cut at its first '.').
void SetAdditionalStuffFiles(const char* name);
// Frees the layer (root and models), then reads up to 1000 models from the
// models file (each updateable, all registered) and the actor tree from the
// actors file (an empty root when it is missing) under the world root.
void ReadAdditionalStuff();
// The root leaves the world and is freed with its tree; the layer's models
// are taken out of the engine and freed.
void FreeAdditionalStuff();
// Appends a registered model to the layer: 0 when the layer is full.
int AddAdditionalModel(qv_model* model);
// Takes the model out of the layer's list (not out of the engine): 0 when it
// was not in it.
int RemoveAdditionalModel(const qv_model* model);
