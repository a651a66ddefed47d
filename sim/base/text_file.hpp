#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dustwick::sim {

// Reads a whole file, or throws InputError naming the file and the reason.
std::string readTextFile(const std::string& path, std::size_t maxBytes);

// The lines of a text, without their line ends ("\n" or "\r\n"); line N is element N - 1.
std::vector<std::string_view> splitLines(std::string_view text);

}  // namespace dustwick::sim
