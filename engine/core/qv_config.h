// System configuration (search path, driver list, devices, default device)
// and the host layer under the engine.
#pragma once

#include <cstdint>

#include "engine/core/qv_token.h"  // the configuration tokens REGISTRY_STR .. ZANDRIX_DEVICES_STR

// Builds the configuration store under the anchor and gathers the four
// strings, each key from the registry (none here), "Zandrix.ini" (section
// "Zandrix") or the environment, in that order.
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
// Adds the host's static image QVHOST1 and records the host selector; 4103
// when already begun. HostEnd removes the image.
int HostBegin();
int HostEnd();
const char* HostDefaultDevice();  // "DDRAW"

// What HostInfo reports about the machine (shared with driver images).
struct host_info {
  uint32_t size;  // 56
  char identifier[40];
  uint32_t capabilities;  // QV_HOST_CAPS_*
  uint32_t processor_family;
  uint32_t processor_type;
};
static_assert(sizeof(host_info) == 56);
enum : uint32_t { QV_HOST_CAPS_FPU = 0x800, QV_HOST_CAPS_MMX = 0x400 };
// 0 with the full record; with size below 56 copies size bytes of the
// undetected record and answers 4100.
int HostInfo(void* buffer, uint32_t size);

// Platform libraries for the image manager. A name without a '.' gets the
// platform's library suffix; a name without a directory is looked for in the
// working directory, then in the program's directory.
void* HostLibraryLoad(const char* name);
void HostLibraryFree(void* library);  // does nothing: libraries stay loaded
void* HostLibraryLookupName(void* library, const char* name);
void* HostLibraryLookupOrdinal(void* library, int ordinal);  // always NULL

// "key=value" lookup in an initialisation file; 0 with the value ("" when absent).
int HostIniQuery(const char* file, const char* section, const char* key, char* buffer, int size, int* length);
int HostIniSectionExists(const char* file, const char* section);
// There is no registry on this platform: 4098 with an empty buffer.
int HostRegistryQuery(const char* root, const char* key, const char* value, char* buffer, int size, int* length);

// ---------------------------------------------------------------- DOS-extender services
// Exported to driver images only; nothing in the system calls them. This
// platform has no DOS extender, no selectors to manage and no real-mode
// memory: they answer as below and touch nothing.
struct host_regs {
  uint32_t eax, ebx, ecx, edx, esi, edi, ebp, flags;
  uint16_t cs, ds, es, ss, fs, gs;
};
struct host_interrupt_hook {
  void (*handler)();
  uint8_t vector;
  int32_t active;
};

int HostLock(uint32_t base, uint32_t size);    // 4098
int HostUnlock(uint32_t base, uint32_t size);  // 4098
int HostSelectorAllocate(uint16_t* selector);  // 4098 (as are the five below and the queries)
int HostSelectorAllocateLinear(uint16_t* selector, uint32_t base, uint32_t limit);
int HostSelectorAllocateAlias(uint16_t* selector, uint16_t source);
int HostSelectorAllocatePhysical(uint16_t* selector, uint32_t base, uint32_t limit);
int HostSelectorBaseSet(uint16_t selector, uint32_t base);
int HostSelectorLimitSet(uint16_t selector, uint32_t limit);
int HostSelectorBaseQuery(uint32_t* base, uint16_t selector);
int HostSelectorLimitQuery(uint32_t* limit, uint16_t selector);
int HostSelectorFree(uint16_t selector);  // 0 for the host's selector, else 4098
uint16_t HostSelectorReal();              // the host's selector
uint16_t HostSelectorDS();
uint16_t HostSelectorCS();
uint16_t HostSelectorSS();
uint16_t HostSelectorES();
int HostRegistersGet(host_regs* regs);  // flags and segment registers; general registers 0
int HostRealAllocate(uint32_t size, uint16_t* segment, uint16_t* selector);  // 0
int HostRealFree(uint16_t selector);                                         // 0
// Real-mode (segment x 16 + offset) and far (selector:offset) memory: 4098,
// reads give 0.
int HostRealBlockFill(uint32_t offset, uint16_t segment, uint8_t value, uint32_t count);
int HostRealBlockRead(void* dest, uint32_t offset, uint16_t segment, uint32_t count);
int HostRealBlockWrite(uint32_t offset, uint16_t segment, const void* src, uint32_t count);
uint8_t HostRealByteRead(uint32_t offset, uint16_t segment);
int HostRealByteWrite(uint32_t offset, uint16_t segment, uint8_t value);
uint16_t HostRealWordRead(uint32_t offset, uint16_t segment);
int HostRealWordWrite(uint32_t offset, uint16_t segment, uint16_t value);
uint32_t HostRealDWordRead(uint32_t offset, uint16_t segment);
int HostRealDWordWrite(uint32_t offset, uint16_t segment, uint32_t value);
int HostRealStringRead(char* dest, uint32_t offset, uint16_t segment, uint32_t max);
int HostRealStringWrite(uint32_t offset, uint16_t segment, const char* src);
int HostFarBlockFill(uint32_t offset, uint16_t selector, uint8_t value, uint32_t count);
int HostFarBlockRead(void* dest, uint32_t offset, uint16_t selector, uint32_t count);
int HostFarBlockWrite(uint32_t offset, uint16_t selector, const void* src, uint32_t count);
uint8_t HostFarByteRead(uint32_t offset, uint16_t selector);
int HostFarByteWrite(uint32_t offset, uint16_t selector, uint8_t value);
uint16_t HostFarWordRead(uint32_t offset, uint16_t selector);
int HostFarWordWrite(uint32_t offset, uint16_t selector, uint16_t value);
uint32_t HostFarDWordRead(uint32_t offset, uint16_t selector);
int HostFarDWordWrite(uint32_t offset, uint16_t selector, uint32_t value);
int HostFarStringRead(char* dest, uint32_t offset, uint16_t selector, uint32_t max);
int HostFarStringWrite(uint32_t offset, uint16_t selector, const char* src);
// Interrupt vectors: calls, gets and sets answer 4098. A hook marks its
// record in use (4103 when it already is); an unhook clears it (4102 when it
// is not); no vector ever reaches a handler here.
int HostInterruptCall(uint8_t vector, const host_regs* in, host_regs* out);
int HostRealInterruptCall(uint8_t vector, const host_regs* in, host_regs* out);
int HostRealInterruptGet(uint8_t vector, uint16_t* segment, uint16_t* offset);
int HostRealInterruptSet(uint8_t vector, uint16_t segment, uint16_t offset);
int HostInterruptHook(host_interrupt_hook* hook, uint8_t vector, void (*handler)());
int HostInterruptUnhook(host_interrupt_hook* hook);
int HostExceptionHook(host_interrupt_hook* hook, uint8_t exception, void (*handler)());
int HostExceptionUnhook(host_interrupt_hook* hook);
