#pragma once

#include <string>

#include "support/process.hpp"

namespace dustwick::testing {

// `s` quoted for /bin/sh.
std::string shellQuoted(const std::string& s);

// A tmux server of the test's own (its socket in a temporary directory), killed when the test
// ends however it ends, and with it the program in its pane. Its panes run /bin/sh whatever the
// user's shell is, for the commands the tests send.
class Tmux {
 public:
  explicit Tmux(const TemporaryDirectory& dir);
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Starts a detached session named "live"; the server's output goes nowhere, so no pipe is held
  // open.
  bool start(const std::string& command) const;
  // Runs a tmux command against the server and returns what it printed.
  std::string run(const std::string& args) const;
  // A format of the "live" session's pane, such as "#{cursor_x}".
  std::string format(const std::string& f) const;

  // The pane's whole text, history included, once the shell in it has printed "exit status" after
  // the program (as the tests' panes do), polled every `every` of real time for `limit`.
  struct Pane {
    bool exited = false;
    std::string text;  // the last text read, for the message when it never exited
  };
  Pane waitForExit(Clock::duration limit, Clock::duration every) const;

  // Whether tmux can be run here: the live view needs a terminal, and tmux gives it one.
  static bool installed();

 private:
  std::string prefix_;
};

}  // namespace dustwick::testing
