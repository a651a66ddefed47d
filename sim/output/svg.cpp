#include "sim/output/svg.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/output/report.hpp"

namespace dustwick::sim {

namespace {

// Layout, in SVG user units (pixels when the file is shown at its natural size).
constexpr double kMargin = 20;
constexpr double kPixelsPerMetre = 100;
constexpr double kMaxRoomPixels = 1600;  // a large map is shrunk to fit this, both ways
constexpr double kMinWidth = 660;        // room for the title, legend and chart of a tiny map
constexpr double kLineHeight = 18;
constexpr double kChartPlotHeight = 160;
constexpr int kPathChunks = 32;

// Text widths are estimated, since the document cannot measure its own fonts: these are a little
// above the average advance of the generic families at 12 px, so estimates err on the wide side.
constexpr double kSansCharWidth = 6.6;
constexpr double kMonoCharWidth = 7.3;

constexpr const char* kWallColour = "#2e2e2e";
constexpr const char* kFurnitureColour = "#a3a3a3";
constexpr const char* kFloorColour = "#fbf8f1";
constexpr std::array<const char*, 4> kPassColours{"#deebf7", "#b5d3ec", "#86b7de", "#5793c9"};
constexpr const char* kLightDustColour = "#f0c419";
constexpr const char* kHeavyDustColour = "#b5520b";
// Dust left above this on a cell shows as heavy (a light-dust cell starts at 1 unit).
constexpr float kHeavyDustThreshold = 1.0f;
constexpr const char* kStartColour = "#1a9641";
constexpr const char* kEndColour = "#111111";
constexpr const char* kStuckColour = "#d7191c";
constexpr const char* kCurveColour = "#2166ac";

// The path's colours, early to late: a purple-to-orange ramp that stands out both on plain floor
// and on the blue of cleaned floor, and whose ends differ in lightness as well as hue.
constexpr std::array<std::array<double, 3>, 5> kTimeRamp{{
    {45, 17, 96},
    {114, 31, 129},
    {183, 55, 121},
    {241, 96, 93},
    {253, 165, 95},
}};

// Fixed-point text with at most `decimals` decimals and no trailing zeros. snprintf in the "C"
// locale, which the simulator never changes, so the same run always gives the same bytes.
std::string num(double value, int decimals = 2) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  std::string s = text;
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::string percent(double fraction) {
  return num(100 * fraction, 1);
}

// Text for an XML attribute or element: the markup characters escaped, control characters that
// XML 1.0 forbids and bytes that are not UTF-8 replaced. Map names and options come from the user
// and may hold anything.
std::string escapeXml(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      switch (byte) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&apos;";
          break;
        case '\t':
        case '\n':
        case '\r':
          out += ' ';
          break;
        default:
          if (byte < 0x20 || byte == 0x7f)
            out += kReplacement;
          else
            out += static_cast<char>(byte);
      }
      ++i;
      continue;
    }
    // A multi-byte sequence: accept only well-formed, shortest-form UTF-8 of a character XML
    // allows (no surrogates, no U+FFFE or U+FFFF).
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
      if (byte == 0xE0) low = 0xA0;
      if (byte == 0xED) high = 0x9F;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
      if (byte == 0xF0) low = 0x90;
      if (byte == 0xF4) high = 0x8F;
    }
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
    }
    if (valid && length == 3 && byte == 0xEF && text[i + 1] == '\xBF' &&
        (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
      valid = false;
    }
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += kReplacement;
      ++i;
    }
  }
  return out;
}

// "MM:SS", or "H:MM:SS" from an hour on: short enough for axis ticks and the legend.
std::string shortClock(double seconds) {
  const long total = std::lround(std::max(0.0, seconds));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%02ld:%02ld", total / 60, total % 60);
  }
  return text;
}

std::string rampColour(double t) {
  t = std::clamp(t, 0.0, 1.0) * static_cast<double>(kTimeRamp.size() - 1);
  const auto k = std::min(static_cast<std::size_t>(t), kTimeRamp.size() - 2);
  const double f = t - static_cast<double>(k);
  char text[8];
  int channel[3];
  for (std::size_t i = 0; i < 3; ++i) {
    channel[i] = static_cast<int>(
        std::lround(kTimeRamp[k][i] + f * (kTimeRamp[k + 1][i] - kTimeRamp[k][i])));
  }
  std::snprintf(text, sizeof text, "#%02x%02x%02x", channel[0], channel[1], channel[2]);
  return text;
}

