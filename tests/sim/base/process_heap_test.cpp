#include "sim/base/process_heap.hpp"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dustwick::sim {
namespace {

std::uintptr_t address(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p);
}

std::uintptr_t heapEnd() {
  return address(sbrk(0));
}

// The "THPeligible" field of the mapping in /proc/self/smaps that holds `p`, or -1.
int hugePageEligible(const void* p) {
  std::ifstream smaps{"/proc/self/smaps"};
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream range{line};
    if (range >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= address(p) && address(p) < to;
    } else if (inside && line.starts_with("THPeligible:")) {
      return std::stoi(line.substr(12));
    }
  }
  return -1;
}

bool hugePagesNever() {
  std::ifstream setting{"/sys/kernel/mm/transparent_hugepage/enabled"};
  std::string text;
  std::getline(setting, text);
  return text.empty() || text.find("[never]") != std::string::npos;
}

TEST(ProcessHeap, LaterBlocksComeFromTheHugePage) {
  void* const page = prepareHeap();
  if (page == nullptr) GTEST_SKIP() << "the heap is not glibc's here (a sanitizer build)";
  EXPECT_EQ(address(page) % kHeapHugePageBytes, 0u);
  EXPECT_GE(heapEnd(), address(page) + kHeapHugePageBytes);
  // No freed block is this large, so it comes from the heap's top, which now begins there.
  const std::size_t size = 64 << 10;
  auto* const block = static_cast<char*>(std::malloc(size));
  EXPECT_GE(address(block), address(page));
  EXPECT_LE(address(block) + size, address(page) + kHeapHugePageBytes);
  block[0] = 1;
  block[size - 1] = 1;
  if (!hugePagesNever()) {
    EXPECT_EQ(hugePageEligible(page), 1);
  }
  std::free(block);
}

TEST(ProcessHeap, FreedMemoryStaysWithTheProcess) {
  if (prepareHeap() == nullptr) GTEST_SKIP() << "the heap is not glibc's here";
  // Blocks below the mapping threshold, a megabyte and a half in all, freed again: glibc would
  // hand back the top of the heap past 128 KiB of free space.
  std::vector<void*> blocks;
  for (int i = 0; i < 24; ++i) blocks.push_back(std::malloc(64 << 10));
  const std::size_t grown = mallinfo2().arena;
  for (void* block : blocks) std::free(block);
  EXPECT_EQ(mallinfo2().arena, grown);
}

TEST(ProcessHeap, LargeBlocksStayFreshPages) {
  if (prepareHeap() == nullptr) GTEST_SKIP() << "the heap is not glibc's here";
  // Freeing a mapped block would otherwise raise glibc's threshold for mapping a block on its own
  // to that block's size, and the next large calloc, more than the heap's free top holds, would
  // grow the heap instead and be cleared there.
  void* volatile large = std::calloc(8 << 20, 1);  // volatile: not optimised away with its free
  std::free(large);
  const std::size_t mapped = mallinfo2().hblks;
  auto* const block = static_cast<char*>(std::calloc(4 << 20, 1));
  EXPECT_EQ(mallinfo2().hblks, mapped + 1);
  EXPECT_EQ(block[(4 << 20) - 1], 0);
  std::free(block);
}

}  // namespace
}  // namespace dustwick::sim
