/*
 * Finds the first folder that holds a given file, and builds the help page path for a language
 * letter, along with the message text shown when that page is missing.
 */
#include "uicore/resource_files.h"

#include "engine/file_primitives.h"
#include "engine/settings_defaults.h"

namespace qg::uicore {

std::string firstFolderWith(const std::vector<std::string>& folders, std::string_view name) {
  for (const std::string& folder : folders) {
    // Skipping empty names keeps the check from probing "/name" at the file system root.
    if (!folder.empty() && fileExists(folder + "/" + std::string(name))) return folder;
  }
  return {};
}

std::string helpPageName(std::uint8_t letter) {
  switch (letter) {
    case kLanguageUkrainian:
      return "help/uk/index.html";
    case kLanguageRussian:
      return "help/ru/index.html";
    // Every letter other than the two language constants, English included, gets the English page.
    default:
      return "help/en/index.html";
  }
}

std::string missingHelpText(const std::string& folder, std::uint8_t letter) {
  return "  File not exist.\nInformation about the programme can be found: " + folder + "/" +
         helpPageName(letter);
}

}  // namespace qg::uicore