// Splits text at spaces into lines of at most `width` characters (longer words are cut).
std::vector<std::string> wrap(const std::string& text, std::size_t width) {
  width = std::max<std::size_t>(width, 10);
  std::vector<std::string> lines;
  std::string current;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    start = end + 1;
    while (word.size() > width) {
      if (!current.empty()) lines.push_back(std::move(current));
      current.clear();
      lines.push_back(word.substr(0, width));
      word.erase(0, width);
    }
    if (!current.empty() && current.size() + 1 + word.size() > width) {
      lines.push_back(std::move(current));
      current.clear();
    }
    if (!current.empty()) current += ' ';
    current += word;
  }
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

// A rectangle of equal cells, in cells.
struct Block {
  int column, row, width, height, kind;
};

// Merges runs of equal cells along each row, and stacks a run onto the one above when it spans
// exactly the same columns: a wall or a piece of furniture becomes one rectangle, and the floor
// of a plain room a handful, instead of one per cell.
std::vector<Block> blocks(int columns, int rows, const std::function<int(int, int)>& kindAt) {
  std::vector<Block> result;
  std::map<std::pair<int, int>, std::size_t> open,
      next;  // (column, width) -> block on the row above
  for (int r = 0; r < rows; ++r) {
    next.clear();
    int c = 0;
    while (c < columns) {
      const int kind = kindAt(c, r);
      int end = c + 1;
      while (end < columns && kindAt(end, r) == kind) ++end;
      if (kind != 0) {
        const auto above = open.find({c, end - c});
        if (above != open.end() && result[above->second].kind == kind) {
          ++result[above->second].height;
          next[{c, end - c}] = above->second;
        } else {
          next[{c, end - c}] = result.size();
          result.push_back({c, r, end - c, 1, kind});
        }
      }
      c = end;
    }
    std::swap(open, next);
  }
  return result;
}

// One <g> per kind with the given colours (kind k uses colours[k - 1]); rectangles in cells.
void appendBlocks(std::string& svg, const std::vector<Block>& all,
                  const std::vector<const char*>& colours) {
  for (std::size_t k = 1; k <= colours.size(); ++k) {
    std::string rects;
    for (const Block& b : all) {
      if (b.kind != static_cast<int>(k)) continue;
      rects += "<rect x=\"" + std::to_string(b.column) + "\" y=\"" + std::to_string(b.row) +
               "\" width=\"" + std::to_string(b.width) + "\" height=\"" + std::to_string(b.height) +
               "\"/>";
    }
    if (!rects.empty())
      svg += "<g fill=\"" + std::string{colours[k - 1]} + "\">" + rects + "</g>\n";
  }
}

std::string text(double x, double y, const std::string& content,
                 const std::string& attributes = {}) {
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\"" +
         (attributes.empty() ? "" : " " + attributes) + ">" + escapeXml(content) + "</text>";
}

// White outline behind text drawn over the room, so that it stays readable on any colour.
constexpr const char* kHalo = "stroke=\"#fff\" stroke-width=\"3\" paint-order=\"stroke\"";

class Picture {
 public:
  Picture(const RoomRun& run, const SvgCaption& caption)
      : run_{run}, world_{run.world}, map_{run.world.map()}, caption_{caption} {
    const double widthM = map_.columns * map_.cellSize;
    const double heightM = map_.rows * map_.cellSize;
    scale_ = std::min({kPixelsPerMetre, kMaxRoomPixels / widthM, kMaxRoomPixels / heightM});
    roomWidth_ = widthM * scale_;
    roomHeight_ = heightM * scale_;
    width_ = std::ceil(std::max(kMinWidth, roomWidth_ + 2 * kMargin));
    endTime_ = std::max(run.result.endTime, run.poses.empty() ? 0.0 : run.poses.back().time);
  }

  std::string render() {
    std::string body;
    double y = kMargin;
    body += title(y);
    roomLeft_ = kMargin;
    roomTop_ = y + 8;
    body += room();
    body += coverageShading();
    body += dust();
    body += path();
    body += marks();
    y = roomTop_ + roomHeight_ + 16;
    body += legend(y);
    body += chart(y + 8);
    const double height = std::ceil(y + 8 + chartHeight() + kMargin);

    const std::string w = num(width_, 0), h = num(height, 0);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
           "\" viewBox=\"0 0 " + w + " " + h +
           "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"12\">\n";
    svg += "<title>" + escapeXml("dustwick-sim: " + map_.name + " (" + map_.source + ")") +
           "</title>\n";
    svg += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>\n";
    svg += body;
    svg += "</svg>\n";
    return svg;
  }

