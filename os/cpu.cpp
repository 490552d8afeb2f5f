// Processor identification and segment selectors for the engine's host layer.
#include "os/os.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

OsCpuId OsCpuIdentify() {
  OsCpuId id{};
#if defined(__x86_64__) || defined(__i386__)
  // Every processor that runs this program has both flags and the instruction.
  unsigned a = 0, b = 0, c = 0, d = 0;
  id.level = 1;
  if (__get_cpuid_max(0, nullptr) >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
    id.level = 2;
    id.signature = a;
    id.features = d;
  }
#endif
  return id;
}

OsSegments OsCpuSegments() {
  OsSegments s{};
#if defined(__x86_64__) || defined(__i386__)
  __asm__ volatile("mov %%cs, %0" : "=r"(s.cs));
  __asm__ volatile("mov %%ds, %0" : "=r"(s.ds));
  __asm__ volatile("mov %%es, %0" : "=r"(s.es));
  __asm__ volatile("mov %%ss, %0" : "=r"(s.ss));
#endif
  return s;
}
