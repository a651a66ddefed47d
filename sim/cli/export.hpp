#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace dustwick::sim {

// dustwick-sim export MAP --yaml OUT.yaml: writes a text map as an occupancy grid beside OUT.yaml.
int exportMap(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace dustwick::sim
