#include "sim/output/heatmap_svg.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "sim/output/svg_parts.hpp"

namespace dustwick::sim {

namespace {

using namespace svg;

// The room is drawn at the run picture's scale, so both pictures of a room match.
constexpr double kPixelsPerMetre = 100;
constexpr double kMaxRoomPixels = 1600;
constexpr double kMinWidth = 660;

// A sequential yellow-green-blue scale, light for rarely covered floor and dark for floor almost
// every run covers; its darkest colour is kept for floor that every run covered. Missed spots are
// red, a colour the scale never comes near, so that they stand out.
constexpr std::array<const char*, 10> kBandColours{"#ffffd9", "#f0f9c4", "#d8efb6", "#b0e0b6",
                                                   "#7fcdbb", "#52bcc2", "#2c9fc4", "#1f7fb8",
                                                   "#2259a4", "#253694"};
constexpr const char* kEveryRunColour = "#081d58";
constexpr const char* kNeverCoveredColour = "#e8112d";
constexpr const char* kHatchColour = "#c4bfb4";

// Floor out of every run's reach: the floor colour with grey hatching. `id` and the stripes'
// spacing in the user units where it is used (cells in the room, pixels in the legend).
std::string hatchPattern(const std::string& id, double spacing) {
  const std::string s = num(spacing, 4), half = num(spacing / 2, 4);
  return "<pattern id=\"" + id + "\" width=\"" + s + "\" height=\"" + s +
         "\" patternUnits=\"userSpaceOnUse\" patternTransform=\"rotate(45)\"><rect width=\"" + s +
         "\" height=\"" + s + "\" fill=\"" + kFloorColour + "\"/><rect width=\"" + half +
         "\" height=\"" + s + "\" fill=\"" + kHatchColour + "\"/></pattern>";
}

}  // namespace

HeatClass heatClass(std::uint32_t covered, std::uint32_t reachable, std::size_t runs) {
  if (covered == 0) return reachable == 0 ? HeatClass::OutOfReach : HeatClass::NeverCovered;
  return covered >= runs ? HeatClass::EveryRun : HeatClass::Partly;
}

int heatBand(std::uint32_t covered, std::size_t runs) {
  if (runs == 0) return 0;
  return static_cast<int>(std::min<std::size_t>(std::size_t{covered} * 10 / runs, 9));
}

std::string renderHeatmapSvg(const RoomMap& map, const CoverageTally& tally,
                             const std::string& options) {
  const double widthM = map.columns * map.cellSize, heightM = map.rows * map.cellSize;
  const double scale =
      std::min({kPixelsPerMetre, kMaxRoomPixels / widthM, kMaxRoomPixels / heightM});
  const double roomWidth = widthM * scale, roomHeight = heightM * scale;
  const double width = std::ceil(std::max(kMinWidth, roomWidth + 2 * kMargin));
  const double cellPixels = map.cellSize * scale;
  auto at = [&](int c, int r) {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(map.columns) +
           static_cast<std::size_t>(c);
  };

  // What the picture shows, counted once for the caption.
  std::size_t floor = 0, outOfReach = 0, never = 0, every = 0;
  auto classAt = [&](int c, int r) -> std::optional<HeatClass> {
    if (isObstacle(map.at(c, r)) || map.at(c, r) == Cell::Outside) return std::nullopt;
    return heatClass(tally.covered[at(c, r)], tally.reachable[at(c, r)], tally.runs);
  };
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      const auto k = classAt(c, r);
      if (!k) continue;
      ++floor;
      outOfReach += *k == HeatClass::OutOfReach;
      never += *k == HeatClass::NeverCovered;
      every += *k == HeatClass::EveryRun;
    }
  }

  std::string body;
  double y = kMargin + 16;
  body += "<g id=\"title\">\n";
  body += text(kMargin, y, map.name + " \u2014 " + map.source,
               "font-size=\"16\" font-weight=\"bold\"") +
          "\n";
  y += kLineHeight;
  body += text(kMargin, y,
               "Coverage heatmap: the share of " + std::to_string(tally.runs) +
                   " runs that covered each floor cell",
               "font-weight=\"bold\"") +
          "\n";
  const auto chars = static_cast<std::size_t>((width - 2 * kMargin) / kMonoCharWidth);
  for (const std::string& line : wrap(options, chars)) {
    y += kLineHeight;
    body += text(kMargin, y, line,
                 "font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" fill=\"#555555\"") +
            "\n";
  }
  y += kLineHeight;
  const std::size_t reachable = floor - outOfReach;
  body += text(kMargin, y,
               std::to_string(never) + " of " + std::to_string(reachable) +
                   " reachable floor cells never covered  \u00b7  " + std::to_string(every) +
                   " covered by every run  \u00b7  " + std::to_string(outOfReach) +
                   " out of every run's reach") +
          "\n";
  body += "</g>\n";

  const double roomLeft = kMargin, roomTop = y + 8;
  const std::string cells = "transform=\"translate(" + num(roomLeft) + " " + num(roomTop) +
                            ") scale(" + num(cellPixels, 4) + ")\" shape-rendering=\"crispEdges\"";
  body += "<g id=\"room\" " + cells + ">\n" + roomCells(map) + "</g>\n";

  // Kinds: 1..10 the bands, 11 every run, 12 never covered, 13 out of reach.
  auto kindAt = [&](int c, int r) {
    const auto k = classAt(c, r);
    if (!k) return 0;
    switch (*k) {
      case HeatClass::Partly:
        return 1 + heatBand(tally.covered[at(c, r)], tally.runs);
      case HeatClass::EveryRun:
        return 11;
      case HeatClass::NeverCovered:
        return 12;
      case HeatClass::OutOfReach:
        return 13;
    }
    return 0;
  };
  const std::vector<Block> all = blocks(map.columns, map.rows, kindAt);
  auto group = [&](const std::string& id, int from, int to,
                   const std::vector<const char*>& colours) {
    std::vector<Block> some;
    for (const Block& b : all) {
      if (b.kind >= from && b.kind <= to)
        some.push_back({b.column, b.row, b.width, b.height, b.kind - from + 1});
    }
    std::string g = "<g id=\"" + id + "\" " + cells + ">\n";
    appendBlocks(g, some, colours);
    return g + "</g>\n";
  };
  std::vector<const char*> shades{kBandColours.begin(), kBandColours.end()};
  shades.push_back(kEveryRunColour);
  body += "<defs>" + hatchPattern("out-of-reach", 6 / cellPixels) +
          hatchPattern("out-of-reach-legend", 6) + "</defs>\n";
  body += group("covered", 1, 11, shades);
  body += group("never-covered", 12, 12, {kNeverCoveredColour});
  body += group("out-of-reach", 13, 13, {"url(#out-of-reach)"});

  // The legend: the scale as a bar of its bands with ticks every 10 %, then the other classes.
  y = roomTop + roomHeight + 16;
  std::string legend = "<g id=\"legend\" font-size=\"12\">\n";
  y += 12;
  legend += text(kMargin, y, "share of the runs that covered the cell") + "\n";
  y += 8;
  constexpr double bandWidth = 36, barHeight = 14;
  for (std::size_t i = 0; i < kBandColours.size(); ++i) {
    legend += "<rect x=\"" + num(kMargin + bandWidth * static_cast<double>(i)) + "\" y=\"" +
              num(y) + "\" width=\"" + num(bandWidth) + "\" height=\"" + num(barHeight) +
              "\" fill=\"" + kBandColours[i] + "\"/>";
  }
  const double everyLeft = kMargin + bandWidth * 10 + 24;
  legend += "<rect x=\"" + num(everyLeft) + "\" y=\"" + num(y) + "\" width=\"" + num(bandWidth) +
            "\" height=\"" + num(barHeight) + "\" fill=\"" + kEveryRunColour + "\"/>";
  legend += "<rect x=\"" + num(kMargin) + "\" y=\"" + num(y) + "\" width=\"" + num(bandWidth * 10) +
            "\" height=\"" + num(barHeight) +
            "\" fill=\"none\" stroke=\"#999999\" stroke-width=\"0.5\"/>\n";
  for (int t = 0; t <= 10; ++t) {
    const double x = kMargin + bandWidth * t;
    legend += "<line x1=\"" + num(x) + "\" y1=\"" + num(y + barHeight) + "\" x2=\"" + num(x) +
              "\" y2=\"" + num(y + barHeight + 4) + "\" stroke=\"#333333\"/>" +
              text(x, y + barHeight + 16, std::to_string(10 * t) + " %",
                   "text-anchor=\"middle\" font-size=\"10\"") +
              "\n";
  }
  legend += text(everyLeft + bandWidth / 2, y + barHeight + 16, "all",
                 "text-anchor=\"middle\" font-size=\"10\"") +
            "\n";
  y += barHeight + 16 + kLineHeight + 4;
  struct Swatch {
    std::string fill;
    std::string label;
  };
  const std::array<Swatch, 5> swatches{{
      {kNeverCoveredColour, "never covered (0 %)"},
      {"url(#out-of-reach-legend)", "out of every run's reach"},
      {kEveryRunColour, "covered by every run"},
      {kWallColour, "wall"},
      {kFurnitureColour, "furniture"},
  }};
  double x = kMargin;
  for (const Swatch& s : swatches) {
    const double item = 18 + kSansCharWidth * static_cast<double>(s.label.size());
    if (x > kMargin && x + item > width - kMargin) {
      x = kMargin;
      y += kLineHeight;
    }
    legend += "<rect x=\"" + num(x) + "\" y=\"" + num(y - 10) +
              "\" width=\"12\" height=\"12\" fill=\"" + s.fill +
              "\" stroke=\"#999999\" stroke-width=\"0.5\"/>" + text(x + 17, y, s.label) + "\n";
    x += item + 16;
  }
  legend += "</g>\n";
  body += legend;
  const double height = std::ceil(y + kMargin);

  const std::string w = num(width, 0), h = num(height, 0);
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
         "\" viewBox=\"0 0 " + w + " " + h +
         "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"12\">\n";
  svg += "<title>" +
         escapeXml("dustwick-sim coverage heatmap: " + map.name + " (" + map.source + ")") +
         "</title>\n";
  svg += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>\n";
  svg += body;
  svg += "</svg>\n";
  return svg;
}

}  // namespace dustwick::sim
