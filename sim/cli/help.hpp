#pragma once

#include <CLI/CLI.hpp>

namespace dustwick::sim {

// What --help shows around the options: one usage line, the description, the option groups in
// the order a reader needs them (run, output, faults and batches, robot, other), then examples.
// Adds --help and --version, which sets `version`, to the "Other" group.
void describeProgram(CLI::App& app, bool& version);

}  // namespace dustwick::sim
