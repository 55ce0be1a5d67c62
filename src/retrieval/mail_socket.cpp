/*
 * Wraps a platform TCP socket, and an optional TLS session on it, in calls that run under a
 * deadline and a stop test. Every call except close and listenLoopback first claims the busy flag
 * through BusyGuard, so a second concurrent call fails with InProgress instead of sharing the
 * descriptor. The I/O calls then start a deadline and loop over non-blocking steps, waiting in
 * wait between them. Failures are kept in lastError_ and systemError_, which socketReason turns
 * into short texts. startTls needs an open socket from connect, and sendFile works only without
 * TLS.
 */
#include "retrieval/mail_socket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qg {

namespace {

// Marks the socket busy for one call; a second call finds it taken.
class BusyGuard {
 public:
  // exchange returns the old value, so only the call that found false owns the flag, and only that
  // call clears it in the destructor.
  explicit BusyGuard(std::atomic<bool>& busy) : busy_(busy) {
    taken_ = !busy_.exchange(true, std::memory_order_acq_rel);
  }
  ~BusyGuard() {
    if (taken_) busy_.store(false, std::memory_order_release);
  }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  bool taken() const { return taken_; }

 private:
  std::atomic<bool>& busy_;
  bool taken_ = false;
};

}  // namespace

// A positive timeoutMilliseconds takes precedence; otherwise timeoutSeconds is used, with negative
// values counted as 0, which makes the next wait time out at once. Clearing lastError_ here means
// each call reports only its own failure.
void MailSocket::startDeadline() {
  deadline_ = Clock::now() +
              (timeoutMilliseconds > 0
                   ? std::chrono::milliseconds(timeoutMilliseconds)
                   : std::chrono::milliseconds(std::chrono::seconds(std::max(timeoutSeconds, 0))));
  lastError_.store(SocketError::None, std::memory_order_relaxed);
}

bool MailSocket::stopRequested() const {
  return stopTest && stopTest();
}

// true means carry on; a stop records Interrupted and gives false.
bool MailSocket::checkStop() {
  if (!stopRequested()) return true;
  lastError_.store(SocketError::Interrupted, std::memory_order_relaxed);
  return false;
}

// Waits in slices of at most wakeMilliseconds so the stop test runs between them. With about 250
// ms left and wakeMilliseconds 100, it waits roughly 100, 100, then 51 ms. A wakeMilliseconds of 0
// or less gives 1 ms slices.
bool MailSocket::wait(platform::SocketEvent event) {
  for (;;) {
    auto now = Clock::now();
    if (now >= deadline_) {
      lastError_.store(SocketError::TimedOut, std::memory_order_relaxed);
      return false;
    }
    if (!checkStop()) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now).count();
    // Round up so a wait never spins on a deadline less than a millisecond away.
    int step = static_cast<int>(std::min<long long>(left + 1, std::max(wakeMilliseconds, 1)));
    switch (socket_.waitFor(event, step)) {
      case platform::WaitResult::Ready:
        return true;
      case platform::WaitResult::TimedOut:
        continue;
      case platform::WaitResult::Failed:
        lastError_.store(SocketError::Failed, std::memory_order_relaxed);
        return false;
    }
  }
}

// Any earlier TLS session is dropped first. A connect still in progress is finished by waiting for
// writability and reading the pending socket error; a failure with no recorded reason is stored as
// Failed, and the socket is closed.
bool MailSocket::connect(const std::string& host, int port) {
  BusyGuard guard(busy_);
  if (!guard.taken()) {
    lastError_.store(SocketError::InProgress, std::memory_order_relaxed);
    return false;
  }
  startDeadline();
  tls_.reset();
  systemError_ = 0;
  switch (socket_.beginConnect(host, port)) {
    case platform::ConnectStatus::Connected:
      return true;
    case platform::ConnectStatus::NoAddress:
      lastError_.store(SocketError::NoAddress, std::memory_order_relaxed);
      return false;
    case platform::ConnectStatus::Failed:
      systemError_ = socket_.connectError();
      lastError_.store(SocketError::Failed, std::memory_order_relaxed);
      return false;
    case platform::ConnectStatus::InProgress:
      break;
  }
  if (wait(platform::SocketEvent::Writable)) {
    systemError_ = socket_.connectError();
    if (systemError_ == 0) return true;
  }
  if (lastError_.load(std::memory_order_relaxed) == SocketError::None)
    lastError_.store(SocketError::Failed, std::memory_order_relaxed);
  socket_.close();
  return false;
}

