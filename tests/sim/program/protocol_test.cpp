// The controller protocol's lines as text: what the reader takes as a command, what it refuses
// and why, the answers the simulator writes, and how an offending line is shown in a message.
#include "sim/program/protocol.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace dustwick::sim {
namespace {

using namespace std::chrono_literals;

// Each command is read by its exact name and by nothing near it: what each one then does is
// ProgramController's test, so here only the reading counts. The names are the ones the protocol
// publishes; two names never read as the same command.
TEST(ProtocolLine, EachCommandIsReadByItsExactNameAloneAndNothingNearIt) {
  const char* names[] = {"moveForward",   "stopMoving",   "turnLeft", "turnRight", "moveBackward",
                         "startCleaning", "stopCleaning", "powerUp",  "front",     "left",
                         "right",         "dust",         "obstacle", "now",       "end"};
  // The set keeps one entry per distinct command read, so its size at the end equals the number of
  // names only when no two names read as the same command.
  std::set<ProgramCommand> commands;
  // Each name is copied into a std::string so that the variants below can be built with + and
  // substr.
  for (const std::string name : names) {
    SCOPED_TRACE(name);
    const ProgramLine read = readProgramLine(name);
    EXPECT_EQ(read.problem, "");
    commands.insert(read.command);
    std::string capital = name;
    // The character goes through unsigned char before std::toupper, as that function requires;
    // every name starts in lower case, so "now" becomes "Now" and must be refused.
    capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[0])));
    EXPECT_EQ(readProgramLine(capital).problem, "unknown command");
    // A trailing carriage return, as a CRLF line end would leave, is not stripped: "now\r" is an
    // unknown name.
    EXPECT_EQ(readProgramLine(name + "\r").problem, "unknown command");
    // Dropping the last byte checks that a prefix never reads as the command, e.g. "front" becomes
    // "fron" and "end" becomes "en".
    EXPECT_EQ(readProgramLine(name.substr(0, name.size() - 1)).problem, "unknown command");
    EXPECT_EQ(readProgramLine(" " + name).problem, "unknown command");
    // Once the exact name is recognised, anything after a space is refused as an argument rather
    // than as an unknown command.
    EXPECT_EQ(readProgramLine(name + " 1").problem, "the command takes no argument");
  }
  EXPECT_EQ(commands.size(), std::size(names));
  // Sleep and Report need an argument, so no bare name in the list may read as either of them.
  EXPECT_EQ(commands.count(ProgramCommand::Sleep), 0u);
  EXPECT_EQ(commands.count(ProgramCommand::Report), 0u);
}

