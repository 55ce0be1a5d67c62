/*
 * Tests FileChangeCheck, which keeps a noted FileLook, meaning a file's presence, device, inode,
 * size and modification time plus the moment of the look, and answers whether a later look shows
 * the same file unchanged. unchanged is false before any note and again after forget.
 */
#include "engine/file_change_check.h"

#include <gtest/gtest.h>

#include <chrono>

namespace qg {
namespace {

using std::chrono::seconds;

// A fixed modification time in seconds; each look's moment is counted from it.
constexpr std::int64_t kModified = 1'700'000'000;

// Builds a present look taken after seconds past the write, with a default size and inode, so
// cases differ only in what they override.
FileLook look(seconds after, std::int64_t size = 800'004, std::uint64_t inode = 12) {
  FileLook l;
  l.present = true;
  l.status.device = 3;
  l.status.inode = inode;
  l.status.size = size;
  l.status.modifiedSeconds = kModified;
  l.status.modifiedNanoseconds = 250'000'000;
  l.at = std::chrono::system_clock::time_point(seconds(kModified) + after);
  return l;
}

// The status decides only once the look that noted it came well after the
// file's last write: a write within the same timestamp tick could otherwise
// keep size and time alike and go unseen.
TEST(FileChangeCheck, TrustsAStatusOnlyWhenItsWriteHadSettled) {
  FileLook otherSize = look(seconds(60), 800'084);
  FileLook otherInode = look(seconds(60), 800'004, 13);
  FileLook otherNanoseconds = look(seconds(60));
  // One nanosecond later within the same second still counts as another write.
  otherNanoseconds.status.modifiedNanoseconds += 1;
  FileLook missing = look(seconds(60));
  missing.present = false;
  struct Case {
    const char* what;
    FileLook noted;
    FileLook now;
    bool unchanged;
  };
  const Case cases[] = {
      {"same status, noted long after the write", look(seconds(5)), look(seconds(60)), true},
      {"same status, noted within the settle time", look(seconds(1)), look(seconds(60)), false},
      {"same status, noted right at the write", look(seconds(0)), look(seconds(60)), false},
      {"modification time ahead of the clock", look(seconds(-30)), look(seconds(60)), false},
      {"another size", look(seconds(5)), otherSize, false},
      {"another file under the name", look(seconds(5)), otherInode, false},
      {"rewritten within the second", look(seconds(5)), otherNanoseconds, false},
      {"gone now", look(seconds(5)), missing, false},
      {"missing when noted", missing, missing, false},
  };
  // Each case starts a fresh check, so nothing noted carries over between cases.
  for (const Case& c : cases) {
    FileChangeCheck check;
    EXPECT_FALSE(check.unchanged(c.now)) << c.what << ": nothing noted yet";
    check.note(c.noted);
    EXPECT_EQ(check.unchanged(c.now), c.unchanged) << c.what;
    check.forget();
    EXPECT_FALSE(check.unchanged(c.now)) << c.what << ": forgotten";
  }
}

}  // namespace
}  // namespace qg
