/*
 * Lays out message and quarantine rows as fixed-size little-endian records whose bytes must match
 * the column lists returned with them, and reads single fields back out of such records. putInt
 * and putText write the encoding that intAt and textAt read. The offset constants restate the sums
 * of the column sizes, so changing a column size means changing both. NoticePages keeps one vector
 * per notice category plus a current index per page; shown, move and removeShown all clamp that
 * index to the last entry before using it.
 */
#include "uicore/list_rows.h"

#include <algorithm>
#include <cstdio>

#include "text/date_record.h"

namespace qg::uicore {

namespace {

// These are language text numbers for column titles. Columns built with title 0 and width 0 below
// are the hidden ones.
constexpr std::uint32_t kTimeTitle = 122;
constexpr std::uint32_t kFromTitle = 157;
constexpr std::uint32_t kToTitle = 158;
constexpr std::uint32_t kSubjectTitle = 159;
// Byte sizes of the text fields, each including its terminating zero, since putText keeps at most
// size - 1 bytes.
constexpr std::size_t kMessagePathBytes = 600;
constexpr std::size_t kMessageTextBytes = 100;
constexpr std::size_t kQuarantinePathBytes = 690;
constexpr std::size_t kQuarantineTextBytes = 300;

TableColumn column(std::uint32_t title, ColumnType type, std::size_t size, int width) {
  TableColumn c;
  c.titleId = title;
  c.type = type;
  c.size = size;
  c.width = width;
  return c;
}

// Writes the low byte first: 0x0102 with bytes 2 gives 02 01. Bytes above the count are dropped.
void putInt(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Copies text up to its first zero byte, keeping at most size - 1 bytes, then pads with zeros to
// exactly size bytes. Every record therefore has the same length and every text ends in a zero:
// "abc" in 5 gives a b c 0 0. size must be at least 1.
void putText(std::vector<std::uint8_t>& out, std::string_view text, std::size_t size) {
  const std::size_t used = std::min({text.size(), size - 1, text.find('\0')});
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(used));
  out.insert(out.end(), size - used, 0);
}

// Rebuilds count little-endian bytes starting at at; the record must hold at least at + count
// bytes.
std::uint64_t intAt(std::span<const std::uint8_t> bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count; i-- > 0;) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// Returns the text up to the first zero within size bytes, or all size bytes when none of them is
// zero.
std::string textAt(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size) {
  const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(at);
  const auto last = first + static_cast<std::ptrdiff_t>(size);
  return std::string(first, std::find(first, last, 0));
}

// Offsets of the message record's fields.
constexpr std::size_t kMsgPathAt = 4 + 4 + 4 + 1 + 8 + 8 + 8;
// The path starts at 37, after the seven numbers. From follows it at 37 + 600 = 637, with To and
// Subject at 737 and 837.
constexpr std::size_t kMsgFromAt = kMsgPathAt + kMessagePathBytes;
// Offsets of the quarantine record's fields.
constexpr std::size_t kZapStampAt = 4 + 4 + 4 + 1;
// 13 + 8 + 8 = 29: after the key, verdict, size, flags and the two stamps.
constexpr std::size_t kZapPathAt = kZapStampAt + 8 + 8;

}  // namespace

// The order and sizes must match encodeMessageRow: eleven columns and a record of 37 + 600 + 3 *
// 100 = 937 bytes.
std::vector<TableColumn> messageColumns() {
  return {
      column(0, ColumnType::Int32, 4, 0),
      column(0, ColumnType::Int32, 4, 0),
      column(0, ColumnType::Int32, 4, 0),
      column(0, ColumnType::Byte, 1, 0),
      column(0, ColumnType::Int64, 8, 0),
      column(0, ColumnType::Int64, 8, 0),
      column(kTimeTitle, ColumnType::DateTime, 8, 150),
      column(0, ColumnType::Text, kMessagePathBytes, 0),
      column(kFromTitle, ColumnType::Text, kMessageTextBytes, 120),
      column(kToTitle, ColumnType::Text, kMessageTextBytes, 120),
      column(kSubjectTitle, ColumnType::Text, kMessageTextBytes, 100),
  };
}

std::vector<std::uint8_t> encodeMessageRow(const MessageRow& row) {
  std::vector<std::uint8_t> out;
  putInt(out, static_cast<std::uint32_t>(row.box), 4);
  putInt(out, static_cast<std::uint32_t>(row.boxIndex), 4);
  putInt(out, row.size, 4);
  out.push_back(static_cast<std::uint8_t>(row.category));
  putInt(out, static_cast<std::uint64_t>(row.date), 8);
  putInt(out, static_cast<std::uint64_t>(row.stamp), 8);
  putInt(out, static_cast<std::uint64_t>(row.fileTime), 8);
  putText(out, row.path, kMessagePathBytes);
  putText(out, row.from, kMessageTextBytes);
  putText(out, row.to, kMessageTextBytes);
  putText(out, row.subject, kMessageTextBytes);
  return out;
}

// The record must be at least 937 bytes. A negative box written as uint32 comes back as the same
// int through the casts.
MessageRow decodeMessageRow(std::span<const std::uint8_t> record) {
  MessageRow row;
  row.box = static_cast<int>(intAt(record, 0, 4));
  row.boxIndex = static_cast<int>(intAt(record, 4, 4));
  row.size = static_cast<std::uint32_t>(intAt(record, 8, 4));
  row.category = static_cast<MessageCategory>(record[12]);
  row.date = static_cast<std::int64_t>(intAt(record, 13, 8));
  row.stamp = static_cast<std::int64_t>(intAt(record, 21, 8));
  row.fileTime = static_cast<std::int64_t>(intAt(record, 29, 8));
  row.path = textAt(record, kMsgPathAt, kMessagePathBytes);
  row.from = textAt(record, kMsgFromAt, kMessageTextBytes);
  row.to = textAt(record, kMsgFromAt + kMessageTextBytes, kMessageTextBytes);
  row.subject = textAt(record, kMsgFromAt + 2 * kMessageTextBytes, kMessageTextBytes);
  row.filled = true;
  // The number is read from the digits after the last '/'. "/x/123" gives 123 and "/x/12.msg"
  // gives 12, because atoi stops at the first non-digit. A name without digits gives 0, and a path
  // without '/' leaves number unchanged.
  const std::size_t slash = row.path.rfind('/');
  if (slash != std::string::npos) row.number = std::atoi(row.path.c_str() + slash + 1);
  return row;
}

std::optional<RowTone> messageTone(MessageCategory category) {
  switch (category) {
    case MessageCategory::Finished:
      return RowTone{{255, 221, 221}, {255, 187, 187}};
    case MessageCategory::Held:
      return RowTone{{255, 255, 221}, {255, 255, 170}};
    case MessageCategory::Waiting:
      return RowTone{{238, 255, 238}, {204, 255, 204}};
    default:
      return std::nullopt;
  }
}

// Must match encodeQuarantineRow: eleven columns, with path at 29, the texts at 719, 1019 and
// 1319, and the time at 1619, for a record of 1627 bytes.
std::vector<TableColumn> quarantineColumns() {
  return {
      column(0, ColumnType::Int32, 4, 0),
      column(0, ColumnType::Int32, 4, 0),
      column(0, ColumnType::Int32, 4, 0),
      column(0, ColumnType::Byte, 1, 0),
      column(0, ColumnType::Int64, 8, 0),
      column(0, ColumnType::Int64, 8, 0),
      column(0, ColumnType::Text, kQuarantinePathBytes, 0),
      column(kFromTitle, ColumnType::Text, kQuarantineTextBytes, 150),
      column(kToTitle, ColumnType::Text, kQuarantineTextBytes, 120),
      column(kSubjectTitle, ColumnType::Text, kQuarantineTextBytes, 180),
      column(kTimeTitle, ColumnType::DateTime, 8, 110),
  };
}

std::vector<std::uint8_t> encodeQuarantineRow(const QuarantineEntry& entry) {
  const QuarantineRecord& record = entry.record;
  std::vector<std::uint8_t> out;
  putInt(out, record.key, 4);
  putInt(out, record.verdict, 4);
  putInt(out, record.size, 4);
  out.push_back(record.flags);
  putInt(out, static_cast<std::uint64_t>(record.stamp), 8);
  putInt(out, static_cast<std::uint64_t>(record.sent), 8);
  putText(out, entry.stagingPath, kQuarantinePathBytes);
  putText(out, record.from, kQuarantineTextBytes);
  putText(out, record.to, kQuarantineTextBytes);
  putText(out, record.subject, kQuarantineTextBytes);
  // The receipt stamp is written a second time as column 10, the shown time, while column 4 holds
  // the hidden copy.
  putInt(out, static_cast<std::uint64_t>(record.stamp), 8);
  return out;
}

// The key is at offset 0, and the verdict at offset 4 for the reader below.
std::uint32_t quarantineRowKey(std::span<const std::uint8_t> record) {
  return static_cast<std::uint32_t>(intAt(record, 0, 4));
}

std::uint32_t quarantineRowVerdict(std::span<const std::uint8_t> record) {
  return static_cast<std::uint32_t>(intAt(record, 4, 4));
}

std::string quarantineRowPath(std::span<const std::uint8_t> record) {
  return textAt(record, kZapPathAt, kQuarantinePathBytes);
}

// Only the low four bits choose a tone: 0x12 gets the tone of 2, while 6 (2 and 4 both set) gets
// none.
std::optional<RowTone> quarantineTone(std::uint32_t verdict) {
  switch (verdict & 0x0F) {
    case 2:
      return RowTone{{221, 255, 221}, {170, 255, 170}};
    case 4:
      return RowTone{{255, 255, 221}, {255, 255, 170}};
    case 8:
      return RowTone{{255, 221, 221}, {255, 187, 187}};
    default:
      return std::nullopt;
  }
}

// The year is printed as its last two digits.
std::string quarantineTime(std::int64_t stamp) {
  const DateRecord date = DateRecord::fromStamp(stamp);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d %02d.%02d.%02d", date.hour, date.minute, date.day,
                date.month, date.year % 100);
  return text;
}

