/*
 * Describes the history and protocol log tables for the record table and reads history records
 * directly by byte offset. It provides their columns, row tones, filters and detail lines, the
 * protocol type names, and the list buttons offered for a sender. A history record holds an 8-byte
 * date, a 4-byte size, six event slots of a type byte plus an 8-byte time, an 8-byte first-seen
 * time, and four 75-byte texts. The offset constants must agree with historyColumns.
 */
#include "uicore/log_views.h"

#include "text/date_record.h"
#include "text/display_time.h"

namespace qg::uicore {

namespace {

constexpr std::size_t kLogTextBytes = 75;
constexpr std::size_t kEventSlots = 6;
// The slots start after the date and size (8 + 4). Each slot is 9 bytes, so six of them end at 12
// + 54 = 66, where kFirstSeenAt begins.
constexpr std::size_t kEventsAt = 12;
constexpr std::size_t kEventBytes = 9;
constexpr std::size_t kFirstSeenAt = 66;

// Language texts.
constexpr std::uint32_t kTimeTitle = 122;
constexpr std::uint32_t kEventTitle = 123;
constexpr std::uint32_t kProtocolNames = 124;
constexpr std::uint32_t kSenderTitle = 10;
constexpr std::uint32_t kFromTitle = 157;
constexpr std::uint32_t kToTitle = 158;
constexpr std::uint32_t kSubjectTitle = 159;
constexpr std::uint32_t kSizeText = 161;
constexpr std::uint32_t kSentText = 182;
constexpr std::uint32_t kReceivedText = 183;  // history type 0 and the first-seen time
constexpr std::uint8_t kLastNamedEvent = 6;   // texts 183 + type for types 0 to 6
constexpr std::uint8_t kLastTimedEvent = 10;  // types 7 to 10 show their time only

// Reads little-endian; eight 0xFF bytes come back as -1.
std::int64_t int64At(std::span<const std::uint8_t> bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 8; i-- > 0;) value = value << 8 | bytes[at + i];
  return static_cast<std::int64_t>(value);
}

std::uint32_t int32At(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

TableColumn column(std::uint32_t title, ColumnType type, std::size_t size, int width,
                   std::optional<std::size_t> tie = std::nullopt) {
  TableColumn c;
  c.titleId = title;
  c.type = type;
  c.size = size;
  c.width = width;
  c.sortTie = tie;
  return c;
}

std::string shortTime(std::int64_t stamp, char letter, std::int32_t today) {
  return displayTime(DateRecord::fromStamp(stamp), letter, kDisplayOmitToday, today);
}

constexpr RowTone tone(Rgb light, Rgb strong) {
  return {light, strong};
}

}  // namespace

// Nineteen columns: date, size, twelve slot columns, first-seen time and four texts.
std::vector<TableColumn> historyColumns() {
  std::vector<TableColumn> columns;
  columns.push_back(column(0, ColumnType::Int64, 8, 0));
  columns.push_back(column(0, ColumnType::Int32, 4, 0));
  for (std::size_t i = 0; i < kEventSlots; ++i) {
    columns.push_back(column(0, ColumnType::Byte, 1, 0));
    columns.push_back(column(0, ColumnType::Int64, 8, 0));
  }
  // Index of the first-seen column, 2 + 2 * 6 = 14, given as sortTie to each text column.
  constexpr std::size_t kFirstSeen = 14;
  columns.push_back(column(kReceivedText, ColumnType::DateTime, 8, 150));
  columns.push_back(column(kFromTitle, ColumnType::Text, kLogTextBytes, 115, kFirstSeen));
  columns.push_back(column(kFromTitle, ColumnType::Text, kLogTextBytes, 115, kFirstSeen));
  columns.push_back(column(kToTitle, ColumnType::Text, kLogTextBytes, 115, kFirstSeen));
  columns.push_back(column(kSubjectTitle, ColumnType::Text, kLogTextBytes, 100, kFirstSeen));
  return columns;
}

// Slots fill from the front and the first zero type ends them, so the last non-zero type is the
// latest event. Gives nullopt when slot 0 is empty.
std::optional<std::uint8_t> lastHistoryEvent(std::span<const std::uint8_t> record) {
  std::optional<std::uint8_t> last;
  for (std::size_t i = 0; i < kEventSlots; ++i) {
    const std::uint8_t type = record[kEventsAt + kEventBytes * i];
    if (type == 0) break;
    last = type;
  }
  return last;
}

// A record with no events reads as 0 and gets no tone.
std::optional<RowTone> historyTone(std::span<const std::uint8_t> record) {
  switch (lastHistoryEvent(record).value_or(0)) {
    case 1:
      return tone({255, 221, 221}, {255, 187, 187});
    case 2:
    case 3:
      return tone({255, 255, 221}, {255, 255, 170});
    case 4:
      return tone({255, 119, 119}, {255, 51, 51});
    case 5:
      return tone({238, 255, 238}, {204, 255, 204});
    case 6:
      return tone({153, 255, 153}, {0, 255, 0});
    default:
      return std::nullopt;
  }
}

// A record is shown when any filled slot's type is enabled in filter.types. Types beyond the end
// of that array never match.
bool historyShown(const EventFilter& filter, std::span<const std::uint8_t> record) {
  if (filter.all) return true;
  for (std::size_t i = 0; i < kEventSlots; ++i) {
    const std::uint8_t type = record[kEventsAt + kEventBytes * i];
    if (type == 0) break;
    if (type < filter.types.size() && filter.types[type]) return true;
  }
  return false;
}

std::array<std::string, 9> historyDetails(std::span<const std::uint8_t> record,
                                          const LanguageTable& language, char letter,
                                          std::int32_t today) {
  std::array<std::string, 9> lines;
  std::size_t next = 0;
  lines[next++] = std::string(language.text(kSizeText)) + " " + std::to_string(int32At(record, 8));
  if (const std::int64_t date = int64At(record, 0); date != 0) {
    lines[next++] = shortTime(date, letter, today) + "  " + std::string(language.text(kSentText));
  }
  if (const std::int64_t seen = int64At(record, kFirstSeenAt); seen != 0) {
    lines[next++] =
        shortTime(seen, letter, today) + "  " + std::string(language.text(kReceivedText));
  }
  for (std::size_t i = 0; i < kEventSlots && next < lines.size(); ++i) {
    const std::size_t at = kEventsAt + kEventBytes * i;
    const std::uint8_t type = record[at];
    if (type == 0) break;
    const std::int64_t time = int64At(record, at + 1);
    // A time of 0 or -1 marks an event without a time, and types above 10 are not listed.
    if (time == 0 || time == -1 || type > kLastTimedEvent) continue;
    std::string line = shortTime(time, letter, today);
    // Types 1 to 6 take texts 184 to 189; types 7 to 10 show only their time.
    if (type <= kLastNamedEvent) line += "  " + std::string(language.text(kReceivedText + type));
    lines[next++] = std::move(line);
  }
  return lines;
}

// The type column is a Choice over the '~'-separated names of text 124. The other columns pass 0,
// the time column, as sortTie.
std::vector<TableColumn> protocolColumns(const LanguageTable& language) {
  std::vector<TableColumn> columns;
  columns.push_back(column(kTimeTitle, ColumnType::DateTime, 8, 150));
  TableColumn type = column(kEventTitle, ColumnType::Choice, 1, 140, 0);
  type.choices = std::string(language.text(kProtocolNames));
  columns.push_back(std::move(type));
  columns.push_back(column(kSenderTitle, ColumnType::Text, kLogTextBytes, 110, 0));
  columns.push_back(column(kSubjectTitle, ColumnType::Text, kLogTextBytes, 50, 0));
  return columns;
}

// Skips one '~' per step of type. With "a~b~c", type 1 gives "b", type 2 gives "c", and type 3
// gives "" because a third '~' is missing.
std::string protocolTypeName(const LanguageTable& language, std::uint8_t type) {
  std::string_view names = language.text(kProtocolNames);
  for (std::uint8_t i = 0; i < type; ++i) {
    const std::size_t tilde = names.find('~');
    if (tilde == std::string_view::npos) return {};
    names.remove_prefix(tilde + 1);
  }
  return std::string(names.substr(0, names.find('~')));
}

std::optional<RowTone> protocolTone(std::uint8_t type) {
  switch (type) {
    case 5:
    case 9:
      return tone({255, 221, 221}, {255, 187, 187});
    case 6:
      return tone({255, 119, 119}, {255, 51, 51});
    case 7:
      return tone({255, 255, 221}, {255, 255, 170});
    case 8:
      return tone({255, 255, 136}, {255, 255, 0});
    case 10:
    case 12:
      return tone({238, 255, 238}, {204, 255, 204});
    case 13:
      return tone({153, 255, 153}, {0, 255, 0});
    default:
      return std::nullopt;
  }
}

// Types past the end of the span are hidden unless all is set.
bool protocolShown(bool all, std::span<const bool> types, std::uint8_t type) {
  return all || (type < types.size() && types[type]);
}

bool protocolHasSender(std::uint8_t type) {
  return type >= 4 && type <= 15;
}

// An empty address, or no loaded list, gets no buttons. An unlisted address gets only add. A
// listed one gets remove, coloured green for a white entry, red for a black one, and otherwise
// left at its default colour.
SenderButtons senderButtons(std::string_view address, const std::optional<AddressEntry>& listed,
                            bool haveList) {
  SenderButtons buttons;
  if (address.empty() || !haveList) return buttons;
  if (!listed) {
    buttons.add = true;
    return buttons;
  }
  buttons.remove = true;
  if (listed->colour == list_colour::kWhite) buttons.colour = RemoveColour::Green;
  if (listed->colour == list_colour::kBlack) buttons.colour = RemoveColour::Red;
  return buttons;
}

}  // namespace qg::uicore
