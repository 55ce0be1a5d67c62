// A wake-up call between threads: the engine's answer to "wake me when there
// may be work". A producer calls notify() after its last step (the rename
// that hands a file over, a flag word changed); a waiting worker takes a
// ticket before it looks for work and, finding none, sleeps with that ticket
// until a notify after it or its deadline. A notify that falls between the
// look and the sleep is therefore never lost. Safe to use from any thread.
//
// A wake-up only shortens a wait: every waiter still looks again when its
// deadline comes, so work whose producer died between its write and its
// notify is found by that look.
//
// Two kinds of sleeper besides waitPast: a signal may pass every notify on to
// another one (passOnTo), so that a thread sleeping on the other wakes for
// both; and a thread that sleeps in poll() hangs a doorbell on the signal
// (BellHook), rung at every notify.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/event_bell.h"

namespace qg {

class WakeSignal {
 public:
  using Ticket = std::uint64_t;
  using Deadline = std::chrono::steady_clock::time_point;

  // The current generation: take it before looking for work.
  Ticket ticket() const { return generation_.load(std::memory_order_acquire); }
  // The same: the number of notifies so far, for a waiter that remembers the
  // count it has seen.
  std::uint64_t count() const { return ticket(); }
  // Starts a new generation and wakes every waiter.
  void notify();
  // Sleeps until a notify after ticket or until deadline. True when woken
  // (at once when a notify came after ticket), false when the deadline passed.
  bool waitPast(Ticket ticket, Deadline deadline) const;

  // Every notify from now on also notifies next. Set up before the threads
  // that notify start; next outlives this signal's notifies.
  void passOnTo(WakeSignal& next) { next_ = &next; }
  // True when the notifies of this signal reach other.
  bool passesOnTo(const WakeSignal& other) const { return next_ == &other; }

  // Rings bell at every notify while the hook lives.
  class BellHook {
   public:
    BellHook(const WakeSignal& signal, const platform::EventBell& bell);
    ~BellHook();
    BellHook(const BellHook&) = delete;
    BellHook& operator=(const BellHook&) = delete;

   private:
    const WakeSignal& signal_;
    const platform::EventBell& bell_;
  };

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::atomic<Ticket> generation_{0};
  WakeSignal* next_ = nullptr;
  // Under mutex_: rung inside the lock, so a hook never outlives its bell's ring.
  mutable std::vector<const platform::EventBell*> bells_;
};

}  // namespace qg
