#pragma once

#include <string>
#include <string_view>

#include "sim/base/input_error.hpp"

namespace dustwick::sim {

// Bad input on the command line: one line that starts with the program's name, and with the
// subcommand's where one was given ("dustwick-sim merge: ..."). simulatorMain prints it and exits
// with status 2.
[[noreturn]] inline void refuse(const std::string& what) {
  throw InputError{"dustwick-sim: " + what};
}
[[noreturn]] inline void refuse(std::string_view subcommand, const std::string& what) {
  throw InputError{"dustwick-sim " + std::string{subcommand} + ": " + what};
}

}  // namespace dustwick::sim
