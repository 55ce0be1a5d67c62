/*
 * Checks the tray icon code: parseIconDrawing reads a text drawing of a legend and 32 rows into an
 * IconImage, trayState turns the mail-waiting and fetching flags into one of four states,
 * TrayAnimation picks the icon for the state and draws a red arrow that moves down three rows a
 * frame while fetching, and MailWaitingSchedule chooses which refreshes scan for waiting mail.
 * squareDrawing and picture convert between text and pixels, so a whole frame is compared as 32
 * strings.
 */
#include "uicore/tray_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qg::uicore {
namespace {

// A 32 x 32 test icon: a blue square in rows 4..27, columns 4..27; the rest
// transparent.
std::string squareDrawing() {
  // A comment line, then a legend line giving b opaque blue; every '.' cell comes out as pixel 0
  // in picture.
  std::string text = "# test icon\nb #0000FF\n";
  for (int y = 0; y < kIconSide; ++y) {
    for (int x = 0; x < kIconSide; ++x) {
      text += (x >= 4 && x < 28 && y >= 4 && y < 28) ? 'b' : '.';
    }
    text += '\n';
  }
  return text;
}

// A frame as text: "." transparent, "b" the blue, "R" opaque red.
std::vector<std::string> picture(const IconFrame& frame) {
  std::vector<std::string> rows;
  for (int y = 0; y < kIconSide; ++y) {
    std::string row;
    for (int x = 0; x < kIconSide; ++x) {
      // Frames are row-major: pixel (x, y) sits at y * 32 + x.
      const std::uint32_t pixel = frame[static_cast<std::size_t>(y * kIconSide + x)];
      // Any value other than 0, the blue or the red prints as '?', so a wrong pixel shows in the
      // failed comparison.
      row += pixel == 0 ? '.' : pixel == 0xFF0000FFu ? 'b' : pixel == 0xFFFF0000u ? 'R' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(TrayFrames, ArrowStartsAboveTheIconAfterEveryStillStateAndWrapsPastRow31) {
  const IconImage icon = *parseIconDrawing(squareDrawing());
  TrayAnimation animation;
  std::vector<int> rows;
  for (int i = 0; i < 18; ++i) {
    animation.frame(TrayState::Fetching, icon, icon);
    rows.push_back(animation.arrowRow());
  }
  // Starting at -16 and adding 3 per frame gives 29 after 16 frames; 29 + 3 = 32 is past row 31,
  // so the 17th frame starts over at -16.
  EXPECT_EQ(rows, (std::vector<int>{-16, -13, -10, -7, -4, -1, 2, 5, 8, 11, 14, 17, 20, 23, 26, 29,
                                    -16, -13}));
  // The first moving frame draws nothing: the arrow is still above the icon.
  TrayAnimation fresh;
  // The arrow covers 16 rows (2 to 17 in the golden frame), so at row -16 it ends at row -1 and
  // the frame equals the icon with no arrow.
  EXPECT_EQ(fresh.frame(TrayState::FetchingMailWaiting, icon, icon), composeIcon(icon));
  // A still state in between puts the arrow back to its start, so the next moving frame reports
  // kArrowStartRow again.
  animation.frame(TrayState::MailWaiting, icon, icon);
  animation.frame(TrayState::Fetching, icon, icon);
  EXPECT_EQ(animation.arrowRow(), kArrowStartRow);
}

TEST(TrayFrames, GoldenFrameWithTheArrowAtRow2) {
  const IconImage icon = *parseIconDrawing(squareDrawing());
  TrayAnimation animation;
  IconFrame frame{};
  // Seven frames: -16 + 6 * 3 = 2.
  for (int i = 0; i < 7; ++i) frame = animation.frame(TrayState::Fetching, icon, icon);
  ASSERT_EQ(animation.arrowRow(), 2);
  const std::vector<std::string> want{
      "................................",  // 0
      "................................",
      "..........RR..........RR........",  // 2: the arrow's head, upside down
      "..........RR..........RR........", "....bbbbbbRRRRbbbbbbRRRRbbbb....",
      "....bbbbbbRRRRbbbbbbRRRRbbbb....", "....bbbbbbbbRRRRbbRRRRbbbbbb....",
      "....bbbbbbbbRRRRbbRRRRbbbbbb....", "....bbbbbbbbRRRRRRRRRRbbbbbb....",
      "....bbbbbbbbRRRRRRRRRRbbbbbb....", "....bbbbbbbbbbRRRRRRbbbbbbbb....",
      "....bbbbbbbbbbRRRRRRbbbbbbbb....", "....bbbbbbbbbbRRRRRRbbbbbbbb....",
      "....bbbbbbbbbbRRRRRRbbbbbbbb....", "....bbbbbbbbbbbbRRbbbbbbbbbb....",
      "....bbbbbbbbbbbbRRbbbbbbbbbb....", "....bbbbbbbbbbbbRRbbbbbbbbbb....",
      "....bbbbbbbbbbbbRRbbbbbbbbbb....",  // 17: the arrow's point
      "....bbbbbbbbbbbbbbbbbbbbbbbb....", "....bbbbbbbbbbbbbbbbbbbbbbbb....",
      "....bbbbbbbbbbbbbbbbbbbbbbbb....", "....bbbbbbbbbbbbbbbbbbbbbbbb....",
      "....bbbbbbbbbbbbbbbbbbbbbbbb....", "....bbbbbbbbbbbbbbbbbbbbbbbb....",
      "....bbbbbbbbbbbbbbbbbbbbbbbb....", "....bbbbbbbbbbbbbbbbbbbbbbbb....",
      "....bbbbbbbbbbbbbbbbbbbbbbbb....", "....bbbbbbbbbbbbbbbbbbbbbbbb....",
      "................................", "................................",
      "................................", "................................",
  };
  EXPECT_EQ(picture(frame), want);
}

TEST(TrayFrames, StatesPickTheIconAndTheArrow) {
  EXPECT_EQ(trayState(false, false), TrayState::Idle);
  EXPECT_EQ(trayState(true, false), TrayState::MailWaiting);
  EXPECT_EQ(trayState(false, true), TrayState::Fetching);
  EXPECT_EQ(trayState(true, true), TrayState::FetchingMailWaiting);
  IconImage idle = *parseIconDrawing(squareDrawing());
  IconImage waiting = idle;
  // Only the waiting icon gets an opaque green pixel 0; the idle icon's pixel 0 stays transparent,
  // so frame pixel 0 shows which icon the state chose.
  waiting.colour[0] = 0xFF00FF00u;
  waiting.setTransparent(0, 0, false);
  TrayAnimation animation;
  EXPECT_EQ(animation.frame(TrayState::Idle, idle, waiting)[0], 0u);
  EXPECT_EQ(animation.frame(TrayState::MailWaiting, idle, waiting)[0], 0xFF00FF00u);
}

TEST(TrayFrames, DrawingsThatAreNotWholeAreRefused) {
  const std::string good = squareDrawing();
  EXPECT_TRUE(parseIconDrawing(good));
  // A row is 33 characters with its newline, so cutting 40 drops the last row and part of the one
  // before.
  EXPECT_FALSE(parseIconDrawing(good.substr(0, good.size() - 40)));  // a row short
  std::string unknown = good;
  // The search starts at 30 to pass the legend's b and lands inside the square; z is in no legend.
  unknown[unknown.find('b', 30)] = 'z';
  EXPECT_FALSE(parseIconDrawing(unknown));
  EXPECT_FALSE(parseIconDrawing("b #00GG00\n"));
}

TEST(TrayFrames, WaitingMailIsScannedOnTheFirstAndEvery23rdRefresh) {
  MailWaitingSchedule schedule;
  std::vector<int> scans;
  for (int refresh = 1; refresh <= 50; ++refresh) {
    if (schedule.refresh()) scans.push_back(refresh);
  }
  EXPECT_EQ(scans, (std::vector<int>{1, 24, 47}));

  // An idle refresh stands for 23 and scans each time; moving ones count
  // one each from there.
  MailWaitingSchedule paced;
  // A refresh weighted 23 scans every time; after one, the next refresh weighted 1 still scans and
  // the following 22 do not.
  EXPECT_TRUE(paced.refresh(23));
  EXPECT_TRUE(paced.refresh(23));
  EXPECT_TRUE(paced.refresh(1));
  for (int refresh = 2; refresh <= 23; ++refresh) EXPECT_FALSE(paced.refresh(1)) << refresh;
  EXPECT_TRUE(paced.refresh(23));
}

}  // namespace
}  // namespace qg::uicore
