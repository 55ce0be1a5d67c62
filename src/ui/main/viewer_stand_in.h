// Answers the viewer's side of the command mailbox until the message viewer
// window exists: "SWAP" is taken (the buffer goes back to "NO WIEV") and
// "QUIT" is answered with "_END_". Polled from the event loop's timer.
#pragma once

#include <string>

namespace qg::ui {

class ViewerStandIn {
 public:
  void poll(std::string& viewerCommand);
};

}  // namespace qg::ui
