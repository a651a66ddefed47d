// A controller program for the client header's test over real pipes: it prints on std::cout,
// which connect() points at standard error, and talks to the simulator on standard output.
#include <iostream>

#include "dustwick_controller.hpp"

int main() {
  auto robot = dustwick::client::connect();
  std::cout << "probe started with seed " << robot.seed() << std::endl;
  robot.startCleaning();
  while (robot.running()) {
    if (robot.obstacle() != dustwick::client::kPathClear) robot.turnLeft();
    robot.sleep(std::chrono::milliseconds{500});
  }
  robot.report("bye after " + std::to_string(robot.now().count()));
}
