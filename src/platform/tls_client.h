// The client side of a TLS session over a connected non-blocking TcpSocket,
// with OpenSSL: TLS 1.2 or newer, the server's certificate checked against the
// system's CA store (OpenSSL's default paths, so SSL_CERT_FILE and
// SSL_CERT_DIR apply) and the host name the caller connected to (also sent as
// SNI), or against a SHA-256 fingerprint the user pinned for this server.
// Every step is one non-blocking call: a step that cannot go on reports
// kWouldBlock and names the socket event to wait for (waitEvent()), so the
// caller keeps its own deadlines and stop tests. Knows nothing of the
// protocol spoken inside. A TlsClient belongs to the thread of its socket.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/tcp_socket.h"

namespace qg::platform {

// How the server's certificate is accepted.
struct TlsPeerCheck {
  std::string host;  // SNI and the name the certificate must carry
  // 64 hexadecimal digits (letter case and ':' separators ignored): only the
  // certificate with this SHA-256 fingerprint is accepted, whoever issued it
  // and whatever name it carries. Empty: the CA store and the host name decide.
  std::string pinnedSha256;
};

// Why a handshake failed.
enum class TlsFailure {
  None,
  Setup,        // the library could not make the session
  Handshake,    // the handshake broke off (protocol, version, connection)
  NotTrusted,   // no chain to a trusted CA (self-signed, other CA)
  Expired,      // the certificate has expired
  NotYetValid,  // the certificate is not valid yet
  WrongHost,    // the certificate is for another host name
  PinMismatch,  // another certificate than the pinned one
};

class TlsClient {
 public:
  TlsClient();
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  // Prepares the session on socket's descriptor (the socket must outlive it).
  // False, with failure() Setup, when the library refuses.
  bool begin(const TcpSocket& socket, const TlsPeerCheck& check);
  // One handshake step: 1 done (certificate accepted), kWouldBlock (wait for
  // waitEvent()), -1 failed (see failure(), failureText()).
  long handshake();
  // One send / receive as TcpSocket's: bytes moved, 0 when the peer closed the
  // session (receive), kWouldBlock (wait for waitEvent()), -1 on an error.
  long sendSome(const void* data, std::size_t size);
  long receiveSome(void* buffer, std::size_t size);
  // The event the last kWouldBlock waits for.
  SocketEvent waitEvent() const { return waitEvent_; }
  // Sends the closing alert if it can without waiting; the session ends.
  void shutdown();

  TlsFailure failure() const { return failure_; }
  // The failure in words, with the certificate's subject where one was seen:
  // "certificate not trusted: CN=pop.example.org".
  std::string failureText() const;
  // SHA-256 of the server certificate seen, 64 lower-case hexadecimal digits
  // (empty before one arrived).
  const std::string& peerSha256() const { return peerSha256_; }
  const std::string& peerSubject() const { return peerSubject_; }

  // Reads the first certificate of a PEM file and gives its SHA-256
  // fingerprint as 64 lower-case hexadecimal digits; empty when the file holds
  // no certificate.
  static std::string fileFingerprint(const std::string& path);
  // Lower-case hexadecimal digits of a fingerprint typed by a user (":" and
  // blanks dropped); empty unless exactly 64 digits remain.
  static std::string normalisedFingerprint(const std::string& text);

 private:
  struct State;
  long settle(int result);
  static int verifyPeer(int preverified, void* storeContext);

  std::unique_ptr<State> state_;
  SocketEvent waitEvent_ = SocketEvent::Readable;
  TlsFailure failure_ = TlsFailure::None;
  int verifyError_ = 0;
  std::string pinned_;
  std::string peerSha256_;
  std::string peerSubject_;
};

}  // namespace qg::platform
