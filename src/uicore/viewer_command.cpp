/*
 * Decides on each tick what the viewer window does, from the command word in the mailbox and the
 * last command acted upon.
 */
#include "uicore/viewer_command.h"

#include "engine/engine_state.h"

namespace qg {

// SWAP leaves last_ alone, so at the next tick the idle word it writes counts as a change and
// hides, unless idle was already last_. ticks_ keeps counting while the word stays the same, so a
// path that arrives more than ten ticks after the last open or hide opens on its first tick.
ViewerAction ViewerCommandPoller::tick(std::string& mailbox) {
  const std::string_view command = viewerCommandWord(mailbox);
  if (command == last_) {
    ++ticks_;
    return ViewerAction::kNone;
  }
  if (command == kViewerSwap) {
    writeViewerCommand(mailbox, kViewerIdle);
    return ViewerAction::kRelabel;
  }
  if (command == kViewerIdle) {
    last_ = command;
    ticks_ = 0;
    return ViewerAction::kHide;
  }
  if (command == kViewerQuit) {
    acknowledgeViewerQuit(mailbox);
    return ViewerAction::kQuit;
  }
  ++ticks_;
  if (ticks_ <= kViewerOpenDelayTicks) return ViewerAction::kNone;
  last_ = command;
  ticks_ = 0;
  return ViewerAction::kOpen;
}

bool ViewerCommandPoller::settled(const std::string& mailbox) const {
  return ticks_ > kViewerOpenDelayTicks && viewerCommandWord(mailbox) == last_;
}

}  // namespace qg
