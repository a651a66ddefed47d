// Write a dustwick controller in C++: the line protocol of `dustwick-sim --controller`, hidden.
// Header-only, C++20, the standard library alone.
//
//   #include "dustwick_controller.hpp"
//
//   int main() {
//     auto robot = dustwick::client::connect();  // reads the greeting; robot.seed()
//     robot.startCleaning();
//     robot.moveForward();
//     while (robot.running()) {  // false once the simulator has answered `stop`
//       if (robot.front()) robot.turnLeft();  // blocks 2 s of simulated time
//       robot.sleep(std::chrono::milliseconds{500});
//     }
//     robot.stopCleaning();
//     robot.stopMoving();
//   }  // leaving main's scope sends `end`
//
// Every member function sends one command and reads its one answer, in lockstep with the
// simulator. A Batch sends several commands as one line and reads their answers as one line: one
// round trip for all of them, which is most of what a command costs. The motor and cleaner
// commands, sleep and report return true for `ok` and false for `stop`: the simulator answers
// `stop` once the run's time is up or the user interrupted it, and from then on running() is false
// and the program should shut down and end. Reading the front sensor (front() or obstacle()) senses
// the room; left(), right() and dust() return what that reading saw. An answer the protocol does
// not allow, or the simulator gone, throws ProtocolError; an argument the protocol cannot carry
// throws std::invalid_argument before anything is sent.
#pragma once

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <exception>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dustwick::client {

inline constexpr int kProtocolVersion = 1;
inline constexpr std::size_t kMaxLine = 4096;  // bytes, the newline included, either direction
inline constexpr std::chrono::seconds kMaxSleep{3600};
inline constexpr std::size_t kMaxBatch = 100;  // commands on one line

// The codes obstacle() answers, as ObstacleSensors::obstacleDetected computes them.
inline constexpr int kPathClear = 0;  // nothing ahead (a side alone counts as clear)
inline constexpr int kFrontOnly = 1;
inline constexpr int kFrontAndLeft = 2;
inline constexpr int kFrontAndRight = 3;
inline constexpr int kDeadEnd = 4;    // front, left and right
inline constexpr int kSidesOnly = 5;  // left and right, front clear

// The conversation with the simulator broke: a bad greeting, an answer the protocol does not
// allow for the command sent, the simulator gone, or a command after `end`.
class ProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace detail {

// The length of the valid UTF-8 sequence at the start of `text` (0 if there is none) and its code
// point: no overlong forms, no surrogates, nothing beyond U+10FFFF.
inline std::size_t utf8Sequence(std::string_view text, char32_t& point) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 1;
  point = lead;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, point = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, point = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, point = lead & 0x07u;
  } else if (lead >= 0x80) {
    return 0;
  }
  if (length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[k]);
    if ((next & 0xc0u) != 0x80u) return 0;
    point = (point << 6) | (next & 0x3fu);
  }
  const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
  const bool surrogate = point >= 0xd800 && point <= 0xdfff;
  return overlong || surrogate || point > 0x10ffff ? 0 : length;
}

inline bool isControl(char32_t point) {
  return point < 0x20 || (point >= 0x7f && point <= 0x9f);
}

// Whether `text` is valid UTF-8 without control characters (C0, DEL and C1): one printable line.
inline bool printableUtf8(std::string_view text) {
  char32_t point = 0;
  for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
    length = utf8Sequence(text.substr(i), point);
    if (length == 0 || isControl(point)) return false;
  }
  return true;
}

// A line as it came, quoted, with C-style escapes for control characters and for bytes that are
// not UTF-8, shortened if long.
inline std::string show(std::string_view line) {
  constexpr std::size_t kShown = 80;
  constexpr char kHex[] = "0123456789abcdef";
  const std::string_view part = line.substr(0, kShown);
  std::string shown = "'";
  char32_t point = 0;
  for (std::size_t i = 0, length = 0; i < part.size(); i += length) {
    length = utf8Sequence(part.substr(i), point);
    const char c = part[i];
    if (c == '\\' || c == '\'') {
      shown += '\\';
      shown += c;
    } else if (c == '\n' || c == '\r' || c == '\t') {
      shown += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
    } else if (length == 0 || isControl(point)) {
      // A byte that is not UTF-8, or each byte of a control character.
      const std::size_t bytes = length == 0 ? 1 : length;
      for (std::size_t k = 0; k < bytes; ++k) {
        const auto byte = static_cast<unsigned char>(part[i + k]);
        shown += "\\x";
        shown += kHex[byte >> 4];
        shown += kHex[byte & 0xf];
      }
      length = bytes;
    } else {
      shown.append(part.substr(i, length));
    }
  }
  shown += '\'';
  if (line.size() > kShown) shown += " (cut)";
  return shown;
}

