#include "sim/output/replay_page.hpp"

#include <nettle/base64.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <numbers>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/maps/map_frame.hpp"
#include "sim/output/replay_page_files.hpp"
#include "sim/output/report.hpp"
#include "sim/output/svg_parts.hpp"
#include "sim/run/report_lines.hpp"

namespace dustwick::sim {

namespace {

// The units the page's integers count in: fine enough that rounding to them is invisible at any
// zoom a screen allows, coarse enough that the deltas between poses mostly fit one or two bytes.
constexpr double kTimeUnit = 1e-4;     // [s] 0.1 ms: contacts fall between the 10 ms steps
constexpr double kLengthUnit = 1e-4;   // [m] 0.1 mm
constexpr double kHeadingUnit = 1e-4;  // [rad]

// Integers as LEB128 varints, signed ones zigzag-coded first, so that small deltas take a byte.
class Packer {
 public:
  void unsignedInt(std::uint64_t v) {
    while (v >= 0x80) {
      bytes_.push_back(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    bytes_.push_back(static_cast<std::uint8_t>(v));
  }
  void signedInt(std::int64_t v) {
    unsignedInt(v < 0 ? ~(static_cast<std::uint64_t>(v) << 1) : static_cast<std::uint64_t>(v) << 1);
  }
  std::string base64() const {
    std::string text(BASE64_ENCODE_RAW_LENGTH(bytes_.size()), '\0');
    base64_encode_raw(text.data(), bytes_.size(), bytes_.data());
    return text;
  }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

std::int64_t units(double value, double unit) {
  return static_cast<std::int64_t>(std::llround(value / unit));
}

// The map's cells row by row, as runs of one kind: (kind, length) pairs.
std::string packMap(const RoomMap& map) {
  Packer p;
  const std::size_t total = map.cells.size();
  std::size_t i = 0;
  while (i < total) {
    std::size_t end = i + 1;
    while (end < total && map.cells[end] == map.cells[i]) ++end;
    p.unsignedInt(static_cast<std::uint64_t>(map.cells[i]));
    p.unsignedInt(end - i);
    i = end;
  }
  return p.base64();
}

// Time, x, y and heading of each pose as deltas from the one before.
std::string packPoses(const std::vector<ReplayPose>& poses) {
  Packer p;
  std::int64_t t = 0, x = 0, y = 0, h = 0;
  for (const ReplayPose& pose : poses) {
    const std::int64_t nt = units(pose.time, kTimeUnit), nx = units(pose.x, kLengthUnit),
                       ny = units(pose.y, kLengthUnit), nh = units(pose.heading, kHeadingUnit);
    p.signedInt(nt - t);
    p.signedInt(nx - x);
    p.signedInt(ny - y);
    p.signedInt(nh - h);
    t = nt, x = nx, y = ny, h = nh;
  }
  return p.base64();
}

// Each pose as the summary would print it (report.hpp's PrintedPose), as deltas: x and y in
// centimetres, the heading in whole degrees counted on past 360 as the robot turns, so that the
// page can count between two poses. At a recorded pose the page shows exactly these numbers.
std::string packPrintedPoses(const RoomMap& map, const std::vector<ReplayPose>& poses) {
  Packer p;
  std::int64_t x = 0, y = 0, h = 0;
  for (const ReplayPose& pose : poses) {
    const PrintedPose printed = printedPose(map, {pose.x, pose.y, pose.worldHeading});
    // The turn of the printed degrees nearest the unwrapped heading in the file's frame.
    const double unwrapped =
        toFileFrame(map, {pose.x, pose.y, pose.heading}).heading * 180.0 / std::numbers::pi;
    const std::int64_t degrees =
        printed.headingDegrees +
        360 * static_cast<std::int64_t>(
                  std::llround((unwrapped - static_cast<double>(printed.headingDegrees)) / 360.0));
    p.signedInt(printed.xCentimetres - x);
    p.signedInt(printed.yCentimetres - y);
    p.signedInt(degrees - h);
    x = printed.xCentimetres, y = printed.yCentimetres, h = degrees;
  }
  return p.base64();
}

// Each covered cell as the time since the one before, then its index (row * columns + column)
// less the one before, doubled, plus one when it belongs to the reachable floor.
std::string packCells(const std::vector<ReplayCell>& cells, int columns) {
  Packer p;
  std::int64_t t = 0, index = 0;
  for (const ReplayCell& c : cells) {
    const std::int64_t nt = units(c.time, kTimeUnit);
    const std::int64_t ni = static_cast<std::int64_t>(c.row) * columns + c.column;
    p.signedInt(nt - t);
    p.signedInt((ni - index) * 2 + (c.reachable ? 1 : 0));
    t = nt, index = ni;
  }
  return p.base64();
}

// How a cell's dust shows, as in the SVG picture: 0 none (or an obstacle), 1 light, 2 heavy.
int dustShade(float dust) {
  return dust <= 0 ? 0 : dust > svg::kHeavyDustThreshold ? 2 : 1;
}

// The shade of every cell at the start, row by row, as runs: (shade, length) pairs.
std::string packDustAtStart(const RoomMap& map) {
  Packer p;
  int shade = -1;
  std::uint64_t length = 0;
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      const int s =
          isObstacle(map.at(c, r)) ? 0 : dustShade(static_cast<float>(initialDust(map, c, r)));
      if (s != shade && length > 0) {
        p.unsignedInt(static_cast<std::uint64_t>(shade));
        p.unsignedInt(length);
        length = 0;
      }
      shade = s;
      ++length;
    }
  }
  if (length > 0) {
    p.unsignedInt(static_cast<std::uint64_t>(shade));
    p.unsignedInt(length);
  }
  return p.base64();
}

// Each change of a cell's shade as the time since the one before, its index less the one before
// and its new shade. A cell's dust falls linearly while it is under the body, so the moment heavy
// dust becomes light is where that line passes the threshold.
std::string packDustChanges(const RoomMap& map, const std::vector<ReplayDust>& falls) {
  struct Change {
    double time;
    std::int64_t index;
    int shade;
  };
  std::vector<Change> changes;
  for (const ReplayDust& f : falls) {
    if (isObstacle(map.at(f.column, f.row))) continue;
    const int before = dustShade(f.before), after = dustShade(f.after);
    const std::int64_t index = static_cast<std::int64_t>(f.row) * map.columns + f.column;
    if (before == 2 && after < 2) {
      const double share = (f.before - svg::kHeavyDustThreshold) / (f.before - f.after);
      changes.push_back({f.from + (f.until - f.from) * share, index, 1});
    }
    if (before > 0 && after == 0) changes.push_back({f.until, index, 0});
  }
  std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
    return a.time != b.time ? a.time < b.time : a.index < b.index;
  });
  Packer p;
  std::int64_t t = 0, index = 0;
  for (const Change& c : changes) {
    const std::int64_t nt = units(c.time, kTimeUnit);
    p.signedInt(nt - t);
    p.signedInt(c.index - index);
    p.unsignedInt(static_cast<std::uint64_t>(c.shade));
    t = nt, index = c.index;
  }
  return p.base64();
}

// The dust removed as the summary prints it, in tenths of a percent, at the start and wherever
// that figure changes: the time since the entry before and the change of the figure.
std::string packDustRemoved(double initialDust, const std::vector<ReplayDustLeft>& totals) {
  Packer p;
  std::int64_t t = 0, shown = 0;
  bool first = true;
  for (const ReplayDustLeft& total : totals) {
    const std::int64_t now = printedDustRemoved(initialDust, total.left);
    if (!first && now == shown) continue;
    const std::int64_t nt = units(total.time, kTimeUnit);
    p.signedInt(nt - t);
    p.signedInt(now - shown);
    t = nt, shown = now, first = false;
  }
  return p.base64();
}

// Each report line as its place in the table of meanings (lines the table lacks follow it, in
// `unknown`), then the time since the line before.
std::string packLines(const std::vector<ReplayLine>& lines, nlohmann::json& unknown) {
  Packer p;
  std::int64_t t = 0;
  for (const ReplayLine& line : lines) {
    std::size_t code = 0;
    while (code < kReportLineMeanings.size() && kReportLineMeanings[code].line != line.text) {
      ++code;
    }
    if (code == kReportLineMeanings.size()) {
      auto known = std::find(unknown.begin(), unknown.end(), line.text);
      code += static_cast<std::size_t>(known - unknown.begin());
      if (known == unknown.end()) unknown.push_back(line.text);
    }
    const std::int64_t nt = units(line.time, kTimeUnit);
    p.unsignedInt(code);
    p.signedInt(nt - t);
    t = nt;
  }
  return p.base64();
}

// JSON inside a <script> element: "</script" would end the element, and "<!--" would change how
// the browser looks for its end. '<' can only stand inside a JSON string, where \u003c means it.
std::string scriptSafe(const std::string& json) {
  std::string safe;
  safe.reserve(json.size());
  for (const char c : json) {
    if (c == '<') {
      safe += "\\u003c";
    } else {
      safe.push_back(c);
    }
  }
  return safe;
}

// What the page's script reads: the run packed small, with what it needs to draw and explain it.
nlohmann::json runData(const RoomRun& run, const SvgCaption& caption, const std::string& summary) {
  const RoomWorld& world = run.world;
  const RoomMap& map = world.map();
  const ReplayRecord& replay = run.replay;
  double endTime = run.result.endTime;
  if (!replay.lines.empty()) endTime = std::max(endTime, replay.lines.back().time);
  if (!replay.poses.empty()) endTime = std::max(endTime, replay.poses.back().time);

  nlohmann::json meanings = nlohmann::json::array();
  for (const auto& entry : kReportLineMeanings) {
    meanings.push_back({std::string{entry.line}, std::string{entry.meaning}});
  }
  nlohmann::json unknownLines = nlohmann::json::array();
  nlohmann::json data;
  data["name"] = map.name;
  data["source"] = map.source;
  data["options"] = caption.options;
  data["outcome"] = caption.outcome;
  data["stuck"] = run.result.stuck;
  data["summary"] = summary;
  data["columns"] = map.columns;
  data["rows"] = map.rows;
  data["cellSize"] = map.cellSize;
  data["diameter"] = run.params.diameter;
  // The page draws in the room's frame, as the SVG picture does, and prints positions in the
  // frame of the map's file, as the summary does.
  data["frame"] = {
      {"x", map.frame.x}, {"y", map.frame.y}, {"yaw", map.frame.yaw}, {"yUp", map.frame.yUp}};
  data["reachableCells"] = world.counters().reachableCells;
  data["endTime"] = endTime;
  data["units"] = {{"time", kTimeUnit}, {"length", kLengthUnit}, {"heading", kHeadingUnit}};
  data["colours"] = {{"wall", svg::kWallColour},
                     {"furniture", svg::kFurnitureColour},
                     {"floor", svg::kFloorColour},
                     {"covered", svg::kPassColours[1]},
                     {"coverageLine", svg::kPassColours[3]},
                     {"lightDust", svg::kLightDustColour},
                     {"heavyDust", svg::kHeavyDustColour}};
  data["map"] = packMap(map);
  data["poses"] = packPoses(replay.poses);
  data["printedPoses"] = packPrintedPoses(map, replay.poses);
  // Dust: how each cell shows over time, and the share removed as the summary prints it, from
  // the world's own total at the end of every motor command that took some.
  if (world.counters().initialDust > 0) {
    data["dust"] = {{"units", fixedText(world.counters().initialDust, 1)},
                    {"start", packDustAtStart(map)},
                    {"changes", packDustChanges(map, replay.dust)},
                    {"removed", packDustRemoved(world.counters().initialDust, replay.dustLeft)}};
  } else {
    data["dust"] = nullptr;
  }
  data["cells"] = packCells(replay.covered, map.columns);
  data["lines"] = packLines(replay.lines, unknownLines);
  data["meanings"] = meanings;
  // Which lines the page counts, by their place in the table, as the summary counts them.
  auto codeOf = [](std::string_view line) {
    return std::find_if(kReportLineMeanings.begin(), kReportLineMeanings.end(),
                        [&](const auto& entry) { return entry.line == line; }) -
           kReportLineMeanings.begin();
  };
  data["turnCodes"] = {codeOf(Motors::kTurnLeftLine), codeOf(Motors::kTurnRightLine)};
  data["backOffCode"] = codeOf(Motors::kBackOffLine);
  data["unknownLines"] = unknownLines;
  return data;
}

struct Slot {
  std::string_view name;
  std::string_view text;
};

// The page with each {{name}} replaced by its slot's text. Only the page itself is searched, so
// text from the run that looks like a slot (a map named "{{script}}") stays as it is.
std::string fillSlots(std::string_view page, std::initializer_list<Slot> slots) {
  std::string filled;
  std::size_t from = 0;
  for (std::size_t open = page.find("{{"); open != std::string_view::npos;
       open = page.find("{{", from)) {
    const std::size_t close = page.find("}}", open);
    if (close == std::string_view::npos) break;
    const std::string_view name = page.substr(open + 2, close - open - 2);
    const auto slot =
        std::find_if(slots.begin(), slots.end(), [&](const Slot& s) { return s.name == name; });
    if (slot == slots.end())
      throw std::logic_error{"the replay page has no text for {{" + std::string{name} + "}}"};
    filled += page.substr(from, open - from);
    filled += slot->text;
    from = close + 2;
  }
  filled += page.substr(from);
  return filled;
}

}  // namespace

std::string renderReplayPage(const RoomRun& run, const SvgCaption& caption,
                             const std::string& summary) {
  const RoomMap& map = run.world.map();
  const std::string json =
      scriptSafe(runData(run, caption, summary)
                     .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  const std::string title =
      svg::escapeXml("dustwick-sim replay: " + map.name + " (" + map.source + ")");
  return fillSlots(replay_page::kPageHtml, {{"title", title},
                                            {"style", replay_page::kStyleCss},
                                            {"run-data", json},
                                            {"script", replay_page::kScriptJs}});
}

}  // namespace dustwick::sim
