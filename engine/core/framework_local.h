// The framework's one state record, shared by the core engine modules only.
#pragma once

#include "engine/core/qv_core.h"

struct qv_device;
struct qv_image;

// One entry of the device table; an empty entry has no device.
struct QvDevEntry {
  qv_device* device;
  qv_image* image;  // the image that holds the device's driver, or NULL
};

struct QvFwState {
  int32_t active;
  qv_registry classes;
  qv_resource_class* class_table[256];
  const qv_filesystem* fs;
  const qv_allocator* allocator;
  const qv_diaghandler* diag;
  int32_t open_mode;
  void* anchor;
  // scratchpad
  void* scratch;
  uint32_t scratch_capacity;
  uint32_t scratch_requested;
  int32_t scratch_in_use;
  // last error
  int32_t last_error;
  int32_t last_error_value;
  // token list (newest first) and the value of the next token made
  qv_list tokens;
  int32_t token_next;
  qv_list images;
  QvDevEntry* device_table;
  int32_t device_capacity;
  int32_t driver_list_loaded;
};

extern QvFwState gQvFw;

// Free callbacks of engine classes, each kept by the module that owns the class.
void QvFileFreeCallback(void* block, uint8_t mem_class, uint32_t size);
void QvImageFreeCallback(void* block, uint8_t mem_class, uint32_t size);
void QvObjectFreeCallback(void* block, uint8_t mem_class, uint32_t size);

// Formats into the scratch string: the characters stored (a longer text is cut
// to the 511 that fit), or a negative value when formatting fails.
int QvScratchVFormat(const char* format, va_list args);

// Trims blanks at both ends in place (the device list, the host's ini lines).
char* QvTrimBlanks(char* s);
