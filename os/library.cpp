// Shared-object loading for driver images.
#include <dlfcn.h>

#include "os/os.h"

// Wraps the dynamic loader: a loaded library's handle serves symbol lookups until it is freed.
// RTLD_LOCAL keeps its symbols out of the program-wide lookup.
void* OsLibraryLoad(const char* path) {
  char resolved[4096];
  if (!OsResolvePath(path, resolved, sizeof resolved)) return nullptr;
  return dlopen(resolved, RTLD_NOW | RTLD_LOCAL);
}

void* OsLibrarySymbol(void* library, const char* name) {
  if (!library || !name) return nullptr;
  return dlsym(library, name);
}

void OsLibraryFree(void* library) {
  if (library) dlclose(library);
}

bool OsLibraryPresent(const char* name) {
  if (!name || !name[0]) return false;
  // Presence is tested by really loading the library, so its initialisers run here.
  void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
  dlclose(library);
  return true;
}

void* OsProgramSymbol(const char* name) {
  if (!name) return nullptr;
  return dlsym(RTLD_DEFAULT, name);
}
