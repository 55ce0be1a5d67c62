// Start with the system: the user's XDG autostart entry
// "$XDG_CONFIG_HOME/autostart/Quillgate.desktop" (else ~/.config/autostart).
// It counts as present when the file exists and does not say Hidden=true.
// Main thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qg::platform {

inline constexpr std::string_view kAutostartFileName = "Quillgate.desktop";

// The entry's path from $XDG_CONFIG_HOME and $HOME (either may be empty);
// "" when both are.
std::string autostartPath(std::string_view xdgConfigHome, std::string_view userHome);
// The same for this process's environment.
std::string autostartPath();

bool autostartPresent(const std::string& path);

// The entry's text: Type=Application, Name=Quillgate and an Exec line of
// arguments, each quoted as desktop entries want where needed.
std::string autostartEntry(const std::vector<std::string>& arguments);

// Writes the entry (creating the autostart folder); true on success.
bool writeAutostart(const std::string& path, const std::vector<std::string>& arguments);
// Removes the entry; true when no entry remains.
bool removeAutostart(const std::string& path);

}  // namespace qg::platform
