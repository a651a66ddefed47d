#include "sim/base/text_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include "sim/base/input_error.hpp"
#include "sim/base/utf8.hpp"

namespace dustwick::sim {

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

std::string readTextFile(const std::string& path, std::size_t maxBytes) {
  // A file name may be in any encoding; the file is opened by its bytes, but messages are UTF-8.
  auto error = [&](const std::string& what) { return InputError{validUtf8(path) + ": " + what}; };
  std::ifstream in{path, std::ios::binary};
  if (!in) throw error(std::string{"cannot open: "} + std::strerror(errno));
  // Read in chunks rather than into a buffer of the largest allowed size: zero-filling megabytes
  // for a map of a few kilobytes used to cost more than simulating half an hour. The chunk is
  // left unfilled and taken from the heap, not the stack, whose pages below the deepest frames a
  // run reaches would each cost a fault.
  std::string text;
  constexpr std::size_t kChunk = 1 << 16;
  const auto chunk = std::make_unique_for_overwrite<char[]>(kChunk);
  while (text.size() <= maxBytes) {
    in.read(chunk.get(), kChunk);
    if (in.bad()) throw error(std::string{"cannot read: "} + std::strerror(errno));
    text.append(chunk.get(), static_cast<std::size_t>(in.gcount()));
    if (in.eof()) break;
  }
  if (text.size() > maxBytes) {
    throw error("the file is larger than " + std::to_string(maxBytes) + " bytes");
  }
  return text;
}

}  // namespace dustwick::sim
