// The host layer: the thin platform part under the engine. It describes the
// processor, loads shared objects for the image manager, reads
// initialisation files, and exports its services to driver images as QVHOST1.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "engine/core/framework_local.h"
#include "engine/core/qv_config.h"
#include "engine/core/qv_core.h"
#include "engine/core/qv_image.h"
#include "os/os.h"

namespace {

// Registers a static image whose export table offers the host services to drivers, and gives the
// engine itself library loading and ini lookup. HostBegin and HostEnd add and remove that one
// image, guarded by gHostBegun. Both ini queries run through ForEachEntry, which parses the file
// anew on each call and hands over one key and value at a time. Most of the DOS-extender calls are
// fixed answers that keep the table complete: they report failure or return zero without touching
// any memory or selector.
constexpr uint16_t kHostSelector = 0;  // no DOS extender: the host has no selector of its own
bool gHostBegun = false;

// Declared early because HostBegin and HostEnd need it, while the table it wraps follows the
// services it lists.
qv_image* HostImage();

}  // namespace

// A second call without HostEnd between changes nothing and returns an error.
int HostBegin() {
  if (gHostBegun) return QV_ERR_ALREADY_BEGUN;
  gHostBegun = true;
  QvImageAdd(HostImage());
  return QV_OK;
}

int HostEnd() {
  if (!gHostBegun) return QV_ERR_NOT_BEGUN;
  QvImageRemove(HostImage());
  gHostBegun = false;
  return QV_OK;
}

const char* HostDefaultDevice() { return "DDRAW"; }

// ---------------------------------------------------------------- machine description

int HostInfo(void* buffer, uint32_t size) {
  host_info info{};
  info.size = sizeof(host_info);
  snprintf(info.identifier, sizeof info.identifier, "%s", "Microsoft WIN32");
  info.processor_family = INTEL;
  info.processor_type = INTEL_386;
  // A short buffer still gets the leading part of the record, taken before the processor is
  // examined, so the type in it is the INTEL_386 default.
  if (size < sizeof(host_info)) {
    memcpy(buffer, &info, size);
    return QV_ERR_BUFFER_SMALL;
  }
  OsCpuId id = OsCpuIdentify();
  if (id.level >= 1) info.processor_type = INTEL_486;
  if (id.level >= 2) {
    // Bits 8 to 11 of the signature hold the base family: 0x543 gives 5, a Pentium, and 0x633
    // gives 6.
    uint32_t family = (id.signature >> 8) & 0xF;
    // Families past 6 are newer still: they report the newest type known.
    info.processor_type = family <= 3   ? INTEL_386
                          : family == 4 ? INTEL_486
                          : family == 5 ? INTEL_PENTIUM
                                        : INTEL_PENTIUM_PRO;
    // Feature bits 0 and 23 are the CPUID flags for the FPU and MMX.
    if (id.features & (1u << 0)) info.capabilities |= QV_HOST_CAPS_FPU;
    if (id.features & (1u << 23)) info.capabilities |= QV_HOST_CAPS_MMX;
  }
  memcpy(buffer, &info, sizeof info);
  return QV_OK;
}

// ---------------------------------------------------------------- libraries

void* HostLibraryLoad(const char* name) {
  if (!name || !*name) return nullptr;
  char file[512];
  // Only the part after the last slash is checked for a dot, so one in a directory name does not
  // suppress the suffix: "./drv/foo" becomes "./drv/foo.so", while "foo.dll" stays as it is.
  const char* leaf = strrchr(name, '/');
  leaf = leaf ? leaf + 1 : name;
  if (snprintf(file, sizeof file, "%s%s", name, strchr(leaf, '.') ? "" : ".so") >= static_cast<int>(sizeof file))
    return nullptr;
  // A name with a directory is opened as given, without a search.
  if (strchr(file, '/')) return OsLibraryLoad(file);
  char path[1024];
  // The working directory comes first, so its copy wins over one of the same name beside the
  // program.
  const char* dirs[] = {".", OsProgramDir()};
  for (const char* dir : dirs) {
    // A path too long for the buffer skips this directory only; the next may still fit.
    if (snprintf(path, sizeof path, "%s/%s", dir, file) >= static_cast<int>(sizeof path)) continue;
    if (!OsStat(path, nullptr)) continue;
    // A file that exists but does not load does not end the search.
    if (void* library = OsLibraryLoad(path)) return library;
  }
  return nullptr;
}

// Unloads nothing, so addresses obtained from the library stay usable afterwards.
void HostLibraryFree(void*) {}
void* HostLibraryLookupName(void* library, const char* name) { return OsLibrarySymbol(library, name); }
// Lookup by number finds nothing here; callers have to use the name.
void* HostLibraryLookupOrdinal(void*, int) { return nullptr; }

