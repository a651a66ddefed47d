#pragma once

#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "sim/world/room_world.hpp"

namespace dustwick::sim {

// True when the file descriptor is a terminal.
bool isTerminal(int fd);

// Animates a run in the terminal at `speed` times real time: the room, the robot with its
// heading, the covered floor, and the newest report lines beside the room. The view paces the
// simulation by sleeping on the real clock between steps, redraws only when what it shows has
// changed, and restores the terminal when it ends. It has no signal handler of its own: Ctrl-C
// reaches it through InterruptGuard (sim/base/interrupt.hpp). Once asked to stop, it waits no
// longer, and while it has the terminal, a second Ctrl-C that ends the program at once restores
// the terminal too.
class LiveView {
 public:
  LiveView(std::ostream& out, double speed, std::shared_ptr<Clock> wallClock = steadyClock());
  ~LiveView();  // calls end()
  LiveView(const LiveView&) = delete;
  LiveView& operator=(const LiveView&) = delete;

  // Switches the terminal to the view, and has the world record every step for it.
  void begin(RoomWorld& world);
  // After every advance of the world: shows its steps one after another, each in its time.
  void advanced(const RoomWorld& world);
  void line(double time, std::string_view text);  // every report line, with its time [s]
  void end();                                     // restores the terminal; safe to call twice

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace dustwick::sim
