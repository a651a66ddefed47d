// A controller's command as one argument: split into words as a shell splits plain words and
// quotes, with nothing expanded, and shown again so that it splits the same way.
#include "sim/program/command_words.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/base/input_error.hpp"
#include "support/process.hpp"

namespace dustwick::sim {
namespace {

using Words = std::vector<std::string>;

TEST(CommandWords, SplitAsAShellSplitsPlainWordsAndQuotes) {
  const struct {
    const char* name;
    std::string command;
    Words words;
  } rows[] = {
      {"plain", "python3 ctl.py", {"python3", "ctl.py"}},
      {"blanks", "  a \t b\nc  ", {"a", "b", "c"}},
      {"single quotes", "run 'my ctl.py' 'x'y", {"run", "my ctl.py", "xy"}},
      {"nothing special in single quotes", R"('a\b "c" $d')", {R"(a\b "c" $d)"}},
      {"double quotes",
       R"("a b" "say \"hi\"" "c\\d" "e\f")",
       {"a b", "say \"hi\"", "c\\d", "e\\f"}},
      {"backslash outside quotes", R"(a\ b c\'d \\)", {"a b", "c'd", "\\"}},
      {"backslash and newline vanish", "ab\\\ncd \"e\\\nf\"", {"abcd", "ef"}},
      {"empty quotes are a word", "prog '' \"\"", {"prog", "", ""}},
      {"no expansion",
       "echo $HOME ~ *.py a|b c>d `x` $(y)",
       {"echo", "$HOME", "~", "*.py", "a|b", "c>d", "`x`", "$(y)"}},
      {"UTF-8", "ctl '시스템'", {"ctl", "시스템"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(commandWords(row.command), row.words);
  }
}

TEST(CommandWords, RefusesWhatAShellWouldNotRun) {
  const struct {
    const char* command;
    const char* message;
  } rows[] = {
      {"prog 'open", "a ' quote is not closed"},
      {"prog \"open", "a \" quote is not closed"},
      {"prog \"a\\\"", "a \" quote is not closed"},
      {"prog \\", "a backslash ends the command"},
      {"", "no program given"},
      {" \t\n", "no program given"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    try {
      commandWords(row.command);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_STREQ(e.what(), row.message);
    }
  }
}

TEST(CommandWords, ShownAgainTheySplitIntoTheSameWords) {
  const Words rows[] = {
      {"python3", "examples/controllers/reference.py"},
      {"a b", "it's", "", "$x", "\"q\"", "back\\slash", "tab\there", "시스템"},
      {"--opt=1,2", "@file", "50%", "a+b"},
  };
  for (const auto& words : rows) EXPECT_EQ(commandWords(commandText(words)), words);
  EXPECT_EQ(commandText({"python3", "examples/controllers/reference.py"}),
            "python3 examples/controllers/reference.py");
  EXPECT_EQ(commandText({"my ctl", "it's"}), R"('my ctl' 'it'\''s')");
}

TEST(CommandWords, TheFilesACommandNamesByPathAreThoseItRuns) {
  const dustwick::testing::TemporaryDirectory dir;
  const std::string script = dir.write("ctl.py", "print()\n");
  const std::string data = dir.write("weights", "1\n");
  // A program without a folder is looked up in PATH and not hashed; any other word that names a
  // regular file is, a folder or a missing file is not.
  EXPECT_EQ(commandFiles({"python3", script, "-v", dir.path(), data, dir.path() + "/missing"}),
            (Words{script, data}));
  EXPECT_EQ(commandFiles({script, "--fast"}), Words{script});
}

}  // namespace
}  // namespace dustwick::sim
