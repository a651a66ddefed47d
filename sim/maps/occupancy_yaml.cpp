/*
 * Parses an occupancy grid's YAML metadata into OccupancyMetadata and checks each value as it is
 * read. MetadataReader walks the root mapping once and passes each known key to readKey.
 * checkComplete then requires every key but mode and checks the order of the thresholds. Each
 * error names the offending node's place through yamlPlace. free_thresh's place is kept so that
 * the order check, which runs after the loop, can still point to it.
 */
#include "sim/maps/occupancy_yaml.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/base/input_error.hpp"
#include "sim/base/numbers.hpp"
#include "sim/base/utf8.hpp"
#include "sim/maps/room_map.hpp"
#include "sim/maps/yaml_document.hpp"

namespace dustwick::sim {

namespace {

class MetadataReader {
 public:
  MetadataReader(std::string_view text, const std::string& source)
      : source_{source}, document_{text, source} {}

  OccupancyMetadata read() {
    yaml_node_t* root = document_.root();
    // An empty document with no root is refused the same way as a scalar or sequence root.
    if (!root || root->type != YAML_MAPPING_NODE) {
      throw InputError{source_ +
                       ": expected a YAML mapping of keys (image, resolution, origin, ...)"};
    }
    OccupancyMetadata m;
    std::vector<std::string> seen;
    for (auto* pair = root->data.mapping.pairs.start; pair < root->data.mapping.pairs.top; ++pair) {
      yaml_node_t* key = document_.node(pair->key);
      yaml_node_t* value = document_.node(pair->value);
      // A pair whose key is not a scalar, or whose nodes cannot be found, is skipped without an
      // error.
      if (!key || !value || key->type != YAML_SCALAR_NODE) continue;
      const std::string name = scalarText(key);
      const bool known = name == "image" || name == "resolution" || name == "origin" ||
                         name == "negate" || name == "occupied_thresh" || name == "free_thresh" ||
                         name == "mode";
      if (!known) continue;  // other tools add keys of their own
      // Duplicates are tracked only among the seven known keys, so an ignored key may appear any
      // number of times.
      if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
        fail(key, "the key '" + name + "' is given twice");
      }
      seen.push_back(name);
      readKey(name, value, m);
    }
    checkComplete(seen, m);
    return m;
  }

 private:
  void readKey(const std::string& name, const yaml_node_t* value, OccupancyMetadata& m) {
    if (name == "image") {
      m.image = scalar(value, name);
      if (m.image.empty()) fail(value, "image: expected the image's file name");
    } else if (name == "resolution") {
      m.resolution = number(value, name);
      // The test is written negated so that NaN also fails it. The message quotes the value as
      // written, not as parsed.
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
      // Only these four spellings are accepted; True or yes is refused.
      if (text == "0" || text == "false") {
        m.negate = false;
      } else if (text == "1" || text == "true") {
        m.negate = true;
      } else {
        fail(value, "negate: expected 0 or 1, got '" + text + "'");
      }
    } else if (name == "occupied_thresh" || name == "free_thresh") {
      const double t = number(value, name);
      // Both ends are allowed, so 0 and 1 pass here; their order is checked only in checkComplete.
      if (!(t >= 0 && t <= 1)) fail(value, name + ": expected a number from 0 to 1");
      (name == "free_thresh" ? m.freeThreshold : m.occupiedThreshold) = t;
      // This place is used in checkComplete, which reaches the order check only after confirming
      // that free_thresh was given.
      if (name == "free_thresh") freeMark_ = value->start_mark;
    } else {
      // Only mode reaches this branch, because read() lets through just the seven known names.
      checkMode(value, scalar(value, name));
    }
  }

  // Every key but mode must be given, and free_thresh must lie below occupied_thresh.
  void checkComplete(const std::vector<std::string>& seen, const OccupancyMetadata& m) const {
    for (const char* required :
         {"image", "resolution", "origin", "negate", "occupied_thresh", "free_thresh"}) {
      if (std::find(seen.begin(), seen.end(), required) == seen.end()) {
        throw InputError{source_ + ": the key '" + required + "' is missing"};
      }
    }
    // Equal thresholds are refused too, so 0.5 and 0.5 fail here.
    if (!(m.freeThreshold < m.occupiedThreshold)) {
      std::ostringstream what;
      what << "free_thresh (" << m.freeThreshold << ") must be below occupied_thresh ("
           << m.occupiedThreshold << ")";
      throw InputError{at(freeMark_) + what.str()};
    }
  }

  std::string at(const yaml_mark_t& mark) const { return yamlPlace(source_, mark); }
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
    // One leading '+' is removed before finiteNumber sees the text, so +0.05 reads as 0.05.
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
      // An element that cannot be found is reported at the place of the sequence itself.
      if (!element) fail(node, "origin: expected [x, y, yaw]");
      values.push_back(number(element, "origin"));
    }
    // The count is checked only after every element has been parsed, so a bad element is reported
    // before a wrong count.
    if (values.size() != 3) {
      fail(node,
           "origin: expected [x, y, yaw], three numbers, got " + std::to_string(values.size()));
    }
    constexpr double kFar = 1e6;  // [m] keeps every derived position far from overflow
    for (double v : values) {
      // The bound is inclusive, so -1000000 is accepted.
      if (std::abs(v) > kFar) fail(node, "origin: each value must lie within 1000000");
    }
    m.originX = values[0];
    m.originY = values[1];
    m.originYaw = values[2];
  }

  // scale and raw each get an explanation of why they are refused; any other value gets the
  // general message.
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

}  // namespace

OccupancyMetadata parseOccupancyYaml(std::string_view text, const std::string& source) {
  // The byte order mark is stripped before parsing, and the source is made valid UTF-8 before it
  // appears in any message.
  return MetadataReader{withoutByteOrderMark(text), validUtf8(source)}.read();
}

}  // namespace dustwick::sim
