// A wake-up call for a worker that otherwise waits for a period: writers on
// any thread notify() when they have left work for it, and the worker, which
// remembers the count it has seen, ends its wait when the count has moved.
// Owned by the engine state; notify and count are safe from every thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace qg {

class WakeSignal {
 public:
  void notify() { count_.fetch_add(1, std::memory_order_release); }
  std::uint64_t count() const { return count_.load(std::memory_order_acquire); }

 private:
  std::atomic<std::uint64_t> count_{0};
};

}  // namespace qg
