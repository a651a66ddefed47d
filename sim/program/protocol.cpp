/*
 * Turns a controller program's text into checked commands, and writes the simulator's own protocol
 * text. Bytes arrive in a LineBuffer, whose next() cuts them into whole lines. readProgramBatch
 * splits each line at separators and hands each piece to readProgramLine, which matches the
 * command name against a fixed table and checks any argument. Problems come back as views of
 * constant texts and are never thrown. greetingLine, nowAnswer and escapedLine write the text that
 * goes the other way.
 */
#include "sim/program/protocol.hpp"

#include <cstdio>
#include <cstring>

#include "sim/base/utf8.hpp"

namespace dustwick::sim {

namespace {

// Pairs the word a program writes with its command; the names in kCommands are all distinct, so at
// most one entry matches a name.
struct CommandName {
  std::string_view name;
  ProgramCommand command;
};

constexpr CommandName kCommands[] = {
    {"moveForward", ProgramCommand::MoveForward},
    {"stopMoving", ProgramCommand::StopMoving},
    {"turnLeft", ProgramCommand::TurnLeft},
    {"turnRight", ProgramCommand::TurnRight},
    {"moveBackward", ProgramCommand::MoveBackward},
    {"startCleaning", ProgramCommand::StartCleaning},
    {"stopCleaning", ProgramCommand::StopCleaning},
    {"powerUp", ProgramCommand::PowerUp},
    {"front", ProgramCommand::Front},
    {"left", ProgramCommand::Left},
    {"right", ProgramCommand::Right},
    {"dust", ProgramCommand::Dust},
    {"obstacle", ProgramCommand::Obstacle},
    {"now", ProgramCommand::Now},
    {"sleep", ProgramCommand::Sleep},
    {"report", ProgramCommand::Report},
    {"end", ProgramCommand::End},
};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// "S" of `sleep S` as nanoseconds: digits, then optionally a point and 1 to 9 digits. Whole
// seconds beyond the limit stop the reading early, so no number of digits can overflow.
bool readSeconds(std::string_view text, std::chrono::nanoseconds& value,
                 std::string_view& problem) {
  constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
  constexpr std::int64_t kLimit = kMaxProgramSleep.count();
  static constexpr std::string_view kForm =
      "sleep takes seconds as digits, with 1 to 9 more after an optional point";
  static constexpr std::string_view kRange = "sleep takes above 0 and at most 3600 seconds";
  std::size_t i = 0;
  std::int64_t whole = 0;
  // Whole seconds are checked against kLimit after every digit, so the value never passes 36009
  // before the reading stops.
  for (; i < text.size() && isDigit(text[i]); ++i) {
    whole = whole * 10 + (text[i] - '0');
    if (whole > kLimit) {
      // The form still decides which problem is named.
      while (i < text.size() && (isDigit(text[i]) || text[i] == '.')) ++i;
      // Example: "99999" is skipped to its end and named out of range, while "99999x" stops at x
      // and is named a form problem.
      problem = i == text.size() ? kRange : kForm;
      return false;
    }
  }
  // No leading digit, as in "", ".5" or "-1", is a form problem.
  if (i == 0) {
    problem = kForm;
    return false;
  }
  std::int64_t fraction = 0;
  if (i < text.size() && text[i] == '.') {
    const std::size_t first = ++i;
    std::int64_t scale = kNanosecondsPerSecond;
    // Each digit is worth a tenth of the previous scale, and nine digits reach scale 1, so the
    // fraction is exact in nanoseconds. Example: ".25" gives 200000000 + 50000000. A tenth digit
    // is left unread and fails the end check below.
    for (; i < text.size() && isDigit(text[i]) && i - first < 9; ++i) {
      scale /= 10;
      fraction += (text[i] - '0') * scale;
    }
    // A point with no digit after it, as in "5.", is a form problem.
    if (i == first) {
      problem = kForm;
      return false;
    }
  }
  if (i != text.size()) {
    problem = kForm;
    return false;
  }
  // This cannot overflow, since whole is at most 3600 here. Example: "1.5" gives 1500000000 ns.
  // "0" and "0.0" give 0 and fail the range check, and so does "3600.000000001".
  const std::int64_t nanoseconds = whole * kNanosecondsPerSecond + fraction;
  if (nanoseconds <= 0 || nanoseconds > kLimit * kNanosecondsPerSecond) {
    problem = kRange;
    return false;
  }
  value = std::chrono::nanoseconds{nanoseconds};
  return true;
}

// Control characters: C0, DEL and C1 (U+0080..U+009F, which UTF-8 writes as C2 80..C2 9F). The
// text is known to be well-formed UTF-8.
bool hasControlCharacter(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) return true;
    // The text is well-formed, so a byte after C2 is a continuation byte from 80 to BF, and one
    // below A0 means U+0080..U+009F. Example: C2 85 is refused and C2 A9 passes.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      return true;
    }
  }
  return false;
}

