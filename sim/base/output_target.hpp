#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "sim/base/output_file.hpp"

namespace dustwick::sim {

// Where an output goes: a file that appears whole or not at all, or, for "-", standard output.
class Output {
 public:
  explicit Output(const std::string& path, std::ostream& standardOutput)
      : standardOutput_{standardOutput} {
    if (path.empty()) return;
    if (path == "-") {
      toStandardOutput_ = true;
    } else {
      file_.emplace(path);
    }
  }
  bool wanted() const { return toStandardOutput_ || file_.has_value(); }
  void write(std::string_view content) {
    if (toStandardOutput_) {
      standardOutput_ << content << std::flush;
    } else if (file_) {
      // A device such as /dev/stdout is written at once: what went before must be out first.
      standardOutput_.flush();
      file_->commit(content);
    }
  }

 private:
  std::ostream& standardOutput_;
  bool toStandardOutput_ = false;
  std::optional<OutputFile> file_;
};

}  // namespace dustwick::sim
