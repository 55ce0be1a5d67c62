/*
 * Implements the POP3 session and the reply parsing under it. Free functions read status lines
 * (the "+OK" test, the greeting's time stamp, numeric words, STLS in a CAPA answer), and
 * readMultiline drives a LineReader through a status line and then the dot-terminated data.
 * PopClient::login connects, starts TLS either at once or through CAPA and STLS, then logs in with
 * APOP or USER/PASS; stat, list, top and retr each send one command, and its status line lands in
 * reply_. ReplyDeadline shortens the socket's timeoutSeconds while a reply line is awaited. It
 * puts the value back when a transfer's data begin or when it goes out of scope. Every failure
 * sets failure_, either from the server's reply or through socketReason.
 */
#include "retrieval/pop3_client.h"

#include <algorithm>

#include "engine/file_primitives.h"
#include "retrieval/apop_digest.h"

namespace qg {

namespace {

// Sizes from here up cannot be told apart from the server's "unknown" values.
constexpr std::uint64_t kNumberLimit = 4294967294ULL;

bool isLineEnd(char c) {
  return c == '\r' || c == '\n';
}

// A user name or password that would end the command line early, or start another.
bool breaksCommandLine(std::string_view text) {
  // The view is given an explicit length of 3 so the NUL byte is in the set; the bare literal
  // would end at the NUL and leave it out.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A CAPA answer longer than this is not looked at further.
constexpr std::size_t kCapabilitiesLimit = 4096;

// The server's reply as one line for the user: without its line end, other
// control bytes shown as '?'.
std::string replyText(std::string_view reply) {
  while (!reply.empty() && isLineEnd(reply.back())) reply.remove_suffix(1);
  std::string text(reply);
  for (char& c : text) {
    // Bytes below 0x20 and DEL become '?' so the shown text stays on one line; bytes above 0x7F
    // are kept as they are.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

}  // namespace

// Walks the text one LF-ended line at a time, and the last line may lack its LF. Only the first
// word of each line is compared, letter case ignored: "stls" and "STLS EXPIRE" match, "STLSX" does
// not.
bool capabilitiesOfferStls(std::string_view capabilities) {
  while (!capabilities.empty()) {
    const std::size_t lf = capabilities.find('\n');
    std::string_view line = capabilities.substr(0, lf);
    // With no LF left, the rest is consumed whole, which ends the loop.
    capabilities.remove_prefix(lf == std::string_view::npos ? capabilities.size() : lf + 1);
    while (!line.empty() && isLineEnd(line.back())) line.remove_suffix(1);
    const std::string_view word = line.substr(0, line.find(' '));
    if (word.size() == 4 && std::equal(word.begin(), word.end(), "STLS", [](char a, char b) {
          return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 32) : a) == b;
        })) {
      return true;
    }
  }
  return false;
}

bool replyIsPositive(std::string_view reply) {
  // Bytes after the first three are not looked at, so "+OKAY" also counts as positive.
  if (reply.size() < 3) return false;
  auto upper = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
  return reply[0] == '+' && upper(reply[1]) == 'O' && upper(reply[2]) == 'K';
}

std::optional<std::string_view> greetingTimestamp(std::string_view greeting) {
  // Both searches start at the front, so a '>' before the first '<' fails even when a proper pair
  // follows. "<>" fails too. For "+OK ready <1.2@host>" the result is "<1.2@host>", brackets
  // included.
  std::size_t open = greeting.find('<');
  std::size_t close = greeting.find('>');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open + 2)
    return std::nullopt;
  return greeting.substr(open, close - open + 1);
}

// Cuts the reply at its first CR or LF, then steps over k+1 words, where word 0 is the status
// word. For "+OK 3 1200" and k = 2, word ends as "1200".
std::optional<std::uint32_t> replyNumber(std::string_view reply, int k) {
  std::size_t end = 0;
  while (end < reply.size() && !isLineEnd(reply[end])) ++end;
  std::string_view line = reply.substr(0, end);
  std::size_t pos = 0;
  std::string_view word;
  for (int index = 0; index <= k; ++index) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
    word = line.substr(start, pos - start);
    if (word.empty()) return std::nullopt;
  }
  std::uint64_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // The test runs after every digit, so value stays below the limit before each multiply and
    // cannot overflow 64 bits. Leading zeros are accepted.
    if (value >= kNumberLimit) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// For example ("RETR", 7, 1000) gives "RETR 7: over 1000 bytes".
std::string transferOverLimitText(std::string_view command, int number, std::int64_t limit) {
  return std::string(command) + " " + std::to_string(number) + ": over " + std::to_string(limit) +
         " bytes";
}

TransferEnd readMultiline(LineReader& reader, const std::function<bool(std::string_view)>& sink,
                          const std::function<void()>& dataStart) {
  std::string status;
  // A failed status read is Broken, while a readable but negative one is Refused.
  if (reader.readLine(status) < 0) return TransferEnd::Broken;
  if (!replyIsPositive(status)) return TransferEnd::Refused;
  // Runs before any data byte is read; transfer uses it to give the data the socket's full
  // deadline again.
  if (dataStart) dataStart();
  switch (reader.readDotTerminated(sink)) {
    case DataEnd::Complete:
      return TransferEnd::Complete;
    case DataEnd::Broken:
      return TransferEnd::Broken;
    case DataEnd::WriteFailed:
      return TransferEnd::WriteFailed;
  }
  // Reached only for a DataEnd value outside the three cases.
  return TransferEnd::Broken;
}

// --- PopClient ---------------------------------------------------------------

PopClient::ReplyDeadline::ReplyDeadline(MailSocket& socket, int replySeconds)
    : socket_(socket), saved_(socket.timeoutSeconds) {
  // The reply limit only ever shortens the deadline. With 230 and 60 the socket waits 60; with 30
  // and 60 it keeps 30; with 0 nothing changes.
  if (replySeconds > 0) socket_.timeoutSeconds = std::min(saved_, replySeconds);
}

PopClient::Reply PopClient::command(std::string_view text) {
  // The shortened deadline covers both the send and the status line, and it is restored on every
  // return.
  ReplyDeadline deadline(socket_, replyTimeoutSeconds_);
  if (socket_.sendText(text) < 0) return Reply::SendFailed;
  if (reader_.readLine(reply_) < 0) return Reply::NoReply;
  // reply_ keeps the status line even when it is negative, so callers can show it.
  return replyIsPositive(reply_) ? Reply::Positive : Reply::Negative;
}

int PopClient::fail(int result, std::string_view doing) {
  failure_ = socketReason(socket_, doing);
  return result;
}

bool PopClient::capabilities(std::string& capabilities, bool& failed) {
  capabilities.clear();
  failed = false;
  // No ReplyDeadline here, so CAPA and its answer run under the socket's full timeoutSeconds.
  if (socket_.sendText("CAPA\r\n") < 0) {
    failed = true;
    return false;
  }
  const TransferEnd end = readMultiline(reader_, [&](std::string_view bytes) {
    // Keeps at most 4096 bytes, yet the sink always accepts so the rest is read and the stream
    // stays in step. With 4000 kept and a 200-byte piece, 96 are added.
    const std::size_t room = kCapabilitiesLimit - std::min(kCapabilitiesLimit, capabilities.size());
    capabilities.append(bytes.substr(0, room));
    return true;
  });
  // A refused CAPA ("-ERR") is not a failure; only a broken stream is.
  failed = end == TransferEnd::Broken;
  return end == TransferEnd::Complete;
}

int PopClient::startTls(const std::string& host, const LoginOptions& options) {
  std::string offered;
  bool failed = false;
  // A server that does not answer CAPA may still know STLS: asking costs
  // nothing, as nothing of the log-in goes out before the session stands.
  if (!capabilities(offered, failed)) {
    // Only a broken stream stops here; a refused CAPA goes on to try STLS anyway.
    if (failed) return fail(-6, "in CAPA");
  } else if (!capabilitiesOfferStls(offered)) {
    failure_ = "the server does not offer STLS";
    return -6;
  }
  switch (command("STLS\r\n")) {
    case Reply::Positive:
      break;
    case Reply::Negative:
      failure_ = "the server refused STLS: " + replyText(reply_);
      return -6;
    // SendFailed and NoReply: the reason comes from the socket.
    default:
      return fail(-6, "in STLS");
  }
  // Bytes sent in clear text behind the reply are not to be trusted.
  reader_.clear();
  if (!socket_.startTls({host, options.pinnedSha256})) return fail(-5, "in the TLS handshake");
  // What the server offered before TLS is forgotten; the answer now is not
  // needed for the log-in, but a broken session shows here.
  if (!capabilities(offered, failed) && failed) return fail(-4, "in CAPA");
  return 0;
}

int PopClient::login(const std::string& host, int port, std::string_view user,
                     std::string_view password, const LoginOptions& options, EngineFlags* flags) {
  failure_.clear();
  if (flags != nullptr) {
    // The lambda dereferences flags on every wait, so flags must outlive the session. Waits end
    // only while both flags are set.
    socket_.stopTest = [flags] {
      return flags->get(flag::kFetcherStop) != 0 && flags->get(flag::kFetcherBox) != 0;
    };
  } else {
    // Clears any test an earlier login installed.
    socket_.stopTest = nullptr;
  }
  loggedIn_ = false;
  // Leftover bytes of an earlier connection must not be read as this greeting.
  reader_.clear();
  {
    // The scope shares the reply limit among the connect, the implicit handshake and the greeting,
    // and restores the socket's own value before STLS and the log-in.
    ReplyDeadline deadline(socket_, replyTimeoutSeconds_);
    if (!socket_.connect(host, port)) return fail(-1, "connecting");
    if (options.tls == PopTls::Implicit && !socket_.startTls({host, options.pinnedSha256})) {
      return fail(-5, "in the TLS handshake");
    }
    if (reader_.readLine(reply_) < 0) return fail(-2, "waiting for the greeting");
  }
  if (!replyIsPositive(reply_)) {
    failure_ = "the server refused the connection: " + replyText(reply_);
    return -2;
  }
  // The time stamp is kept: the replies of STLS and CAPA replace reply_.
  const std::string greeting = reply_;
  std::optional<std::string_view> stamp = greetingTimestamp(greeting);
  // Fails before TLS and before any credential is sent.
  if (options.apop == ApopUse::Required && !stamp) {
    failure_ = "APOP required but not offered by the server";
    return -3;
  }
  if (options.tls == PopTls::StartTls) {
    if (const int result = startTls(host, options); result != 0) return result;
  }
  // WhenOffered and Required both use APOP when a stamp exists.
  const bool useApop = stamp && options.apop != ApopUse::Never;

  // Checked after TLS and before any credential goes out, so a line break never reaches the
  // server.
  if (breaksCommandLine(user) || breaksCommandLine(password)) {
    failure_ = "the user name or password holds a line break";
    return -4;
  }
  Reply result;
  if (useApop) {
    std::string digest = apopDigest(*stamp, password);
    if (digest.empty()) {
      failure_ = "APOP digest failed";
      return -4;
    }
    result = command("APOP " + std::string(user) + " " + digest + "\r\n");
  } else {
    result = command("USER " + std::string(user) + "\r\n");
    // PASS is sent only after USER is accepted; a negative USER reply falls through as Negative.
    if (result == Reply::Positive) result = command("PASS " + std::string(password) + "\r\n");
  }
  if (result == Reply::Negative) {
    failure_ = "log-in refused by the server: " + replyText(reply_);
    return -4;
  }
  // SendFailed or NoReply.
  if (result != Reply::Positive) return fail(-4, "during log-in");
  loggedIn_ = true;
  return 0;
}

int PopClient::stat(std::uint32_t& totalSize) {
  failure_.clear();
  if (const Reply reply = command("STAT\r\n"); reply != Reply::Positive) {
    if (reply != Reply::Negative) return fail(-1, "in STAT");
    failure_ = "protocol error: STAT refused: " + replyText(reply_);
    return -1;
  }
  // "+OK 2 320" gives count 2 and size 320.
  std::optional<std::uint32_t> count = replyNumber(reply_, 1);
  std::optional<std::uint32_t> size = replyNumber(reply_, 2);
  // The result is a signed count: a larger one would read as a failure.
  if (!count || !size || *count > 0x7FFFFFFFu) {
    failure_ = "protocol error: STAT answered " + replyText(reply_);
    return -2;
  }
  totalSize = *size;
  return static_cast<int>(*count);
}

std::int64_t PopClient::list(int n) {
  failure_.clear();
  if (const Reply reply = command("LIST " + std::to_string(n) + "\r\n"); reply != Reply::Positive) {
    if (reply != Reply::Negative) return fail(-1, "in LIST");
    failure_ = "protocol error: LIST refused: " + replyText(reply_);
    return -1;
  }
  // Word 2 is the size; word 1, the message number, is not compared with n.
  std::optional<std::uint32_t> size = replyNumber(reply_, 2);
  if (!size) {
    failure_ = "protocol error: LIST answered " + replyText(reply_);
    return -2;
  }
  return *size;
}

std::int64_t PopClient::top(int n, const std::string& path, std::size_t reserve,
                            std::int64_t limit) {
  // Zero body lines: only the header is sent.
  return transfer("TOP " + std::to_string(n) + " 0\r\n", path, reserve, limit);
}

std::int64_t PopClient::retr(int n, const std::string& path, std::size_t reserve,
                             std::int64_t limit) {
  return transfer("RETR " + std::to_string(n) + "\r\n", path, reserve, limit);
}

std::int64_t PopClient::transfer(const std::string& commandText, const std::string& path,
                                 std::size_t reserve, std::int64_t limit) {
  failure_.clear();
  // The command word, "TOP" or "RETR", used in the failure texts.
  const std::string name = commandText.substr(0, commandText.find(' '));
  FileHandle file;
  // Closes and deletes the file, then sets failure_ for the result; -2 and -3 take their reason
  // from the socket's last error.
  auto discard = [&](std::int64_t result) {
    file.close();
    deleteFileRetry(path);
    switch (result) {
      case -1:
        failure_ = "cannot write " + path;
        break;
      case -4:
        failure_ = "protocol error: " + name + " refused";
        break;
      case kTransferOverLimit:
        failure_ = name + ": answer over " + std::to_string(limit) + " bytes";
        break;
      default:
        failure_ = socketReason(socket_, "in " + name);
        break;
    }
    return result;
  };
  // Messages are the user's private mail.
  if (!openExclusive(path, file, 0600)) {
    failure_ = "cannot write " + path;
    return -1;
  }
  // Only a file left from before is cut: truncating an empty file makes
  // ext4 start writing it to the disk at close (its guard for files
  // replaced by truncation), which cost a disk write per staged header.
  if (file.size() != 0 && !file.truncate(0)) return discard(-1);
  // The reserve and the data start at offset 0.
  if (!file.seek(0)) return discard(-1);
  // The reserve is counted neither in written nor against limit.
  if (reserve > 0 && !writeText(file, std::string(reserve, ' '))) return discard(-1);

  // The deadline covers the command and its status line; dataStart restores it before the data.
  ReplyDeadline deadline(socket_, replyTimeoutSeconds_);
  if (socket_.sendText(commandText) < 0) return discard(-2);

  std::int64_t written = 0;
  bool overLimit = false;
  TransferEnd end = readMultiline(
      reader_,
      [&](std::string_view bytes) {
        // Tested before writing, so the file never grows past reserve plus limit. With a limit of
        // 1048576, 1048000 written and a 1000-byte piece, the transfer stops. Returning false
        // yields WriteFailed, and overLimit tells that case apart from a disk failure.
        if (written + static_cast<std::int64_t>(bytes.size()) > limit) {
          overLimit = true;
          return false;
        }
        if (!writeText(file, bytes)) return false;
        written += static_cast<std::int64_t>(bytes.size());
        return true;
      },
      [&] { deadline.restore(); });
  switch (end) {
    case TransferEnd::Complete:
      // The file is kept; written leaves out the reserve and the terminating line.
      file.close();
      return written;
    case TransferEnd::Refused:
      return discard(-4);
    case TransferEnd::Broken:
      return discard(-3);
    case TransferEnd::WriteFailed:
      return discard(overLimit ? kTransferOverLimit : -1);
  }
  return discard(-3);
}

int PopClient::quit() {
  // QUIT's reply, positive or not, is ignored.
  if (loggedIn_) command("QUIT\r\n");
  loggedIn_ = false;
  return 0;
}

void PopClient::quitAfterStop(int seconds) {
  if (!loggedIn_) return;
  // Clearing the test and the millisecond override lets seconds govern QUIT. command may still cut
  // it to replyTimeoutSeconds_.
  socket_.stopTest = nullptr;
  socket_.timeoutMilliseconds = 0;
  socket_.timeoutSeconds = seconds;
  quit();
}

}  // namespace qg