// There is no registry to ask. Both outputs are still set to empty, so a caller that ignores the
// result reads no stale data.
int HostRegistryQuery(const char*, const char*, const char*, char* buffer, int size, int* length) {
  if (buffer && size > 0) buffer[0] = '\0';
  if (length) *length = 0;
  return QV_ERR_FAILED;
}

namespace {

// Walks the lines of section in file; calls fn(key, value) for each line
// that is not blank or a comment, a line without '=' being a key with an
// empty value. A line longer than 511 characters is skipped whole.
template <typename Fn>
void ForEachEntry(const char* file, const char* section, Fn fn) {
  FILE* f = OsFileOpen(file, "r");
  // A file that cannot be opened acts like an empty one: fn is not called.
  if (!f) return;
  char line[512];
  bool in = false;
  while (fgets(line, sizeof line, f)) {
    // Without the feof test, a last line that lacks its newline would be taken for an overlong
    // one.
    if (!strchr(line, '\n') && !feof(f)) {
      // Longer than the buffer: the whole line is refused, so that its tail
      // can never be read as a line of its own (a key, a section).
      int c;
      while ((c = fgetc(f)) != EOF && c != '\n') {}
      continue;
    }
    char* s = QvTrimBlanks(line);
    // Tested after trimming, so an indented comment or header is recognised too.
    if (*s == ';' || *s == '\0') continue;
    if (*s == '[') {
      // Text after the bracket is dropped, and a header without one runs to the end of the line.
      // The name is trimmed and compared without case, so "[ Video ] x" opens section "video".
      char* close = strchr(s, ']');
      if (close) *close = '\0';
      in = strcasecmp(QvTrimBlanks(s + 1), section) == 0;
      // Each header decides afresh, so a section that appears twice in the file is read in both
      // places.
      continue;
    }
    if (!in) continue;
    // Splits at the first '=', so a value may contain more of them: "path=a=b" gives key "path"
    // and value "a=b".
    char* eq = strchr(s, '=');
    if (eq) *eq = '\0';
    // Both strings point into the line buffer and hold only during the call. A true result ends
    // the walk, and the file is still closed below.
    if (fn(QvTrimBlanks(s), eq ? QvTrimBlanks(eq + 1) : "")) break;
  }
  fclose(f);
}

}  // namespace

int HostIniQuery(const char* file, const char* section, const char* key, char* buffer, int size, int* length) {
  // Emptied first, so a missing file, section or key leaves an empty string and length 0.
  if (buffer && size > 0) buffer[0] = '\0';
  int len = 0;
  ForEachEntry(file, section, [&](const char* k, const char* v) {
    // Returning false moves on to the next line, so the first matching key wins.
    if (strcasecmp(k, key) != 0) return false;
    if (buffer && size > 0) {
      // A long value is cut to fit, and the length is that of the stored text: "abcdef" in a
      // buffer of 4 gives "abc" and 3.
      snprintf(buffer, static_cast<size_t>(size), "%s", v);
      len = static_cast<int>(strlen(buffer));
    }
    return true;
  });
  if (length) *length = len;
  // The result is the same whether or not the key was found, and a key with an empty value also
  // has length 0. HostIniSectionExists can at least tell whether the section has entries.
  return QV_OK;
}

// A section counts once it holds a line other than a comment: a key without
// '=' is one, a header alone is not.
int HostIniSectionExists(const char* file, const char* section) {
  bool entry = false;
  ForEachEntry(file, section, [&entry](const char*, const char*) {
    entry = true;
    return true;  // one is enough
  });
  return entry ? 1 : 0;
}

// ---------------------------------------------------------------- DOS-extender services

int HostLock(uint32_t, uint32_t) { return QV_ERR_FAILED; }
int HostUnlock(uint32_t, uint32_t) { return QV_ERR_FAILED; }
// The selector calls that fail leave their output parameters unwritten, so callers must check the
// result before reading them.
int HostSelectorAllocate(uint16_t*) { return QV_ERR_FAILED; }
int HostSelectorAllocateLinear(uint16_t*, uint32_t, uint32_t) { return QV_ERR_FAILED; }
int HostSelectorAllocateAlias(uint16_t*, uint16_t) { return QV_ERR_FAILED; }
int HostSelectorAllocatePhysical(uint16_t*, uint32_t, uint32_t) { return QV_ERR_FAILED; }
int HostSelectorBaseSet(uint16_t, uint32_t) { return QV_ERR_FAILED; }
int HostSelectorLimitSet(uint16_t, uint32_t) { return QV_ERR_FAILED; }
int HostSelectorBaseQuery(uint32_t*, uint16_t) { return QV_ERR_FAILED; }
int HostSelectorLimitQuery(uint32_t*, uint16_t) { return QV_ERR_FAILED; }
// Accepts only the selector that HostSelectorReal returns, since no other is handed out by the
// allocation calls.
int HostSelectorFree(uint16_t selector) { return selector == kHostSelector ? QV_OK : QV_ERR_FAILED; }
uint16_t HostSelectorReal() { return kHostSelector; }
uint16_t HostSelectorDS() { return OsCpuSegments().ds; }
uint16_t HostSelectorCS() { return OsCpuSegments().cs; }
uint16_t HostSelectorSS() { return OsCpuSegments().ss; }
uint16_t HostSelectorES() { return OsCpuSegments().es; }

