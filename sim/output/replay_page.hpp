#pragma once

#include <string>

#include "sim/output/svg.hpp"
#include "sim/run/room_run.hpp"

namespace dustwick::sim {

// One self-contained HTML page that replays a run in a web browser: the room to scale with the
// covered floor growing, the robot with its heading and a short trail, the report line in force
// with its English meaning, and a coverage-over-time chart, with play, pause, speed, scrubbing and
// jumps between manoeuvres. No network and no other file: the styles, the script and the run's
// data are inline, the data packed as delta-coded integers in base64. Needs the run's replay
// record (RoomRunOptions::recordReplay). `summary` is the text summary the run printed, shown on
// the page as it was printed. The same run gives the same bytes.
std::string renderReplayPage(const RoomRun& run, const SvgCaption& caption,
                             const std::string& summary);

}  // namespace dustwick::sim
