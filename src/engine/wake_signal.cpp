#include "engine/wake_signal.h"

namespace qg {

void WakeSignal::notify() {
  {
    // Under the lock: a waiter between its test and its sleep holds it, so
    // the new generation reaches it either in the test or as a wake-up.
    const std::lock_guard<std::mutex> lock(mutex_);
    generation_.fetch_add(1, std::memory_order_acq_rel);
  }
  changed_.notify_all();
}

bool WakeSignal::waitPast(Ticket ticket, Deadline deadline) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_until(lock, deadline, [this, ticket] {
    return generation_.load(std::memory_order_acquire) != ticket;
  });
}

}  // namespace qg
