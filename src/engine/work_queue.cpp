/*
 * Carries out the work-file steps: appending a record under an exclusive open, taking the head
 * record, searching a result list, and opening a shared work file either by waiting or with one
 * try. queueTakeHead reads the head record and then calls queueDropHead, which moves the bytes
 * behind it toward the start in chunks and cuts the file. If any step of that move fails, the file
 * is cut to length zero, so it is never left half moved.
 */
#include "engine/work_queue.h"

#include <algorithm>
#include <array>

namespace qg {

namespace {

// Bytes moved per step when the head of a queue is removed.
constexpr std::size_t kMoveChunk = 64 * 1024;

}  // namespace

bool queueAppend(const std::string& path, std::span<const std::uint8_t> record) {
  FileHandle file;
  if (!openExclusive(path, file)) return false;
  if (file.seekEnd() < 0) return false;
  return writeBytes(file, record);
}

bool queueDropHead(FileHandle& file, std::int64_t count) {
  const std::int64_t size = file.size();
  if (size < 0) return false;
  if (count <= 0) return true;
  // A count at or past the end empties the file without moving anything.
  if (count >= size) return file.truncate(0);
  // The buffer is the smaller of 64 KiB and the tail: with size 100 and count 30 it holds 70
  // bytes, so one pass moves everything.
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(kMoveChunk), size - count)));
  std::int64_t from = count;
  std::int64_t to = 0;
  while (from < size) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), size - from));
    // Each chunk is read at from and written at to; because to is always below from, a write never
    // overwrites bytes not yet read.
    if (!file.seek(from) || file.readFull(chunk.data(), want) != static_cast<long>(want) ||
        !file.seek(to) || !file.writeAll(chunk.data(), want)) {
      file.truncate(0);
      return false;
    }
    from += static_cast<std::int64_t>(want);
    to += static_cast<std::int64_t>(want);
  }
  // Cuts off the stale copy at the end: with size 100 and count 30, 70 bytes remain.
  return file.truncate(size - count);
}

QueueTake queueTakeHead(FileHandle& file, std::span<std::uint8_t> record) {
  const std::int64_t size = file.size();
  if (size <= 0 || record.empty()) return QueueTake::Empty;
  // A short read means the file ended inside the head record.
  if (!file.seek(0) || !readExact(file, record)) {
    file.truncate(0);
    return QueueTake::Damaged;
  }
  if (!queueDropHead(file, static_cast<std::int64_t>(record.size()))) return QueueTake::Damaged;
  return QueueTake::Taken;
}

QueueTake queueTakeHead(const std::string& path, std::span<std::uint8_t> record) {
  FileHandle file;
  if (!openExisting(path, file)) return QueueTake::Empty;
  return queueTakeHead(file, record);
}

bool resultsFind(const std::string& path, std::size_t recordSize,
                 const std::function<bool(std::span<const std::uint8_t>)>& match,
                 std::vector<std::uint8_t>& found) {
  if (recordSize == 0) return false;
  FileHandle file;
  if (!openExisting(path, file)) return false;
  std::vector<std::uint8_t> record(recordSize);
  // Stops at the first short read, so a partial record at the end is never passed to match.
  while (readExact(file, record)) {
    if (match(record)) {
      found = record;
      return true;
    }
  }
  return false;
}

WorkFileOpen openWorkFile(const std::string& path, WorkFileAccess access, FileHandle& file) {
  if (access == WorkFileAccess::Wait) {
    // A file a writer creates just after the failed open is opened again.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (openExisting(path, file)) return WorkFileOpen::Opened;
      // A file that exists but would not open is tried once more; two such failures give Failed.
      if (!fileExists(path)) return WorkFileOpen::Missing;
    }
    return WorkFileOpen::Failed;
  }
  // Try makes a single locked open and reports Busy instead of waiting for the holder.
  switch (platform::openLocked(path, false, file)) {
    case platform::OpenStatus::Opened:
      return WorkFileOpen::Opened;
    case platform::OpenStatus::Missing:
      return WorkFileOpen::Missing;
    case platform::OpenStatus::Busy:
      return WorkFileOpen::Busy;
    default:
      return WorkFileOpen::Failed;
  }
}

}  // namespace qg
