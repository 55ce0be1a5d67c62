/*
 * Implements the SMTP client: it parses reply lines and EHLO keywords, opens a session (connect,
 * implicit TLS or STARTTLS, EHLO, AUTH), sends one message from a file, and quits. readReply
 * gathers the lines of one reply with a single code into an SmtpReply, and command sends a line
 * and reads its reply. fail records failure_, closes the socket and classes the outcome by code.
 * send tells failures that end the connection (failed) apart from refusals that leave the session
 * usable after RSET (refusedAt). The data pass through WireData into the socket in pieces of about
 * 64 KiB.
 */
#include "retrieval/smtp_client.h"

#include <algorithm>

#include "engine/out_envelope.h"
#include "text/base64.h"

namespace qg {

namespace {

// A reply of more lines than this is cut off (the rest is still read).
constexpr std::size_t kReplyLinesKept = 64;
// A reply of more lines than this is taken as a broken server.
constexpr int kReplyLinesRead = 1000;
// The data go out in pieces of about this many bytes.
constexpr std::size_t kDataPiece = 64 * 1024;
// QUIT's reply is waited for this long.
constexpr int kQuitSeconds = 5;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isLineEnd(char c) {
  return c == '\r' || c == '\n';
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

bool sameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return upper(x) == upper(y); });
}

std::string printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return shown;
}

// The words of a line, split at blanks.
std::vector<std::string_view> words(std::string_view line) {
  // Runs of spaces collapse, and only ' ' separates: "AUTH  PLAIN LOGIN" gives three words.
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ') ++at;
    if (at > start) out.push_back(line.substr(start, at - start));
  }
  return out;
}

// A text that would end the command line early or start another one.
bool breaksCommandLine(std::string_view text) {
  // Explicit length 3 so the NUL byte is part of the set.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// True when a piece holds a byte above 127.
bool hasEightBit(std::string_view text) {
  // The cast matters where char is signed; bytes 128 to 255 would otherwise compare below zero.
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) > 127; });
}

SmtpOutcome outcomeOf(int code) {
  // Anything below 500 is Transient, including 0 for no reply.
  return code >= 500 ? SmtpOutcome::Permanent : SmtpOutcome::Transient;
}

}  // namespace

std::optional<SmtpReplyLine> parseSmtpReplyLine(std::string_view line) {
  while (!line.empty() && isLineEnd(line.back())) line.remove_suffix(1);
  if (line.size() < 3 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2])) {
    return std::nullopt;
  }
  const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  // Codes outside 200..599 are not taken as replies.
  if (code < 200 || code > 599) return std::nullopt;
  SmtpReplyLine parsed;
  parsed.code = code;
  if (line.size() == 3) return parsed;
  if (line[3] != '-' && line[3] != ' ') return std::nullopt;
  // '-' means more lines follow and ' ' ends the reply. "250-SIZE 1000" gives code 250, last
  // false, text "SIZE 1000".
  parsed.last = line[3] == ' ';
  parsed.text = line.substr(4);
  return parsed;
}

std::string SmtpReply::shown() const {
  if (code == 0) return "no reply";
  std::string text = std::to_string(code);
  // Only the last line is shown: 550 with "No such user" gives "550 No such user".
  if (!lines.empty() && !lines.back().empty()) text += " " + printable(lines.back());
  return text;
}

