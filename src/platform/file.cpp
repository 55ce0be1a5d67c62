/*
 * Wraps the POSIX calls the agent uses on its files. File owns one descriptor that can be moved
 * but not copied and is closed on destruction, and its reads, writes, truncation and syncs are
 * retried when a signal interrupts them. openLocked and createLocked return a File that holds an
 * exclusive flock: openLocked answers Busy at once when another holder has the lock, while
 * createLocked waits for it. openShared opens a file read-only without a lock. fileStatus gathers
 * the identity and times that callers compare to tell a file unchanged, and the remaining
 * functions wrap stat, rename, unlink and folder creation, returning errno values or booleans.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

namespace qg::platform {

File::~File() {
  close();
}

File::File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// Self-assignment is skipped because closing first would lose the descriptor being moved.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void File::close() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the flock as well
  fd_ = -1;
}

// Returns 0 at end of file and -1 on an error or a closed File; a short count is possible.
long File::read(void* buffer, std::size_t n) {
  if (fd_ < 0) return -1;
  for (;;) {
    ssize_t got = ::read(fd_, buffer, n);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

long File::readAt(void* buffer, std::size_t n, std::int64_t offset) const {
  if (fd_ < 0 || offset < 0) return -1;
  for (;;) {
    ssize_t got = ::pread(fd_, buffer, n, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

long File::readFull(void* buffer, std::size_t n) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    // Unlike read, this keeps going until n bytes or the end of the file; for example, n = 100
    // with 60 bytes left returns 60.
    long got = read(bytes + done, n - done);
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long>(done);
}

bool File::writeAll(const void* buffer, std::size_t n) {
  if (fd_ < 0) return false;
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < n) {
    // A partial write is resumed from where it stopped until every byte is out.
    ssize_t put = ::write(fd_, bytes + done, n - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool File::seek(std::int64_t position) {
  // Succeeds only when lseek lands exactly on position; a negative position is refused before the
  // call.
  return fd_ >= 0 && position >= 0 && ::lseek(fd_, position, SEEK_SET) == position;
}

bool File::seekRelative(std::int64_t delta) {
  return fd_ >= 0 && ::lseek(fd_, delta, SEEK_CUR) >= 0;
}

std::int64_t File::seekEnd() {
  return fd_ >= 0 ? ::lseek(fd_, 0, SEEK_END) : -1;
}

std::int64_t File::position() const {
  return fd_ >= 0 ? ::lseek(fd_, 0, SEEK_CUR) : -1;
}

bool File::truncate(std::int64_t length) {
  if (fd_ < 0 || length < 0) return false;
  for (;;) {
    if (::ftruncate(fd_, length) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool File::sync() {
  if (fd_ < 0) return false;
  for (;;) {
    // fdatasync flushes the data and the metadata needed to read it back, but not timestamps
    // alone.
    if (::fdatasync(fd_) == 0) return true;
    if (errno != EINTR) return false;
  }
}

std::int64_t File::size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool File::modificationTime(std::int64_t& seconds, long& nanoseconds) const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
  seconds = st.st_mtim.tv_sec;
  nanoseconds = st.st_mtim.tv_nsec;
  return true;
}

OpenStatus openLocked(const std::string& path, bool create, File& out, unsigned mode) {
  out.close();
  // The file is opened for both reading and writing; mode matters only when create makes the file.
  int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
  int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
  if (fd < 0) {
    switch (errno) {
      case EISDIR:
        return OpenStatus::IsDirectory;
      case EACCES:
      case EPERM:
      case EROFS:
        // A permission error on a folder is reported as IsDirectory, so callers can tell a folder
        // in the way from a denied file.
        return isDirectory(path) ? OpenStatus::IsDirectory : OpenStatus::Denied;
      case ENOENT:
        return OpenStatus::Missing;
      default:
        return OpenStatus::Failed;
    }
  }
  // The descriptor is wrapped at once so that every failing return below closes it.
  File file(fd);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    // With LOCK_NB, a lock held elsewhere gives Busy at once instead of waiting.
    return errno == EWOULDBLOCK ? OpenStatus::Busy : OpenStatus::Failed;
  }
  // out gets the file only once the lock is held, so an Opened result always carries the lock.
  out = std::move(file);
  return OpenStatus::Opened;
}

File openShared(const std::string& path, std::int64_t* size) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // The opened file itself, not the path looked up once more.
  struct stat st {};
  const bool known = fd >= 0 && ::fstat(fd, &st) == 0;
  // A folder opens read-only without an error, so it is turned away here and given back as a
  // closed File with size -1.
  if (known && S_ISDIR(st.st_mode)) {
    ::close(fd);
    fd = -1;
  }
  if (size != nullptr) *size = fd >= 0 && known ? st.st_size : -1;
  return File(fd);
}

int createLocked(const std::string& path, File& out, unsigned mode) {
  out.close();
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL, static_cast<mode_t>(mode));
  if (fd < 0) return errno;
  File file(fd);
  // Unlike openLocked, this waits for the lock instead of giving up.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return errno;
  }
  out = std::move(file);
  return 0;
}

bool isRegularOrOther(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isWritableFolder(const std::string& path) {
  return isDirectory(path) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

namespace {

void fillStatus(const struct stat& st, FileStatus& out, FileChangeTime* changed) {
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  out.size = static_cast<std::int64_t>(st.st_size);
  out.modifiedSeconds = st.st_mtim.tv_sec;
  out.modifiedNanoseconds = st.st_mtim.tv_nsec;
  // The change time is filled in only when the caller asks for it.
  if (changed != nullptr) *changed = FileChangeTime{st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

}  // namespace

std::chrono::system_clock::time_point fileTimePoint(std::int64_t seconds, long nanoseconds) {
  // Seconds plus nanoseconds since the epoch, converted to the clock's own resolution; for
  // example, (10, 500000000) gives 10.5 s.
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)));
}

bool fileStatus(const File& file, FileStatus& out, FileChangeTime* changed) {
  struct stat st {};
  // A folder gives false, as a closed File does.
  if (!file.isOpen() || ::fstat(file.fd(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  fillStatus(st, out, changed);
  return true;
}

bool fileStatus(const std::string& path, FileStatus& out, FileChangeTime* changed) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  fillStatus(st, out, changed);
  return true;
}

bool makeWritable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // Keeps every existing permission bit and adds only the owner's write bit.
  return ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
}

int removeFile(const std::string& path) {
  // A folder is refused with EISDIR instead of being passed to unlink.
  if (isDirectory(path)) return EISDIR;
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int renameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int renameNoReplace(const std::string& from, const std::string& to) {
  // With RENAME_NOREPLACE, the call fails with EEXIST when the target exists instead of replacing
  // it.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL or ENOSYS means the flag is not supported here; any other error is final.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a link never replaces its target.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

bool makeDirectories(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  // The error code is ignored, and success is judged by whether a folder exists afterwards, so an
  // existing folder also gives true.
  return isDirectory(path);
}

void sleepMilliseconds(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace qg::platform
