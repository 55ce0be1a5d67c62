/*
 * Tests how box 2's staging slots and IN and OUT messages are listed as rows, filled from their
 * headers, and changed by user actions. StoreBench creates the box folders; stage writes a slot
 * file made of a formatted staging line followed by header text, and message writes a complete
 * .msg file. rows lists the box without reading headers, the fill calls then read each file and
 * drop rows that are expired or unreadable, and applyMessageAction renames slot files between
 * states and rewrites their staging line, which line reads back.
 */
#include "engine/message_list.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/file_primitives.h"
#include "engine/mail_store.h"
#include "engine/staging_line.h"
#include "test_files.h"
#include "test_folder.h"

namespace qg {
namespace {

// This fixed clock decides expiry: stamps above kNow are kept and kNow - 1 counts as expired.
constexpr std::int64_t kNow = 1'000'000;
constexpr int kBox = 2;

struct StoreBench {
  TestFolder folder;
  // boxDir is initialized after folder because it is declared after it, so folder.root() is
  // already set.
  std::string boxDir = boxDirectory(folder.root(), kBox);

  StoreBench() {
    for (const char* sub : {"TMP", "IN", "OUT"}) {
      std::filesystem::create_directories(boxDir + "/" + sub);
    }
  }
  std::string stage(int n, SlotState state, std::int64_t stamp, std::uint32_t flags,
                    const std::string& subject) {
    StagingLine line;
    line.stamp = stamp;
    // The size 4000 + n lets a row's size identify its slot; for example, slot 1 lists as 4001.
    line.size = 4000 + static_cast<std::uint32_t>(n);
    line.flags = flags;
    const StagingLineBytes bytes = formatStagingLine(line);
    const std::string path = slotFilePath(boxDir, n, state);
    writeFile(path, std::string(bytes.begin(), bytes.end()) + headers(subject));
    return path;
  }
  std::string message(const char* folder, int n, const std::string& subject) {
    char name[16];
    // Eight zero-padded digits match the names that messagePath builds.
    std::snprintf(name, sizeof name, "/%08d.msg", n);
    const std::string path = boxDir + "/" + folder + name;
    writeFile(path, headers(subject) + "\r\nbody\r\n");
    return path;
  }
  static std::string headers(const std::string& subject) {
    return "From: Ann <ann@example.org>\r\nTo: me@example.com\r\nSubject: " + subject +
           "\r\nDate: Tue, 1 Dec 2026 10:00:00 +0000\r\n";
  }
  std::vector<MessageRow> rows() const {
    std::vector<MessageRow> listed;
    listBoxMessages(folder.root(), kBox, 0, listed);
    return listed;
  }
  // Returns nullopt when no file exists under that state, so a test can check which state a slot
  // ended up in.
  std::optional<StagingLine> line(int n, SlotState state) const {
    FileHandle file;
    if (!openExisting(slotFilePath(boxDir, n, state), file)) return std::nullopt;
    return readStagingLine(file);
  }
};

TEST(MessageList, RowsOfAllFourKindsWithExpiredOnesDropped) {
  StoreBench store;
  store.stage(1, SlotState::Finished, kNow + 10, staging::kSpam, "finished");
  store.stage(2, SlotState::Finished, kNow - 1, staging::kSpam, "expired");
  store.stage(3, SlotState::Held, kNow + 10, staging::kUndetermined, "held");
  store.stage(4, SlotState::UserDecision, kNow + 10, 516, "held again");
  store.stage(5, SlotState::Classified, kNow + 10, staging::kNotSpam, "not listed");
  writeFile(slotFilePath(store.boxDir, 6, SlotState::Held), "no record line\r\n");
  store.message("IN", 0, "waiting");
  store.message("OUT", 3, "outgoing");

  // Seven rows are listed: slots 1, 2, 3, 4 and 6, IN 0 and OUT 3. The Classified slot 5 is not
  // listed, and the fill then drops expired slot 2 and slot 6, which has no record line.
  std::vector<MessageRow> rows = store.rows();
  std::vector<std::string> kept;
  for (MessageRow& row : rows) {
    if (fillMessageRow(row, kNow)) kept.push_back(row.subject);
  }
  EXPECT_EQ(kept,
            (std::vector<std::string>{"finished", "held", "held again", "waiting", "outgoing"}));
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0].category, MessageCategory::Finished);
  EXPECT_EQ(rows[0].size, 4001u);
  EXPECT_EQ(rows[0].stamp, kNow + 10);
  EXPECT_NE(rows[0].date, 0);
  EXPECT_EQ(rows[0].from, "Ann <ann@example.org>");
  EXPECT_EQ(rows[5].category, MessageCategory::Waiting);
  // A waiting IN message has no staging line, so its stamp is taken from its Date.
  EXPECT_EQ(rows[5].stamp, rows[5].date);
  EXPECT_EQ(rows[6].category, MessageCategory::Outgoing);
  EXPECT_EQ(rows[6].number, 3);
}

