#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

namespace dustwick::sim {

// An allocator for grids of numbers that start at zero: the memory comes from calloc, whose large
// blocks are fresh pages that the system zeroes only when first touched, and value-initialising
// an element does nothing more. A grid over the whole map then costs time and resident memory
// only where a run touches it: a room the robot cleans a corner of never pays for the rest.
// Only for grids sized once: growing one again after shrinking it would not clear the elements
// in between.
template <class T>
struct ZeroedAllocator {
  using value_type = T;
  ZeroedAllocator() = default;
  template <class U>
  ZeroedAllocator(const ZeroedAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc{};
    void* p = large(n) ? mapPages(n * sizeof(T)) : std::calloc(n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc{};
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (large(n)) {
      ::munmap(p, n * sizeof(T));
    } else {
      std::free(p);
    }
  }
  // Value-initialisation: calloc has zeroed it already.
  template <class U>
  void construct(U*) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  template <class U>
  bool operator==(const ZeroedAllocator<U>&) const noexcept {
    return true;
  }

 private:
  // Grids of a few megabytes and more are mapped straight from the system, as zeroed pages, and
  // asked for in huge pages where the system allows: a large map's world then takes a few
  // hundred page faults rather than tens of thousands, which cost more than building it.
  static bool large(std::size_t n) { return n >= (std::size_t{4} << 20) / sizeof(T); }
  static void* mapPages(std::size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    ::madvise(p, bytes, MADV_HUGEPAGE);  // only advice: without it, ordinary pages do
    return p;
  }
};

template <class T>
using ZeroedGrid = std::vector<T, ZeroedAllocator<T>>;

}  // namespace dustwick::sim
