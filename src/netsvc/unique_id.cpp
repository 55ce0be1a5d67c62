/*
 * Gives each POP3 message an ID taken from its own bytes and caches it per file status. idFor
 * first compares the path's status with what remember stored under the mutex and returns the
 * cached ID on a match without opening the file. Otherwise it opens the file and lets
 * blankLoneDotsOf blank its lone-dot lines, a step skipped when the status shows them already
 * blanked. It then hashes the whole file with messageUniqueId and stores the status the file has
 * afterwards. The mutex covers only the map, and reading and hashing run outside it.
 */
#include "netsvc/unique_id.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <memory>

#include "netsvc/lone_dot_lines.h"
#include "text/hex_digits.h"

namespace qg {

std::string messageUniqueId(int n, FileHandle& file) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 || !file.seek(0))
    return {};
  std::array<char, 65536> buffer;
  for (;;) {
    const long got = file.read(buffer.data(), buffer.size());
    if (got < 0) return {};
    if (got == 0) break;
    if (EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got)) != 1)
      return {};
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // SHA-256 gives 32 bytes, which is 64 hex digits; only the first kUniqueIdDigestDigits / 2 = 16
  // bytes are used.
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length * 2 < kUniqueIdDigestDigits)
    return {};
  char number[16];
  // With n = 7 this gives "00000007."; a larger number widens the prefix, and the 16-byte buffer
  // holds any int with its sign, the dot and the NUL.
  std::snprintf(number, sizeof number, "%08d.", n);
  std::string id = number;
  appendLowerHex(id, std::span<const std::uint8_t>(digest, kUniqueIdDigestDigits / 2));
  return id;
}

bool UniqueIds::blankedAsIs(const std::string& path, const Look& present, std::string& id) {
  const std::lock_guard lock(mutex_);
  const auto it = known_.find(path);
  if (it == known_.end() || !(it->second.look == present)) return false;
  id = it->second.id;
  return true;
}

void UniqueIds::remember(const std::string& path, const FileHandle& file, std::string id,
                         std::chrono::system_clock::time_point readFrom) {
  // Blanking changes the file's time: the status remembered is the one it
  // has now, after the blanking.
  Look now;
  if (!platform::fileStatus(file, now.status, &now.changed)) return;
  // If the change time plus the settle time is later than the moment reading began, a write in the
  // same clock tick could hide behind an equal status, so nothing is stored.
  if (platform::fileTimePoint(now.changed.seconds, now.changed.nanoseconds) + settleTime_ >
      readFrom)
    return;
  const std::lock_guard lock(mutex_);
  // Past the limit the whole map is dropped at once, and later calls simply read and hash the
  // files again.
  if (known_.size() >= kRememberLimit) known_.clear();
  known_[path] = Known{now, std::move(id)};
}

std::string UniqueIds::idFor(const std::string& path, int n) {
  // Taken before the file is looked at, so that a change made while it is being read counts as too
  // recent.
  const auto readFrom = std::chrono::system_clock::now();
  std::string id;
  Look present;
  // A look without opening first: another session may hold the file.
  if (platform::fileStatus(path, present.status, &present.changed) &&
      blankedAsIs(path, present, id) && !id.empty())
    return id;
  // Also reached when the status matches an entry that only marks the file as blanked and has no
  // ID yet.
  FileHandle file;
  if (!openExisting(path, file) || !blankLoneDotsOf(path, file)) return {};
  id = messageUniqueId(n, file);
  if (!id.empty()) remember(path, file, id, readFrom);
  return id;
}

bool UniqueIds::blankLoneDotsOf(const std::string& path, FileHandle& file) {
  // The open file's own status: the path may name another file by now.
  Look present;
  std::string id;
  if (platform::fileStatus(file, present.status, &present.changed) &&
      blankedAsIs(path, present, id))
    return true;
  const auto readFrom = std::chrono::system_clock::now();
  if (blankLoneDots(file) < 0) return false;
  remember(path, file, {}, readFrom);
  return true;
}

}  // namespace qg
