// The ports the running agent's local servers use, kept beside its lock file
// ("quillgate.ports": "pop3 N" and "smtp N", one a line) so that qgctl status
// can show them. The agent writes the file at start and removes it at its
// orderly exit; readers trust it only while the agent's lock is held.
// Main thread of the agent; any process reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qg {

inline constexpr std::string_view kAgentPortsName = "quillgate.ports";

struct AgentPorts {
  std::uint16_t pop3 = 0;
  std::uint16_t smtp = 0;
};

// Writes the file in homeFolder; false when it cannot be written.
bool writeAgentPorts(const std::string& homeFolder, const AgentPorts& ports);
// The ports from the file, or nullopt when it is missing or not in its form.
std::optional<AgentPorts> readAgentPorts(const std::string& homeFolder);
void removeAgentPorts(const std::string& homeFolder);

}  // namespace qg
