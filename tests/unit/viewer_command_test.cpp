// The viewer's command mailbox poller, tick by tick.
#include "uicore/viewer_command.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/engine_state.h"

namespace qg {
namespace {

struct Step {
  const char* write;  // written into the mailbox before the tick, or nullptr
  int ticks;          // ticks to run
  ViewerAction last;  // action of the last of them
  int acted;          // actions other than kNone among them
};

void run(const std::vector<Step>& steps) {
  std::string mailbox(512, '\0');
  ViewerCommandPoller poller;
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(index++);
    if (step.write) writeViewerCommand(mailbox, step.write);
    ViewerAction action = ViewerAction::kNone;
    int acted = 0;
    for (int i = 0; i < step.ticks; ++i) {
      action = poller.tick(mailbox);
      if (action != ViewerAction::kNone) ++acted;
    }
    EXPECT_EQ(action, step.last);
    EXPECT_EQ(acted, step.acted);
  }
}

TEST(ViewerCommand, SamePathOpensOnceAfterElevenTicks) {
  run({
      {"NO WIEV", 1, ViewerAction::kHide, 1},
      {"/m/1.msg", 10, ViewerAction::kNone, 0},
      {nullptr, 1, ViewerAction::kOpen, 1},
      {nullptr, 50, ViewerAction::kNone, 0},    // the same path stays: opened once
      {"/m/2.msg", 1, ViewerAction::kOpen, 1},  // long enough since the last open
      {"/m/3.msg", 10, ViewerAction::kNone, 0},
      {nullptr, 1, ViewerAction::kOpen, 1},
  });
}

TEST(ViewerCommand, SwapHidesAtTheNextTickAndQuitAnswers) {
  run({
      {"/m/1.msg", 11, ViewerAction::kOpen, 1},
      {"SWAP", 1, ViewerAction::kRelabel, 1},
      {nullptr, 1, ViewerAction::kHide, 1},  // the mailbox now says "NO WIEV"
      {nullptr, 5, ViewerAction::kNone, 0},
  });
  std::string mailbox(512, '\0');
  ViewerCommandPoller poller;
  writeViewerCommand(mailbox, "SWAP");
  EXPECT_EQ(poller.tick(mailbox), ViewerAction::kRelabel);
  EXPECT_EQ(viewerCommandWord(mailbox), "NO WIEV");
  writeViewerCommand(mailbox, "QUIT");
  EXPECT_FALSE(viewerHasQuit(mailbox));
  EXPECT_EQ(poller.tick(mailbox), ViewerAction::kQuit);
  EXPECT_TRUE(viewerHasQuit(mailbox));
  EXPECT_EQ(mailbox.substr(0, 10), std::string("QUIT\0_END_", 10));
}

}  // namespace
}  // namespace qg
