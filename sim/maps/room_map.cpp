#include "sim/maps/room_map.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>

#include "sim/base/input_error.hpp"
#include "sim/base/numbers.hpp"
#include "sim/base/text_file.hpp"
#include "sim/base/utf8.hpp"
#include "sim/maps/rooms_file.hpp"

namespace dustwick::sim {

namespace {

// The largest map, 8192 rows of 8192 cells with CR LF endings, with room for comments.
constexpr std::size_t kMaxMapBytes = 72u << 20;

// Light dust is what one pass at level 1 mostly picks up; heavy dust needs level 2 or several
// passes.
constexpr double kLightDust = 1.0;  // [dust units]
constexpr double kHeavyDust = 4.0;  // [dust units]

std::string describe(char c) {
  if (c >= 0x21 && c <= 0x7e) return std::string{"'"} + c + "'";
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(c));
  return hex;
}

class Parser {
 public:
  // The file name and the map's name go into the summary, JSON, SVG and messages, which are all
  // UTF-8, so both are made valid as they are stored. A byte-order mark before the first line is
  // an editor's habit, not part of the map; line and column numbers count from after it.
  Parser(std::string_view text, const std::string& source)
      : text_{withoutByteOrderMark(text)}, map_{} {
    map_.source = validUtf8(source);
    map_.name = map_.source;
  }

  RoomMap parse() {
    std::vector<std::string_view> rowTexts;
    std::vector<int> rowLines;
    int line = 0;
    for (const std::string_view row : splitLines(text_)) {
      ++line;
      if (!row.empty() && row.front() == ';') continue;
      if (!row.empty() && row.front() == '@') {
        directive(row, line);
        continue;
      }
      if (rowTexts.empty() && row.empty()) continue;  // blank lines before the map
      // Blank rows past the limit are kept in case they trail the map, so the count may be over it.
      if (static_cast<int>(rowTexts.size()) >= RoomMap::kMaxRows && !row.empty()) {
        fail(line, 1, "the map has more than " + std::to_string(RoomMap::kMaxRows) + " rows");
      }
      if (static_cast<int>(row.size()) > RoomMap::kMaxColumns) {
        fail(line, RoomMap::kMaxColumns + 1,
             "the row is longer than " + std::to_string(RoomMap::kMaxColumns) + " columns");
      }
      rowTexts.push_back(row);
      rowLines.push_back(line);
    }
    while (!rowTexts.empty() && rowTexts.back().empty()) {
      rowTexts.pop_back();
      rowLines.pop_back();
    }
    if (rowTexts.empty()) throw InputError{map_.source + ": the map has no rows"};

    map_.rows = static_cast<int>(rowTexts.size());
    for (auto r : rowTexts) map_.columns = std::max(map_.columns, static_cast<int>(r.size()));
    map_.cells.assign(static_cast<std::size_t>(map_.rows) * static_cast<std::size_t>(map_.columns),
                      Cell::Outside);
    for (int r = 0; r < map_.rows; ++r) {
      for (int c = 0; c < static_cast<int>(rowTexts[static_cast<std::size_t>(r)].size()); ++c) {
        cell(rowTexts[static_cast<std::size_t>(r)], c, r, rowLines[static_cast<std::size_t>(r)]);
      }
    }
    if (!haveStart_) throw InputError{map_.source + ": the map has no robot start (^ > v <)"};
    return std::move(map_);
  }

 private:
  // `what` may quote map text, which is in whatever encoding the map's author used.
  [[noreturn]] void fail(int line, int column, const std::string& what) const {
    throw InputError{map_.source + ":" + std::to_string(line) + ":" + std::to_string(column) +
                     ": " + validUtf8(what)};
  }

  void directive(std::string_view row, int line) {
    const std::size_t space = row.find(' ');
    const std::string_view word = row.substr(0, space);
    std::string_view value = space == std::string_view::npos ? "" : row.substr(space + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    const int valueColumn = static_cast<int>(row.size() - value.size()) + 1;
    if (word == "@name") {
      map_.name = validUtf8(value);
    } else if (word == "@cell") {
      const std::optional<LeadingNumber> number = leadingNumber(value);
      if (!number) fail(line, valueColumn, "expected a cell size in metres");
      const double size = number->value;
      if (number->length != value.size()) {
        fail(line, valueColumn + static_cast<int>(number->length),
             "unexpected text after the cell size");
      }
      if (!(size >= RoomMap::kMinCellSize && size <= RoomMap::kMaxCellSize)) {
        std::ostringstream range;
        range << "the cell size must lie between " << RoomMap::kMinCellSize << " and "
              << RoomMap::kMaxCellSize << " m";
        fail(line, valueColumn, range.str());
      }
      map_.cellSize = size;
    } else {
      fail(line, 1, "unknown directive '" + std::string{word} + "' (known: @cell, @name)");
    }
  }

  void cell(std::string_view rowText, int column, int row, int line) {
    const char ch = rowText[static_cast<std::size_t>(column)];
    Cell kind;
    switch (ch) {
      case ' ':
        kind = Cell::Outside;
        break;
      case '#':
        kind = Cell::Wall;
        break;
      case '%':
        kind = Cell::Furniture;
        break;
      case '.':
        kind = Cell::Floor;
        break;
      case ':':
        kind = Cell::LightDust;
        break;
      case '*':
        kind = Cell::HeavyDust;
        break;
      case '^':
      case '>':
      case 'v':
      case '<':
        start(ch, column, row, line);
        kind = Cell::Floor;
        break;
      default:
        // Past the start of the text a byte-order mark is only bytes, usually from files pasted
        // together; naming it saves a hunt for an invisible character.
        if (rowText.substr(static_cast<std::size_t>(column)).starts_with(kUtf8ByteOrderMark)) {
          fail(line, column + 1, "unknown cell character 0xEF (a UTF-8 byte-order mark?)");
        }
        fail(line, column + 1,
             "unknown cell character " + describe(ch) + " (known: # % . : * ^ > v < and space)");
    }
    map_.cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(map_.columns) +
               static_cast<std::size_t>(column)] = kind;
  }

