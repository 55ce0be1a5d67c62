/*
 * Runs one OpenSSL client session over the descriptor of an already connected TcpSocket. begin
 * builds a fresh context and session and chooses the certificate rule: CA store plus host name or
 * IP check, or a SHA-256 pin only. handshake, sendSome and receiveSome each make one library call
 * and pass its result through settle, which turns the library's want-read or want-write into
 * kWouldBlock and waitEvent_. The static verifyPeer callback finds its TlsClient through the SSL
 * app data; it records the peer's fingerprint and subject and the first verify error, which
 * handshake later turns into a TlsFailure and failureText into words.
 */
#include "platform/tls_client.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <climits>
#include <cstdio>

namespace qg::platform {

namespace {

// A subject longer than this is cut: it goes into one-line reports.
constexpr std::size_t kSubjectLimit = 120;
// A SHA-256 digest is 32 bytes, two hexadecimal digits each.
constexpr std::size_t kFingerprintDigits = 64;

// High nibble first, so byte 0x3F gives "3f"; a 32-byte SHA-256 digest gives the 64 digits of
// kFingerprintDigits.
std::string hexDigits(const unsigned char* bytes, unsigned size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned i = 0; i < size; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0xF]);
  }
  return out;
}

std::string fingerprintOf(X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (certificate == nullptr || X509_digest(certificate, EVP_sha256(), digest, &size) != 1)
    return {};
  return hexDigits(digest, size);
}

std::string subjectOf(X509* certificate) {
  if (certificate == nullptr) return {};
  BIO* out = BIO_new(BIO_s_mem());
  if (out == nullptr) return {};
  X509_NAME_print_ex(out, X509_get_subject_name(certificate), 0, XN_FLAG_RFC2253);
  char* text = nullptr;
  const long size = BIO_get_mem_data(out, &text);
  // The memory BIO's data is not null-terminated, so its length is taken from BIO_get_mem_data.
  std::string subject(text != nullptr && size > 0 ? std::string(text, std::size_t(size)) : "");
  BIO_free(out);
  if (subject.size() > kSubjectLimit) subject.resize(kSubjectLimit);
  return subject;
}

bool isAddressLiteral(const std::string& host) {
  // 16 bytes hold an IPv6 address, the larger of the two forms inet_pton may write.
  unsigned char address[16];
  return inet_pton(AF_INET, host.c_str(), address) == 1 ||
         inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// The library's reason for the last failure, for the user ("wrong version number").
std::string libraryReason() {
  // Only peeked, not removed; each step clears the error queue before its call, so this reason
  // belongs to that step.
  const unsigned long code = ERR_peek_last_error();
  if (code == 0) return {};
  const char* reason = ERR_reason_error_string(code);
  return reason != nullptr ? reason : "";
}

}  // namespace

// Frees the session before its context; both pointers may stay null when begin stopped early.
struct TlsClient::State {
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  std::string reason;  // the library's words for a broken handshake
  ~State() {
    if (ssl != nullptr) SSL_free(ssl);
    if (context != nullptr) SSL_CTX_free(context);
  }
};

TlsClient::TlsClient() = default;

TlsClient::~TlsClient() = default;

