/*
 * Checks the column helpers against one five-column layout: validColumns and recordBytes on the
 * layout itself, formatCell turning a cell's bytes into text by column type, compareRecords
 * falling back to a column's tie column on equal values, elideWithDots shortening text to a pixel
 * width, and FittedText keeping the length of its first text. The record helper packs test values
 * into the byte layout kColumns describes, so each expectation traces to fixed offsets.
 */
#include "uicore/table_column.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace qg::uicore {
namespace {

// name (text, 8 bytes), kind (choice), count (int32), size (int64), mark (byte)
const std::array<TableColumn, 5> kColumns{{
    {1, ColumnType::Text, 8, 100, ColumnAlign::Left, "", std::nullopt},
    {2, ColumnType::Choice, 0, 50, ColumnAlign::Left, "white~black~grey", std::size_t{0}},
    {3, ColumnType::Int32, 0, 50, ColumnAlign::Right, "", std::size_t{4}},
    {4, ColumnType::Int64, 0, 50, ColumnAlign::Right, "", std::nullopt},
    {5, ColumnType::Byte, 0, 0, ColumnAlign::Right, "", std::nullopt},
}};

// Packs one record: name in bytes 0 to 7 (cut at 8, zero padded), kind at 8, count at 9 to 12 and
// size at 13 to 20 low byte first, mark at 21, which gives the 22 bytes recordBytes reports.
std::vector<std::uint8_t> record(std::string_view name, std::uint8_t kind, std::int32_t count,
                                 std::int64_t size, std::uint8_t mark) {
  std::vector<std::uint8_t> bytes(recordBytes(kColumns), 0);
  std::memcpy(bytes.data(), name.data(), std::min<std::size_t>(name.size(), 8));
  bytes[8] = kind;
  // Shifting keeps the two's complement bytes, so -7 is stored as F9 FF FF FF.
  for (int i = 0; i < 4; ++i) bytes[9 + i] = static_cast<std::uint8_t>(count >> (8 * i));
  for (int i = 0; i < 8; ++i) bytes[13 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  bytes[21] = mark;
  return bytes;
}

TEST(TableColumn, CellsAreWrittenByType) {
  ASSERT_TRUE(validColumns(kColumns));
  EXPECT_EQ(recordBytes(kColumns), 22u);
  const std::vector<std::uint8_t> full = record("abcdefgh", 2, -7, 5'000'000'000LL, 255);
  EXPECT_EQ(formatCell(kColumns, 0, full, 'e'), "abcdefgh");  // no zero: cut at the size
  EXPECT_EQ(formatCell(kColumns, 1, full, 'e'), "grey");
  EXPECT_EQ(formatCell(kColumns, 2, full, 'e'), "-7");
  EXPECT_EQ(formatCell(kColumns, 3, full, 'e'), "5000000000");
  EXPECT_EQ(formatCell(kColumns, 4, full, 'e'), "255");
  const std::vector<std::uint8_t> first = record("ab", 0, 0, 0, 0);
  EXPECT_EQ(formatCell(kColumns, 0, first, 'e'), "ab");
  EXPECT_EQ(formatCell(kColumns, 1, first, 'e'), "white");
  // Kind 3 asks for a fourth name, but the choice text holds three.
  EXPECT_EQ(formatCell(kColumns, 1, record("", 3, 0, 0, 0), 'e'), "");  // past the names
  EXPECT_EQ(formatCell(kColumns, 9, full, 'e'), "");
  // The size cell needs bytes 13 to 20, beyond the 10 bytes given.
  EXPECT_EQ(formatCell(kColumns, 3, std::vector<std::uint8_t>(10), 'e'), "");  // short record

  const std::array<TableColumn, 1> tooSmall{
      {{1, ColumnType::Text, 1, 0, ColumnAlign::Left, "", std::nullopt}}};
  EXPECT_FALSE(validColumns(tooSmall));
}

TEST(TableColumn, TiedColumnsSortByTheirTieThenKeepOrder) {
  const auto a = record("a", 1, 5, 9, 0);
  const auto b = record("b", 1, 5, 3, 0);
  const auto c = record("c", 0, 5, 3, 0);
  // Column 1 compares kinds first, and 1 against 0 decides before its tie column matters.
  EXPECT_GT(compareRecords(kColumns, 1, a, c), 0);
  // kind ties -> name decides; count ties -> mark ties (no further tie) -> equal
  EXPECT_LT(compareRecords(kColumns, 1, a, b), 0);
  // Counts tie at 5, so column 4 (mark) decides; mark has no tie column of its own, so 0 against 0
  // is equal.
  EXPECT_EQ(compareRecords(kColumns, 2, a, b), 0);
  EXPECT_GT(compareRecords(kColumns, 3, a, b), 0);
}

TEST(TableColumn, TooWideTextsEndInDots) {
  const auto width = [](std::string_view text) { return static_cast<int>(text.size()) * 7; };
  const std::string longText(200, 'x');
  const std::string cut = elideWithDots(longText, 100, width);
  EXPECT_EQ(cut, std::string(11, 'x') + "...");  // 14 characters of 7 pixels fit 100
  EXPECT_EQ(elideWithDots("short", 100, width), "short");
  // Even the dots alone (21 pixels) are wider than 10, yet they are what comes back.
  EXPECT_EQ(elideWithDots("abc", 10, width), "...");
  // Uneven widths: the first guess is corrected one character at a time.
  const auto wide = [](std::string_view text) {
    int w = 0;
    for (const char c : text) w += c == 'W' ? 20 : 5;
    return w;
  };
  // Two W and the dots take 40 + 15 = 55 pixels; a third W would make 75, over 70.
  EXPECT_EQ(elideWithDots("WWWWiiiiiiii", 70, wide), "WW...");
}

TEST(TableColumn, FittedTextKeepsTheRoomOfItsFirstText) {
  FittedText label("   0");
  // The first text has four characters, so five are cut to four; shorter texts come back whole.
  EXPECT_EQ(label.set("12345"), "1234");
  EXPECT_EQ(label.set("5"), "5");
  EXPECT_EQ(label.set("678"), "678");
}

}  // namespace
}  // namespace qg::uicore
