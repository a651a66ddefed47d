// The built-in controller (control/controller.cpp) as a controller program, written with
// clients/cpp/dustwick_controller.hpp. It makes the same calls in the same order, so
// `dustwick-sim --controller build/release/example-controller` writes the same trace, byte for
// byte, as the built-in controller; the difference in wall time is the protocol's own cost. It
// sends the calls a few to a line (client::Batch), as many together as their order allows.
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
  explicit Reference(client::Robot& robot) : robot_{robot}, batch_{robot} {}

  void run() {
    batch_.startCleaning();
    batch_.moveForward();
    batch_.report("시스템 시작");
    batch_.send();

    // The built-in loop ends when the simulator stops it (here: an answer `stop`) or when it gives
    // up by itself.
    while (robot_.running() && !gaveUp_) runCycle();

    batch_.stopCleaning();
    batch_.stopMoving();
    batch_.report("시스템 종료");
    batch_.send();
  }

 private:
  // Three lines a cycle, in the built-in controller's order: the time and the obstacle code; the
  // motor commands they call for and the dust sensor; what the dust calls for and the pause. No
  // line may go on past an answer it depends on, and the pause ends a line of its own: the sleep
  // that crosses the end of the run answers `stop`, and the built-in controller reads no sensor
  // after that.
  void runCycle() {
    const auto timeAnswer = batch_.now();
    const auto obstacleAnswer = batch_.obstacle();
    batch_.send();
    // The cycle's start time: both the dust time stamp and the hold rule use it.
    const std::chrono::nanoseconds currentTime = batch_[timeAnswer];
    const int obstacleState = batch_[obstacleAnswer];

    if (escapeCount_ == kBackOffLimit) {
      robot_.report("에러: 최종 탈출 불가");
      gaveUp_ = true;
      return;
    }

    switch (obstacleState) {
      case client::kFrontOnly:
      case client::kFrontAndRight:
        haltForManoeuvre();
        batch_.turnLeft();
        break;
      case client::kFrontAndLeft:
        haltForManoeuvre();
        batch_.turnRight();
        break;
      case client::kDeadEnd:
        backOff();
        break;
      case client::kSidesOnly:
        // Drive on until the robot has once backed off; after that, back off again at once and
        // start the next cycle without the dust check or pause.
        if (escapeCount_ != 0) {
          backOff();
          batch_.send();
          return;
        }
        batch_.moveForward();
        break;
      default:
        batch_.moveForward();
        break;
    }
    const auto dustAnswer = batch_.dust();
    batch_.send();

    if (batch_[dustAnswer]) {
      batch_.powerUp();
      lastDustTime_ = currentTime;
    }
    // Whole seconds, as the built-in controller counts them.
    if (std::chrono::duration_cast<std::chrono::seconds>(currentTime - lastDustTime_) >=
        kDustHoldTime) {
      batch_.startCleaning();
    }
    batch_.sleep(kCyclePause);
    batch_.send();
  }

  void haltForManoeuvre() {
    batch_.stopCleaning();
    batch_.stopMoving();
  }

  void backOff() {
    haltForManoeuvre();
    batch_.moveBackward();
    ++escapeCount_;
  }

  client::Robot& robot_;
  client::Batch batch_;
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