bool TlsClient::begin(const TcpSocket& socket, const TlsPeerCheck& check) {
  // Each begin replaces any earlier session and clears what an earlier peer left, so one TlsClient
  // can be reused per connection.
  state_ = std::make_unique<State>();
  // Stays Setup through every early false return below and becomes None only at the end.
  failure_ = TlsFailure::Setup;
  verifyError_ = 0;
  peerSha256_.clear();
  peerSubject_.clear();
  pinned_ = normalisedFingerprint(check.pinnedSha256);
  // A pin that was given but does not normalise to 64 digits fails set-up instead of falling back
  // to the CA store.
  if (!check.pinnedSha256.empty() && pinned_.empty()) return false;
  ERR_clear_error();
  State& s = *state_;
  s.context = SSL_CTX_new(TLS_client_method());
  if (s.context == nullptr) return false;
  SSL_CTX_set_min_proto_version(s.context, TLS1_2_VERSION);
  // A server that drops the connection without the closing alert ends the
  // stream like one that sends it: POP3 has its own end of data.
  SSL_CTX_set_options(s.context, SSL_OP_IGNORE_UNEXPECTED_EOF);
  // Partial writes let SSL_write return fewer bytes than asked, as send does; the moving buffer
  // lets a retry after want-write pass another pointer to the same unsent bytes.
  SSL_CTX_set_mode(s.context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // With a pin no CA store is loaded: the chain fails preverification and verifyPeer's pin test
  // alone decides.
  if (pinned_.empty() && SSL_CTX_set_default_verify_paths(s.context) != 1) return false;
  SSL_CTX_set_verify(s.context, SSL_VERIFY_PEER, [](int preverified, X509_STORE_CTX* store) {
    return verifyPeer(preverified, store);
  });
  s.ssl = SSL_new(s.context);
  if (s.ssl == nullptr || SSL_set_fd(s.ssl, socket.fd()) != 1) return false;
  // This pointer is how the static verifyPeer finds this TlsClient, so the TlsClient must stay in
  // place while the session lives.
  SSL_set_app_data(s.ssl, this);
  if (pinned_.empty()) {
    // A literal address cannot be sent as SNI, so it is checked as an IP; a name is both sent as
    // SNI and required in the certificate.
    if (isAddressLiteral(check.host)) {
      if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s.ssl), check.host.c_str()) != 1)
        return false;
    } else {
      if (SSL_set_tlsext_host_name(s.ssl, check.host.c_str()) != 1 ||
          SSL_set1_host(s.ssl, check.host.c_str()) != 1)
        return false;
    }
  } else if (!check.host.empty() && !isAddressLiteral(check.host)) {
    // In pin mode the name is only SNI, its result unused, since the pin replaces the name check.
    SSL_set_tlsext_host_name(s.ssl, check.host.c_str());
  }
  SSL_set_connect_state(s.ssl);
  failure_ = TlsFailure::None;
  return true;
}

int TlsClient::verifyPeer(int preverified, void* storeContext) {
  auto* store = static_cast<X509_STORE_CTX*>(storeContext);
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* self = ssl != nullptr ? static_cast<TlsClient*>(SSL_get_app_data(ssl)) : nullptr;
  if (self == nullptr) return 0;
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  // The callback runs once per certificate of the chain; the leaf is read each time but kept only
  // once.
  if (self->peerSha256_.empty() && leaf != nullptr) {
    self->peerSha256_ = fingerprintOf(leaf);
    self->peerSubject_ = subjectOf(leaf);
  }
  if (!self->pinned_.empty()) {
    // The pin alone decides, for every certificate of the chain.
    if (self->peerSha256_ == self->pinned_) return 1;
    self->verifyError_ = X509_V_ERR_APPLICATION_VERIFICATION;
    return 0;
  }
  // Only the first error is kept, so the reported failure is the first problem found, not the
  // last.
  if (preverified == 0 && self->verifyError_ == 0) {
    self->verifyError_ = X509_STORE_CTX_get_error(store);
  }
  return preverified;
}

long TlsClient::settle(int result) {
  // The library's return value must be classified right after the call it came from, before any
  // other call on the session.
  const int error = SSL_get_error(state_->ssl, result);
  switch (error) {
    case SSL_ERROR_WANT_READ:
      waitEvent_ = SocketEvent::Readable;
      return kWouldBlock;
    case SSL_ERROR_WANT_WRITE:
      waitEvent_ = SocketEvent::Writable;
      return kWouldBlock;
    // A closed session is 0 here; sendSome turns it into -1, since nothing more can be sent.
    case SSL_ERROR_ZERO_RETURN:
      return 0;
    default:
      return -1;
  }
}

