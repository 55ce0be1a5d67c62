/*
 * Widget tests for the quarantine, notice and message-list windows, each run on a temporary folder
 * serving as program, store and list folder. The fixture marks the viewer idle and the engine
 * running. stage writes a staging line plus a short mail into a slot file of box 1 and returns its
 * path. The tests feed the windows through the files the engine uses: quarantine records, the
 * notice queue and box slot files. They drive poll or fillSome by hand and check what the windows
 * write back.
 */
#include "ui/lists/decision_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "classify/quarantine_list.h"
#include "classify/verdict.h"
#include "engine/engine_state.h"
#include "engine/mail_store.h"
#include "engine/new_mail_sound.h"
#include "engine/staging_line.h"
#include "engine/work_queue.h"
#include "unit/test_folder.h"

namespace qg::ui {
namespace {

// Creates the parent folders first, so slot files can go into box folders that do not exist yet.
void writeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty vector.
std::vector<std::uint8_t> fileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class DecisionWindowsTest : public ::testing::Test {
 protected:
  DecisionWindowsTest() {
    state.paths.setProgramDir(home.root());
    state.paths.setStoreDir(home.root());
    state.paths.setListDir(home.root());
    writeViewerCommand(state.paths.viewerCommand, kViewerIdle);
    // A poll hides the windows when this flag is 0, as the notice test shows, so it is set before
    // any test runs.
    state.flags.set(flag::kEngineRunning, 1);
  }

  std::string stage(int slot, SlotState slotState, std::uint32_t flags) {
    StagingLine line;
    line.stamp = std::numeric_limits<std::int64_t>::max() / 2;
    line.size = 100;
    line.flags = flags;
    // The slot file is the formatted staging line followed by a minimal CRLF header block. Its
    // subject names the slot, so rows can be told apart.
    const StagingLineBytes bytes = formatStagingLine(line);
    const std::string path = slotFilePath(boxDirectory(home.root(), 1), slot, slotState);
    writeFile(path, std::string(bytes.begin(), bytes.end()) +
                        "From: Ann <ann@example.org>\r\nSubject: slot " + std::to_string(slot) +
                        "\r\n\r\n");
    return path;
  }

  TestFolder home;
  EngineState state;
  LanguageTable language;
};

// Quarantined mail opens the window by itself without taking the focus; a
// duplicate record is not shown twice; the user's verdict lands in zap.inf
// with the release mark, and the empty window hides.
TEST_F(DecisionWindowsTest, QuarantineWindowShowsItselfAndAppliesTheVerdict) {
  QuarantineWindow window(state, language);
  window.poll();
  EXPECT_FALSE(window.isVisible());

  QuarantineRecord record;
  record.key = 0x00010003;
  record.verdict = verdict::kSpam | verdict::kQuarantine | verdict::kMarkSubject;
  record.from = "Ann <ann@example.org>";
  record.subject = "slot 3";
  record.path = stage(3, SlotState::Quarantined, record.verdict);
  appendQuarantineRecord(home.root(), record);
  // The same record is appended twice; the window must still show a single row.
  appendQuarantineRecord(home.root(), record);
  window.poll();
  EXPECT_TRUE(window.isVisible());
  // The window shows itself without activation, so it does not take the focus from whatever window
  // the user is in.
  EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_FALSE(window.isActiveWindow());
  EXPECT_EQ(window.table()->model()->rowCount(), 1);

  // With verdict button 0 checked, applying turns the stored verdict into not-spam plus
  // quarantine, and the subject mark bit is gone.
  window.table()->setCurrentIndex(window.table()->model()->index(0, 7));
  window.verdictButton(0)->setChecked(true);
  window.applyVerdict();
  EXPECT_FALSE(window.isVisible());
  // zap.inf gets two records. The first carries the new verdict and the release flag; the second
  // carries the neutralised flag without release.
  const std::vector<std::uint8_t> bytes = fileBytes(home.path("zap.inf"));
  std::size_t used = 0;
  const auto first = decodeQuarantineRecord(bytes, used);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->verdict, verdict::kNotSpam | verdict::kQuarantine);
  EXPECT_NE(first->flags & kQuarantineRelease, 0);
  const auto second = decodeQuarantineRecord(std::span(bytes).subspan(used), used);
  ASSERT_TRUE(second);
  EXPECT_NE(second->flags & kQuarantineNeutralised, 0);
  EXPECT_EQ(second->flags & kQuarantineRelease, 0);
}

TEST_F(DecisionWindowsTest, NoticeWindowTakesNewMailWithoutTheFocus) {
  NoticeWindow window(state, language);
  // Two notices of different categories: the spam one lands on page 0 and the not-spam one on page
  // 2.
  queueAppend(home.path(std::string(kNoticeQueueName)),
              noticeRecord(staging::kSpam, 0x00010001, 10, 61, "A <a@x.org>", "me", "first"));
  queueAppend(home.path(std::string(kNoticeQueueName)),
              noticeRecord(staging::kNotSpam, 0x00010002, 20, 62, "B <b@x.org>", "me", "second"));
  window.poll();
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isActiveWindow());
  EXPECT_EQ(window.pages().pages[0].size(), 1u);
  EXPECT_EQ(window.pages().pages[2].size(), 1u);
  // Removing the shown spam notices rewrites the queue file without that record.
  window.removeShown(NoticeCategory::Spam);
  // The file keeps only the record not removed.
  std::size_t used = 0;
  const std::vector<std::uint8_t> bytes = fileBytes(home.path(std::string(kNoticeQueueName)));
  const auto left = decodeNoticeEntry(bytes, used);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->subject, "second");
  // The decoder used up the whole file, so exactly one record remains.
  EXPECT_EQ(used, bytes.size());
  // The engine stopped (the setup wizard runs): the window hides.
  state.flags.set(flag::kEngineRunning, 0);
  window.poll();
  EXPECT_FALSE(window.isVisible());
}

