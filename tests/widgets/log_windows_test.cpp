/*
 * Widget test for the history and protocol log windows on a temporary folder used as program,
 * store and list folder. It writes history summaries and protocol lines with the engine's writers,
 * opens the windows and checks the period list, the row count and the current row.
 */
#include "ui/lists/log_windows.h"

#include <gtest/gtest.h>

#include <QComboBox>

#include "engine/engine_state.h"
#include "engine/history_entry.h"
#include "engine/history_file.h"
#include "engine/protocol_file.h"
#include "text/date_record.h"
#include "unit/test_folder.h"

namespace qg::ui {
namespace {

class LogWindowsTest : public ::testing::Test {
 protected:
  LogWindowsTest() {
    state.paths.setProgramDir(home.root());
    state.paths.setStoreDir(home.root());
    state.paths.setListDir(home.root());
  }

  TestFolder home;
  EngineState state;
  LanguageTable language;
};

// The newest period is shown with its rows newest first and the first row
// current; a window over no period files shows an empty table.
TEST_F(LogWindowsTest, OpenShowsTheNewestPeriodNewestFirst) {
  HistoryWindow emptyHistory(state, language);
  emptyHistory.open();
  EXPECT_EQ(emptyHistory.periods()->count(), 0);
  EXPECT_EQ(emptyHistory.table()->model()->rowCount(), 0);

  HistoryWriter history;
  const std::int64_t now = DateRecord::now().stamp;
  for (int i = 0; i < 3; ++i) {
    MessageSummary message;
    // Message dates fall 1, 2 and 3 billion stamp units before now. Record times fall 180, 120 and
    // 60 million units before now, so the summary written last is the newest.
    message.messageDate = now - std::int64_t{1'000'000'000} * (i + 1);
    message.size = 100 + i;
    message.senderAddress = "s" + std::to_string(i) + "@example.org";
    message.subject = "message " + std::to_string(i);
    ASSERT_EQ(
        history.recordSummary(home.root(), message, 1, now - std::int64_t{60'000'000} * (3 - i)),
        kHistoryRecorded);
  }
  HistoryWindow window(state, language);
  window.open();
  // All three summaries fall into one period, so the list holds one entry, and it is selected.
  EXPECT_EQ(window.periods()->count(), 1);
  EXPECT_EQ(window.periods()->currentIndex(), 0);
  ASSERT_EQ(window.table()->model()->rowCount(), 3);
  EXPECT_EQ(window.table()->currentIndex().row(), 0);

  ProtocolWriter protocol;
  // Two protocol lines give two rows, and the first row is current, as in the history window.
  ASSERT_EQ(protocol.append(home.root(), kProtocolProgramStart, "first", ""), kProtocolAppended);
  ASSERT_EQ(protocol.append(home.root(), kProtocolProgramStart, "second", ""), kProtocolAppended);
  ProtocolWindow protocolWindow(state, language);
  protocolWindow.open();
  EXPECT_EQ(protocolWindow.table()->model()->rowCount(), 2);
  EXPECT_EQ(protocolWindow.table()->currentIndex().row(), 0);
}

}  // namespace
}  // namespace qg::ui