 private:
  double px(double metres) const { return metres * scale_; }
  double roomX(double metres) const { return roomLeft_ + px(metres); }
  double roomY(double metres) const { return roomTop_ + px(metres); }
  double innerWidth() const { return width_ - 2 * kMargin; }

  std::string title(double& y) {
    const RoomWorld& w = world_;
    const SimulationResult& r = run_.result;
    std::string g = "<g id=\"title\">\n";
    y += 16;
    g += text(kMargin, y, map_.name + " \u2014 " + map_.source,
              "font-size=\"16\" font-weight=\"bold\"") +
         "\n";
    const auto chars = static_cast<std::size_t>(innerWidth() / kMonoCharWidth);
    for (const std::string& line : wrap(caption_.options, chars)) {
      y += kLineHeight;
      g += text(kMargin, y, line,
                "font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" "
                "fill=\"#555555\"") +
           "\n";
    }
    y += kLineHeight;
    g += text(kMargin, y, caption_.outcome,
              r.stuck ? "font-weight=\"bold\" fill=\"" + std::string{kStuckColour} + "\""
                      : std::string{"font-weight=\"bold\""}) +
         "\n";
    const std::string dust = w.initialDust() > 0
                                 ? percent(1.0 - w.dustLeft() / w.initialDust()) + " %"
                                 : std::string{"none in this room"};
    y += kLineHeight;
    g += text(kMargin, y,
              "coverage " + percent(w.coverage()) + " %  \u00b7  dust removed " + dust +
                  "  \u00b7  turns " + std::to_string(r.turnsLeft + r.turnsRight) + " (left " +
                  std::to_string(r.turnsLeft) + ", right " + std::to_string(r.turnsRight) +
                  ")  \u00b7  back-offs " + std::to_string(r.backOffs)) +
         "\n";
    return g + "</g>\n";
  }

  // A group drawn in cells: one user unit is one cell.
  std::string cellGroup(const std::string& id) const {
    return "<g id=\"" + id + "\" transform=\"translate(" + num(roomLeft_) + " " + num(roomTop_) +
           ") scale(" + num(px(map_.cellSize), 4) + ")\" shape-rendering=\"crispEdges\">\n";
  }

  std::string room() const {
    std::string g = cellGroup("room");
    appendBlocks(g,
                 blocks(map_.columns, map_.rows,
                        [&](int c, int r) {
                          switch (map_.at(c, r)) {
                            case Cell::Outside:
                              return 0;
                            case Cell::Wall:
                              return 2;
                            case Cell::Furniture:
                              return 3;
                            default:
                              return 1;
                          }
                        }),
                 {kFloorColour, kWallColour, kFurnitureColour});
    return g + "</g>\n";
  }

  std::string coverageShading() const {
    std::string g = cellGroup("coverage-shading");
    appendBlocks(g,
                 blocks(map_.columns, map_.rows,
                        [&](int c, int r) {
                          if (isObstacle(map_.at(c, r)) || !world_.isCovered(c, r)) return 0;
                          return std::clamp(static_cast<int>(world_.passes(c, r)), 1, 4);
                        }),
                 {kPassColours.begin(), kPassColours.end()});
    return g + "</g>\n";
  }

  std::string dust() const {
    std::string g = cellGroup("dust");
    appendBlocks(g,
                 blocks(map_.columns, map_.rows,
                        [&](int c, int r) {
                          if (isObstacle(map_.at(c, r))) return 0;
                          const float d = world_.dustAt(c, r);
                          return d <= 0 ? 0 : d > kHeavyDustThreshold ? 2 : 1;
                        }),
                 {kLightDustColour, kHeavyDustColour});
    return g + "</g>\n";
  }

