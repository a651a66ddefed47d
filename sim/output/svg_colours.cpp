#include "sim/output/svg_frame.hpp"
#include "sim/output/svg_parts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

namespace dustwick::sim::svg {

namespace {

// The path's colours, early to late: a purple-to-orange ramp that stands out both on plain floor
// and on the blue of cleaned floor, and whose ends differ in lightness as well as hue.
constexpr std::array<std::array<double, 3>, 5> kTimeRamp{{
    {45, 17, 96},
    {114, 31, 129},
    {183, 55, 121},
    {241, 96, 93},
    {253, 165, 95},
}};

}  // namespace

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

namespace {

// The path's colours as a bar of small squares: "path: start 00:00 [32 colours] end 30:00".
std::string timeRamp(LegendFlow& flow, double endTime) {
  const std::string from = "path: start " + shortClock(0);
  const std::string to = "end " + shortClock(endTime);
  const double barWidth = 4.0 * kPathChunks;
  const double fromWidth = kSansCharWidth * static_cast<double>(from.size());
  const double itemWidth =
      fromWidth + 6 + barWidth + 6 + kSansCharWidth * static_cast<double>(to.size());
  double left = flow.place(itemWidth);
  const double y = flow.y();
  std::string g = text(left, y, from);
  left += fromWidth + 6;
  for (int k = 0; k < kPathChunks; ++k) {
    g += "<rect x=\"" + num(left + 4.0 * k) + "\" y=\"" + num(y - 9) +
         "\" width=\"4\" height=\"10\" fill=\"" + rampColour((k + 0.5) / kPathChunks) + "\"/>";
  }
  return g + text(left + barWidth + 6, y, to) + "\n";
}

}  // namespace

std::string colourLegend(double pictureWidth, double endTime, const RunKinds& shown, double& y) {
  std::string g = "<g id=\"legend\" font-size=\"12\">\n";
  LegendFlow flow{pictureWidth, y + 12};
  struct Swatch {
    bool shown;
    std::string colour;
    std::string label;
  };
  // The shades of cleaned floor read "cleaned once, 2x, 3x": the first one shown says "cleaned".
  const auto firstPass = static_cast<std::size_t>(
      std::find(shown.passes.begin(), shown.passes.end(), true) - shown.passes.begin());
  auto cleaned = [&](std::size_t k, const char* times) {
    return (k == firstPass ? std::string{"cleaned "} : std::string{}) + times;
  };
  const std::array<Swatch, 10> swatches{{
      {shown.room.walls, kWallColour, "wall"},
      {shown.room.furniture, kFurnitureColour, "furniture"},
      {shown.notCleaned, kFloorColour, "floor not cleaned"},
      {shown.passes[0], kPassColours[0], cleaned(0, "once")},
      {shown.passes[1], kPassColours[1], cleaned(1, "2\u00d7")},
      {shown.passes[2], kPassColours[2], cleaned(2, "3\u00d7")},
      {shown.passes[3], kPassColours[3], cleaned(3, "4+\u00d7")},
      {shown.lightDust, kLightDustColour, "light dust left"},
      {shown.heavyDust, kHeavyDustColour, "heavy dust left"},
      {shown.outOfReach, "url(#" + std::string{kOutOfReachLegendPattern} + ")", "out of reach"},
  }};
  for (const Swatch& s : swatches) {
    if (s.shown) g += flow.swatch(s.colour, s.label);
  }
  g += timeRamp(flow, endTime);
  y = flow.y() + 6;
  return g + "</g>\n";
}

}  // namespace dustwick::sim::svg
