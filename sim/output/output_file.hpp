#pragma once

#include <string>
#include <string_view>

namespace dustwick::sim {

// An output file that appears whole or not at all. open() creates a temporary file beside the
// target at once, so an unwritable path is reported before any work is done; commit() writes the
// content and renames the temporary file over the target. Anything not committed is removed.
class OutputFile {
 public:
  explicit OutputFile(std::string path);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  void commit(std::string_view content);  // throws InputError on failure
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
};

}  // namespace dustwick::sim
