#include "sim/base/process_heap.hpp"

#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace dustwick::sim {

void* prepareHeap() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
  constexpr std::uintptr_t kHuge = kHeapHugePageBytes;
  constexpr int kGlibcStart = 128 << 10;  // glibc's top pad and first mmap threshold
  constexpr std::uintptr_t kHeader = 16;  // the size fields before a block's memory
  // Setting either also stops glibc from raising the mmap threshold as mapped blocks are freed.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, kGlibcStart);

  // The heap's free top runs from `top` to the break. A block from there to just below the first
  // huge-page boundary past the break leaves the top beginning at that boundary, and the padding
  // asked for moves the break beyond the boundary's whole huge page. The block is kept for the
  // life of the process and never touched past its header: it costs address space, not memory.
  const auto brk = [] { return reinterpret_cast<std::uintptr_t>(sbrk(0)); };
  const std::uintptr_t end = brk();
  if (end == static_cast<std::uintptr_t>(-1)) return nullptr;
  const std::uintptr_t top = end - mallinfo2().keepcost;
  const std::uintptr_t huge = (end + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t skip = huge - top - 2 * kHeader;
  if (top % kHeader != 0 || skip > 8 * kHuge) return nullptr;
  mallopt(M_TOP_PAD, static_cast<int>(kHuge + (64 << 10)));
  mallopt(M_MMAP_THRESHOLD, 32 << 20);  // glibc's highest: the block must come from the heap
  void* const block = std::malloc(skip);
  mallopt(M_MMAP_THRESHOLD, kGlibcStart);
  mallopt(M_TOP_PAD, kGlibcStart);
  const bool moved = block == reinterpret_cast<void*>(top + kHeader) &&
                     brk() - mallinfo2().keepcost == huge - kHeader && brk() >= huge + kHuge;
  if (!moved) {
    std::free(block);
    return nullptr;
  }
  void* const page = reinterpret_cast<void*>(huge);
  return madvise(page, kHuge, MADV_HUGEPAGE) == 0 ? page : nullptr;
#else
  return nullptr;
#endif
}

}  // namespace dustwick::sim
