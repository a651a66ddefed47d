#pragma once

#include <functional>
#include <string>

#include "sim/commands/command_settings.hpp"

namespace dustwick::sim {

// Whether an option (by its name, "MAP" for the maps) was given on the command line.
using GivenOption = std::function<bool(const std::string& name)>;

// Refuses, with the reason, the first option given that the run would ignore or that contradicts
// another: InputError starting "dustwick-sim: " and the option's name.
void refuseIgnoredOptions(const GivenOption& given, const Settings& s);

}  // namespace dustwick::sim
