/*
 * Runs the merge subcommand. Each batch JSON file is added to one BatchMerge, and an InputError
 * from reading or adding becomes a refusal naming merge. Columns are then parsed against the
 * merged duration. Last, the batch table, the faults line and any rooms block are printed, and the
 * merged batch is written as JSON if --json asks for it.
 */
#include "sim/cli/merge.hpp"

#include "sim/analysis/batch_merge.hpp"
#include "sim/base/input_error.hpp"
#include "sim/base/output_target.hpp"
#include "sim/cli/option_parser.hpp"
#include "sim/cli/refuse.hpp"
#include "sim/output/area_report.hpp"
#include "sim/output/batch_report.hpp"

namespace dustwick::sim {

namespace {

CommandDescription mergeCommand() {
  // Which settings must agree is said in the words of the batch's own table of them.
  return {.command = Command::Merge,
          .name = "merge",
          .description =
              "Prints the table that one batch over all the runs of several batch JSON files "
              "would print, for sweeps split across jobs or machines. Refuses a run that appears "
              "twice (same map and seed), files from different versions of dustwick-sim, runs of "
              "a map measured with other rooms, and batches that differ in " +
              agreedSettingKinds() + "."};
}

}  // namespace

int mergeBatches(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const ParsedOptions parsed = parseOptions(mergeCommand(), args);
  if (parsed.help) {
    out << *parsed.help;
    return 0;
  }
  const OptionValues& given = parsed.values;
  if (given.batchFiles.empty()) refuse("merge", "give the batch JSON files to merge");
  // Without --columns the default set is used; the rooms block below is decided from the same
  // names.
  const std::string columnNames = parsed.given(Option::Columns) ? given.columns : kDefaultColumns;
  // With "--json -" the JSON takes stdout, so the table goes to err and stdout holds only JSON.
  std::ostream& report = given.jsonPath == "-" ? err : out;
  Output json{given.jsonPath, out};

  BatchMerge merge;
  try {
    for (const auto& file : given.batchFiles) merge.add(readBatchFile(file));
  } catch (const InputError& e) {
    refuse("merge", e.what());
  }
  std::vector<BatchColumn> columns;
  try {
    // Columns are parsed only after every file is read, because batchColumns needs the merged
    // duration.
    columns = batchColumns(columnNames, merge.duration());
  } catch (const InputError& e) {
    refuse("merge", optionName(Option::Columns) + ": " + e.what());
  }
  report << batchTable(merge.rowNames(), merge.entries(), columns);
  report << batchFaultsLine(merge.faults(), merge.firstSeed());
  if (roomsBlockWanted(columnNames)) report << batchRoomsBlock(merge.rowNames(), merge.entries());
  // The table is flushed before the JSON is written, so it appears first.
  report.flush();
  if (json.wanted()) json.write(batchFileText(merge.json()));
  return 0;
}

}  // namespace dustwick::sim
