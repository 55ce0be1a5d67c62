// What the history and protocol windows show of their records, without a
// display: the table columns, the row tones by event type, the event
// filters, the nine detail lines of a history record, the protocol's type
// names and the enable rules of the known-senders buttons. Pure functions;
// GUI thread in practice.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/filter_lists.h"
#include "engine/language_table.h"
#include "uicore/table_column.h"

namespace qg::uicore {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

// A row's two tones: light for a plain row, strong for the selected one.
struct RowTone {
  Rgb light;
  Rgb strong;
  bool operator==(const RowTone&) const = default;
};

// History: the 374-byte records as table columns (0 message date, 1 size,
// 2-13 the six event slots as type and time, 14 first seen, 15 display name,
// 16 address, 17 recipient, 18 subject); only 14 to 18 are shown, and 15 to
// 18 sort ties by 14.
std::vector<TableColumn> historyColumns();
inline constexpr std::size_t kHistoryAddressColumn = 16;

// The type of the record's last event (the slot before the first empty
// one); nullopt without events.
std::optional<std::uint8_t> lastHistoryEvent(std::span<const std::uint8_t> record);
// Tones by the last event: 1, 2 or 3, 4, 5, 6; nullopt for the list's own.
std::optional<RowTone> historyTone(std::span<const std::uint8_t> record);

// The event filter: all, or the checked types 1 to 6.
struct EventFilter {
  bool all = true;
  std::array<bool, 7> types{};  // index = event type (history) 1..6
};
// A history row is shown when all is on or one of its events is checked.
bool historyShown(const EventFilter& filter, std::span<const std::uint8_t> record);

// The details frame: nine lines (the empty ones at the end). Times in the
// short format of letter, the date left out on today (todayDayNumber).
std::array<std::string, 9> historyDetails(std::span<const std::uint8_t> record,
                                          const LanguageTable& language, char letter,
                                          std::int32_t todayDayNumber);

// Protocol: 159-byte records, 0 time (122), 1 type by name (123, the names of
// text 124), 2 first text (10), 3 second text (159); 1 to 3 sort ties by 0.
std::vector<TableColumn> protocolColumns(const LanguageTable& language);
inline constexpr std::size_t kProtocolFirstTextColumn = 2;
// Protocol types with names in text 124 (0 to kProtocolTypes - 1).
inline constexpr std::size_t kProtocolTypes = 21;
// The name of type (entry type of text 124's "~"-separated list; "" past it).
std::string protocolTypeName(const LanguageTable& language, std::uint8_t type);
std::optional<RowTone> protocolTone(std::uint8_t type);
// A protocol row of type t is shown when all is on or box t is checked.
bool protocolShown(bool all, std::span<const bool> types, std::uint8_t type);
// The known-senders buttons work on protocol rows of types 4 to 15 only.
bool protocolHasSender(std::uint8_t type);

// The known-senders buttons for the selected row's address.
enum class RemoveColour { Window, Green, Red };
struct SenderButtons {
  bool remove = false;
  bool add = false;  // both "add" buttons (white and black)
  RemoveColour colour = RemoveColour::Window;
  bool operator==(const SenderButtons&) const = default;
};
// listed: the entry of the known senders with that address, if any; address
// empty or no list: everything off.
SenderButtons senderButtons(std::string_view address, const std::optional<AddressEntry>& listed,
                            bool haveList);

}  // namespace qg::uicore