// Only `problem` is set; every other field keeps its default, command End included, so a command
// means something only when `problem` is empty.
ProgramLine problem(std::string_view what) {
  ProgramLine line;
  line.problem = what;
  return line;
}

}  // namespace

ProgramLine readProgramLine(std::string_view line) {
  if (!isValidUtf8(line)) return problem("bytes that are not UTF-8");
  // The name runs to the first space, or is the whole line when there is none. A line with no
  // name, such as "" or " front", matches no entry.
  const std::size_t space = line.find(' ');
  const std::string_view name = line.substr(0, space);
  const CommandName* found = nullptr;
  for (const auto& c : kCommands) {
    if (c.name == name) found = &c;
  }
  if (!found) return problem("unknown command");
  ProgramLine read;
  read.command = found->command;
  const bool argument = space != std::string_view::npos;
  // Everything after that first space is the argument. So "front " has an empty argument and still
  // fails as taking one, and "sleep  5" hands " 5" to readSeconds, which is a form problem.
  const std::string_view value = argument ? line.substr(space + 1) : std::string_view{};
  switch (read.command) {
    case ProgramCommand::Sleep:
      if (!argument) return problem("sleep needs a number of seconds: sleep S");
      // readSeconds leaves its problem in read.problem. A fresh line carries that problem, with
      // every other field at its default.
      if (!readSeconds(value, read.sleep, read.problem)) return problem(read.problem);
      return read;
    case ProgramCommand::Report:
      if (!argument || value.empty()) return problem("report needs a text: report TEXT");
      if (hasControlCharacter(value)) return problem("a report's text holds a control character");
      // The text stays a view into `line`, so it is valid only while the caller's bytes are.
      read.text = value;
      return read;
    default:
      if (argument) return problem("the command takes no argument");
      return read;
  }
}

void readProgramBatch(std::string_view line, ProgramBatch& batch) {
  static constexpr std::string_view kEmpty = "an empty command: ; stands between two commands";
  static constexpr std::string_view kEndAlone = "end stands alone on its line";
  static constexpr std::string_view kTooMany = "more than 100 commands on one line";
  static_assert(kMaxCommandsPerLine == 100, "kTooMany says how many");
  static constexpr std::string_view kReport = "report ";
  // Every field is reset first, because the batch is reused and a previous line's commands or
  // problem must not carry over.
  batch.commands.clear();
  batch.problem = {};
  batch.problemIndex = 0;
  batch.problemCommand = {};
  batch.several = false;
  for (std::size_t at = 0;;) {
    // A report takes the rest of the line; any other command ends at the next separator.
    const bool report = line.substr(at).starts_with(kReport);
    const std::size_t separator =
        report ? std::string_view::npos : line.find(kCommandSeparator, at);
    const bool last = separator == std::string_view::npos;
    // several turns true at the first separator and stays true, so the empty first piece of ";
    // front" already counts as an empty command.
    batch.several = batch.several || !last;
    // With no separator, separator - at is huge, and substr stops at the line's end.
    std::string_view command = line.substr(at, separator - at);
    if (!last) {
      while (!command.empty() && command.back() == ' ') command.remove_suffix(1);
    }
    std::string_view problem;
    ProgramLine read;
    // An empty line with no separator is not caught here; readProgramLine names it an unknown
    // command.
    if (batch.several && command.empty()) {
      problem = kEmpty;
    } else if (batch.commands.size() == kMaxCommandsPerLine) {
      problem = kTooMany;
    } else {
      read = readProgramLine(command);
      problem = read.problem;
      // Example: "front; end" gives kEndAlone with problemIndex 1, and "end;" fails the same way
      // at index 0.
      if (problem.empty() && read.command == ProgramCommand::End && batch.several) {
        problem = kEndAlone;
      }
    }
    if (!problem.empty()) {
      batch.problem = problem;
      // The index counts the commands accepted before the failing one, and the list is emptied so
      // that nothing on the line runs. Example: "front; bogus" gives index 1 and problemCommand
      // "bogus".
      batch.problemIndex = batch.commands.size();
      batch.problemCommand = command;
      batch.commands.clear();
      return;
    }
    batch.commands.push_back(read);
    if (last) return;
    at = separator + 1;
    while (at < line.size() && line[at] == ' ') ++at;
  }
}

