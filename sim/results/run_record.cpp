#include "sim/results/run_record.hpp"

#include <filesystem>

#include "sim/base/input_error.hpp"
#include "sim/base/sha256.hpp"
#include "sim/program/command_words.hpp"
#include "sim/results/run_figures.hpp"

namespace dustwick::sim {

nlohmann::json runRecord(const RunSettings& s, const std::vector<std::string>& arguments,
                         const Pose& start, const std::vector<std::string>& inputFiles) {
  nlohmann::json faults = nlohmann::json::array();
  for (const auto& f : s.faults) faults.push_back(f.text);
  nlohmann::json record = {
      {"version", DUSTWICK_VERSION},
      {"map", {{"path", s.mapPaths.front()}, {"sha256", fileSha256(s.mapPaths.front())}}},
      {"arguments", arguments},
      {"seed", s.seed},
      {"random_start", s.randomStart},
      {"start",
       {{"x_m", start.x}, {"y_m", start.y}, {"heading_deg", headingDegrees(start.heading)}}},
      {"faults", faults}};
  if (!inputFiles.empty()) {
    nlohmann::json inputs = nlohmann::json::array();
    for (const auto& path : inputFiles) {
      inputs.push_back({{"path", path}, {"sha256", fileSha256(path)}});
    }
    record["inputs"] = std::move(inputs);
  }
  return record;
}

namespace {

// What to do when a file named in the recording cannot be read: a relative path is read from the
// current folder, which need not be the one the run was recorded in.
std::string relativePathHint(const std::string& path) {
  if (!std::filesystem::path{path}.is_relative()) return {};
  return " (the recorded path is relative, so it is read from the current folder: repeat the run "
         "from the folder it was recorded in)";
}

// The hash of a file whose path comes from the recording. When it cannot be read, the message says
// so: the path was not given on this command line, and a relative one is read from the current
// folder, which need not be the one the run was recorded in.
std::string recordedFileSha256(const std::string& path, const std::string& source,
                               const std::string& what) {
  try {
    return fileSha256(path);
  } catch (const InputError& e) {
    throw InputError{source + ": " + what + " recorded in it cannot be read: " + e.what() +
                     relativePathHint(path)};
  }
}

}  // namespace

std::vector<std::string> recordedArguments(const nlohmann::json& run, const std::string& source) {
  const auto& record = run.at("run");
  const std::string version = record.at("version").get<std::string>();
  if (version != DUSTWICK_VERSION) {
    throw InputError{source + ": recorded by dustwick-sim " + version + ", this is " +
                     DUSTWICK_VERSION + "; a different version may run differently"};
  }
  const std::string map = record.at("map").at("path").get<std::string>();
  const std::string hash = recordedFileSha256(map, source, "the map");
  if (hash != record.at("map").at("sha256").get<std::string>()) {
    throw InputError{source + ": the map " + map +
                     " has changed since the run was recorded (its SHA-256 differs)"};
  }
  for (const auto& input : record.value("inputs", nlohmann::json::array())) {
    const std::string path = input.at("path").get<std::string>();
    if (recordedFileSha256(path, source, "a file read to build the map " + map) !=
        input.at("sha256").get<std::string>()) {
      throw InputError{source + ": " + path + ", read to build the map " + map +
                       ", has changed since the run was recorded (its SHA-256 differs)"};
    }
  }
  return record.at("arguments").get<std::vector<std::string>>();
}

nlohmann::json controllerRecord(const std::vector<std::string>& command) {
  nlohmann::json files = nlohmann::json::array();
  for (const auto& path : commandFiles(command)) {
    files.push_back({{"path", path}, {"sha256", fileSha256(path)}});
  }
  return {{"command", command}, {"files", std::move(files)}};
}

std::vector<std::string> recordedController(const nlohmann::json& record,
                                            const std::string& source) {
  auto command = record.at("command").get<std::vector<std::string>>();
  if (command.empty()) throw InputError{source + ": the recorded controller has no command"};
  for (const auto& file : record.at("files")) {
    const std::string path = file.at("path").get<std::string>();
    std::string hash;
    try {
      hash = fileSha256(path);
    } catch (const InputError& e) {
      throw InputError{source + ": the controller's file " + e.what() + relativePathHint(path)};
    }
    if (hash != file.at("sha256").get<std::string>()) {
      throw InputError{source + ": the controller's file " + path +
                       " has changed since the recording (its SHA-256 differs)"};
    }
  }
  return command;
}

}  // namespace dustwick::sim