TEST(ProtocolLine, SleepTakesExactDecimalSeconds) {
  const struct {
    const char* line;
    // The expected pause is held in whole nanoseconds, so "1.999999999" must come out as exactly
    // 1999999999ns, with no floating-point rounding.
    std::chrono::nanoseconds sleep;
  } rows[] = {
      {"sleep 0.5", 500ms},
      {"sleep 2", 2s},
      {"sleep 0.010", 10ms},
      {"sleep 0.000000001", 1ns},
      {"sleep 1.999999999", 1999999999ns},
      {"sleep 3600", 3600s},
      {"sleep 3600.000000000", 3600s},
      {"sleep 0003600", 3600s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    const ProgramLine read = readProgramLine(row.line);
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(read.command, ProgramCommand::Sleep);
    EXPECT_EQ(read.sleep, row.sleep);
  }
}

TEST(ProtocolLine, ReportTakesPrintableUtf8) {
  for (const char* text :
       {"시스템 시작", "x", "a  b ", "U+00A0:\xC2\xA0", "emoji \xF0\x9F\xA7\xB9"}) {
    SCOPED_TRACE(text);
    const std::string line = std::string{"report "} + text;
    const ProgramLine read = readProgramLine(line);
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(read.command, ProgramCommand::Report);
    // The text is everything after "report ", byte for byte, spaces included.
    EXPECT_EQ(read.text, text);
  }
}

TEST(ProtocolLine, BadLinesAreNamedForWhatIsWrong) {
  // The form is checked before the value, as the rows show: "sleep 1." and "sleep 0.0000000001"
  // fail on form, and so does a number too big that also holds a letter.
  const std::string form =
      "sleep takes seconds as digits, with 1 to 9 more after an optional point";
  // Zero is out of range and 3600 is in, so "sleep 0.000000000" fails here while "sleep
  // 3600.000000000" is read.
  const std::string range = "sleep takes above 0 and at most 3600 seconds";
  const struct {
    const char* name;
    std::string line;
    std::string problem;
  } rows[] = {
      {"empty", "", "unknown command"},
      {"unknown", "jump", "unknown command"},
      {"wrong case", "MoveForward", "unknown command"},
      {"carriage return", "now\r", "unknown command"},
      {"space before", " now", "unknown command"},
      {"argument to a plain command", "now please", "the command takes no argument"},
      {"space after a plain command", "turnLeft ", "the command takes no argument"},
      {"sleep without seconds", "sleep", "sleep needs a number of seconds: sleep S"},
      {"sleep with two spaces", "sleep  1", form},
      {"sleep with a unit", "sleep 0.5s", form},
      {"sleep with a sign", "sleep +1", form},
      {"sleep negative", "sleep -1", form},
      {"sleep with exponent", "sleep 1e3", form},
      {"sleep with a bare point", "sleep 1.", form},
      {"sleep with a leading point", "sleep .5", form},
      {"sleep with ten fraction digits", "sleep 0.0000000001", form},
      {"sleep zero", "sleep 0", range},
      {"sleep zero with decimals", "sleep 0.000000000", range},
      {"sleep over an hour", "sleep 3600.000000001", range},
      {"sleep of very many digits", "sleep 99999999999999999999999999", range},
      {"sleep of many digits and a letter", "sleep 99999999999999999999x", form},
      {"report without text", "report", "report needs a text: report TEXT"},
      {"report with empty text", "report ", "report needs a text: report TEXT"},
      {"report with a tab", "report a\tb", "a report's text holds a control character"},
      {"report with DEL", "report a\x7f", "a report's text holds a control character"},
      {"report with a C1 control", "report a\xC2\x85", "a report's text holds a control character"},
      {"not UTF-8", "report \xFF", "bytes that are not UTF-8"},
      {"a cut sequence", "report \xEC\x8B", "bytes that are not UTF-8"},
      {"an overlong form", "\xC0\xAF", "bytes that are not UTF-8"},
      {"a surrogate", "report \xED\xA0\x80", "bytes that are not UTF-8"},
      {"a NUL byte", std::string{"now\0", 4}, "unknown command"},
  };
  // Only the problem text is compared; each row's name is traced so that a failure says which case
  // broke.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(readProgramLine(row.line).problem, row.problem);
  }
}

// A line's commands as the batch reader gives them: each command's name, and its argument where
// it has one.
std::vector<std::string> commandsOf(const ProgramBatch& batch) {
  std::vector<std::string> shown;
  for (const auto& c : batch.commands) {
    switch (c.command) {
      case ProgramCommand::Sleep:
        // A sleep is shown in nanoseconds, so "sleep 0.5" shows as "sleep 500000000 ns".
        shown.push_back("sleep " + std::to_string(c.sleep.count()) + " ns");
        break;
      case ProgramCommand::Report:
        shown.push_back("report [" + std::string{c.text} + "]");
        break;
      // Only now, obstacle, dust and end are named; any other plain command shows as "other",
      // which none of the rows expect.
      default:
        shown.push_back(std::string{c.command == ProgramCommand::Now        ? "now"
                                    : c.command == ProgramCommand::Obstacle ? "obstacle"
                                    : c.command == ProgramCommand::Dust     ? "dust"
                                    : c.command == ProgramCommand::End      ? "end"
                                                                            : "other"});
    }
  }
  return shown;
}

TEST(ProtocolBatch, SeveralCommandsOnALineAreReadInOrder) {
  const struct {
    const char* name;
    std::string line;
    std::vector<std::string> commands;
  } rows[] = {
      {"one command", "now", {"now"}},
      {"two", "now;obstacle", {"now", "obstacle"}},
      {"spaces around the separator",
       "sleep 0.5 ;  now ;obstacle",
       {"sleep 500000000 ns", "now", "obstacle"}},
      {"a report last", "dust; report 시스템 시작", {"dust", "report [시스템 시작]"}},
      {"a report's text keeps its ; and spaces",
       "now;report a; b ;now ",
       {"now", "report [a; b ;now ]"}},
      {"a report alone keeps its ;", "report x;y", {"report [x;y]"}},
      {"end alone", "end", {"end"}},
      {"the same command again", "dust;dust;dust", {"dust", "dust", "dust"}},
  };
  // One batch is reused for every row, so each read must replace whatever the previous line left
  // in it.
  ProgramBatch batch;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    readProgramBatch(row.line, batch);
    EXPECT_EQ(batch.problem, "");
    EXPECT_EQ(commandsOf(batch), row.commands);
    // In these rows "several" is true exactly when more than one command came out; "report x;y"
    // gives one command, so it is false.
    EXPECT_EQ(batch.several, row.commands.size() > 1);
  }
  // A line holds up to 100 commands; the 101st is refused, whatever it is.
  std::string hundred = "now";
  // The loop builds 100 "now" commands joined by 99 separators, the most a line may hold.
  for (int i = 1; i < 100; ++i) hundred += ";now";
  readProgramBatch(hundred, batch);
  EXPECT_EQ(batch.problem, "");
  EXPECT_EQ(batch.commands.size(), 100u);
  const std::string tooMany = hundred + ";dust";  // the batch's views point into it
  readProgramBatch(tooMany, batch);
  EXPECT_EQ(batch.problem, "more than 100 commands on one line");
  // The index counts from zero, so 100 points at the 101st command, "dust".
  EXPECT_EQ(batch.problemIndex, 100u);
  EXPECT_EQ(batch.problemCommand, "dust");
  // A refused line leaves no commands behind, not even the first hundred that were valid.
  EXPECT_TRUE(batch.commands.empty());
}

