// Whether a file that other writers change in place (the list files: rewritten
// under their own name, so the inode stays) may hold something else than
// what was last read from it, judged from its status so that a long file is
// read again only when it may have changed.
//
// The status alone is not enough: a file system stamps a write with a coarse
// clock, so two writes of the same size within one tick leave the same size
// and modification time. A status noted while its modification time was that
// recent is therefore trusted only once the file is read again later; after
// that, any write gives a newer modification time. One owner at a time.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/file.h"

namespace qg {

// Longer than the coarsest timestamp step of the file systems a home may live
// on (2 s on FAT) and than the tick of the clock that stamps the writes.
inline constexpr std::chrono::seconds kTimestampSettle{2};

struct FileLook {
  bool present = false;                      // the status could be read
  platform::FileStatus status;               // when present
  std::chrono::system_clock::time_point at;  // taken just before the status
};

// The status of path now, with the time it was taken.
FileLook lookAtFile(const std::string& path);

class FileChangeCheck {
 public:
  // True when the contents read behind the noted look are still the file's:
  // now shows the same status, and the noted modification time was more than
  // kTimestampSettle older than the look that noted it. False when nothing is
  // noted or either look lacks the file.
  bool unchanged(const FileLook& now) const;
  // The look taken before the contents that were just read.
  void note(const FileLook& look) { noted_ = look; }
  // Nothing noted: the next check says the file may have changed.
  void forget() { noted_.reset(); }

 private:
  std::optional<FileLook> noted_;
};

}  // namespace qg