// Fails if a session already exists or the socket is not open. handshake returns 1 when done and
// kWouldBlock when it needs the event the session names. The session is stored only once complete,
// and a stop or time-out returns without setting tlsFailure_.
bool MailSocket::startTls(const platform::TlsPeerCheck& check) {
  BusyGuard guard(busy_);
  if (!guard.taken()) {
    lastError_.store(SocketError::InProgress, std::memory_order_relaxed);
    return false;
  }
  startDeadline();
  tlsFailure_.clear();
  auto session = std::make_unique<platform::TlsClient>();
  const auto fail = [&] {
    tlsFailure_ = session->failureText();
    if (tlsFailure_.empty()) tlsFailure_ = "TLS set-up failed";
    lastError_.store(SocketError::TlsFailed, std::memory_order_relaxed);
    return false;
  };
  if (tls_ != nullptr || !socket_.isOpen() || !session->begin(socket_, check)) return fail();
  for (;;) {
    if (!checkStop()) return false;
    const long step = session->handshake();
    if (step == 1) break;
    if (step != platform::kWouldBlock) return fail();
    if (!wait(session->waitEvent())) return false;
  }
  tls_ = std::move(session);
  return true;
}

void MailSocket::close() {
  // The TLS session is shut down before the descriptor under it is closed.
  if (tls_ != nullptr) tls_->shutdown();
  tls_.reset();
  socket_.close();
}

// Takes no busy flag and no deadline, since it only sets up listening.
bool MailSocket::listenLoopback(int port) {
  lastError_.store(SocketError::None, std::memory_order_relaxed);
  if (socket_.listenLoopback(port)) return true;
  lastError_.store(SocketError::Failed, std::memory_order_relaxed);
  return false;
}

// Returns the full length or -1, never a partial count. A return of 0 is treated like kWouldBlock
// and waited out.
long MailSocket::sendText(std::string_view text) {
  BusyGuard guard(busy_);
  if (!guard.taken()) {
    lastError_.store(SocketError::InProgress, std::memory_order_relaxed);
    return -1;
  }
  startDeadline();
  std::size_t done = 0;
  while (done < text.size()) {
    if (!checkStop()) return -1;
    const long sent = tls_ != nullptr ? tls_->sendSome(text.data() + done, text.size() - done)
                                      : socket_.sendSome(text.data() + done, text.size() - done);
    if (sent > 0) {
      done += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent == platform::kWouldBlock || sent == 0) {
      const platform::SocketEvent event =
          tls_ != nullptr ? tls_->waitEvent() : platform::SocketEvent::Writable;
      if (!wait(event)) return -1;
      continue;
    }
    lastError_.store(SocketError::Failed, std::memory_order_relaxed);
    return -1;
  }
  return static_cast<long>(done);
}

// Hands file bytes straight to the socket, which is why a TLS session is refused. The deadline
// restarts after each piece, so only a stall times out, not a long transfer. A 0 return means the
// file ended early, and the bytes sent so far are returned.
std::int64_t MailSocket::sendFile(const platform::File& file, std::int64_t offset,
                                  std::int64_t count) {
  if (tls_ != nullptr) {
    lastError_.store(SocketError::Failed, std::memory_order_relaxed);
    return -1;
  }
  BusyGuard guard(busy_);
  if (!guard.taken()) {
    lastError_.store(SocketError::InProgress, std::memory_order_relaxed);
    return -1;
  }
  startDeadline();
  std::int64_t done = 0;
  while (done < count) {
    if (!checkStop()) return -1;
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(count - done, kFilePiece));
    const long sent = socket_.sendFileSome(file.fd(), offset + done, want);
    if (sent > 0) {
      done += sent;
      startDeadline();
      continue;
    }
    if (sent == 0) break;  // the file ended
    if (sent == platform::kWouldBlock) {
      if (!wait(platform::SocketEvent::Writable)) return -1;
      continue;
    }
    lastError_.store(SocketError::Failed, std::memory_order_relaxed);
    return -1;
  }
  return done;
}

