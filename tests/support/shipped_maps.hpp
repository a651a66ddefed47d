#pragma once

#include <string>

namespace dustwick::sim::testing {

// The shipped maps' folder in the source tree, for tests of every layer: the text maps in it, the
// homes (occupancy grids, with their images and rooms) in its homes/ folder.
inline const std::string kMaps = DUSTWICK_MAPS_DIR;
inline const std::string kHomes = kMaps + "/homes";

}  // namespace dustwick::sim::testing
