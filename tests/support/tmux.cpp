#include "support/tmux.hpp"

#include <cstdio>
#include <cstdlib>

namespace dustwick::testing {

std::string shellQuoted(const std::string& s) {
  std::string quoted = "'";
  for (char c : s) quoted += c == '\'' ? std::string{"'\\''"} : std::string{c};
  return quoted + "'";
}

Tmux::Tmux(const TemporaryDirectory& dir)
    : prefix_{"tmux -S " + shellQuoted(dir.path() + "/socket") + " -f " +
              shellQuoted(dir.write("tmux.conf", "set -g default-shell /bin/sh\n")) + " "} {}

Tmux::~Tmux() {
  std::system((prefix_ + "kill-server >/dev/null 2>&1").c_str());
}

bool Tmux::start(const std::string& command) const {
  return std::system((prefix_ + "new-session -d -s live -x 160 -y 50 " + shellQuoted(command) +
                      " >/dev/null 2>&1")
                         .c_str()) == 0;
}

std::string Tmux::run(const std::string& args) const {
  std::string output;
  if (FILE* pipe = popen((prefix_ + args + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

std::string Tmux::format(const std::string& f) const {
  std::string value = run("display-message -p -t live " + shellQuoted(f));
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

Tmux::Pane Tmux::waitForExit(Clock::duration limit, Clock::duration every) const {
  Pane pane;
  pane.exited = waitFor(
      [&] {
        pane.text = run("capture-pane -p -S - -t live");
        return pane.text.find("exit status") != std::string::npos;
      },
      limit, every);
  return pane;
}

bool Tmux::installed() {
  return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

}  // namespace dustwick::testing
