/*
 * Reads a single run's JSON of at most 256 MiB and picks out what repeats the run. It passes that
 * to runToRepeat, then hands the result to runSingle with the parsed document attached.
 */
#include "sim/commands/rerun.hpp"

#include <nlohmann/json.hpp>

#include "sim/base/input_error.hpp"
#include "sim/base/text_file.hpp"
#include "sim/base/utf8.hpp"
#include "sim/results/run_record.hpp"

namespace dustwick::sim {

namespace {

constexpr std::size_t kMaxRunJsonBytes = 256u << 20;

RecordedRun recordedRun(const nlohmann::json& recorded, const std::string& source) {
  if (!recorded.contains("run") || !recorded.contains("summary")) {
    throw InputError{source + ": not a single run's JSON (no \"run\" and \"summary\" records)"};
  }
  RecordedRun run{.arguments = recordedArguments(recorded, source)};
  if (recorded.contains("controller")) {
    // The program runs again as recorded, told the recorded seed, and only if its files are the
    // ones that ran.
    run.controller = recordedController(recorded.at("controller"), source);
    // The seed is read only when a controller ran; otherwise it stays 0.
    run.seed = recorded.at("run").at("seed").get<std::uint64_t>();
  }
  return run;
}

}  // namespace

int rerun(const std::string& path, const RunToRepeat& runToRepeat, std::ostream& out,
          std::ostream& err) {
  const std::string text = readTextFile(path, kMaxRunJsonBytes);
  try {
    const nlohmann::json recorded = nlohmann::json::parse(text);
    SingleRun run = runToRepeat(recordedRun(recorded, validUtf8(path)));
    // The pointer refers to the local document, so it is valid only until rerun returns.
    run.recorded = &recorded;
    return runSingle(run, out, err);
  } catch (const nlohmann::json::exception& e) {
    throw InputError{validUtf8(path) + ": not a run's JSON: " + e.what()};
  }
}

}  // namespace dustwick::sim
