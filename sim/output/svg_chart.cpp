#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "sim/output/svg_parts.hpp"

namespace dustwick::sim::svg {

namespace {

constexpr double kChartPlotHeight = 160;
constexpr const char* kCurveColour = "#2166ac";

// Where the plot lies on the page, and where a time and a coverage fall in it.
struct Plot {
  double left, right, top, bottom;  // [px]
  double span;                      // [s] the time axis's length
  double xAt(double t) const { return left + t / span * (right - left); }
  double yAt(double fraction) const { return bottom - fraction * kChartPlotHeight; }
};

// The y axis: a tick and label every 20 %, and the axis's name turned along it.
std::string coverageAxis(const Plot& plot) {
  std::string g;
  for (int p = 0; p <= 100; p += 20) {
    const std::string yy = num(plot.yAt(p / 100.0));
    g += "<line x1=\"" + num(plot.left - 4) + "\" y1=\"" + yy + "\" x2=\"" + num(plot.left) +
         "\" y2=\"" + yy + "\" stroke=\"#555555\"/>" +
         text(plot.left - 7, plot.yAt(p / 100.0) + 4, std::to_string(p), "text-anchor=\"end\"") +
         "\n";
  }
  return g +
         text(0, 0, "coverage [%]",
              "text-anchor=\"middle\" transform=\"translate(" + num(kMargin + 6) + " " +
                  num((plot.top + plot.bottom) / 2) + ") rotate(-90)\"") +
         "\n";
}

// The smallest step of a round length [s] that divides `span` into at most eight intervals.
double timeStep(double span) {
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
  return step;
}

std::string timeAxis(const Plot& plot) {
  std::string g;
  const double step = timeStep(plot.span);
  for (int k = 0; k * step <= plot.span + 1e-9; ++k) {
    const std::string xx = num(plot.xAt(k * step));
    g +=
        "<line x1=\"" + xx + "\" y1=\"" + num(plot.bottom) + "\" x2=\"" + xx + "\" y2=\"" +
        num(plot.bottom + 4) + "\" stroke=\"#555555\"/>" +
        text(plot.xAt(k * step), plot.bottom + 16, shortClock(k * step), "text-anchor=\"middle\"") +
        "\n";
  }
  return g +
         text((plot.left + plot.right) / 2, plot.bottom + 36,
              plot.span >= 3600 ? "time since start [h:mm:ss]" : "time since start [mm:ss]",
              "text-anchor=\"middle\"") +
         "\n";
}

// A dashed guide line at each milestone, and the time the run reached it beside the point where
// the curve crosses it.
std::string milestones(const Plot& plot, const RoomWorld& world) {
  std::string g;
  for (std::size_t m = 0; m < RoomWorld::kMilestones.size(); ++m) {
    const double level = RoomWorld::kMilestones[m];
    const std::string yy = num(plot.yAt(level));
    g += "<line x1=\"" + num(plot.left) + "\" y1=\"" + yy + "\" x2=\"" + num(plot.right) +
         "\" y2=\"" + yy + "\" stroke=\"#888888\" stroke-dasharray=\"5 4\"/>" +
         text(plot.right + 5, plot.yAt(level) + 4, num(100 * level, 0) + " %", "fill=\"#555555\"") +
         "\n";
    const double t = world.counters().milestoneTimes[m];
    if (t < 0) continue;
    const double mx = plot.xAt(t), my = plot.yAt(level);
    const std::string label = shortClock(t);
    const double labelWidth = kSansCharWidth * static_cast<double>(label.size());
    // Left of the crossing the curve is below the line, so the label sits above it there.
    const bool roomOnLeft = mx - 5 - labelWidth >= plot.left;
    g += "<circle cx=\"" + num(mx) + "\" cy=\"" + yy + "\" r=\"3\" fill=\"" + kCurveColour +
         "\"/>" +
         text(roomOnLeft ? mx - 5 : mx + 5, my - 4, label,
              roomOnLeft ? "text-anchor=\"end\" fill=\"#333333\"" : "fill=\"#333333\"") +
         "\n";
  }
  return g;
}

// The curve of the run's pose samples; plateaus need only their ends.
std::string coverageCurve(const Plot& plot, const RoomRun& run) {
  std::vector<std::pair<double, double>> samples;
  for (const PoseSample& s : run.poses) samples.emplace_back(s.time, s.coverage);
  if (!samples.empty()) samples.emplace_back(plot.span, run.world.counters().coverage());
  std::string points;
  std::string previousY;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::string yy = num(plot.yAt(samples[i].second));
    const bool plateau = i > 0 && i + 1 < samples.size() && yy == previousY &&
                         num(plot.yAt(samples[i + 1].second)) == yy;
    previousY = yy;
    if (plateau) continue;
    if (!points.empty()) points += ' ';
    points += num(plot.xAt(samples[i].first)) + "," + yy;
  }
  if (points.empty()) return {};
  return "<polyline fill=\"none\" stroke=\"" + std::string{kCurveColour} +
         "\" stroke-width=\"2\" stroke-linejoin=\"round\" points=\"" + points + "\"/>\n";
}

}  // namespace

double coverageChartHeight() {
  return 26 + kChartPlotHeight + 44;
}

// Coverage in % against time, with the 50, 80 and 90 % milestones as dashed guide lines and the
// time each was reached beside the point where the curve crosses it.
std::string coverageChart(const RoomRun& run, double pictureWidth, double endTime, double top) {
  const double plotTop = top + 26;
  const Plot plot{.left = kMargin + 46,
                  .right = pictureWidth - kMargin - 40,
                  .top = plotTop,
                  .bottom = plotTop + kChartPlotHeight,
                  .span = endTime > 0 ? endTime : 1.0};
  std::string g = "<g id=\"coverage-chart\" font-size=\"11\">\n";
  g +=
      text(kMargin, top + 12, "Coverage over time", "font-size=\"13\" font-weight=\"bold\"") + "\n";
  g += "<rect x=\"" + num(plot.left) + "\" y=\"" + num(plot.top) + "\" width=\"" +
       num(plot.right - plot.left) + "\" height=\"" + num(kChartPlotHeight) +
       "\" fill=\"#fafafa\" stroke=\"#bbbbbb\"/>\n";
  g += coverageAxis(plot);
  g += timeAxis(plot);
  g += milestones(plot, run.world);
  g += coverageCurve(plot, run);
  return g + "</g>\n";
}

}  // namespace dustwick::sim::svg