long TlsClient::handshake() {
  if (!state_ || state_->ssl == nullptr) return -1;
  ERR_clear_error();
  const int result = SSL_connect(state_->ssl);
  if (result == 1) return 1;
  const long settled = settle(result);
  if (settled == kWouldBlock) return settled;
  state_->reason = libraryReason();
  // With a pin, any recorded verify error means the certificate did not match, whatever its kind.
  if (!pinned_.empty() && verifyError_ != 0) {
    failure_ = TlsFailure::PinMismatch;
  } else {
    switch (verifyError_) {
      // No verify error means the handshake failed on protocol, version or connection, not on the
      // certificate.
      case 0:
        failure_ = TlsFailure::Handshake;
        break;
      case X509_V_ERR_CERT_HAS_EXPIRED:
        failure_ = TlsFailure::Expired;
        break;
      case X509_V_ERR_CERT_NOT_YET_VALID:
        failure_ = TlsFailure::NotYetValid;
        break;
      case X509_V_ERR_HOSTNAME_MISMATCH:
      case X509_V_ERR_IP_ADDRESS_MISMATCH:
        failure_ = TlsFailure::WrongHost;
        break;
      default:
        failure_ = TlsFailure::NotTrusted;
        break;
    }
  }
  return -1;
}

long TlsClient::sendSome(const void* data, std::size_t size) {
  if (!state_ || state_->ssl == nullptr) return -1;
  if (size == 0) return 0;
  ERR_clear_error();
  const int result =
      SSL_write(state_->ssl, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
  if (result > 0) return result;
  const long settled = settle(result);
  return settled == 0 ? -1 : settled;
}

long TlsClient::receiveSome(void* buffer, std::size_t size) {
  if (!state_ || state_->ssl == nullptr) return -1;
  if (size == 0) return 0;
  ERR_clear_error();
  const int result =
      SSL_read(state_->ssl, buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
  if (result > 0) return result;
  return settle(result);
}

void TlsClient::shutdown() {
  // After a failure no closing alert is sent; resetting state_ frees the session in both cases,
  // and a later failureText loses the library's reason.
  if (state_ && state_->ssl != nullptr && failure_ == TlsFailure::None) {
    ERR_clear_error();
    SSL_shutdown(state_->ssl);
  }
  state_.reset();
}

std::string TlsClient::failureText() const {
  const auto withSubject = [this](std::string text) {
    if (!peerSubject_.empty()) text += ": " + peerSubject_;
    return text;
  };
  switch (failure_) {
    case TlsFailure::None:
      return {};
    case TlsFailure::Setup:
      return "TLS set-up failed";
    case TlsFailure::Handshake: {
      const std::string reason = state_ ? state_->reason : std::string();
      return reason.empty() ? "TLS handshake failed" : "TLS handshake failed: " + reason;
    }
    case TlsFailure::NotTrusted:
      return withSubject("certificate not trusted");
    case TlsFailure::Expired:
      return withSubject("certificate expired");
    case TlsFailure::NotYetValid:
      return withSubject("certificate not yet valid");
    case TlsFailure::WrongHost:
      return withSubject("certificate for another host");
    case TlsFailure::PinMismatch:
      return withSubject("certificate does not match the pinned fingerprint");
  }
  return "TLS failed";
}

std::string TlsClient::fileFingerprint(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return {};
  X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  std::string fingerprint = fingerprintOf(certificate);
  X509_free(certificate);
  return fingerprint;
}

// Upper-case letters are lowered by setting bit 0x20, so "AB:cd" gives "abcd"; any other
// character, or more than 64 digits, makes the result empty.
std::string TlsClient::normalisedFingerprint(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (c == ':' || c == ' ') continue;
    if (c >= '0' && c <= '9') {
      digits.push_back(c);
    } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
      digits.push_back(static_cast<char>(c | 0x20));
    } else {
      return {};
    }
    if (digits.size() > kFingerprintDigits) return {};
  }
  return digits.size() == kFingerprintDigits ? digits : std::string();
}

}  // namespace qg::platform
