/*
 * Reads a message file for the viewer, capped at kViewerMessageLimit bytes, writes the viewer's
 * page files into a scratch folder that is emptied first, and builds that folder's path under the
 * program directory.
 */
#include "uicore/viewer_folder.h"

#include <cstdint>
#include <cstring>

#include "platform/file.h"
#include "platform/scratch_folder.h"

namespace qg {

std::optional<ViewerMessage> readViewerMessage(const std::string& path) {
  platform::File file = platform::openShared(path);
  if (!file.isOpen()) return std::nullopt;
  ViewerMessage message;
  // One byte more than expected tells whether the file goes on.
  const std::int64_t size = file.size();
  // A size that is negative or above the limit is read as the limit. For a 100-byte file the
  // buffer holds 101 bytes; reading all 101 means the file grew, and it is cut back to 100.
  // Reading limit + 1 bytes sets beyondLimit.
  const std::size_t expected = size < 0 || static_cast<std::uint64_t>(size) > kViewerMessageLimit
                                   ? kViewerMessageLimit
                                   : static_cast<std::size_t>(size);
  message.bytes.resize(expected + 1);
  const long count = file.readFull(message.bytes.data(), message.bytes.size());
  if (count < 0) return std::nullopt;
  message.bytes.resize(static_cast<std::size_t>(count));
  if (message.bytes.size() > kViewerMessageLimit) {
    message.bytes.resize(kViewerMessageLimit);
    message.beyondLimit = true;
  } else if (message.bytes.size() > expected) {
    // The file grew while it was read: read it as it was at its start.
    message.bytes.resize(expected);
  }
  return message;
}

// The folder must open and be emptied before any write. The first file that fails stops the loop
// and leaves the files before it written, and error gets the path and the strerror text of the
// result.
bool writeViewerPages(const std::string& folder, const ViewerPages& pages, std::string& error) {
  platform::ScratchFolder scratch;
  if (!scratch.open(folder, error) || !scratch.empty(error)) return false;
  for (const ViewerFile& file : pages.files) {
    const int result = scratch.writeNew(file.name, file.bytes);
    if (result != 0) {
      error = "cannot write " + folder + "/" + file.name + ": " + std::strerror(result);
      return false;
    }
  }
  return true;
}

std::string viewerFolderPath(const std::string& programDir) {
  return programDir + "/" + std::string(kViewerFolderName);
}

}  // namespace qg
