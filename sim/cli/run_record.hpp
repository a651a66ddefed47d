#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "sim/cli/options.hpp"
#include "sim/world/room_world.hpp"

namespace dustwick::sim {

// The SHA-256 of `bytes`, as 64 lowercase hexadecimal digits.
std::string sha256Hex(std::string_view bytes);
// The SHA-256 of the file at `path`; InputError if it cannot be read.
std::string fileSha256(const std::string& path);

// What a single run's JSON records so that `--rerun` can repeat it: the program's version, the
// map's path and hash, the arguments that reproduce the run (every option that shapes it, with
// defaults), the seed, the start (in the frame of the map's file) and the faults. `inputFiles` are
// the other files the map was built from (an occupancy grid's image, a dust image), recorded
// with their hashes under "inputs" so that a rerun refuses them changed too.
nlohmann::json runRecord(const Settings& s, const Pose& start,
                         const std::vector<std::string>& inputFiles = {});

// The settings of a recorded run, after checking that the map still has the recorded hash;
// InputError naming the file and what differs otherwise.
Settings recordedSettings(const nlohmann::json& run, const std::string& source);

}  // namespace dustwick::sim