// Fills in the four segment registers only; the remaining fields are zero.
int HostRegistersGet(host_regs* regs) {
  OsSegments s = OsCpuSegments();
  *regs = host_regs{};
  regs->cs = s.cs;
  regs->ds = s.ds;
  regs->es = s.es;
  regs->ss = s.ss;
  return QV_OK;
}

int HostRealAllocate(uint32_t, uint16_t*, uint16_t*) { return QV_OK; }
int HostRealFree(uint16_t) { return QV_OK; }
int HostRealBlockFill(uint32_t, uint16_t, uint8_t, uint32_t) { return QV_ERR_FAILED; }
int HostRealBlockRead(void*, uint32_t, uint16_t, uint32_t) { return QV_ERR_FAILED; }
int HostRealBlockWrite(uint32_t, uint16_t, const void*, uint32_t) { return QV_ERR_FAILED; }
// The read calls have no way to signal an error, so their 0 says nothing about what the memory
// holds.
uint8_t HostRealByteRead(uint32_t, uint16_t) { return 0; }
int HostRealByteWrite(uint32_t, uint16_t, uint8_t) { return QV_ERR_FAILED; }
uint16_t HostRealWordRead(uint32_t, uint16_t) { return 0; }
int HostRealWordWrite(uint32_t, uint16_t, uint16_t) { return QV_ERR_FAILED; }
uint32_t HostRealDWordRead(uint32_t, uint16_t) { return 0; }
int HostRealDWordWrite(uint32_t, uint16_t, uint32_t) { return QV_ERR_FAILED; }
// The destination is terminated whenever it has room, so it reads as an empty string despite the
// failure.
int HostRealStringRead(char* dest, uint32_t, uint16_t, uint32_t max) {
  if (dest && max) dest[0] = '\0';
  return QV_ERR_FAILED;
}
int HostRealStringWrite(uint32_t, uint16_t, const char*) { return QV_ERR_FAILED; }
int HostFarBlockFill(uint32_t, uint16_t, uint8_t, uint32_t) { return QV_ERR_FAILED; }
int HostFarBlockRead(void*, uint32_t, uint16_t, uint32_t) { return QV_ERR_FAILED; }
int HostFarBlockWrite(uint32_t, uint16_t, const void*, uint32_t) { return QV_ERR_FAILED; }
uint8_t HostFarByteRead(uint32_t, uint16_t) { return 0; }
int HostFarByteWrite(uint32_t, uint16_t, uint8_t) { return QV_ERR_FAILED; }
uint16_t HostFarWordRead(uint32_t, uint16_t) { return 0; }
int HostFarWordWrite(uint32_t, uint16_t, uint16_t) { return QV_ERR_FAILED; }
uint32_t HostFarDWordRead(uint32_t, uint16_t) { return 0; }
int HostFarDWordWrite(uint32_t, uint16_t, uint32_t) { return QV_ERR_FAILED; }
int HostFarStringRead(char* dest, uint32_t offset, uint16_t selector, uint32_t max) {
  return HostRealStringRead(dest, offset, selector, max);
}
int HostFarStringWrite(uint32_t, uint16_t, const char*) { return QV_ERR_FAILED; }

// The output registers are not written, so they must not be read after this failure.
int HostInterruptCall(uint8_t, const host_regs*, host_regs*) { return QV_ERR_FAILED; }
int HostRealInterruptCall(uint8_t, const host_regs*, host_regs*) { return QV_ERR_FAILED; }
int HostRealInterruptGet(uint8_t, uint16_t*, uint16_t*) { return QV_ERR_FAILED; }
int HostRealInterruptSet(uint8_t, uint16_t, uint16_t) { return QV_ERR_FAILED; }

// Only records the request in the caller's hook; no vector is changed, so an interrupt will not
// reach the handler through this call. The active field has to be zero before first use, or the
// hook counts as taken.
int HostInterruptHook(host_interrupt_hook* hook, uint8_t vector, void (*handler)()) {
  if (hook->active) return QV_ERR_ALREADY_BEGUN;
  hook->handler = handler;
  hook->vector = vector;
  hook->active = 1;
  return QV_OK;
}

