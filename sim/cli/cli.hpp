#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace dustwick::sim {

// The dustwick-sim program: parses `args` (without the program name), runs, and returns the exit
// status: 0 on success, 2 on bad input of any kind, with one line on `err` saying what and where.
int simulatorMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace dustwick::sim
