#include "sim/maps/occupancy_map.hpp"

#include <yaml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "sim/base/input_error.hpp"
#include "sim/base/numbers.hpp"
#include "sim/base/text_file.hpp"
#include "sim/base/utf8.hpp"
#include "sim/maps/grey_image.hpp"

namespace dustwick::sim {

namespace {

constexpr std::size_t kMaxYamlBytes = 1u << 20;

// libyaml's parser and document, released however the reading ends.
class YamlDocument {
 public:
  YamlDocument(std::string_view text, const std::string& source) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
    if (!yaml_parser_load(&parser_, &document_)) {
      const std::string what = parser_.problem ? parser_.problem : "malformed YAML";
      const auto line = parser_.problem_mark.line + 1, column = parser_.problem_mark.column + 1;
      yaml_parser_delete(&parser_);
      throw InputError{source + ":" + std::to_string(line) + ":" + std::to_string(column) +
                       ": not readable as YAML: " + validUtf8(what)};
    }
  }
  ~YamlDocument() {
    yaml_document_delete(&document_);
    yaml_parser_delete(&parser_);
  }
  YamlDocument(const YamlDocument&) = delete;
  YamlDocument& operator=(const YamlDocument&) = delete;

  yaml_node_t* root() { return yaml_document_get_root_node(&document_); }
  yaml_node_t* node(int id) { return yaml_document_get_node(&document_, id); }

 private:
  yaml_parser_t parser_{};
  yaml_document_t document_{};
};

std::string scalarText(const yaml_node_t* node) {
  return {reinterpret_cast<const char*>(node->data.scalar.value), node->data.scalar.length};
}

class MetadataReader {
 public:
  MetadataReader(std::string_view text, const std::string& source)
      : source_{source}, document_{text, source} {}

  OccupancyMetadata read() {
    yaml_node_t* root = document_.root();
    if (!root || root->type != YAML_MAPPING_NODE) {
      throw InputError{source_ +
                       ": expected a YAML mapping of keys (image, resolution, origin, ...)"};
    }
    OccupancyMetadata m;
    std::vector<std::string> seen;
    std::optional<std::string> mode;
    for (auto* pair = root->data.mapping.pairs.start; pair < root->data.mapping.pairs.top; ++pair) {
      yaml_node_t* key = document_.node(pair->key);
      yaml_node_t* value = document_.node(pair->value);
      if (!key || !value || key->type != YAML_SCALAR_NODE) continue;
      const std::string name = scalarText(key);
      const bool known = name == "image" || name == "resolution" || name == "origin" ||
                         name == "negate" || name == "occupied_thresh" || name == "free_thresh" ||
                         name == "mode";
      if (!known) continue;  // other tools add keys of their own
      if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
        fail(key, "the key '" + name + "' is given twice");
      }
      seen.push_back(name);
      if (name == "image") {
        m.image = scalar(value, name);
        if (m.image.empty()) fail(value, "image: expected the image's file name");
      } else if (name == "resolution") {
        m.resolution = number(value, name);
        if (!(m.resolution >= RoomMap::kMinCellSize && m.resolution <= RoomMap::kMaxCellSize)) {
          std::ostringstream range;
          range << "resolution: the cell size must lie between " << RoomMap::kMinCellSize << " and "
                << RoomMap::kMaxCellSize << " m, got " << scalarText(value);
          fail(value, range.str());
        }
      } else if (name == "origin") {
        origin(value, m);
      } else if (name == "negate") {
        const std::string text = scalar(value, name);
        if (text == "0" || text == "false") {
          m.negate = false;
        } else if (text == "1" || text == "true") {
          m.negate = true;
        } else {
          fail(value, "negate: expected 0 or 1, got '" + text + "'");
        }
      } else if (name == "occupied_thresh" || name == "free_thresh") {
        const double t = number(value, name);
        if (!(t >= 0 && t <= 1)) fail(value, name + ": expected a number from 0 to 1");
        (name == "free_thresh" ? m.freeThreshold : m.occupiedThreshold) = t;
        if (name == "free_thresh") freeMark_ = value->start_mark;
      } else {
        mode = scalar(value, name);
        checkMode(value, *mode);
      }
    }
    for (const char* required :
         {"image", "resolution", "origin", "negate", "occupied_thresh", "free_thresh"}) {
      if (std::find(seen.begin(), seen.end(), required) == seen.end()) {
        throw InputError{source_ + ": the key '" + required + "' is missing"};
      }
    }
    if (!(m.freeThreshold < m.occupiedThreshold)) {
      std::ostringstream what;
      what << "free_thresh (" << m.freeThreshold << ") must be below occupied_thresh ("
           << m.occupiedThreshold << ")";
      throw InputError{at(freeMark_) + what.str()};
    }
    return m;
  }

