/*
 * Draws overlays on a room's SVG: edge-floor cells coloured by whether they were covered, with a
 * matching title line and legend, and each mapped room's dashed outline and name. Edge cells go
 * through the shared blocks and appendBlocks merger, so they come out as merged rectangles in cell
 * units inside the frame's cell group. Outlines and names are placed in page pixels through the
 * frame's roomX and roomY. edgeLegend moves the caller's baseline on, and roomsLegendItem places
 * its item in the caller's LegendFlow.
 */
#include "sim/output/svg_areas.hpp"

#include <cstdio>
#include <vector>

#include "sim/maps/rooms_file.hpp"
#include "sim/output/svg_parts.hpp"
#include "sim/world/area_figures.hpp"

namespace dustwick::sim::svg {

namespace {

constexpr const char* kOutlineColour = "#333333";
constexpr const char* kOutlineDashes = "6 4";

}  // namespace

std::string edgeCells(const RoomWorld& world, const RoomFrame& frame) {
  const RoomMap& map = world.map();
  std::string g = frame.cellGroup("edge-floor");
  appendBlocks(g,
               blocks(map.columns, map.rows,
                      [&](int c, int r) {
                        // Kind 1 (covered) and 2 (missed) pick the first and second colour below;
                        // 0 leaves the cell undrawn.
                        if (!isEdgeCell(world, c, r)) return 0;
                        return world.isCovered(c, r) ? 1 : 2;
                      }),
               {kEdgeCleanedColour, kEdgeMissedColour});
  return g + "</g>\n";
}

std::string edgeTitle(const RoomWorld& world) {
  const AreaFigures f = areaFigures(world);
  const double cell = world.map().cellSize;
  const std::string area = num(static_cast<double>(f.edgeCells) * cell * cell) + " m2";
  // Returned before the division below, so a world with no edge cells never divides by zero. For
  // example, 294 edge cells of 0.1 m give 294 × 0.1 × 0.1 = 2.94 m2.
  if (f.edgeCells == 0) return "edge floor: none reachable";
  return "edge floor " +
         percent(static_cast<double>(f.edgeCovered) / static_cast<double>(f.edgeCells)) +
         " % cleaned (" + area + " along walls and furniture)";
}

std::string edgeLegend(double pageWidth, double& y) {
  LegendFlow flow{pageWidth, y + kLineHeight};
  std::string g = "<g id=\"edge-legend\" font-size=\"12\">\n";
  g += flow.swatch(kEdgeCleanedColour, "edge floor cleaned");
  g += flow.swatch(kEdgeMissedColour, "edge floor missed");
  // The swatches start one line below the caller's baseline, and y is left 6 px under their line
  // so that whatever follows starts clear of them.
  y = flow.y() + 6;
  return g + "</g>\n";
}

std::string roomOutlines(const RoomMap& map, const RoomFrame& frame) {
  if (!map.rooms) return {};
  // Rooms meet in the middle of walls: a white line beneath the dashes shows them on a wall too.
  std::string g = "<g id=\"rooms\" fill=\"none\">\n";
  std::string names = "<g id=\"room-names\" font-size=\"12\" text-anchor=\"middle\">\n";
  for (const MapRoom& room : map.rooms->rooms) {
    std::string points;
    for (const Vertex& v : room.outline) {
      points += (points.empty() ? "" : " ") + num(frame.roomX(v.x)) + "," + num(frame.roomY(v.y));
    }
    g += "<polygon points=\"" + points + "\" stroke=\"#ffffff\" stroke-width=\"3\"/>";
    g += "<polygon points=\"" + points + "\" stroke=\"" + kOutlineColour +
         "\" stroke-width=\"1.5\" stroke-dasharray=\"" + kOutlineDashes + "\"/>\n";
    // A room without cells still gets its outline, but no name.
    if (room.cells.empty()) continue;
    // The name at the middle of the widest run of cells in the room's middle row, which lies
    // inside the room whatever its shape.
    const int middle = (room.cells.front().row + room.cells.back().row) / 2;
    const CellSpan* widest = nullptr;
    for (const CellSpan& span : room.cells) {
      if (span.row != middle) continue;
      // The strict comparison keeps the first of equally wide spans.
      if (!widest || span.to - span.from > widest->to - widest->from) widest = &span;
    }
    // When no span lies on the middle row, the middle entry of the list stands in.
    if (!widest) widest = &room.cells[room.cells.size() / 2];
    // A span with from 2 and to 5 gives (2 + 5 + 1) / 2 = 4 cells, which is 0.4 m with 0.1 m
    // cells.
    const double x = (widest->from + widest->to + 1) / 2.0 * map.cellSize;
    const double y = (widest->row + 0.5) * map.cellSize;
    names += text(frame.roomX(x), frame.roomY(y) + 4, room.name,
                  "stroke=\"#ffffff\" stroke-width=\"3\" paint-order=\"stroke\"") +
             "\n";
  }
  // The names' group comes after every outline, so no room's outline is drawn over another room's
  // name.
  return g + "</g>\n" + names + "</g>\n";
}

std::string roomsLegendItem(const RoomMap& map, LegendFlow& flow) {
  if (!map.rooms) return {};
  const std::string label = "rooms (" + map.rooms->source + ")";
  // The width reserved covers the 24 px dash sample, the gap before the label at left + 29, and
  // the label at the estimated character width.
  const double left = flow.place(30 + kSansCharWidth * static_cast<double>(label.size()));
  const double y = flow.y();
  return "<line x1=\"" + num(left) + "\" y1=\"" + num(y - 4) + "\" x2=\"" + num(left + 24) +
         "\" y2=\"" + num(y - 4) + "\" stroke=\"" + kOutlineColour +
         "\" stroke-width=\"1.5\" stroke-dasharray=\"" + kOutlineDashes + "\"/>" +
         text(left + 29, y, label) + "\n";
}

}  // namespace dustwick::sim::svg
