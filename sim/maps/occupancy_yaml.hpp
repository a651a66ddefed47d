#pragma once

#include <string>
#include <string_view>

namespace dustwick::sim {

// An occupancy grid's metadata, as the small YAML file beside its image gives it.
struct OccupancyMetadata {
  std::string image;      // as written: relative to the YAML file's folder unless absolute
  double resolution = 0;  // [m] per pixel
  double originX = 0;     // [m] the lower-left corner of the image's lower-left pixel
  double originY = 0;     // [m]
  double originYaw = 0;   // [rad] counter-clockwise
  bool negate = false;    // white is occupied
  double occupiedThreshold = 0;
  double freeThreshold = 0;
};

// Reads the YAML text; throws InputError "SOURCE[:LINE:COLUMN]: what is wrong". Keys other than
// image, resolution, origin, negate, occupied_thresh, free_thresh and mode are ignored; mode
// must be trinary (the default) because scale and raw grade cells the room cannot hold.
OccupancyMetadata parseOccupancyYaml(std::string_view text, const std::string& source);

}  // namespace dustwick::sim
