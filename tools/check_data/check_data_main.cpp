// Loads every engine datafile of a data directory and reports the ones that
// fail: check_data DATA_DIR. Pixelmaps, materials, models and actors are
// loaded in that order and registered, so names between them resolve as they
// do in the game. TIFF texture sources are read as the texture conversion
// reads them and default palettes (DEFAULT.ACT) checked for their 768 bytes.
// Exits 1 when any file fails.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/qv_core.h"
#include "engine/datafile/qv_datafile.h"
#include "engine/pixelmap/qv_pixelmap.h"
#include "engine/pixelmap/qv_pixelmap_files.h"
#include "engine/scene/qv_actor.h"
#include "engine/scene/qv_material.h"
#include "engine/scene/qv_model.h"
#include "engine/scene/qv_scene.h"
#include "engine/scene/qv_scene_files.h"
#include "services/texture_conversion.h"

namespace {

std::vector<std::string> gReports;

int Warning(const char*) { return 0; }
int Failure(const char* message) {
  gReports.emplace_back(message);
  return 0;
}
const qv_diaghandler kCollect{"check_data", Warning, Failure};

constexpr int kMaxPerFile = 1024;

// One kind of file: how its objects are loaded and registered.
struct Kind {
  const char* name;
  int (*load)(const char* path, void** out, int max);
  void (*keep)(void* object);
};

const Kind kKinds[] = {
    {"pixelmap",
     [](const char* p, void** out, int max) {
       return QvPixelmapLoadMany(p, reinterpret_cast<qv_pixelmap**>(out), max);
     },
     [](void* o) {
       // Textures and tables are looked up in different registries; either may name it.
       QvMapAdd(static_cast<qv_pixelmap*>(o));
       QvTableAdd(static_cast<qv_pixelmap*>(o));
     }},
    {"material",
     [](const char* p, void** out, int max) {
       return QvMaterialLoadMany(p, reinterpret_cast<qv_material**>(out), max);
     },
     [](void* o) { QvMaterialAdd(static_cast<qv_material*>(o)); }},
    {"model",
     [](const char* p, void** out, int max) { return QvModelLoadMany(p, reinterpret_cast<qv_model**>(out), max); },
     [](void* o) { QvModelAdd(static_cast<qv_model*>(o)); }},
    {"actor",
     [](const char* p, void** out, int max) { return QvActorLoadMany(p, reinterpret_cast<qv_actor**>(out), max); },
     [](void* o) { QvActorFree(static_cast<qv_actor*>(o)); }},
};

// The kind of a datafile from its FILE_INFO chunk: an index into kKinds, -1
// for a file that is not a datafile, -2 for a datafile of no known kind.
int KindOf(const std::string& path) {
  char head[8] = {};
  std::ifstream(path, std::ios::binary).read(head, 8);
  static const char kBinary[8] = {0, 0, 0, 0x12, 0, 0, 0, 8};
  if (memcmp(head, "*FILE_IN", 8) != 0 && memcmp(head, kBinary, 8) != 0) return -1;
  qv_datafile* df = DfOpen(path.c_str(), 0, DF_SCALAR_FLOAT);
  if (!df) return -2;
  struct {
    int32_t type;
    uint32_t version;
  } info{};
  uint32_t length = 0;
  if (df->prims->chunk_read(df, &length) == DF_CHUNK_FILE_INFO) df->prims->struct_read(df, &DfFileInfoDesc, &info);
  DfClose(df);
  switch (info.type) {
    case FILE_TYPE_PIXELMAP:
      return 0;
    case FILE_TYPE_MATERIAL_OLD:
    case FILE_TYPE_MATERIAL:
      return 1;
    case FILE_TYPE_MODEL:
      return 2;
    case FILE_TYPE_ACTORS:
      return 3;
    default:
      return -2;
  }
}

bool IsTiff(const std::string& path) {
  char head[4] = {};
  std::ifstream(path, std::ios::binary).read(head, 4);
  return memcmp(head, "II*\0", 4) == 0 || memcmp(head, "MM\0*", 4) == 0;
}

bool IsDefaultPalette(const std::string& path) {
  std::string leaf = std::filesystem::path(path).filename().string();
  for (char& c : leaf) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return leaf == "DEFAULT.ACT";
}

// A TIFF source or a default palette: 1 when it is one and checks out, -1
// when it is one and fails, 0 when it is neither.
int CheckTextureFile(const std::string& path) {
  if (IsDefaultPalette(path)) {
    std::error_code ec;
    bool ok = std::filesystem::file_size(path, ec) == 768 && !ec;
    printf("%s %s: default palette\n", ok ? "ok  " : "FAIL", path.c_str());
    return ok ? 1 : -1;
  }
  if (!IsTiff(path)) return 0;
  qv_pixelmap* pm = LoadTiffPixelmap(path.c_str(), 0);
  if (!pm) {
    printf("FAIL %s: not a texture source (8-bit samples, 1, 3 or 4 of them)\n", path.c_str());
    return -1;
  }
  printf("ok   %s: %dx%d texture source\n", path.c_str(), pm->width, pm->height);
  QvPixelmapFree(pm);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: check_data DATA_DIR\n");
    return 2;
  }
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(argv[1], ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) files.push_back(it->path().string());
  if (ec) {
    fprintf(stderr, "check_data: cannot read %s: %s\n", argv[1], ec.message().c_str());
    return 1;
  }
  std::sort(files.begin(), files.end());

  QvDiagHandlerSet(&kCollect);
  if (QvFullBegin() != QV_OK) return 1;
  std::vector<std::vector<std::string>> by_kind(std::size(kKinds));
  int failed = 0, checked = 0;
  int textures = 0;
  for (const std::string& f : files) {
    gReports.clear();
    if (int t = CheckTextureFile(f)) {
      if (t < 0) ++failed;
      ++textures;
      continue;
    }
    int kind = KindOf(f);
    if (kind >= 0) by_kind[static_cast<size_t>(kind)].push_back(f);
    if (kind == -2 || !gReports.empty()) {
      printf("FAIL %s: not a datafile of a known type\n", f.c_str());
      ++failed;
    }
  }
  std::vector<void*> objects(kMaxPerFile);
  for (size_t k = 0; k < std::size(kKinds); ++k)
    for (const std::string& f : by_kind[k]) {
      gReports.clear();
      int n = kKinds[k].load(f.c_str(), objects.data(), kMaxPerFile);
      for (int i = 0; i < n; ++i) kKinds[k].keep(objects[static_cast<size_t>(i)]);
      ++checked;
      if (n > 0 && gReports.empty()) {
        printf("ok   %s: %d %s%s\n", f.c_str(), n, kKinds[k].name, n == 1 ? "" : "s");
        continue;
      }
      ++failed;
      printf("FAIL %s: %d %ss read\n", f.c_str(), n, kKinds[k].name);
      for (const std::string& r : gReports) printf("     %s\n", r.c_str());
    }
  QvFullEnd();
  printf("%d datafiles and %d texture files checked, %d failed\n", checked, textures, failed);
  return failed ? 1 : 0;
}
