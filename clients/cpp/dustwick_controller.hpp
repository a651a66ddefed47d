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
// simulator. The motor and cleaner commands, sleep and report return true for `ok` and false for
// `stop`: the simulator answers `stop` once the run's time is up or the user interrupted it, and
// from then on running() is false and the program should shut down and end. Reading the front
// sensor (front() or obstacle()) senses the room; left(), right() and dust() return what that
// reading saw. An answer the protocol does not allow, or the simulator gone, throws ProtocolError;
// an argument the protocol cannot carry throws std::invalid_argument before anything is sent.
#pragma once

#include <charconv>
#include <chrono>
#include <cstdint>
#include <exception>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dustwick::client {

inline constexpr int kProtocolVersion = 1;
inline constexpr std::size_t kMaxLine = 4096;  // bytes, the newline included, either direction
inline constexpr std::chrono::seconds kMaxSleep{3600};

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

}  // namespace detail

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
    const auto dot = answer.find('.');
    std::string_view whole{answer}, fraction;
    if (dot != std::string::npos) {
      whole = whole.substr(0, dot);
      fraction = std::string_view{answer}.substr(dot + 1);
    }
    std::uint64_t seconds = 0, nanoseconds = 0;
    constexpr auto kLargest =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1);
    if (fraction.size() != 9 || !allDigits(whole, seconds) || !allDigits(fraction, nanoseconds) ||
        seconds > kLargest) {
      throw unexpected("now\n", answer, "seconds with 9 decimals");
    }
    return std::chrono::nanoseconds{
        static_cast<std::int64_t>(seconds * 1'000'000'000 + nanoseconds)};
  }

  // Lets `length` of simulated time pass: more than 0 and at most 3600 s, in whole nanoseconds.
  bool sleep(std::chrono::nanoseconds length) {
    if (length <= std::chrono::nanoseconds::zero() || length > kMaxSleep) {
      throw std::invalid_argument("sleep: " + std::to_string(length.count()) +
                                  " ns is not more than 0 s and at most 3600 s");
    }
    const auto count = static_cast<std::uint64_t>(length.count());
    char line[48] = "sleep ";
    char* end = std::to_chars(line + 6, line + sizeof line, count / 1'000'000'000).ptr;
    if (auto fraction = count % 1'000'000'000; fraction != 0) {
      *end++ = '.';
      for (std::uint64_t unit = 100'000'000; fraction != 0; unit /= 10) {
        *end++ = static_cast<char>('0' + fraction / unit);
        fraction %= unit;
      }
    }
    *end++ = '\n';
    return ok(std::string_view{line, static_cast<std::size_t>(end - line)});
  }

  // Writes the report line "[Controller]" + text: 1 or more bytes of UTF-8 without control
  // characters, at most 4088.
  bool report(std::string_view text) {
    constexpr std::string_view kPrefix = "report ";
    if (text.empty() || text.size() > kMaxLine - kPrefix.size() - 1 ||
        !detail::printableUtf8(text)) {
      throw std::invalid_argument(
          "report: text must be 1 to 4088 bytes of UTF-8 without control characters, got " +
          detail::show(text));
    }
    command_.assign(kPrefix);
    command_.append(text);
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
