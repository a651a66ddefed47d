#include "sim/cli/merge.hpp"

#include "sim/analysis/batch_merge.hpp"
#include "sim/base/input_error.hpp"
#include "sim/base/output_target.hpp"
#include "sim/cli/refuse.hpp"
#include "sim/output/batch_report.hpp"

namespace dustwick::sim {

namespace {

struct MergeArguments {
  std::vector<std::string> files;
  std::string jsonPath;
};

MergeArguments parseMergeArguments(const std::vector<std::string>& args) {
  MergeArguments given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      if (i + 1 == args.size()) refuse("merge", "--json needs a file name");
      given.jsonPath = args[++i];
    } else if (args[i].starts_with("--json=")) {
      given.jsonPath = args[i].substr(7);
    } else if (args[i].starts_with("-") && args[i] != "-") {
      refuse("merge",
             "unknown option '" + args[i] + "' (merge takes batch JSON files and --json OUT)");
    } else {
      given.files.push_back(args[i]);
    }
  }
  if (given.files.empty()) refuse("merge", "give the batch JSON files to merge");
  return given;
}

}  // namespace

int mergeBatches(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const MergeArguments given = parseMergeArguments(args);
  std::ostream& report = given.jsonPath == "-" ? err : out;
  Output json{given.jsonPath, out};

  BatchMerge merge;
  try {
    for (const auto& file : given.files) merge.add(readBatchFile(file));
  } catch (const InputError& e) {
    refuse("merge", e.what());
  }
  report << batchTable(merge.rowNames(), merge.entries());
  report << batchFaultsLine(merge.faults(), merge.firstSeed());
  report.flush();
  if (json.wanted()) json.write(batchFileText(merge.json()));
  return 0;
}

}  // namespace dustwick::sim
