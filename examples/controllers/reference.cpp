// The built-in controller (control/controller.cpp) as a controller program, written with
// clients/cpp/dustwick_controller.hpp. It makes the same calls in the same order, so
// `dustwick-sim --controller build/release/example-controller` writes the same trace, byte for
// byte, as the built-in controller; the difference in wall time is the protocol's own cost.
//
//   g++ -std=c++20 -O2 -I clients/cpp examples/controllers/reference.cpp -o reference
#include <chrono>

#include "dustwick_controller.hpp"

namespace {

using namespace std::chrono_literals;
namespace client = dustwick::client;

constexpr std::chrono::nanoseconds kCyclePause = 500ms;
constexpr std::chrono::seconds kDustHoldTime{5};  // level 2 lasts this long after dust
constexpr int kBackOffLimit = 10;

class Reference {
 public:
  explicit Reference(client::Robot& robot) : robot_{robot} {}

  void run() {
    robot_.startCleaning();
    robot_.moveForward();
    robot_.report("시스템 시작");

    // The built-in loop ends when the simulator stops it (here: an answer `stop`) or when it gives
    // up by itself.
    while (robot_.running() && !gaveUp_) runCycle();

    robot_.stopCleaning();
    robot_.stopMoving();
    robot_.report("시스템 종료");
  }

 private:
  void runCycle() {
    // The cycle's start time: both the dust time stamp and the hold rule use it.
    const std::chrono::nanoseconds currentTime = robot_.now();
    const int obstacleState = robot_.obstacle();

    if (escapeCount_ == kBackOffLimit) {
      robot_.report("에러: 최종 탈출 불가");
      gaveUp_ = true;
      return;
    }

    switch (obstacleState) {
      case client::kFrontOnly:
      case client::kFrontAndRight:
        haltForManoeuvre();
        robot_.turnLeft();
        break;
      case client::kFrontAndLeft:
        haltForManoeuvre();
        robot_.turnRight();
        break;
      case client::kDeadEnd:
        backOff();
        break;
      case client::kSidesOnly:
        // Drive on until the robot has once backed off; after that, back off again at once and
        // start the next cycle without the dust check or pause.
        if (escapeCount_ != 0) {
          backOff();
          return;
        }
        robot_.moveForward();
        break;
      default:
        robot_.moveForward();
        break;
    }

    if (robot_.dust()) {
      robot_.powerUp();
      lastDustTime_ = currentTime;
    }
    // Whole seconds, as the built-in controller counts them.
    if (std::chrono::duration_cast<std::chrono::seconds>(currentTime - lastDustTime_) >=
        kDustHoldTime) {
      robot_.startCleaning();
    }

    robot_.sleep(kCyclePause);
  }

  void haltForManoeuvre() {
    robot_.stopCleaning();
    robot_.stopMoving();
  }

  void backOff() {
    haltForManoeuvre();
    robot_.moveBackward();
    ++escapeCount_;
  }

  client::Robot& robot_;
  std::chrono::nanoseconds lastDustTime_{0};  // the clock's epoch at first, as in the built-in
  int escapeCount_ = 0;                       // back-offs since the start; never reset
  bool gaveUp_ = false;
};

}  // namespace

int main() {
  auto robot = client::connect();
  Reference{robot}.run();
  robot.end();
}