 private:
  std::string at(const yaml_mark_t& mark) const {
    return source_ + ":" + std::to_string(mark.line + 1) + ":" + std::to_string(mark.column + 1) +
           ": ";
  }
  [[noreturn]] void fail(const yaml_node_t* node, const std::string& what) const {
    throw InputError{at(node->start_mark) + oneLine(what)};
  }

  std::string scalar(const yaml_node_t* node, const std::string& name) const {
    if (node->type != YAML_SCALAR_NODE) fail(node, name + ": expected a single value");
    return scalarText(node);
  }

  double number(const yaml_node_t* node, const std::string& name) const {
    std::string text = scalar(node, name);
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    const std::optional<double> value = finiteNumber(digits);
    if (!value) fail(node, name + ": expected a number, got '" + text + "'");
    return *value;
  }

  void origin(const yaml_node_t* node, OccupancyMetadata& m) {
    if (node->type != YAML_SEQUENCE_NODE) fail(node, "origin: expected [x, y, yaw]");
    std::vector<double> values;
    for (auto* item = node->data.sequence.items.start; item < node->data.sequence.items.top;
         ++item) {
      const yaml_node_t* element = document_.node(*item);
      if (!element) fail(node, "origin: expected [x, y, yaw]");
      values.push_back(number(element, "origin"));
    }
    if (values.size() != 3) {
      fail(node,
           "origin: expected [x, y, yaw], three numbers, got " + std::to_string(values.size()));
    }
    constexpr double kFar = 1e6;  // [m] keeps every derived position far from overflow
    for (double v : values) {
      if (std::abs(v) > kFar) fail(node, "origin: each value must lie within 1000000");
    }
    m.originX = values[0];
    m.originY = values[1];
    m.originYaw = values[2];
  }

  void checkMode(const yaml_node_t* node, const std::string& mode) const {
    if (mode == "trinary") return;
    if (mode == "scale") {
      fail(node,
           "mode: scale gives the pixels between the thresholds a graded occupancy, which a room "
           "of floor and obstacles cannot hold; use mode: trinary");
    }
    if (mode == "raw") {
      fail(node,
           "mode: raw takes each pixel's value as the occupancy itself, which a room of floor "
           "and obstacles cannot hold; use mode: trinary");
    }
    fail(node, "mode: expected trinary, got '" + mode + "'");
  }

  std::string source_;
  YamlDocument document_;
  yaml_mark_t freeMark_{};
};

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

}  // namespace

OccupancyMetadata parseOccupancyYaml(std::string_view text, const std::string& source) {
  return MetadataReader{withoutByteOrderMark(text), validUtf8(source)}.read();
}

