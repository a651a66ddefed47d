/*
 * Reads a map's rooms file (YAML with one key, rooms, listing rooms by name and polygon) and
 * places those rooms on the map's grid. RoomsReader walks the parsed document, checking each room
 * in file order; each fault throws InputError at its line and column. Only after every room has
 * read does requireNoOverlap compare them pairwise. placeRooms then turns each outline from the
 * file's frame into the room's and refuses any vertex off the map. It lists the cells whose
 * centres the room holds and sets the room's bit in `touching` on those cells and on the cells
 * around its edges.
 */
#include "sim/maps/rooms_file.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

#include "sim/base/input_error.hpp"
#include "sim/base/numbers.hpp"
#include "sim/base/text_file.hpp"
#include "sim/base/utf8.hpp"
#include "sim/maps/map_frame.hpp"
#include "sim/maps/yaml_document.hpp"

namespace dustwick::sim {

namespace {

// 16 MiB: the most readTextFile is allowed to read of a rooms file.
constexpr std::size_t kMaxRoomsBytes = 16u << 20;
// Coordinates beyond this [m] are no room of a map, and would only invite overflow.
constexpr double kFar = 1e6;
// Two rooms that share less than this [m2] only touch: the rest is rounding.
constexpr double kOverlapArea = 1e-9;

// Two decimals, for the map's extent in the off-the-map message: 3.14159 gives "3.14".
std::string metres(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Parsing is done by document_ on construction; read() does the checking and may be called once
// per reader. Every check ends in fail, so the first fault stops the read.
class RoomsReader {
 public:
  RoomsReader(std::string_view text, const std::string& source)
      : source_{source}, document_{text, source} {}

  RoomsFile read() {
    yaml_node_t* root = document_.root();
    if (!root || root->type != YAML_MAPPING_NODE) {
      throw InputError{source_ + ": expected a YAML mapping with the key rooms"};
    }
    yaml_node_t* rooms = nullptr;
    // forEachKey already refuses a second rooms key, so `rooms` is set at most once here.
    forEachKey(root, [&](const std::string& key, yaml_node_t* keyNode, yaml_node_t* value) {
      if (key != "rooms") {
        fail(keyNode, "unknown key '" + key + "'; a rooms file has the one key rooms");
      }
      rooms = value;
    });
    if (!rooms) throw InputError{source_ + ": the key 'rooms' is missing"};
    // An empty list has start == top; it is refused like a list of the wrong type.
    if (rooms->type != YAML_SEQUENCE_NODE ||
        rooms->data.sequence.items.start == rooms->data.sequence.items.top) {
      fail(rooms, "rooms: expected a list of rooms, each with a name and a polygon");
    }
    RoomsFile file{.source = source_};
    for (auto* item = rooms->data.sequence.items.start; item < rooms->data.sequence.items.top;
         ++item) {
      // Tested before the push, so exactly kMaxRooms rooms pass and one more fails.
      if (file.rooms.size() == kMaxRooms) {
        fail(rooms, "rooms: at most " + std::to_string(kMaxRooms) + " rooms");
      }
      // `file` holds the rooms read so far, against which roomName checks for a repeated name.
      file.rooms.push_back(room(document_.node(*item), file));
    }
    requireNoOverlap(file);
    return file;
  }

 private:
  // Calls `f` with each key of a mapping, refusing keys that are not plain text or come twice.
  template <class F>
  void forEachKey(yaml_node_t* mapping, F f) {
    // Keys seen so far in this mapping, searched linearly for a repeat.
    std::vector<std::string> seen;
    for (auto* pair = mapping->data.mapping.pairs.start; pair < mapping->data.mapping.pairs.top;
         ++pair) {
      yaml_node_t* key = document_.node(pair->key);
      yaml_node_t* value = document_.node(pair->value);
      if (!key || !value) continue;
      if (key->type != YAML_SCALAR_NODE) fail(key, "expected a key");
      const std::string name = validUtf8(scalarText(key));
      if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
        fail(key, "the key '" + name + "' is given twice");
      }
      seen.push_back(name);
      f(name, key, value);
    }
  }

  RoomOutline room(yaml_node_t* node, const RoomsFile& file) {
    if (!node || node->type != YAML_MAPPING_NODE) {
      fail(node, "expected a room: a mapping with a name and a polygon");
    }
    // libyaml marks count from 0; the 1-based place goes into later messages such as the overlap
    // report.
    RoomOutline r{.line = static_cast<int>(node->start_mark.line + 1),
                  .column = static_cast<int>(node->start_mark.column + 1)};
    yaml_node_t *name = nullptr, *polygon = nullptr;
    forEachKey(node, [&](const std::string& key, yaml_node_t* keyNode, yaml_node_t* value) {
      if (key == "name") {
        name = value;
      } else if (key == "polygon") {
        polygon = value;
      } else {
        fail(keyNode, "unknown key '" + key + "'; a room has the keys name and polygon");
      }
    });
    if (!name) fail(node, "a room without a name; give each room name: and polygon:");
    // The name is read before the polygon is looked for, so that faults in the polygon can name
    // the room.
    r.name = roomName(name, file);
    if (!polygon) fail(node, "room '" + r.name + "': the key 'polygon' is missing");
    readPolygon(polygon, r);
    return r;
  }

  std::string roomName(yaml_node_t* node, const RoomsFile& file) const {
    if (node->type != YAML_SCALAR_NODE) fail(node, "name: expected the room's name");
    // The length limit below is counted on these raw bytes, not on the cleaned name.
    const std::string raw = scalarText(node);
    const std::string name = oneLine(validUtf8(raw));
    if (name.empty() || name.find_first_not_of(' ') == std::string::npos) {
      fail(node, "name: expected the room's name, got nothing");
    }
    if (raw.size() > kMaxRoomNameBytes) {
      fail(node, "name: at most " + std::to_string(kMaxRoomNameBytes) + " bytes, got " +
                     std::to_string(raw.size()));
    }
    // Any difference between the cleaned name and the raw text refuses the name rather than
    // storing an altered one. The empty check comes first, so a blank name is reported as nothing.
    if (name != raw) fail(node, "name: '" + name + "' holds a line break or a control character");
    // Only earlier rooms are compared, so the message points back to the first room with this
    // name.
    for (const auto& other : file.rooms) {
      if (other.name == name) {
        fail(node, "room '" + name + "' is named twice (first at line " +
                       std::to_string(other.line) + ")");
      }
    }
    return name;
  }

  void readPolygon(yaml_node_t* node, RoomOutline& r) const {
    const std::string what = "room '" + r.name + "': polygon: ";
    if (node->type != YAML_SEQUENCE_NODE) {
      fail(node, what + "expected a list of vertices [x, y] in metres");
    }
    for (auto* item = node->data.sequence.items.start; item < node->data.sequence.items.top;
         ++item) {
      // Tested before the push: kMaxRoomVertices vertices pass, one more fails.
      if (r.polygon.size() == kMaxRoomVertices) {
        fail(node, what + "at most " + std::to_string(kMaxRoomVertices) + " vertices");
      }
      const yaml_node_t* vertex = document_.node(*item);
      if (!vertex || vertex->type != YAML_SEQUENCE_NODE ||
          vertex->data.sequence.items.top - vertex->data.sequence.items.start != 2) {
        // A vertex node that doesn't resolve leaves the polygon node to place the message.
        fail(vertex ? vertex : node, what + "expected a vertex [x, y], two numbers in metres");
      }
      const double x = number(document_.node(vertex->data.sequence.items.start[0]), what, vertex);
      const double y = number(document_.node(vertex->data.sequence.items.start[1]), what, vertex);
      r.polygon.push_back({x, y});
      // One place per vertex, at the same index as in polygon, so placeRooms can point to the
      // vertex that lies off the map.
      r.vertexPlaces.emplace_back(vertex->start_mark.line + 1, vertex->start_mark.column + 1);
    }
    if (r.polygon.size() < 3) {
      fail(node, what + "expected at least 3 vertices, got " + std::to_string(r.polygon.size()));
    }
    if (const auto fault = outlineFault(r.polygon)) {
      if (fault->repeated) {
        // Indices become 1-based in messages: a repeat found at index 2 reads "vertex 3".
        fail(node,
             what + "vertex " + std::to_string(fault->second + 1) + " repeats the one before it");
      }
      fail(node, what + "the outline crosses or touches itself (edges " +
                     std::to_string(fault->first + 1) + " and " +
                     std::to_string(fault->second + 1) +
                     ", edge k running from vertex k to the next)");
    }
    // Only an exact zero is refused here; outlines already passed the self-touch test.
    if (signedArea(r.polygon) == 0) fail(node, what + "the outline encloses no area");
  }

  double number(const yaml_node_t* node, const std::string& what, const yaml_node_t* vertex) const {
    if (!node || node->type != YAML_SCALAR_NODE) {
      fail(vertex, what + "expected a vertex [x, y], two numbers in metres");
    }
    const std::string text = scalarText(node);
    std::string_view digits = text;
    // One leading '+' is dropped before finiteNumber, so "+1.5" reads as 1.5.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    const std::optional<double> value = finiteNumber(digits);
    if (!value) fail(node, what + "expected a number, got '" + validUtf8(text) + "'");
    // kFar is 1e6, the 1000000 m of the message.
    if (std::abs(*value) > kFar) fail(node, what + "each coordinate must lie within 1000000 m");
    return *value;
  }

  // Each pair is tested once (j < i), and the fault is reported at the later room b. The box test
  // spares sharedArea for rooms far apart. An overlap within kOverlapArea counts as touching.
  void requireNoOverlap(const RoomsFile& file) const {
    for (std::size_t i = 0; i < file.rooms.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        const RoomOutline &a = file.rooms[j], &b = file.rooms[i];
        if (!boxesOverlap(a.polygon, b.polygon)) continue;
        const double shared = sharedArea(a.polygon, b.polygon);
        if (shared <= kOverlapArea) continue;
        char area[64];
        std::snprintf(area, sizeof area, "%.4g", shared);
        throw InputError{source_ + ":" + std::to_string(b.line) + ":" + std::to_string(b.column) +
                         ": rooms '" + a.name + "' and '" + b.name + "' overlap (" + area +
                         " m2 lies in both); a place belongs to one room at most"};
      }
    }
  }