// Appends "sleep S" for `length` to `line`, or throws std::invalid_argument for a length the
// protocol cannot carry.
inline void appendSleep(std::string& line, std::chrono::nanoseconds length) {
  if (length <= std::chrono::nanoseconds::zero() || length > kMaxSleep) {
    throw std::invalid_argument("sleep: " + std::to_string(length.count()) +
                                " ns is not more than 0 s and at most 3600 s");
  }
  const auto count = static_cast<std::uint64_t>(length.count());
  char text[32];
  char* end = std::to_chars(text, text + sizeof text, count / 1'000'000'000).ptr;
  if (auto fraction = count % 1'000'000'000; fraction != 0) {
    *end++ = '.';
    for (std::uint64_t unit = 100'000'000; fraction != 0; unit /= 10) {
      *end++ = static_cast<char>('0' + fraction / unit);
      fraction %= unit;
    }
  }
  line += "sleep ";
  line.append(text, end);
}

// Appends "report TEXT" to `line`, or throws std::invalid_argument for a text the protocol cannot
// carry.
inline void appendReport(std::string& line, std::string_view text) {
  constexpr std::string_view kPrefix = "report ";
  if (text.empty() || text.size() > kMaxLine - kPrefix.size() - 1 || !printableUtf8(text)) {
    throw std::invalid_argument(
        "report: text must be 1 to 4088 bytes of UTF-8 without control characters, got " +
        show(text));
  }
  line += kPrefix;
  line += text;
}

}  // namespace detail

class Batch;

// The simulated robot on the other end of the two streams. Construction reads the greeting.
class Robot {
 public:
  Robot(std::istream& in, std::ostream& out)
      : in_{*in.rdbuf()}, out_{*out.rdbuf()}, exceptionsAtStart_{std::uncaught_exceptions()} {
    const std::string& greeting = readLine({});
    std::string_view rest = greeting;
    std::uint64_t version = 0;
    const bool wellFormed = take(rest, "dustwick ") && takeNumber(rest, version) &&
                            take(rest, " seed ") && takeNumber(rest, seed_) && rest.empty();
    if (!wellFormed) {
      throw ProtocolError("expected the greeting 'dustwick 1 seed N', got " +
                          detail::show(greeting));
    }
    if (version != static_cast<std::uint64_t>(kProtocolVersion)) {
      throw ProtocolError("the simulator speaks protocol version " + std::to_string(version) +
                          "; this client speaks version " + std::to_string(kProtocolVersion));
    }
  }

  // Sends `end` if the scope is left normally and the program has not ended the run itself. A
  // scope left by an exception does not: a controller that failed must not look like one that shut
  // down, so the simulator sees the program exit before `end` and refuses the run.
  ~Robot() {
    if (ended_ || std::uncaught_exceptions() > exceptionsAtStart_) return;
    try {
      end();
    } catch (const std::exception& error) {
      std::cerr << "dustwick_controller: " << error.what() << '\n';
    }
  }
  Robot(const Robot&) = delete;
  Robot& operator=(const Robot&) = delete;

  // The run's seed: seed a random generator with it to stay deterministic.
  std::uint64_t seed() const noexcept { return seed_; }
  // False once any answer was `stop` (time up or interrupted), and after end().
  bool running() const noexcept { return running_; }

  bool moveForward() { return ok("moveForward\n"); }
  bool stopMoving() { return ok("stopMoving\n"); }
  bool turnLeft() { return ok("turnLeft\n"); }            // blocks 2 s: a quarter turn
  bool turnRight() { return ok("turnRight\n"); }          // blocks 2 s: a quarter turn
  bool moveBackward() { return ok("moveBackward\n"); }    // blocks 3 s; counted as a back-off
  bool startCleaning() { return ok("startCleaning\n"); }  // level 1
  bool stopCleaning() { return ok("stopCleaning\n"); }
  bool powerUp() { return ok("powerUp\n"); }  // level 2

