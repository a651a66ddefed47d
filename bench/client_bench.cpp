// What a controller program costs: the protocol's round trip, and whole simulator runs under the
// example controllers, as a user starts them.
//
//   build/release/dustwick_client_bench
//
// round_trip/bare_pipes: one byte to a forked child and back, the operating system's floor.
// round_trip/*_example, *_wanderer: this process stands in for the simulator and answers a
// controller program's lines of commands at once (no room, nothing sensed, time only counted), so
// each iteration is one line and its answer line through the pipes: the client helper's and the
// operating system's share of a run. commands_per_round_trip says how many commands a line held.
// run/*: `dustwick-sim maps/living_room.map` for 30 simulated minutes, start to exit, with the
// built-in controller or a controller program. batch/*: 20 random starts in the living room under
// the compiled example on 1 and 2 threads. The counters give the CPU time of the processes started,
// which on a shared machine says more than the wall time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern char** environ;

namespace {

const std::string kSource = DUSTWICK_SOURCE_DIR;
const std::string kSimulator = DUSTWICK_SIM_BINARY;
const std::string kExample = DUSTWICK_EXAMPLE_CONTROLLER;

[[noreturn]] void fail(const std::string& what) {
  throw std::system_error{errno, std::generic_category(), what};
}

// Starts `argv` with the given descriptors as its standard input, output and error (-1:
// inherited), in the source tree, where the examples' relative paths hold.
pid_t spawn(const std::vector<std::string>& argv, int in, int out, int err = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
  if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, 2);
  posix_spawn_file_actions_addchdir_np(&actions, kSource.c_str());
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    errno = error;
    fail("cannot start " + argv[0]);
  }
  return pid;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) fail("waitpid");
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// CPU time [s], user and system, of every process this one started and reaped so far, and of
// theirs: a run's simulator and its controller program together.
double childrenCpu() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU time [s], user and system, of a running process, from /proc (in clock ticks).
double processCpu(pid_t pid) {
  std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!stat) return 0;
  char text[1024] = {};
  const std::size_t size = std::fread(text, 1, sizeof text - 1, stat);
  std::fclose(stat);
  // After the command's name in parentheses: state, then 10 fields before utime and stime.
  const std::string_view fields{text, size};
  const auto close = fields.rfind(')');
  if (close == std::string_view::npos) return 0;
  unsigned long long user = 0, system = 0;
  std::sscanf(text + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
              &system);
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A controller program on two pipes, with this process in the simulator's place.
class FakeSimulator {
 public:
  explicit FakeSimulator(const std::vector<std::string>& program) {
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) fail("pipe");
    pid_ = spawn(program, toChild[0], fromChild[1]);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    toChild_ = toChild[1];
    fromChild_ = fromChild[0];
    send("dustwick 1 seed 1\n");
  }
  ~FakeSimulator() {
    if (toChild_ >= 0) ::close(toChild_);
    if (fromChild_ >= 0) ::close(fromChild_);
  }

  pid_t pid() const { return pid_; }
  // Commands answered so far.
  std::size_t commands() const { return commands_; }

  // Reads one line of commands and answers it on one line: sensors clear, time moved on only by
  // sleeps; `stop` instead of `ok` once stopping. Returns false after `end`.
  bool serve(bool stopping) {
    std::string_view line = readLine();
    if (line == "end") {
      send("bye\n");
      return false;
    }
    answer_.clear();
    for (bool more = true; more;) {
      const auto separator = line.find(';');
      more = separator != std::string_view::npos;
      std::string_view command = line.substr(0, separator);
      while (command.ends_with(' ')) command.remove_suffix(1);
      while (command.starts_with(' ')) command.remove_prefix(1);
      if (command.starts_with("report ")) {
        command = "report";  // takes the rest of the line
        more = false;
      }
      if (more) line.remove_prefix(separator + 1);
      if (!answer_.empty()) answer_ += ' ';
      answer(command, stopping);
      ++commands_;
    }
    answer_ += '\n';
    send(answer_);
    return true;
  }

  // Stops the program as time-up does, serves its shutdown, and reaps it; its exit status.
  int finish() {
    while (serve(true)) {
    }
    ::close(toChild_);
    toChild_ = -1;
    return waitFor(pid_);
  }

 private:
  void answer(std::string_view command, bool stopping) {
    if (command == "obstacle" || command == "front" || command == "left" || command == "right" ||
        command == "dust") {
      answer_ += '0';
    } else if (command == "now") {
      char text[48];
      const int size = std::snprintf(text, sizeof text, "%llu.%09llu",
                                     static_cast<unsigned long long>(now_ / 1'000'000'000),
                                     static_cast<unsigned long long>(now_ % 1'000'000'000));
      answer_.append(text, static_cast<std::size_t>(size));
    } else {
      if (command.starts_with("sleep ")) now_ += nanoseconds(command.substr(6));
      answer_ += stopping ? "stop" : "ok";
    }
  }

  static std::uint64_t nanoseconds(std::string_view seconds) {
    std::uint64_t whole = 0, fraction = 0, digits = 0;
    bool afterDot = false;
    for (const char c : seconds) {
      if (c == '.') {
        afterDot = true;
      } else if (afterDot) {
        fraction = fraction * 10 + static_cast<std::uint64_t>(c - '0');
        ++digits;
      } else {
        whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
      }
    }
    for (; digits < 9; ++digits) fraction *= 10;
    return whole * 1'000'000'000 + fraction;
  }

  std::string_view readLine() {
    for (;;) {
      const auto newline = buffer_.find('\n', start_);
      if (newline != std::string::npos) {
        const std::string_view line{buffer_.data() + start_, newline - start_};
        start_ = newline + 1;
        return line;
      }
      buffer_.erase(0, start_);
      start_ = 0;
      char chunk[4096];
      const ssize_t got = ::read(fromChild_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) throw std::runtime_error{"the controller program ended before `end`"};
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  void send(std::string_view text) {
    if (::write(toChild_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      fail("write to the controller program");
    }
  }

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string buffer_;
  std::size_t start_ = 0;
  std::string answer_;
  std::size_t commands_ = 0;
  std::uint64_t now_ = 3600'000'000'000;
};

void roundTrip(benchmark::State& state, const std::vector<std::string>& program) {
  FakeSimulator simulator{program};
  // The program's start (an interpreter's, most of all) is no part of a round trip.
  for (int i = 0; i < 1000; ++i) {
    if (!simulator.serve(false)) {
      state.SkipWithError("the program ended by itself");
      return;
    }
  }
  const double cpuBefore = processCpu(simulator.pid());
  const std::size_t commandsBefore = simulator.commands();
  for (auto _ : state) {
    if (!simulator.serve(false)) {
      state.SkipWithError("the program ended by itself");
      break;
    }
  }
  const double programCpu = processCpu(simulator.pid()) - cpuBefore;
  const auto commands = static_cast<double>(simulator.commands() - commandsBefore);
  if (const int status = simulator.finish(); status != 0) {
    state.SkipWithError(("the program exited with status " + std::to_string(status)).c_str());
  }
  state.counters["round_trips_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // The program's CPU time per round trip (to the clock tick, 10 ms, over the whole loop).
  state.counters["program_cpu_us"] = 1e6 * programCpu / static_cast<double>(state.iterations());
  state.counters["commands_per_round_trip"] = commands / static_cast<double>(state.iterations());
}

// The floor: a byte to a forked child and back over two pipes, with nothing parsed on either side.
void bareRoundTrip(benchmark::State& state) {
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) fail("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(toChild[1]);  // else its own write end keeps the pipe open, and no end of input comes
    ::close(fromChild[0]);
    char byte = 0;
    while (::read(toChild[0], &byte, 1) == 1 && ::write(fromChild[1], &byte, 1) == 1) {
    }
    _exit(0);
  }
  ::close(toChild[0]);
  ::close(fromChild[1]);
  char byte = 'x';
  for (auto _ : state) {
    if (::write(toChild[1], &byte, 1) != 1 || ::read(fromChild[0], &byte, 1) != 1) {
      state.SkipWithError("the echoing child is gone");
      break;
    }
  }
  ::close(toChild[1]);
  ::close(fromChild[0]);
  waitFor(pid);
  state.counters["round_trips_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// One whole process, start to exit, its output (and the simulator's report of its wall time on
// standard error) thrown away; fails the benchmark on a bad status.
void runProcess(benchmark::State& state, const std::vector<std::string>& argv) {
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const double cpuBefore = childrenCpu();
  for (auto _ : state) {
    const int status = waitFor(spawn(argv, -1, devNull, devNull));
    if (status != 0) {
      state.SkipWithError(("exit status " + std::to_string(status)).c_str());
      break;
    }
  }
  ::close(devNull);
  // CPU time of the simulator and its controller programs per run: what the machine's load does
  // not change, unlike the wall time.
  state.counters["cpu_ms"] =
      1e3 * (childrenCpu() - cpuBefore) / static_cast<double>(state.iterations());
}

std::vector<std::string> livingRoom(const std::vector<std::string>& controller) {
  std::vector<std::string> argv{kSimulator, "maps/living_room.map", "--no-picture"};
  argv.insert(argv.end(), controller.begin(), controller.end());
  return argv;
}

std::vector<std::string> batch(const std::string& jobs) {
  return {kSimulator,
          "maps/living_room.map",
          "--seeds",
          "1..20",
          "--random-start",
          "--controller",
          kExample,
          "--jobs",
          jobs};
}

}  // namespace

int main(int argc, char** argv) {
  // The interpreter itself: a launcher in front of it (a version manager's shim) can take longer
  // to start it than a whole run takes.
  const std::string interpreter = DUSTWICK_PYTHON3;
  const std::vector<std::string> python{interpreter.empty() ? "python3" : interpreter, "-B"};
  const std::string wanderer = "examples/controllers/wanderer.py";
  const std::string reference = "examples/controllers/reference.py";

  benchmark::RegisterBenchmark("round_trip/bare_pipes", bareRoundTrip)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("round_trip/cpp_example", roundTrip, std::vector{kExample})
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("round_trip/python_wanderer", roundTrip,
                               std::vector{python[0], python[1], wanderer})
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();

  benchmark::RegisterBenchmark("run/living_room_30_min/builtin", runProcess, livingRoom({}))
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("run/living_room_30_min/cpp_example", runProcess,
                               livingRoom({"--controller", kExample}))
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("run/living_room_30_min/python_reference", runProcess,
                               livingRoom({"--controller", python[0] + " -B " + reference}))
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("run/living_room_30_min/python_wanderer", runProcess,
                               livingRoom({"--controller", python[0] + " -B " + wanderer}))
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();

  for (const char* jobs : {"1", "2"}) {
    benchmark::RegisterBenchmark(
        (std::string{"batch/living_room_20_seeds/cpp_example/jobs:"} + jobs).c_str(), runProcess,
        batch(jobs))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
