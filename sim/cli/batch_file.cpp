#include "sim/cli/batch_file.hpp"

#include <set>
#include <utility>

#include "sim/base/input_error.hpp"
#include "sim/base/text_file.hpp"
#include "sim/base/utf8.hpp"

namespace dustwick::sim {

namespace {

constexpr std::size_t kMaxBatchJsonBytes = std::size_t{1} << 30;

}  // namespace

BatchFile readBatchFile(const std::string& path, const std::string& command) {
  BatchFile file;
  file.name = validUtf8(path);
  auto refuse = [&](const std::string& what) { throw InputError{command + ": " + what}; };
  try {
    std::string text;
    try {
      text = readTextFile(path, kMaxBatchJsonBytes);
    } catch (const InputError& e) {
      refuse(e.what());
    }
    const nlohmann::json batch = nlohmann::json::parse(text);
    if (!batch.contains("runs") || !batch.contains("robot")) {
      refuse(file.name + " is not a batch's JSON (no \"runs\" and \"robot\")");
    }
    file.version = batch.at("version").get<std::string>();
    file.settings = {{"duration_s", batch.at("duration_s")},
                     {"random_start", batch.at("random_start")},
                     {"faults", batch.at("faults")},
                     {"robot", batch.at("robot")}};
    for (const char* key : {"start", "dust_image_sha256", "dust_uniform_per_m2"}) {
      if (batch.contains(key)) file.settings[key] = batch.at(key);
    }
    file.complete = batch.value("complete", true);
    std::set<std::pair<std::string, std::uint64_t>> seen;
    for (const auto& run : batch.at("runs")) {
      BatchFileRun r{.map = tableName(run.at("map").get<std::string>()),
                     .seed = run.at("seed").get<std::uint64_t>(),
                     .entry = {.stuck = run.at("outcome") == "stuck",
                               .coveragePercent = run.at("coverage_percent").get<double>(),
                               .backOffs = run.at("back_offs").get<int>(),
                               .pushingTime = run.at("pushing_s").get<double>()},
                     .record = run};
      if (!run.at("dust_removed_percent").is_null()) {
        r.entry.dustRemovedPercent = run.at("dust_removed_percent").get<double>();
      }
      if (!seen.insert({r.map, r.seed}).second) {
        refuse(file.name + " holds " + validUtf8(r.map) + " with seed " + std::to_string(r.seed) +
               " again; every run may appear once");
      }
      file.runs.push_back(std::move(r));
    }
  } catch (const nlohmann::json::exception& e) {
    refuse(file.name + " is not a batch's JSON: " + e.what());
  }
  return file;
}

}  // namespace dustwick::sim
