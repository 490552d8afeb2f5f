// System configuration (search path, driver list, devices, default device)
// and the host layer under the engine.
#pragma once

#include <cstdint>

enum : int32_t {
  REGISTRY_STR = 417,
  INI_STR = 418,
  ZANDRIX_PATH_STR = 419,
  ZANDRIX_DRIVERS_STR = 420,
  DEFAULT_DEVICE_STR = 421,
  ZANDRIX_DEVICES_STR = 422,
};

// Builds the configuration store under the anchor and gathers the four
// strings from "Zandrix.ini" (section "Zandrix") and the environment.
// 0, or 4098 when the store cannot be made.
int SystemConfigBegin();
// 0 with the value copied (at most size characters, terminated); 4098 with an
// empty buffer when the token has no value or is not a configuration token.
int QvSystemConfigQueryString(int32_t token, char* buffer, int size);
int QvSystemConfigSetString(int32_t token, const char* string);
// source INI_STR: reads the five keys of section from file; REGISTRY_STR:
// there is no registry here, so it fails with 4098.
int QvSystemConfigLoad(int32_t source, const char* file_or_key, const char* section_or_root);

// ---------------------------------------------------------------- host layer
int HostBegin();
int HostEnd();
const char* HostDefaultDevice();
// "key=value" lookup in an initialisation file; 0 with the value ("" when absent).
int HostIniQuery(const char* file, const char* section, const char* key, char* buffer, int size, int* length);
int HostIniSectionExists(const char* file, const char* section);
