#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dustwick::sim {

// A controller program's command, as the user gives it in one argument: split into words the way a
// shell splits plain words and quotes, and then run directly, never through a shell, so that no
// map name or other text can ever be taken for shell syntax.

// The words of `command`: blanks (space, tab, newline) separate words; '...' keeps everything up to
// the next ' as it is; "..." does the same except that a backslash before ", \, $, ` or a newline
// keeps that character (a backslash and newline vanish); elsewhere a backslash keeps the next
// character as it is (a backslash and newline vanish). Nothing is expanded: $, globs, ~, <, >, |
// and the like are plain characters. Throws InputError, saying what is wrong, for an unclosed
// quote, a backslash at the very end, or no word at all.
std::vector<std::string> commandWords(std::string_view command);

// The words again as one command that commandWords() splits into the same words: a word of only
// letters, digits and -_./:=,+@% as it is, any other in single quotes. How a recorded command is
// shown.
std::string commandText(const std::vector<std::string>& words);

// The words of a command that name a file by its path, in the order given: every word but the
// first that contains a "/" or names an entry of the current folder, and the first word when it
// contains a "/" (without one, the program is looked up in PATH). Only those that are regular files
// now (symbolic links followed) are returned.
std::vector<std::string> commandFiles(const std::vector<std::string>& words);

}  // namespace dustwick::sim
