// A folder the program owns and refills, such as the viewer's page folder:
// made sure to be a real folder (a symbolic link of its name is removed,
// never followed), emptied, and filled with new files. Every step works
// relative to the opened folder, so nothing is ever read or written outside
// it. Any thread; one ScratchFolder object belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace qg::platform {

// One entry of a folder as it is, links not followed.
struct FolderEntry {
  std::string name;
  bool isRegularFile = false;  // a plain file (not a folder, link or device)
};

// Lists path without following links: nullopt-like false when path is not a
// real folder (missing, a link, a file) or cannot be read. At most limit
// entries are taken; "." and ".." are left out.
bool listEntriesAsTheyAre(const std::string& path, std::vector<FolderEntry>& entries,
                          std::size_t limit = 1'000'000);

// True when path exists as a real folder (not a link to one).
bool isRealFolder(const std::string& path);

class ScratchFolder {
 public:
  ScratchFolder() = default;

  // Makes path a real folder and opens it: a link or any other non-folder of
  // that name is removed first, a missing folder is created (mode 0700). Its
  // parent must exist. False with a reason in error when it cannot be done.
  bool open(const std::string& path, std::string& error);

  // Removes every entry of the folder (folders inside with all they hold,
  // links as links). An entry that resists is tried again, kRemoveAttempts
  // times in all, kRetryMilliseconds apart. False with the first entry that
  // stayed in error.
  bool empty(std::string& error);

  // Creates the file name in the folder, which must not exist yet (a link of
  // that name is never followed), with mode 0600, and writes bytes. name must
  // be a plain file name (no "/", not "." or ".."). Returns 0 or the errno
  // value of the failure.
  int writeNew(std::string_view name, std::string_view bytes);

  static constexpr int kRemoveAttempts = 5;
  static constexpr unsigned kRetryMilliseconds = 10;

 private:
  File folder_;
  std::string path_;
};

}  // namespace qg::platform
