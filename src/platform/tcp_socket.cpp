/*
 * Owns one socket descriptor, non-blocking from creation or adoption, and wraps each socket call
 * in one method. A caller either connects out (beginConnect, then waitFor Writable, then
 * connectError) or listens (listenLoopback, then accept into another TcpSocket). After that it
 * moves data with sendSome, sendFileSome and receiveSome, calling waitFor whenever one reports
 * kWouldBlock. Every method checks fd_ first, so a closed socket reports -1, Failed or 0 instead
 * of touching descriptor -1. EINTR is retried inside each call, so callers never see it.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace qg::platform {

namespace {

bool makeNonBlocking(int fd) {
  int mode = ::fcntl(fd, F_GETFL, 0);
  return mode >= 0 && ::fcntl(fd, F_SETFL, mode | O_NONBLOCK) == 0;
}

}  // namespace

// The result of makeNonBlocking is not checked, so a descriptor whose mode could not be changed is
// still adopted.
TcpSocket::TcpSocket(int fd) : fd_(fd) {
  if (fd_ >= 0) makeNonBlocking(fd_);
}

TcpSocket::~TcpSocket() {
  close();
}

TcpSocket::TcpSocket(TcpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// The self-check matters: without it close() would shut the descriptor that is about to be kept.
TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// Setting fd_ to -1 makes a second close, and the destructor after an explicit close, do nothing.
void TcpSocket::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

ConnectStatus TcpSocket::beginConnect(const std::string& host, int port) {
  close();
  // EINVAL stays the reported error for a bad port or empty host and for a name with no address,
  // since neither path reaches the socket call.
  failedConnect_ = EINVAL;
  if (port <= 0 || port > 65535 || host.empty()) return ConnectStatus::Failed;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr)
    return ConnectStatus::NoAddress;
  sockaddr_in address{};
  // The hints ask for AF_INET only, so the first result is a sockaddr_in and copying sizeof
  // sockaddr_in bytes fits it.
  std::memcpy(&address, found->ai_addr, sizeof address);
  ::freeaddrinfo(found);

  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    failedConnect_ = errno;
    return ConnectStatus::Failed;
  }
  int rc;
  do {
    rc = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  // Cleared before errno is read: an immediate success or an EINPROGRESS connect leaves
  // connectError to ask the socket itself.
  failedConnect_ = 0;
  if (rc == 0) return ConnectStatus::Connected;
  if (errno == EINPROGRESS) return ConnectStatus::InProgress;
  failedConnect_ = errno;
  close();
  return ConnectStatus::Failed;
}

int TcpSocket::connectError() const {
  // After an immediate failure beginConnect has already closed the socket, so the stored errno is
  // all that is left; EBADF means no connect was ever attempted.
  if (fd_ < 0) return failedConnect_ != 0 ? failedConnect_ : EBADF;
  int error = 0;
  socklen_t length = sizeof error;
  // Reading SO_ERROR also clears the socket's pending error, so ask once after the socket turned
  // Writable.
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

bool TcpSocket::listenLoopback(int port, int backlog) {
  close();
  if (port < 0 || port > 65535) return false;
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  int reuse = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_, backlog) != 0) {
    close();
    return false;
  }
  return true;
}

int TcpSocket::localPort() const {
  if (fd_ < 0) return 0;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // This reads back the kernel's choice after listenLoopback(0).
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.sin_family != AF_INET) return 0;
  return ntohs(address.sin_port);
}

AcceptStatus TcpSocket::accept(TcpSocket& out) {
  if (fd_ < 0) return AcceptStatus::Failed;
  for (;;) {
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      // Move-assigning closes whatever out held before, and the new socket is non-blocking and
      // close-on-exec through accept4's flags.
      out = TcpSocket(fd);
      return AcceptStatus::Accepted;
    }
    if (errno == EINTR) continue;
    // A connection that was reset while queued is not an error of the listener.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED)
      return AcceptStatus::WouldBlock;
    return AcceptStatus::Failed;
  }
}

long TcpSocket::sendSome(const void* data, std::size_t size) {
  if (fd_ < 0) return -1;
  for (;;) {
    ssize_t sent = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<long>(sent);
    if (errno == EINTR) continue;
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? kWouldBlock : -1;
  }
}

namespace {

// sendfile has no MSG_NOSIGNAL: while one lives, SIGPIPE is held back from
// this thread, and one that a send to a peer that has gone raised is taken
// back, so that the send only fails (EPIPE), whether or not the process
// ignores the signal.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending belongs to someone else: it is remembered so the destructor leaves
    // it pending.
    pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~PipeSignalHeld() {
    sigset_t pending;
    if (!pendingBefore_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{};
      // A zero timeout makes sigtimedwait take the pending SIGPIPE without waiting; only EINTR
      // repeats it.
      while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    // Restored after the pending signal was taken, so unblocking delivers nothing.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t previous_{};
  bool pendingBefore_ = false;
};

}  // namespace

// A fresh off_t copy of offset is passed on each try, so a retry after EINTR starts at the same
// place; sendfile moves only that copy, never the file's position.
long TcpSocket::sendFileSome(int fileFd, std::int64_t offset, std::size_t size) {
  if (fd_ < 0 || fileFd < 0 || offset < 0) return -1;
  // SIGPIPE stays blocked for the whole loop and is released when held is destroyed on return.
  const PipeSignalHeld held;
  for (;;) {
    off_t at = static_cast<off_t>(offset);
    const ssize_t sent = ::sendfile(fd_, fileFd, &at, size);
    if (sent >= 0) return static_cast<long>(sent);
    if (errno == EINTR) continue;
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? kWouldBlock : -1;
  }
}

long TcpSocket::receiveSome(void* buffer, std::size_t size) {
  if (fd_ < 0) return -1;
  for (;;) {
    ssize_t got = ::recv(fd_, buffer, size, 0);
    if (got >= 0) return static_cast<long>(got);
    if (errno == EINTR) continue;
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? kWouldBlock : -1;
  }
}

void TcpSocket::shutdownSend() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

WaitResult TcpSocket::waitFor(SocketEvent event, int timeoutMs) const {
  return waitFor(event, timeoutMs, -1);
}

WaitResult TcpSocket::waitFor(SocketEvent event, int timeoutMs, int wakeFd) const {
  if (fd_ < 0) return WaitResult::Failed;
  std::array<pollfd, 2> entries{};
  entries[0].fd = fd_;
  entries[0].events = event == SocketEvent::Readable ? POLLIN : POLLOUT;
  // Two entries are always filled, but count decides whether poll sees the second one.
  entries[1].fd = wakeFd;  // poll() passes over a negative descriptor
  entries[1].events = POLLIN;
  const nfds_t count = wakeFd >= 0 ? 2 : 1;
  // A negative timeout becomes 0: one check without waiting, not an endless wait.
  int rc = ::poll(entries.data(), count, timeoutMs < 0 ? 0 : timeoutMs);
  // Only the socket's own entry counts as ready; POLLERR or POLLHUP give Ready so the next call
  // reports the error, while POLLNVAL (descriptor not open) gives Failed.
  if (rc > 0 && entries[0].revents != 0) {
    return (entries[0].revents & POLLNVAL) ? WaitResult::Failed : WaitResult::Ready;
  }
  // A wake on wakeFd alone, a plain timeout and an interrupted poll all give TimedOut.
  if (rc >= 0 || errno == EINTR) return WaitResult::TimedOut;
  return WaitResult::Failed;
}

bool TcpSocket::makePair(TcpSocket& first, TcpSocket& second) {
  int fds[2];
  // AF_UNIX, not TCP: beginConnect, listenLoopback and localPort do not apply to these; the
  // constructor makes both non-blocking.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  first = TcpSocket(fds[0]);
  second = TcpSocket(fds[1]);
  return true;
}

}  // namespace qg::platform
