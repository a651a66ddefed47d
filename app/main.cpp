#include <iostream>

#include "app/program.hpp"

// Command-line arguments are accepted and ignored: the robot has no options.
int main() {
  return dustwick::runProgram(std::cin);
}
