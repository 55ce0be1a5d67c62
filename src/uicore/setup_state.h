// What the setup window keeps in "set.log" between openings: its rectangle
// (fields 4 to 7), the selected tabs (8 upper, 16 lower), the display state of
// the box list (9 to 11) and of the profile list (12 to 14), and the display
// state of the four list pages (17 to 21, 23 to 27, 29 to 33, 49 to 53). The
// fields keep the types of the default table. Qt-free.
//
// Meaning of the display-state fields (the default table gives only types):
//   box and profile list:  byte = sort column, flag = ascending, 16-bit = row
//   list pages:            flag = ascending, 16-bit = selected row,
//                          byte = sort column, 16-bit = top row,
//                          byte = the option group's choice (1 all, 2 white,
//                          3 black; any other value reads as 1)
#pragma once

#include <array>
#include <cstdint>

#include "engine/record_file.h"
#include "uicore/window_placement.h"

namespace qg::uicore {

namespace setup_field {
inline constexpr std::uint32_t kUpperTab = 8;
inline constexpr std::uint32_t kBoxList = 9;
inline constexpr std::uint32_t kProfileList = 12;
inline constexpr std::uint32_t kLowerTab = 16;
// First field of each list page's group of five, in the lower tab order
// (addresses, expressions, zones, domains).
inline constexpr std::array<std::uint32_t, 4> kListPages = {17, 23, 29, 49};
}  // namespace setup_field

inline constexpr int kUpperTabs = 3;
inline constexpr int kLowerTabs = 4;
inline constexpr int kListOptions = 3;

struct TableState {
  std::uint8_t sortColumn = 0;
  bool ascending = true;
  std::uint16_t row = 0;
};

struct ListPageState {
  bool ascending = true;
  std::uint16_t row = 0;
  std::uint8_t sortColumn = 0;
  std::uint16_t topRow = 0;
  std::uint8_t option = 1;  // 1 to kListOptions
};

struct SetupState {
  WindowPlace place;
  int upperTab = 0;  // 0 to kUpperTabs - 1
  int lowerTab = 0;  // 0 to kLowerTabs - 1
  TableState boxes;
  TableState profiles;
  std::array<ListPageState, kLowerTabs> lists;
};

// The state stored in settings: missing fields read as their defaults, tabs
// and options outside their range as the first, the rectangle clamped to
// screen (at least the default size's half).
SetupState readSetupState(const RecordFile& settings, const ScreenArea& screen);
// Writes state into settings (not saved), each field with its type.
void writeSetupState(RecordFile& settings, const SetupState& state);

}  // namespace qg::uicore
