#pragma once

#include <cstddef>

namespace dustwick::sim {

// A single run takes a few milliseconds, and on a virtual machine its start can cost as much in
// page faults as in work: every 4 KiB page the heap touches for the first time is a fault of 10 to
// 12 microseconds there, and a run on a small map touches sixty of them (stream buffers, options,
// the map, the world's grids, the report). Called once, first thing in main, this moves the top
// of the heap to a 2 MiB boundary and asks the system for a huge page there, so that the heap's
// next 2 MiB cost one fault (about 100 microseconds, most of it clearing the page). Where the
// system gives no huge page, the heap works as before.
//
// It also keeps the heap from being handed back to the system on free (a trim costs a system call
// and, when the memory is needed again, a fault per page), and keeps the size from which blocks
// are mapped on their own at glibc's starting 128 KiB: freeing a mapped block no longer raises it,
// so a large grid from calloc that the heap's free top cannot hold is fresh zeroed pages (see
// zeroed_grid.hpp) rather than grown heap that calloc must clear.
//
// Returns where the huge page begins (the next blocks too large for any freed block come from
// there), or nullptr where none was asked for: not glibc's allocator, a sanitizer's, or a heap in
// a state this does not expect.
void* prepareHeap();

inline constexpr std::size_t kHeapHugePageBytes = std::size_t{2} << 20;

}  // namespace dustwick::sim