  // The path as polylines, one per stretch of 1/32 of the run's time, each in its colour of the
  // ramp. Neighbouring stretches share their boundary point so that the line is unbroken. Thin and
  // half transparent: half an hour of driving crosses most of the room many times over.
  std::string path() const {
    std::string g =
        "<g id=\"path\" fill=\"none\" stroke-width=\"1.4\" stroke-opacity=\"0.75\" "
        "stroke-linejoin=\"round\" stroke-linecap=\"round\">\n";
    std::vector<std::pair<double, Pose>> points;
    for (const PoseSample& s : run_.poses) points.emplace_back(s.time, s.pose);
    if (!points.empty())
      points.emplace_back(std::max(endTime_, points.back().first), world_.pose());
    const double span = endTime_ > 0 ? endTime_ : 1.0;
    auto chunkOf = [&](double t) {
      return std::clamp(static_cast<int>(t / span * kPathChunks), 0, kPathChunks - 1);
    };
    std::size_t i = 0;
    while (i + 1 < points.size()) {
      const int chunk = chunkOf(points[i + 1].first);
      std::string coordinates, last;
      // Turning on the spot repeats a point many times; only changes are written.
      auto add = [&](const Pose& p) {
        const std::string xy = num(roomX(p.x)) + "," + num(roomY(p.y));
        if (xy == last) return;
        if (!coordinates.empty()) coordinates += ' ';
        coordinates += xy;
        last = xy;
      };
      add(points[i].second);
      while (i + 1 < points.size() && chunkOf(points[i + 1].first) == chunk) {
        add(points[i + 1].second);
        ++i;
      }
      if (coordinates.find(' ') == std::string::npos) continue;  // stood still all along
      g += "<polyline stroke=\"" + rampColour((chunk + 0.5) / kPathChunks) + "\" points=\"" +
           coordinates + "\"/>\n";
    }
    return g + "</g>\n";
  }

  Pose startPose() const {
    if (!run_.poses.empty()) return run_.poses.front().pose;
    return {(map_.startColumn + 0.5) * map_.cellSize, (map_.startRow + 0.5) * map_.cellSize,
            map_.startHeading};
  }

  std::string at(const Pose& p) const {
    return "transform=\"translate(" + num(roomX(p.x)) + " " + num(roomY(p.y)) + ")\"";
  }

  // Start: the body's outline in green. End: the body's outline with an arrow along the heading.
  // Stuck: a red cross over the end. Each mark is drawn around (0, 0) and moved into place, so
  // that the stuck cross and the end mark share one position.
  std::string marks() const {
    const double r = std::max(px(run_.params.radius()), 4.0);
    const std::string radius = num(r);
    std::string g;
    g += "<g id=\"start\" " + at(startPose()) + ">";
    g += "<circle r=\"" + radius + "\" fill=\"none\" stroke=\"" + kStartColour +
         "\" stroke-width=\"2.5\" stroke-dasharray=\"5 3\"/>";
    g += "<circle r=\"4\" fill=\"" + std::string{kStartColour} + "\" stroke=\"#ffffff\"/>";
    g += text(0, -r - 4, "start",
              "text-anchor=\"middle\" font-size=\"11\" fill=\"" + std::string{kStartColour} +
                  "\" " + kHalo);
    g += "</g>\n";

    const Pose& end = world_.pose();
    const double dx = std::cos(end.heading), dy = std::sin(end.heading);
    const double tipX = r * dx, tipY = r * dy;
    const double head = std::min(8.0, r * 0.6), half = head * 0.6;
    const double baseX = (r - head) * dx, baseY = (r - head) * dy;
    g += "<g id=\"end\" " + at(end) + ">";
    g += "<circle r=\"" + radius + "\" fill=\"#ffffff\" fill-opacity=\"0.35\" stroke=\"" +
         kEndColour + "\" stroke-width=\"2\"/>";
    g += "<line x1=\"0\" y1=\"0\" x2=\"" + num(baseX) + "\" y2=\"" + num(baseY) + "\" stroke=\"" +
         kEndColour + "\" stroke-width=\"2\"/>";
    g += "<polygon fill=\"" + std::string{kEndColour} + "\" points=\"" + num(tipX) + "," +
         num(tipY) + " " + num(baseX - half * dy) + "," + num(baseY + half * dx) + " " +
         num(baseX + half * dy) + "," + num(baseY - half * dx) + "\"/>";
    g += text(0, r + 13, "end", "text-anchor=\"middle\" font-size=\"11\" " + std::string{kHalo});
    g += "</g>\n";

    if (run_.result.stuck) {
      const std::string k = num(r * 0.8);
      const std::string minus = num(-r * 0.8);
      g += "<g id=\"stuck\" " + at(end) + " stroke=\"" + kStuckColour + "\">";
      g += "<path d=\"M" + minus + "," + minus + "L" + k + "," + k + "M" + minus + "," + k + "L" +
           k + "," + minus + "\" stroke-width=\"4\" stroke-linecap=\"round\"/>";
      g += text(r + 6, 5, "stuck",
                "font-size=\"14\" font-weight=\"bold\" fill=\"" + std::string{kStuckColour} +
                    "\" " + kHalo);
      g += "</g>\n";
    }
    return g;
  }

