// Model, actor and material datafiles: loaders that build objects from the
// chunks of a file (not registering them) and savers that write them, one or
// many to a file. Names in a file are looked up in the registries as it is
// read, so what a file refers to must be registered before it is loaded.
#pragma once

struct qv_model;
struct qv_actor;
struct qv_material;

// Up to max models of the file into out; the number read (0 when the file
// cannot be opened).
int QvModelLoadMany(const char* name, qv_model** out, int max);
qv_model* QvModelLoad(const char* name);  // the file's first model, NULL unless one was read
// Writes count models (models NULL: every registered model); the number written,
// 0 when the file cannot be opened.
int QvModelSaveMany(const char* name, qv_model* const* models, int count);
int QvModelSave(const char* name, qv_model* model);
// 0 with the number of models in the file, or 4098 with 0 when it cannot be opened.
int QvModelFileCount(const char* name, int* count);

int QvActorLoadMany(const char* name, qv_actor** out, int max);
qv_actor* QvActorLoad(const char* name);
int QvActorSaveMany(const char* name, qv_actor* const* actors, int count);
int QvActorSave(const char* name, qv_actor* actor);
int QvActorFileCount(const char* name, int* count);

int QvMaterialLoadMany(const char* name, qv_material** out, int max);
qv_material* QvMaterialLoad(const char* name);
int QvMaterialSaveMany(const char* name, qv_material* const* materials, int count);  // NULL: all registered
int QvMaterialSave(const char* name, qv_material* material);
int QvMaterialFileCount(const char* name, int* count);
