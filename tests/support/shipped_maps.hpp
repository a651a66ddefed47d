#pragma once

#include <string>

namespace dustwick::sim::testing {

// The shipped maps' folder in the source tree, for tests of every layer.
inline const std::string kMaps = DUSTWICK_MAPS_DIR;

}  // namespace dustwick::sim::testing
