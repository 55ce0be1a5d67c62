// Where the desktop finds what ships with it: "language.dat", the tray icon
// drawings and the help pages. A copy in the home folder wins, then the
// installed copy beside the program (PREFIX/bin/../share/quillgate), then the
// build tree (a program run from its build folder).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qg::uicore {

inline constexpr std::string_view kIdleIconFile = "icons/tray_200.txt";
inline constexpr std::string_view kWaitingIconFile = "icons/tray_201.txt";

// The first folder of folders (in order) that holds the file name; "" when
// none does. Empty folder names are passed over.
std::string firstFolderWith(const std::vector<std::string>& folders, std::string_view name);

// The help page for the language letter ("e" English, "u" Ukrainian, "r"
// Russian; any other letter English): FOLDER/help/{en,uk,ru}/index.html.
std::string helpPageName(std::uint8_t letter);

// The text of the message box when the help page is missing.
std::string missingHelpText(const std::string& folder, std::uint8_t letter);

}  // namespace qg::uicore
