/*
 * Implements the in-memory log table and its whole-file reading and writing. The count word and
 * the records share one byte vector, so count() is derived from the vector's size, and storeCount
 * rewrites the word after every change of size. fromBytes clamps a stored count to the records
 * actually present; loadLogTable reads a file through it; saveLogTable writes a temporary file,
 * syncs it and renames it into place. The load and store helpers handle little-endian integers and
 * fixed NUL-terminated text fields at an offset inside a record.
 */
#include "engine/log_table.h"

#include <algorithm>

#include "engine/file_primitives.h"

namespace qg {

// A record size of 0 becomes 1, so count() never divides by zero; the vector starts as a zero
// count word.
LogTable::LogTable(std::size_t recordSize)
    : recordSize_(recordSize == 0 ? 1 : recordSize), bytes_(kLogCountBytes, 0) {}

LogTable LogTable::fromBytes(std::span<const std::uint8_t> bytes, std::size_t recordSize) {
  LogTable table(recordSize);
  if (bytes.size() < kLogCountBytes) return table;
  // With records of 10 bytes and 4 + 30 + 7 bytes given, present is 3 and the 7 trailing bytes are
  // dropped.
  const std::size_t present = (bytes.size() - kLogCountBytes) / table.recordSize_;
  // A stored count of 5 over 3 present records gives 3; a stored count of 1 keeps only the first
  // record.
  const std::size_t count = std::min<std::size_t>(loadWord(bytes, 0), present);
  table.bytes_.assign(
      bytes.begin(),
      bytes.begin() + static_cast<std::ptrdiff_t>(kLogCountBytes + count * table.recordSize_));
  // The copied word may hold the larger stored count, so it is rewritten to match the records
  // kept.
  table.storeCount();
  return table;
}

std::span<const std::uint8_t> LogTable::record(std::size_t i) const {
  return std::span<const std::uint8_t>(bytes_).subspan(kLogCountBytes + i * recordSize_,
                                                       recordSize_);
}

std::span<std::uint8_t> LogTable::record(std::size_t i) {
  return std::span<std::uint8_t>(bytes_).subspan(kLogCountBytes + i * recordSize_, recordSize_);
}

std::span<std::uint8_t> LogTable::append() {
  // The new record is zero-filled, and the count is updated before record() is asked for the last
  // index.
  bytes_.resize(bytes_.size() + recordSize_, 0);
  storeCount();
  return record(count() - 1);
}

void LogTable::storeCount() {
  storeWord(bytes_, 0, static_cast<std::uint32_t>(count()));
}

int loadLogTable(const std::string& path, LogTable& table, std::size_t maxBytes) {
  // The caller's record size is kept, and each failing return leaves this empty table.
  table = LogTable(table.recordSize());
  FileHandle file;
  if (!openExisting(path, file)) return kLogUnreadable;
  const std::int64_t size = file.size();
  if (size < 0) return kLogUnreadable;
  // The size is checked before the buffer is allocated, so an oversized file is never read into
  // memory.
  if (static_cast<std::uint64_t>(size) > maxBytes) return kLogTooLarge;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // A file that shrinks meanwhile is read as far as it goes.
  const long got = file.readFull(bytes.data(), bytes.size());
  if (got < 0) return kLogUnreadable;
  // Fewer bytes than the size may arrive; fromBytes then drops any partial record at the end.
  bytes.resize(static_cast<std::size_t>(got));
  table = LogTable::fromBytes(bytes, table.recordSize());
  return kLogRead;
}

bool saveLogTable(const std::string& path, const std::string& tempPath, const LogTable& table) {
  {
    FileHandle file;
    if (!openExclusive(tempPath, file)) return false;
    // The data reach the disk before the rename makes them the table, so even a
    // power loss leaves either the old table or the new one.
    if (!file.truncate(0) || !writeBytes(file, table.bytes()) || !file.sync()) {
      file.close();
      deleteFileRetry(tempPath);
      return false;
    }
  }
  // The temporary file's handle has gone out of scope before the rename.
  return moveReplace(tempPath, path);
}

std::uint32_t loadWord(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::uint32_t value = 0;
  // Byte offset+i supplies bits 8*i and up: bytes 01 02 00 00 read as 0x0201, which is 513.
  for (std::size_t i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
  return value;
}

std::int64_t loadStamp(std::span<const std::uint8_t> bytes, std::size_t offset) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i)
    value |= static_cast<std::uint64_t>(bytes[offset + i]) << (8 * i);
  // The 64 bits are reinterpreted as signed, so eight 0xFF bytes read as -1.
  return static_cast<std::int64_t>(value);
}

void storeWord(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i)
    bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void storeStamp(std::span<std::uint8_t> bytes, std::size_t offset, std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  for (std::size_t i = 0; i < 8; ++i)
    bytes[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::string loadText(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // Only the first 74 bytes are searched, so a field with no zero byte yields 74 characters and
  // the last byte is never read.
  const auto field = bytes.subspan(offset, kLogTextLimit);
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return std::string(field.begin(), end);
}

void storeText(std::span<std::uint8_t> bytes, std::size_t offset, std::string_view text) {
  // With no zero byte, find gives npos and the minimum is 74; a 100-character text keeps its first
  // 74.
  text = text.substr(0, std::min(text.find('\0'), kLogTextLimit));
  const auto field = bytes.subspan(offset, kLogTextField);
  // The whole 75-byte field is zeroed before the copy, so at least its last byte stays zero.
  std::fill(field.begin(), field.end(), std::uint8_t{0});
  std::copy(text.begin(), text.end(), field.begin());
}

}  // namespace qg
