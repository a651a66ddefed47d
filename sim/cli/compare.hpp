#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace dustwick::sim {

// dustwick-sim compare OLD.json NEW.json [--alpha A] [--fail-on-regression] [--json OUT]: whether
// the runs of NEW differ from those of OLD, map by map, in coverage, dust removed, back-offs,
// pushing time and stuck rate, with rank tests (paired by seed where both batches hold the same
// seeds of a map) and Holm's correction over every comparison made. Returns the exit status: 0,
// or 1 with --fail-on-regression when a figure got significantly worse; throws InputError on bad
// input.
int compareBatches(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace dustwick::sim