std::string greetingLine(std::uint64_t seed) {
  return "dustwick " + std::to_string(kProtocolVersion) + " seed " + std::to_string(seed) + "\n";
}

std::size_t nowAnswer(std::chrono::nanoseconds sinceEpoch, char (&buffer)[kNowAnswerBytes]) {
  const std::int64_t ns = sinceEpoch.count();
  // Whole seconds come from integer division, and the remainder is padded to nine digits. Example:
  // 1500000000 ns writes "1.500000000\n" and returns 12, the count snprintf reports without its
  // terminating NUL.
  const int n = std::snprintf(buffer, sizeof buffer, "%lld.%09lld\n",
                              static_cast<long long>(ns / 1'000'000'000),
                              static_cast<long long>(ns % 1'000'000'000));
  return static_cast<std::size_t>(n);
}

std::string escapedLine(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + 8);
  // Steps one character at a time, moving past every byte utf8CharAt groups into it. A well-formed
  // printable character is copied whole, so multibyte text stays readable.
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char c = utf8CharAt(bytes, i);
    i += c.bytes.size();
    const auto byte = static_cast<unsigned char>(c.bytes.front());
    if (c.wellFormed && byte >= 0x20 && byte != 0x7f && byte != '\\' && byte != '"') {
      text += c.bytes;
    } else if (byte == '\n') {
      text += "\\n";
    } else if (byte == '\t') {
      text += "\\t";
    } else if (byte == '\\' || byte == '"') {
      text += '\\';
      text += static_cast<char>(byte);
    } else {
      // Any other first byte becomes \x and two capital hex digits; example: byte 0x1B gives \x1B.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    }
  }
  return text;
}

// Moves the pending bytes to the front, so call space() before spaceLeft() to count all the room
// at the end. After next() has returned NeedMore, fewer than kMaxProtocolLineBytes bytes are
// pending, so at least 8192 - 4095 = 4097 bytes are then free. The move makes any line view from
// next() invalid.
char* LineBuffer::space() {
  if (begin_ > 0) {
    std::memmove(data_, data_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  return data_ + end_;
}

LineBuffer::Status LineBuffer::next(std::string_view& line) {
  const std::size_t available = end_ - begin_;
  // A line may hold kMaxProtocolLineBytes - 1 bytes before its "\n".
  const std::size_t searched =
      available < kMaxProtocolLineBytes ? available : kMaxProtocolLineBytes;
  const void* newline = std::memchr(data_ + begin_, '\n', searched);
  if (newline == nullptr) {
    // Example: 4096 bytes without "\n" are OverLong, 4095 bytes and then "\n" make a line, and
    // fewer than 4096 bytes without "\n" wait for more.
    return available >= kMaxProtocolLineBytes ? Status::OverLong : Status::NeedMore;
  }
  const auto length =
      static_cast<std::size_t>(static_cast<const char*>(newline) - (data_ + begin_));
  line = {data_ + begin_, length};
  // begin_ steps past the "\n" too, so the next call starts at the following line. The bytes stay
  // where they are until space() moves them.
  begin_ += length + 1;
  return Status::Line;
}

}  // namespace dustwick::sim
