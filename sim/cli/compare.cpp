#include "sim/cli/compare.hpp"

#include "sim/analysis/comparison.hpp"
#include "sim/analysis/comparison_json.hpp"
#include "sim/base/input_error.hpp"
#include "sim/base/numbers.hpp"
#include "sim/base/output_target.hpp"
#include "sim/base/utf8.hpp"
#include "sim/cli/help.hpp"
#include "sim/cli/refuse.hpp"
#include "sim/output/comparison_report.hpp"

namespace dustwick::sim {

namespace {

constexpr SubcommandOption kCompareOptions[] = {
    {"--alpha", "A", "Significance level of each test, above 0 and below 1, default 0.05"},
    {"--fail-on-regression", "", "Exit with status 1 when a figure got significantly worse"},
    {"--json", "OUT", "Write the comparison to OUT as JSON; - for standard output"},
    {"--help", "", "Print this help and exit"},
};

const SubcommandHelp kCompareHelp = {
    .name = "compare",
    .usage = "compare OLD.json NEW.json [--alpha A] [--fail-on-regression] [--json OUT]",
    .description =
        "Tests whether the runs of the batch NEW cleaned better or worse than those of OLD, map by "
        "map, in coverage, dust removed, back-offs, pushing time, stuck rate, the area under the "
        "coverage curve and contacts, and whether their passes, repeated cleaning, path per area "
        "covered and rotation went higher or lower, with rank tests (paired by seed where both "
        "batches hold the same seeds of a map) and Holm's correction over every comparison made; "
        "names the settings in which the batches differ, and which controller ran each batch when "
        "a controller program ran either.",
    .options = kCompareOptions};

struct CompareArguments {
  std::vector<std::string> files;
  std::string jsonPath;
  std::string alphaText = "0.05";
  bool failOnRegression = false;
  bool help = false;
};

CompareArguments parseCompareArguments(const std::vector<std::string>& args) {
  CompareArguments given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json" || a == "--alpha") {
      if (i + 1 == args.size()) refuse("compare", a + " needs a value");
      (a == "--json" ? given.jsonPath : given.alphaText) = args[++i];
    } else if (a.starts_with("--json=")) {
      given.jsonPath = a.substr(7);
    } else if (a.starts_with("--alpha=")) {
      given.alphaText = a.substr(8);
    } else if (a == "--fail-on-regression") {
      given.failOnRegression = true;
    } else if (asksForHelp(a)) {
      given.help = true;
      return given;
    } else if (a.starts_with("-") && a != "-") {
      if (const auto hint = mistypedOption(kCompareHelp, a)) refuse("compare", *hint);
      refuse(
          "compare",
          "unknown option '" + validUtf8(a) +
              "' (compare takes OLD.json NEW.json, --alpha A, --fail-on-regression, --json OUT)");
    } else {
      given.files.push_back(a);
    }
  }
  if (given.files.size() != 2) {
    refuse("compare", "give two batch JSON files, OLD.json and NEW.json (got " +
                          std::to_string(given.files.size()) + ")");
  }
  return given;
}

double readAlpha(const std::string& text) {
  const double alpha = finiteNumber(text).value_or(0);
  if (!(alpha > 0 && alpha < 1)) {
    refuse("compare",
           "--alpha: must be a number above 0 and below 1, got '" + validUtf8(text) + "'");
  }
  return alpha;
}

}  // namespace

int compareBatches(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const CompareArguments given = parseCompareArguments(args);
  if (given.help) {
    out << subcommandHelpText(kCompareHelp);
    return 0;
  }
  const double alpha = readAlpha(given.alphaText);
  std::ostream& report = given.jsonPath == "-" ? err : out;
  Output json{given.jsonPath, out};

  BatchFile before, after;
  Comparison comparison;
  try {
    before = readBatchFile(given.files[0]);
    after = readBatchFile(given.files[1]);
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