SmtpExtensions parseEhloLines(const std::vector<std::string>& lines) {
  SmtpExtensions found;
  // The first line greets; the extensions follow.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string_view> parts = words(lines[i]);
    if (parts.empty()) continue;
    const std::string_view keyword = parts[0];
    if (sameWord(keyword, "STARTTLS")) {
      found.startTls = true;
    } else if (sameWord(keyword, "8BITMIME")) {
      found.eightBitMime = true;
    } else if (sameWord(keyword, "SIZE")) {
      // At most 19 digits always fit in 64 bits, so stoull cannot overflow. "SIZE" without a
      // number leaves maxSize unchanged.
      if (parts.size() > 1 && parts[1].size() <= 19 &&
          std::all_of(parts[1].begin(), parts[1].end(), isDigit)) {
        found.maxSize = std::stoull(std::string(parts[1]));
      }
    } else if (sameWord(keyword, "AUTH") || keyword.starts_with("AUTH=")) {
      std::size_t first = 1;
      // In "AUTH=PLAIN LOGIN" the first word carries a mechanism after its '='; a bare "AUTH=" is
      // treated like "AUTH".
      if (keyword.size() > 5 && keyword[4] == '=') first = 0;
      for (std::size_t k = first; k < parts.size(); ++k) {
        std::string_view mechanism = parts[k];
        if (k == 0) mechanism.remove_prefix(5);
        // auth is set only when at least one mechanism word follows.
        found.auth = true;
        if (sameWord(mechanism, "PLAIN")) found.authPlain = true;
        if (sameWord(mechanism, "LOGIN")) found.authLogin = true;
      }
    }
  }
  return found;
}

SmtpReply SmtpClient::readReply(int seconds) {
  SmtpReply reply;
  const int saved = socket_.timeoutSeconds;
  // A positive seconds replaces the socket's timeout rather than capping it; the old value comes
  // back on every return.
  if (seconds > 0) socket_.timeoutSeconds = seconds;
  std::string line;
  for (int count = 0; count < kReplyLinesRead; ++count) {
    if (reader_.readLine(line) < 0) break;
    const std::optional<SmtpReplyLine> parsed = parseSmtpReplyLine(line);
    // A line that is not a reply, or that carries a code other than the first line's, ends
    // reading. The line is kept (at most 200 bytes) with code 0, so fail reports a protocol error.
    // For example, "250-a" followed by "251 b".
    if (!parsed || (reply.code != 0 && parsed->code != reply.code)) {
      // Not a reply: the server speaks another protocol or is broken.
      reply.lines.push_back(std::string(line.substr(0, 200)));
      reply.code = 0;
      break;
    }
    reply.code = parsed->code;
    // Lines past 64 are dropped, but reading goes on to the last line.
    if (reply.lines.size() < kReplyLinesKept) reply.lines.emplace_back(parsed->text);
    if (parsed->last) {
      socket_.timeoutSeconds = saved;
      return reply;
    }
  }
  socket_.timeoutSeconds = saved;
  // A failed read or 1000 lines without a last one yield code 0.
  reply.code = 0;
  return reply;
}

SmtpReply SmtpClient::command(std::string_view text) {
  // An empty reply, with code 0 and no lines, makes fail take its reason from the socket.
  if (socket_.sendText(text) < 0) return {};
  return readReply(replyTimeoutSeconds_);
}

std::string SmtpClient::socketReason(std::string_view doing) const {
  return qg::socketReason(socket_, doing);
}

SmtpOutcome SmtpClient::fail(const SmtpReply& reply, std::string_view doing) {
  if (reply.code != 0) {
    failure_ = std::string(doing) + ": " + reply.shown();
  } else if (!reply.lines.empty()) {
    failure_ = "protocol error " + std::string(doing) + ": " + printable(reply.lines.back());
  } else {
    failure_ = socketReason(doing);
  }
  // Every failure closes the connection; the session must be opened again.
  socket_.close();
  return reply.code >= 500 ? SmtpOutcome::Permanent : SmtpOutcome::Transient;
}

bool SmtpClient::ehlo() {
  const SmtpReply reply = command("EHLO " + helloName_ + "\r\n");
  // Only 250 counts, and the extension set is replaced as a whole.
  if (reply.code != 250) {
    fail(reply, "in EHLO");
    return false;
  }
  extensions_ = parseEhloLines(reply.lines);
  return true;
}

