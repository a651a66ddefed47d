#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sim/output/svg_parts.hpp"

namespace dustwick::sim::svg {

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

std::string roomCells(const RoomMap& map) {
  std::string g;
  appendBlocks(g,
               blocks(map.columns, map.rows,
                      [&](int c, int r) {
                        switch (map.at(c, r)) {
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
  return g;
}

RoomKinds roomKinds(const RoomMap& map) {
  RoomKinds kinds;
  for (const Cell c : map.cells) {
    kinds.walls = kinds.walls || c == Cell::Wall;
    kinds.furniture = kinds.furniture || c == Cell::Furniture;
  }
  return kinds;
}

std::string hatchPattern(const std::string& id, double spacing) {
  const std::string s = num(spacing, 4), half = num(spacing / 2, 4);
  return "<pattern id=\"" + id + "\" width=\"" + s + "\" height=\"" + s +
         "\" patternUnits=\"userSpaceOnUse\" patternTransform=\"rotate(45)\"><rect width=\"" + s +
         "\" height=\"" + s + "\" fill=\"" + kFloorColour + "\"/><rect width=\"" + half +
         "\" height=\"" + s + "\" fill=\"" + kHatchColour + "\"/></pattern>";
}

}  // namespace dustwick::sim::svg
