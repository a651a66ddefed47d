/*
 * Lays out the page of a room picture. RoomFrame picks one scale from the map's size and fixes the
 * page width. TitleBlock gathers title lines down from a running baseline. LegendFlow places
 * legend items left to right and starts a new line when one would not fit. roomY, roomBottom and
 * cellGroup read roomTop_, so placeRoomBelow must be called before them for the room to sit under
 * the title. document then wraps the finished body in a page as tall as its lowest point.
 */
#include "sim/output/svg_frame.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace dustwick::sim::svg {

namespace {

constexpr double kPixelsPerMetre = 100;
constexpr double kMaxRoomPixels = 1600;  // a large map is shrunk to fit this, both ways
constexpr double kMinWidth = 660;        // room for the title, legend and chart of a tiny map

}  // namespace

RoomFrame::RoomFrame(const RoomMap& map) : map_{map} {
  const double widthM = map.columns * map.cellSize;
  const double heightM = map.rows * map.cellSize;
  // The smallest of the three wins. A 10 m × 5 m room gives min(100, 160, 320) = 100 px/m, while a
  // 32 m-wide room is shrunk to 1600/32 = 50 px/m.
  scale_ = std::min({kPixelsPerMetre, kMaxRoomPixels / widthM, kMaxRoomPixels / heightM});
  roomWidth_ = widthM * scale_;
  roomHeight_ = heightM * scale_;
  // A 10 m room at 100 px/m gives 1000 + 40 = 1040. A 3 m room gives 340, which is raised to 660,
  // and the room stays at the left margin.
  width_ = std::ceil(std::max(kMinWidth, roomWidth_ + 2 * kMargin));
  roomLeft_ = kMargin;
  // Stays at the margin until placeRoomBelow moves it under the title.
  roomTop_ = kMargin;
}

double RoomFrame::innerWidth() const {
  return width_ - 2 * kMargin;
}

void RoomFrame::placeRoomBelow(double titleBottom) {
  roomTop_ = titleBottom + 8;
}

std::string RoomFrame::cellGroup(const std::string& id) const {
  // One user unit inside the group is one cell. At 0.25 m cells and 100 px/m, the scale is 25.
  return "<g id=\"" + id + "\" transform=\"translate(" + num(roomLeft_) + " " + num(roomTop_) +
         ") scale(" + num(px(map_.cellSize), 4) + ")\" shape-rendering=\"crispEdges\">\n";
}

std::string RoomFrame::document(const std::string& title, const std::string& body,
                                double contentBottom) const {
  // Rounded up to whole pixels. The viewBox repeats width and height, so user units stay pixels at
  // natural size.
  const double height = std::ceil(contentBottom + kMargin);
  const std::string w = num(width_, 0), h = num(height, 0);
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
         "\" viewBox=\"0 0 " + w + " " + h +
         "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"12\">\n";
  svg += "<title>" + escapeXml(title) + "</title>\n";
  // Comes before the body so that everything drawn later paints over the white.
  svg += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>\n";
  svg += body;
  svg += "</svg>\n";
  return svg;
}

std::string roomTitle(const RoomMap& map, const std::string& before, const std::string& after) {
  if (map.name == map.source) return map.name;
  return map.name + before + map.source + after;
}

// The first baseline sits 16 below the margin, room for the 16 px title.
TitleBlock::TitleBlock(const RoomMap& map) : g_{"<g id=\"title\">\n"}, y_{kMargin + 16} {
  g_ += text(kMargin, y_, roomTitle(map, " \u2014 ", ""), "font-size=\"16\" font-weight=\"bold\"") +
        "\n";
}

void TitleBlock::line(const std::string& content, const std::string& attributes) {
  y_ += kLineHeight;
  g_ += text(kMargin, y_, content, attributes) + "\n";
}

void TitleBlock::options(const std::string& options, double innerWidth) {
  // With a 620 px inner width, 620 / 7.3 gives 84 characters per line. wrap raises anything below
  // 10 to 10.
  const auto chars = static_cast<std::size_t>(innerWidth / kMonoCharWidth);
  for (const std::string& wrapped : wrap(options, chars)) {
    line(wrapped, "font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" fill=\"#555555\"");
  }
}

std::string TitleBlock::close() {
  return g_ + "</g>\n";
}

double LegendFlow::place(double itemWidth) {
  // The first item of a line is always placed, even when it is wider than the page, so no line is
  // ever left empty.
  if (x_ > kMargin && x_ + itemWidth > pageWidth_ - kMargin) {
    x_ = kMargin;
    y_ += kLineHeight;
  }
  const double left = x_;
  x_ += itemWidth + 16;
  return left;
}

std::string LegendFlow::swatch(const std::string& fill, const std::string& label) {
  // The 12 px square plus a gap make 18. Its top is 10 above the baseline, so the square lines up
  // with the label's text.
  const double left = place(18 + kSansCharWidth * static_cast<double>(label.size()));
  return "<rect x=\"" + num(left) + "\" y=\"" + num(y_ - 10) +
         "\" width=\"12\" height=\"12\" fill=\"" + fill +
         "\" stroke=\"#999999\" stroke-width=\"0.5\"/>" + text(left + 17, y_, label) + "\n";
}

}  // namespace dustwick::sim::svg
