// A doorbell for a thread that sleeps in poll(): an eventfd that counts rings
// until the sleeper takes them. Any thread may ring it, and so may a signal
// handler (a ring is one write). A ring before the sleep is kept, so a ring
// that falls between a look for work and the sleep is never lost.
#pragma once

namespace qg::platform {

class EventBell {
 public:
  EventBell();
  ~EventBell();
  EventBell(const EventBell&) = delete;
  EventBell& operator=(const EventBell&) = delete;

  // False when no eventfd could be made; a sleeper then falls back to timed
  // looks.
  bool valid() const { return fd_ >= 0; }
  // The file descriptor to poll() for readability beside other descriptors.
  int fd() const { return fd_; }
  // Adds a ring. Async-signal-safe.
  void ring() const;
  // Takes every ring so far; true when there was one.
  bool take() const;
  // Sleeps until a ring or for timeoutMs (a negative value: without limit),
  // then takes the rings. True when rung.
  bool wait(int timeoutMs) const;

 private:
  int fd_ = -1;
};

}  // namespace qg::platform
