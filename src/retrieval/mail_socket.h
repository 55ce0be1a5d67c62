// The stream socket of the line protocols (POP3 client, local POP3 and SMTP
// servers): blocking calls built on non-blocking I/O and poll(), each send and
// receive bounded by an absolute deadline, and every wait given up when the
// socket's stop test says so (the POP3 client's: the fetcher told to stop
// while it fetches a box; the local servers': their stop words): at every
// wake-up of a wait and at the start of every send and receive. The socket
// owns only the I/O; the protocol state belongs to the protocol's client.
// A MailSocket belongs to the thread that uses it; a call made while another
// call on the same socket waits fails at once (SocketError::InProgress).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "platform/tcp_socket.h"
#include "platform/tls_client.h"

namespace qg {

// Why the last call of a MailSocket failed.
enum class SocketError {
  None,
  InProgress,   // another call on this socket was waiting
  Interrupted,  // the stop test held during the wait
  TimedOut,     // the call's deadline passed
  Failed,       // the system refused the operation (reset, refused, ...): systemError()
  NoAddress,    // connect: the host name has no address
  TlsFailed,    // startTls: the handshake or the certificate check failed: tlsFailureText()
};

class MailSocket {
 public:
  static constexpr int kDefaultTimeoutSeconds = 230;
  // A wait wakes at least this often to look at the deadline and the stop test.
  static constexpr int kWakeMilliseconds = 2000;
  // The command/reply buffer holds at most this many bytes of text.
  static constexpr std::size_t kTextLimit = 256;

  MailSocket() = default;
  // Adopts an already connected socket (an accepted one, or one end of a pair).
  explicit MailSocket(platform::TcpSocket socket) : socket_(std::move(socket)) {}
  MailSocket(const MailSocket&) = delete;
  MailSocket& operator=(const MailSocket&) = delete;

  // Connects to host:port (IPv4). Connection set-up is bounded by timeoutSeconds
  // and by the stop test like any wait. False on failure (see lastError()).
  bool connect(const std::string& host, int port);
  // Listens on 127.0.0.1:port; port 0 lets the kernel choose (see localPort()).
  bool listenLoopback(int port);
  int localPort() const { return socket_.localPort(); }

  // Starts TLS on the connected socket as its client: right after connect
  // (implicit TLS), or after the protocol's command to start it. The
  // handshake is bounded by the deadline and the stop test as any call is;
  // afterwards every send and receive goes through the session. False on a
  // failure; a socket whose handshake failed must be closed.
  bool startTls(const platform::TlsPeerCheck& check);
  bool tlsActive() const { return tls_ != nullptr; }
  // Why the last startTls failed, in words (with the certificate's subject).
  const std::string& tlsFailureText() const { return tlsFailure_; }
  // The errno value of the last Failed connect (ECONNREFUSED, ...), else 0.
  int systemError() const { return systemError_; }

  // Sends every byte of text. Result: the byte count, or -1.
  long sendText(std::string_view text);
  // Sends count bytes of the open file from offset (its position stays)
  // without copying them through this process (sendfile); a plain socket
  // only, as the bytes of a TLS session must pass through it (-1 then). The
  // call's deadline starts again whenever the peer takes some bytes, so a
  // slow reader of a large file is bounded per piece as a reply is. Result:
  // the byte count, which is less than count when the file ended first, or -1.
  std::int64_t sendFile(const platform::File& file, std::int64_t offset, std::int64_t count);
  // Receives at most buffer.size() bytes. Result: the count, 0 when the peer
  // closed, or -1.
  long receive(std::span<char> buffer);
  // Receives at most kTextLimit bytes into buffer (replacing its content).
  // Result: the count, or -1 when nothing arrived (closed or failed).
  long receiveText(std::string& buffer);
  // Accepts a waiting connection into into. When none waits, waits once (at
  // most wakeMilliseconds, less when wakeFd is rung) for one. Result: 1
  // accepted, 0 nothing accepted.
  int acceptWaiting(MailSocket& into);
  // Ends a TLS session with its closing alert when it can do so without waiting.
  void close();
  bool isOpen() const { return socket_.isOpen(); }
  // Ends the sending direction; the peer reads the end of the stream.
  void shutdownSend() { socket_.shutdownSend(); }

  SocketError lastError() const { return lastError_.load(std::memory_order_relaxed); }

  // Looked at on every wake-up of a wait and at the start of every call; a
  // wait ends when it returns true. Empty: only the deadline ends a wait.
  std::function<bool()> stopTest;
  // A wait wakes at least this often (milliseconds) to look at the stop test.
  int wakeMilliseconds = kWakeMilliseconds;
  // A doorbell (platform::EventBell) whose ring ends the accept wait early;
  // negative: none. Only acceptWaiting watches it.
  int wakeFd = -1;
  // Length of one send, receive or connect; 230 when constructed.
  int timeoutSeconds = kDefaultTimeoutSeconds;
  // When above 0, the length of one call in milliseconds instead of
  // timeoutSeconds (the local servers' silence limit).
  int timeoutMilliseconds = 0;

 private:
  using Clock = std::chrono::steady_clock;

  // The pieces of sendFile: one sendfile call moves at most kFilePiece
  // bytes, so the stop test is looked at between them even when the peer
  // reads as fast as the file is sent.
  static constexpr std::int64_t kFilePiece = 4 << 20;
  void startDeadline();
  bool wait(platform::SocketEvent event);
  bool stopRequested() const;
  // False, with the error Interrupted, when the stop test holds.
  bool checkStop();

  platform::TcpSocket socket_;
  std::unique_ptr<platform::TlsClient> tls_;
  std::string tlsFailure_;
  int systemError_ = 0;
  Clock::time_point deadline_{};
  std::atomic<bool> busy_{false};
  std::atomic<SocketError> lastError_{SocketError::None};
};

// Why socket's last call failed, for the user; doing says during what
// ("in RETR"), empty for nothing.
std::string socketReason(const MailSocket& socket, std::string_view doing);

}  // namespace qg