  // Swatches for the cell colours, then the path's time ramp, flowed over as many lines as the
  // width needs.
  std::string legend(double& y) const {
    std::string g = "<g id=\"legend\" font-size=\"12\">\n";
    double x = kMargin;
    y += 12;
    auto place = [&](double itemWidth) {
      if (x > kMargin && x + itemWidth > width_ - kMargin) {
        x = kMargin;
        y += kLineHeight;
      }
      const double left = x;
      x += itemWidth + 16;
      return left;
    };
    struct Swatch {
      const char* colour;
      const char* label;
    };
    const std::array<Swatch, 9> swatches{{
        {kWallColour, "wall"},
        {kFurnitureColour, "furniture"},
        {kFloorColour, "floor not cleaned"},
        {kPassColours[0], "cleaned once"},
        {kPassColours[1], "2\u00d7"},
        {kPassColours[2], "3\u00d7"},
        {kPassColours[3], "4+\u00d7"},
        {kLightDustColour, "light dust left"},
        {kHeavyDustColour, "heavy dust left"},
    }};
    for (const Swatch& s : swatches) {
      const std::string label = s.label;
      const double left = place(18 + kSansCharWidth * static_cast<double>(label.size()));
      g += "<rect x=\"" + num(left) + "\" y=\"" + num(y - 10) + "\" width=\"12\" height=\"12\" " +
           "fill=\"" + s.colour + "\" stroke=\"#999999\" stroke-width=\"0.5\"/>" +
           text(left + 17, y, label) + "\n";
    }
    // The ramp: "path  start 00:00 [32 colours] end 30:00".
    const std::string from = "path: start " + shortClock(0);
    const std::string to = "end " + shortClock(endTime_);
    const double barWidth = 4.0 * kPathChunks;
    const double fromWidth = kSansCharWidth * static_cast<double>(from.size());
    const double itemWidth =
        fromWidth + 6 + barWidth + 6 + kSansCharWidth * static_cast<double>(to.size());
    double left = place(itemWidth);
    g += text(left, y, from);
    left += fromWidth + 6;
    for (int k = 0; k < kPathChunks; ++k) {
      g += "<rect x=\"" + num(left + 4.0 * k) + "\" y=\"" + num(y - 9) +
           "\" width=\"4\" height=\"10\" fill=\"" + rampColour((k + 0.5) / kPathChunks) + "\"/>";
    }
    g += text(left + barWidth + 6, y, to) + "\n";
    y += 6;
    return g + "</g>\n";
  }

  static double chartHeight() { return 26 + kChartPlotHeight + 44; }

