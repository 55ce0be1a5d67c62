#include "engine/wake_signal.h"

#include <algorithm>

namespace qg {

void WakeSignal::notify() {
  {
    // Under the lock: a waiter between its test and its sleep holds it, so
    // the new generation reaches it either in the test or as a wake-up.
    const std::lock_guard<std::mutex> lock(mutex_);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    for (const platform::EventBell* bell : bells_) bell->ring();
  }
  changed_.notify_all();
  if (next_ != nullptr) next_->notify();
}

bool WakeSignal::waitPast(Ticket ticket, Deadline deadline) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_until(lock, deadline, [this, ticket] {
    return generation_.load(std::memory_order_acquire) != ticket;
  });
}

WakeSignal::BellHook::BellHook(const WakeSignal& signal, const platform::EventBell& bell)
    : signal_(signal), bell_(bell) {
  const std::lock_guard<std::mutex> lock(signal_.mutex_);
  signal_.bells_.push_back(&bell_);
}

WakeSignal::BellHook::~BellHook() {
  const std::lock_guard<std::mutex> lock(signal_.mutex_);
  auto& bells = signal_.bells_;
  bells.erase(std::find(bells.begin(), bells.end(), &bell_));
}

}  // namespace qg
