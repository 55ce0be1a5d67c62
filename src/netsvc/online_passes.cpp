#include "netsvc/online_passes.h"

namespace qg {

void runOnlinePasses(StopWait& wait, const platform::RemoteAccess& remoteAccess,
                     const std::function<void()>& pass, OnlinePassTiming timing) {
  while (!wait.stopRequested()) {
    if (remoteAccess.connected()) {
      pass();
    } else if (!wait.sleepFor(timing.offline)) {
      break;
    }
    // Taken after the pass, whose own flag changes must not end the wait; a
    // request queued from now on does.
    if (!wait.waitForChange(wait.ticket(), timing.between)) break;
  }
}

}  // namespace qg
