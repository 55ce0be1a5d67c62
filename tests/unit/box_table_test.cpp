/*
 * Tests the BoxTable polling schedule: which entries get marked due by an explicit request or by
 * elapsed time against their poll interval, and how finish clears the mark. Each case starts from
 * threeBoxes and compares the due flags of the first four entries, the fourth entry being unused.
 */
#include "retrieval/box_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace qg {
namespace {

// Times are in microseconds, so kMinute is one minute of them.
constexpr std::int64_t kMinute = kMicrosPerMinute;

// Three boxes checked at minute 0: intervals 0, 1 and 10 minutes, in entries 0 to 2.
BoxTable threeBoxes() {
  BoxTable table;
  const std::uint16_t intervals[] = {0, 1, 10};
  for (std::size_t i = 0; i < 3; ++i) {
    table[i].boxNumber = static_cast<std::uint16_t>(i + 1);
    table[i].pollMinutes = intervals[i];
    // The state value 2 carries no due mark, so no entry starts out due.
    table[i].state = 2;
  }
  return table;
}

std::vector<bool> dueEntries(const BoxTable& table) {
  return {table[0].due(), table[1].due(), table[2].due(), table[3].due()};
}

TEST(BoxTable, DueMarks) {
  struct Case {
    const char* name;
    std::function<void(BoxTable&)> act;
    std::vector<bool> wantDue;
  };
  // markRequested(1) marks every used entry, while markRequested(2 + i) marks entry i alone and
  // does nothing for an empty entry or one past the table; with slack the 1-minute box is due just
  // after half a minute.
  const Case cases[] = {
      {"NothingAtFirst", [](BoxTable&) {}, {false, false, false, false}},
      {"RequestAll", [](BoxTable& t) { t.markRequested(1); }, {true, true, true, false}},
      {"RequestOneEntry", [](BoxTable& t) { t.markRequested(2 + 2); }, {false, false, true, false}},
      {"RequestEmptyEntry",
       [](BoxTable& t) { t.markRequested(2 + 3); },
       {false, false, false, false}},
      {"RequestBeyondTable",
       [](BoxTable& t) { t.markRequested(2 + 256); },
       {false, false, false, false}},
      {"HalfAMinuteEarly",
       [](BoxTable& t) { t.markDueByInterval(kMinute / 2 + 1, kDueSlackMicros); },
       {false, true, false, false}},
      {"NotYetAtHalfAMinute",
       [](BoxTable& t) { t.markDueByInterval(kMinute / 2, kDueSlackMicros); },
       {false, false, false, false}},
      {"IntervalZeroNeverByTime",
       [](BoxTable& t) { t.markDueByInterval(1000 * kMinute, kDueSlackMicros); },
       {false, true, true, false}},
      {"IdleWaitWantsTheFullInterval",
       [](BoxTable& t) {
         // Without slack the interval must be strictly exceeded, and entry 0, with interval 0,
         // never becomes due by time.
         EXPECT_FALSE(t.markIfIntervalPassed(1, kMinute));
         EXPECT_TRUE(t.markIfIntervalPassed(1, kMinute + 1));
         EXPECT_FALSE(t.markIfIntervalPassed(0, 1000 * kMinute));
       },
       {false, true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoxTable table = threeBoxes();
    c.act(table);
    EXPECT_EQ(dueEntries(table), c.wantDue);
    EXPECT_EQ(table.someDue(), c.wantDue[0] || c.wantDue[1] || c.wantDue[2]);
  }
}

// Only the due mark counts, whatever option bits "box.log" field 9 brought.
TEST(BoxTable, OptionBitsAreNoDueMark) {
  BoxTable table = threeBoxes();
  // 8 | 3 sets bits 11 without kDue; finish(2, 0) then clears the mark that entry 2 was just
  // given.
  table[0].state = 8 | 3;
  EXPECT_FALSE(table.someDue());
  table[2].state |= box_state::kDue;
  EXPECT_TRUE(table.someDue());
  table.finish(2, 0);
  EXPECT_FALSE(table.someDue());
}

TEST(BoxTable, FinishKeepsTheOptionBitsAndRestartsTheInterval) {
  BoxTable table = threeBoxes();
  table[1].state = 3 | box_state::kDue;
  // finish drops only kDue, leaving 3, and stamps lastCheck at 5 minutes, so half a minute later
  // the 1-minute box is not due yet.
  table.finish(1, 5 * kMinute);
  EXPECT_EQ(table[1].state, 3);
  EXPECT_EQ(table[1].lastCheck, 5 * kMinute);
  table.markDueByInterval(5 * kMinute + kMinute / 2, kDueSlackMicros);
  EXPECT_FALSE(table[1].due());
}

}  // namespace
}  // namespace qg
