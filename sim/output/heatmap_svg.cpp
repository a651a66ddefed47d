#include "sim/output/heatmap_svg.hpp"

#include <array>
#include <string>
#include <vector>

#include "sim/analysis/heatmap.hpp"
#include "sim/output/svg_areas.hpp"
#include "sim/output/svg_frame.hpp"
#include "sim/output/svg_parts.hpp"

namespace dustwick::sim {

namespace {

using namespace svg;

// A sequential yellow-green-blue scale, light for rarely covered floor and dark for floor almost
// every run covers; its darkest colour is kept for floor that every run covered. Missed spots are
// red, a colour the scale never comes near, so that they stand out.
constexpr std::array<const char*, 10> kBandColours{"#ffffd9", "#f0f9c4", "#d8efb6", "#b0e0b6",
                                                   "#7fcdbb", "#52bcc2", "#2c9fc4", "#1f7fb8",
                                                   "#2259a4", "#253694"};
constexpr const char* kEveryRunColour = "#081d58";
constexpr const char* kNeverCoveredColour = "#e8112d";

// The legend's scale: one bar of the bands, each this wide [px], with ticks every 10 %.
constexpr double kBandWidth = 36, kBarHeight = 14;

// The kinds of cell the picture draws: 1..10 the bands, 11 every run, 12 never covered, 13 out of
// reach; 0 for what the room's own drawing shows.
constexpr int kEveryRunKind = 11, kNeverCoveredKind = 12, kOutOfReachKind = 13;

int heatKind(const RoomMap& map, const CoverageTally& tally, int column, int row) {
  const auto k = heatClassAt(map, tally, column, row);
  if (!k) return 0;
  switch (*k) {
    case HeatClass::Partly: {
      const std::size_t i = static_cast<std::size_t>(row) * static_cast<std::size_t>(map.columns) +
                            static_cast<std::size_t>(column);
      return 1 + heatBand(tally.covered[i], tally.runs);
    }
    case HeatClass::EveryRun:
      return kEveryRunKind;
    case HeatClass::NeverCovered:
      return kNeverCoveredKind;
    case HeatClass::OutOfReach:
      return kOutOfReachKind;
  }
  return 0;
}

// The title block, with what the picture shows counted for its last line; the room is placed
// beneath it.
std::string title(const RoomMap& map, const CoverageTally& tally, const HeatCounts& counts,
                  const std::string& options, RoomFrame& frame) {
  TitleBlock block{map};
  block.line("Coverage heatmap: the share of " + std::to_string(tally.runs) +
                 " runs that covered each floor cell",
             "font-weight=\"bold\"");
  block.options(options, frame.innerWidth());
  const std::size_t reachable = counts.floor - counts.outOfReach;
  block.line(std::to_string(counts.neverCovered) + " of " + std::to_string(reachable) +
             " reachable floor cells never covered  \u00b7  " + std::to_string(counts.everyRun) +
             " covered by every run  \u00b7  " + std::to_string(counts.outOfReach) +
             " out of every run's reach");
  frame.placeRoomBelow(block.bottom());
  return block.close();
}

// The floor cells in three groups: the covered ones in the colours of their bands, the missed
// ones in red, and those out of reach hatched.
std::string shadedCells(const RoomMap& map, const CoverageTally& tally, const RoomFrame& frame) {
  const std::vector<Block> all =
      blocks(map.columns, map.rows, [&](int c, int r) { return heatKind(map, tally, c, r); });
  auto group = [&](const std::string& id, int from, int to,
                   const std::vector<const char*>& colours) {
    std::vector<Block> some;
    for (const Block& b : all) {
      if (b.kind >= from && b.kind <= to)
        some.push_back({b.column, b.row, b.width, b.height, b.kind - from + 1});
    }
    std::string g = frame.cellGroup(id);
    appendBlocks(g, some, colours);
    return g + "</g>\n";
  };
  std::vector<const char*> shades{kBandColours.begin(), kBandColours.end()};
  shades.push_back(kEveryRunColour);
  std::string g = "<defs>" + hatchPattern("out-of-reach", 6 / frame.px(map.cellSize)) +
                  hatchPattern("out-of-reach-legend", 6) + "</defs>\n";
  g += group("covered", 1, kEveryRunKind, shades);
  g += group("never-covered", kNeverCoveredKind, kNeverCoveredKind, {kNeverCoveredColour});
  g += group("out-of-reach", kOutOfReachKind, kOutOfReachKind, {"url(#out-of-reach)"});
  return g;
}

// The colour scale as a bar of its bands with a tick every 10 %, and the every-run colour beside
// it; `y` is the bar's top.
std::string bandScale(double y) {
  std::string g;
  for (std::size_t i = 0; i < kBandColours.size(); ++i) {
    g += "<rect x=\"" + num(kMargin + kBandWidth * static_cast<double>(i)) + "\" y=\"" + num(y) +
         "\" width=\"" + num(kBandWidth) + "\" height=\"" + num(kBarHeight) + "\" fill=\"" +
         kBandColours[i] + "\"/>";
  }
  const double everyLeft = kMargin + kBandWidth * 10 + 24;
  g += "<rect x=\"" + num(everyLeft) + "\" y=\"" + num(y) + "\" width=\"" + num(kBandWidth) +
       "\" height=\"" + num(kBarHeight) + "\" fill=\"" + kEveryRunColour + "\"/>";
  g += "<rect x=\"" + num(kMargin) + "\" y=\"" + num(y) + "\" width=\"" + num(kBandWidth * 10) +
       "\" height=\"" + num(kBarHeight) +
       "\" fill=\"none\" stroke=\"#999999\" stroke-width=\"0.5\"/>\n";
  for (int t = 0; t <= 10; ++t) {
    const double x = kMargin + kBandWidth * t;
    g += "<line x1=\"" + num(x) + "\" y1=\"" + num(y + kBarHeight) + "\" x2=\"" + num(x) +
         "\" y2=\"" + num(y + kBarHeight + 4) + "\" stroke=\"#333333\"/>" +
         text(x, y + kBarHeight + 16, std::to_string(10 * t) + " %",
              "text-anchor=\"middle\" font-size=\"10\"") +
         "\n";
  }
  return g +
         text(everyLeft + kBandWidth / 2, y + kBarHeight + 16, "all",
              "text-anchor=\"middle\" font-size=\"10\"") +
         "\n";
}

// The legend beneath the room, its top at `y`; `y` ends at the last line's baseline. The scale is
// always shown; the swatches only for what the picture holds.
std::string legend(const RoomMap& map, const HeatCounts& counts, double pageWidth, double& y) {
  std::string g = "<g id=\"legend\" font-size=\"12\">\n";
  y += 12;
  g += text(kMargin, y, "share of the runs that covered the cell") + "\n";
  y += 8;
  g += bandScale(y);
  y += kBarHeight + 16 + kLineHeight + 4;
  const RoomKinds room = roomKinds(map);
  struct Swatch {
    bool shown;
    const char* fill;
    const char* label;
  };
  const std::array<Swatch, 5> swatches{{
      {counts.neverCovered > 0, kNeverCoveredColour, "never covered (0 %)"},
      {counts.outOfReach > 0, "url(#out-of-reach-legend)", "out of every run's reach"},
      {counts.everyRun > 0, kEveryRunColour, "covered by every run"},
      {room.walls, kWallColour, "wall"},
      {room.furniture, kFurnitureColour, "furniture"},
  }};
  LegendFlow flow{pageWidth, y};
  for (const Swatch& s : swatches) {
    if (s.shown) g += flow.swatch(s.fill, s.label);
  }
  g += roomsLegendItem(map, flow);
  y = flow.y();
  return g + "</g>\n";
}

}  // namespace

std::string renderHeatmapSvg(const RoomMap& map, const CoverageTally& tally,
                             const std::string& options) {
  RoomFrame frame{map};
  const HeatCounts counts = countHeatClasses(map, tally);
  std::string body = title(map, tally, counts, options, frame);
  body += frame.cellGroup("room") + roomCells(map) + "</g>\n";
  body += shadedCells(map, tally, frame);
  body += roomOutlines(map, frame);
  double y = frame.roomBottom() + 16;
  body += legend(map, counts, frame.width(), y);
  return frame.document("dustwick-sim coverage heatmap: " + roomTitle(map, " (", ")"), body, y);
}

}  // namespace dustwick::sim
