/*
 * Builds the one table of every option of every command from lists of rows, one list per help
 * group, joined once into a function-local static. The lookups below return references or pointers
 * into that table. Each row carries a bit mask of the commands that take it, so optionsOf can pick
 * one command's rows while keeping the table's order, which help, usages and the parser all
 * follow. Lookups by Option or by recorded key search the table from the start and throw
 * logic_error when no row matches. The main command's usage, description and examples live here
 * beside the rows they describe.
 */
#include "sim/cli/option_table.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "sim/output/batch_report.hpp"

namespace dustwick::sim {

namespace {

constexpr unsigned kRunBit = commandBit(Command::Run);
constexpr unsigned kMergeBit = commandBit(Command::Merge);
constexpr unsigned kCompareBit = commandBit(Command::Compare);
constexpr unsigned kExportBit = commandBit(Command::Export);
// The union of the four command bits; a row with it appears in every command's optionsOf, as
// --help does.
constexpr unsigned kEveryBit = kRunBit | kMergeBit | kCompareBit | kExportBit;

using K = OptionKind;
using O = Option;

// One row, with what most rows leave out: not required, and no run setting recorded.
OptionRow row(Option id, std::string name, std::string value, std::string help, std::string group,
              OptionKind kind, unsigned commands, OptionSetting setting, bool required = false,
              std::string recordedKey = {}) {
  // Aggregate initialisation is positional, so this list must keep OptionRow's field order.
  return {id,   std::move(name), std::move(value), std::move(help), std::move(group),
          kind, commands,        setting,          required,        std::move(recordedKey)};
}

// Each byte is passed to toupper as unsigned char, because a negative char value, from a byte
// above 127 where char is signed, is undefined behaviour for toupper.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// "Diameter of the round body [m], default 0.34".
std::string robotHelp(const RobotParameter& p) {
  // The unit and the default note are C strings, and each adds text only when its first character
  // is not the terminator. A parameter with unit "m" gets " [m]".
  const std::string unit = *p.range.unit ? std::string{" ["} + p.range.unit + "]" : "";
  const std::string note = *p.defaultNote ? std::string{" ("} + p.defaultNote + ")" : "";
  // The default shown is whatever a default-constructed RobotParams holds, read through valueText,
  // so help follows RobotParams' initialisers.
  return p.help + unit + ", default " + valueText(p, RobotParams{}) + note;
}

// One row per kRobotParameters entry, all with the id Robot. That is why optionRow refuses Robot.
// RobotSetting{i} indexes robotTexts, which GivenTexts sizes to the same count. The value name is
// the upper-cased unit (unit "m" gives "M"), and each row records under the parameter's jsonKey.
std::vector<OptionRow> robotRows() {
  std::vector<OptionRow> rows;
  for (std::size_t i = 0; i < std::size(kRobotParameters); ++i) {
    const RobotParameter& p = kRobotParameters[i];
    // A number without a unit is a coefficient, named as friction's is.
    rows.push_back(row(O::Robot, optionName(p), *p.range.unit ? upper(p.range.unit) : "MU",
                       robotHelp(p), "Robot", K::Run, kRunBit, RobotSetting{i}, false, p.jsonKey));
  }
  return rows;
}

// The main command's options, group by group as help lists them.
std::vector<OptionRow> runRows() {
  // Names without a leading dash, such as "MAP", are positional for the parser. Pointers to
  // members of RunSettings, Settings or GivenTexts convert implicitly to pointers to members of
  // OptionValues, which has those structs among its bases. Only rows given a recordedKey, here
  // --start, the dust options, --rooms and --duration, can be found by recordingOption.
  return {
      row(O::Maps, "MAP", "",
          "Room map files to run the robot in: text maps, or occupancy grids (.yaml), see "
          "dustwick-map(5); several make a batch",
          "Run", K::Run, kRunBit, &RunSettings::mapPaths),
      row(O::Timeline, "--timeline", "FILE",
          "Replay sensor flags from FILE instead of a room: lines of 'SECONDS SENSOR on|off', see "
          "dustwick-timeline(5)",
          "Run", K::Run, kRunBit, &Settings::timelinePath),
      row(O::Rerun, "--rerun", "RUN.json",
          "Repeat the run recorded in a single run's JSON file, after checking that its map is "
          "unchanged, and check that the summary comes out the same",
          "Run", K::Run, kRunBit, &Settings::rerunPath),
      row(O::Start, "--start", "X,Y,HEADING",
          "Start the robot at X,Y [m] facing HEADING [deg], in the frame of the map's file: for an "
          "occupancy grid (.yaml) from its origin with y up and the heading counter-clockwise from "
          "+x; for a text map from its top-left corner with y down and the heading clockwise, in "
          "place of its robot",
          "Run", K::Run, kRunBit, &GivenTexts::startText, false, "start"),
      row(O::Dust, "--dust", "IMAGE",
          "Dust for an occupancy grid: a grey image of the same size as its image, darker is "
          "dustier (black 5 units per cell, white none)",
          "Run", K::Run, kRunBit, &RunSettings::dustPath, false, "dust"),
      row(O::DustUniform, "--dust-uniform", "N",
          "Dust for an occupancy grid: N units per square metre on every floor cell", "Run", K::Run,
          kRunBit, &GivenTexts::dustUniformText, false, "dust_per_m2"),
      row(O::Rooms, "--rooms", "FILE",
          "The map's rooms from FILE (YAML: named polygons in the map's frame [m]), for each "
          "room's "
          "coverage and first entry; default: the map's name with .rooms in place of its ending, "
          "when that file is there",
          "Run", K::Run, kRunBit, &RunSettings::roomsPath, false, "rooms"),
      row(O::Duration, "--duration", "SECONDS",
          "Simulated time after which the room stops [s], default 1800 (30 minutes)", "Run", K::Run,
          kRunBit, &GivenTexts::durationText, false, "duration_s"),
      row(O::Controller, "--controller", "COMMAND",
          "Run the robot under a controller program instead of the built-in controller. COMMAND is "
          "split into words as a shell splits plain words and quotes, with nothing expanded, and "
          "run directly, never through a shell; the program speaks the controller protocol (see "
          "the "
          "README) on its standard input and output",
          "Controller", K::Controller, kRunBit, &GivenTexts::controllerText),
      row(O::ControllerTimeout, "--controller-timeout", "SECONDS",
          "Wall time a --controller program may take for each command, and to exit once it is "
          "done, before it is refused [s], default 10",
          "Controller", K::Controller, kRunBit, &GivenTexts::controllerTimeoutText),
  };
}

// The file rows (--json, --svg, --html, --heatmap) keep their OutputTargets member pointers, so
// their setting holds the variant's OutputTargets alternative. writesFile recognises exactly that
// alternative. The --columns help is built on each call from batchColumnNames, so it lists the
// columns the batch report knows.
std::vector<OptionRow> outputRows() {
  return {
      row(O::Trace, "--trace", "",
          "Print every report line with its virtual time in front (HH:MM:SS.mmm)", "Output",
          K::Output, kRunBit, &ShownOutput::trace),
      row(O::Json, "--json", "FILE",
          "Write the run (summary, poses, everything needed to repeat it) or a batch's runs to "
          "FILE "
          "as JSON; - for standard output",
          "Output", K::Output, kRunBit, &OutputTargets::jsonPath),
      row(O::Svg, "--svg", "FILE",
          "Write a picture of the run to FILE as SVG; - for standard output", "Output", K::Output,
          kRunBit, &OutputTargets::svgPath),
      row(O::SvgEdges, "--svg-edges", "",
          "In --svg's picture, mark the edge floor (the reachable cells at the limit of the body's "
          "reach along walls and furniture), cleaned and missed",
          "Output", K::Output, kRunBit, &ShownOutput::svgEdges),
      row(O::Html, "--html", "FILE",
          "Write a page that replays the run in a web browser to FILE (self-contained HTML); - for "
          "standard output",
          "Output", K::Output, kRunBit, &OutputTargets::htmlPath),
      row(O::Heatmap, "--heatmap", "FILE",
          "Write a batch's coverage heatmap to FILE as SVG: each floor cell shaded by the share of "
          "the runs that covered it (one map); - for standard output",
          "Output", K::Output, kRunBit, &OutputTargets::heatmapPath),
      row(O::Columns, "--columns", "LIST",
          "The columns of a batch's table, comma-separated, from: " + batchColumnNames() +
              " (default " + kDefaultColumns + ")",
          "Output", K::Output, kRunBit, &ShownOutput::columns),
      row(O::Explain, "--explain", "",
          "With --trace, follow each report line with its English meaning ('  # forward')",
          "Output", K::Output, kRunBit, &ShownOutput::explain),
      row(O::NoPicture, "--no-picture", "", "Leave out the picture of the room after the summary",
          "Output", K::Output, kRunBit, &GivenTexts::noPicture),
      row(O::Live, "--live", "",
          "Animate the run in the terminal (standard output must be a terminal)", "Output",
          K::Output, kRunBit, &ShownOutput::live),
      row(O::Speed, "--speed", "N", "Pace of --live as a multiple of real time, default 1",
          "Output", K::Output, kRunBit, &GivenTexts::speedText),
  };
}

// --fault fills a vector, so the parser takes one value each time it is given, and all of them are
// recorded under "faults". --seeds and --jobs are of kind Batch and record nothing.
std::vector<OptionRow> faultAndBatchRows() {
  return {
      row(O::Fault, "--fault", "FAULT",
          "Make a sensor misbehave: SENSOR:MODE[@FROM[-TO]] with SENSOR front, left, right or "
          "dust, "
          "MODE off, stuck or flicker:P (wrong with probability P at each query), FROM and TO in "
          "seconds of simulated time; one fault per --fault",
          "Faults and batches", K::Run, kRunBit, &GivenTexts::faults, false, "faults"),
      row(O::Seed, "--seed", "N",
          "Seed of all randomness of one run (flickering faults, --random-start), default 1",
          "Faults and batches", K::Run, kRunBit, &GivenTexts::seedText, false, "seed"),
      row(O::Seeds, "--seeds", "A..B", "Run a batch with every seed from A to B, such as 1..20",
          "Faults and batches", K::Batch, kRunBit, &GivenTexts::seedsText),
      row(O::RandomStart, "--random-start", "",
          "Let the seed pick the start: a free cell where the body fits, and a heading",
          "Faults and batches", K::Run, kRunBit, &RunSettings::randomStart, false, "random_start"),
      row(O::Jobs, "--jobs", "N", "Threads for a batch, default: one per core",
          "Faults and batches", K::Batch, kRunBit, &GivenTexts::jobsText),
  };
}

// The subcommands' own options, each subcommand's in the order its help lists them.
std::vector<OptionRow> subcommandRows() {
  // One Option id can have several rows here: Json three times, Columns twice, Maps and BatchFiles
  // once per subcommand. Empty help and group leave a row out of listings, and the parser then
  // sets no group. --yaml is required, so subcommandUsage prints it without brackets.
  return {
      row(O::BatchFiles, "BATCH.json...", "", "", "", K::Run, kMergeBit, &GivenTexts::batchFiles),
      row(O::Json, "--json", "OUT",
          "Write the merged batch to OUT as a batch's JSON; - for standard output", "", K::Output,
          kMergeBit, &OutputTargets::jsonPath),
      row(O::Columns, "--columns", "LIST",
          "The table's columns, as for a batch (see dustwick-sim --help)", "", K::Output, kMergeBit,
          &ShownOutput::columns),
      row(O::BatchFiles, "OLD.json NEW.json", "", "", "", K::Run, kCompareBit,
          &GivenTexts::batchFiles),
      row(O::Alpha, "--alpha", "A",
          "Significance level of each test, above 0 and below 1, default 0.05", "", K::Analysis,
          kCompareBit, &GivenTexts::alpha),
      row(O::FailOnRegression, "--fail-on-regression", "",
          "Exit with status 1 when a figure got significantly worse", "", K::Output, kCompareBit,
          &GivenTexts::failOnRegression),
      row(O::Json, "--json", "OUT", "Write the comparison to OUT as JSON; - for standard output",
          "", K::Output, kCompareBit, &OutputTargets::jsonPath),
      row(O::Maps, "MAP", "", "", "", K::Run, kExportBit, &RunSettings::mapPaths),
      row(O::Yaml, "--yaml", "OUT.yaml",
          "Write the grid's YAML to OUT.yaml, its image (and dust) beside it", "", K::Output,
          kExportBit, &GivenTexts::yamlPath, true),
  };
}

// The Help row's setting is a null member pointer. The parser never fills it, since it adds --help
// through set_help_flag instead. withOutputsOf skips it because it only visits Output and
// Controller rows. --version belongs only to the main command.
std::vector<OptionRow> programRows() {
  return {
      row(O::Help, "--help", "", "Print this help and exit", "Other", K::Program, kEveryBit,
          static_cast<bool OptionValues::*>(nullptr)),
      row(O::Version, "--version", "", "Print the program's name and version and exit", "Other",
          K::Program, kRunBit, &GivenTexts::version),
  };
}

// The order of the parts fixes the table's order. Main-command rows come before subcommandRows, so
// optionRow finds the main command's --json, --columns and MAP first. The parser moves the Program
// rows, placed last here, to the front.
std::vector<OptionRow> allRows() {
  std::vector<OptionRow> rows;
  for (auto&& part : {runRows(), outputRows(), faultAndBatchRows(), robotRows(), subcommandRows(),
                      programRows()}) {
    // Each part's rows are copied in, so the temporaries can go once the loop ends.
    rows.insert(rows.end(), part.begin(), part.end());
  }
  return rows;
}

}  // namespace

// Built on the first call only, with thread-safe initialisation of the static. The references from
// optionRow and the pointers from optionsOf stay valid for the rest of the program.
const std::vector<OptionRow>& optionTable() {
  static const std::vector<OptionRow> table = allRows();
  return table;
}

// Keeps the rows whose mask has the command's bit. For Merge this gives BATCH.json..., --json OUT,
// --columns LIST and --help, in that order.
std::vector<const OptionRow*> optionsOf(Command command) {
  std::vector<const OptionRow*> rows;
  for (const auto& row : optionTable()) {
    if (row.commands & commandBit(command)) rows.push_back(&row);
  }
  return rows;
}

// The first matching row wins, so for Json it is the main command's "--json FILE". Robot is
// refused even though rows exist, because it has one row per parameter rather than a single row.
const OptionRow& optionRow(Option id) {
  const auto& table = optionTable();
  const auto row =
      std::find_if(table.begin(), table.end(), [&](const OptionRow& r) { return r.id == id; });
  if (row == table.end() || id == Option::Robot) {
    throw std::logic_error{"an option without a single row of its own"};
  }
  return *row;
}

// Returns the first row whose recordedKey equals key; a key that no row records is a logic_error.
const OptionRow& recordingOption(const std::string& key) {
  const auto& table = optionTable();
  const auto row = std::find_if(table.begin(), table.end(),
                                [&](const OptionRow& r) { return r.recordedKey == key; });
  if (row == table.end()) throw std::logic_error{"no option records the setting " + key};
  return *row;
}

// Returns a reference into the static table, so callers may keep it.
const std::string& optionName(Option id) {
  return optionRow(id).name;
}

// "--timeline" with value "FILE" gives "--timeline FILE". A flag's empty value leaves "--trace"
// alone.
std::string optionWithValue(const OptionRow& row) {
  return row.value.empty() ? row.name : row.name + " " + row.value;
}

// Builds a new string on each call, unlike optionName(Option), which returns the row's stored
// name.
std::string optionName(const RobotParameter& parameter) {
  return std::string{"--"} + parameter.name;
}

// Printed as it stands by the main command's help, so the trailing newline separates it from the
// description.
const char* const kProgramUsage =
    "Usage: dustwick-sim MAP... [OPTIONS]  |  --timeline FILE [OPTIONS]  |  --rerun RUN.json "
    "[OPTIONS]  |  merge BATCH.json... [--json FILE]  |  compare OLD.json NEW.json [--alpha A] "
    "[--fail-on-regression] [--json FILE]  |  export MAP --yaml OUT.yaml\n";

const char* const kProgramDescription =
    "Runs the dustwick vacuum controller, unmodified, in a simulated room (or against scripted "
    "sensor flags) in virtual time, far faster than real time, and reports what the robot did; "
    "or, with --controller, a controller program of your own in its place. "
    "Several maps or --seeds make a batch; merge prints the table of several batches' runs; "
    "compare tests whether NEW's runs cleaned better or worse than OLD's; export writes a text map "
    "as an occupancy grid. Each subcommand shows its own options with --help.";

const char* const kProgramExamples =
    "Examples:\n"
    "  dustwick-sim maps/living_room.map --json run.json --svg run.svg\n"
    "  dustwick-sim maps/*.map maps/homes/*.yaml --seeds 1..20 --random-start\n"
    "  dustwick-sim maps/living_room.map --fault front:flicker:0.2 --seed 7 --trace\n"
    "  dustwick-sim --rerun run.json\n"
    "  dustwick-sim maps/living_room.map --controller 'python3 examples/controllers/reference.py'\n"
    "  dustwick-sim merge out/*.json --json all.json\n"
    "  dustwick-sim maps/living_room.map --seeds 1..100 --random-start --heatmap missed.svg\n"
    "  dustwick-sim compare old.json new.json --fail-on-regression\n"
    "  dustwick-sim export maps/living_room.map --yaml living_room.yaml";

}  // namespace dustwick::sim
