#include "engine/stop_wait.h"

#include <algorithm>
#include <utility>

#include "platform/file.h"

namespace qg {

WorkerClock WorkerClock::system() {
  return {[] { return std::chrono::steady_clock::now(); },
          [](std::chrono::milliseconds duration) {
            platform::sleepMilliseconds(static_cast<unsigned>(
                std::max<long long>(0, static_cast<long long>(duration.count()))));
          },
          true};
}

StopWait::StopWait(const EngineFlags& flags, int stopFlag, WorkerClock clock,
                   std::chrono::milliseconds step)
    : flags_(flags),
      stopFlag_(stopFlag),
      clock_(std::move(clock)),
      step_(std::max(step, std::chrono::milliseconds(1))) {}

bool StopWait::until(WorkerTime deadline) {
  for (;;) {
    // Taken before the look at the stop flag: a stop set after the look ends the sleep.
    const WakeSignal::Ticket ticket = flags_.changeTicket();
    if (stopRequested()) return false;
    const WorkerTime now = clock_.now();
    if (now >= deadline) return true;
    if (clock_.realTime) {
      sleepForChange(ticket, deadline);
      continue;
    }
    // Rounded up, so the last step does not fall short of the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    clock_.sleep(std::min(step_, left));
  }
}

bool StopWait::untilWoken(WorkerTime deadline, const WakeSignal& wake, std::uint64_t seen) {
  const bool passedOn = flags_.wokenBy(wake);
  for (;;) {
    const WakeSignal::Ticket ticket = flags_.changeTicket();
    if (stopRequested()) return false;
    if (wake.count() != seen) return true;
    const WorkerTime now = clock_.now();
    if (now >= deadline) return true;
    // One sleep for the stop flag and wake alike: wake's notifies reach the flags.
    if (clock_.realTime && passedOn) {
      sleepForChange(ticket, deadline);
      continue;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    const auto step = std::min(step_, left);
    // On the real clock a notify ends the step at once.
    if (clock_.realTime) {
      wake.waitPast(seen, std::chrono::steady_clock::now() + step);
    } else {
      clock_.sleep(step);
    }
  }
}

bool StopWait::sleepFor(std::chrono::milliseconds duration) {
  return until(clock_.now() + duration);
}

bool StopWait::waitForChange(WakeSignal::Ticket ticket, std::chrono::milliseconds longest) {
  if (!clock_.realTime) return sleepFor(longest);
  if (stopRequested()) return false;
  flags_.waitForChange(ticket, std::chrono::steady_clock::now() + longest);
  return !stopRequested();
}

void StopWait::sleepForChange(WakeSignal::Ticket ticket, WorkerTime deadline) const {
  // The real clock is the steady clock: the deadline is one of its times.
  flags_.waitForChange(ticket, deadline);
}

}  // namespace qg
