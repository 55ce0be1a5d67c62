#include "uicore/setup_state.h"

#include <gtest/gtest.h>

#include "engine/settings_defaults.h"

namespace qg::uicore {
namespace {

// A new set.log reads as the first tab, the first row and every entry shown
// (its option byte 5 lies outside the three choices), the window centred.
TEST(SetupState, DefaultsReadAsUsableChoicesAndWriteBackWithTheirTypes) {
  RecordFile settings;
  fillDefaultSettings(settings, "/home/x", kAssumedScreen);
  const ScreenArea screen{0, 0, 1024, 768};
  SetupState state = readSetupState(settings, screen);
  EXPECT_EQ(state.place, (WindowPlace{115, 101, 793, 565}));
  EXPECT_EQ(state.upperTab, 0);
  for (const ListPageState& list : state.lists) EXPECT_EQ(list.option, 1);

  // Out of range: tabs read as the first, a window off the screen comes back.
  settings.setByte(7, setup_field::kUpperTab);
  settings.setInt(5000, setting::kWizardLeft);
  state = readSetupState(settings, screen);
  EXPECT_EQ(state.upperTab, 0);
  EXPECT_LE(state.place.left + state.place.width, 1024);

  state.upperTab = 2;
  state.lowerTab = 3;
  state.boxes.row = 4;
  state.lists[2].option = 3;
  writeSetupState(settings, state);
  EXPECT_EQ(settings.typeOf(setup_field::kBoxList + 2), FieldType::Short);
  EXPECT_EQ(settings.typeOf(setup_field::kListPages[2]), FieldType::Flag);
  EXPECT_EQ(settings.typeOf(setup_field::kListPages[2] + 4), FieldType::Byte);
  const SetupState back = readSetupState(settings, screen);
  EXPECT_EQ(back.upperTab, 2);
  EXPECT_EQ(back.lowerTab, 3);
  EXPECT_EQ(back.boxes.row, 4);
  EXPECT_EQ(back.lists[2].option, 3);
}

}  // namespace
}  // namespace qg::uicore
