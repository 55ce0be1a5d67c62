// Reading a secret on the terminal or from standard input, for the command
// line tool: the text never appears in the process list or the shell's history.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qg::platform {

// True when standard input is a terminal.
bool inputIsTerminal();
// Shows prompt on stderr and reads one line from the terminal with echo off.
// nullopt when standard input is not a terminal, the line is longer than
// limit bytes, or the input ends first.
std::optional<std::string> readHiddenLine(std::string_view prompt, std::size_t limit);
// The first line of standard input without its line end; nullopt when it is
// longer than limit bytes or the input is empty.
std::optional<std::string> readInputLine(std::size_t limit);

}  // namespace qg::platform
