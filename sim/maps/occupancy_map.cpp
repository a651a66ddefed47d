#include "sim/maps/occupancy_map.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/base/input_error.hpp"
#include "sim/base/text_file.hpp"
#include "sim/base/utf8.hpp"
#include "sim/maps/furniture.hpp"
#include "sim/maps/grey_image.hpp"
#include "sim/maps/map_frame.hpp"
#include "sim/maps/pose.hpp"

namespace dustwick::sim {

namespace {

constexpr std::size_t kMaxYamlBytes = 1u << 20;

enum class Pixel : std::uint8_t { Free, Occupied, Unknown };

class Classifier {
 public:
  Classifier(const OccupancyMetadata& m, unsigned maxValue)
      : m_{m}, max_{static_cast<double>(maxValue)} {}
  // p = (max - v) / max, or v / max when negated: the probability that the pixel is occupied.
  Pixel operator()(std::uint16_t value) const {
    const double p = (m_.negate ? value : max_ - value) / max_;
    return p > m_.occupiedThreshold ? Pixel::Occupied
           : p < m_.freeThreshold   ? Pixel::Free
                                    : Pixel::Unknown;
  }

 private:
  const OccupancyMetadata& m_;
  double max_;
};

std::string pixels(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Where the room lies in its image: the smallest box holding every known pixel, free or occupied,
// in pixels from the image's top-left corner.
struct KnownBox {
  int width = 0, height = 0;  // the whole image's
  int top = -1, bottom = -1, left = 0, right = -1;
  bool empty() const { return top < 0; }
  int columns() const { return right - left + 1; }
  int rows() const { return bottom - top + 1; }
};

// The image read again from its first byte, as it was on the first pass.
std::unique_ptr<GreyImage> openFromStart(std::istream& in, const std::string& source) {
  in.clear();
  in.seekg(0);
  return GreyImage::open(in, source);
}

// The first pass over the map's image.
KnownBox findKnownBox(const OccupancyMetadata& metadata, std::istream& image,
                      const std::string& imageSource) {
  const auto grey = openFromStart(image, imageSource);
  KnownBox box{.width = grey->width(), .height = grey->height(), .left = grey->width()};
  const Classifier classify{metadata, grey->maxValue()};
  std::vector<std::uint16_t> row;
  for (int r = 0; r < box.height; ++r) {
    grey->readRow(row);
    for (int c = 0; c < box.width; ++c) {
      if (classify(row[static_cast<std::size_t>(c)]) == Pixel::Unknown) continue;
      if (box.top < 0) box.top = r;
      box.bottom = r;
      box.left = std::min(box.left, c);
      box.right = std::max(box.right, c);
    }
  }
  return box;
}

void checkRoomSize(const KnownBox& box, const std::string& source, const std::string& imageSource) {
  if (box.empty()) {
    throw InputError{source + ": every pixel of " + imageSource +
                     " is unknown (between free_thresh and occupied_thresh): there is no room"};
  }
  if (box.columns() > RoomMap::kMaxColumns || box.rows() > RoomMap::kMaxRows) {
    throw InputError{source + ": without its unknown margins the map is " +
                     pixels(box.columns(), box.rows()) + " cells; at most " +
                     pixels(RoomMap::kMaxColumns, RoomMap::kMaxRows) + " are allowed"};
  }
}

// Reads `image` from its top row down to the box's last, and hands every sample within the box to
// `visit` with the index of its cell in the cropped map (row-major).
template <class Visit>
void forEachBoxSample(GreyImage& image, const KnownBox& box, Visit visit) {
  std::vector<std::uint16_t> row;
  for (int r = 0; r <= box.bottom; ++r) {
    image.readRow(row);
    if (r < box.top) continue;
    const std::size_t rowStart =
        static_cast<std::size_t>(r - box.top) * static_cast<std::size_t>(box.columns());
    for (int c = 0; c < box.columns(); ++c) {
      visit(rowStart + static_cast<std::size_t>(c), row[static_cast<std::size_t>(box.left + c)]);
    }
  }
}

// The second pass: the cells of the box, free pixels floor, occupied ones wall (until
// markFurniture tells the furniture among them apart), unknown ones outside.
void readCells(RoomMap& map, const OccupancyMetadata& metadata, std::istream& image,
               const std::string& imageSource, const KnownBox& box) {
  const auto grey = openFromStart(image, imageSource);
  if (grey->width() != box.width || grey->height() != box.height) {
    throw InputError{imageSource + ": the image changed while it was read"};
  }
  const Classifier classify{metadata, grey->maxValue()};
  forEachBoxSample(*grey, box, [&](std::size_t i, std::uint16_t value) {
    const Pixel p = classify(value);
    map.cells[i] = p == Pixel::Free       ? Cell::Floor
                   : p == Pixel::Occupied ? Cell::Wall
                                          : Cell::Outside;
  });
}

// Dust lies on floor only: here so many units on every floor cell.
void spreadDust(RoomMap& map, double perSquareMetre) {
  const auto perCell = static_cast<float>(perSquareMetre * map.cellSize * map.cellSize);
  for (std::size_t i = 0; i < map.cells.size(); ++i) {
    if (map.cells[i] == Cell::Floor) map.dust[i] = perCell;
  }
}

// Each floor cell's dust from the dust image's darkness there.
void readDustImage(RoomMap& map, std::istream& dustImage, const std::string& dustSource,
                   const std::string& imageSource, const KnownBox& box) {
  const auto dust = openFromStart(dustImage, dustSource);
  if (dust->width() != box.width || dust->height() != box.height) {
    throw InputError{dustSource + ": the dust image is " + pixels(dust->width(), dust->height()) +
                     " pixels, the map's " + imageSource + " " + pixels(box.width, box.height) +
                     "; they must match"};
  }
  const double full = dust->maxValue();
  forEachBoxSample(*dust, box, [&](std::size_t i, std::uint16_t sample) {
    const double value = sample;
    if (map.cells[i] == Cell::Floor) {
      map.dust[i] = static_cast<float>((full - value) * kDustImageFull / full);
    }
  });
}

// The origin places the image's lower-left corner in the file's frame, turned by its yaw, y up:
// the frame of the whole image measured from that corner, in which the cropped room's top-left
// corner lies `left` pixels to the right and `height - top` pixels up.
MapFrame croppedRoomFrame(const OccupancyMetadata& metadata, const KnownBox& box, double cellSize) {
  const MapFrame image{
      .x = metadata.originX, .y = metadata.originY, .yaw = metadata.originYaw, .yUp = true};
  const Pose corner =
      toFileFrame(image, {.x = box.left * cellSize, .y = -((box.height - box.top) * cellSize)});
  return {.x = corner.x, .y = corner.y, .yaw = corner.heading, .yUp = true};
}

}  // namespace

RoomMap occupancyRoom(const OccupancyMetadata& metadata, const std::string& source,
                      std::istream& image, const std::string& imageSource, std::istream* dustImage,
                      const std::string& dustSource, std::optional<double> dustPerSquareMetre) {
  const KnownBox box = findKnownBox(metadata, image, imageSource);
  checkRoomSize(box, source, imageSource);

  RoomMap map;
  map.source = validUtf8(source);
  map.name = map.source;
  map.cellSize = metadata.resolution;
  map.columns = box.columns();
  map.rows = box.rows();
  map.hasStart = false;
  map.cells.assign(static_cast<std::size_t>(map.columns) * static_cast<std::size_t>(map.rows),
                   Cell::Outside);
  readCells(map, metadata, image, imageSource, box);
  markFurniture(map);
  if (dustImage || dustPerSquareMetre) {
    map.dust.assign(map.cells.size(), 0.0f);
    if (dustPerSquareMetre) {
      spreadDust(map, *dustPerSquareMetre);
    } else {
      readDustImage(map, *dustImage, dustSource, imageSource, box);
    }
  }
  map.frame = croppedRoomFrame(metadata, box, map.cellSize);
  return map;
}

bool isOccupancyMapPath(std::string_view path) {
  return path.ends_with(".yaml") || path.ends_with(".yml");
}

RoomMap loadOccupancyMap(const std::string& path, const DustSource& dust) {
  const std::string source = validUtf8(path);
  const OccupancyMetadata metadata = parseOccupancyYaml(readTextFile(path, kMaxYamlBytes), source);
  const std::filesystem::path image =
      std::filesystem::path{path}.parent_path() / std::filesystem::path{metadata.image};
  auto openImage = [](const std::filesystem::path& file, const std::string& what) {
    std::ifstream in{file, std::ios::binary};
    if (!in) {
      throw InputError{validUtf8(file.string()) + ": cannot open " + what + ": " +
                       std::strerror(errno)};
    }
    return in;
  };
  std::ifstream imageIn = openImage(image, "the map's image");
  std::optional<std::ifstream> dustIn;
  if (!dust.imagePath.empty()) dustIn.emplace(openImage(dust.imagePath, "the dust image"));
  RoomMap map =
      occupancyRoom(metadata, source, imageIn, validUtf8(image.string()),
                    dustIn ? &*dustIn : nullptr, validUtf8(dust.imagePath), dust.perSquareMetre);
  map.inputFiles.push_back(image.string());
  if (!dust.imagePath.empty()) map.inputFiles.push_back(dust.imagePath);
  return map;
}

RoomMap loadAnyMap(const std::string& path, const DustSource& dust) {
  if (isOccupancyMapPath(path)) return loadOccupancyMap(path, dust);
  if (!dust.imagePath.empty() || dust.perSquareMetre) {
    throw DustForTextMapError{validUtf8(path) + ": a text map carries its own dust (':' and '*')"};
  }
  return loadRoomMap(path);
}

}  // namespace dustwick::sim