  // Comparisons are strict, so boxes that only meet along a line count as apart: rooms spanning x
  // 0 to 3 and 3 to 5 fail 3 < 3 and skip sharedArea. p[0] exists because every outline has at
  // least 3 vertices.
  static bool boxesOverlap(const Polygon& a, const Polygon& b) {
    auto box = [](const Polygon& p) {
      double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
      for (const Vertex& v : p) {
        x0 = std::min(x0, v.x);
        x1 = std::max(x1, v.x);
        y0 = std::min(y0, v.y);
        y1 = std::max(y1, v.y);
      }
      return std::array<double, 4>{x0, x1, y0, y1};
    };
    const auto ba = box(a), bb = box(b);
    return ba[0] < bb[1] && bb[0] < ba[1] && ba[2] < bb[3] && bb[2] < ba[3];
  }

  // Without a node the message has the file name only, no line or column.
  [[noreturn]] void fail(const yaml_node_t* node, const std::string& what) const {
    if (!node) throw InputError{source_ + ": " + oneLine(what)};
    throw InputError{yamlPlace(source_, node->start_mark) + oneLine(what)};
  }

  std::string source_;
  // The const checks above look nodes up through document_.node, hence mutable.
  mutable YamlDocument document_;
};

}  // namespace

// Only the first matching ending is replaced, case-sensitively: "home.yaml" becomes "home" plus
// kRoomsEnding. Any other path gets kRoomsEnding appended whole.
std::string roomsPathFor(const std::string& mapPath) {
  for (const char* ending : {".map", ".yaml", ".yml"}) {
    if (mapPath.ends_with(ending)) {
      return mapPath.substr(0, mapPath.size() - std::string_view{ending}.size()) +
             std::string{kRoomsEnding};
    }
  }
  return mapPath + std::string{kRoomsEnding};
}