  // Coverage in % against time, with the 50, 80 and 90 % milestones as dashed guide lines and the
  // time each was reached beside the point where the curve crosses it.
  std::string chart(double top) const {
    const double left = kMargin + 46, right = width_ - kMargin - 40;
    const double plotTop = top + 26, bottom = plotTop + kChartPlotHeight;
    const double plotWidth = right - left;
    const double span = endTime_ > 0 ? endTime_ : 1.0;
    auto xAt = [&](double t) { return left + t / span * plotWidth; };
    auto yAt = [&](double fraction) { return bottom - fraction * kChartPlotHeight; };

    std::string g = "<g id=\"coverage-chart\" font-size=\"11\">\n";
    g += text(kMargin, top + 12, "Coverage over time", "font-size=\"13\" font-weight=\"bold\"") +
         "\n";
    g += "<rect x=\"" + num(left) + "\" y=\"" + num(plotTop) + "\" width=\"" + num(plotWidth) +
         "\" height=\"" + num(kChartPlotHeight) + "\" fill=\"#fafafa\" stroke=\"#bbbbbb\"/>\n";

    // The y axis: a tick and label every 20 %.
    for (int p = 0; p <= 100; p += 20) {
      const std::string yy = num(yAt(p / 100.0));
      g += "<line x1=\"" + num(left - 4) + "\" y1=\"" + yy + "\" x2=\"" + num(left) + "\" y2=\"" +
           yy + "\" stroke=\"#555555\"/>" +
           text(left - 7, yAt(p / 100.0) + 4, std::to_string(p), "text-anchor=\"end\"") + "\n";
    }
    g += text(0, 0, "coverage [%]",
              "text-anchor=\"middle\" transform=\"translate(" + num(kMargin + 6) + " " +
                  num((plotTop + bottom) / 2) + ") rotate(-90)\"") +
         "\n";

    // The time axis: the smallest step of a round length that gives at most eight intervals.
    static constexpr std::array<double, 16> kSteps{1,   2,   5,   10,   15,   30,   60,   120,
                                                   300, 600, 900, 1200, 1800, 3600, 7200, 21600};
    double step = kSteps.back();
    for (double s : kSteps) {
      if (span / s <= 8) {
        step = s;
        break;
      }
    }
    while (span / step > 8) step *= 2;  // runs of days
    for (int k = 0; k * step <= span + 1e-9; ++k) {
      const std::string xx = num(xAt(k * step));
      g += "<line x1=\"" + xx + "\" y1=\"" + num(bottom) + "\" x2=\"" + xx + "\" y2=\"" +
           num(bottom + 4) + "\" stroke=\"#555555\"/>" +
           text(xAt(k * step), bottom + 16, shortClock(k * step), "text-anchor=\"middle\"") + "\n";
    }
    g += text((left + right) / 2, bottom + 36,
              span >= 3600 ? "time since start [h:mm:ss]" : "time since start [mm:ss]",
              "text-anchor=\"middle\"") +
         "\n";

    // Guide lines and the milestones.
    for (std::size_t m = 0; m < RoomWorld::kMilestones.size(); ++m) {
      const double level = RoomWorld::kMilestones[m];
      const std::string yy = num(yAt(level));
      g += "<line x1=\"" + num(left) + "\" y1=\"" + yy + "\" x2=\"" + num(right) + "\" y2=\"" + yy +
           "\" stroke=\"#888888\" stroke-dasharray=\"5 4\"/>" +
           text(right + 5, yAt(level) + 4, num(100 * level, 0) + " %", "fill=\"#555555\"") + "\n";
      const double t = world_.milestoneTimes()[m];
      if (t < 0) continue;
      const double mx = xAt(t), my = yAt(level);
      const std::string label = shortClock(t);
      const double labelWidth = kSansCharWidth * static_cast<double>(label.size());
      // Left of the crossing the curve is below the line, so the label sits above it there.
      const bool roomOnLeft = mx - 5 - labelWidth >= left;
      g += "<circle cx=\"" + num(mx) + "\" cy=\"" + yy + "\" r=\"3\" fill=\"" + kCurveColour +
           "\"/>" +
           text(roomOnLeft ? mx - 5 : mx + 5, my - 4, label,
                roomOnLeft ? "text-anchor=\"end\" fill=\"#333333\"" : "fill=\"#333333\"") +
           "\n";
    }

    // The curve: plateaus need only their ends.
    std::vector<std::pair<double, double>> samples;
    for (const PoseSample& s : run_.poses) samples.emplace_back(s.time, s.coverage);
    if (!samples.empty()) samples.emplace_back(span, world_.coverage());
    std::string points;
    std::string previousY;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const std::string yy = num(yAt(samples[i].second));
      const bool plateau = i > 0 && i + 1 < samples.size() && yy == previousY &&
                           num(yAt(samples[i + 1].second)) == yy;
      previousY = yy;
      if (plateau) continue;
      if (!points.empty()) points += ' ';
      points += num(xAt(samples[i].first)) + "," + yy;
    }
    if (!points.empty()) {
      g += "<polyline fill=\"none\" stroke=\"" + std::string{kCurveColour} +
           "\" stroke-width=\"2\" stroke-linejoin=\"round\" points=\"" + points + "\"/>\n";
    }
    return g + "</g>\n";
  }

  const RoomRun& run_;
  const RoomWorld& world_;
  const RoomMap& map_;
  const SvgCaption& caption_;
  double scale_ = kPixelsPerMetre;  // [px/m]
  double roomWidth_ = 0, roomHeight_ = 0;
  double width_ = kMinWidth;
  double roomLeft_ = kMargin, roomTop_ = kMargin;
  double endTime_ = 0;  // [s]
};

}  // namespace

std::string renderSvg(const RoomRun& run, const SvgCaption& caption) {
  return Picture{run, caption}.render();
}

}  // namespace dustwick::sim