TEST(MessageList, ATryOnAHeldFileSaysBusyAndKeepsTheRow) {
  StoreBench store;
  store.stage(1, SlotState::Held, kNow + 10, staging::kUndetermined, "held");
  std::vector<MessageRow> rows = store.rows();
  ASSERT_EQ(rows.size(), 1u);
  {
    FileHandle holder;  // a worker holding the staging file
    ASSERT_TRUE(openExisting(rows[0].path, holder));
    // While another handle holds the file, the attempt reports Busy and leaves the row unfilled;
    // once the holder closes at the end of the block, the same row fills.
    EXPECT_EQ(tryFillMessageRow(rows[0], kNow), RowFill::Busy);
    EXPECT_FALSE(rows[0].filled);
  }
  EXPECT_EQ(tryFillMessageRow(rows[0], kNow), RowFill::Filled);
  EXPECT_EQ(rows[0].subject, "held");
  MessageRow gone = rows[0];
  gone.path += ".gone";
  // A path that no longer names a file drops the row instead of reporting Busy.
  EXPECT_EQ(tryFillMessageRow(gone, kNow), RowFill::Dropped);
}

TEST(MessageList, ActionsRenameAndKeepTheWholeMessageBit) {
  StoreBench store;
  const std::uint32_t whole = staging::kWholeMessage;
  store.stage(1, SlotState::Finished, kNow + 10, staging::kSpam | whole | 0x14000, "a");
  store.stage(2, SlotState::Held, kNow + 10, staging::kUndetermined | whole, "b");
  store.stage(3, SlotState::Finished, kNow + 10, staging::kNotSpam, "c");
  store.stage(4, SlotState::Held, kNow + 10, staging::kUndetermined, "d");
  store.message("IN", 0, "waiting");
  std::vector<MessageRow> rows = store.rows();
  ASSERT_EQ(rows.size(), 5u);  // 1 and 3 finished, 2 and 4 held, IN 0

  struct Case {
    std::size_t row;
    MessageAction action;
    ActionResult result;
    int slot;
    SlotState state;
    std::uint32_t flags;
    std::int64_t stamp;
  };
  // The cases run in order and each acts on the current file. HoldAgain on slot 1 moves it to
  // UserDecision, resets the stamp to kNow and keeps only the whole-message bit from the old
  // flags, dropping 0x14000. Release on a held slot keeps its stamp, and Withhold on a finished
  // slot restamps it. The refused HoldAgain on slot 4 leaves its file Held, so the later Release
  // can still find it.
  const Case cases[] = {
      {0, MessageAction::HoldAgain, ActionResult::Done, 1, SlotState::UserDecision, 516 | whole,
       kNow},
      {2, MessageAction::Release, ActionResult::Done, 2, SlotState::Classified,
       staging::kNotSpam | whole, kNow + 10},
      {1, MessageAction::Withhold, ActionResult::Done, 3, SlotState::Finished, staging::kSpam,
       kNow},
      {3, MessageAction::HoldAgain, ActionResult::NotAllowed, 4, SlotState::Held,
       staging::kUndetermined, kNow + 10},
      {3, MessageAction::Release, ActionResult::Done, 4, SlotState::Classified, staging::kNotSpam,
       kNow + 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    EXPECT_EQ(applyMessageAction(rows[c.row], c.action, kNow), c.result);
    const std::optional<StagingLine> line = store.line(c.slot, c.state);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->flags, c.flags);
    EXPECT_EQ(line->stamp, c.stamp);
  }
  // The file is gone now: the command is refused, nothing is created.
  EXPECT_EQ(applyMessageAction(rows[0], MessageAction::Release, kNow), ActionResult::Gone);
  EXPECT_FALSE(fileExists(slotFilePath(store.boxDir, 1, SlotState::Classified)));
  // IN and OUT messages are deleted; they cannot be released.
  EXPECT_EQ(applyMessageAction(rows[4], MessageAction::Release, kNow), ActionResult::NotAllowed);
  EXPECT_EQ(applyMessageAction(rows[4], MessageAction::Withhold, kNow), ActionResult::Done);
  EXPECT_FALSE(fileExists(rows[4].path));
}

}  // namespace
}  // namespace qg
