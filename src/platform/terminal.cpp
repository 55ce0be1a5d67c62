#include "platform/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace qg::platform {

namespace {

// One line of descriptor 0 read byte by byte (nothing behind it is consumed),
// without CR LF or LF; nullopt when longer than limit or when nothing came.
std::optional<std::string> readLine(std::size_t limit) {
  std::string line;
  bool any = false;
  for (;;) {
    char c = 0;
    const ssize_t got = ::read(0, &c, 1);
    if (got <= 0) break;
    any = true;
    if (c == '\n') break;
    if (line.size() > limit) return std::nullopt;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!any || line.size() > limit) return std::nullopt;
  return line;
}

}  // namespace

bool inputIsTerminal() {
  return ::isatty(0) == 1;
}

std::optional<std::string> readHiddenLine(std::string_view prompt, std::size_t limit) {
  if (!inputIsTerminal()) return std::nullopt;
  std::fprintf(stderr, "%.*s", static_cast<int>(prompt.size()), prompt.data());
  std::fflush(stderr);
  termios saved{};
  const bool haveMode = ::tcgetattr(0, &saved) == 0;
  if (haveMode) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(0, TCSAFLUSH, &quiet);
  }
  std::optional<std::string> line = readLine(limit);
  if (haveMode) ::tcsetattr(0, TCSAFLUSH, &saved);
  std::fprintf(stderr, "\n");
  return line;
}

std::optional<std::string> readInputLine(std::size_t limit) {
  return readLine(limit);
}

}  // namespace qg::platform
