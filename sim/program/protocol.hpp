#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dustwick::sim {

// The controller protocol as text: the lines a controller program writes, read and checked here
// without any process or device in sight, so that the reader can be tested and fuzzed on its own.
// The program writes a line of one or more commands and reads one answer line for it, in strict
// turns. Several commands on a line save the round trips that cost a program most of its time.

inline constexpr int kProtocolVersion = 1;
// The longest line either side may write, its "\n" included.
inline constexpr std::size_t kMaxProtocolLineBytes = 4096;
// The longest sleep a program may ask for at once.
inline constexpr std::chrono::seconds kMaxProgramSleep{3600};

// The commands, each the call the built-in controller makes on the same object.
enum class ProgramCommand {
  MoveForward,    // Motors::moveForward
  StopMoving,     // Motors::stopMoving
  TurnLeft,       // Motors::turnLeft, blocks 2 s
  TurnRight,      // Motors::turnRight, blocks 2 s
  MoveBackward,   // Motors::moveBackward, blocks 3 s
  StartCleaning,  // Cleaner::startCleaning
  StopCleaning,   // Cleaner::stopCleaning
  PowerUp,        // Cleaner::powerUp
  Front,          // FrontSensor::sensorDetected: a cycle start
  Left,           // LeftSensor::sensorDetected
  Right,          // RightSensor::sensorDetected
  Dust,           // DustSensor::sensorDetected
  Obstacle,       // ObstacleSensors::obstacleDetected: front, left, right
  Now,            // Clock::now
  Sleep,          // Clock::sleepFor
  Report,         // a "[Controller]" report line
  End,            // the controller's loop and shutdown are over
};

// One line as read: the command, or what is wrong with the line. `problem` points at a constant
// text, so reading a line allocates nothing.
struct ProgramLine {
  ProgramCommand command = ProgramCommand::End;
  std::chrono::nanoseconds sleep{};  // of Sleep: above 0 and at most kMaxProgramSleep
  std::string_view text;             // of Report: the TEXT, a view into the line
  std::string_view problem;          // empty when the line is a command
};

// Reads one command, given without its "\n". Lines are UTF-8; a command and its argument are
// separated by exactly one space; `sleep S` takes decimal seconds with 1 to 9 fraction digits
// after an optional point, converted to nanoseconds exactly; `report TEXT` takes 1 or more bytes of
// printable UTF-8 (no control character).
ProgramLine readProgramLine(std::string_view line);

// Separates the commands of a line, and their answers on the answer line.
inline constexpr char kCommandSeparator = ';';
inline constexpr char kAnswerSeparator = ' ';
// The most commands one line may hold. Their answers, at most 21 bytes each with the separator,
// then always fit in the answer line's kMaxProtocolLineBytes.
inline constexpr std::size_t kMaxCommandsPerLine = 100;

// The commands of one line, in order, or what is wrong with the line. Reused from line to line, so
// that reading keeps the room it once took and allocates nothing more.
struct ProgramBatch {
  std::vector<ProgramLine> commands;
  std::string_view problem;  // empty when every command is good
  // Where there is a problem and the line holds more than one command: which one (from 0) and its
  // text, a view into the line.
  std::size_t problemIndex = 0;
  std::string_view problemCommand;
  bool several = false;  // the line has a separator
};

// Reads a line, given without its "\n", into `batch`. A line without `;` is one command, read as
// readProgramLine reads it. Otherwise `;` separates commands, with any number of spaces on either
// side of it; no command may be empty, and a line holds at most kMaxCommandsPerLine. `report TEXT`
// takes the rest of the line as its text, `;` included, so it is the last command of its line.
// `end` stands alone on its line. Nothing on a line with a problem is run.
void readProgramBatch(std::string_view line, ProgramBatch& batch);

// The first line the simulator writes: "dustwick 1 seed N\n".
std::string greetingLine(std::uint64_t seed);

// The answer to `now`: seconds since the clock's epoch with exactly nine decimals and "\n", written
// into `buffer`; returns the bytes used.
inline constexpr std::size_t kNowAnswerBytes = 32;
std::size_t nowAnswer(std::chrono::nanoseconds sinceEpoch, char (&buffer)[kNowAnswerBytes]);

// `bytes` escaped as C does, for a one-line message: \n, \t, \\ and \" by name, \xHH for any other
// byte below 0x20, for 0x7f and for every byte that is not part of well-formed UTF-8.
std::string escapedLine(std::string_view bytes);

// The lines a program writes, cut from the bytes as they arrive. The buffer holds at most two
// lines' worth; a line that does not end within kMaxProtocolLineBytes is over-long.
class LineBuffer {
 public:
  static constexpr std::size_t kCapacity = 2 * kMaxProtocolLineBytes;

  // Where the next bytes go and how many fit; call received() with the count written there.
  // Makes room first by moving what is kept to the front.
  char* space();
  std::size_t spaceLeft() const { return kCapacity - end_; }
  void received(std::size_t count) { end_ += count; }

  enum class Status { Line, NeedMore, OverLong };
  // The next whole line, without its "\n", valid until the buffer changes.
  Status next(std::string_view& line);
  // Bytes received that no line has taken yet.
  std::string_view pending() const { return {data_ + begin_, end_ - begin_}; }

 private:
  char data_[kCapacity];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace dustwick::sim
