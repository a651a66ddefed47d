#pragma once

#include <string>

#include "sim/run/room_run.hpp"

namespace dustwick::sim {

// What the picture's title line says besides the room itself.
struct SvgCaption {
  std::string options;  // the command-line options of the run, as given
  std::string outcome;  // for example "time up at 00:30:00.000" or "stuck after 10 back-offs, ..."
  bool edges = false;   // mark the edge floor's cells, cleaned and missed
};

// One self-contained SVG document of a run: the room to scale, the floor shaded by how often it
// was cleaned, the dust left, the path coloured by time, start, end and stuck marks, and a
// coverage-over-time chart beneath. Needs the run's pose samples (RoomRunOptions::recordPoses).
std::string renderSvg(const RoomRun& run, const SvgCaption& caption);

}  // namespace dustwick::sim