  bool front() { return flag("front\n"); }  // senses the room: a new cycle starts
  bool left() { return flag("left\n"); }    // as sensed at the last front reading
  bool right() { return flag("right\n"); }
  bool dust() { return flag("dust\n"); }
  // Front, left and right read in that order, as one code (kPathClear ... kSidesOnly).
  int obstacle() {
    const std::string& answer = ask("obstacle\n");
    if (answer.size() != 1 || answer[0] < '0' || answer[0] > '5') {
      throw unexpected("obstacle\n", answer, "0 to 5");
    }
    return answer[0] - '0';
  }

  // Simulated time since the clock's epoch (the run starts at one hour), to the nanosecond.
  std::chrono::nanoseconds now() {
    const std::string& answer = ask("now\n");
    std::chrono::nanoseconds time{};
    if (!readTime(answer, time)) throw unexpected("now\n", answer, "seconds with 9 decimals");
    return time;
  }

  // Lets `length` of simulated time pass: more than 0 and at most 3600 s, in whole nanoseconds.
  bool sleep(std::chrono::nanoseconds length) {
    command_.clear();
    detail::appendSleep(command_, length);
    command_ += '\n';
    return ok(command_);
  }

  // Writes the report line "[Controller]" + text: 1 or more bytes of UTF-8 without control
  // characters, at most 4088.
  bool report(std::string_view text) {
    command_.clear();
    detail::appendReport(command_, text);
    command_ += '\n';
    return ok(command_);
  }

  // Ends the run: the controller's loop and shutdown are over. No command may follow.
  void end() {
    const std::string& answer = ask("end\n");
    stopTalking();
    if (answer != "bye") throw unexpected("end\n", answer, "bye");
  }

 private:
  friend class Batch;

  // `now`'s answer: seconds with exactly nine decimals, as nanoseconds that fit 64 bits.
  static bool readTime(std::string_view answer, std::chrono::nanoseconds& time) {
    const auto dot = answer.find('.');
    std::string_view whole{answer}, fraction;
    if (dot != std::string_view::npos) {
      whole = whole.substr(0, dot);
      fraction = answer.substr(dot + 1);
    }
    std::uint64_t seconds = 0, nanoseconds = 0;
    constexpr auto kLargest =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1);
    if (fraction.size() != 9 || !allDigits(whole, seconds) || !allDigits(fraction, nanoseconds) ||
        seconds > kLargest) {
      return false;
    }
    time =
        std::chrono::nanoseconds{static_cast<std::int64_t>(seconds * 1'000'000'000 + nanoseconds)};
    return true;
  }

  // Sends one command line and returns its answer without the newline (valid until the next).
  const std::string& ask(std::string_view line) {
    if (ended_) throw ProtocolError("cannot send " + shown(line) + ": the conversation is over");
    const auto size = static_cast<std::streamsize>(line.size());
    if (out_.sputn(line.data(), size) != size || out_.pubsync() != 0) {
      stopTalking();
      throw ProtocolError("the simulator closed the connection (writing " + shown(line) + ")");
    }
    return readLine(line);
  }

  // Reads one line into answer_, without its newline; `command` names what it answers (empty: the
  // greeting).
  const std::string& readLine(std::string_view command) {
    answer_.clear();
    for (;;) {
      const int c = in_.sbumpc();
      if (c == '\n') return answer_;
      if (c == std::char_traits<char>::eof() || answer_.size() + 1 >= kMaxLine) {
        stopTalking();
        const std::string what =
            command.empty() ? "the greeting" : "the answer to " + shown(command);
        if (c != std::char_traits<char>::eof()) {
          throw ProtocolError(what + " is longer than " + std::to_string(kMaxLine) + " bytes");
        }
        if (answer_.empty())
          throw ProtocolError("the simulator closed the connection before " + what);
        throw ProtocolError("the connection ended in the middle of " + what);
      }
      answer_ += static_cast<char>(c);
    }
  }

  bool ok(std::string_view line) {
    const std::string& answer = ask(line);
    if (answer == "ok") return true;
    if (answer == "stop") {
      running_ = false;
      return false;
    }
    throw unexpected(line, answer, "ok or stop");
  }

  bool flag(std::string_view line) {
    const std::string& answer = ask(line);
    if (answer == "1") return true;
    if (answer == "0") return false;
    throw unexpected(line, answer, "1 or 0");
  }

  // Nothing more can be said once the conversation is over, out of step or gone.
  void stopTalking() noexcept {
    ended_ = true;
    running_ = false;
  }

  ProtocolError unexpected(std::string_view line, std::string_view answer,
                           std::string_view expected) {
    stopTalking();
    return ProtocolError("the simulator answered " + detail::show(answer) + " to " + shown(line) +
                         " (expected " + std::string{expected} + ")");
  }

  static std::string shown(std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    return detail::show(line);
  }

  // Whether `text` is one or more decimal digits; their value, if it fits, in `value`.
  static bool allDigits(std::string_view text, std::uint64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos &&
           error == std::errc{} && end == text.data() + text.size();
  }

  // Whether `rest` starts with `prefix`; if so, takes it off.
  static bool take(std::string_view& rest, std::string_view prefix) {
    if (!rest.starts_with(prefix)) return false;
    rest.remove_prefix(prefix.size());
    return true;
  }

  // Takes the decimal number at the start of `rest` into `value`; whether there was one that fits.
  static bool takeNumber(std::string_view& rest, std::uint64_t& value) {
    const std::string_view number = rest.substr(0, rest.find_first_not_of("0123456789"));
    rest.remove_prefix(number.size());
    return allDigits(number, value);
  }

  std::streambuf& in_;
  std::streambuf& out_;
  int exceptionsAtStart_;
  std::uint64_t seed_ = 0;
  bool running_ = true;
  bool ended_ = false;
  std::string answer_;
  std::string command_;
};

// Where a command's answer will be in its batch, and of what type: give it to Batch::operator[]
// after send().
template <class T>
struct Answer {
  std::size_t index;
};

// Several commands sent as one line, "a;b;c", and answered as one line, "A B C": one round trip
// for all of them. The simulator runs them in order, exactly as if each were sent alone, `stop`
// included: a command that is late in a line answers `stop` if one before it crossed the stop. Add
// commands with the robot's member functions, each giving the place of its answer; send() sends
// them and reads the answers, which operator[] then gives as the robot's member function would
// (and a `stop` turns running() false as it does). The next command added after send() starts a
// new batch, so one batch object can serve a whole run without allocating again.
//
//   client::Batch batch{robot};
//   batch.sleep(500ms);
//   const auto time = batch.now();
//   const auto code = batch.obstacle();
//   batch.send();
//   if (batch[code] == client::kFrontOnly) ...
//
// A batch holds at most kMaxBatch commands and one line of at most kMaxLine bytes; `report` takes
// the rest of its line, so it must come last; `end` is never part of one. Breaking these throws
// std::invalid_argument before anything is sent.
class Batch {
 public:
  explicit Batch(Robot& robot) : robot_{robot} {}