TEST_F(DecisionWindowsTest, HelpKeyAsksForTheHelpPage) {
  QuarantineWindow window(state, language);
  // The spy counts emissions of helpRequested. F1 is sent only after the window is reported
  // active, and exactly one request is expected.
  QSignalSpy help(&window, &ListWindow::helpRequested);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(&window, Qt::Key_F1);
  EXPECT_EQ(help.count(), 1);
}

TEST_F(DecisionWindowsTest, MessageListAsksBeforeDeletingAndReleasesHeldMail) {
  // Box 1 gets one held staging slot, slot 2, and one plain message in its IN folder.
  const std::string held =
      stage(2, SlotState::Held, staging::kUndetermined | staging::kWholeMessage);
  const std::string in = boxDirectory(home.root(), 1) + "/IN/00000000.msg";
  writeFile(in, "From: B <b@x.org>\r\nSubject: waiting\r\n\r\nbody\r\n");
  MessageListWindow window(state, language);
  int asked = 0;
  // The confirm callback counts each question and always answers no, so nothing may be deleted.
  window.setConfirm([&](QWidget*, const QString&) {
    ++asked;
    return false;
  });
  window.open({{1, "box"}});
  // fillSome loads rows in steps and is called until it returns false.
  while (window.fillSome()) {
  }
  ASSERT_EQ(window.table()->model()->rowCount(), 2);
  // Row order is not assumed: the loop looks for the row whose Release button is enabled, which is
  // the held message.
  for (int row = 0; row < 2; ++row) {
    window.table()->setCurrentIndex(window.table()->model()->index(row, 8));
    if (window.releaseButton()->isEnabled()) {
      // Release moves slot 2 from the held to the classified state: the new path exists and the
      // held file is gone.
      window.runAction(MessageAction::Release);
      EXPECT_TRUE(std::filesystem::exists(
          slotFilePath(boxDirectory(home.root(), 1), 2, SlotState::Classified)));
      EXPECT_FALSE(std::filesystem::exists(held));
      break;
    }
  }
  window.table()->setCurrentIndex(window.table()->model()->index(0, 8));
  EXPECT_FALSE(window.releaseButton()->isEnabled());  // the IN message is left
  // Withhold asks once through the confirm callback, and the no answer leaves the IN file in
  // place.
  window.runAction(MessageAction::Withhold);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(std::filesystem::exists(in));  // the user said no
}

}  // namespace
}  // namespace qg::ui
