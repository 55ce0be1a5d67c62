// The polling loop of the workers that look names up only while a
// remote-access connection is active (the DNSBL checker and the address
// validation worker). Runs on the calling worker's thread.
#pragma once

#include <chrono>
#include <functional>

#include "engine/stop_wait.h"
#include "platform/remote_access.h"

namespace qg {

struct OnlinePassTiming {
  std::chrono::milliseconds offline{1000};  // the wait while no connection is active
  // After a round, at most: a flag change or a hand-over (another worker's
  // EngineFlags::wake) ends the wait at once. between follows a pass that
  // left work queued (or was held); idle follows a pass that emptied the
  // queue, whose next request comes with a wake-up: only a file another
  // process queued waits for the idle look.
  std::chrono::milliseconds between{100};
  std::chrono::milliseconds idle{1000};
};

// One processing pass; true when it ended at an empty queue.
using OnlinePass = std::function<bool()>;

// Until the stop flag of wait is set: one pass while remoteAccess is
// connected, otherwise the offline wait; then the wait between rounds (cut
// short by a wake-up).
// Returns once the stop flag has been seen.
void runOnlinePasses(StopWait& wait, const platform::RemoteAccess& remoteAccess,
                     const OnlinePass& pass, OnlinePassTiming timing = {});

}  // namespace qg
