#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dustwick::sim {

// Bad input from outside the program: a file, an option, an output path. The message is one line
// that starts with the place at fault (file:line:column where there is one).
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a whole file, or throws InputError naming the file and the reason.
std::string readTextFile(const std::string& path, std::size_t maxBytes);

// The lines of a text, without their line ends ("\n" or "\r\n"); line N is element N - 1.
std::vector<std::string_view> splitLines(std::string_view text);

}  // namespace dustwick::sim
