// A controller program for tests: it does what its arguments say, one step after another, so that
// every way a program can behave, well or badly, is a row in a test's table rather than a script
// of its own. Steps:
//   pid=FILE        write this process's id to FILE
//   pid-in=DIR      write this process's id to a file of that name in DIR
//   fds=FILE        write the numbers of its open descriptors, one a line, to FILE
//   log=FILE        from now on, append every line read to FILE
//   read            read one line (the greeting, or an answer)
//   say=TEXT        write TEXT and a line end; \n, \t, \\ and \xHH stand for those bytes
//   raw=TEXT        write TEXT as it is decoded, with no line end added
//   long=N          write N bytes of 'a' and a line end
//   err=TEXT        write TEXT to standard error, with no line end added (decoded as say=)
//   ask=TEXT        say=TEXT, then read
//   until-stop=TEXT ask TEXT again and again, until the answer is "stop"
//   forever=TEXT    ask TEXT again and again, whatever the answer
//   sleep=MS        wait MS milliseconds of real time
//   close-in        close standard input      close-out    close standard output
//   grandchild=FILE start a process that waits forever in this one's group; its id goes to FILE
//   grandchild-in=DIR  the same, its id going to a file of that name in DIR
//   signal=N        raise signal N (no core file is written)
//   exit=N          exit with status N
//   hang            wait for ever (until killed)
// At the end of the steps it exits with status 0.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

std::string gLog;

std::string decoded(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      bytes += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'n') {
      bytes += '\n';
    } else if (c == 't') {
      bytes += '\t';
    } else if (c == 'x' && i + 2 < text.size()) {
      bytes += static_cast<char>(std::stoi(std::string{text.substr(i + 1, 2)}, nullptr, 16));
      i += 2;
    } else {
      bytes += c;
    }
  }
  return bytes;
}

void writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::exit(90);
    done += static_cast<std::size_t>(n);
  }
}

// One line from standard input, a byte at a time so that nothing beyond it is taken.
std::string readLine() {
  std::string line;
  for (char c; ::read(0, &c, 1) == 1;) {
    if (c == '\n') {
      if (!gLog.empty()) std::ofstream{gLog, std::ios::app} << line << '\n';
      return line;
    }
    line += c;
  }
  std::exit(91);  // end of input
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream{path} << text;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string step = argv[i];
    const auto eq = step.find('=');
    const std::string name = step.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : step.substr(eq + 1);
    if (name == "pid") {
      writeFile(value, std::to_string(getpid()) + "\n");
    } else if (name == "fds") {
      std::string list;
      for (const auto& entry : std::filesystem::directory_iterator{"/proc/self/fd"}) {
        const std::string fd = entry.path().filename().string();
        // The listing's own descriptor points at the folder being listed.
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error).string().starts_with("/proc/")) {
          continue;
        }
        list += fd + "\n";
      }
      writeFile(value, list);
    } else if (name == "log") {
      gLog = value;
    } else if (name == "read") {
      readLine();
    } else if (name == "say") {
      writeAll(1, decoded(value) + "\n");
    } else if (name == "raw") {
      writeAll(1, decoded(value));
    } else if (name == "long") {
      writeAll(1, std::string(std::stoul(value), 'a') + "\n");
    } else if (name == "err") {
      writeAll(2, decoded(value));
    } else if (name == "ask") {
      writeAll(1, decoded(value) + "\n");
      readLine();
    } else if (name == "until-stop") {
      do {
        writeAll(1, decoded(value) + "\n");
      } while (readLine() != "stop");
    } else if (name == "forever") {
      for (;;) {
        writeAll(1, decoded(value) + "\n");
        readLine();
      }
    } else if (name == "sleep") {
      ::usleep(static_cast<useconds_t>(std::stoul(value) * 1000));
    } else if (name == "close-in") {
      ::close(0);
    } else if (name == "close-out") {
      ::close(1);
    } else if (name == "pid-in") {
      writeFile(value + "/" + std::to_string(getpid()), std::to_string(getpid()) + "\n");
    } else if (name == "grandchild" || name == "grandchild-in") {
      const pid_t child = fork();
      if (child == 0) {
        for (;;) pause();
      }
      const std::string id = std::to_string(child);
      writeFile(name == "grandchild" ? value : value + "/" + id, id + "\n");
    } else if (name == "signal") {
      // By the signal's own default action, past any handler a sanitizer has set.
      const int signal = std::stoi(value);
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      std::signal(signal, SIG_DFL);
      std::raise(signal);
    } else if (name == "exit") {
      std::exit(std::stoi(value));
    } else if (name == "hang") {
      for (;;) pause();
    } else {
      std::fprintf(stderr, "test_controller: unknown step %s\n", step.c_str());
      return 99;
    }
  }
  return 0;
}
