// The SMTP client the sender uses on a box's outgoing-mail server: the
// greeting, EHLO, TLS (STARTTLS after EHLO, or implicit), AUTH PLAIN or
// LOGIN, then one transaction per message (MAIL FROM, RCPT TO for each
// recipient, DATA from the bytes of an OUT file) and QUIT. Runs on the
// thread that owns the MailSocket. Server bytes are read through a
// LineReader, so the reply parsing can be driven from memory as well.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/box_server.h"
#include "engine/file_primitives.h"
#include "retrieval/mail_socket.h"
#include "text/line_reader.h"

namespace qg {

// One line of a reply: "250-text" (more follow) or "250 text" (the last).
struct SmtpReplyLine {
  int code = 0;  // 200..599
  bool last = true;
  std::string_view text;
};
// The code and the continuation mark of line; nullopt when it does not begin
// with three digits from 200 to 599 followed by "-", " " or its end.
std::optional<SmtpReplyLine> parseSmtpReplyLine(std::string_view line);

// A whole reply: its code and its lines' texts.
struct SmtpReply {
  int code = 0;  // 0: no reply could be read
  std::vector<std::string> lines;
  // "250 text" of the last line (or the only one) for the user; control
  // bytes shown as '?'.
  std::string shown() const;
};

// What a server's EHLO answer offers.
struct SmtpExtensions {
  bool startTls = false;
  bool authPlain = false;
  bool authLogin = false;
  bool auth = false;  // AUTH with any mechanism
  bool eightBitMime = false;
  std::uint64_t maxSize = 0;  // SIZE n; 0 when none is announced
};
SmtpExtensions parseEhloLines(const std::vector<std::string>& lines);

// How a step ended.
enum class SmtpOutcome {
  Ok,
  Transient,  // a 4xx reply, a time-out or a dropped connection: try again later
  Permanent,  // a 5xx reply
};

struct SmtpLogin {
  std::string host;
  int port = 0;
  PopTls tls = PopTls::StartTls;
  std::string pinnedSha256;  // empty: the CA store and the host name decide
  std::string user;          // empty: no AUTH
  std::string password;
  std::string helloName = "localhost";
};

// The outcome of one message's transaction.
struct SmtpSendResult {
  SmtpOutcome outcome = SmtpOutcome::Ok;
  std::vector<std::string> refused;  // recipients refused with 5xx
  SmtpReply reply;                   // the reply that decided the outcome
  std::string reason;                // for the user: the reply or the socket's failure
};

class SmtpClient {
 public:
  explicit SmtpClient(MailSocket& socket) : socket_(socket), source_(socket), reader_(source_) {}

  // Connects, reads the greeting, says EHLO, starts TLS as login.tls asks and
  // logs in with AUTH PLAIN or LOGIN when the server offers AUTH. In
  // StartTls mode nothing but EHLO goes out before the TLS session stands:
  // a server that does not offer STARTTLS fails the open. Ok, or Transient
  // and Permanent with failureText(); the connection is closed on a failure.
  SmtpOutcome open(const SmtpLogin& login);
  const SmtpExtensions& extensions() const { return extensions_; }

  // One message: MAIL FROM sender, RCPT TO each recipient, DATA with the
  // bytes of file from its current position to its end (taken as an OUT
  // file's data: see WireData). A recipient refused with 5xx is listed in
  // refused and the others still get the message; when every recipient is
  // refused (or MAIL or DATA is), the outcome is Permanent. A 4xx for any
  // recipient ends the transaction (RSET) as Transient, so that the message
  // goes to every recipient in one later transaction and to none twice.
  // After Transient the connection may be gone (connected() tells).
  SmtpSendResult send(std::string_view sender, const std::vector<std::string>& recipients,
                      FileHandle& file, std::uint64_t dataSize);

  // Sends QUIT (when connected), reads its reply with a short deadline and closes.
  void quit();
  bool connected() const { return socket_.isOpen(); }
  const std::string& failureText() const { return failure_; }

  // Seconds a reply may take (connect and sends keep the socket's timeoutSeconds).
  void setReplyTimeout(int seconds) { replyTimeoutSeconds_ = seconds; }
  // Seconds the server may take to answer the end of the data.
  void setDataTimeout(int seconds) { dataTimeoutSeconds_ = seconds; }

 private:
  class SocketSource final : public ByteSource {
   public:
    explicit SocketSource(MailSocket& socket) : socket_(socket) {}
    long receive(std::span<char> into) override { return socket_.receive(into); }

   private:
    MailSocket& socket_;
  };

  // Reads one whole reply (bounded in lines); code 0 when none came.
  SmtpReply readReply(int seconds);
  // Sends text and reads the reply; code 0 when the send or the read failed.
  SmtpReply command(std::string_view text);
  bool ehlo();
  SmtpOutcome authenticate(const SmtpLogin& login);
  // Sets failure_ to doing plus the reply or the socket's failure, closes
  // the connection and gives the outcome the reply's code asks for.
  SmtpOutcome fail(const SmtpReply& reply, std::string_view doing);
  std::string socketReason(std::string_view doing) const;

  MailSocket& socket_;
  SocketSource source_;
  LineReader reader_;
  SmtpExtensions extensions_;
  std::string failure_;
  std::string helloName_;
  int replyTimeoutSeconds_ = 60;
  int dataTimeoutSeconds_ = 600;
};

}  // namespace qg