RoomsFile parseRoomsYaml(std::string_view text, const std::string& source) {
  // As for a map, a leading byte-order mark is dropped and the source name made valid UTF-8 before
  // any message can quote it.
  return RoomsReader{withoutByteOrderMark(text), validUtf8(source)}.read();
}

RoomsFile loadRoomsFile(const std::string& path) {
  return parseRoomsYaml(readTextFile(path, kMaxRoomsBytes), path);
}

namespace {

// Sets `bit` on every cell that the edge a-b passes through, and on the cells around them.
void markEdge(MapRooms& rooms, Vertex a, Vertex b, std::uint8_t bit) {
  // For each row strip the edge crosses, the x range of its stretch in that strip gives the
  // columns, and every such cell is marked with its 3 x 3 neighbourhood. The clamping in mark also
  // absorbs vertices on the map's border: a vertex at y = height gives r = rows, of which only row
  // rows - 1 is marked. For example, at 0.05 m, an edge from (0.12, 0.02) to (0.12, 0.13) spans
  // rows 0 to 2 in column 2 and marks columns 1 to 3 of rows 0 to 3.
  const double cell = rooms.cellSize;
  auto mark = [&](int c, int r) {
    for (int rr = std::max(0, r - 1); rr <= std::min(rooms.rows - 1, r + 1); ++rr) {
      for (int cc = std::max(0, c - 1); cc <= std::min(rooms.columns - 1, c + 1); ++cc) {
        rooms.touching[static_cast<std::size_t>(rr) * static_cast<std::size_t>(rooms.columns) +
                       static_cast<std::size_t>(cc)] |= bit;
      }
    }
  };
  const double top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
  const int r0 = static_cast<int>(std::floor(top / cell));
  const int r1 = static_cast<int>(std::floor(bottom / cell));
  for (int r = r0; r <= r1; ++r) {
    // The stretch of the edge within the row's strip, and the columns it spans there.
    double x0 = a.x, x1 = b.x;
    // A horizontal edge lies in one strip and its full x range is used, which also avoids dividing
    // by zero.
    if (a.y != b.y) {
      const double y0 = std::max(top, r * cell), y1 = std::min(bottom, (r + 1) * cell);
      x0 = a.x + (y0 - a.y) * (b.x - a.x) / (b.y - a.y);
      x1 = a.x + (y1 - a.y) * (b.x - a.x) / (b.y - a.y);
    }
    const int c0 = static_cast<int>(std::floor(std::min(x0, x1) / cell));
    const int c1 = static_cast<int>(std::floor(std::max(x0, x1) / cell));
    for (int c = c0; c <= c1; ++c) mark(c, r);
  }
}

}  // namespace