  Answer<bool> moveForward() { return add("moveForward", Kind::Ok); }
  Answer<bool> stopMoving() { return add("stopMoving", Kind::Ok); }
  Answer<bool> turnLeft() { return add("turnLeft", Kind::Ok); }
  Answer<bool> turnRight() { return add("turnRight", Kind::Ok); }
  Answer<bool> moveBackward() { return add("moveBackward", Kind::Ok); }
  Answer<bool> startCleaning() { return add("startCleaning", Kind::Ok); }
  Answer<bool> stopCleaning() { return add("stopCleaning", Kind::Ok); }
  Answer<bool> powerUp() { return add("powerUp", Kind::Ok); }
  Answer<bool> front() { return add("front", Kind::Flag); }
  Answer<bool> left() { return add("left", Kind::Flag); }
  Answer<bool> right() { return add("right", Kind::Flag); }
  Answer<bool> dust() { return add("dust", Kind::Flag); }
  Answer<int> obstacle() { return {add("obstacle", Kind::Code).index}; }
  Answer<std::chrono::nanoseconds> now() { return {add("now", Kind::Time).index}; }
  Answer<bool> sleep(std::chrono::nanoseconds length) {
    const std::size_t before = startCommand();
    detail::appendSleep(line_, length);
    return finishCommand(before, Kind::Ok);
  }
  Answer<bool> report(std::string_view text) {
    const std::size_t before = startCommand();
    detail::appendReport(line_, text);
    const auto answer = finishCommand(before, Kind::Ok);
    reported_ = true;
    return answer;
  }

  // The commands added since the last send().
  std::size_t size() const noexcept { return sent_ ? 0 : kinds_.size(); }

