/*
 * Converts history records between HistoryRecord and their fixed 374-byte stored form, and reads
 * whole history files. Each field sits at a fixed offset, and decode and encode walk the same
 * offsets in the same order, so a layout change must be made in both. historyRecordKey and
 * historyRecordDate read only the lookup fields straight from the bytes, without building the
 * texts. readHistoryFile loads a file through loadLogTable under a size cap, then
 * decodeHistoryTable splits it into records.
 */
#include "engine/history_record.h"

#include <algorithm>

#include "engine/log_table.h"

namespace qg {
namespace {

// Each event takes 9 bytes, a type byte and an 8-byte stamp, so six slots run from 12 to 66, where
// firstSeen begins; its 8 bytes end at 74, and the four texts follow 75 bytes apart.
constexpr std::size_t kMessageDateAt = 0;
constexpr std::size_t kSizeAt = 8;
constexpr std::size_t kEventsAt = 12;
constexpr std::size_t kEventBytes = 9;
constexpr std::size_t kFirstSeenAt = 66;
constexpr std::size_t kDisplayNameAt = 74;
constexpr std::size_t kSenderAddressAt = 149;
constexpr std::size_t kRecipientAt = 224;
constexpr std::size_t kSubjectAt = 299;
// These checks stop the build if the slot count, an offset or the text field size changes without
// the others.
static_assert(kEventsAt + kEventBytes * kHistoryEventSlots == kFirstSeenAt);
static_assert(kSubjectAt + kLogTextField == kHistoryRecordSize);

// A file above 64 MiB is refused by loadLogTable instead of being read into memory.
constexpr std::size_t kHistoryReadLimit = 64u << 20;

}  // namespace

// Counting stops at the first type 0, so a filled slot after an empty one is not counted: types
// {1, 2, 0, 5, 0, 0} give 2.
std::size_t HistoryRecord::eventCount() const {
  std::size_t n = 0;
  while (n < events.size() && events[n].type != 0) ++n;
  return n;
}

HistoryRecord decodeHistoryRecord(std::span<const std::uint8_t, kHistoryRecordSize> bytes) {
  HistoryRecord record;
  record.messageDate = loadStamp(bytes, kMessageDateAt);
  record.size = loadWord(bytes, kSizeAt);
  for (std::size_t i = 0; i < kHistoryEventSlots; ++i) {
    const std::size_t at = kEventsAt + i * kEventBytes;
    record.events[i].type = bytes[at];
    record.events[i].time = loadStamp(bytes, at + 1);
  }
  record.firstSeen = loadStamp(bytes, kFirstSeenAt);
  record.displayName = loadText(bytes, kDisplayNameAt);
  record.senderAddress = loadText(bytes, kSenderAddressAt);
  record.recipient = loadText(bytes, kRecipientAt);
  record.subject = loadText(bytes, kSubjectAt);
  return record;
}

HistoryKey historyRecordKey(std::span<const std::uint8_t, kHistoryRecordSize> bytes) {
  // The address ends at its first zero byte, or at kLogTextLimit bytes when it has none; the view
  // points into bytes, so it is valid only while the caller's buffer lives.
  const auto field = bytes.subspan(kSenderAddressAt, kLogTextLimit);
  const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
  return {loadStamp(bytes, kMessageDateAt), loadWord(bytes, kSizeAt),
          std::string_view(reinterpret_cast<const char*>(field.data()),
                           static_cast<std::size_t>(end - field.begin()))};
}

std::int64_t historyRecordDate(std::span<const std::uint8_t, kHistoryRecordSize> bytes) {
  return loadStamp(bytes, kMessageDateAt);
}

void encodeHistoryRecord(const HistoryRecord& record,
                         std::span<std::uint8_t, kHistoryRecordSize> bytes) {
  // Zeroing first leaves unused text bytes and empty slots at 0, which is what ends a text and
  // eventCount when the record is read back.
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  storeStamp(bytes, kMessageDateAt, record.messageDate);
  storeWord(bytes, kSizeAt, record.size);
  for (std::size_t i = 0; i < kHistoryEventSlots; ++i) {
    const std::size_t at = kEventsAt + i * kEventBytes;
    bytes[at] = record.events[i].type;
    storeStamp(bytes, at + 1, record.events[i].time);
  }
  storeStamp(bytes, kFirstSeenAt, record.firstSeen);
  storeText(bytes, kDisplayNameAt, record.displayName);
  storeText(bytes, kSenderAddressAt, record.senderAddress);
  storeText(bytes, kRecipientAt, record.recipient);
  storeText(bytes, kSubjectAt, record.subject);
}

std::vector<HistoryRecord> decodeHistoryTable(std::span<const std::uint8_t> bytes) {
  const LogTable table = LogTable::fromBytes(bytes, kHistoryRecordSize);
  std::vector<HistoryRecord> records;
  records.reserve(table.count());
  for (std::size_t i = 0; i < table.count(); ++i) {
    records.push_back(decodeHistoryRecord(table.record(i).first<kHistoryRecordSize>()));
  }
  return records;
}

int readHistoryFile(const std::string& path, std::vector<HistoryRecord>& records) {
  records.clear();
  LogTable table(kHistoryRecordSize);
  // Any other result is returned unchanged, with records still empty from the clear above.
  const int loaded = loadLogTable(path, table, kHistoryReadLimit);
  if (loaded != kLogRead) return loaded;
  records = decodeHistoryTable(table.bytes());
  return kLogRead;
}

}  // namespace qg