// Clears only the active flag; handler and vector keep their old values until the record is hooked
// again.
int HostInterruptUnhook(host_interrupt_hook* hook) {
  if (!hook->active) return QV_ERR_NOT_BEGUN;
  hook->active = 0;
  return QV_OK;
}

// The exception number is kept in the vector field, so one record can serve either an interrupt or
// an exception at a time, not both.
int HostExceptionHook(host_interrupt_hook* hook, uint8_t exception, void (*handler)()) {
  return HostInterruptHook(hook, exception, handler);
}
int HostExceptionUnhook(host_interrupt_hook* hook) { return HostInterruptUnhook(hook); }

// ---------------------------------------------------------------- the host table

namespace {

// Lists the machine description and the DOS-extender services. The library, registry and ini
// functions are not in it, so drivers cannot import them from this image.
const qv_image_export kHostExports[] = {
    QV_IMAGE_EXPORT(HostInfo),
    QV_IMAGE_EXPORT(HostLock),
    QV_IMAGE_EXPORT(HostUnlock),
    QV_IMAGE_EXPORT(HostSelectorAllocate),
    QV_IMAGE_EXPORT(HostSelectorAllocateLinear),
    QV_IMAGE_EXPORT(HostSelectorAllocateAlias),
    QV_IMAGE_EXPORT(HostSelectorAllocatePhysical),
    QV_IMAGE_EXPORT(HostSelectorBaseSet),
    QV_IMAGE_EXPORT(HostSelectorLimitSet),
    QV_IMAGE_EXPORT(HostSelectorBaseQuery),
    QV_IMAGE_EXPORT(HostSelectorLimitQuery),
    QV_IMAGE_EXPORT(HostSelectorFree),
    QV_IMAGE_EXPORT(HostSelectorReal),
    QV_IMAGE_EXPORT(HostSelectorDS),
    QV_IMAGE_EXPORT(HostSelectorCS),
    QV_IMAGE_EXPORT(HostSelectorSS),
    QV_IMAGE_EXPORT(HostSelectorES),
    QV_IMAGE_EXPORT(HostRegistersGet),
    QV_IMAGE_EXPORT(HostRealAllocate),
    QV_IMAGE_EXPORT(HostRealFree),
    QV_IMAGE_EXPORT(HostRealBlockFill),
    QV_IMAGE_EXPORT(HostRealBlockRead),
    QV_IMAGE_EXPORT(HostRealBlockWrite),
    QV_IMAGE_EXPORT(HostRealByteRead),
    QV_IMAGE_EXPORT(HostRealByteWrite),
    QV_IMAGE_EXPORT(HostRealWordRead),
    QV_IMAGE_EXPORT(HostRealWordWrite),
    QV_IMAGE_EXPORT(HostRealDWordRead),
    QV_IMAGE_EXPORT(HostRealDWordWrite),
    QV_IMAGE_EXPORT(HostRealStringRead),
    QV_IMAGE_EXPORT(HostRealStringWrite),
    QV_IMAGE_EXPORT(HostFarBlockFill),
    QV_IMAGE_EXPORT(HostFarBlockRead),
    QV_IMAGE_EXPORT(HostFarBlockWrite),
    QV_IMAGE_EXPORT(HostFarByteRead),
    QV_IMAGE_EXPORT(HostFarByteWrite),
    QV_IMAGE_EXPORT(HostFarWordRead),
    QV_IMAGE_EXPORT(HostFarWordWrite),
    QV_IMAGE_EXPORT(HostFarDWordRead),
    QV_IMAGE_EXPORT(HostFarDWordWrite),
    QV_IMAGE_EXPORT(HostFarStringRead),
    QV_IMAGE_EXPORT(HostFarStringWrite),
    QV_IMAGE_EXPORT(HostInterruptCall),
    QV_IMAGE_EXPORT(HostRealInterruptCall),
    QV_IMAGE_EXPORT(HostRealInterruptGet),
    QV_IMAGE_EXPORT(HostRealInterruptSet),
    QV_IMAGE_EXPORT(HostInterruptHook),
    QV_IMAGE_EXPORT(HostInterruptUnhook),
    QV_IMAGE_EXPORT(HostExceptionHook),
    QV_IMAGE_EXPORT(HostExceptionUnhook),
};
// Stops the build when an entry is added or dropped without updating the count.
static_assert(std::size(kHostExports) == 50);

// The static is built on the first call and keeps its address, so HostEnd removes the very image
// HostBegin added.
qv_image* HostImage() {
  static QvStaticImage host("QVHOST1", kHostExports);
  return &host.image;
}

}  // namespace
