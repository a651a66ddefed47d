#pragma once

#include <ostream>

#include "sim/commands/command_settings.hpp"

namespace dustwick::sim {

// The controller against scripted sensor flags (Settings::timelinePath) instead of a room: the
// trace where asked for and the summary on `out`. Returns the exit status.
int runTimeline(const Settings& s, std::ostream& out, std::ostream& err);

}  // namespace dustwick::sim
