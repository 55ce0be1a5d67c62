/*
 * Moves the setup window's saved state between a RecordFile and a SetupState. Each read goes
 * through field(), which returns a fallback when the field has no type. Range checks then bring
 * bad values back: choice for the tabs, the option test for list pages and clampToScreen for the
 * rectangle. Writes put each value back with its setter's width and do no range checks. The box
 * and profile lists share the three-field readTable/writeTable, and the four list pages use the
 * five-field groups that start at kListPages.
 */
#include "uicore/setup_state.h"

#include "engine/settings_defaults.h"

namespace qg::uicore {

namespace {

// Offsets inside a list page's group of five fields.
constexpr std::uint32_t kAscending = 0;
constexpr std::uint32_t kRow = 1;
constexpr std::uint32_t kSortColumn = 2;
constexpr std::uint32_t kTopRow = 3;
constexpr std::uint32_t kOption = 4;
// Offsets inside the box and profile list's group of three.
constexpr std::uint32_t kTableSort = 0;
constexpr std::uint32_t kTableAscending = 1;
constexpr std::uint32_t kTableRow = 2;

// Falls back only when the field is absent. The getter is picked at compile time from T's size (1
// byte, 2 bytes, otherwise getInt), not from the stored type.
template <typename T>
T field(const RecordFile& settings, std::uint32_t number, T fallback) {
  if (!settings.typeOf(number).has_value()) return fallback;
  if constexpr (sizeof(T) == 1) return static_cast<T>(settings.getByte(number));
  if constexpr (sizeof(T) == 2) return static_cast<T>(settings.getShort(number));
  return static_cast<T>(settings.getInt(number));
}

// Values outside 0 to count - 1 become 0: choice(5, 3) gives 0 and choice(2, 3) gives 2.
int choice(int value, int count) {
  return value >= 0 && value < count ? value : 0;
}

TableState readTable(const RecordFile& settings, std::uint32_t first) {
  TableState table;
  table.sortColumn = field<std::uint8_t>(settings, first + kTableSort, 0);
  // A missing flag reads as ascending, which matches TableState's default.
  table.ascending = !settings.typeOf(first + kTableAscending).has_value() ||
                    settings.getFlag(first + kTableAscending);
  table.row = field<std::uint16_t>(settings, first + kTableRow, 0);
  return table;
}

void writeTable(RecordFile& settings, std::uint32_t first, const TableState& table) {
  settings.setByte(table.sortColumn, first + kTableSort);
  settings.setFlag(table.ascending, first + kTableAscending);
  // The row is written as a signed 16-bit value and read back as std::uint16_t in readTable.
  settings.setShort(static_cast<std::int16_t>(table.row), first + kTableRow);
}

}  // namespace

SetupState readSetupState(const RecordFile& settings, const ScreenArea& screen) {
  SetupState state;
  // Each missing coordinate falls back separately, so settings holding only a left value keep the
  // centred top, width and height.
  const WindowPlace fallback = centredPlace(kWizardWindowWidth, kWizardWindowHeight, screen);
  WindowPlace place;
  place.left = field<std::int32_t>(settings, setting::kWizardLeft, fallback.left);
  place.top = field<std::int32_t>(settings, setting::kWizardTop, fallback.top);
  place.width = field<std::int32_t>(settings, setting::kWizardWidth, fallback.width);
  place.height = field<std::int32_t>(settings, setting::kWizardHeight, fallback.height);
  // Half of the default size is the smallest size clampToScreen is given.
  state.place = clampToScreen(place, screen, kWizardWindowWidth / 2, kWizardWindowHeight / 2);
  state.upperTab = choice(field<std::uint8_t>(settings, setup_field::kUpperTab, 0), kUpperTabs);
  state.lowerTab = choice(field<std::uint8_t>(settings, setup_field::kLowerTab, 0), kLowerTabs);
  state.boxes = readTable(settings, setup_field::kBoxList);
  state.profiles = readTable(settings, setup_field::kProfileList);
  for (std::size_t k = 0; k < state.lists.size(); ++k) {
    const std::uint32_t first = setup_field::kListPages[k];
    ListPageState& list = state.lists[k];
    list.ascending =
        !settings.typeOf(first + kAscending).has_value() || settings.getFlag(first + kAscending);
    list.row = field<std::uint16_t>(settings, first + kRow, 0);
    list.sortColumn = field<std::uint8_t>(settings, first + kSortColumn, 0);
    list.topRow = field<std::uint16_t>(settings, first + kTopRow, 0);
    // A missing option reads as 1, and a stored 0 or 4 also reads as 1.
    const int option = field<std::uint8_t>(settings, first + kOption, 1);
    list.option = static_cast<std::uint8_t>(option >= 1 && option <= kListOptions ? option : 1);
  }
  return state;
}

// Nothing is clamped on write. The tabs are cast to bytes, so an int outside 0 to 255 wraps modulo
// 256.
void writeSetupState(RecordFile& settings, const SetupState& state) {
  settings.setInt(state.place.left, setting::kWizardLeft);
  settings.setInt(state.place.top, setting::kWizardTop);
  settings.setInt(state.place.width, setting::kWizardWidth);
  settings.setInt(state.place.height, setting::kWizardHeight);
  settings.setByte(static_cast<std::uint8_t>(state.upperTab), setup_field::kUpperTab);
  settings.setByte(static_cast<std::uint8_t>(state.lowerTab), setup_field::kLowerTab);
  writeTable(settings, setup_field::kBoxList, state.boxes);
  writeTable(settings, setup_field::kProfileList, state.profiles);
  // Uses the same offsets as readSetupState, so values that were in range read back unchanged.
  for (std::size_t k = 0; k < state.lists.size(); ++k) {
    const std::uint32_t first = setup_field::kListPages[k];
    const ListPageState& list = state.lists[k];
    settings.setFlag(list.ascending, first + kAscending);
    settings.setShort(static_cast<std::int16_t>(list.row), first + kRow);
    settings.setByte(list.sortColumn, first + kSortColumn);
    settings.setShort(static_cast<std::int16_t>(list.topRow), first + kTopRow);
    settings.setByte(list.option, first + kOption);
  }
}

}  // namespace qg::uicore
