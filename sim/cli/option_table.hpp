#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "sim/commands/command_settings.hpp"
#include "sim/world/robot_params.hpp"

namespace dustwick::sim {

// What dustwick-sim is asked to do: run (the main command, with no subcommand's name) or one of its
// subcommands. Each option row names the commands that take it.
enum class Command { Run, Merge, Compare, Export };

// Every option of every command, by what it is rather than how it is spelled.
enum class Option {
  Maps,
  Timeline,
  Rerun,
  Start,
  Dust,
  DustUniform,
  Rooms,
  Duration,
  Controller,
  ControllerTimeout,
  Trace,
  Json,
  Svg,
  SvgEdges,
  Html,
  Heatmap,
  Columns,
  Explain,
  NoPicture,
  Live,
  Speed,
  Fault,
  Seed,
  Seeds,
  RandomStart,
  Jobs,
  Robot,  // each of the robot's parameters, one row each
  BatchFiles,
  Alpha,
  FailOnRegression,
  Yaml,
  Help,
  Version,
};

// What an option is about. A recorded run is repeated with the recorded run's options and this
// command line's output and controller options (how long a program may take is this machine's).
enum class OptionKind {
  Run,         // shapes a run: the same settings give the same run
  Output,      // what is shown, and where it is written
  Batch,       // how many runs, and on how many threads
  Controller,  // a controller program and how long it may take
  Analysis,    // how batches are compared
  Program,     // help and version
};

// The options' values as given, read and checked once every option is known.
struct GivenTexts {
  std::string durationText, speedText, seedText, seedsText, jobsText, startText, dustUniformText,
      controllerText, controllerTimeoutText;
  std::vector<std::string> faults;
  std::vector<std::string> robotTexts = std::vector<std::string>(std::size(kRobotParameters));
  bool noPicture = false;
  bool version = false;
  std::vector<std::string> batchFiles;
  std::string alpha = "0.05";
  bool failOnRegression = false;
  std::string yamlPath;
};

// Everything an option can fill: the settings where a value is used as given, the texts where it
// is read and checked later.
struct OptionValues : Settings, GivenTexts {};

// One of the robot's parameters, by its row in kRobotParameters.
struct RobotSetting {
  std::size_t index;
};

// The setting an option fills: a text, a flag, a list (an option given once per value, or the
// words that are no option), a file the command writes, or a robot parameter.
using OptionSetting = std::variant<std::string OptionValues::*, bool OptionValues::*,
                                   std::vector<std::string> OptionValues::*,
                                   std::string OutputTargets::*, RobotSetting>;

// One option of one or more commands.
struct OptionRow {
  Option id;
  std::string name;   // "--json"; for the words that are no option, how help names them: "MAP"
  std::string value;  // "FILE", or empty for a flag
  std::string help;   // empty: not listed
  std::string group;  // the heading help lists it under
  OptionKind kind;
  unsigned commands;  // a bit per Command (commandBit)
  OptionSetting setting;
  bool required = false;  // the command cannot do without it
  // The run setting it records, for a recorded run's command line (see recordedSettings); empty
  // when it records none.
  std::string recordedKey;

  bool positional() const { return !name.starts_with("-"); }
  bool flag() const { return std::holds_alternative<bool OptionValues::*>(setting); }
  // Names a file the command writes.
  bool writesFile() const { return std::holds_alternative<std::string OutputTargets::*>(setting); }
};

constexpr unsigned commandBit(Command command) {
  return 1u << static_cast<unsigned>(command);
}

// Every option of every command, in the order help lists them, the robot's parameters from
// kRobotParameters among them.
const std::vector<OptionRow>& optionTable();

// The rows of one command, in the table's order.
std::vector<const OptionRow*> optionsOf(Command command);

// The first row of an option: the main command's, where it has one.
const OptionRow& optionRow(Option id);
// The row that records the run setting under `key` (SettingText::key).
const OptionRow& recordingOption(const std::string& key);

// How an option is typed: "--json". Each option is spelled here alone; the rest of the program
// names options through this.
const std::string& optionName(Option id);
// "--timeline FILE", as usages name an option with its value.
std::string optionWithValue(const OptionRow& row);

// The option that sets a robot parameter: "--" and the parameter's name.
std::string optionName(const RobotParameter& parameter);

// What the main command's help prints above its options, and after them.
extern const char* const kProgramUsage;
extern const char* const kProgramDescription;
extern const char* const kProgramExamples;

}  // namespace dustwick::sim
