#include "sim/output/svg_parts.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace dustwick::sim::svg {

namespace {

constexpr double kChartPlotHeight = 160;
constexpr const char* kCurveColour = "#2166ac";

}  // namespace

double coverageChartHeight() {
  return 26 + kChartPlotHeight + 44;
}

// Coverage in % against time, with the 50, 80 and 90 % milestones as dashed guide lines and the
// time each was reached beside the point where the curve crosses it.
std::string coverageChart(const RoomRun& run, double pictureWidth, double endTime, double top) {
  const RoomWorld& world = run.world;
  const double left = kMargin + 46, right = pictureWidth - kMargin - 40;
  const double plotTop = top + 26, bottom = plotTop + kChartPlotHeight;
  const double plotWidth = right - left;
  const double span = endTime > 0 ? endTime : 1.0;
  auto xAt = [&](double t) { return left + t / span * plotWidth; };
  auto yAt = [&](double fraction) { return bottom - fraction * kChartPlotHeight; };

  std::string g = "<g id=\"coverage-chart\" font-size=\"11\">\n";
  g +=
      text(kMargin, top + 12, "Coverage over time", "font-size=\"13\" font-weight=\"bold\"") + "\n";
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
    const double t = world.milestoneTimes()[m];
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
  for (const PoseSample& s : run.poses) samples.emplace_back(s.time, s.coverage);
  if (!samples.empty()) samples.emplace_back(span, world.coverage());
  std::string points;
  std::string previousY;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::string yy = num(yAt(samples[i].second));
    const bool plateau =
        i > 0 && i + 1 < samples.size() && yy == previousY && num(yAt(samples[i + 1].second)) == yy;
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

}  // namespace dustwick::sim::svg
