#include "sim/cli/compare.hpp"

#include "sim/analysis/comparison.hpp"
#include "sim/analysis/comparison_json.hpp"
#include "sim/base/input_error.hpp"
#include "sim/base/numbers.hpp"
#include "sim/base/output_target.hpp"
#include "sim/base/utf8.hpp"
#include "sim/cli/option_parser.hpp"
#include "sim/cli/refuse.hpp"
#include "sim/output/comparison_report.hpp"

namespace dustwick::sim {

namespace {

const CommandDescription kCompareCommand = {
    .command = Command::Compare,
    .name = "compare",
    .description =
        "Tests whether the runs of the batch NEW cleaned better or worse than those of OLD, map by "
        "map, in coverage, dust removed, back-offs, pushing time, stuck rate, the area under the "
        "coverage curve and contacts, and whether their passes, repeated cleaning, path per area "
        "covered and rotation went higher or lower, with rank tests (paired by seed where both "
        "batches hold the same seeds of a map) and Holm's correction over every comparison made; "
        "names the settings in which the batches differ, and which controller ran each batch when "
        "a controller program ran either."};

double readAlpha(const std::string& text) {
  const double alpha = finiteNumber(text).value_or(0);
  if (!(alpha > 0 && alpha < 1)) {
    refuse("compare", optionName(Option::Alpha) + ": must be a number above 0 and below 1, got '" +
                          validUtf8(text) + "'");
  }
  return alpha;
}

}  // namespace

int compareBatches(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const ParsedOptions parsed = parseOptions(kCompareCommand, args);
  if (parsed.help) {
    out << *parsed.help;
    return 0;
  }
  const OptionValues& given = parsed.values;
  if (given.batchFiles.size() != 2) {
    refuse("compare", "give two batch JSON files, OLD.json and NEW.json (got " +
                          std::to_string(given.batchFiles.size()) + ")");
  }
  const double alpha = readAlpha(given.alpha);
  std::ostream& report = given.jsonPath == "-" ? err : out;
  Output json{given.jsonPath, out};

  BatchFile before, after;
  Comparison comparison;
  try {
    before = readBatchFile(given.batchFiles[0]);
    after = readBatchFile(given.batchFiles[1]);
    comparison = compareRuns(before, after, alpha);
  } catch (const InputError& e) {
    refuse("compare", e.what());
  }
  report << comparisonText(comparison, before, after);
  report.flush();
  if (json.wanted()) {
    json.write(comparisonJson(comparison, before.name, after.name)
                   .dump(1, ' ', false, nlohmann::json::error_handler_t::replace) +
               "\n");
  }
  return given.failOnRegression && !comparison.worse.empty() ? 1 : 0;
}

}  // namespace dustwick::sim