TEST(ProtocolBatch, ABadCommandIsNamedWithItsPlaceAndNothingOfTheLineIsKept) {
  const std::string empty = "an empty command: ; stands between two commands";
  const struct {
    const char* name;
    std::string line;
    std::string problem;
    std::size_t index;
    std::string command;
  } rows[] = {
      {"empty between two", "now;;obstacle", empty, 1, ""},
      {"spaces only between two", "now;  ;obstacle", empty, 1, ""},
      {"empty first", ";now", empty, 0, ""},
      {"empty last", "now;", empty, 1, ""},
      {"spaces only last", "now ;  ", empty, 1, ""},
      {"a separator alone", ";", empty, 0, ""},
      {"unknown second", "now;jump", "unknown command", 1, "jump"},
      {"a tab is no space", "now\t;obstacle", "unknown command", 0, "now\t"},
      {"a bad sleep third", "now; dust; sleep 0", "sleep takes above 0 and at most 3600 seconds", 2,
       "sleep 0"},
      {"end last", "stopMoving; end", "end stands alone on its line", 1, "end"},
      {"end first", "end;now", "end stands alone on its line", 0, "end"},
      {"a report without text", "now;report", "report needs a text: report TEXT", 1, "report"},
      {"a report followed by a command", "report;now", "report needs a text: report TEXT", 0,
       "report"},
      {"a report's text with a control character", "now;report a;\x7f",
       "a report's text holds a control character", 1, "report a;\x7f"},
      {"not UTF-8 in the second", "now;dust\xFF", "bytes that are not UTF-8", 1, "dust\xFF"},
  };
  ProgramBatch batch;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    readProgramBatch(row.line, batch);
    EXPECT_EQ(batch.problem, row.problem);
    // Every row holds a separator, and "several" is true for each one, even where the bad command
    // is the first.
    EXPECT_TRUE(batch.several);
    EXPECT_EQ(batch.problemIndex, row.index);
    EXPECT_EQ(batch.problemCommand, row.command);
    EXPECT_TRUE(batch.commands.empty()) << "nothing of a bad line runs";
  }
}

// A line without a separator reads as it always did, its problems included.
TEST(ProtocolBatch, ALineOfOneCommandIsReadAsBefore) {
  ProgramBatch batch;
  // None of these lines holds a separator, so the batch reader must agree with readProgramLine on
  // the command and on any problem.
  for (const std::string line : {"now", "sleep 0.5", "report a  b ", "", " now", "turnLeft ",
                                 "sleep  1", "report \xFF", "end"}) {
    SCOPED_TRACE(line);
    readProgramBatch(line, batch);
    const ProgramLine alone = readProgramLine(line);
    // A one-command line is never "several", whether it reads or fails.
    EXPECT_FALSE(batch.several);
    EXPECT_EQ(batch.problem, alone.problem);
    if (alone.problem.empty()) {
      ASSERT_EQ(batch.commands.size(), 1u);
      EXPECT_EQ(batch.commands[0].command, alone.command);
      EXPECT_EQ(batch.commands[0].sleep, alone.sleep);
      EXPECT_EQ(batch.commands[0].text, alone.text);
    } else {
      EXPECT_TRUE(batch.commands.empty());
    }
  }
}

TEST(ProtocolAnswers, TheGreetingAndTheTimeAreExact) {
  EXPECT_EQ(greetingLine(1), "dustwick 1 seed 1\n");
  // The largest 64-bit seed, 2^64−1, is printed in full as an unsigned number.
  EXPECT_EQ(greetingLine(18446744073709551615ull), "dustwick 1 seed 18446744073709551615\n");
  char text[kNowAnswerBytes];
  const struct {
    std::chrono::nanoseconds since;
    const char* answer;
  } rows[] = {
      {3600s, "3600.000000000\n"},
      {3600s + 500ms, "3600.500000000\n"},
      {1ns, "0.000000001\n"},
      {0ns, "0.000000000\n"},
      {3600s * 24 * 365 * 100 + 123456789ns, "3153600000.123456789\n"},
  };
  for (const auto& row : rows) {
    // nowAnswer writes into the buffer and returns the number of bytes written, which bounds the
    // string compared here.
    EXPECT_EQ(std::string(text, nowAnswer(row.since, text)), row.answer);
  }
}