RoomMap occupancyRoom(const OccupancyMetadata& metadata, const std::string& source,
                      std::istream& image, const std::string& imageSource, std::istream* dustImage,
                      const std::string& dustSource, std::optional<double> dustPerSquareMetre) {
  // First pass: the smallest box holding every pixel that is known, free or occupied.
  image.clear();
  image.seekg(0);
  int top = -1, bottom = -1, left = 0, right = -1, width = 0, height = 0;
  {
    const auto first = GreyImage::open(image, imageSource);
    width = first->width();
    height = first->height();
    left = width;
    const Classifier classify{metadata, first->maxValue()};
    std::vector<std::uint16_t> row;
    for (int r = 0; r < height; ++r) {
      first->readRow(row);
      for (int c = 0; c < width; ++c) {
        if (classify(row[static_cast<std::size_t>(c)]) == Pixel::Unknown) continue;
        if (top < 0) top = r;
        bottom = r;
        left = std::min(left, c);
        right = std::max(right, c);
      }
    }
  }
  if (top < 0) {
    throw InputError{source + ": every pixel of " + imageSource +
                     " is unknown (between free_thresh and occupied_thresh): there is no room"};
  }
  const int columns = right - left + 1, rows = bottom - top + 1;
  if (columns > RoomMap::kMaxColumns || rows > RoomMap::kMaxRows) {
    throw InputError{source + ": without its unknown margins the map is " + pixels(columns, rows) +
                     " cells; at most " + pixels(RoomMap::kMaxColumns, RoomMap::kMaxRows) +
                     " are allowed"};
  }

  RoomMap map;
  map.source = validUtf8(source);
  map.name = map.source;
  map.cellSize = metadata.resolution;
  map.columns = columns;
  map.rows = rows;
  map.hasStart = false;
  map.cells.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows),
                   Cell::Outside);
  // Second pass: keep the box.
  image.clear();
  image.seekg(0);
  {
    const auto second = GreyImage::open(image, imageSource);
    if (second->width() != width || second->height() != height) {
      throw InputError{imageSource + ": the image changed while it was read"};
    }
    const Classifier classify{metadata, second->maxValue()};
    std::vector<std::uint16_t> row;
    for (int r = 0; r <= bottom; ++r) {
      second->readRow(row);
      if (r < top) continue;
      for (int c = 0; c < columns; ++c) {
        const Pixel p = classify(row[static_cast<std::size_t>(left + c)]);
        map.cells[static_cast<std::size_t>(r - top) * static_cast<std::size_t>(columns) +
                  static_cast<std::size_t>(c)] = p == Pixel::Free       ? Cell::Floor
                                                 : p == Pixel::Occupied ? Cell::Wall
                                                                        : Cell::Outside;
      }
    }
  }

  // Dust lies on floor only.
  if (dustImage || dustPerSquareMetre) {
    map.dust.assign(map.cells.size(), 0.0f);
    if (dustPerSquareMetre) {
      const auto perCell = static_cast<float>(*dustPerSquareMetre * map.cellSize * map.cellSize);
      for (std::size_t i = 0; i < map.cells.size(); ++i) {
        if (map.cells[i] == Cell::Floor) map.dust[i] = perCell;
      }
    } else {
      dustImage->clear();
      dustImage->seekg(0);
      const auto dust = GreyImage::open(*dustImage, dustSource);
      if (dust->width() != width || dust->height() != height) {
        throw InputError{dustSource + ": the dust image is " +
                         pixels(dust->width(), dust->height()) + " pixels, the map's " +
                         imageSource + " " + pixels(width, height) + "; they must match"};
      }
      const double full = dust->maxValue();
      std::vector<std::uint16_t> row;
      for (int r = 0; r <= bottom; ++r) {
        dust->readRow(row);
        if (r < top) continue;
        for (int c = 0; c < columns; ++c) {
          const std::size_t i =
              static_cast<std::size_t>(r - top) * static_cast<std::size_t>(columns) +
              static_cast<std::size_t>(c);
          const double value = row[static_cast<std::size_t>(left + c)];
          if (map.cells[i] == Cell::Floor) {
            map.dust[i] = static_cast<float>((full - value) * kDustImageFull / full);
          }
        }
      }
    }
  }

  // The room's top-left corner is the image's point (left, height - top) pixels from the image's
  // lower-left corner, which the origin places in the file's frame.
  const double u = left * map.cellSize, v = (height - top) * map.cellSize;
  const double c = std::cos(metadata.originYaw), s = std::sin(metadata.originYaw);
  map.frame = {.x = metadata.originX + c * u - s * v,
               .y = metadata.originY + s * u + c * v,
               .yaw = metadata.originYaw,
               .yUp = true};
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