SmtpOutcome SmtpClient::open(const SmtpLogin& login) {
  failure_.clear();
  extensions_ = {};
  reader_.clear();
  helloName_ = login.helloName;
  // Checked before connecting; the hello name gets the same test, though the text names only the
  // user name and password.
  if (breaksCommandLine(login.user) || breaksCommandLine(login.password) ||
      breaksCommandLine(login.helloName)) {
    failure_ = "the user name or password holds a line break";
    return SmtpOutcome::Transient;
  }
  if (!socket_.connect(login.host, login.port)) return fail({}, "connecting");
  if (login.tls == PopTls::Implicit && !socket_.startTls({login.host, login.pinnedSha256})) {
    return fail({}, "in the TLS handshake");
  }
  const SmtpReply greeting = readReply(replyTimeoutSeconds_);
  if (greeting.code != 220) return fail(greeting, "in the greeting");
  if (!ehlo()) return SmtpOutcome::Transient;
  if (login.tls == PopTls::StartTls) {
    // Without STARTTLS the connection is closed before any credential is sent.
    if (!extensions_.startTls) {
      failure_ = "the server does not offer STARTTLS";
      socket_.close();
      return SmtpOutcome::Transient;
    }
    const SmtpReply reply = command("STARTTLS\r\n");
    if (reply.code != 220) return fail(reply, "in STARTTLS");
    // Bytes sent in clear text behind the reply are not to be trusted.
    reader_.clear();
    if (!socket_.startTls({login.host, login.pinnedSha256})) {
      return fail({}, "in the TLS handshake");
    }
    // What the server offered before TLS is forgotten.
    if (!ehlo()) return SmtpOutcome::Transient;
  }
  // With no user, or no AUTH offered, the session goes on without authenticating.
  if (!login.user.empty() && extensions_.auth) {
    const SmtpOutcome outcome = authenticate(login);
    // A refused log-in is the box's setting, not the message's fault: the
    // messages wait until it is mended.
    if (outcome != SmtpOutcome::Ok) return SmtpOutcome::Transient;
  }
  return SmtpOutcome::Ok;
}

SmtpOutcome SmtpClient::authenticate(const SmtpLogin& login) {
  SmtpReply reply;
  if (extensions_.authPlain) {
    std::string token;
    // PLAIN's token is an empty authorization identity, NUL, user, NUL, password.
    token += '\0';
    token += login.user;
    token += '\0';
    token += login.password;
    reply = command("AUTH PLAIN " + encodeBase64(token) + "\r\n");
  } else if (extensions_.authLogin) {
    reply = command("AUTH LOGIN\r\n");
    // Each LOGIN step follows only a 334; any other code goes straight to the 235 test.
    if (reply.code == 334) reply = command(encodeBase64(login.user) + "\r\n");
    if (reply.code == 334) reply = command(encodeBase64(login.password) + "\r\n");
  } else {
    failure_ = "the server offers neither AUTH PLAIN nor AUTH LOGIN";
    socket_.close();
    return SmtpOutcome::Transient;
  }
  if (reply.code != 235) return fail(reply, "in AUTH");
  return SmtpOutcome::Ok;
}

