#include "netsvc/online_passes.h"

namespace qg {

void runOnlinePasses(StopWait& wait, const platform::RemoteAccess& remoteAccess,
                     const OnlinePass& pass, OnlinePassTiming timing) {
  while (!wait.stopRequested()) {
    bool idle = false;
    if (remoteAccess.connected()) {
      idle = pass();
    } else if (!wait.sleepFor(timing.offline)) {
      break;
    }
    // Taken after the pass, whose own flag changes must not end the wait; a
    // request queued from now on does.
    if (!wait.waitForChange(wait.ticket(), idle ? timing.idle : timing.between)) break;
  }
}

}  // namespace qg
