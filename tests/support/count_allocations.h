// Counts every allocation of the program that includes it (once), so a
// step can be shown to make none. Each form of the operators is replaced,
// so all pair with malloc.
#pragma once

#include <cstdlib>
#include <new>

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
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
