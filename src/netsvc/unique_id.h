// The unique-IDs the local POP3 server gives its messages (UIDL). A client
// that leaves mail on the server remembers them to skip what it has already
// taken, so an ID must stay the same for the same file across connections and
// restarts and must never name a different message later, although IN numbers
// are reused. It is therefore taken from the message itself: the file number,
// a dot and 32 hex digits of the SHA-256 digest of the file's bytes (after its
// lone-dot lines are blanked, as every transfer does first). Digests, and
// that a file's lone dots are blanked, are kept per file status (device,
// inode, size, modification and change times), so that a file is read once
// while it does not change and a transfer does not scan it again. A file
// changed less than kSettleTime before it was read is not remembered: a
// write in the same tick of the file system's clock would leave its times
// as they were, so only a file that has been still for a while can be told
// unchanged by its status. One UniqueIds serves every session of the local
// POP3 server; its memory is guarded by a mutex (the files are read outside
// it).
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "engine/file_change_check.h"
#include "engine/file_primitives.h"
#include "platform/file.h"

namespace qg {

// An ID holds "%08d." and this many hex digits (41 characters in all).
inline constexpr std::size_t kUniqueIdDigestDigits = 32;

// The ID of the message file number n from its open file (position left
// anywhere). Empty when the file cannot be read.
std::string messageUniqueId(int n, FileHandle& file);

class UniqueIds {
 public:
  // Remembered digests are forgotten past this many files.
  static constexpr std::size_t kRememberLimit = 65536;
  // How long a file must have been unchanged before it was read for what
  // was found in it to be remembered: the settle time of every status check.
  static constexpr std::chrono::seconds kSettleTime = kTimestampSettle;

  // settleTime: kSettleTime but in tests of what is remembered.
  explicit UniqueIds(std::chrono::nanoseconds settleTime = kSettleTime) : settleTime_(settleTime) {}

  // The ID of the message file number n at path. A remembered ID is given
  // while the file has the status it had after its lone dots were blanked;
  // otherwise the file is opened (waiting while another thread holds it), its
  // lone dots are blanked and it is read. Empty when it cannot be opened or read.
  std::string idFor(const std::string& path, int n);

  // Blanks the lone dots of file, open at path, unless the file still has
  // the status it had after they were last blanked here. False when the
  // file cannot be read or written.
  bool blankLoneDotsOf(const std::string& path, FileHandle& file);

 private:
  // What tells a file unchanged.
  struct Look {
    platform::FileStatus status;
    platform::FileChangeTime changed;
    bool operator==(const Look&) const = default;
  };
  struct Known {
    Look look;       // after the lone dots were blanked
    std::string id;  // empty: not taken yet
  };
  // Whether present is what was remembered for path; its ID, if taken, into id.
  bool blankedAsIs(const std::string& path, const Look& present, std::string& id);
  // Remembers file (open at path, read from readFrom on) as blanked, with
  // its ID when taken; nothing when it changed too shortly before readFrom.
  void remember(const std::string& path, const FileHandle& file, std::string id,
                std::chrono::system_clock::time_point readFrom);
  const std::chrono::nanoseconds settleTime_;
  std::mutex mutex_;  // guards known_
  std::map<std::string, Known> known_;
};

}  // namespace qg
