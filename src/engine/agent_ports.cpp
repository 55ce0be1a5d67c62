/*
 * Writes and reads a tiny text file holding two port numbers in the home folder. writeAgentPorts
 * formats "pop3 N\nsmtp N\n" and replaces the file's content under openExclusive. readAgentPorts
 * reads a bounded amount through a shared open and lets portAfter parse each key. removeAgentPorts
 * deletes the file.
 */
#include "engine/agent_ports.h"

#include <charconv>

#include "engine/file_primitives.h"

namespace qg {

namespace {

// The file is two short lines; anything longer is not ours.
constexpr std::size_t kPortsFileLimit = 64;

std::string portsPath(const std::string& homeFolder) {
  return homeFolder + "/" + std::string(kAgentPortsName);
}

// The number after "key " on its own line of text, or nullopt.
std::optional<std::uint16_t> portAfter(std::string_view text, std::string_view key) {
  // The key must start the line and be followed by one space: "pop3 110" gives 110, while "pop3 0"
  // or "pop3 110\r" gives nullopt. The first line with the key decides, even when it is malformed.
  const std::string lead = std::string(key) + " ";
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (line.substr(0, lead.size()) == lead) {
      const std::string_view digits = line.substr(lead.size());
      unsigned value = 0;
      const auto [stop, error] =
          std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (error != std::errc() || stop != digits.data() + digits.size() || value == 0 ||
          value > 65535) {
        return std::nullopt;
      }
      return static_cast<std::uint16_t>(value);
    }
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

bool writeAgentPorts(const std::string& homeFolder, const AgentPorts& ports) {
  const std::string text =
      "pop3 " + std::to_string(ports.pop3) + "\nsmtp " + std::to_string(ports.smtp) + "\n";
  FileHandle file;
  if (!openExclusive(portsPath(homeFolder), file)) return false;
  // Truncating first means a shorter new text leaves no digits of the old one behind.
  return file.truncate(0) && writeText(file, text);
}

std::optional<AgentPorts> readAgentPorts(const std::string& homeFolder) {
  FileHandle file = platform::openShared(portsPath(homeFolder));
  if (!file.isOpen()) return std::nullopt;
  std::string text(kPortsFileLimit, '\0');
  const long count = file.readFull(text.data(), text.size());
  // An empty file, or a read that fills the whole 64-byte buffer, does not count as the file's
  // form.
  if (count <= 0 || static_cast<std::size_t>(count) >= kPortsFileLimit) return std::nullopt;
  text.resize(static_cast<std::size_t>(count));
  const auto pop3 = portAfter(text, "pop3");
  const auto smtp = portAfter(text, "smtp");
  if (!pop3 || !smtp) return std::nullopt;
  return AgentPorts{*pop3, *smtp};
}

void removeAgentPorts(const std::string& homeFolder) {
  deleteFileRetry(portsPath(homeFolder));
}

}  // namespace qg
