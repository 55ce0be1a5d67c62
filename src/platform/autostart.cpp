/*
 * Finds, reads, writes and removes the user's desktop-entry autostart file. autostartPath takes
 * the folder from XDG_CONFIG_HOME when that is absolute, else from HOME. autostartPresent scans
 * the first 64 KiB of the entry for a Hidden=true line. writeAutostart builds the text with
 * autostartEntry, whose Exec line quotes each argument through quoteArgument. It writes the text
 * to a ".new" file beside the entry and renames that over the entry, so the entry is never seen
 * half written.
 */
#include "platform/autostart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qg::platform {

namespace {

// An entry larger than this is not ours; it is read no further.
constexpr std::streamsize kMaxEntryBytes = 64 * 1024;

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

bool makeFolder(const std::string& path) {
  if (path.empty()) return true;
  struct stat info {};
  // An existing path counts only when it is a folder; a regular file in its place makes the
  // creation fail.
  if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  const std::size_t slash = path.rfind('/');
  // Parents are made first, recursively from the top down; slash > 0 stops at the leading slash of
  // an absolute path.
  if (slash != std::string::npos && slash > 0 && !makeFolder(path.substr(0, slash))) return false;
  // EEXIST covers another process making the folder between the stat and the mkdir.
  return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

// Quoted as the desktop entry format wants when the argument holds anything
// but plain characters: inside double quotes, `"`, "`", "$" and "\" get a
// backslash, and the backslash itself is doubled once more for the string
// escape of the key's value.
std::string quoteArgument(const std::string& argument) {
  // An empty argument is never plain, so it is written as "" and keeps its place in the Exec line.
  bool plain = !argument.empty();
  for (const char c : argument) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '-' || c == '_' ||
          c == '.' || c == '=' || c == ',' || c == ':' || c == '+')) {
      plain = false;
    }
  }
  if (plain) return argument;
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$') {
      // Two backslashes go into the file, so the argument a$b is written as "a\\$b".
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      // A backslash becomes four: the quoting rule doubles it, and the value's escape doubles each
      // of those again.
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      // A percent sign is doubled because the Exec key reads % as the start of a field code.
      quoted += "%%";
    } else if (c == '\n' || c == '\r') {
      // A line break would end the key's value, so it becomes a space.
      quoted += ' ';
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace

std::string autostartPath(std::string_view xdgConfigHome, std::string_view userHome) {
  std::string folder;
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME; for example ("", "/home/u") gives
  // "/home/u/.config/autostart/" plus the file name.
  if (!xdgConfigHome.empty() && xdgConfigHome.front() == '/') {
    folder = std::string(xdgConfigHome);
  } else if (!userHome.empty()) {
    folder = std::string(userHome) + "/.config";
  } else {
    return {};
  }
  return folder + "/autostart/" + std::string(kAutostartFileName);
}

std::string autostartPath() {
  return autostartPath(environmentValue("XDG_CONFIG_HOME"), environmentValue("HOME"));
}

bool autostartPresent(const std::string& path) {
  if (path.empty()) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::string text(static_cast<std::size_t>(kMaxEntryBytes), '\0');
  file.read(text.data(), kMaxEntryBytes);
  // Only the bytes actually read are kept, so a short file leaves no trailing NULs and a longer
  // one is judged on its first 64 KiB.
  text.resize(static_cast<std::size_t>(file.gcount()));
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string compact;
    for (const char c : line) {
      // Spaces and tabs are dropped anywhere in the line, so "Hidden = true" matches as well;
      // letter case must match exactly.
      if (c != ' ' && c != '\t') compact += c;
    }
    if (compact == "Hidden=true") return false;
  }
  // Any readable file without that line, an empty one included, counts as present.
  return true;
}

std::string autostartEntry(const std::vector<std::string>& arguments) {
  std::string exec;
  for (const std::string& argument : arguments) {
    if (!exec.empty()) exec += ' ';
    exec += quoteArgument(argument);
  }
  return "[Desktop Entry]\nType=Application\nName=Quillgate\nComment=Anti-spam mail agent\n"
         "Exec=" +
         exec + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

bool writeAutostart(const std::string& path, const std::vector<std::string>& arguments) {
  if (path.empty()) return false;
  const std::size_t slash = path.rfind('/');
  // A path with no slash is written in the current directory, and no folder is made.
  if (slash != std::string::npos && !makeFolder(path.substr(0, slash))) return false;
  const std::string temporary = path + ".new";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file << autostartEntry(arguments);
    // A failed flush is caught here; the stream closes at the end of the block, before the rename.
    if (!file.flush()) return false;
  }
  // rename replaces any existing entry in a single step.
  return ::rename(temporary.c_str(), path.c_str()) == 0;
}

bool removeAutostart(const std::string& path) {
  if (path.empty()) return false;
  // A missing entry counts as removed, so removing twice returns true both times.
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace qg::platform
