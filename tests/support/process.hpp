#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.hpp"

namespace dustwick::testing {

struct ProcessOutput {
  std::string out;
  std::string err;
  int exitStatus = -1;  // -1 when the process was killed at the time limit
};

// Runs `program` with `args`, standard input from /dev/null, and collects both output streams
// while it runs. A process still running after `limit` (real time) is killed.
ProcessOutput runProcess(const std::string& program, const std::vector<std::string>& args,
                         Clock::duration limit);

// Polls `done` every `every` of real time until it holds or `limit` has passed; whether it held.
template <typename Done>
bool waitFor(Done done, Clock::duration limit,
             Clock::duration every = std::chrono::milliseconds{10}) {
  const auto clock = steadyClock();
  const auto deadline = clock->now() + limit;
  while (!done()) {
    if (clock->now() >= deadline) return false;
    clock->sleepFor(every);
  }
  return true;
}

// The whole content of a file, bytes as they are; empty if it cannot be read.
std::string readFile(const std::string& path);
// The lines of a text, without their line ends.
std::vector<std::string> linesOf(const std::string& text);

// A fresh directory under the system's temporary directory, removed with everything in it.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::string& path() const { return path_; }
  // Writes `content` to `name` inside the directory and returns the file's path.
  std::string write(const std::string& name, const std::string& content) const;
  // The names of the files in the directory, sorted.
  std::vector<std::string> list() const;

 private:
  std::string path_;
};

// Runs in `folder` and goes back, so that a bare name or a relative path is looked up there.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) : before_{std::filesystem::current_path()} {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(before_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path before_;
};

}  // namespace dustwick::testing
