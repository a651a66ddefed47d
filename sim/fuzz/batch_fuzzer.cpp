// libFuzzer target for a batch's JSON reader, which merge and compare feed with files that users
// bring: any bytes must either give a batch whose runs appear once each and that merge, the table
// and compare take as they are, or an InputError that names the file. A batch read is written
// again as merge writes it and read back to the same figures. See tools/fuzz.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "sim/analysis/batch_merge.hpp"
#include "sim/analysis/comparison.hpp"
#include "sim/base/input_error.hpp"
#include "sim/output/area_report.hpp"
#include "sim/output/batch_report.hpp"
#include "sim/results/batch_json.hpp"

namespace {

using namespace dustwick::sim;

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "batch_fuzzer: broken promise: %s\n", what);
  std::abort();
}

void checkMessage(const InputError& e) {
  require(std::string_view{e.what()}.starts_with("fuzz.json"), "the message names the file");
}

// Every column there is, for a table over every figure.
std::string everyColumn() {
  std::string names;
  for (const FigureRow& row : figureTable()) {
    if (!row.column.empty()) names += (names.empty() ? "" : ",") + std::string{row.column};
  }
  return names + ",coverage@0";
}

void useAsMergeAndCompareDo(const BatchFile& file) {
  BatchMerge merge;
  try {
    merge.add(file);
  } catch (const InputError& e) {
    checkMessage(e);
    return;
  }
  const double duration = merge.duration();
  std::string table;
  try {
    table = batchTable(merge.rowNames(), merge.entries(), batchColumns(everyColumn(), duration));
  } catch (const InputError&) {
    // coverage@0 lies beyond a negative duration; the columns are refused, not the file.
  }
  table += batchFaultsLine(merge.faults(), merge.firstSeed());
  table += batchRoomsBlock(merge.rowNames(), merge.entries());
  const std::string again = batchFileText(merge.json());
  const BatchFile reread = parseBatchFile(again, "fuzz.json");
  require(reread.runs.size() == file.runs.size(), "written again, the runs read back");
  for (std::size_t i = 0; i < file.runs.size(); ++i) {
    // Merge writes the runs in map-then-seed order; find each by its map and seed.
    bool found = false;
    for (const auto& r : reread.runs) {
      if (r.map != file.runs[i].map || r.seed != file.runs[i].seed) continue;
      found = true;
      require(r.entry.values == file.runs[i].entry.values, "the same figures read back");
    }
    require(found, "every run read back");
  }
  if (file.runs.empty()) return;
  try {
    const Comparison c = compareRuns(file, file, 0.05);
    require(c.worse.empty(), "a batch is no worse than itself");
    require(c.differingSettings.empty(), "a batch differs from itself in no setting");
  } catch (const InputError& e) {
    checkMessage(e);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text{reinterpret_cast<const char*>(data), size};
  BatchFile file;
  try {
    file = parseBatchFile(text, "fuzz.json");
  } catch (const InputError& e) {
    checkMessage(e);
    return 0;
  }
  std::set<std::pair<std::string, std::uint64_t>> runs;
  for (const auto& run : file.runs) {
    require(runs.insert({run.map, run.seed}).second, "every run appears once");
  }
  useAsMergeAndCompareDo(file);
  return 0;
}
