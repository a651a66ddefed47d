// libFuzzer target for the whole command line: arguments built from the fuzz bytes go through
// dustwick-sim's own entry point, with small maps and a timeline at hand. Whatever the
// arguments, the program must return 0, 1 or 2 (2 with exactly one line on standard error),
// never crash, and never leave a file behind: no temporary file ever, and no file at all from
// refused input. See tools/fuzz.
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/cli/cli.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxArguments = 12;
constexpr std::size_t kMaxArgumentLength = 64;
// Runs are cut short so that one input costs milliseconds: durations and batches beyond these
// are skipped, not run (the same code runs, only for longer).
constexpr double kMaxDuration = 600;    // [s]
constexpr std::uint64_t kMaxSeeds = 3;  // per batch

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "cli_fuzzer: broken promise: %s\n", what);
  std::abort();
}

std::set<std::string> filesHere() {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator{fs::current_path()}) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::set<std::string> gInputs;  // the files every input starts with

// Whether `name` has the form of an output's temporary, TARGET.tmp-XXXXXX as mkstemp fills it in,
// and is not a name the command line gave: a user may call an output "out.tmp-abcdef.json" or
// even "out.tmp-abcdef", and that file is the output, not a temporary left behind.
bool leftoverTemporary(const std::string& name, const std::vector<std::string>& args) {
  constexpr std::string_view kMark = ".tmp-";
  constexpr std::size_t kRandom = 6;
  if (name.size() < kMark.size() + kRandom + 1) return false;
  const std::size_t mark = name.size() - kRandom - kMark.size();
  if (name.compare(mark, kMark.size(), kMark) != 0) return false;
  for (std::size_t i = name.size() - kRandom; i < name.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  }
  for (const auto& a : args) {
    if (a.size() >= name.size() && a.compare(a.size() - name.size(), name.size(), name) == 0) {
      return false;
    }
  }
  return true;
}

// The value of `name`, given as "--name VALUE" or "--name=VALUE".
std::vector<std::string_view> valuesOf(const std::vector<std::string>& args,
                                       std::string_view name) {
  std::vector<std::string_view> values;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == name && i + 1 < args.size()) values.push_back(args[i + 1]);
    if (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=') {
      values.push_back(a.substr(name.size() + 1));
    }
  }
  return values;
}

// Inputs that would run for long, animate a terminal, write outside the working directory, or start
// a program of the fuzzer's choosing (--controller, fuzzed on its own by controller_fuzzer).
bool worthRunning(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    if (a.starts_with("--l") || a.starts_with("--sp") || a.starts_with("--st") ||
        a.starts_with("--co")) {
      return false;
    }
  }
  for (const auto v : valuesOf(args, "--duration")) {
    double d = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
    if (ec == std::errc{} && d > kMaxDuration) return false;
  }
  for (const auto v : valuesOf(args, "--seeds")) {
    const auto dots = v.find("..");
    std::uint64_t a = 0, b = 0;
    if (dots == std::string_view::npos) continue;
    const auto first = std::from_chars(v.data(), v.data() + dots, a);
    const auto last = std::from_chars(v.data() + dots + 2, v.data() + v.size(), b);
    if (first.ec == std::errc{} && last.ec == std::errc{} && b > a && b - a >= kMaxSeeds) {
      return false;
    }
  }
  for (const char* output : {"--json", "--svg", "--html", "--rerun", "--timeline"}) {
    for (const auto v : valuesOf(args, output)) {
      if (v.find('/') != std::string_view::npos) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A working directory of our own, with small inputs the arguments can name.
  const fs::path dir =
      fs::temp_directory_path() / ("dustwick-cli-fuzz-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);
  const std::string room =
      "@name Box\n@cell 0.1\n##########\n#........#\n#........#\n#...>..::#\n#......**#\n"
      "#........#\n#........#\n##########\n";
  std::FILE* f = std::fopen("a.map", "w");
  std::fputs(room.c_str(), f);
  std::fclose(f);
  f = std::fopen("t.tl", "w");
  std::fputs("0.5 front on\n1 front off\n2 dust on\n", f);
  std::fclose(f);
  gInputs = filesHere();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Arguments are the input split at NUL bytes.
  std::vector<std::string> args;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  args.push_back(current);
  if (args.size() > kMaxArguments) return 0;
  for (const auto& a : args) {
    if (a.size() > kMaxArgumentLength) return 0;
  }
  if (!worthRunning(args)) return 0;

  std::ostringstream out, err;
  const int status = dustwick::sim::simulatorMain(args, out, err);
  require(status == 0 || status == 1 || status == 2, "the exit status is 0, 1 or 2");
  const std::string message = err.str();
  if (status == 2) {
    require(!message.empty() && message.back() == '\n' && message.find('\n') == message.size() - 1,
            "bad input gets exactly one line on standard error");
  }
  const auto files = filesHere();
  for (const auto& name : files) {
    require(!leftoverTemporary(name, args), "no temporary file is left");
  }
  if (status == 2) require(files == gInputs, "a refused run leaves no file behind");
  // What a successful run wrote must not change the next input's starting point.
  for (const auto& name : files) {
    if (!gInputs.count(name)) fs::remove_all(name);
  }
  return 0;
}