TEST(ProtocolMessages, OffendingLinesAreEscapedAsCDoes) {
  const struct {
    std::string bytes;
    std::string shown;
  } rows[] = {
      {"plain", "plain"},
      {"tab\there", "tab\\there"},
      {"new\nline", "new\\nline"},
      {"back\\slash \"quoted\"", "back\\\\slash \\\"quoted\\\""},
      {"cr\r bell\x07 del\x7f", "cr\\x0D bell\\x07 del\\x7F"},
      {std::string{"nul\0", 4}, "nul\\x00"},
      {"korean 시스템", "korean 시스템"},
      {"broken \xFF\xEC\x8B end", "broken \\xFF\\xEC\\x8B end"},
  };
  for (const auto& row : rows) EXPECT_EQ(escapedLine(row.bytes), row.shown);
}

// Feeds `chunks` to a buffer and collects what it makes of them.
std::vector<std::string> linesFrom(const std::vector<std::string>& chunks, bool& overLong) {
  LineBuffer buffer;
  std::vector<std::string> lines;
  overLong = false;
  for (const auto& chunk : chunks) {
    // A chunk must fit in the buffer's free space, since it is copied straight into it before
    // received() records how many bytes arrived.
    EXPECT_LE(chunk.size(), buffer.spaceLeft());
    std::memcpy(buffer.space(), chunk.data(), chunk.size());
    buffer.received(chunk.size());
    // After each chunk, every complete line is drained until the buffer asks for more, so several
    // lines in one chunk all come out.
    for (std::string_view line;;) {
      const auto status = buffer.next(line);
      if (status == LineBuffer::Status::OverLong) {
        overLong = true;
        // An over-long line ends the feed: the lines already cut are returned, and nothing after
        // it is read.
        return lines;
      }
      if (status == LineBuffer::Status::NeedMore) break;
      lines.emplace_back(line);
    }
  }
  return lines;
}

TEST(ProtocolLineBuffer, LinesAreCutAtTheirEndsHoweverTheBytesArrive) {
  bool overLong = false;
  // The chunks split both a name and a line end, yet the lines come out whole.
  EXPECT_EQ(linesFrom({"no", "w\nslee", "p 0.5\n", "end\n"}, overLong),
            (std::vector<std::string>{"now", "sleep 0.5", "end"}));
  EXPECT_FALSE(overLong);
  // Two line ends in a row give an empty line.
  EXPECT_EQ(linesFrom({"now\nnow\n\n"}, overLong), (std::vector<std::string>{"now", "now", ""}));

  // 4096 bytes with the line end is the most a line may have; one more is over-long, whether or
  // not its end has come.
  const std::string longest = "report " + std::string(kMaxProtocolLineBytes - 8, 'x');
  EXPECT_EQ(linesFrom({longest.substr(0, 1000), longest.substr(1000) + "\n"}, overLong),
            std::vector<std::string>{longest});
  EXPECT_FALSE(overLong);
  EXPECT_TRUE(linesFrom({longest + "y\n"}, overLong).empty());
  EXPECT_TRUE(overLong);
  // With no line end yet, 4095 bytes plus "y" already makes 4096, which is over-long before any
  // end arrives.
  EXPECT_TRUE(linesFrom({longest, "y"}, overLong).empty());
  EXPECT_TRUE(overLong);
  // "now" is cut first; the line after it then reaches 4097 bytes with "yz" and is refused.
  EXPECT_EQ(linesFrom({"now\n" + longest.substr(0, 3000), longest.substr(3000) + "yz"}, overLong),
            std::vector<std::string>{"now"});
  EXPECT_TRUE(overLong);
  // A line of several commands has the same limit, whatever makes it long.
  const std::string spaced = "now" + std::string(kMaxProtocolLineBytes - 9, ' ') + ";dust";
  EXPECT_EQ(linesFrom({spaced + "\n"}, overLong), std::vector<std::string>{spaced});
  EXPECT_FALSE(overLong);
  // One more leading space pushes it over the limit, even though the line is mostly spaces.
  EXPECT_TRUE(linesFrom({" " + spaced + "\n"}, overLong).empty());
  EXPECT_TRUE(overLong);
}

}  // namespace
}  // namespace dustwick::sim
