/*
 * Tests summing mail file counts over several box folders and placing the counts panel near the
 * pointer while keeping it on screen.
 */
#include "uicore/mail_counts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/mail_store.h"
#include "test_folder.h"

namespace qg::uicore {
namespace {

// Creates the parent folders, then writes one byte, so only the file name and folder matter to the
// counts.
void touch(const std::string& path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << "x";
}

// Outgoing counts the two .msg files in the OUT folders. Waiting counts box two's IN .msg files
// and skips the .tmp file. The three TMP files give one held and one done, and the third counts as
// neither. Box one alone has no waiting mail.
TEST(MailCounts, CountsAreSummedOverTheBoxesAndWaitingMailStopsAtTheFirst) {
  TestFolder store;
  const std::string one = boxDirectory(store.root(), 1);
  const std::string two = boxDirectory(store.root(), 2);
  touch(one + "/OUT/00000001.msg");
  touch(one + "/TMP/00000001.hdp");
  touch(one + "/TMP/00000002.hd~");
  touch(one + "/TMP/00000003.hd");
  touch(two + "/IN/00000001.msg");
  touch(two + "/IN/00000002.msg");
  touch(two + "/IN/00000003.tmp");
  touch(two + "/OUT/00000004.msg");
  const std::vector<TrayBox> boxes{{1, "one"}, {2, "two"}};
  const MailCounts counts = countMail(store.root(), boxes);
  EXPECT_EQ(counts.outgoing, 2);
  EXPECT_EQ(counts.waiting, 2);
  EXPECT_EQ(counts.held, 1);
  EXPECT_EQ(counts.done, 1);
  EXPECT_TRUE(anyMailWaiting(store.root(), boxes));
  EXPECT_FALSE(anyMailWaiting(store.root(), {{1, "one"}}));
}

TEST(MailCounts, PanelKeepsOnScreenNearTheTopAndTheRightEdge) {
  struct Case {
    int x, y, width;
    PanelPlace want;
  };
  // The panel sits 127 pixels above the pointer (500 - 373). At y = 126 its top would be -1, so it
  // moves to 32 pixels below. Left is capped at width minus 240, so 785 gives 784.
  const Case cases[] = {
      {100, 500, 1024, {100, 373}},  // above the pointer
      {100, 126, 1024, {100, 158}},  // top would be -1: below the pointer
      {100, 127, 1024, {100, 0}},   {784, 500, 1024, {784, 373}},  // 784 + 240 = 1024: still fits
      {785, 500, 1024, {784, 373}},                                // 5 pixels from the right edge
  };
  for (const Case& c : cases) {
    const PanelPlace got = placeCountsPanel(c.x, c.y, c.width);
    EXPECT_EQ(got.left, c.want.left) << c.x << "," << c.y;
    EXPECT_EQ(got.top, c.want.top) << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace qg::uicore
