#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "sim/cli/cli.hpp"
#include "support/shipped_maps.hpp"

// For the simulator's tests, which run dustwick-sim's entry point in-process.
namespace dustwick::sim::testing {

// What one call of the program's entry point did.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

inline Outcome runSim(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = simulatorMain(args, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace dustwick::sim::testing
