#include "platform/event_bell.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace qg::platform {

EventBell::EventBell() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

EventBell::~EventBell() {
  if (fd_ >= 0) ::close(fd_);
}

void EventBell::ring() const {
  if (fd_ < 0) return;
  // Called from signal handlers too: the handler's errno stays as it was.
  const int saved = errno;
  const std::uint64_t one = 1;
  // A full counter (2^64 - 2 rings nobody took) is still a ring: nothing is lost.
  [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
  errno = saved;
}

bool EventBell::take() const {
  if (fd_ < 0) return false;
  std::uint64_t count = 0;
  return ::read(fd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count) && count > 0;
}

bool EventBell::wait(int timeoutMs) const {
  if (fd_ < 0) return false;
  pollfd entry{};
  entry.fd = fd_;
  entry.events = POLLIN;
  // A signal that ends the poll early is no ring; the caller looks again.
  if (::poll(&entry, 1, timeoutMs < 0 ? -1 : timeoutMs) <= 0) return false;
  return take();
}

}  // namespace qg::platform