  void start(char ch, int column, int row, int line) {
    if (haveStart_) {
      fail(line, column + 1,
           "a second robot start (the first is at " + std::to_string(map_.startLine) + ":" +
               std::to_string(map_.startTextColumn) + ")");
    }
    haveStart_ = true;
    map_.startColumn = column;
    map_.startRow = row;
    map_.startLine = line;
    map_.startTextColumn = column + 1;
    constexpr double pi = std::numbers::pi;
    map_.startHeading = ch == '>' ? 0.0 : ch == 'v' ? pi / 2 : ch == '<' ? pi : -pi / 2;
  }

  std::string_view text_;
  RoomMap map_;
  bool haveStart_ = false;
};

bool endsWithIgnoringCase(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  return std::equal(ending.begin(), ending.end(),
                    text.end() - static_cast<std::ptrdiff_t>(ending.size()), [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

// A grey image (PGM, plain or raw) or a PNG, by its name or its first bytes.
bool looksLikeImage(std::string_view path, std::string_view text) {
  const bool pgm = text.size() > 2 && text[0] == 'P' && (text[1] == '2' || text[1] == '5') &&
                   std::isspace(static_cast<unsigned char>(text[2]));
  return endsWithIgnoringCase(path, ".pgm") || endsWithIgnoringCase(path, ".png") || pgm ||
         text.starts_with("\x89PNG");
}

// An occupancy grid's image lies beside its YAML, and a folder of maps given whole (maps/homes/*)
// both: read as a text map the image would fail on some row far in, saying nothing useful.
void refuseImage(const std::string& path, std::string_view text) {
  if (!looksLikeImage(path, text)) return;
  std::string hint = "give the occupancy grid's YAML file that names it";
  std::error_code error;
  for (const char* ending : {".yaml", ".yml"}) {
    const auto yaml = std::filesystem::path{path}.replace_extension(ending);
    if (std::filesystem::is_regular_file(yaml, error)) {
      hint = "give the occupancy grid's YAML file beside it, " + validUtf8(yaml.string());
      break;
    }
  }
  throw InputError{validUtf8(path) + ": an image, not a map; " + hint};
}

// A map's rooms lie beside it, and a folder given whole brings them in too.
void refuseRoomsFile(const std::string& path) {
  if (!std::string_view{path}.ends_with(kRoomsEnding)) return;
  const std::string stem = path.substr(0, path.size() - kRoomsEnding.size());
  std::error_code error;
  for (const char* ending : {".map", ".yaml", ".yml"}) {
    if (std::filesystem::is_regular_file(stem + ending, error)) {
      throw RoomsGivenAsMapError{validUtf8(path) +
                                     ": the rooms of a map, not a map; give its map, " +
                                     validUtf8(stem + ending) + ", which finds them beside it",
                                 true};
    }
  }
  throw RoomsGivenAsMapError{
      validUtf8(path) + ": the rooms of a map, not a map; give its map, which finds them beside it",
      false};
}

}  // namespace

RoomMap parseRoomMap(std::string_view text, const std::string& source) {
  return Parser{text, source}.parse();
}

RoomMap loadRoomMap(const std::string& path) {
  refuseRoomsFile(path);
  const std::string text = readTextFile(path, kMaxMapBytes);
  refuseImage(path, text);
  return parseRoomMap(text, path);
}

double initialDust(Cell c) {
  return c == Cell::LightDust ? kLightDust : c == Cell::HeavyDust ? kHeavyDust : 0.0;
}

double initialDust(const RoomMap& map, int column, int row) {
  if (map.dust.empty()) return initialDust(map.at(column, row));
  return map.dust[static_cast<std::size_t>(row) * static_cast<std::size_t>(map.columns) +
                  static_cast<std::size_t>(column)];
}

}  // namespace dustwick::sim
