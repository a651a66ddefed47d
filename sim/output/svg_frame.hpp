#pragma once

#include <string>

#include "sim/maps/room_map.hpp"
#include "sim/output/svg_parts.hpp"

namespace dustwick::sim::svg {

// The frame every SVG picture of a room shares, a run's and a batch's heatmap alike: a title block
// over the room drawn to scale, whatever the picture adds beneath, all on one white page. Drawn at
// one scale, so that both pictures of a room match.

// The room's place and scale on the page, in the user units of kMargin.
class RoomFrame {
 public:
  explicit RoomFrame(const RoomMap& map);

  double scale() const { return scale_; }  // [px/m]
  double width() const { return width_; }  // [px] the page's
  double innerWidth() const;               // [px] the page's, less both margins
  double px(double metres) const { return metres * scale_; }
  double roomX(double metres) const { return roomLeft_ + px(metres); }
  double roomY(double metres) const { return roomTop_ + px(metres); }
  double roomBottom() const { return roomTop_ + roomHeight_; }

  // Puts the room's top a little below the title block's last line at `titleBottom`.
  void placeRoomBelow(double titleBottom);
  // The opening tag of a group drawn in cells, one user unit to one cell of the room.
  std::string cellGroup(const std::string& id) const;
  // The whole document: the page, titled `title` for a browser's tab, holding `body`, whose
  // lowest point is `contentBottom`.
  std::string document(const std::string& title, const std::string& body,
                       double contentBottom) const;

 private:
  const RoomMap& map_;
  double scale_;
  double roomWidth_, roomHeight_;
  double width_;
  double roomLeft_, roomTop_;
};

// The room's name followed by its file, `before` and `after` around the file: "Den (den.map)". An
// occupancy grid has no name of its own and is named by its file, which is then given once.
std::string roomTitle(const RoomMap& map, const std::string& before, const std::string& after);

// The group of lines above the room: the map's name and source in large type, then the lines the
// picture adds, each a line below the last.
class TitleBlock {
 public:
  explicit TitleBlock(const RoomMap& map);

  void line(const std::string& content, const std::string& attributes = {});
  // The command line's options, monospaced and wrapped to the page's inner width [px].
  void options(const std::string& options, double innerWidth);
  double bottom() const { return y_; }  // the last line's baseline
  std::string close();

 private:
  std::string g_;
  double y_;
};

// A legend's items flowed left to right from the left margin, onto a new line when the next one
// would reach past the right margin of a page `pageWidth` wide.
class LegendFlow {
 public:
  // `y` is the first line's baseline.
  LegendFlow(double pageWidth, double y) : pageWidth_{pageWidth}, x_{kMargin}, y_{y} {}

  // The left edge of the next item, `itemWidth` wide.
  double place(double itemWidth);
  // A square of `fill` with its label after it.
  std::string swatch(const std::string& fill, const std::string& label);
  double y() const { return y_; }  // the current line's baseline

 private:
  double pageWidth_;
  double x_;
  double y_;
};

}  // namespace dustwick::sim::svg
