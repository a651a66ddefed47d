#pragma once

#include <stdexcept>
#include <string>

namespace dustwick::sim {

// Bad input from outside the program: a file, an option, an output path. The message is one line
// that starts with the place at fault (file:line:column where there is one).
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace dustwick::sim
