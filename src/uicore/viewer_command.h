// The viewer's side of the viewer command mailbox: read every 100 ms tick
// while a command waits or the delay below runs, it tells the window what to
// do. The same path twice is opened once; a new
// path is acted on only after more than kViewerOpenDelayTicks ticks since
// the last open or hide; "SWAP" relabels and hides at the next tick; "QUIT"
// is answered "_END_". GUI thread only (all writers of the mailbox are there).
#pragma once

#include <string>

namespace qg {

// A path waits until the tick counter exceeds this (11 ticks, 1.1 s).
inline constexpr int kViewerOpenDelayTicks = 10;

enum class ViewerAction {
  kNone,
  kOpen,     // open path()
  kRelabel,  // take the texts of the new language; the mailbox now says "NO WIEV"
  kHide,
  kQuit,  // close for good; the mailbox already holds the answer
};

class ViewerCommandPoller {
 public:
  // One tick: reads the mailbox buffer (the engine's viewerCommand) and
  // writes the viewer's answers into it ("NO WIEV" after "SWAP", "_END_"
  // after "QUIT").
  ViewerAction tick(std::string& mailbox);

  // The path of the last kOpen.
  const std::string& path() const { return last_; }
  // True when the mailbox holds the command last acted upon and its delay
  // has run out: further ticks would change nothing until it is written.
  bool settled(const std::string& mailbox) const;

 private:
  std::string last_;  // the last command acted upon
  int ticks_ = 0;
};

}  // namespace qg
