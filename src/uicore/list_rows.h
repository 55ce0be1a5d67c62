// The rows of the message list and quarantine windows as fixed-size records
// for the record table (uicore/table_column), their columns, tones and detail
// texts, and the notice window's pages. Pure functions over the engine's
// rows; GUI thread in practice.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "classify/quarantine_list.h"
#include "engine/language_table.h"
#include "engine/message_list.h"
#include "engine/notice_list.h"
#include "uicore/log_views.h"
#include "uicore/table_column.h"

namespace qg::uicore {

// Message list record: 0 box, 1 box index, 2 size, 3 category, 4 date,
// 5 stamp, 6 file time (shown, 122), 7 path (600, hidden), 8 From (157),
// 9 To (158), 10 Subject (159), each 100 bytes.
std::vector<TableColumn> messageColumns();
std::vector<std::uint8_t> encodeMessageRow(const MessageRow& row);
// The row back from its record (texts as stored, cut to their columns).
MessageRow decodeMessageRow(std::span<const std::uint8_t> record);
// Finished, held and waiting rows have tones; outgoing ones the list's own.
std::optional<RowTone> messageTone(MessageCategory category);

// Quarantine record: 0 key, 1 verdict, 2 size, 3 flags, 4 receipt stamp,
// 5 sending date, 6 path (690, hidden), 7 From, 8 To, 9 Subject (300 each),
// 10 time of receipt (122, shown).
std::vector<TableColumn> quarantineColumns();
std::vector<std::uint8_t> encodeQuarantineRow(const QuarantineEntry& entry);
inline constexpr std::size_t kQuarantineFromColumn = 7;
inline constexpr std::size_t kQuarantinePathColumn = 6;
std::uint32_t quarantineRowKey(std::span<const std::uint8_t> record);
std::uint32_t quarantineRowVerdict(std::span<const std::uint8_t> record);
std::string quarantineRowPath(std::span<const std::uint8_t> record);
// Tones by the verdict's class (2, 4, 8); nullopt for none.
std::optional<RowTone> quarantineTone(std::uint32_t verdict);
// "%02d:%02d %02d.%02d.%02d" (hours, minutes, day, month, two-digit year).
std::string quarantineTime(std::int64_t stamp);

// The notice window keeps its entries in three pages, one per category.
struct NoticePages {
  std::array<std::vector<NoticeEntry>, 3> pages;  // by NoticeCategory
  std::array<std::size_t, 3> current{};           // the entry each page shows
  void add(std::vector<NoticeEntry> entries);
  const NoticeEntry* shown(NoticeCategory category) const;
  // Moves a page by step (wrapping); false when the page is empty.
  bool move(NoticeCategory category, int step);
  // Takes the shown entry of the page out and returns it.
  std::optional<NoticeEntry> removeShown(NoticeCategory category);
  bool empty() const;
};

}  // namespace qg::uicore
