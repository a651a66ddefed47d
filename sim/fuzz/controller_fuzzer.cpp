// libFuzzer target for the controller protocol's reader and a controller's command words. The
// bytes are a program's output, cut into chunks as a pipe might deliver them: every line the
// buffer cuts must keep the protocol's promises, as one command and as a line of several, and
// every refused line must be shown on one line of valid UTF-8. The same bytes, read as a
// --controller argument, must split into words that show as a command splitting into the same words
// again. See tools/fuzz.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sim/base/input_error.hpp"
#include "sim/base/utf8.hpp"
#include "sim/program/command_words.hpp"
#include "sim/program/protocol.hpp"

namespace {

using dustwick::sim::kMaxCommandsPerLine;
using dustwick::sim::kMaxProgramSleep;
using dustwick::sim::kMaxProtocolLineBytes;
using dustwick::sim::LineBuffer;
using dustwick::sim::ProgramBatch;
using dustwick::sim::ProgramCommand;

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "controller_fuzzer: broken promise: %s\n", what);
  std::abort();
}

// A message's view of a line: one line of valid UTF-8 without control characters.
void requireShowable(std::string_view line) {
  const std::string shown = dustwick::sim::escapedLine(line);
  require(dustwick::sim::isValidUtf8(shown), "an escaped line is valid UTF-8");
  for (const char c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    require(byte >= 0x20 && byte != 0x7f, "an escaped line holds no control character");
  }
}

void checkCommand(std::string_view line, const dustwick::sim::ProgramLine& read) {
  require(dustwick::sim::isValidUtf8(line), "a command is UTF-8");
  if (read.command == ProgramCommand::Sleep) {
    require(read.sleep.count() > 0 && read.sleep <= kMaxProgramSleep, "a sleep is in range");
    require(line.starts_with("sleep "), "a sleep says so");
  } else if (read.command == ProgramCommand::Report) {
    require(!read.text.empty(), "a report has a text");
    require(line.ends_with(" " + std::string{read.text}),
            "a report's text is the rest of the line");
  }
}

// The line as several commands: each good command is what it would be alone, separators aside.
void checkBatch(std::string_view line, const dustwick::sim::ProgramLine& alone) {
  static ProgramBatch batch;
  dustwick::sim::readProgramBatch(line, batch);
  if (!batch.several) {
    require(batch.problem == alone.problem, "a line of one command reads as one command");
    require(batch.problem.empty() == (batch.commands.size() == 1), "one command, or a problem");
    return;
  }
  if (!batch.problem.empty()) {
    require(batch.commands.empty(), "nothing of a bad line is kept");
    require(batch.problemIndex <= kMaxCommandsPerLine, "the bad command is on the line");
    require(line.find(batch.problemCommand) != std::string_view::npos,
            "the bad command is part of the line");
    requireShowable(batch.problemCommand);
    return;
  }
  require(batch.commands.size() >= 2 && batch.commands.size() <= kMaxCommandsPerLine,
          "several commands, at most 100");
  for (std::size_t i = 0; i < batch.commands.size(); ++i) {
    const auto& c = batch.commands[i];
    require(c.problem.empty(), "a good line's commands are good");
    require(c.command != ProgramCommand::End, "end stands alone");
    require(c.command != ProgramCommand::Report || i + 1 == batch.commands.size(),
            "a report is last");
    if (c.command == ProgramCommand::Report) checkCommand(line, c);
  }
}

void checkLine(std::string_view line) {
  require(line.size() < kMaxProtocolLineBytes, "a line fits the protocol's limit");
  require(line.find('\n') == std::string_view::npos, "a line holds no line end");
  const auto read = dustwick::sim::readProgramLine(line);
  requireShowable(line);
  checkBatch(line, read);
  if (!read.problem.empty()) return;
  checkCommand(line, read);
  if (read.command == ProgramCommand::Report) {
    require(line == "report " + std::string{read.text}, "a report's text is the rest of the line");
  } else if (read.command != ProgramCommand::Sleep) {
    require(line.find(' ') == std::string_view::npos, "a plain command has no argument");
  }
}

void checkCommandWords(std::string_view text) {
  std::vector<std::string> words;
  try {
    words = dustwick::sim::commandWords(text);
  } catch (const dustwick::sim::InputError& e) {
    require(std::strchr(e.what(), '\n') == nullptr, "the refusal is one line");
    return;
  }
  require(!words.empty(), "a command has a word");
  require(dustwick::sim::commandWords(dustwick::sim::commandText(words)) == words,
          "a command shown again splits into the same words");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes{reinterpret_cast<const char*>(data), size};
  checkCommandWords(bytes);

  // The first byte says how the rest arrives: its low six bits the size of the chunks, 4 to 256
  // bytes, its high two bits how many times the rest comes (1 to 4), so that lines over the
  // limit are reached with inputs below it.
  if (bytes.empty()) return 0;
  const auto how = static_cast<unsigned char>(bytes.front());
  const std::size_t chunk = 4u * ((how & 0x3Fu) + 1u);
  std::string repeated;
  for (unsigned i = 0; i <= how >> 6; ++i) repeated.append(bytes.substr(1));
  std::string_view rest = repeated;
  LineBuffer buffer;
  while (!rest.empty()) {
    const std::size_t take = std::min({chunk, rest.size(), buffer.spaceLeft()});
    require(take > 0 || buffer.spaceLeft() > 0, "the buffer always has room for more");
    std::memcpy(buffer.space(), rest.data(), take);
    buffer.received(take);
    rest.remove_prefix(take);
    for (std::string_view line;;) {
      const auto status = buffer.next(line);
      if (status == LineBuffer::Status::OverLong) {
        require(buffer.pending().size() >= kMaxProtocolLineBytes, "over-long means 4096 bytes");
        require(
            buffer.pending().substr(0, kMaxProtocolLineBytes).find('\n') == std::string_view::npos,
            "an over-long line has no end within the limit");
        return 0;
      }
      if (status == LineBuffer::Status::NeedMore) break;
      checkLine(line);
    }
  }
  return 0;
}