// Returns what one read gives, which may be less than the buffer; a 0 from the read is passed back
// as it is. An empty buffer gives 0 before the stop test.
long MailSocket::receive(std::span<char> buffer) {
  BusyGuard guard(busy_);
  if (!guard.taken()) {
    lastError_.store(SocketError::InProgress, std::memory_order_relaxed);
    return -1;
  }
  startDeadline();
  if (buffer.empty()) return 0;
  // A peer that keeps sending never lets the call wait, so the stop test is
  // looked at here too: a stop ends a large transfer at once, not at its end.
  if (!checkStop()) return -1;
  for (;;) {
    // A TLS session may hold decrypted bytes the descriptor no longer shows:
    // it is always asked before any wait.
    const long got = tls_ != nullptr ? tls_->receiveSome(buffer.data(), buffer.size())
                                     : socket_.receiveSome(buffer.data(), buffer.size());
    if (got >= 0) return got;
    if (got != platform::kWouldBlock) {
      lastError_.store(SocketError::Failed, std::memory_order_relaxed);
      return -1;
    }
    const platform::SocketEvent event =
        tls_ != nullptr ? tls_->waitEvent() : platform::SocketEvent::Readable;
    if (!wait(event)) return -1;
  }
}

long MailSocket::receiveText(std::string& buffer) {
  // The buffer is sized to kTextLimit for the read and cut to what arrived. A return of 0 and an
  // error both give -1 with an empty buffer.
  buffer.assign(kTextLimit, '\0');
  long got = receive(buffer);
  buffer.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return got > 0 ? got : -1;
}

// Tries accept once; if nothing is waiting, it waits up to wakeMilliseconds (or for wakeFd) and
// tries once more. It gives 1 when into receives the connection, with into's old TLS session
// dropped, and 0 otherwise, recording Failed only for an accept error.
int MailSocket::acceptWaiting(MailSocket& into) {
  BusyGuard guard(busy_);
  if (!guard.taken()) {
    lastError_.store(SocketError::InProgress, std::memory_order_relaxed);
    return 0;
  }
  lastError_.store(SocketError::None, std::memory_order_relaxed);
  platform::TcpSocket accepted;
  auto status = socket_.accept(accepted);
  if (status == platform::AcceptStatus::WouldBlock &&
      socket_.waitFor(platform::SocketEvent::Readable, wakeMilliseconds, wakeFd) ==
          platform::WaitResult::Ready) {
    status = socket_.accept(accepted);
  }
  if (status != platform::AcceptStatus::Accepted) {
    if (status == platform::AcceptStatus::Failed)
      lastError_.store(SocketError::Failed, std::memory_order_relaxed);
    return 0;
  }
  into.tls_.reset();
  into.socket_ = std::move(accepted);
  return 1;
}

// Maps the last error to text, adding doing where it helps: TimedOut with doing "reading" gives
// "time-out reading". None, which a receive that got 0 bytes leaves behind, falls through to the
// closed-by-server text.
std::string socketReason(const MailSocket& socket, std::string_view doing) {
  const std::string during = doing.empty() ? "" : " " + std::string(doing);
  switch (socket.lastError()) {
    case SocketError::TimedOut:
      return "time-out" + during;
    case SocketError::Interrupted:
      return "stopped";
    case SocketError::NoAddress:
      return "host not found";
    case SocketError::TlsFailed:
      return socket.tlsFailureText();
    case SocketError::InProgress:
      return "socket busy" + during;
    case SocketError::Failed:
      // ECONNREFUSED gets its own text; other system errors use strerror.
      if (socket.systemError() == ECONNREFUSED) return "connection refused";
      if (socket.systemError() != 0) return std::strerror(socket.systemError()) + during;
      return "connection lost" + during;
    case SocketError::None:
      break;
  }
  return "connection closed by the server" + during;
}

}  // namespace qg
