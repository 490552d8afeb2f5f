// System configuration: four strings gathered at framework begin, each key
// from the registry, else the initialisation file "Zandrix.ini" (section
// "Zandrix"), else the environment; a later key that is found overrides an
// earlier one. This platform's host has no registry, so its answer is always
// "missing".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/framework_local.h"
#include "engine/core/qv_config.h"

namespace {

constexpr int kTokens = 4;  // 419..422
constexpr int kValueSize = 255;

// Only the four configuration tokens are ever stored, so each has a slot of
// its own where a growable list of pairs would never hold more than four.
struct ConfigStore {
  char* values[kTokens];  // each a STRING child of the store, or NULL
  bool present[kTokens];  // set at least once (perhaps to NULL)
};

ConfigStore* gStore = nullptr;
void* gStoreAnchor = nullptr;  // the anchor the store was made under

bool ValidToken(int32_t token) { return token >= ZANDRIX_PATH_STR && token <= ZANDRIX_DEVICES_STR; }

ConfigStore* Store() {
  // The store belongs to one framework life; a new anchor means a new begin.
  if (gStoreAnchor != QvFwAnchor()) gStore = nullptr;
  return gStore;
}

// The registry key of this engine version, under the local machine.
void RegistryKey(char* out, size_t size) {
  snprintf(out, size, "%s\\%d.%d.%d", "SOFTWARE\\Mirandel\\Zandrix", 1, 3, 0);
}

bool Gather(const char* key, char* out) {
  int len = 0;
  char reg[64];
  RegistryKey(reg, sizeof reg);
  if (HostRegistryQuery(nullptr, reg, key, out, kValueSize, &len) == 0) return true;
  if (HostIniQuery("Zandrix.ini", "Zandrix", key, out, kValueSize, &len) == 0 && len > 0) return true;
  const char* env = getenv(key);
  if (env) {
    snprintf(out, kValueSize, "%s", env);
    return true;
  }
  return false;
}

}  // namespace

int QvSystemConfigSetString(int32_t token, const char* string) {
  if (!ValidToken(token)) {
    QvFailure("Not a valid system configuration token.\n");
    return QV_ERR_FAILED;
  }
  ConfigStore* s = Store();
  if (!s) return QV_ERR_FAILED;
  char*& slot = s->values[token - ZANDRIX_PATH_STR];
  if (slot) QvResFree(slot);
  slot = string ? QvResStrDup(s, string) : nullptr;
  s->present[token - ZANDRIX_PATH_STR] = true;
  return QV_OK;
}

int QvSystemConfigQueryString(int32_t token, char* buffer, int size) {
  if (buffer && size > 0) buffer[0] = '\0';
  if (!ValidToken(token)) {
    QvFailure("Not a valid system configuration token.\n");
    return QV_ERR_FAILED;
  }
  ConfigStore* s = Store();
  if (!s || !s->present[token - ZANDRIX_PATH_STR]) return QV_ERR_FAILED;
  const char* v = s->values[token - ZANDRIX_PATH_STR];
  if (v && buffer && size > 0) snprintf(buffer, static_cast<size_t>(size), "%s", v);  // absent value: ""
  return QV_OK;
}

int SystemConfigBegin() {
  gStore = static_cast<ConfigStore*>(QvResAllocate(QvFwAnchor(), sizeof(ConfigStore), QV_MEMORY_APPLICATION));
  gStoreAnchor = QvFwAnchor();
  if (!gStore) {
    QvFailure("System config associative array allocate failed.\n");
    return QV_ERR_FAILED;
  }
  static const struct {
    const char* key;
    int32_t token;
  } kKeys[] = {
      {"ZANDRIX_PATH", ZANDRIX_PATH_STR},
      {"ZANDRIX_DRIVERS", ZANDRIX_DRIVERS_STR},
      {"QV_DRIVERS", ZANDRIX_DRIVERS_STR},
      {"ZANDRIX_DEVICES", ZANDRIX_DEVICES_STR},
      {"QV_DEVICES", ZANDRIX_DEVICES_STR},
      {"ZANDRIX_DOS_GFX", DEFAULT_DEVICE_STR},
      {"ZANDRIX_DEFAULT_DEVICE", DEFAULT_DEVICE_STR},
      {"QV_DEFAULT_DEVICE", DEFAULT_DEVICE_STR},
  };
  char value[kValueSize + 1];
  for (const auto& k : kKeys)
    if (Gather(k.key, value)) QvSystemConfigSetString(k.token, value);
  auto empty = [](int32_t token) {
    const char* v = gStore->values[token - ZANDRIX_PATH_STR];
    return !v || !*v;
  };
  if (empty(DEFAULT_DEVICE_STR)) QvSystemConfigSetString(DEFAULT_DEVICE_STR, HostDefaultDevice());
  if (empty(ZANDRIX_PATH_STR))
    QvSystemConfigSetString(ZANDRIX_PATH_STR, "dat;../dat;../../dat;../../../dat;../../../../dat");
  return QV_OK;
}

int QvSystemConfigLoad(int32_t source, const char* file, const char* section) {
  static const struct {
    const char* key;
    int32_t token;
  } kKeys[] = {{"ZANDRIX_PATH", ZANDRIX_PATH_STR},
               {"ZANDRIX_DRIVERS", ZANDRIX_DRIVERS_STR},
               {"ZANDRIX_DEVICES", ZANDRIX_DEVICES_STR},
               {"ZANDRIX_DOS_GFX", DEFAULT_DEVICE_STR},
               {"QV_DEFAULT_DEVICE", DEFAULT_DEVICE_STR}};
  char value[kValueSize + 1];
  if (source == REGISTRY_STR) {
    // Every value must be there; the first missing one fails the load.
    for (const auto& k : kKeys) {
      int len = 0;
      if (HostRegistryQuery(section, file, k.key, value, sizeof value, &len) != QV_OK) return QV_ERR_FAILED;
      QvSystemConfigSetString(k.token, value);
    }
    return QV_OK;
  }
  if (source != INI_STR) {
    QvFailure("Invalid system config load token. Must be REGISTRY or INI");
    return QV_ERR_FAILED;
  }
  if (!HostIniSectionExists(file, section)) return QV_ERR_FAILED;
  for (const auto& k : kKeys) {
    int len = 0;
    if (HostIniQuery(file, section, k.key, value, sizeof value, &len) == 0 && len > 0)
      QvSystemConfigSetString(k.token, value);
  }
  return QV_OK;
}
