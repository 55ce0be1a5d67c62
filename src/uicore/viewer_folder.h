// The viewer's folder on disk: reading a message file for the viewer
// (bounded), and writing a message's pages into a folder that holds nothing
// else afterwards. Called off the window's thread; one call per folder at a
// time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "uicore/viewer_pages.h"

namespace qg {

// The viewer's folder inside the program directory.
inline constexpr std::string_view kViewerFolderName = "TMPWIEV";

struct ViewerMessage {
  std::string bytes;         // at most kViewerMessageLimit bytes
  bool beyondLimit = false;  // the file is longer than bytes
};

// Reads the message file at path; nullopt when it cannot be opened or read
// (the viewer then stays as it is).
std::optional<ViewerMessage> readViewerMessage(const std::string& path);

// Makes folder a real folder (a link of that name is replaced, never
// followed), empties it and writes every file of pages into it. False with a
// reason in error when the folder cannot be made, emptied or written.
bool writeViewerPages(const std::string& folder, const ViewerPages& pages, std::string& error);

// The viewer's folder of programDir.
std::string viewerFolderPath(const std::string& programDir);

}  // namespace qg
