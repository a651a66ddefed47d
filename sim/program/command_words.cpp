/*
 * Splits a command string into words by shell-style quoting and backslash rules, with no expansion
 * of any kind, and turns words back into one quoted text that splits into the same words. It also
 * picks out the words that name regular files existing right now. Each split, quoted or escaped
 * piece is appended to the word under way, so adjacent pieces join: a'b c'd gives the single word
 * "ab cd".
 */
#include "sim/program/command_words.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "sim/base/input_error.hpp"

namespace dustwick::sim {

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

bool isPlain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view{"-_./:=,+@%"}.find(c) != std::string_view::npos;
}

bool isRegularFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::vector<std::string> commandWords(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;  // a word has begun, perhaps with an empty quote ('')
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (isBlank(c)) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      const std::size_t close = command.find('\'', i + 1);
      if (close == std::string_view::npos) {
        throw InputError{"a ' quote is not closed"};
      }
      word.append(command.substr(i + 1, close - i - 1));
      inWord = true;
      i = close;
    } else if (c == '"') {
      inWord = true;
      for (++i;; ++i) {
        if (i == command.size()) throw InputError{"a \" quote is not closed"};
        const char q = command[i];
        if (q == '"') break;
        // Inside double quotes a backslash escapes only these characters; before any other it
        // stays, so "a\b" gives a\b.
        if (q == '\\' && i + 1 < command.size() &&
            std::string_view{"\"\\$`\n"}.find(command[i + 1]) != std::string_view::npos) {
          // A backslash and newline form a line continuation: both vanish.
          if (command[++i] != '\n') word += command[i];
        } else {
          word += q;
        }
      }
    } else if (c == '\\') {
      if (i + 1 == command.size()) throw InputError{"a backslash ends the command"};
      // Here too a backslash and newline vanish without starting a word, so a command of only that
      // throws "no program given".
      if (command[++i] != '\n') {
        word += command[i];
        inWord = true;
      }
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  if (words.empty()) throw InputError{"no program given"};
  return words;
}

std::string commandText(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) {
    if (!text.empty()) text += ' ';
    // An empty word must be quoted as '' or it would vanish when split again.
    if (!word.empty() && std::all_of(word.begin(), word.end(), isPlain)) {
      text += word;
      continue;
    }
    text += '\'';
    // A quote ends the single-quoted run, is escaped, then reopens it: it's becomes 'it'\''s'.
    for (const char c : word) text += c == '\'' ? std::string{"'\\''"} : std::string(1, c);
    text += '\'';
  }
  return text;
}

std::vector<std::string> commandFiles(const std::vector<std::string>& words) {
  std::vector<std::string> files;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool byPath = word.find('/') != std::string::npos;
    if (!byPath && i == 0) continue;  // looked up in PATH, as execvp does
    // stat follows symbolic links, so a link to a regular file counts.
    if (!word.empty() && isRegularFile(word)) files.push_back(word);
  }
  return files;
}

}  // namespace dustwick::sim
