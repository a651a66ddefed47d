#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/maps/pose.hpp"
#include "sim/run/run_settings.hpp"

namespace dustwick::sim {

// What a single run's JSON records so that it can be repeated: the program's version, the map's
// path and hash, `arguments` (those that reproduce the run: every option that shapes it, with
// defaults), the seed, the start (in the frame of the map's file) and the faults. `inputFiles` are
// the other files the map was built from (an occupancy grid's image, a dust image), recorded
// with their hashes under "inputs" so that a rerun refuses them changed too.
nlohmann::json runRecord(const RunSettings& s, const std::vector<std::string>& arguments,
                         const Pose& start, const std::vector<std::string>& inputFiles = {});

// The arguments that repeat the run recorded in `run` (a single run's JSON read from `source`),
// after checking that this version of the program recorded it and that the map and every other
// file it was built from still have their recorded hashes; InputError naming `source` and what
// differs otherwise.
std::vector<std::string> recordedArguments(const nlohmann::json& run, const std::string& source);

// A controller program as a run's and a batch's JSON record it, under "controller": its command's
// words, and the files those words name by path (see commandFiles), each with the SHA-256 of its
// content: {"command": [...], "files": [{"path": P, "sha256": H}, ...]}. The built-in controller
// has no such record. InputError when a file cannot be read.
nlohmann::json controllerRecord(const std::vector<std::string>& command);

// The command of a controller record read from `source`, after checking that every recorded file
// still has its recorded hash; InputError naming `source` and the file otherwise.
std::vector<std::string> recordedController(const nlohmann::json& record,
                                            const std::string& source);

}  // namespace dustwick::sim