SmtpSendResult SmtpClient::send(std::string_view sender, const std::vector<std::string>& recipients,
                                FileHandle& file, std::uint64_t dataSize) {
  SmtpSendResult result;
  failure_.clear();
  // Ends the connection through fail.
  const auto failed = [&](const SmtpReply& reply, std::string_view doing) {
    result.reply = reply;
    result.outcome = fail(reply, doing);
    result.reason = failure_;
    return result;
  };
  // The whole message refused at stage; a 5xx refuses it for every recipient.
  const auto refusedAt = [&](const SmtpReply& reply, std::string_view stage) {
    result.reply = reply;
    result.outcome = outcomeOf(reply.code);
    result.reason = std::string(stage) + ": " + reply.shown();
    if (result.outcome == SmtpOutcome::Permanent) result.refused = recipients;
    return result;
  };
  // The data are looked at once for bytes above 127, for BODY=8BITMIME.
  const std::int64_t start = file.position();
  bool eightBit = false;
  if (extensions_.eightBitMime) {
    std::string piece(kDataPiece, '\0');
    for (;;) {
      const long count = file.read(piece.data(), piece.size());
      // A read error also ends the scan, leaving eightBit false.
      if (count <= 0) break;
      if (hasEightBit(std::string_view(piece.data(), static_cast<std::size_t>(count)))) {
        eightBit = true;
        break;
      }
    }
    file.seek(start);
  }
  std::string mail = "MAIL FROM:<" + std::string(sender) + ">";
  // SIZE is sent only when the server advertised a nonzero limit.
  if (extensions_.maxSize > 0) mail += " SIZE=" + std::to_string(dataSize);
  if (eightBit) mail += " BODY=8BITMIME";
  SmtpReply reply = command(mail + "\r\n");
  if (reply.code != 250) {
    if (reply.code >= 400) command("RSET\r\n");
    // A 4xx or 5xx with the connection still open is a refusal of this message; anything else,
    // code 0 included, ends the session.
    if (reply.code >= 400 && connected()) return refusedAt(reply, "MAIL FROM");
    return failed(reply, "in MAIL FROM");
  }
  int accepted = 0;
  SmtpReply lastRefusal;
  for (const std::string& recipient : recipients) {
    reply = command("RCPT TO:<" + recipient + ">\r\n");
    if (reply.code == 250 || reply.code == 251) {
      ++accepted;
    } else if (reply.code >= 500) {
      result.refused.push_back(recipient);
      lastRefusal = reply;
    } else if (reply.code >= 400) {
      command("RSET\r\n");
      result.outcome = SmtpOutcome::Transient;
      result.reply = reply;
      result.reason = "RCPT TO:<" + recipient + ">: " + reply.shown();
      result.refused.clear();
      return result;
    } else {
      // Codes below 400 other than 250 and 251, code 0 included.
      return failed(reply, "in RCPT TO");
    }
  }
  // Reached only when every recipient got a 5xx, so refused holds them all. An empty recipient
  // list also ends here, with "no reply" as the shown text.
  if (accepted == 0) {
    command("RSET\r\n");
    result.outcome = SmtpOutcome::Permanent;
    result.reply = lastRefusal;
    result.reason = "every recipient refused: " + lastRefusal.shown();
    return result;
  }
  reply = command("DATA\r\n");
  if (reply.code != 354) {
    // A refused DATA with the connection open is reset and reported like a refused MAIL FROM.
    if (reply.code >= 400 && connected()) {
      command("RSET\r\n");
      return refusedAt(reply, "DATA");
    }
    return failed(reply, "in DATA");
  }
  WireData wire;
  std::string piece(kDataPiece, '\0');
  std::string out;
  for (;;) {
    const long count = file.read(piece.data(), piece.size());
    // The socket is closed directly, not through fail, and the outcome is Transient.
    if (count < 0) {
      // The message cannot be read to its end: the connection is given up
      // without the terminating line, so the server drops what it has.
      failure_ = "cannot read the message file";
      socket_.close();
      result.outcome = SmtpOutcome::Transient;
      result.reason = failure_;
      return result;
    }
    if (count == 0) break;
    out.clear();
    wire.add(std::string_view(piece.data(), static_cast<std::size_t>(count)), out);
    if (socket_.sendText(out) < 0) return failed({}, "sending the data");
  }
  out.clear();
  wire.finish(out);
  if (socket_.sendText(out) < 0) return failed({}, "sending the data");
  // The final reply gets its own, longer-or-shorter limit, dataTimeoutSeconds_.
  reply = readReply(dataTimeoutSeconds_);
  if (reply.code != 250) {
    if (reply.code >= 400) return refusedAt(reply, "end of data");
    return failed(reply, "after the data");
  }
  result.reply = reply;
  result.reason = reply.shown();
  // When some recipients were refused, the reason shows the last refusal instead of the
  // acceptance.
  if (!result.refused.empty()) result.reason = lastRefusal.shown();
  return result;
}

void SmtpClient::quit() {
  if (!connected()) return;
  // QUIT's reply is waited for at most 5 seconds and ignored; the socket is closed either way.
  if (socket_.sendText("QUIT\r\n") >= 0) readReply(kQuitSeconds);
  socket_.close();
}

}  // namespace qg
