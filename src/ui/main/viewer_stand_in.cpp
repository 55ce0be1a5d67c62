/*
 * Keeps the viewer's half of the command buffer answered while no viewer window exists.
 */
#include "ui/main/viewer_stand_in.h"

#include "engine/engine_state.h"

namespace qg::ui {

void ViewerStandIn::poll(std::string& viewerCommand) {
  const std::string_view word = viewerCommandWord(viewerCommand);
  if (word == kViewerSwap) {
    writeViewerCommand(viewerCommand, kViewerIdle);
  } else if (word == kViewerQuit && !viewerHasQuit(viewerCommand)) {
    acknowledgeViewerQuit(viewerCommand);
  }
}

}  // namespace qg::ui
