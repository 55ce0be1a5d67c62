// The POP3 client the mail fetcher uses on the user's servers: log-in (APOP or
// USER/PASS), STAT, LIST, TOP and RETR into a file, QUIT. Messages are never
// deleted on the server. Runs on the thread that owns the MailSocket.
// Server bytes are read through a LineReader, which works on any ByteSource,
// so the reply and transfer parsing can be driven from memory as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/box_server.h"
#include "engine/engine_state.h"
#include "retrieval/mail_socket.h"
#include "text/line_reader.h"

namespace qg {

// How the log-in uses APOP.
enum class ApopUse {
  Never,        // always USER and PASS
  WhenOffered,  // APOP when the greeting offers a time stamp, else USER and PASS
  Required,     // log-in fails (-3) when the greeting offers no time stamp
};

struct LoginOptions {
  ApopUse apop = ApopUse::WhenOffered;
  // In StartTls and Implicit mode nothing of the log-in is sent before the
  // TLS session stands: a server without STLS, a failed handshake or a
  // certificate that does not pass end the log-in.
  PopTls tls = PopTls::None;
  // SHA-256 fingerprint of the one certificate to accept instead of the CA
  // store's judgement (empty: the CA store and the host name decide).
  std::string pinnedSha256;
};

// True when a CAPA answer (its lines, CR LF or LF ended) lists STLS.
bool capabilitiesOfferStls(std::string_view capabilities);

// Room the fetcher leaves at the start of a transferred file for the staging record line.
inline constexpr std::size_t kStagingReserve = 50;
// Most bytes a header (TOP n 0) may take: far above any real header, and a
// bound on what a broken or hostile server can write to the disk.
inline constexpr std::int64_t kHeaderTransferLimit = 1 << 20;
// Most bytes a whole message may take, given its LIST size: twice the size
// covers a server that counts bare line feeds (each may travel as CR LF, each
// line may gain a stuffed dot), the rest covers a size a little off.
inline constexpr std::int64_t messageTransferLimit(std::uint32_t listSize) {
  return 2 * std::int64_t{listSize} + 64 * 1024;
}
// Result of PopClient::top and retr for an answer that ran past its limit.
inline constexpr std::int64_t kTransferOverLimit = -5;
// The protocol's text for it: "TOP 3: over 1048576 bytes".
std::string transferOverLimitText(std::string_view command, int number, std::int64_t limit);

// Seconds a reply line may take when the socket allows more: a server that
// has gone silent is given up after this long, while a transfer that keeps
// making progress keeps the socket's longer deadline for each receive.
inline constexpr int kReplyTimeoutSeconds = 60;

// True when the first three characters are "+OK", in any letter case.
bool replyIsPositive(std::string_view reply);
// The greeting's time stamp from the first "<" to the first ">" inclusive, when
// the ">" follows the "<" with at least one character between them.
std::optional<std::string_view> greetingTimestamp(std::string_view greeting);
// Word k (1 = first after the status word) of a status line, as a decimal
// number. Words are separated by spaces and end at CR, LF or the end of the
// text. Empty when the word is missing, is not all digits, or is 4294967294 or more.
std::optional<std::uint32_t> replyNumber(std::string_view reply, int k);

enum class TransferEnd {
  Complete,     // the terminating line arrived
  Refused,      // the status line was not positive
  Broken,       // the stream ended or failed before the terminating line
  WriteFailed,  // the sink refused bytes
};

// Reads a multi-line answer: the status line, then the data up to the
// terminating "." line, which is never handed on. Data bytes go to sink
// unchanged (dot-stuffing kept), in pieces; sink returns false to give up.
// dataStart, when given, is called once the status line was found positive.
TransferEnd readMultiline(LineReader& reader, const std::function<bool(std::string_view)>& sink,
                          const std::function<void()>& dataStart = {});

class PopClient {
 public:
  explicit PopClient(MailSocket& socket) : socket_(socket), source_(socket), reader_(source_) {}

