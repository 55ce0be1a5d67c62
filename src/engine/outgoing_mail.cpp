/*
 * Writes outgoing mail into a box's OUT folder in two steps. createOutDraft makes a draft under a
 * random temporary name with an exclusive, locked create. publishOutMessage later renames the
 * draft, without replacing, to the lowest free message number, so the numbered file appears only
 * once that rename succeeds. outHasRoom answers the same free-number question without renaming,
 * and appendOutEmail adds a zero-terminated address to a queue in the program directory.
 */
#include "engine/outgoing_mail.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/mail_store.h"
#include "engine/work_queue.h"
#include "platform/file.h"

namespace qg {

namespace {

// Outgoing mail is the user's private mail.
constexpr unsigned kOutMessageMode = 0600;
// Names tried for a draft before giving up.
constexpr int kDraftAttempts = 100;

}  // namespace

std::string outMessagePath(const std::string& boxDir, int n) {
  char name[32];
  // n = 42 gives boxDir + "/OUT/00000042.msg".
  std::snprintf(name, sizeof name, "/OUT/%08d.msg", n);
  return boxDir + name;
}

// False both when the folder cannot be listed and when every number from 0 to kMaxOutNumber is
// taken.
bool outHasRoom(const std::string& boxDir) {
  MessageNumbers taken;
  if (!messageNumbersIn(boxDir + "/" + std::string(kOutFolder), taken)) return false;
  for (int n = 0; n <= kMaxOutNumber; ++n) {
    if (!taken.test(static_cast<std::size_t>(n))) return true;
  }
  return false;
}

int createOutDraft(const std::string& boxDir, FileHandle& file, std::string& path) {
  file.close();
  // A random name; the exclusive create settles the rare collision.
  std::random_device random;
  for (int attempt = 0; attempt < kDraftAttempts; ++attempt) {
    char name[64];
    // Two random words give 16 hex digits after the prefix; EEXIST tries a new name, any other
    // error ends at once, and after 100 collisions the folder counts as unusable.
    std::snprintf(name, sizeof name, "/%s%08X%08X.tmp", std::string(kOutDraftPrefix).c_str(),
                  random(), random());
    path = boxDir + "/" + std::string(kOutFolder) + name;
    const int error = platform::createLocked(path, file, kOutMessageMode);
    if (error == 0) return 0;
    if (error != EEXIST) return kOutFolderUnusable;
  }
  return kOutFolderUnusable;
}

int publishOutMessage(const std::string& boxDir, const std::string& draftPath) {
  MessageNumbers taken;
  if (!messageNumbersIn(boxDir + "/" + std::string(kOutFolder), taken)) return kOutFolderUnusable;
  // Numbers are tried from 0 upward, so the lowest free one is used, and that number is returned
  // on success.
  for (int n = 0; n <= kMaxOutNumber; ++n) {
    if (taken.test(static_cast<std::size_t>(n))) continue;
    const int error = platform::renameNoReplace(draftPath, outMessagePath(boxDir, n));
    if (error == 0) return n;
    // Another writer took the number since the listing.
    if (error != EEXIST) return kOutFolderUnusable;
  }
  return kOutFolderFull;
}

bool appendOutEmail(const std::string& programDir, std::string_view address) {
  // The address followed by one zero byte makes the queue entry.
  std::vector<std::uint8_t> entry(address.begin(), address.end());
  entry.push_back(0);
  return queueAppend(programDir + "/" + std::string(kOutEmailName), entry);
}

}  // namespace qg
