#pragma once

#include <ostream>

#include "sim/commands/command_settings.hpp"

namespace dustwick::sim {

// Every map given with every seed (Settings::batch): the table of the runs on `out` (on `err`
// when a file goes to standard output), a progress bar on `err` while they run, then the batch's
// JSON and heatmap where asked for. Runs that finished are kept when an interrupt stops the batch.
// Returns the exit status.
int runManyRuns(const Settings& s, std::ostream& out, std::ostream& err);

}  // namespace dustwick::sim
