/*
 * Keeps the scratch folder open by descriptor and lists, removes and creates through the *at calls
 * relative to it, with O_NOFOLLOW on every open of a name. open puts the descriptor in folder_,
 * and empty and writeNew need it. Removal lists a folder with readEntries and recurses through
 * removeAt, one descriptor per level.
 */
#include "platform/scratch_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qg::platform {
namespace {

// Folders inside the scratch folder are removed with their content down to
// this depth; anything deeper is left and reported.
constexpr int kRemoveDepthLimit = 16;

bool plainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The entries of the open folder fd (fd stays open).
bool readEntries(int fd, std::vector<FolderEntry>& entries, std::size_t limit) {
  entries.clear();
  // fdopendir takes over the descriptor it gets and closedir closes it, so a duplicate is handed
  // over and fd stays open for the caller.
  const int copy = ::dup(fd);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return false;
  }
  ::rewinddir(dir);
  // rewinddir came first because the duplicate shares its position with fd, so a second listing of
  // the same folder would otherwise start at the end.
  while (entries.size() < limit) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status {};
    // The type comes from fstatat without following links, so a link to a file counts as not
    // regular, and an entry gone meanwhile is still listed as not regular.
    const bool regular =
        ::fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
    entries.push_back({name, regular});
  }
  ::closedir(dir);
  return true;
}

// Removes name inside the open folder fd; a folder with everything in it.
int removeAt(int fd, const std::string& name, int depth) {
  // unlinkat without a flag removes anything but a folder. EISDIR or EPERM is taken as a folder,
  // and any other error returns at once.
  if (::unlinkat(fd, name.c_str(), 0) == 0) return 0;
  if (errno != EISDIR && errno != EPERM) return errno;
  // Depth is 0 for the scratch folder's own entries, so folders deeper than 16 levels stay and
  // ELOOP is returned.
  if (depth >= kRemoveDepthLimit) return ELOOP;
  const int inner = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (inner < 0) return errno;
  std::vector<FolderEntry> entries;
  // The first entry that fails stops the loop, and its errno goes up unchanged.
  int result = readEntries(inner, entries, 1'000'000) ? 0 : EIO;
  for (const FolderEntry& entry : entries) {
    if (result != 0) break;
    result = removeAt(inner, entry.name, depth + 1);
  }
  ::close(inner);
  if (result != 0) return result;
  return ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

}  // namespace

bool listEntriesAsTheyAre(const std::string& path, std::vector<FolderEntry>& entries,
                          std::size_t limit) {
  entries.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool listed = readEntries(fd, entries, limit);
  ::close(fd);
  return listed;
}

bool isRealFolder(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool ScratchFolder::open(const std::string& path, std::string& error) {
  folder_.close();
  path_ = path;
  struct stat status {};
  // Only a non-folder is removed: unlink takes a link itself, never its target, and ENOENT means
  // it went meanwhile.
  if (::lstat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      error = "cannot remove " + path + ": " + std::strerror(errno);
      return false;
    }
  }
  // EEXIST keeps an existing folder with its mode. The O_NOFOLLOW open below refuses a link that
  // appeared in between.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  folder_ = File(fd);
  return true;
}

bool ScratchFolder::empty(std::string& error) {
  if (!folder_.isOpen()) {
    error = "scratch folder not open";
    return false;
  }
  // Each attempt lists the folder afresh, so removed entries are not tried again and new ones are.
  for (int attempt = 1;; ++attempt) {
    std::vector<FolderEntry> entries;
    if (!readEntries(folder_.fd(), entries, 1'000'000)) {
      error = "cannot read " + path_;
      return false;
    }
    std::string failedName;
    int failure = 0;
    for (const FolderEntry& entry : entries) {
      const int result = removeAt(folder_.fd(), entry.name, 0);
      // ENOENT counts as done. Only the first failure of an attempt is kept, but later entries are
      // still tried.
      if (result != 0 && result != ENOENT && failure == 0) {
        failure = result;
        failedName = entry.name;
      }
    }
    if (failure == 0) return true;
    // With 5 attempts and 10 ms apart, a stubborn entry gets four pauses, about 40 ms, before the
    // error names it.
    if (attempt >= kRemoveAttempts) {
      error = "cannot remove " + path_ + "/" + failedName + ": " + std::strerror(failure);
      return false;
    }
    sleepMilliseconds(kRetryMilliseconds);
  }
}

int ScratchFolder::writeNew(std::string_view name, std::string_view bytes) {
  if (!folder_.isOpen()) return EBADF;
  if (!plainName(name)) return EINVAL;
  const std::string fileName(name);
  // O_CREAT with O_EXCL fails with EEXIST on any existing name, a link included, so nothing
  // existing is overwritten or followed.
  const int fd = ::openat(folder_.fd(), fileName.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  File file(fd);
  return file.writeAll(bytes.data(), bytes.size()) ? 0 : EIO;
}

}  // namespace qg::platform
