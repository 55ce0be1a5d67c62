// The columns of the record tables (history, protocol, list windows): how a
// fixed-size record is cut into cells, how each cell is written as text, how
// rows compare for sorting, and the "..." cut of a text too wide for its
// column. Records come from the engine's table codecs; nothing here reads a
// file. Texts are Windows-1251 bytes, as the records hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qg::uicore {

enum class ColumnType : int {
  Text = 1,      // NUL-terminated within its size (at least 2)
  Choice = 2,    // one byte k: the k-th name of the column's "~"-separated names
  Int32 = 4,     // signed, little-endian
  Int64 = 5,     // signed, little-endian
  DateTime = 7,  // a time stamp (8 bytes), written in the short form of the language
  Byte = 8,
};

enum class ColumnAlign { Left = 0, Right = 1, Centre = 2 };

struct TableColumn {
  std::uint32_t titleId = 0;  // language text of the header
  ColumnType type = ColumnType::Text;
  std::size_t size = 0;  // bytes in the record; types other than Text have their own
  int width = 0;         // pixels; 0 hides the column
  ColumnAlign align = ColumnAlign::Left;
  std::string choices;  // Choice: "first~second~third"
  // Rows that tie on this column are ordered by the column of this index
  // (and then by record order); none: record order.
  std::optional<std::size_t> sortTie;
};

// The bytes a column takes (its size for Text, the type's own otherwise).
std::size_t columnBytes(const TableColumn& column);
// A table's columns are usable when every Text column has at least 2 bytes.
bool validColumns(std::span<const TableColumn> columns);
// Bytes of one record: the columns one after another, without gaps.
std::size_t recordBytes(std::span<const TableColumn> columns);
// Where column index starts in a record.
std::size_t columnOffset(std::span<const TableColumn> columns, std::size_t index);

// The text of one cell of record (recordBytes long): Int32 / Int64 / Byte
// in decimal, Choice the k-th name ("" past the last), DateTime by
// displayTime for letter (English for "e", the dotted form otherwise).
std::string formatCell(std::span<const TableColumn> columns, std::size_t index,
                       std::span<const std::uint8_t> record, char letter);

// Negative, 0 or positive as record a sorts before, with or after b on
// column index: numbers by value, texts bytewise, ties by the tie column.
int compareRecords(std::span<const TableColumn> columns, std::size_t index,
                   std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// text when widthOf(text) fits room; otherwise its longest start that fits
// with "..." behind it (just "..." when nothing does). The first guess comes
// from the average character width, then one character at a time.
std::string elideWithDots(std::string_view text, int room,
                          const std::function<int(std::string_view)>& widthOf);

// A label that keeps the length of its first text: later texts are cut to
// that room. Used where windows reserve room with a sample text; numbers are
// never shown this way (a count must show whole).
class FittedText {
 public:
  explicit FittedText(std::string_view first) : room_(first.size()), text_(first) {}
  const std::string& set(std::string_view text);
  const std::string& text() const { return text_; }

 private:
  std::size_t room_;
  std::string text_;
};

}  // namespace qg::uicore
