#include "sim/cli/help.hpp"

#include <memory>
#include <string>

namespace dustwick::sim {

namespace {

class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override {
    return "Usage: dustwick-sim MAP... [OPTIONS]  |  --timeline FILE [OPTIONS]  |  --rerun "
           "RUN.json [OPTIONS]  |  merge BATCH.json... [--json FILE]  |  compare OLD.json "
           "NEW.json [--alpha A] [--fail-on-regression] [--json FILE]  |  export MAP --yaml "
           "OUT.yaml\n";
  }
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode) const override {
    std::string help = make_usage(app, name) + "\n" + app->get_description() + "\n";
    for (const char* group : {"Run", "Output", "Faults and batches", "Robot", "Other"}) {
      const auto options =
          app->get_options([&](const CLI::Option* o) { return o->get_group() == group; });
      help += make_group(group, false, options);
    }
    return help + "\n" + app->get_footer() + "\n";
  }
};

const char* const kDescription =
    "Runs the dustwick vacuum controller, unmodified, in a simulated room (or against scripted "
    "sensor flags) in virtual time, far faster than real time, and reports what the robot did. "
    "Several maps or --seeds make a batch; merge prints the table of several batches' runs; "
    "compare tests whether NEW's runs cleaned better or worse than OLD's.";

const char* const kExamples =
    "Examples:\n"
    "  dustwick-sim maps/living_room.map --json run.json --svg run.svg\n"
    "  dustwick-sim maps/*.map --seeds 1..20 --random-start\n"
    "  dustwick-sim maps/living_room.map --fault front:flicker:0.2 --seed 7 --trace\n"
    "  dustwick-sim --rerun run.json\n"
    "  dustwick-sim merge out/*.json --json all.json\n"
    "  dustwick-sim maps/living_room.map --seeds 1..100 --random-start --heatmap missed.svg\n"
    "  dustwick-sim compare old.json new.json --fail-on-regression";

}  // namespace

void describeProgram(CLI::App& app, bool& version) {
  app.description(kDescription);
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(kExamples);
  app.set_help_flag("-h,--help", "Print this help and exit")->group("Other");
  app.add_flag("--version", version, "Print the program's name and version and exit")
      ->group("Other");
}

}  // namespace dustwick::sim