MapRooms placeRooms(const RoomsFile& file, const RoomMap& map) {
  const double width = map.columns * map.cellSize, height = map.rows * map.cellSize;
  // Rounding in the frame's turn must not push a vertex drawn on the map's edge outside it.
  const double slack = 1e-9 * (1 + width + height);
  MapRooms placed{.source = file.source,
                  .columns = map.columns,
                  .rows = map.rows,
                  .cellSize = map.cellSize,
                  .touching = std::vector<std::uint8_t>(map.cells.size())};
  std::vector<double> xs;
  for (const RoomOutline& r : file.rooms) {
    MapRoom room{.name = r.name, .line = r.line, .column = r.column};
    for (std::size_t k = 0; k < r.polygon.size(); ++k) {
      const Vertex v = r.polygon[k];
      const Pose p = fromFileFrame(map.frame, {v.x, v.y, 0});
      if (p.x < -slack || p.y < -slack || p.x > width + slack || p.y > height + slack) {
        // Unturned, the map is a box in the file's frame too, and its extent says where to draw.
        const Pose a = toFileFrame(map.frame, {0, 0, 0});
        const Pose b = toFileFrame(map.frame, {width, height, 0});
        std::string extent;
        if (map.frame.yaw == 0) {
          extent = ", which spans x " + metres(std::min(a.x, b.x)) + " to " +
                   metres(std::max(a.x, b.x)) + " m and y " + metres(std::min(a.y, b.y)) + " to " +
                   metres(std::max(a.y, b.y)) + " m";
        }
        throw InputError{file.source + ":" + std::to_string(r.vertexPlaces[k].first) + ":" +
                         std::to_string(r.vertexPlaces[k].second) + ": room '" + r.name +
                         "': the vertex (" + exactNumber(v.x) + ", " + exactNumber(v.y) +
                         ") lies outside the map" + extent};
      }
      room.outline.push_back({p.x, p.y});
    }
    double top = room.outline[0].y, bottom = top;
    for (const Vertex& v : room.outline) {
      top = std::min(top, v.y);
      bottom = std::max(bottom, v.y);
    }
    // One spare row above, and ceil below, widen the scan only by rows whose centres miss the
    // outline, which yield no pairs.
    const int r0 = std::max(0, static_cast<int>(std::floor(top / map.cellSize)) - 1);
    const int r1 = std::min(map.rows - 1, static_cast<int>(std::ceil(bottom / map.cellSize)));
    for (int row = r0; row <= r1; ++row) {
      crossingsAt(room.outline, (row + 0.5) * map.cellSize, xs);
      for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
        // The columns whose centres lie in [xs[k], xs[k + 1]), decided as holdsPoint decides.
        auto centre = [&](int c) { return (c + 0.5) * map.cellSize; };
        // Both bounds start a column wide of the estimate and are walked in to the exact half-open
        // test. At 0.05 m with xs = [0.10, 0.20): from starts at 1 (centre 0.075 < 0.10) and walks
        // to 2. to starts at 5 and walks down to 3 (centre 0.175 < 0.20), giving columns 2 to 3.
        int from = std::max(0, static_cast<int>(std::ceil(xs[k] / map.cellSize - 0.5)) - 1);
        while (from < map.columns && centre(from) < xs[k]) ++from;
        int to =
            std::min(map.columns - 1, static_cast<int>(std::floor(xs[k + 1] / map.cellSize)) + 1);
        while (to >= 0 && centre(to) >= xs[k + 1]) --to;
        // A pair narrower than a cell may hold no centre and adds no span.
        if (from <= to) room.cells.push_back({row, from, to});
      }
    }
    // Rooms share bits past eight: rooms 0 and 8 both set bit 0, so a bit tells rooms apart only
    // among neighbours.
    const auto bit = static_cast<std::uint8_t>(1u << (placed.rooms.size() % 8));
    for (const CellSpan& span : room.cells) {
      for (int c = span.from; c <= span.to; ++c) {
        placed.touching[static_cast<std::size_t>(span.row) * static_cast<std::size_t>(map.columns) +
                        static_cast<std::size_t>(c)] |= bit;
      }
    }
    // Cells whose centres fall outside the room but which the outline crosses, and their
    // neighbours, carry its bit too.
    for (std::size_t k = 0; k < room.outline.size(); ++k) {
      markEdge(placed, room.outline[k], room.outline[(k + 1) % room.outline.size()], bit);
    }
    // Pushed last, since the bit above is taken from the count of rooms placed before this one.
    placed.rooms.push_back(std::move(room));
  }
  return placed;
}

}  // namespace dustwick::sim
