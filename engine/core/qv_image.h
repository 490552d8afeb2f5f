// Driver images: the engine's static export tables (core, host, pixelmap)
// and shared objects loaded by the host, kept in one reference-counted list.
#pragma once

#include <cstdint>

#include "engine/core/qv_core.h"

enum : int32_t {
  QV_IMAGE_LOADED = 1,  // by the engine's own loader
  QV_IMAGE_STATIC = 2,  // compiled in; never unloaded
  QV_IMAGE_HOST = 3,    // by the host's library loader
};

struct qv_image {
  qv_node node;
  const char* identifier;  // loaded images: the file name cut at its first '.'
  int32_t type;
  int32_t ref_count;
  int32_t ordinal_base;
  int32_t n_functions;
  void* const* functions;
  int32_t n_names;
  const char* const* names;       // sorted byte-wise
  const uint16_t* name_ordinals;  // per name: index into functions
  uint16_t n_imports;
  qv_image** imports;
  void* sections;
  void* host_handle;
};

// One export of a static image; the name carries the leading '_'.
struct qv_image_export {
  const char* name;
  void* function;
};
#define QV_IMAGE_EXPORT(fn) \
  qv_image_export { "_" #fn, reinterpret_cast<void*>(&fn) }

// Puts a static image at the head of the image list / unlinks it; answer 1.
int QvImageAdd(qv_image* image);
int QvImageRemove(qv_image* image);
// Finds the image of that name (a ".dll", ".bdd" or ".bed" extension is
// ignored) and counts a reference, or loads it; NULL when nothing loads.
qv_image* QvImageReference(const char* name);
// The listed image whose identifier equals name (extension ignored), or NULL.
qv_image* QvImageFind(const char* name);
// The exported function, or NULL. hint: likely index into the name table.
void* QvImageLookupName(qv_image* image, const char* name, int hint);
void* QvImageLookupOrdinal(qv_image* image, int ordinal);
// Drops a reference; the last one unloads a loaded image.
void QvImageDereference(qv_image* image);

// Fills a static image record from its exports (ordinal base 1, names
// sorted); names and ordinals must hold count entries.
void QvImageStaticInit(qv_image* image, const char* identifier, const qv_image_export* exports, int count,
                       void** functions, const char** names, uint16_t* ordinals);

// A static image over a table of exports, filled when constructed; keep one
// as a function-local static so it is built on first use.
template <int N>
struct QvStaticImage {
  qv_image image;
  void* functions[N];
  const char* names[N];
  uint16_t ordinals[N];
  QvStaticImage(const char* identifier, const qv_image_export (&exports)[N]) {
    QvImageStaticInit(&image, identifier, exports, N, functions, names, ordinals);
  }
};

// The engine's own static images. The core table is added by framework
// begin; the host table by the host layer; the pixelmap table by the
// pixelmap library's begin.
int QvImageCoreAdd();
int QvImageCoreRemove();
qv_image* QvImagePixelmapTable();
