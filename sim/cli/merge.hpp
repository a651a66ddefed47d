#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace dustwick::sim {

// dustwick-sim merge FILE.json... [--json OUT]: the table that one batch over all the runs of
// several batch JSON files would print, for sweeps split across jobs or machines. Refuses a run
// that appears twice (same map and seed), files from different versions, and runs made with
// different options. Returns the exit status; throws InputError on bad input.
int mergeBatches(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace dustwick::sim