  // Sends the commands as one line and reads their answers; nothing is sent for none. Throws
  // ProtocolError, as the robot's member functions do, for an answer line the protocol does not
  // allow (among them one with another number of answers).
  void send() {
    if (sent_ || kinds_.empty()) {
      clear();
      sent_ = true;
      return;
    }
    line_ += '\n';
    sent_ = true;
    const std::string& answer = robot_.ask(line_);
    values_.clear();
    if (static_cast<std::size_t>(std::count(answer.begin(), answer.end(), ' ')) + 1 !=
        kinds_.size()) {
      throw robot_.unexpected(line_, answer, std::to_string(kinds_.size()) + " answers");
    }
    std::string_view rest = answer;
    for (const Kind kind : kinds_) {
      const auto space = rest.find(' ');
      values_.push_back(value(kind, rest.substr(0, space), answer));
      rest.remove_prefix(space == std::string_view::npos ? rest.size() : space + 1);
    }
  }

  bool operator[](Answer<bool> a) const { return at(a.index) != 0; }
  int operator[](Answer<int> a) const { return static_cast<int>(at(a.index)); }
  std::chrono::nanoseconds operator[](Answer<std::chrono::nanoseconds> a) const {
    return std::chrono::nanoseconds{at(a.index)};
  }

 private:
  enum class Kind { Ok, Flag, Code, Time };

  void clear() {
    line_.clear();
    kinds_.clear();
    values_.clear();
    sent_ = false;
    reported_ = false;
  }

  // Checks that one more command may come, and returns the line's length before it.
  std::size_t startCommand() {
    if (sent_) clear();
    if (reported_) {
      throw std::invalid_argument("report takes the rest of its line: it must be a batch's last");
    }
    if (kinds_.size() == kMaxBatch) {
      throw std::invalid_argument("a batch holds at most " + std::to_string(kMaxBatch) +
                                  " commands");
    }
    return line_.size();
  }

  // Adds the command appended after `before`, separated from the one before it, if the line still
  // fits; otherwise takes it out again and throws.
  Answer<bool> finishCommand(std::size_t before, Kind kind) {
    if (before > 0) line_.insert(before, 1, ';');
    if (line_.size() + 1 > kMaxLine) {
      line_.resize(before);
      throw std::invalid_argument("a batch's line may have at most " + std::to_string(kMaxLine) +
                                  " bytes with its end");
    }
    kinds_.push_back(kind);
    return {kinds_.size() - 1};
  }

  Answer<bool> add(std::string_view name, Kind kind) {
    const std::size_t before = startCommand();
    line_ += name;
    return finishCommand(before, kind);
  }

  // One answer of the line, checked for its command's kind.
  std::int64_t value(Kind kind, std::string_view part, const std::string& answer) {
    switch (kind) {
      case Kind::Ok:
        if (part == "ok") return 1;
        if (part == "stop") {
          robot_.running_ = false;
          return 0;
        }
        throw robot_.unexpected(line_, answer,
                                "ok or stop for each motor, cleaner, sleep and report");
      case Kind::Flag:
        if (part == "1" || part == "0") return part == "1";
        throw robot_.unexpected(line_, answer, "1 or 0 for each sensor");
      case Kind::Code:
        if (part.size() == 1 && part[0] >= '0' && part[0] <= '5') return part[0] - '0';
        throw robot_.unexpected(line_, answer, "0 to 5 for obstacle");
      case Kind::Time: {
        std::chrono::nanoseconds time{};
        if (Robot::readTime(part, time)) return time.count();
        throw robot_.unexpected(line_, answer, "seconds with 9 decimals for now");
      }
    }
    return 0;
  }

  std::int64_t at(std::size_t index) const {
    if (!sent_ || index >= values_.size()) {
      throw std::logic_error("a batch's answers are read after its send()");
    }
    return values_[index];
  }

  Robot& robot_;
  std::string line_;
  std::vector<Kind> kinds_;
  std::vector<std::int64_t> values_;
  bool sent_ = false;
  bool reported_ = false;
};

// The Robot over this process's standard input and output. Call it before any other use of the
// standard streams: it unties them from C's stdio for speed, and points std::cout at standard
// error, so that printing in a controller reaches the user instead of corrupting the conversation
// (printf and other writes to descriptor 1 still go to the simulator: do not use them).
inline Robot connect() {
  std::ios_base::sync_with_stdio(false);
  std::cin.tie(nullptr);
  static std::ostream protocolOut{std::cout.rdbuf()};
  std::cout.rdbuf(std::cerr.rdbuf());
  return Robot{std::cin, protocolOut};
}

}  // namespace dustwick::client
