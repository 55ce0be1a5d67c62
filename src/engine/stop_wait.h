// Waits of a worker thread that end early when the worker's stop flag is set,
// on a clock and a sleep that tests replace with their own. Each worker owns
// its StopWait and uses it on its own thread only.
#pragma once

#include <chrono>
#include <functional>

#include "engine/engine_state.h"
#include "engine/wake_signal.h"

namespace qg {

using WorkerTime = std::chrono::steady_clock::time_point;

// The time source of a worker; system() is the steady clock and a real sleep.
struct WorkerClock {
  std::function<WorkerTime()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
  // True for the real clock: waitForChange may then sleep on the engine's
  // change signal. A test's clock keeps sleeping through its own sleep.
  bool realTime = false;

  static WorkerClock system();
};

class StopWait {
 public:
  // On the real clock every wait sleeps on the flags' change signal, which a
  // stop request wakes at once: it sleeps until its deadline, not in steps.
  // A test's clock sleeps through its own sleep in steps of at most step,
  // with a look at stopFlag before each one.
  StopWait(const EngineFlags& flags, int stopFlag, WorkerClock clock = WorkerClock::system(),
           std::chrono::milliseconds step = std::chrono::milliseconds(50));

  bool stopRequested() const { return flags_.get(stopFlag_) != 0; }
  WorkerTime now() const { return clock_.now(); }

  // Sleeps until deadline. True when it has passed; false as soon as the stop
  // flag is seen (also when it was already set and the deadline had passed).
  bool until(WorkerTime deadline);
  // Sleeps until deadline or until wake's count differs from seen (a writer
  // left work). True when either happened; false as soon as the stop flag is
  // seen. On the real clock wake must pass its notifies on to the flags
  // (EngineFlags::passOnWakes, as EngineState::outgoingMail does); otherwise
  // the sleep is cut into steps to look at wake.
  bool untilWoken(WorkerTime deadline, const WakeSignal& wake, std::uint64_t seen);
  // Sleeps for duration; the same results.
  bool sleepFor(std::chrono::milliseconds duration);

  // Take the ticket before looking for work; with it, waitForChange sleeps
  // until a flag word changes or a producer calls EngineFlags::wake after
  // the ticket was taken, or for longest at most. False when the stop flag
  // ended the wait (its change wakes the sleep at once), true otherwise.
  // With a test clock it sleeps for longest through the clock.
  WakeSignal::Ticket ticket() const { return flags_.changeTicket(); }
  bool waitForChange(WakeSignal::Ticket ticket, std::chrono::milliseconds longest);

 private:
  const EngineFlags& flags_;
  int stopFlag_;
  WorkerClock clock_;
  std::chrono::milliseconds step_;

  // Sleeps on the flags' change signal until deadline or a change after
  // ticket.
  void sleepForChange(WakeSignal::Ticket ticket, WorkerTime deadline) const;
};

}  // namespace qg
