#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "sim/base/input_error.hpp"
#include "sim/maps/occupancy_yaml.hpp"
#include "sim/maps/room_map.hpp"

namespace dustwick::sim {

// Where an occupancy grid's dust comes from: nothing, a grey image of the same size as the map's
// (darker is dustier: (maxval - value) / maxval x kDustImageFull units per cell), or so many units
// per square metre spread on every floor cell.
struct DustSource {
  std::string imagePath;
  std::optional<double> perSquareMetre;  // [dust units / m2]
};
inline constexpr double kDustImageFull = 5.0;  // [dust units] a black dust pixel

// Builds the room: free pixels are floor, occupied ones wall or furniture (see markFurniture),
// unknown ones outside, row 0 of the image at the top. The unknown margins are cropped away, and
// the map's frame records where the cropped room lies in the file's frame. `image` (and
// `dustImage`) are read twice, from the start, so the image need not fit in memory before cropping.
// `source` names the map (the YAML file); messages about an image name `imageSource`.
RoomMap occupancyRoom(const OccupancyMetadata& metadata, const std::string& source,
                      std::istream& image, const std::string& imageSource,
                      std::istream* dustImage = nullptr, const std::string& dustSource = {},
                      std::optional<double> dustPerSquareMetre = {});

// Reads the YAML file at `path`, its image and the dust; InputError on any fault.
RoomMap loadOccupancyMap(const std::string& path, const DustSource& dust = {});

// Whether `path` names an occupancy grid's YAML file (by its ending, .yaml or .yml) rather than a
// text map.
bool isOccupancyMapPath(std::string_view path);

// Dust given from outside for a text map, which carries its own: "PATH: a text map carries its
// own dust (':' and '*')". Whoever passed the dust says where it came from.
class DustForTextMapError : public InputError {
 public:
  using InputError::InputError;
};

// Reads a map of either kind. A text map carries its own dust, so `dust` must be empty for one
// (DustForTextMapError otherwise).
RoomMap loadAnyMap(const std::string& path, const DustSource& dust = {});

}  // namespace dustwick::sim