// Each entry goes to the page of its verdict's category. The current indices are left as they are,
// so each page keeps showing the entry it showed before.
void NoticePages::add(std::vector<NoticeEntry> entries) {
  for (NoticeEntry& entry : entries) {
    pages[static_cast<std::size_t>(noticeCategory(entry.verdict))].push_back(std::move(entry));
  }
}

const NoticeEntry* NoticePages::shown(NoticeCategory category) const {
  const auto page = static_cast<std::size_t>(category);
  if (pages[page].empty()) return nullptr;
  return &pages[page][std::min(current[page], pages[page].size() - 1)];
}

// Starts from the clamped index and wraps both ways. On a page of 3 at index 0, step -1 gives (0 -
// 1) % 3 = -1, corrected to 2; step 4 from index 2 gives 6 % 3 = 0.
bool NoticePages::move(NoticeCategory category, int step) {
  const auto page = static_cast<std::size_t>(category);
  const auto count = static_cast<long>(pages[page].size());
  if (count == 0) return false;
  const long at =
      (static_cast<long>(std::min(current[page], pages[page].size() - 1)) + step) % count;
  current[page] = static_cast<std::size_t>(at < 0 ? at + count : at);
  return true;
}

// After the erase, the index stays put so the following entry moves into view. Only an index now
// past the end steps back one: removing index 2 of 3 leaves index 1 shown.
std::optional<NoticeEntry> NoticePages::removeShown(NoticeCategory category) {
  const auto page = static_cast<std::size_t>(category);
  if (pages[page].empty()) return std::nullopt;
  const std::size_t at = std::min(current[page], pages[page].size() - 1);
  NoticeEntry entry = std::move(pages[page][at]);
  pages[page].erase(pages[page].begin() + static_cast<std::ptrdiff_t>(at));
  if (current[page] >= pages[page].size() && current[page] > 0) --current[page];
  return entry;
}

// True only when all three pages are empty.
bool NoticePages::empty() const {
  return std::all_of(pages.begin(), pages.end(), [](const auto& page) { return page.empty(); });
}

}  // namespace qg::uicore
