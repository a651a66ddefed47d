#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/run/room_run.hpp"

namespace dustwick::sim::svg {

// What the files that draw a room share: the page layout, the colours of the room that a legend
// must repeat, how text is written, and the parts drawn beneath the room. Only the pictures and
// the replay page (sim/output/svg*.cpp, heatmap_svg.cpp, replay_page.cpp) include this; the rest
// of the simulator knows renderSvg alone. The names are short (text, num), so they live in their
// own namespace.

// Layout, in SVG user units (pixels when the file is shown at its natural size).
inline constexpr double kMargin = 20;
inline constexpr double kLineHeight = 18;
// The path is drawn in this many stretches of equal time, each in one colour of the time ramp,
// and the legend shows the same colours.
inline constexpr int kPathChunks = 32;

inline constexpr const char* kWallColour = "#2e2e2e";
inline constexpr const char* kFurnitureColour = "#a3a3a3";
inline constexpr const char* kFloorColour = "#fbf8f1";
inline constexpr std::array<const char*, 4> kPassColours{"#deebf7", "#b5d3ec", "#86b7de",
                                                         "#5793c9"};
inline constexpr const char* kLightDustColour = "#f0c419";
inline constexpr const char* kHeavyDustColour = "#b5520b";
// Floor out of the body's reach: the floor colour hatched with this grey, in the run's picture, the
// heatmap and the legends of both.
inline constexpr const char* kHatchColour = "#c4bfb4";
// Dust left above this on a cell shows as heavy (a light-dust cell starts at 1 unit).
inline constexpr float kHeavyDustThreshold = 1.0f;

// Text widths are estimated, since the document cannot measure its own fonts: these are a little
// above the average advance of the generic families at 12 px, so estimates err on the wide side.
inline constexpr double kSansCharWidth = 6.6;
inline constexpr double kMonoCharWidth = 7.3;

// Fixed-point text with at most `decimals` decimals and no trailing zeros. snprintf in the "C"
// locale, which the simulator never changes, so the same run always gives the same bytes.
std::string num(double value, int decimals = 2);
std::string percent(double fraction);
// Text for an XML attribute or element: the markup characters escaped, control characters that
// XML 1.0 forbids and bytes that are not UTF-8 replaced. Map names and options come from the user
// and may hold anything.
std::string escapeXml(std::string_view text);
// "MM:SS", or "H:MM:SS" from an hour on: short enough for axis ticks and the legend.
std::string shortClock(double seconds);
// Splits text at spaces into lines of at most `width` characters (longer words are cut).
std::vector<std::string> wrap(const std::string& text, std::size_t width);
// A <text> element at (x, y) with `content` escaped.
std::string text(double x, double y, const std::string& content,
                 const std::string& attributes = {});

// A rectangle of equal cells, in cells.
struct Block {
  int column, row, width, height, kind;
};
// Merges runs of equal cells along each row, and stacks a run onto the one above when it spans
// exactly the same columns; kind 0 is left out.
std::vector<Block> blocks(int columns, int rows, const std::function<int(int, int)>& kindAt);
// One <g> per kind with the given colours (kind k uses colours[k - 1]); rectangles in cells.
void appendBlocks(std::string& svg, const std::vector<Block>& all,
                  const std::vector<const char*>& colours);
// The room's floor, walls and furniture, in cells, for a group scaled to cells.
std::string roomCells(const RoomMap& map);
// What the room's drawing shows, for a legend that lists only what occurs.
struct RoomKinds {
  bool walls = false, furniture = false;
};
RoomKinds roomKinds(const RoomMap& map);
// A <pattern> of the floor colour hatched in kHatchColour, for floor out of reach. `id` and the
// stripes' spacing are in the user units where it is used (cells in the room, pixels in a legend).
std::string hatchPattern(const std::string& id, double spacing);

// The path's colour at `t` in [0, 1], the fraction of the run's time gone.
std::string rampColour(double t);
// What a run's picture shows besides the path, for its legend.
struct RunKinds {
  RoomKinds room;
  bool notCleaned = false;                    // reachable floor never covered
  std::array<bool, 4> passes{};               // covered once, twice, three times, four or more
  bool lightDust = false, heavyDust = false;  // left at the end
  bool outOfReach = false;                    // floor the body could never reach
};
// The legend's id of the out-of-reach hatching, defined by the picture that uses it.
inline constexpr const char* kOutOfReachLegendPattern = "out-of-reach-legend";
// Swatches for the cell colours that occur, then the path's time ramp up to `endTime` [s], flowed
// over as many lines as the picture's width needs; `y` starts at the top and ends below the last
// line.
std::string colourLegend(double pictureWidth, double endTime, const RunKinds& shown, double& y);

// The coverage chart beneath the legend, as wide as the picture allows and its top at `top`. Its
// time axis runs to `endTime` [s], as the path's colours and the legend do.
std::string coverageChart(const RoomRun& run, double pictureWidth, double endTime, double top);
// The chart's height, title and axis labels included.
double coverageChartHeight();

}  // namespace dustwick::sim::svg
