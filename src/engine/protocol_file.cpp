/*
 * Lays out the 159-byte protocol record at fixed offsets, decodes whole files of them and appends
 * one record at a time. An append asks currentPeriod, under the mutex, for the cached period of
 * its folder or a newly chosen one whose file it creates. It then writes and counts the record
 * inside one exclusive open, and a file already at the roll size makes rollOver move on to a new
 * period.
 */
#include "engine/protocol_file.h"

#include <algorithm>
#include <array>

#include "engine/file_primitives.h"
#include "engine/log_periods.h"
#include "engine/log_table.h"
#include "text/date_record.h"

namespace qg {
namespace {

// Time stamp at 0, type byte at 8, the first text from 9 to 83, the second from 84 to the record's
// last byte.
constexpr std::size_t kTimeAt = 0;
constexpr std::size_t kTypeAt = 8;
constexpr std::size_t kFirstAt = 9;
constexpr std::size_t kSecondAt = 84;
static_assert(kSecondAt + kLogTextField == kProtocolRecordSize);

constexpr std::size_t kProtocolReadLimit = 64u << 20;

std::string protocolPath(const std::string& folder, std::uint32_t period) {
  return logFilePath(folder, periodFileName(period, kProtocolExtension));
}

// Creates the file with a count of 0 unless it exists. False when it cannot be created.
bool createEmpty(const std::string& path) {
  FileHandle file;
  if (!openExclusive(path, file)) return false;
  // An existing file that already holds a count is left as it is; a shorter one is reset to a
  // count of zero.
  if (file.size() >= static_cast<std::int64_t>(kLogCountBytes)) return true;
  return file.truncate(0) && writeWord(file, 0);
}

}  // namespace

ProtocolRecord decodeProtocolRecord(std::span<const std::uint8_t, kProtocolRecordSize> bytes) {
  ProtocolRecord record;
  record.time = loadStamp(bytes, kTimeAt);
  record.type = bytes[kTypeAt];
  record.first = loadText(bytes, kFirstAt);
  record.second = loadText(bytes, kSecondAt);
  return record;
}

void encodeProtocolRecord(const ProtocolRecord& record,
                          std::span<std::uint8_t, kProtocolRecordSize> bytes) {
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  storeStamp(bytes, kTimeAt, record.time);
  bytes[kTypeAt] = record.type;
  storeText(bytes, kFirstAt, record.first);
  storeText(bytes, kSecondAt, record.second);
}

std::vector<ProtocolRecord> decodeProtocolTable(std::span<const std::uint8_t> bytes) {
  const LogTable table = LogTable::fromBytes(bytes, kProtocolRecordSize);
  std::vector<ProtocolRecord> records;
  records.reserve(table.count());
  for (std::size_t i = 0; i < table.count(); ++i) {
    records.push_back(decodeProtocolRecord(table.record(i).first<kProtocolRecordSize>()));
  }
  return records;
}

int readProtocolFile(const std::string& path, std::vector<ProtocolRecord>& records) {
  records.clear();
  LogTable table(kProtocolRecordSize);
  const int loaded = loadLogTable(path, table, kProtocolReadLimit);
  if (loaded != kLogRead) return loaded;
  records = decodeProtocolTable(table.bytes());
  return kLogRead;
}

int ProtocolWriter::append(const std::string& folder, std::uint8_t type, std::string_view first,
                           std::string_view second) {
  return append(folder, type, first, second, DateRecord::now().stamp);
}

int ProtocolWriter::append(const std::string& folder, std::uint8_t type, std::string_view first,
                           std::string_view second, std::int64_t now) {
  const auto period = currentPeriod(folder, now);
  if (!period) return kProtocolLost;

  std::array<std::uint8_t, kProtocolRecordSize> bytes{};
  encodeProtocolRecord(ProtocolRecord{now, type, std::string(first), std::string(second)}, bytes);

  std::int64_t sizeBefore = 0;
  {
    FileHandle file;
    if (!openExclusive(protocolPath(folder, *period), file)) return kProtocolLost;
    sizeBefore = file.size();
    if (sizeBefore < 0) return kProtocolLost;
    // The record goes behind the last counted whole record, and the count is
    // raised only once the record is in: a crash in between, or a torn
    // record, leaves bytes that the next append overwrites, never a count
    // that runs past the records or records shifted out of their places.
    std::uint32_t count = 0;
    // The stored count is capped by the whole records the size allows: with kLogCountBytes + 400
    // bytes there are 2 whole records, so a stored count of 7 gives 2, the record goes to
    // kLogCountBytes + 318 and the count becomes 3.
    if (sizeBefore >= static_cast<std::int64_t>(kLogCountBytes)) {
      const auto whole =
          static_cast<std::uint64_t>(sizeBefore - kLogCountBytes) / kProtocolRecordSize;
      count = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(static_cast<std::uint32_t>(readWord(file)), whole));
    }
    const std::int64_t at =
        static_cast<std::int64_t>(kLogCountBytes) +
        static_cast<std::int64_t>(count) * static_cast<std::int64_t>(kProtocolRecordSize);
    const std::int64_t end = at + static_cast<std::int64_t>(kProtocolRecordSize);
    // A file shorter than the count word gets a fresh zero count before the record; count is
    // already 0 in this case.
    if (sizeBefore < static_cast<std::int64_t>(kLogCountBytes)) {
      if (!file.truncate(0) || !writeWord(file, 0)) return kProtocolLost;
    }
    if (!file.seek(at) || !writeBytes(file, bytes)) return kProtocolLost;
    // Bytes past the new record, such as a torn record or uncounted ones, are cut off.
    if (sizeBefore > end && !file.truncate(end)) return kProtocolLost;
    if (!file.seek(0) || !writeWord(file, count + 1)) return kProtocolLost;
  }
  // Judged by the size before this record, so the file that reached kProtocolRollBytes still takes
  // this record; the roll runs after the handle is released.
  if (sizeBefore >= kProtocolRollBytes) rollOver(folder, *period, now);
  return kProtocolAppended;
}

std::optional<std::uint32_t> ProtocolWriter::currentPeriod(const std::string& folder,
                                                           std::int64_t now) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // The choice is cached per folder; a call with another folder chooses again and replaces the
  // cache.
  if (period_ && folder == folder_) return period_;
  const std::vector<std::uint32_t> periods = listLogPeriods(folder, kProtocolExtension);
  // With files present the first period listLogPeriods gives is reused; an empty folder starts
  // with the period of now.
  const std::uint32_t period = periods.empty() ? periodOfStamp(now) : periods.front();
  // An event whose file cannot be created is lost; the next one tries again.
  if (!createEmpty(protocolPath(folder, period))) return std::nullopt;
  folder_ = folder;
  period_ = period;
  return period_;
}

void ProtocolWriter::rollOver(const std::string& folder, std::uint32_t full, std::int64_t now) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Another thread that filled the same file may have moved on already.
  if (folder != folder_ || period_ != full) return;
  // When the next file cannot be created period_ stays on the full file, so the next append that
  // finds it at the roll size tries again.
  const auto next = newLogPeriod(folder, kProtocolExtension, now, full);
  if (!next || !createEmpty(protocolPath(folder, *next))) return;
  period_ = *next;
}

}  // namespace qg
