// Counts every allocation of the program that includes it (once), so a
// step can be shown to make none. Each form of the operators is replaced,
// so all pair with malloc; the engine's allocator, which calls malloc
// itself, counts while a CountEngineAllocations lives.
#pragma once

#include <cstdlib>
#include <new>

#include "engine/core/qv_core.h"

inline long gAllocations;

namespace count_allocations {
inline void* Counted(size_t n) {
  ++gAllocations;
  return std::malloc(n ? n : 1);
}
}  // namespace count_allocations
void* operator new(size_t n) {
  if (void* p = count_allocations::Counted(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  if (void* p = count_allocations::Counted(n)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept { return count_allocations::Counted(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return count_allocations::Counted(n); }
// Every form above allocates with malloc, so free is the match; GCC, seeing
// an inlined operator new paired with this free, would warn otherwise.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace count_allocations {
inline const qv_allocator* gEngine_allocator;  // the one wrapped
inline void* EngineAllocate(uint32_t size, int mem_class) {
  ++gAllocations;
  return gEngine_allocator->allocate(size, mem_class);
}
inline void EngineFree(void* block) { gEngine_allocator->free(block); }
inline uint32_t EngineInquire(int mem_class) { return gEngine_allocator->inquire(mem_class); }
inline int32_t EngineAlign(int mem_class) { return gEngine_allocator->align ? gEngine_allocator->align(mem_class) : 0; }
inline const qv_allocator kEngine_counter = {"count_allocations", EngineAllocate, EngineFree, EngineInquire,
                                             EngineAlign};
}  // namespace count_allocations

// While it lives, blocks from the engine's allocator (QvMemAllocate and the
// resource calls) count in gAllocations too; the allocator in place is kept
// and put back after.
class CountEngineAllocations {
 public:
  CountEngineAllocations() {
    count_allocations::gEngine_allocator = QvAllocator();
    QvAllocatorSet(&count_allocations::kEngine_counter);
  }
  ~CountEngineAllocations() { QvAllocatorSet(count_allocations::gEngine_allocator); }
  CountEngineAllocations(const CountEngineAllocations&) = delete;
  CountEngineAllocations& operator=(const CountEngineAllocations&) = delete;
};
