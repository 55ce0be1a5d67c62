#include "uicore/window_placement.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_folder.h"

namespace qg::uicore {
namespace {

constexpr ScreenArea kScreen{0, 0, 1024, 768};

TEST(WindowPlacement, PlacesAreFourLittleEndianEdgesAndOthersGiveTheDefault) {
  TestFolder folder;
  const std::string path = folder.path("wiev.set");
  EXPECT_EQ(openingPlace(path, 680, 300, kScreen), (WindowPlace{172, 234, 680, 300}));
  ASSERT_TRUE(writeWindowPlace(path, {-2, 40, 700, 320}));
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes,
            std::string("\xFE\xFF\xFF\xFF\x28\x00\x00\x00\xBA\x02\x00\x00\x68\x01\x00\x00", 16));
  EXPECT_EQ(readWindowPlace(path), (WindowPlace{-2, 40, 700, 320}));
  // The window comes back at its corner (pulled onto the screen) with its
  // default size, not the stored one.
  ASSERT_TRUE(writeWindowPlace(path, {900, 40, 300, 100}));
  EXPECT_EQ(openingPlace(path, 680, 300, kScreen), (WindowPlace{344, 40, 680, 300}));
  std::ofstream(path, std::ios::app) << "x";  // 17 bytes: damaged
  EXPECT_FALSE(readWindowPlace(path));
  EXPECT_EQ(openingPlace(path, 680, 300, kScreen), (WindowPlace{172, 234, 680, 300}));
}

TEST(WindowPlacement, StoredPlacesArePulledOntoTheScreen) {
  struct Case {
    WindowPlace stored;
    WindowPlace want;
  };
  const Case cases[] = {
      {{100, 100, 700, 320}, {100, 100, 700, 320}},       // fits
      {{-50, -10, 700, 320}, {0, 0, 700, 320}},           // off the top left
      {{900, 700, 700, 320}, {324, 448, 700, 320}},       // off the bottom right
      {{10, 10, 100, 100}, {10, 10, 680, 300}},           // below the minimum
      {{10, 10, 5000, 5000}, {0, 0, 1024, 768}},          // larger than the screen
      {{2147483000, 10, 700, 320}, {324, 10, 700, 320}},  // far away
  };
  for (const Case& c : cases) {
    EXPECT_EQ(clampToScreen(c.stored, kScreen, 680, 300), c.want) << c.stored.left;
  }
}

}  // namespace
}  // namespace qg::uicore
