#include "sim/output/svg.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sim/output/report.hpp"
#include "sim/output/svg_areas.hpp"
#include "sim/output/svg_frame.hpp"
#include "sim/output/svg_parts.hpp"

namespace dustwick::sim {

namespace {

// The picture's shared parts: layout, colours, text and the chart beneath the room.
using namespace svg;

constexpr const char* kStartColour = "#1a9641";
constexpr const char* kEndColour = "#111111";
constexpr const char* kStuckColour = "#d7191c";

// White outline behind text drawn over the room, so that it stays readable on any colour.
constexpr const char* kHalo = "stroke=\"#fff\" stroke-width=\"3\" paint-order=\"stroke\"";

class Picture {
 public:
  Picture(const RoomRun& run, const SvgCaption& caption)
      : run_{run}, world_{run.world}, map_{run.world.map()}, caption_{caption}, frame_{map_} {
    endTime_ = std::max(run.result.endTime, run.poses.empty() ? 0.0 : run.poses.back().time);
  }

  std::string render() {
    std::string body = title();
    body += room();
    body += outOfReach();
    body += coverageShading();
    body += dust();
    if (caption_.edges) body += edgeCells(world_, frame_);
    body += path();
    body += marks();
    double y = frame_.roomBottom() + 16;
    body += colourLegend(frame_.width(), endTime_, shownKinds(), y);
    if (caption_.edges) body += edgeLegend(frame_.width(), y);
    body += coverageChart(run_, frame_.width(), endTime_, y + 8);
    return frame_.document("dustwick-sim: " + roomTitle(map_, " (", ")"), body,
                           y + 8 + coverageChartHeight());
  }

 private:
  double px(double metres) const { return frame_.px(metres); }

  // The title block, and the room placed beneath it.
  std::string title() {
    const RoomWorld& w = world_;
    const SimulationResult& r = run_.result;
    TitleBlock block{map_};
    block.options(caption_.options, frame_.innerWidth());
    block.line(caption_.outcome,
               r.stuck ? "font-weight=\"bold\" fill=\"" + std::string{kStuckColour} + "\""
                       : std::string{"font-weight=\"bold\""});
    // As the summary says it: a room without dust has no share of it to remove.
    const std::string dust =
        w.counters().initialDust > 0
            ? "dust removed " + percent(1.0 - w.dustLeft() / w.counters().initialDust) + " %"
            : std::string{"no dust in this room"};
    block.line("coverage " + percent(w.counters().coverage()) + " %  \u00b7  " + dust +
               "  \u00b7  turns " + std::to_string(r.turnsLeft + r.turnsRight) + " (left " +
               std::to_string(r.turnsLeft) + ", right " + std::to_string(r.turnsRight) +
               ")  \u00b7  back-offs " + std::to_string(r.backOffs));
    if (caption_.edges) block.line(edgeTitle(w));
    frame_.placeRoomBelow(block.bottom());
    return block.close();
  }

  std::string room() const { return frame_.cellGroup("room") + roomCells(map_) + "</g>\n"; }

  bool floorOutOfReach(int c, int r) const {
    return !isObstacle(map_.at(c, r)) && !world_.isReachable(c, r);
  }

  // Floor the body could never reach from its start, hatched as in the heatmap: it is not floor
  // the robot failed to clean, and coverage leaves it out.
  std::string outOfReach() const {
    std::string g = "<defs>" + hatchPattern("out-of-reach", 6 / px(map_.cellSize)) +
                    hatchPattern(kOutOfReachLegendPattern, 6) + "</defs>\n";
    g += frame_.cellGroup("out-of-reach");
    appendBlocks(g,
                 blocks(map_.columns, map_.rows,
                        [&](int c, int r) { return floorOutOfReach(c, r) ? 1 : 0; }),
                 {"url(#out-of-reach)"});
    return g + "</g>\n";
  }

  // What the picture shows, for the legend to list only that.
  RunKinds shownKinds() const {
    RunKinds shown{.room = roomKinds(map_)};
    for (int r = 0; r < map_.rows; ++r) {
      for (int c = 0; c < map_.columns; ++c) {
        if (isObstacle(map_.at(c, r))) continue;
        const float d = world_.dustAt(c, r);
        shown.lightDust = shown.lightDust || (d > 0 && d <= kHeavyDustThreshold);
        shown.heavyDust = shown.heavyDust || d > kHeavyDustThreshold;
        if (!world_.isReachable(c, r)) {
          shown.outOfReach = true;
        } else if (!world_.isCovered(c, r)) {
          shown.notCleaned = true;
        } else {
          shown.passes[static_cast<std::size_t>(passShade(c, r) - 1)] = true;
        }
      }
    }
    return shown;
  }

  // 1 to 4: how many times a covered cell was cleaned, four or more as one shade.
  int passShade(int c, int r) const {
    return std::clamp(static_cast<int>(world_.passes(c, r)), 1, 4);
  }

  std::string coverageShading() const {
    std::string g = frame_.cellGroup("coverage-shading");
    appendBlocks(g,
                 blocks(map_.columns, map_.rows,
                        [&](int c, int r) {
                          if (isObstacle(map_.at(c, r)) || !world_.isCovered(c, r)) return 0;
                          return passShade(c, r);
                        }),
                 {kPassColours.begin(), kPassColours.end()});
    return g + "</g>\n";
  }

  std::string dust() const {
    std::string g = frame_.cellGroup("dust");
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
        const std::string xy = num(frame_.roomX(p.x)) + "," + num(frame_.roomY(p.y));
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
    return "transform=\"translate(" + num(frame_.roomX(p.x)) + " " + num(frame_.roomY(p.y)) + ")\"";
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

  const RoomRun& run_;
  const RoomWorld& world_;
  const RoomMap& map_;
  const SvgCaption& caption_;
  RoomFrame frame_;
  double endTime_ = 0;  // [s]
};

}  // namespace

std::string renderSvg(const RoomRun& run, const SvgCaption& caption) {
  return Picture{run, caption}.render();
}

}  // namespace dustwick::sim