  // Connects and logs in. flags: while flags 41 (fetcher stop) and 42 (box
  // being fetched) are both set, every wait of the session ends (null: only
  // the deadlines end them). Result: 0 logged in; -1 connection failed; -2 greeting missing or not
  // positive; -3 APOP required but not offered; -4 a command failed or was refused (also for a user
  // name or password holding CR, LF or NUL, which is never sent).
  int login(const std::string& host, int port, std::string_view user, std::string_view password,
            const LoginOptions& options, EngineFlags* flags);
  // Message count, with the total size in totalSize. -1 command failed or
  // refused; -2 a number missing or out of range.
  int stat(std::uint32_t& totalSize);
  // Size of message n (0..4294967293). -1 command failed or refused; -2 a
  // number missing or out of range.
  std::int64_t list(int n);
  // Header (TOP n 0) / whole message (RETR n) into the file at path, after
  // reserve spaces; the file is created or replaced. At most limit bytes are
  // taken after the reserve. Result: bytes written after the reserve; -1 file
  // cannot be created or written; -2 command not sent; -3 transfer broke off;
  // -4 reply not positive; -5 the answer ran past limit (the rest of it is
  // not read: the connection cannot be used any more). Every failure removes
  // the file.
  std::int64_t top(int n, const std::string& path, std::size_t reserve,
                   std::int64_t limit = kHeaderTransferLimit);
  std::int64_t retr(int n, const std::string& path, std::size_t reserve, std::int64_t limit);
  // Sends QUIT when logged in and reads one reply, ignoring it; the session
  // is no longer logged in afterwards. Result: 0.
  int quit();
  // quit() on the way out of a stop: the stop flags would fail the QUIT at
  // once, so they are no longer watched, and each wait lasts at most seconds.
  void quitAfterStop(int seconds);

  bool loggedIn() const { return loggedIn_; }
  // The last status line received (cut at LineReader::kLineLimit bytes).
  const std::string& lastReply() const { return reply_; }
  // Why the last failed operation failed, in words for the user: "connection
  // refused", "certificate expired: CN=...", "log-in refused by the server:
  // -ERR ...". Empty after a success.
  const std::string& failureText() const { return failure_; }

  // Receives at most limit bytes at a time (tests deliver one byte per receive).
  void setReceiveLimit(std::size_t limit) { reader_.setReceiveLimit(limit); }
  // The connect, the greeting and every reply line wait at most this long
  // (or the socket's timeoutSeconds when that is shorter); the data of a
  // transfer keep the socket's timeoutSeconds for each receive. 0: the
  // socket's timeoutSeconds throughout.
  void setReplyTimeout(int seconds) { replyTimeoutSeconds_ = seconds; }

 private:
  class SocketSource final : public ByteSource {
   public:
    explicit SocketSource(MailSocket& socket) : socket_(socket) {}
    long receive(std::span<char> into) override { return socket_.receive(into); }

   private:
    MailSocket& socket_;
  };

  enum class Reply { Positive, SendFailed, NoReply, Negative };
  // Sends text and reads its status line into reply_.
  Reply command(std::string_view text);
  std::int64_t transfer(const std::string& commandText, const std::string& path,
                        std::size_t reserve, std::int64_t limit);
  // STLS, the handshake, then CAPA again. 0, or -5 / -6 / -4 as login gives them.
  int startTls(const std::string& host, const LoginOptions& options);
  // CAPA's answer lines into capabilities (bounded); false when CAPA was
  // refused or broke off (failed then tells which).
  bool capabilities(std::string& capabilities, bool& failed);
  // Sets failure_ for a failed step: what was being done, and why from the
  // socket's error or the server's reply. Returns result.
  int fail(int result, std::string_view doing);

  // The socket's timeoutSeconds cut to the reply limit while it lives.
  class ReplyDeadline {
   public:
    ReplyDeadline(MailSocket& socket, int replySeconds);
    ~ReplyDeadline() { restore(); }
    ReplyDeadline(const ReplyDeadline&) = delete;
    ReplyDeadline& operator=(const ReplyDeadline&) = delete;
    // Back to the socket's own deadline (the data of a transfer).
    void restore() { socket_.timeoutSeconds = saved_; }

   private:
    MailSocket& socket_;
    int saved_;
  };

  MailSocket& socket_;
  SocketSource source_;
  LineReader reader_;
  std::string reply_;
  std::string failure_;
  bool loggedIn_ = false;  // QUIT is sent only when set
  int replyTimeoutSeconds_ = 0;
};

}  // namespace qg
