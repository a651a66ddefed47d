#include "sim/cli/merge.hpp"

#include "sim/analysis/batch_merge.hpp"
#include "sim/base/input_error.hpp"
#include "sim/base/output_target.hpp"
#include "sim/cli/help.hpp"
#include "sim/cli/refuse.hpp"
#include "sim/output/area_report.hpp"
#include "sim/output/batch_report.hpp"

namespace dustwick::sim {

namespace {

constexpr SubcommandOption kMergeOptions[] = {
    {"--json", "OUT", "Write the merged batch to OUT as a batch's JSON; - for standard output"},
    {"--columns", "LIST", "The table's columns, as for a batch (see dustwick-sim --help)"},
    {"--help", "", "Print this help and exit"},
};

struct MergeArguments {
  std::vector<std::string> files;
  std::string jsonPath;
  std::string columns = kDefaultColumns;
  bool help = false;
};

SubcommandHelp mergeHelp() {
  // Which settings must agree is said in the words of the batch's own table of them.
  static const std::string description =
      "Prints the table that one batch over all the runs of several batch JSON files would print, "
      "for sweeps split across jobs or machines. Refuses a run that appears twice (same map and "
      "seed), files from different versions of dustwick-sim, runs of a map measured with other "
      "rooms, and batches that differ in " +
      agreedSettingKinds() + ".";
  return {.name = "merge",
          .usage = "merge BATCH.json... [--json OUT] [--columns LIST]",
          .description = description,
          .options = kMergeOptions};
}

MergeArguments parseMergeArguments(const std::vector<std::string>& args) {
  MergeArguments given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      if (i + 1 == args.size()) refuse("merge", "--json needs a file name");
      given.jsonPath = args[++i];
    } else if (args[i].starts_with("--json=")) {
      given.jsonPath = args[i].substr(7);
    } else if (args[i] == "--columns") {
      if (i + 1 == args.size()) refuse("merge", "--columns needs a list of columns");
      given.columns = args[++i];
    } else if (args[i].starts_with("--columns=")) {
      given.columns = args[i].substr(10);
    } else if (asksForHelp(args[i])) {
      given.help = true;
      return given;
    } else if (args[i].starts_with("-") && args[i] != "-") {
      if (const auto hint = mistypedOption(mergeHelp(), args[i])) refuse("merge", *hint);
      refuse("merge", "unknown option '" + args[i] +
                          "' (merge takes batch JSON files, --json OUT and --columns LIST)");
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
  if (given.help) {
    out << subcommandHelpText(mergeHelp());
    return 0;
  }
  std::ostream& report = given.jsonPath == "-" ? err : out;
  Output json{given.jsonPath, out};

  BatchMerge merge;
  try {
    for (const auto& file : given.files) merge.add(readBatchFile(file));
  } catch (const InputError& e) {
    refuse("merge", e.what());
  }
  std::vector<BatchColumn> columns;
  try {
    columns = batchColumns(given.columns, merge.duration());
  } catch (const InputError& e) {
    refuse("merge", std::string{"--columns: "} + e.what());
  }
  report << batchTable(merge.rowNames(), merge.entries(), columns);
  report << batchFaultsLine(merge.faults(), merge.firstSeed());
  if (roomsBlockWanted(given.columns)) report << batchRoomsBlock(merge.rowNames(), merge.entries());
  report.flush();
  if (json.wanted()) json.write(batchFileText(merge.json()));
  return 0;
}

}  // namespace dustwick::sim
