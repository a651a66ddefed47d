#include <iostream>

#include "sim/base/process_heap.hpp"
#include "sim/cli/cli.hpp"

int main(int argc, char** argv) {
  dustwick::sim::prepareHeap();  // before the stream buffers and everything after them
  std::ios::sync_with_stdio(false);
  return dustwick::sim::simulatorMain({argv + 1, argv + argc}, std::cout, std::cerr);
}
