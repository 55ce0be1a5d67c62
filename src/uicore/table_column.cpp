/*
 * Lays a record out as fixed-width columns packed back to back in column order, each width coming
 * from the column's type. formatCell and compareRecords cut a cell out at the summed offsets and
 * read it as NUL-ended text, a little-endian number or a choice index. A record too short for a
 * column gives an empty cell, which formats as "" and compares as a tie. compareRecords follows
 * sortTie links to break ties; elideWithDots and FittedText shorten text to fit the room given.
 */
#include "uicore/table_column.h"

#include <cstring>

#include "text/date_record.h"
#include "text/display_time.h"

namespace qg::uicore {

namespace {

constexpr std::string_view kDots = "...";
constexpr char kChoiceSeparator = '~';

// Byte 0 is the lowest, so the Int32 bytes 01 02 00 00 read as 513. The cast to a signed T of full
// width keeps negative values. Reads sizeof(T) bytes, so the cell must hold at least that many.
template <typename T>
T readLittleEndian(std::span<const std::uint8_t> bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= std::uint64_t{bytes[i]} << (8 * i);
  return static_cast<T>(value);
}

// Example with "a~b~c": k = 1 gives "b", k = 2 gives "c", and k = 3 gives "" because the
// separators run out.
std::string_view choiceName(std::string_view names, std::size_t k) {
  for (std::size_t i = 0; i < k; ++i) {
    const std::size_t next = names.find(kChoiceSeparator);
    if (next == std::string_view::npos) return {};
    names.remove_prefix(next + 1);
  }
  return names.substr(0, names.find(kChoiceSeparator));
}

std::span<const std::uint8_t> cellBytes(std::span<const TableColumn> columns, std::size_t index,
                                        std::span<const std::uint8_t> record) {
  const std::size_t offset = columnOffset(columns, index);
  const std::size_t size = columnBytes(columns[index]);
  // A record that is too short gives an empty span rather than a partial cell.
  if (offset + size > record.size()) return {};
  return record.subspan(offset, size);
}

std::string_view cellText(std::span<const std::uint8_t> cell) {
  const char* begin = reinterpret_cast<const char*>(cell.data());
  const std::string_view text(begin, cell.size());
  // Text stops at the first NUL; a cell without one uses all of its bytes.
  return text.substr(0, text.find('\0'));
}

std::int64_t cellNumber(ColumnType type, std::span<const std::uint8_t> cell) {
  switch (type) {
    case ColumnType::Int32:
      return readLittleEndian<std::int32_t>(cell);
    case ColumnType::Int64:
    case ColumnType::DateTime:
      return readLittleEndian<std::int64_t>(cell);
    case ColumnType::Choice:
    case ColumnType::Byte:
      // Choice and Byte read as unsigned, 0 to 255.
      return cell[0];
    case ColumnType::Text:
      break;
  }
  return 0;
}

int compareOne(std::span<const TableColumn> columns, std::size_t index,
               std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  const std::span<const std::uint8_t> left = cellBytes(columns, index, a);
  const std::span<const std::uint8_t> right = cellBytes(columns, index, b);
  // If either record lacks the column, the column counts as equal, and compareRecords moves on
  // along sortTie.
  if (left.empty() || right.empty()) return 0;
  const ColumnType type = columns[index].type;
  if (type == ColumnType::Text) {
    // string_view::compare compares char by char and is case-sensitive; the result is reduced to
    // -1, 0 or 1.
    const int order = cellText(left).compare(cellText(right));
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
  }
  const std::int64_t x = cellNumber(type, left);
  const std::int64_t y = cellNumber(type, right);
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace

std::size_t columnBytes(const TableColumn& column) {
  switch (column.type) {
    case ColumnType::Text:
      return column.size;
    case ColumnType::Choice:
    case ColumnType::Byte:
      return 1;
    case ColumnType::Int32:
      return 4;
    case ColumnType::Int64:
    case ColumnType::DateTime:
      return 8;
  }
  return 0;
}

bool validColumns(std::span<const TableColumn> columns) {
  for (const TableColumn& column : columns) {
    // A text column needs at least 2 bytes, and a tie must name an existing column. A tie that
    // loops back is allowed, because compareRecords bounds its steps.
    if (column.type == ColumnType::Text && column.size < 2) return false;
    if (column.sortTie && *column.sortTie >= columns.size()) return false;
  }
  return true;
}

std::size_t recordBytes(std::span<const TableColumn> columns) {
  return columnOffset(columns, columns.size());
}

std::size_t columnOffset(std::span<const TableColumn> columns, std::size_t index) {
  std::size_t offset = 0;
  // An index past the end is capped at the column count, so recordBytes gets the full width.
  // Example with Int32, Text 10, DateTime: the offsets are 0, 4 and 14, and the record is 22
  // bytes.
  for (std::size_t i = 0; i < index && i < columns.size(); ++i) offset += columnBytes(columns[i]);
  return offset;
}

std::string formatCell(std::span<const TableColumn> columns, std::size_t index,
                       std::span<const std::uint8_t> record, char letter) {
  if (index >= columns.size()) return {};
  const std::span<const std::uint8_t> cell = cellBytes(columns, index, record);
  if (cell.empty()) return {};
  const TableColumn& column = columns[index];
  switch (column.type) {
    case ColumnType::Text:
      return std::string(cellText(cell));
    case ColumnType::Choice:
      return std::string(choiceName(column.choices, cell[0]));
    case ColumnType::DateTime:
      // The cell holds an int64 stamp. A letter of 0 is replaced by 'u' before formatting.
      return displayTime(DateRecord::fromStamp(cellNumber(column.type, cell)),
                         letter == 0 ? 'u' : letter, 0);
    case ColumnType::Int32:
    case ColumnType::Int64:
    case ColumnType::Byte:
      return std::to_string(cellNumber(column.type, cell));
  }
  return {};
}

int compareRecords(std::span<const TableColumn> columns, std::size_t index,
                   std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  // A tie chain that loops back is followed at most once around.
  for (std::size_t step = 0; step <= columns.size() && index < columns.size(); ++step) {
    const int order = compareOne(columns, index, a, b);
    if (order != 0 || !columns[index].sortTie) return order;
    index = *columns[index].sortTie;
  }
  return 0;
}

std::string elideWithDots(std::string_view text, int room,
                          const std::function<int(std::string_view)>& widthOf) {
  // Text that already fits comes back unchanged, without dots.
  if (widthOf(text) <= room) return std::string(text);
  const int textWidth = widthOf(text);
  const int dotsWidth = widthOf(kDots);
  // First guess from the average width, then one character at a time.
  std::size_t keep = 0;
  // Example: room 100, dots width 15, and a 40-character text of width 200 give keep = 85 × 40 /
  // 200 = 17 before the loops adjust it. If even the dots do not fit the room, keep stays 0 and
  // the result is "..." alone.
  if (textWidth > 0 && room > dotsWidth) {
    keep = static_cast<std::size_t>(static_cast<long long>(room - dotsWidth) *
                                    static_cast<long long>(text.size()) / textWidth);
  }
  keep = std::min(keep, text.size());
  auto fits = [&](std::size_t n) {
    return widthOf(std::string(text.substr(0, n)) + std::string(kDots)) <= room;
  };
  while (keep > 0 && !fits(keep)) --keep;
  while (keep < text.size() && fits(keep + 1)) ++keep;
  return std::string(text.substr(0, keep)) + std::string(kDots);
}

const std::string& FittedText::set(std::string_view text) {
  // Keeps at most the first room_ characters of text, adds no dots, and returns the kept copy.
  text_ = std::string(text.substr(0, room_));
  return text_;
}

}  // namespace qg::uicore
