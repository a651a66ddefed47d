#include <iostream>

#include "sim/cli/cli.hpp"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  return dustwick::sim::simulatorMain({argv + 1, argv + argc}, std::cout, std::cerr);
}
